/*
 * Keeps set-up calls and notifications in memory for a test to inspect. The scripted set-up result
 * is only returned: it doesn't stop show from recording.
 */
#pragma once

#include "platform/notifications/desktop_notifier.h"

#include <vector>

namespace lumo::platform {

// Records notifications instead of showing them; for tests and demos.
class FakeDesktopNotifier final : public DesktopNotifier {
public:
    struct Notification {
        std::u16string id;
        std::u16string title;
        std::u16string body;
    };

    bool setUp(const std::u16string &appName) override;
    void show(const std::u16string &id, const std::u16string &title, const std::u16string &body) override;

    // Scripting: what the next set-up yields.
    void setSetUpResult(bool isReady) { m_setUpResult = isReady; }

    [[nodiscard]] int setUpCalls() const { return m_setUpCalls; }
    [[nodiscard]] const std::u16string &appName() const { return m_appName; }
    // Oldest first, with repeated ids kept as separate entries.
    [[nodiscard]] const std::vector<Notification> &notifications() const { return m_notifications; }

private:
    std::vector<Notification> m_notifications;
    std::u16string m_appName;
    // Counts set-ups that were scripted to fail as well.
    int m_setUpCalls = 0;
    // Set-up succeeds unless a test scripts otherwise, and the value stays until changed.
    bool m_setUpResult = true;
};

} // namespace lumo::platform
