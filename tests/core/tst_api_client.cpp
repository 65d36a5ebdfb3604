/*
 * Sends requests through ApiClient to a local DevServer and compares what the server recorded with
 * what the caller got back. Tests set the token or the stored address, create a client over the
 * shared network manager, and finish the request with run(), which hands back a thrown ApiError as
 * a value. The choice of base URL and the rule for attaching the token are also tested by calling
 * apiBaseUrl() and onApiRequest() directly. The fixture is reset before each test, so recorded
 * requests can be read by index.
 */
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/preferences.h"
#include "support/backend_fixture.h"
#include "support/await.h"
#include "support/json_compare.h"

#include <QSettings>
#include <QNetworkAccessManager>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumo;
using lumo::test::DevServer;

namespace {

// Writes through QSettings directly because some rows store a value that is not text. Format,
// scope and names must point at the same store that openOwnPreferences() opens, or the value would
// go unnoticed.
void setStoredBaseUrl(const QVariant &value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumo"),
                       QStringLiteral("LumoDesktop"));
    settings.setValue(QString::fromLatin1(prefs::kApiBaseUrl), value);
    // Writes the file now, so preferences opened right afterwards find the value.
    settings.sync();
}

// Runs a request to completion; the error (if any) comes back instead of being thrown.
struct Outcome {
    // After run() returns, one of the two is set: the response on success, the error when an
    // ApiError was thrown.
    std::optional<ApiResponse> response;
    std::optional<ApiError> error;
};

// Takes over the task and blocks until it is done, with events still being processed. Exceptions
// of other types are not caught and reach the test.
Outcome run(QCoro::Task<ApiResponse> task)
{
    Outcome outcome;
    try {
        outcome.response = test::await(std::move(task));
    } catch (const ApiError &error) {
        outcome.error = error;
    }
    return outcome;
}

} // namespace

class TestApiClient final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_server.errorString())); }

    void init() { m_backend.reset(); }

    void authorizationHeaderFollowsTheCurrentToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("presetHeader");
        QTest::addColumn<QByteArray>("expected");

        // A null token stands for logging out, whereas the empty one in the next row is really
        // saved. Both must end up without a header.
        QTest::newRow("guest") << QString() << QByteArray() << QByteArray();
        QTest::newRow("empty token") << QStringLiteral("") << QByteArray() << QByteArray();
        QTest::newRow("logged in") << QStringLiteral("tok-1") << QByteArray() << QByteArray("Bearer tok-1");
        QTest::newRow("replaces a preset header")
            << QStringLiteral("tok-2") << QByteArray("Bearer stale") << QByteArray("Bearer tok-2");
        // A header set by the caller does not survive for a guest, so an old token cannot slip
        // through in a prepared request.
        QTest::newRow("guest drops a preset header") << QString() << QByteArray("Bearer stale") << QByteArray();
    }

    void authorizationHeaderFollowsTheCurrentToken()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, presetHeader);
        QFETCH(QByteArray, expected);

        // Tells null from empty: the null string becomes nullopt, the empty one stays a value.
        test::await(
            m_backend.config.token->saveAccountSession(token.isNull() ? std::nullopt : std::optional<QString>(token)));
        // Saving an empty token does not count as being logged in.
        QCOMPARE(m_backend.config.token->isLoggedIn(), !token.isEmpty());
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        ApiRequest request{.method = "GET", .path = QStringLiteral("/api/settings/group/legal")};
        // Skipped for empty rows so that the request starts without the header instead of with an
        // empty one.
        if (!presetHeader.isEmpty()) {
            request.setHeader("Authorization", presetHeader);
        }
        const Outcome outcome = run(client->send(request));
        QVERIFY(outcome.response);

        const auto recorded = m_server.requests(QStringLiteral("/api/settings/group/legal"));
        QCOMPARE(recorded.size(), 1);
        // A missing header reads as an empty value here, which is what the guest rows expect. The
        // recorded names are looked up in lower case.
        QCOMPARE(recorded.first().headers.value("authorization"), expected);
        QCOMPARE(recorded.first().headers.value("content-type"), QByteArray("application/json"));
    }

    void requestInFlightKeepsTheHeaderItWasSentWith()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("old-token"), QStringLiteral("Ada")));
        // The reply is held back for 500 ms so that the login and a second request fit in between.
        m_server.script("GET", QStringLiteral("/api/slow"), 200, Json::object(), 500);
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());

        // The task starts when it is called, so the old token goes into the header here and not
        // when the reply is awaited.
        auto slow = client->get(QStringLiteral("/api/slow"));
        // Logging in as someone else while the first request waits for its reply.
        auto login = m_backend.config.token->saveAccountSession(QStringLiteral("new-token"), QStringLiteral("Bob"));
        QCOMPARE(m_backend.config.token->current(), QStringLiteral("new-token"));
        // Sent after the token changed in memory but before the login is awaited; the new token
        // has to apply already.
        const Outcome next = run(client->get(QStringLiteral("/api/settings/group/ads")));
        QVERIFY(next.response);
        QVERIFY(run(std::move(slow)).response);
        // Awaited inside the test so that its writes are finished before the next reset.
        test::await(std::move(login));

        // value(0) gives a default entry when nothing was recorded, so a missing request shows as
        // a failed comparison and not as an access out of range.
        QCOMPARE(m_server.requests(QStringLiteral("/api/slow")).value(0).headers.value("authorization"),
                 QByteArray("Bearer old-token"));
        QCOMPARE(m_server.requests(QStringLiteral("/api/settings/group/ads")).value(0).headers.value("authorization"),
                 QByteArray("Bearer new-token"));
    }

    void clientMadeEarlierUsesTheStoredBaseUrlOfNow()
    {
        const std::shared_ptr<Preferences> preferences = m_backend.config.preferences;
        // Created with an address where the request fails and with nothing stored yet. The same
        // client succeeds once the address is stored, so the address is looked up for each request
        // and not fixed at creation.
        const auto client =
            createApiClient(m_network, m_backend.config.token, QStringLiteral("http://127.0.0.1:1"), preferences);
        QVERIFY(run(client->get(QStringLiteral("/api/x"))).error);
        test::await(preferences->setString(QString::fromLatin1(prefs::kApiBaseUrl), m_server.baseUrl()));
        QVERIFY(run(client->get(QStringLiteral("/api/settings/group/legal"))).response);
    }

    // The order is the stored address, then the build-time one, then the built-in default. A level
    // that is missing or blank passes the choice on to the next.
    void baseUrlFallsBackThroughThreeLevels_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("buildTime");
        QTest::addColumn<QString>("expected");

        const QString fallback = QStringLiteral("https://build.example");
        QTest::newRow("stored wins") << true << QVariant(QStringLiteral("https://stored.example")) << fallback
                                     << QStringLiteral("https://stored.example");
        QTest::newRow("stored is trimmed, trailing slash kept")
            << true << QVariant(QStringLiteral("  https://stored.example/ \t")) << fallback
            << QStringLiteral("https://stored.example/");
        QTest::newRow("stored blanks") << true << QVariant(QStringLiteral("   ")) << fallback << fallback;
        QTest::newRow("stored empty") << true << QVariant(QStringLiteral("")) << fallback << fallback;
        QTest::newRow("nothing stored") << true << QVariant() << fallback << fallback;
        // A list is not joined or cut down to its first entry; it counts as nothing stored.
        QTest::newRow("stored list is not text")
            << true << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << fallback << fallback;
        // The address is written for this row too, but no preferences are passed, so it must not
        // be picked up.
        QTest::newRow("no store given") << false << QVariant(QStringLiteral("https://stored.example")) << fallback
                                        << fallback;
        QTest::newRow("build-time trimmed")
            << true << QVariant() << QStringLiteral(" https://b.example ") << QStringLiteral("https://b.example");
        // A blank build-time address counts as missing, which leaves just the built-in one.
        QTest::newRow("built-in default")
            << true << QVariant() << QStringLiteral("  ") << QStringLiteral("https://api.lumodesktop.com");
    }

    void baseUrlFallsBackThroughThreeLevels()
    {
        QFETCH(bool, withStore);
        QFETCH(QVariant, stored);
        QFETCH(QString, buildTime);
        QFETCH(QString, expected);

        // An invalid QVariant marks the rows in which nothing is written.
        if (stored.isValid()) {
            setStoredBaseUrl(stored);
        }
        // Opened after the write, as at the next start.
        const std::shared_ptr<Preferences> preferences =
            withStore ? m_backend.config.openOwnPreferences() : std::shared_ptr<Preferences>();
        // get() gives a null pointer in the row without a store, which apiBaseUrl() has to accept.
        QCOMPARE(apiBaseUrl(preferences.get(), buildTime), expected);
    }

    void storedBaseUrlWithBlanksReachesTheServer()
    {
        // Blanks at both ends and a trailing slash. The slash meets the one that starts the path,
        // and the request must still arrive at the plain path without a doubled slash.
        setStoredBaseUrl(QStringLiteral("  ") + m_server.baseUrl() + QStringLiteral("/ "));
        const auto client = createApiClient(m_network, m_backend.config.token, QStringLiteral("http://127.0.0.1:1"),
                                            m_backend.config.openOwnPreferences());
        QVERIFY(run(client->get(QStringLiteral("/api/settings/group/legal"))).response);
        QCOMPARE(m_server.requests(QStringLiteral("/api/settings/group/legal")).size(), 1);
    }

    void statusDecidesSuccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        // The rows are named after their status, so a failure shows which code it was.
        for (int status : {200, 201, 204}) {
            QTest::addRow("%d", status) << status << true;
        }
        for (int status : {400, 401, 403, 404, 409, 500}) {
            QTest::addRow("%d", status) << status << false;
        }
    }

    void statusDecidesSuccess()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        // A 204 reply has no content, so its data is expected to be null. The other codes carry a
        // message that can be told apart, such as "m404".
        const Json body = status == 204 ? Json(nullptr) : Json{{"message", "m" + std::to_string(status)}};
        m_server.script("POST", QStringLiteral("/api/status"), status, body);
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        const Outcome outcome = run(client->post(QStringLiteral("/api/status"), Json{{"a", 1}}));
        QCOMPARE(outcome.response.has_value(), succeeds);
        if (succeeds) {
            QCOMPARE(outcome.response->statusCode, status);
            QCOMPARE(outcome.response->data, body);
        } else {
            QVERIFY(outcome.error);
            // An error status becomes an exception that keeps the status and the parsed body; the
            // server's message is taken from the "message" member.
            QCOMPARE(outcome.error->kind(), ApiError::Kind::badResponse);
            QCOMPARE(outcome.error->statusCode(), std::optional<int>(status));
            QCOMPARE(outcome.error->data(), body);
            QCOMPARE(outcome.error->serverMessage(), std::optional<QString>(QStringLiteral("m%1").arg(status)));
        }
        // Checked for successes and errors alike: the body arrived unchanged, whatever the reply.
        QCOMPARE(m_server.requests(QStringLiteral("/api/status")).value(0).json(), (Json{{"a", 1}}));
    }

    void bodyThatIsNotJsonIsKeptAsText()
    {
        DevServer::Script script;
        script.path = QStringLiteral("/api/text");
        // Given as raw bytes because these words are not valid JSON, and the shorter script()
        // calls take a JSON body.
        script.rawBody = QByteArray("plain words");
        m_server.script(script);
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        const Outcome outcome = run(client->get(QStringLiteral("/api/text")));
        QVERIFY(outcome.response);
        // Text that does not parse is returned as a JSON string and is not treated as a failure.
        QCOMPARE(outcome.response->data, Json("plain words"));
    }

    void failuresThatNeverReachTheServer_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<ApiError::Kind>("kind");

        QTest::newRow("not a url") << QStringLiteral("not a url") << ApiError::Kind::invalidUrl;
        QTest::newRow("no host") << QStringLiteral("http://") << ApiError::Kind::invalidUrl;
        // A well-formed address with a host, refused for its scheme alone.
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1") << ApiError::Kind::invalidUrl;
        // The address is valid here, so the failure comes from connecting and has a kind of its
        // own.
        QTest::newRow("closed port") << QStringLiteral("http://127.0.0.1:1") << ApiError::Kind::connection;
    }

    void failuresThatNeverReachTheServer()
    {
        QFETCH(QString, baseUrl);
        QFETCH(ApiError::Kind, kind);
        const auto client = createApiClient(m_network, m_backend.config.token, baseUrl);
        const Outcome outcome = run(client->get(QStringLiteral("/api/x")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), kind);
        // Without an HTTP reply there is no status to report.
        QVERIFY(!outcome.error->statusCode());
    }

    void replyThatIsTooSlowTimesOut()
    {
        m_server.script("GET", QStringLiteral("/api/stall"), 200, Json::object(), 3000);
        auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        // Changes the limit after creation. At 200 ms it runs out long before the reply that is
        // due after 3000 ms.
        client->setTimeout(std::chrono::milliseconds(200));
        const Outcome outcome = run(client->get(QStringLiteral("/api/stall")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiError::Kind::timeout);
    }

    // Over https the token may go to another host; over plain http it goes to the local machine
    // only, whether that is written as a name, as IPv4 or as IPv6.
    void tokenStaysOffPlainHttpToOtherHosts_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("carriesToken");

        QTest::newRow("https") << QStringLiteral("https://api.example.com") << true;
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://api.example.com") << false;
        QTest::newRow("loopback v4") << QStringLiteral("http://127.0.0.1:8080") << true;
        QTest::newRow("loopback name") << QStringLiteral("http://localhost:8080") << true;
        QTest::newRow("loopback v6") << QStringLiteral("http://[::1]:8080") << true;
        // Begins with "localhost" but is a different host, so the name has to match as a whole and
        // not by its start.
        QTest::newRow("lookalike host") << QStringLiteral("http://localhost.evil.example") << false;
    }

    void tokenStaysOffPlainHttpToOtherHosts()
    {
        QFETCH(QString, baseUrl);
        QFETCH(bool, carriesToken);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok")));
        // The hook is called directly on a request that is not sent, so these hosts need not
        // exist.
        ApiRequest request{.method = "GET", .baseUrl = baseUrl, .path = QStringLiteral("/api/x")};
        onApiRequest(request, m_backend.config.token->current());
        // The header is left off without rewriting the address; plain http is not turned into
        // https.
        QCOMPARE(request.baseUrl, baseUrl);
        QCOMPARE(request.header("Authorization").has_value(), carriesToken);
    }

    void redirectToAnotherOriginIsNotFollowed()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok")));
        DevServer::Script script;
        script.path = QStringLiteral("/api/moved");
        script.status = 302;
        // Same server, but "localhost" is another origin than "127.0.0.1".
        script.headers.insert("Location",
                              QStringLiteral("http://localhost:%1/api/target").arg(m_server.port()).toUtf8());
        m_server.script(script);
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        const Outcome outcome = run(client->get(QStringLiteral("/api/moved")));
        // The redirect ends as an error for the caller. The check below shows that the target was
        // not contacted at all, so the token was not passed on to another origin.
        QVERIFY(outcome.error);
        QVERIFY(m_server.requests(QStringLiteral("/api/target")).isEmpty());
    }

    void errorTextCarriesNoSecrets()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("secret-token-123")));
        // The reply repeats the password, so the text would reveal it if it quoted the body.
        m_server.script("POST", QStringLiteral("/api/fail"), 500, Json{{"echo", "password=hunter2"}});
        const auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        // Puts sensitive text in two more places, the query and the request body. The message
        // should keep the method, the path without its query, and the status.
        const Outcome outcome = run(client->post(QStringLiteral("/api/fail?code=1"), Json{{"password", "hunter2"}}));
        QVERIFY(outcome.error);
        const QString text = QString::fromUtf8(outcome.error->what());
        QVERIFY2(text.contains(QStringLiteral("POST /api/fail")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("500")), qPrintable(text));
        for (const auto &secret : {"secret-token-123", "hunter2", "Bearer", "code=1"}) {
            QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
        }
    }

    void clientMayGoAwayWhileItsRequestRuns()
    {
        m_server.script("GET", QStringLiteral("/api/slow"), 200, Json{{"ok", true}}, 300);
        auto client = createApiClient(m_network, m_backend.config.token, m_server.baseUrl());
        auto task = client->get(QStringLiteral("/api/slow"));
        // Drops the test's reference while the reply is still 300 ms away. The running task must
        // therefore hold what it needs by itself and not reach back into the client.
        client.reset();
        const Outcome outcome = run(std::move(task));
        QVERIFY(outcome.response);
        QCOMPARE(outcome.response->data, (Json{{"ok", true}}));
    }

private:
    test::BackendFixture m_backend;
    // Refers into m_backend, which therefore has to be declared before it.
    DevServer &m_server = m_backend.server;
    // Shared by the clients and alive as long as the test object, so a request can outlast the
    // client that sent it.
    QNetworkAccessManager m_network;
};

// Network replies need an event loop but no windows, so an application without a GUI is enough and
// no display is required.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
