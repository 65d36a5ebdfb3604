#include "platform/notifications/linux/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

namespace lumo::platform {

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "lumo.platform.notifications")

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// A daemon that takes longer than this has lost the notification anyway.
constexpr int kCallTimeoutMs = 5000;

} // namespace

FreedesktopNotifier::FreedesktopNotifier() : m_connection(QDBusConnection::sessionBus())
{
}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &connection) : m_connection(connection)
{
}

bool FreedesktopNotifier::setUp(const std::u16string &appName)
{
    if (!appName.empty()) {
        m_appName = QString::fromStdU16String(appName);
    }
    // No round trip to the daemon here: it may be started on demand by the first Notify.
    if (!m_connection.isConnected()) {
        qCInfo(lcNotifications) << "[Notifications] no session bus:" << m_connection.lastError().message();
        return false;
    }
    return true;
}

void FreedesktopNotifier::show(const std::u16string &id, const std::u16string &title, const std::u16string &body)
{
    // The daemon assigns its own ids; replaces_id 0 always makes a new notification.
    Q_UNUSED(id)
    if (!m_connection.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // No "suppress-sound" hint: the daemon's default sound plays.
    call << m_appName << uint(0) << QString() << QString::fromStdU16String(title) << QString::fromStdU16String(body)
         << QStringList() << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            qCInfo(lcNotifications) << "[Notifications] not shown:" << reply.error().name();
        }
        finished->deleteLater();
    });
}

} // namespace lumo::platform
