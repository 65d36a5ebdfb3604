/*
 * Checks how a session is packed into a JSON payload, how the payload is read back, and how a
 * start-up tells from its arguments and standard input whether it belongs to a detached window.
 * Three outcomes are kept apart: a value for a detached window, an empty optional for well-formed
 * input that means something else, and a DetachedWindowArgumentError for input that is broken.
 * Where a slot has a partner ending in _data, QTest runs it once for each row the partner adds.
 */
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"

#include <QTest>
#include "support/await.h"
#include "support/json_compare.h"

#include <qcoro/qcorotask.h>

using namespace lumo;

class TestDetachedWindowLaunch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void payloadParsing_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("isDetached");
        QTest::addColumn<QString>("resumeToken");

        // The accepted rows go through the builder, so they test the round trip. The refused rows
        // are raw JSON, so they can hold shapes the builder is not asked to write.
        QTest::newRow("viewer payload") << buildDetachedWindowPayload(
                                               {QStringLiteral("s1"), QStringLiteral("1234567"), QStringLiteral("pw")})
                                        << true << QString();
        QTest::newRow("viewer payload with the host's token")
            << buildDetachedWindowPayload(
                   {QStringLiteral("s1"), QStringLiteral("1234567"), QStringLiteral("pw"), QStringLiteral("tok")})
            << true << QStringLiteral("tok");
        QTest::newRow("other payload type")
            << QStringLiteral(R"({"type":"settings_window","session":{"id":"s1","code":"1234567","password":"pw"}})")
            << false << QString();
        QTest::newRow("missing type") << QStringLiteral(R"({"session":{"id":"s1","code":"1234567","password":"pw"}})")
                                      << false << QString();
        // Type, id and code are valid here, so the empty password alone makes the parser refuse
        // the session.
        QTest::newRow("session with an empty password")
            << QStringLiteral(
                   R"({"type":"viewer_detached_window","session":{"id":"s1","code":"1234567","password":""}})")
            << false << QString();
        QTest::newRow("session is not an object")
            << QStringLiteral(R"({"type":"viewer_detached_window","session":"s1"})") << false << QString();
        // Valid JSON of the wrong shape gives no value, whereas text that is not JSON, such as
        // "{oops", throws.
        QTest::newRow("not an object") << QStringLiteral(R"(["viewer_detached_window"])") << false << QString();
        // Two spaces are not JSON either, yet they count as "no detached window" and must not
        // throw.
        QTest::newRow("blank payload") << QStringLiteral("  ") << false << QString();
    }

    void payloadParsing()
    {
        QFETCH(QString, payload);
        QFETCH(bool, isDetached);
        QFETCH(QString, resumeToken);
        const auto handoff = parseDetachedWindowArgument(payload);
        QCOMPARE(handoff.has_value(), isDetached);
        // Refused rows have nothing to dereference. The accepted rows share one id, code and
        // password, so only the token needs a column.
        if (handoff) {
            QCOMPARE(handoff->id, QStringLiteral("s1"));
            QCOMPARE(handoff->code, QStringLiteral("1234567"));
            QCOMPARE(handoff->password, QStringLiteral("pw"));
            QCOMPARE(handoff->resumeToken, resumeToken);
        }
    }

    void mainWindowArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{QStringLiteral("LumoDesktop")};
        // Here "multi_window" stands at index 2. It marks a detached window only at index 1, as in
        // the start-up failure test below.
        QTest::newRow("other first argument")
            << QStringList{QStringLiteral("LumoDesktop"), QStringLiteral("--x"), QStringLiteral("multi_window")};
    }

    void mainWindowArguments()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(!test::await(readDetachedWindowLaunch(arguments)).has_value());
    }

    void windowWithoutItsBridgeFailsTheStartUp_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The rows get one step further each time: no input, a bridge name without its token line,
        // then both lines with a name nobody listens on.
        QTest::newRow("nothing on stdin") << QByteArray();
        QTest::newRow("no token") << QByteArray("lumo-viewer-bridge-nowhere\n");
        QTest::newRow("bridge not there") << QByteArray("lumo-viewer-bridge-nowhere\nt\n");
    }

    void windowWithoutItsBridgeFailsTheStartUp()
    {
        QFETCH(QByteArray, input);
        const QStringList arguments{QStringLiteral("LumoDesktop"), QStringLiteral("multi_window"), QStringLiteral("7")};
        // An empty optional would be the answer for a main window, so a detached start that cannot
        // reach its bridge has to throw instead.
        QVERIFY_THROWS_EXCEPTION(DetachedWindowArgumentError, test::await(readDetachedWindowLaunch(arguments, input)));
    }

    void payloadThatIsNotJsonFailsTheStartUp()
    {
        QVERIFY_THROWS_EXCEPTION(DetachedWindowArgumentError,
                                 (void)parseDetachedWindowArgument(QStringLiteral("{oops")));
    }

    void handoffTakesScalarsAsText()
    {
        // The id and the code are JSON numbers here: 5 must come out as "5", not be refused for
        // its type.
        const auto handoff = DetachedSessionHandoff::fromMap(Json::parse(R"({"id":5,"code":1234567,"password":"p"})"));
        QVERIFY(handoff.has_value());
        QCOMPARE(handoff->id, QStringLiteral("5"));
        QCOMPARE(handoff->code, QStringLiteral("1234567"));
    }

    void payloadKeepsKeyOrder_data()
    {
        QTest::addColumn<QString>("resumeToken");
        QTest::addColumn<QString>("payload");
        // The payload is compared as text, so key order and spacing count. An empty token leaves
        // its key out altogether instead of writing an empty string.
        QTest::newRow("without a token")
            << QString()
            << QStringLiteral(R"({"type":"viewer_detached_window","session":{"id":"i","code":"c","password":"p"}})");
        QTest::newRow("with a token") << QStringLiteral("t")
                                      << QStringLiteral(R"({"type":"viewer_detached_window","session":)"
                                                        R"({"id":"i","code":"c","password":"p","resumeToken":"t"}})");
    }

    void payloadKeepsKeyOrder()
    {
        QFETCH(QString, resumeToken);
        QFETCH(QString, payload);
        QCOMPARE(
            buildDetachedWindowPayload({QStringLiteral("i"), QStringLiteral("c"), QStringLiteral("p"), resumeToken}),
            payload);
    }
};

QTEST_GUILESS_MAIN(TestDetachedWindowLaunch)
#include "tst_detached_window_launch.moc"
