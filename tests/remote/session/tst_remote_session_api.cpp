#include "app/register_services.h"
#include "app/service_locator.h"
#include "core/api_client.h"
#include "remote/session/remote_session_api.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

using namespace lumo;
using lumo::test::DevServer;

namespace {

enum class Call { iceConfig, validate, create, refresh };

const QString kIcePath = QStringLiteral("/api/remote/ice-config");
const QString kValidatePath = QStringLiteral("/api/remote/sessions/validate");
const QString kCreatePath = QStringLiteral("/api/remote/sessions");
const QString kRefreshPath = QStringLiteral("/api/remote/sessions/s-1/refresh");

QByteArray methodOf(Call call)
{
    return call == Call::iceConfig ? QByteArray("GET") : QByteArray("POST");
}

QString pathOf(Call call)
{
    switch (call) {
    case Call::iceConfig:
        return kIcePath;
    case Call::validate:
        return kValidatePath;
    case Call::create:
        return kCreatePath;
    case Call::refresh:
        return kRefreshPath;
    }
    return {};
}

// Runs one call to its end; the result is dropped, whatever it threw is rethrown.
void invoke(RemoteSessionApi &api, Call call)
{
    switch (call) {
    case Call::iceConfig:
        (void)test::await(api.fetchIceConfig());
        break;
    case Call::validate:
        (void)test::await(api.validateSession(QStringLiteral("1234567"), QStringLiteral("pw")));
        break;
    case Call::create:
        (void)test::await(api.createSession(QStringLiteral("host-1")));
        break;
    case Call::refresh:
        (void)test::await(api.refreshSessionCredentials(QStringLiteral("s-1")));
        break;
    }
}

Json parsed(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

} // namespace

Q_DECLARE_METATYPE(Call)

class TestRemoteSessionApi final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_server.errorString())); }

    void init()
    {
        m_backend.reset();
        m_client = createApiClient(m_network, nullptr, m_server.baseUrl());
        m_api = createRemoteSessionApi(*m_client);
    }

    void validationSendsTheNormalisedCodeAndThePasswordAsTyped()
    {
        m_server.script("POST", kValidatePath, 200, Json{{"sessionId", "s-9"}, {"valid", true}, {"extra", 1}});

        const SessionValidationResult result =
            test::await(m_api->validateSession(QStringLiteral(" 1 234\t567 "), QStringLiteral(" p w ")));
        QCOMPARE(result.sessionId, QStringLiteral("s-9"));
        QVERIFY(result.valid);

        const auto sent = m_server.requests(kValidatePath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        QCOMPARE(sent.first().json(), (Json{{"code", "1234567"}, {"password", " p w "}}));
    }

    void invalidSessionIsAResultNotAFailure()
    {
        m_server.script("POST", kValidatePath, 200, Json{{"valid", false}, {"sessionId", ""}});
        const SessionValidationResult result = test::await(m_api->validateSession(QStringLiteral("1"), {}));
        QVERIFY(!result.valid);
        QCOMPARE(result.sessionId, QString());
    }

    void createAndRefreshSendWhatTheBackendReads()
    {
        m_server.script("POST", kCreatePath, 200, Json{{"sessionId", "s-1"}, {"code", "7654321"}, {"password", "x1"}});
        m_server.script("POST", kRefreshPath, 200, Json{{"code", "1111111"}, {"password", "y2"}});

        const CreatedSession created = test::await(m_api->createSession(QStringLiteral("123-45")));
        QCOMPARE(created.sessionId, QStringLiteral("s-1"));
        QCOMPARE(created.code, QStringLiteral("7654321"));
        QCOMPARE(created.password, QStringLiteral("x1"));
        const auto createRequests = m_server.requests(kCreatePath);
        QCOMPARE(createRequests.size(), 1);
        QCOMPARE(createRequests.first().json(), (Json{{"hostKey", "123-45"}}));

        const RefreshedCredentials refreshed = test::await(m_api->refreshSessionCredentials(created.sessionId));
        QCOMPARE(refreshed.code, QStringLiteral("1111111"));
        QCOMPARE(refreshed.password, QStringLiteral("y2"));
        const auto refreshRequests = m_server.requests(kRefreshPath);
        QCOMPARE(refreshRequests.size(), 1);
        QCOMPARE(refreshRequests.first().method, QByteArray("POST"));
        QVERIFY(refreshRequests.first().body.isEmpty());
    }

    void plainSessionIdsReachThePathUnchanged_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("every token character") << QStringLiteral("aZ09._~-");
        QTest::newRow("128 characters") << QString(128, QLatin1Char('a'));
        QTest::newRow("dots inside a longer id") << QStringLiteral("...");
    }

    void plainSessionIdsReachThePathUnchanged()
    {
        QFETCH(QString, sessionId);
        const QString path = QStringLiteral("/api/remote/sessions/%1/refresh").arg(sessionId);
        m_server.script("POST", path, 200, Json{{"code", "1"}, {"password", "2"}});

        (void)test::await(m_api->refreshSessionCredentials(sessionId));
        QCOMPARE(m_server.requests(path).size(), 1);
    }

    void unsafeSessionIdsAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent segment") << QStringLiteral("..");
        QTest::newRow("current segment") << QStringLiteral(".");
        QTest::newRow("climbs out") << QStringLiteral("../x");
        QTest::newRow("two segments") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("query") << QStringLiteral("a?b=1");
        QTest::newRow("fragment") << QStringLiteral("a#b");
        QTest::newRow("already encoded slash") << QStringLiteral("a%2Fb");
        QTest::newRow("space") << QStringLiteral("a b");
        QTest::newRow("line break") << QStringLiteral("a\r\nHost: x");
        QTest::newRow("non-ascii letter") << QStringLiteral("oturum-\u015f");
        QTest::newRow("129 characters") << QString(129, QLatin1Char('a'));
    }

    void unsafeSessionIdsAreRefusedBeforeSending()
    {
        QFETCH(QString, sessionId);
        QVERIFY_THROWS_EXCEPTION(InvalidSessionIdError, test::await(m_api->refreshSessionCredentials(sessionId)));
        QVERIFY(m_server.requests().isEmpty());
    }

    void malformedRepliesFailTheCall_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("validate: invalid without sessionId") << Call::validate << QByteArray(R"({"valid": false})");
        QTest::newRow("validate: valid as text")
            << Call::validate << QByteArray(R"({"sessionId": "s", "valid": "true"})");
        QTest::newRow("validate: valid as number") << Call::validate << QByteArray(R"({"sessionId": "s", "valid": 1})");
        QTest::newRow("validate: sessionId as number")
            << Call::validate << QByteArray(R"({"sessionId": 7, "valid": true})");
        QTest::newRow("validate: sessionId null")
            << Call::validate << QByteArray(R"({"sessionId": null, "valid": true})");
        QTest::newRow("validate: list body") << Call::validate << QByteArray(R"([{"sessionId": "s", "valid": true}])");
        QTest::newRow("validate: no body") << Call::validate << QByteArray();
        QTest::newRow("validate: text body") << Call::validate << QByteArray("ok");
        QTest::newRow("create: password missing") << Call::create << QByteArray(R"({"sessionId": "s", "code": "1"})");
        QTest::newRow("create: code as number")
            << Call::create << QByteArray(R"({"sessionId": "s", "code": 1234567, "password": "p"})");
        QTest::newRow("create: sessionId as object")
            << Call::create << QByteArray(R"({"sessionId": {}, "code": "1", "password": "p"})");
        QTest::newRow("create: string body") << Call::create << QByteArray(R"("s-1")");
        QTest::newRow("refresh: code missing") << Call::refresh << QByteArray(R"({"password": "p"})");
        QTest::newRow("refresh: password null") << Call::refresh << QByteArray(R"({"code": "1", "password": null})");
        QTest::newRow("ice: list body") << Call::iceConfig << QByteArray(R"([])");
        QTest::newRow("ice: no body") << Call::iceConfig << QByteArray();
        QTest::newRow("ice: username as number")
            << Call::iceConfig << QByteArray(R"({"iceServers": [{"urls": "turn:h", "username": 5}]})");
    }

    void malformedRepliesFailTheCall()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, reply);
        DevServer::Script script{.method = methodOf(call), .path = pathOf(call)};
        script.rawBody = reply;
        m_server.script(script);

        QVERIFY_THROWS_EXCEPTION(JsonReadError, invoke(*m_api, call));
        QCOMPARE(m_server.requests(pathOf(call)).size(), 1);
    }

    void transportAndStatusErrorsReachTheCaller_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("serverDown");

        for (const Call call : {Call::iceConfig, Call::validate, Call::create, Call::refresh}) {
            const QByteArray name = pathOf(call).toUtf8();
            QTest::newRow((name + ": status 500").constData()) << call << false;
            QTest::newRow((name + ": connection refused").constData()) << call << true;
        }
    }

    void transportAndStatusErrorsReachTheCaller()
    {
        QFETCH(Call, call);
        QFETCH(bool, serverDown);
        // A well-formed body: only the status may fail the call.
        const Json body =
            Json{{"iceServers", Json::array()}, {"sessionId", "s"}, {"valid", true}, {"code", "1"}, {"password", "p"}};
        m_server.script(methodOf(call), pathOf(call), 500, body);
        if (serverDown) {
            const quint16 port = test::closedLoopbackPort();
            QVERIFY(port != 0);
            m_client->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        }

        try {
            invoke(*m_api, call);
            QFAIL("the call succeeded");
        } catch (const ApiError &error) {
            QCOMPARE(error.kind(), serverDown ? ApiError::Kind::connection : ApiError::Kind::badResponse);
            if (!serverDown) {
                QCOMPARE(error.statusCode(), std::optional<int>(500));
            }
        }
    }

    void iceServersAreFiltered_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("iceServers is an object")
            << QByteArray(R"({"iceServers": {"urls": "stun:a"}})") << QByteArray(R"({"iceServers": []})");
        QTest::newRow("iceServers absent") << QByteArray(R"({"other": 1})") << QByteArray(R"({"iceServers": []})");
        QTest::newRow("iceServers null") << QByteArray(R"({"iceServers": null})")
                                         << QByteArray(R"({"iceServers": []})");
        QTest::newRow("entries that are not objects")
            << QByteArray(R"({"iceServers": [1, "stun:a", null, [], true]})") << QByteArray(R"({"iceServers": []})");
        QTest::newRow("urls number, null, missing or object")
            << QByteArray(R"({"iceServers": [{"urls": 3}, {"urls": null}, {"username": "u"}, {"urls": {}}]})")
            << QByteArray(R"({"iceServers": []})");
        QTest::newRow("urls list passed on as received")
            << QByteArray(R"({"iceServers": [{"urls": ["stun:a", "stun:b", 3]}]})")
            << QByteArray(R"({"iceServers": [{"urls": ["stun:a", "stun:b", 3]}]})");
        QTest::newRow("empty credentials dropped")
            << QByteArray(R"({"iceServers": [{"urls": "turn:a", "username": "", "credential": ""}]})")
            << QByteArray(R"({"iceServers": [{"urls": "turn:a"}]})");
        QTest::newRow("null credentials dropped")
            << QByteArray(R"({"iceServers": [{"urls": "turn:a", "username": null, "credential": null}]})")
            << QByteArray(R"({"iceServers": [{"urls": "turn:a"}]})");
        QTest::newRow("credentials kept, extra keys dropped, fixed key order")
            << QByteArray(R"({"iceServers": [{"credential": "c", "x": 1, "username": "u", "urls": "turn:a"}]})")
            << QByteArray(R"({"iceServers": [{"urls": "turn:a", "username": "u", "credential": "c"}]})");
        QTest::newRow("order of servers kept, bad ones skipped")
            << QByteArray(
                   R"({"iceServers": [{"urls": "stun:1"}, 7, {"urls": "stun:2"}, {"urls": false}, {"urls": "stun:3"}]})")
            << QByteArray(R"({"iceServers": [{"urls": "stun:1"}, {"urls": "stun:2"}, {"urls": "stun:3"}]})");
        QTest::newRow("skipped entry's username is never read")
            << QByteArray(R"({"iceServers": [{"urls": 1, "username": 5}, {"urls": "stun:a"}]})")
            << QByteArray(R"({"iceServers": [{"urls": "stun:a"}]})");
    }

    void iceServersAreFiltered()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        QCOMPARE(filterIceServers(parsed(reply)), parsed(expected));
    }

    void mistypedIceCredentialsFailWithoutQuotingThem_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("username number") << QByteArray(
            R"({"iceServers": [{"urls": "turn:a", "username": 918273645, "credential": "hunter2-secret"}]})");
        QTest::newRow("credential object") << QByteArray(
            R"({"iceServers": [{"urls": "turn:a", "username": "hunter2-secret", "credential": {"k": 918273645}}]})");
        QTest::newRow("credential bool after a good server") << QByteArray(
            R"({"iceServers": [{"urls": "stun:b"}, {"urls": "turn:a", "username": "hunter2-secret", "credential": true}]})");
    }

    void mistypedIceCredentialsFailWithoutQuotingThem()
    {
        QFETCH(QByteArray, reply);
        try {
            (void)filterIceServers(parsed(reply));
            QFAIL("a mistyped credential was accepted");
        } catch (const JsonReadError &error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(!text.contains(QLatin1StringView("hunter2")), qPrintable(text));
            QVERIFY2(!text.contains(QLatin1StringView("918273645")), qPrintable(text));
            QVERIFY2(!text.contains(QLatin1StringView("turn:a")), qPrintable(text));
        }
    }

    void fetchedIceConfigIsFiltered()
    {
        m_server.script("GET", kIcePath, 200,
                        Json{{"iceServers", Json::array({Json{{"urls", "stun:127.0.0.1:3478"}, {"username", ""}},
                                                         Json{{"urls", 1}}})},
                             {"ttl", 60}});
        const Json config = test::await(m_api->fetchIceConfig());
        QCOMPARE(config, (Json{{"iceServers", Json::array({Json{{"urls", "stun:127.0.0.1:3478"}}})}}));
        QCOMPARE(m_server.requests(kIcePath).value(0).method, QByteArray("GET"));
    }

    void sessionCodesAreNormalised_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << QStringLiteral("1 234 567") << QStringLiteral("1234567");
        QTest::newRow("blanks around") << QStringLiteral("  1234567  ") << QStringLiteral("1234567");
        QTest::newRow("tabs and runs everywhere") << QStringLiteral("\t1  234\t\t567 \n") << QStringLiteral("1234567");
        QTest::newRow("no-break spaces from a paste")
            << QStringLiteral("1\u00a0234\u00a0567") << QStringLiteral("1234567");
        QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
        QTest::newRow("nothing else is checked") << QStringLiteral("12-ab 9") << QStringLiteral("12-ab9");
    }

    void sessionCodesAreNormalised()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(RemoteSessionApi::normalizeSessionCode(code), expected);
    }

    void locatorServiceOutlivesTheLocatorsClient()
    {
        ServiceLocator locator;
        locator.registerLazySingleton<ApiEndpoint>(
            [this] { return std::make_shared<ApiEndpoint>(m_server.baseUrl()); });
        registerServices(locator);
        const auto api = locator.get<RemoteSessionApi>();
        QCOMPARE(locator.get<RemoteSessionApi>(), api);
        // Shutdown drops the locator's instances; a service someone still holds keeps its client.
        locator.reset();

        m_server.script("GET", kIcePath, 200, Json{{"iceServers", Json::array()}});
        QCOMPARE(test::await(api->fetchIceConfig()), (Json{{"iceServers", Json::array()}}));
    }

private:
    test::BackendFixture m_backend;
    DevServer &m_server = m_backend.server;
    QNetworkAccessManager m_network;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<RemoteSessionApi> m_api;
};

QTEST_GUILESS_MAIN(TestRemoteSessionApi)
#include "tst_remote_session_api.moc"
