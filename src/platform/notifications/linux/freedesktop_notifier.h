#pragma once

#include "platform/notifications/desktop_notifier.h"

#include <QDBusConnection>
#include <QString>

namespace lumo::platform {

// org.freedesktop.Notifications on the session bus. Calls are asynchronous and their replies are
// only logged, so a missing or hung notification daemon never holds up the UI.
class FreedesktopNotifier final : public DesktopNotifier {
public:
    FreedesktopNotifier();
    // Another bus, for tests.
    explicit FreedesktopNotifier(const QDBusConnection &connection);

    bool setUp(const std::u16string &appName) override;
    void show(const std::u16string &id, const std::u16string &title, const std::u16string &body) override;

private:
    QDBusConnection m_connection;
    QString m_appName = QStringLiteral("Lumo Desktop");
};

} // namespace lumo::platform
