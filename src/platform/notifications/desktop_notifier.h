#pragma once

#include <memory>
#include <string>

namespace lumo::platform {

// The operating system's own notifications (outside the window). Standard types only, so that the
// Windows implementation builds without Qt. GUI thread only.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Prepares the service once; true when notifications can be shown. Must return quickly.
    virtual bool setUp(const std::u16string &appName) = 0;
    // Shows one notification with sound. Never throws; a failure is dropped (nothing the user can do).
    virtual void show(const std::u16string &id, const std::u16string &title, const std::u16string &body) = 0;
};

// The desktop's notification service: the session D-Bus service on Linux, the shell on Windows.
[[nodiscard]] std::unique_ptr<DesktopNotifier> createSystemDesktopNotifier();

} // namespace lumo::platform
