/*
 * Puts a fake notification daemon on the session bus and checks what a notifier sends it over
 * D-Bus. registerDaemon claims the standard service name on a separate named connection, so a call
 * to show travels through the bus to the fake's Notify slot, which appends it to a list that the
 * tests poll. cleanup closes that connection after each test, so the next one starts with no
 * daemon on the bus. The missing-daemon test relies on this, because it sends first and registers
 * later.
 */
#include "platform/notifications/linux/freedesktop_notifier.h"

#include <QDBusConnection>
#include <QTest>

using lumo::platform::FreedesktopNotifier;

namespace {

// Names the daemon's own bus connection. registerDaemon opens it under this name and cleanup
// closes it by the same name, so the two must agree.
constexpr char kDaemonConnection[] = "fake-notification-daemon";

// Stands in for the desktop's notification daemon; records what it is asked to show.
class FakeNotificationDaemon final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    // QtDBus derives the D-Bus signature from these parameter types, here susssasa{sv}i. Changing
    // a type or the order means the notifier's call no longer matches this slot.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // The size is taken after the append, so ids start at 1: the first call returns 1, the
        // second 2.
        return uint(calls.size());
    }
};

} // namespace

// Runs in a private D-Bus session (see the keyring wrapper), never against the user's own desktop.
class TestFreedesktopNotifier final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase makes Qt Test pass over every test function, so nothing is sent
        // to a real desktop.
        if (qEnvironmentVariableIsEmpty("LUMO_IN_PRIVATE_BUS")) {
            QSKIP("would show real notifications: run through scripts/with-secret-service.sh");
        }
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanup()
    {
        // Dropping the daemon's connection releases its name and object.
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kDaemonConnection));
    }

    void eachShowIsOneNotifyWithTitleAndBody()
    {
        FakeNotificationDaemon daemon;
        QVERIFY(registerDaemon(&daemon));
        FreedesktopNotifier notifier;
        QVERIFY(notifier.setUp(u"Lumo Desktop"));

        notifier.show(u"a", u"Lumo - Hata", u"Baglanti kurulamadi!\nİkinci satır ğüşöç");
        notifier.show(u"b", u"Lumo - Basarili", u"1234567 baglandi!");
        // Calls reach the slot only while this thread's event loop runs, so the check spins the
        // loop until both have arrived.
        QTRY_COMPARE(daemon.calls.size(), 2);

        const FakeNotificationDaemon::Call &first = daemon.calls[0];
        QCOMPARE(first.appName, QStringLiteral("Lumo Desktop"));
        // Zero asks for a new notification instead of replacing an earlier one; the -1 checked
        // below leaves the display time to the daemon.
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.appIcon, QString());
        QCOMPARE(first.summary, QStringLiteral("Lumo - Hata"));
        QCOMPARE(first.body, QStringLiteral("Baglanti kurulamadi!\nİkinci satır ğüşöç"));
        QVERIFY(first.actions.isEmpty());
        QVERIFY(!first.hints.contains(QStringLiteral("suppress-sound")));
        QCOMPARE(first.expireTimeout, -1);
        QCOMPARE(daemon.calls[1].summary, QStringLiteral("Lumo - Basarili"));
    }

    void missingDaemonLosesOnlyThatNotification()
    {
        FreedesktopNotifier notifier;
        QVERIFY(notifier.setUp(u"Lumo Desktop"));
        notifier.show(u"a", u"Lumo - Hata", u"kimse dinlemiyor");
        {
            // Gone before its reply arrives.
            FreedesktopNotifier shortLived;
            QVERIFY(shortLived.setUp(u"Lumo Desktop"));
            shortLived.show(u"b", u"Lumo - Hata", u"yine kimse yok");
        }
        // Runs the event loop so that the outcome of both unanswered calls can come in, one of
        // them for a notifier that is already destroyed.
        QTest::qWait(200);

        FakeNotificationDaemon daemon;
        QVERIFY(registerDaemon(&daemon));
        notifier.show(u"c", u"Lumo - Bilgi", u"simdi var");
        QTRY_COMPARE(daemon.calls.size(), 1);
        // Had the first message been queued and sent again, its text would stand here instead.
        QCOMPARE(daemon.calls[0].body, QStringLiteral("simdi var"));
    }

    void noBusMeansNotReady()
    {
        const QString name = QStringLiteral("lumo-no-bus");
        {
            // The inner scope destroys the notifier before its named connection is dropped below.
            FreedesktopNotifier notifier(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/lumo-test-bus"), name));
            QVERIFY(!notifier.setUp(u"Lumo Desktop"));
            notifier.show(u"a", u"Lumo - Hata", u"hicbir yere");
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    static bool registerDaemon(FakeNotificationDaemon *daemon)
    {
        // A connection of its own, so calls really travel through the bus daemon.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kDaemonConnection));
        // Notify is a plain public slot, not marked scriptable, so it is reachable over the bus
        // only because all slots are exported.
        return bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
               bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), daemon,
                                  QDBusConnection::ExportAllSlots);
    }
};

QTEST_GUILESS_MAIN(TestFreedesktopNotifier)
#include "tst_freedesktop_notifier.moc"
