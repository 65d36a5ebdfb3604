#include "platform/clipboard/win/win32_text_clipboard.h"
#include "platform/system/win/message_window.h"

#include <cstring>

namespace lumo::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"LumoDesktopClipboardOwner";

// Closes the clipboard on every way out of a scope that opened it.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) : m_isOpen(OpenClipboard(owner) != 0) { }
    ~OpenClipboardScope()
    {
        if (m_isOpen) {
            CloseClipboard();
        }
    }
    OpenClipboardScope(const OpenClipboardScope &) = delete;
    OpenClipboardScope &operator=(const OpenClipboardScope &) = delete;

    [[nodiscard]] bool isOpen() const { return m_isOpen; }

private:
    bool m_isOpen;
};

} // namespace

Win32TextClipboard::~Win32TextClipboard()
{
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

HWND Win32TextClipboard::ownerWindow()
{
    if (m_window == nullptr) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        if (registerMessageWindowClass(instance, kWindowClass)) {
            m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        }
    }
    return m_window;
}

std::optional<std::u16string> Win32TextClipboard::text()
{
    // Zero when the sequence isn't available to this process: then every read asks.
    const DWORD sequence = GetClipboardSequenceNumber();
    if (sequence != 0 && m_lastRead && sequence == m_lastReadSequence) {
        return m_lastRead;
    }
    std::optional<std::u16string> text = readNow();
    if (text) {
        m_lastRead = text;
        m_lastReadSequence = sequence;
    }
    return text;
}

std::optional<std::u16string> Win32TextClipboard::readNow()
{
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) == 0) {
        return std::u16string();
    }
    const OpenClipboardScope scope(ownerWindow());
    if (!scope.isOpen()) {
        return std::nullopt;
    }
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) {
        return std::u16string();
    }
    const auto *units = static_cast<const char16_t *>(GlobalLock(data));
    if (units == nullptr) {
        return std::nullopt;
    }
    // The block may be larger than its text, and a foreign writer may have left out the terminator:
    // never read past the block.
    const std::size_t capacity = GlobalSize(data) / sizeof(char16_t);
    std::size_t length = 0;
    while (length < capacity && units[length] != u'\0') {
        ++length;
    }
    std::u16string text(units, length);
    GlobalUnlock(data);
    return text;
}

bool Win32TextClipboard::setText(const std::u16string &text)
{
    HWND owner = ownerWindow();
    if (owner == nullptr) {
        return false;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) {
        return false;
    }
    void *target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(block);

    const OpenClipboardScope scope(owner);
    if (!scope.isOpen() || EmptyClipboard() == 0 || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        // Only a block the clipboard took belongs to it.
        GlobalFree(block);
        return false;
    }
    return true;
}

} // namespace lumo::platform
