#include "platform/notifications/win/shell_notifier.h"
#include "platform/system/win/message_window.h"

#include <shellapi.h>

#include <cstddef>
#include <string>

namespace lumo::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"LumoDesktopNotifierWindow";
constexpr UINT kIconId = 1;
// Resource id of the executable's own icon (the first one the resource script lists).
constexpr WORD kAppIconResource = 1;

// Copies at most `capacity - 1` UTF-16 units and terminates; never ends on half a surrogate pair,
// which the shell would show as a broken character.
template <std::size_t capacity>
void copyTruncated(wchar_t (&target)[capacity], const std::u16string &source)
{
    std::size_t length = source.size() < capacity - 1 ? source.size() : capacity - 1;
    if (length < source.size() && length > 0) {
        const char16_t last = source[length - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
            --length;
        }
    }
    for (std::size_t i = 0; i < length; ++i) {
        target[i] = static_cast<wchar_t>(source[i]);
    }
    target[length] = L'\0';
}

NOTIFYICONDATAW iconData(HWND window)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kIconId;
    return data;
}

} // namespace

ShellNotifier::~ShellNotifier()
{
    removeIcon();
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

bool ShellNotifier::setUp(const std::u16string &appName)
{
    if (m_hasIcon) {
        return true;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (m_window == nullptr) {
        if (!registerMessageWindowClass(instance, kWindowClass)) {
            return false;
        }
        // Message-only: never shown, never in the taskbar; it only owns the notification-area icon.
        m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (m_window == nullptr) {
            return false;
        }
    }

    NOTIFYICONDATAW data = iconData(m_window);
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kAppIconResource));
    if (data.hIcon == nullptr) {
        data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
    }
    copyTruncated(data.szTip, appName);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        return false;
    }
    m_hasIcon = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

void ShellNotifier::show(const std::u16string &id, const std::u16string &title, const std::u16string &body)
{
    // Each balloon replaces the previous one of this icon; the id is not needed to tell them apart.
    (void)id;
    if (!m_hasIcon) {
        return;
    }
    NOTIFYICONDATAW data = iconData(m_window);
    data.uFlags = NIF_INFO;
    copyTruncated(data.szInfoTitle, title);
    // An empty text would remove the balloon instead of showing one.
    copyTruncated(data.szInfo, body.empty() ? std::u16string(u" ") : body);
    // Without NIIF_NOSOUND the system's notification sound plays.
    data.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ShellNotifier::removeIcon()
{
    if (!m_hasIcon) {
        return;
    }
    NOTIFYICONDATAW data = iconData(m_window);
    Shell_NotifyIconW(NIM_DELETE, &data);
    m_hasIcon = false;
}

} // namespace lumo::platform
