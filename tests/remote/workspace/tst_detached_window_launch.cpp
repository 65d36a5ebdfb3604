#include "remote/workspace/detached_window_launch.h"

#include <QTest>
#include "support/await.h"
#include "support/json_compare.h"

#include <qcoro/qcorotask.h>

using namespace lumo;

class TestDetachedWindowLaunch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isDetached");

        const QString payload =
            buildDetachedWindowPayload({QStringLiteral("s1"), QStringLiteral("1234567"), QStringLiteral("pw")});
        QTest::newRow("no arguments") << QStringList{QStringLiteral("LumoDesktop")} << false;
        QTest::newRow("other first argument")
            << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("--x"), QStringLiteral("1"), payload} << false;
        QTest::newRow("viewer payload") << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("multi_window"),
                                                       QStringLiteral("7"), payload}
                                        << true;
        QTest::newRow("other payload type")
            << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("multi_window"), QStringLiteral("7"),
                           QStringLiteral(
                               R"({"type":"settings_window","session":{"id":"a","code":"b","password":"c"}})")}
            << false;
        QTest::newRow("session with an empty password")
            << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("multi_window"), QStringLiteral("7"),
                           QStringLiteral(
                               R"({"type":"viewer_detached_window","session":{"id":"a","code":"b","password":""}})")}
            << false;
        QTest::newRow("blank payload") << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("multi_window"),
                                                      QStringLiteral("7"), QStringLiteral("  ")}
                                       << false;
    }

    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isDetached);
        const auto launch = test::await(readDetachedWindowLaunch(arguments));
        QCOMPARE(launch.has_value(), isDetached);
        if (launch) {
            QCOMPARE(launch->windowId, QStringLiteral("7"));
            QCOMPARE(launch->session,
                     (DetachedSessionHandoff{QStringLiteral("s1"), QStringLiteral("1234567"), QStringLiteral("pw")}));
        }
    }

    void payloadThatIsNotJsonFailsTheStartUp()
    {
        QVERIFY_THROWS_EXCEPTION(DetachedWindowArgumentError,
                                 (void)parseDetachedWindowArgument(QStringLiteral("{oops")));
    }

    void handoffTakesScalarsAsText()
    {
        const auto handoff = DetachedSessionHandoff::fromMap(Json::parse(R"({"id":5,"code":1234567,"password":"p"})"));
        QVERIFY(handoff.has_value());
        QCOMPARE(handoff->id, QStringLiteral("5"));
        QCOMPARE(handoff->code, QStringLiteral("1234567"));
    }

    void payloadKeepsKeyOrder()
    {
        const QString payload =
            buildDetachedWindowPayload({QStringLiteral("i"), QStringLiteral("c"), QStringLiteral("p")});
        QCOMPARE(payload,
                 QStringLiteral(R"({"type":"viewer_detached_window","session":{"id":"i","code":"c","password":"p"}})"));
    }
};

QTEST_GUILESS_MAIN(TestDetachedWindowLaunch)
#include "tst_detached_window_launch.moc"
