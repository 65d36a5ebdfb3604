#pragma once

#include "platform/notifications/desktop_notifier.h"

#include <windows.h>

namespace lumo::platform {

// A notification-area icon whose balloon Windows 10 and later show as a toast notification. Unlike
// a WinRT toast this needs no Start-menu shortcut with an app id, so nothing has to be created on
// the user's machine. GUI thread only (the icon belongs to a window of that thread).
class ShellNotifier final : public DesktopNotifier {
public:
    ShellNotifier() = default;
    ~ShellNotifier() override;
    ShellNotifier(const ShellNotifier &) = delete;
    ShellNotifier &operator=(const ShellNotifier &) = delete;

    bool setUp(const std::u16string &appName) override;
    void show(const std::u16string &id, const std::u16string &title, const std::u16string &body) override;

private:
    void removeIcon();

    HWND m_window = nullptr;
    bool m_hasIcon = false;
};

} // namespace lumo::platform
