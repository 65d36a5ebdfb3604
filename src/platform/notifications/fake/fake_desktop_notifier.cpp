#include "platform/notifications/fake/fake_desktop_notifier.h"

namespace lumo::platform {

bool FakeDesktopNotifier::setUp(const std::u16string &appName)
{
    ++m_setUpCalls;
    m_appName = appName;
    return m_setUpResult;
}

void FakeDesktopNotifier::show(const std::u16string &id, const std::u16string &title, const std::u16string &body)
{
    // Recorded even without a successful set-up, so a caller that ignores the set-up result shows up.
    m_notifications.push_back({id, title, body});
}

} // namespace lumo::platform
