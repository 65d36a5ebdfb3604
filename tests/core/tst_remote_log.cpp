/*
 * Sends records through RemoteLog to a local DevServer and checks the requests the server recorded
 * on the log path. Each test builds its own RemoteLog, so no earlier record is remembered, while
 * the backend and its client are shared and reset before each test. The log's clock reads m_now,
 * which lets the tests step over the repeat window without waiting. Uploads are awaited before the
 * requests are counted, since a count taken earlier could miss one.
 */
#include "core/build_info.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "support/backend_fixture.h"
#include "support/await.h"
#include "support/json_compare.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumo;
using lumo::test::DevServer;
using namespace std::chrono_literals;

namespace {

const QString kLogPath = QStringLiteral("/api/diagnostics/client-log");

QString repeated(QChar c, qsizetype n)
{
    return QString(n, c);
}

} // namespace

class TestRemoteLog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_server.errorString())); }

    void init()
    {
        // The tests compare absolute request counts, so requests left from an earlier test or row
        // would break them.
        m_backend.reset();
        m_now = 1'700'000'000'000ms;
    }

    // Each step: after `atMs` since the start, send (level, message); the table says how many
    // records the server holds at the end.
    void repeatRule_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("uploads");

        const QString e = QStringLiteral("error");
        const QString w = QStringLiteral("warning");
        const QString m = QStringLiteral("boom");
        // This row and the next pin the edge of the window: a repeat 3900 ms after the sent record
        // is dropped, while one at 4000 ms is sent.
        QTest::newRow("same within 3.9 s") << QList<int>{0, 3900} << QStringList{e, e} << QStringList{m, m} << 1;
        QTest::newRow("same after exactly 4 s") << QList<int>{0, 4000} << QStringList{e, e} << QStringList{m, m} << 2;
        QTest::newRow("warning right after error") << QList<int>{0, 0} << QStringList{e, w} << QStringList{m, m} << 2;
        QTest::newRow("other message") << QList<int>{0, 10} << QStringList{e, e}
                                       << QStringList{m, QStringLiteral("bang")} << 2;
        // If the blank message at 1000 ms were remembered, the "boom" at 2000 ms would differ from
        // the previous record and be uploaded, giving 2 instead of 1.
        QTest::newRow("blank is never sent and is not remembered")
            << QList<int>{0, 1000, 2000} << QStringList{e, e, e} << QStringList{m, QStringLiteral("  \t"), m} << 1;
        // The window runs from the last record sent, at 0 ms. The one at 3000 ms is dropped and
        // the one at 4500 ms is sent; counted from the drop, only 1500 ms would have passed and
        // the total would be 1.
        QTest::newRow("drop does not restart the window")
            << QList<int>{0, 3000, 4500} << QStringList{e, e, e} << QStringList{m, m, m} << 2;
        QTest::newRow("message compared untrimmed")
            << QList<int>{0, 10} << QStringList{e, e} << QStringList{m, m + QStringLiteral(" ")} << 2;
    }

    void repeatRule()
    {
        QFETCH(QList<int>, times);
        QFETCH(QStringList, levels);
        QFETCH(QStringList, messages);
        QFETCH(int, uploads);

        // The times in the table are offsets from this moment, not from the step before, so the
        // start is kept while m_now moves.
        const auto start = m_now;
        RemoteLog log([this] { return m_now; });
        log.setApiClient(m_backend.client);
        for (qsizetype i = 0; i < times.size(); ++i) {
            m_now = start + std::chrono::milliseconds(times[i]);
            test::await(log.send(levels[i], messages[i]));
        }
        QCOMPARE(m_server.requests(kLogPath).size(), uploads);
    }

    void secondCallWhileFirstUploadPendingIsDropped()
    {
        m_server.script("POST", kLogPath, 204, nullptr, 300);
        RemoteLog log([this] { return m_now; });
        log.setApiClient(m_backend.client);
        // Both calls are made before either is awaited, and the clock stands still. The second can
        // be dropped only if the log remembers the first record when its upload starts;
        // remembering it after the reply would let both through.
        auto first = log.send(QStringLiteral("error"), QStringLiteral("x"));
        auto second = log.send(QStringLiteral("error"), QStringLiteral("x"));
        test::await(std::move(first));
        test::await(std::move(second));
        QCOMPARE(m_server.requests(kLogPath).size(), 1);
    }

    void cuts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expectedStack");

        // The mark comes on top of the limit, so a message that was cut is 8001 UTF-16 units long
        // and a stack 16001.
        const QString ellipsis(QChar(0x2026));
        const QString m8000 = repeated(QLatin1Char('m'), 8000);
        const QString s16000 = repeated(QLatin1Char('s'), 16000);
        QTest::newRow("8000 sent whole") << m8000 << m8000 << QString() << QString();
        QTest::newRow("8001 cut to 8000 plus mark")
            << m8000 + QLatin1Char('x') << m8000 + ellipsis << QString() << QString();
        QTest::newRow("stack 16000 whole") << QStringLiteral("m") << QStringLiteral("m") << s16000 << s16000;
        QTest::newRow("stack 16001 cut") << QStringLiteral("m") << QStringLiteral("m") << s16000 + QLatin1Char('y')
                                         << s16000 + ellipsis;
        // U+1F600 takes two UTF-16 units; the cut falls between them and must not split the pair.
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        // The pair takes indexes 7999 and 8000. A plain cut at 8000 would leave its first half
        // alone at the end, so the whole pair goes and 7999 units plus the mark remain.
        const QString straddling = repeated(QLatin1Char('m'), 7999) + emoji + QStringLiteral("tail");
        QTest::newRow("surrogate pair kept whole")
            << straddling << repeated(QLatin1Char('m'), 7999) + ellipsis << QString() << QString();
        // Here the pair takes indexes 7998 and 7999 and ends right at the limit, so only "tail" is
        // cut off.
        const QString fits = repeated(QLatin1Char('m'), 7998) + emoji + QStringLiteral("tail");
        QTest::newRow("pair before the cut stays")
            << fits << repeated(QLatin1Char('m'), 7998) + emoji + ellipsis << QString() << QString();
    }

    void cuts()
    {
        QFETCH(QString, message);
        QFETCH(QString, expectedMessage);
        QFETCH(QString, stack);
        QFETCH(QString, expectedStack);

        RemoteLog log([this] { return m_now; });
        log.setApiClient(m_backend.client);
        // A null QString in the table stands for a call without a stack. It is passed as nullopt,
        // and the record must then hold a JSON null under stackTrace, not leave the member out.
        test::await(log.send(QStringLiteral("error"), message, Json::object(),
                             stack.isNull() ? std::nullopt : std::optional<QString>(stack)));
        const auto recorded = m_server.requests(kLogPath);
        QCOMPARE(recorded.size(), 1);
        const Json record = recorded.first().json();
        QCOMPARE(toQString(record["message"].get<std::string>()), expectedMessage);
        if (expectedStack.isNull()) {
            QVERIFY(record["stackTrace"].is_null());
        } else {
            QCOMPARE(toQString(record["stackTrace"].get<std::string>()), expectedStack);
        }
    }

    void recordShapeAndContext()
    {
        // The session is saved before the send, because the upload is expected to carry this token
        // in its Authorization header.
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok")));
        RemoteLog log([this] { return m_now; });
        log.setApiClient(m_backend.client);
        Json context = Json::object();
        context["platform"] = "amiga";
        context["sessionId"] = "s-1";
        // The caller's platform and appVersion must lose to the log's own values. The expected
        // text also has both after sessionId, although the caller set platform first, so replacing
        // the values in place would not be enough. appVersion ends up null because nothing has
        // given this log a version.
        context["appVersion"] = "forged";
        test::await(log.send(QStringLiteral("warning"), QStringLiteral("hello"), context, QStringLiteral("trace")));

        const auto recorded = m_server.requests(kLogPath);
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded.first().headers.value("authorization"), QByteArray("Bearer tok"));
        const Json record = recorded.first().json();
        std::vector<std::string> keys;
        for (const auto &item : record.items()) {
            keys.push_back(item.key());
        }
        // The names are compared as a list, so the order of the members is checked as well as
        // their presence.
        QCOMPARE(keys, (std::vector<std::string>{"source", "level", "message", "stackTrace", "contextJson"}));
        QCOMPARE(record["source"], Json("lumo-desktop"));
        QCOMPARE(record["level"], Json("warning"));
        // The context travels as a string that itself holds JSON, which is why it has to be parsed
        // a second time.
        QVERIFY(record["contextJson"].is_string());
        const Json sentContext = Json::parse(record["contextJson"].get<std::string>());
        // Caller's members first, ours last and winning.
        QCOMPARE(dumpJson(sentContext), dumpJson(Json::parse(R"({"sessionId":"s-1","appVersion":null,"platform":")" +
                                                             toUtf8(clientPlatformName()) + R"("})")));
    }

    void appVersionComesFromTheBuild()
    {
        // The log is shared with the hooks: install() works on the same object whose version and
        // upload are checked below.
        const auto log = std::make_shared<RemoteLog>([this] { return m_now; });
        log->setApiClient(m_backend.client);
        ErrorHooks hooks(log);
        // This has to finish before the send. It is the step that gives the log its version;
        // without it the context carries null, as in recordShapeAndContext.
        test::await(hooks.install());
        const auto version = log->appVersionText();
        QVERIFY(version.has_value());
        // The version is written out here while the build number comes from the build, so a build
        // with another version fails until this text is changed.
        QCOMPARE(*version, QStringLiteral("1.2.17+") + QString::fromUtf8(build::kBuildNumber));

        test::await(log->send(QStringLiteral("error"), QStringLiteral("v")));
        const Json sentContext =
            Json::parse(m_server.requests(kLogPath).value(0).json()["contextJson"].get<std::string>());
        QCOMPARE(toQString(sentContext["appVersion"].get<std::string>()), *version);
    }

    void appVersionTextJoinsOrSaysUnknown_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QStringLiteral("2.0.1") << QStringLiteral("7") << QStringLiteral("2.0.1+7");
        QTest::newRow("no version") << QString() << QStringLiteral("7") << QStringLiteral("unknown");
        // A build number of only blanks counts as missing. The result is then "unknown" as a
        // whole, never half a text such as "2.0.1+".
        QTest::newRow("no build") << QStringLiteral("2.0.1") << QStringLiteral(" ") << QStringLiteral("unknown");
    }

    void appVersionTextJoinsOrSaysUnknown()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        QCOMPARE(makeAppVersionText(version, build), expected);
    }

    void neverFailsItsCaller_data()
    {
        // An empty base URL keeps the client's own address. A status of 0 means that no reply is
        // scripted, because the request is not expected to reach the server.
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << QString() << 500;
        QTest::newRow("refused record") << QString() << 400;
        QTest::newRow("unreachable") << QStringLiteral("http://127.0.0.1:1") << 0;
        QTest::newRow("bad base url") << QStringLiteral("::nonsense::") << 0;
    }

    void neverFailsItsCaller()
    {
        QFETCH(QString, baseUrl);
        QFETCH(int, status);
        if (!baseUrl.isEmpty()) {
            m_backend.client->setBaseUrl(baseUrl);
        }
        if (status != 0) {
            m_server.script("POST", kLogPath, status, Json{{"message", "no"}});
        }
        RemoteLog log([this] { return m_now; });
        log.setApiClient(m_backend.client);
        test::await(log.send(QStringLiteral("error"), QStringLiteral("first")));
        // A failed upload still counts as the previous record.
        test::await(log.send(QStringLiteral("error"), QStringLiteral("first")));
        // With a scripted status the first upload reaches the server and fails, and the identical
        // second record, sent at the same clock time, is dropped: 1 request. With an unusable
        // address none arrives.
        QCOMPARE(m_server.requests(kLogPath).size(), status != 0 ? 1 : 0);
    }

private:
    // m_server below is a reference into this object, so m_backend has to be declared first.
    test::BackendFixture m_backend;
    DevServer &m_server = m_backend.server;
    std::chrono::milliseconds m_now{0};
};

QTEST_GUILESS_MAIN(TestRemoteLog)
#include "tst_remote_log.moc"
