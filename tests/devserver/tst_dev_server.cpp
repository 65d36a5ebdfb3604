/*
 * Drives a local HTTP and WebSocket development server from outside and checks its built-in
 * routes, request log, scripted replies and handling of broken input. One server is started for
 * the whole run and reset before each test and data row, so scripts and log entries don't carry
 * over. Most tests send a request through the DevServer helper and compare the reply; those that
 * need bytes an HTTP client wouldn't send use rawExchange and read the status line with statusOf.
 * Tests that send broken input finish with an ordinary request to the same server, which shows
 * that it still serves.
 */
#include "support/dev_server.h"
#include "support/nested_json.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <memory>

using lumo::test::DevServer;
using Json = nlohmann::ordered_json;

namespace {

// The false turns exceptions off: malformed or empty text gives a discarded value, which callers
// detect with is_discarded or through a failed comparison.
Json parse(const QByteArray &text)
{
    return Json::parse(text.cbegin(), text.cend(), nullptr, false);
}

// Writes bytes on a fresh connection and collects what comes back until the server closes it or
// the bound passes. Used where an HTTP client would refuse to send the request at all.
QByteArray rawExchange(quint16 port, const QByteArray &payload, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A failed connection gives an empty result, which statusOf turns into 0, so a comparison with
    // a real status fails instead of hanging.
    if (!socket.waitForConnected(timeoutMs)) {
        return {};
    }
    socket.write(payload);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray received;
    // The clock starts only after connecting and writing, and each of those may take up to
    // timeoutMs of its own. A call with 1000 can therefore last about three seconds at worst.
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // Each wait gets only the time that is left, so a peer that answers in small pieces can't
        // stretch the loop past the bound. False means the time ran out or the connection closed.
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        received += socket.readAll();
    }
    // When the last bytes arrive together with the close, the loop can end before reading them, so
    // the buffer is emptied once more.
    received += socket.readAll();
    socket.abort();
    return received;
}

// Builds a complete WebSocket handshake as raw bytes. The path goes in exactly as given, without
// encoding, and the empty line at the end is what tells the server that the headers are finished.
QByteArray upgradeRequest(const QByteArray &path)
{
    return "GET " + path +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

// Takes the second word of the first line, so the example below gives 404. An empty reply, or one
// that doesn't start with HTTP/, gives 0, which no test expects as a status.
int statusOf(const QByteArray &rawResponse)
{
    // "HTTP/1.1 404 Not Found\r\n..."
    const QList<QByteArray> parts = rawResponse.left(rawResponse.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 && parts.first().startsWith("HTTP/") ? parts.at(1).toInt() : 0;
}

} // namespace

// A slot whose name ends in _data fills a table, and QTest runs the slot of the same name once for
// each row, with init before every run. A row can therefore rely on an empty log and no scripts.
class TestDevServer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void settingsGroupsAreKeyValueText_data();
    void settingsGroupsAreKeyValueText();
    void settingsValuesHoldTheirJson_data();
    void settingsValuesHoldTheirJson();

    void clientLogIsAcceptedAndRecorded();
    void recordsEveryRequestInOrder();

    void refusals_data();
    void refusals();

    void scriptedReply_data();
    void scriptedReply();
    void scriptOverridesUntilReset();
    void invalidScriptIsRejected_data();
    void invalidScriptIsRejected();
    void delayedReplyHoldsBackNothing();

    void webSocketEchoesTextFrames();
    void unmatchedUpgradeIsRefused_data();
    void unmatchedUpgradeIsRefused();

    void survivesMalformedInput_data();
    void survivesMalformedInput();

    void controlApiIsAbsentWithoutTestFlag();

private:
    [[nodiscard]] QByteArray settingValue(const QString &group, const std::string &key);

    // The same instance serves all tests except the one for plain mode, so a server that died in
    // one test would also show up as failures in the tests after it.
    DevServer m_server;
};

void TestDevServer::initTestCase()
{
    // When a check in initTestCase fails, QTest skips the test functions, so a server that can't
    // start is reported once with its own error text.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.port() != 0);
}

void TestDevServer::init()
{
    // Clears both the scripts and the request log; recordsEveryRequestInOrder and
    // scriptOverridesUntilReset check those two effects.
    m_server.reset();
}

// Fetches the whole group and returns the value of the first row with the given key. A reply that
// isn't an array and a missing key both give an empty result, so the caller can't tell them apart.
QByteArray TestDevServer::settingValue(const QString &group, const std::string &key)
{
    const DevServer::Response response = m_server.send("GET", QStringLiteral("/api/settings/group/") + group);
    const Json rows = response.json();
    if (!rows.is_array()) {
        return {};
    }
    for (const Json &row : rows) {
        // The default covers a missing field only. A row that isn't an object, or a key that isn't
        // text, makes value() throw; settingsGroupsAreKeyValueText checks that shape.
        if (row.value("key", std::string()) == key) {
            return QByteArray::fromStdString(row.value("value", std::string()));
        }
    }
    return {};
}

void TestDevServer::settingsGroupsAreKeyValueText_data()
{
    QTest::addColumn<QString>("group");
    // The keys are compared as a list, so their order within the group is part of the expectation
    // and so is the absence of extra keys.
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("localization") << QStringLiteral("localization")
                                  << QStringList{"localization.languages", "localization.default_locale",
                                                 "localization.translations"};
    QTest::newRow("legal") << QStringLiteral("legal")
                           << QStringList{"legal.privacy_title", "legal.privacy_content_html",
                                          "legal.terms_title",   "legal.terms_content_html",
                                          "legal.support_title", "legal.support_content_html"};
    QTest::newRow("ads") << QStringLiteral("ads") << QStringList{"ads.host_top"};
    QTest::newRow("download") << QStringLiteral("download") << QStringList{"download.windows"};
    // With an empty array the row loop never runs, and the empty list of actual keys equals the
    // empty expectation. The status must still be 200.
    QTest::newRow("unknown group is empty, not an error") << QStringLiteral("no-such-group") << QStringList{};
}

void TestDevServer::settingsGroupsAreKeyValueText()
{
    QFETCH(QString, group);
    QFETCH(QStringList, keys);

    const DevServer::Response response = m_server.send("GET", QStringLiteral("/api/settings/group/") + group);
    QCOMPARE(response.status, 200);
    // Compares only the start, so a charset after the media type is accepted.
    QVERIFY(response.headers.value("content-type").startsWith("application/json"));
    const Json rows = response.json();
    QVERIFY2(rows.is_array(), response.body.constData());

    QStringList actualKeys;
    for (const Json &row : rows) {
        // Exactly {"key": text, "value": text}: the client reads these strictly.
        QVERIFY2(row.is_object() && row.size() == 2, row.dump().c_str());
        // The presence test has to come first: operator[] on a const Json with a missing key is
        // undefined behaviour, not a null value.
        QVERIFY2(row.contains("key") && row["key"].is_string(), row.dump().c_str());
        QVERIFY2(row.contains("value") && row["value"].is_string(), row.dump().c_str());
        QVERIFY(!row["value"].get<std::string>().empty());
        actualKeys << QString::fromStdString(row["key"].get<std::string>());
    }
    QCOMPARE(actualKeys, keys);
}

void TestDevServer::settingsValuesHoldTheirJson_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("key");
    // Where to look inside the value's JSON; empty: the value is plain text, compared as it is.
    QTest::addColumn<QByteArray>("pointer");
    // Holds the dumped JSON of the value that the pointer finds, so texts carry their quotes: "tr"
    // with quotes for a JSON string, but a bare false for a boolean.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("languages: plain code first")
        << QStringLiteral("localization") << QByteArray("localization.languages") << QByteArray("/0")
        << QByteArray(R"("tr")");
    // Steps to the second array element and then to its code field. Together with the row above it
    // shows that the list mixes plain strings and objects.
    QTest::newRow("languages: object with a code")
        << QStringLiteral("localization") << QByteArray("localization.languages") << QByteArray("/1/code")
        << QByteArray(R"("en")");
    QTest::newRow("default locale is plain text")
        << QStringLiteral("localization") << QByteArray("localization.default_locale") << QByteArray()
        << QByteArray("tr");
    // Only slashes separate the steps of a JSON pointer, so this looks up the single key
    // nav.remote inside en, not a remote field inside nav.
    QTest::newRow("translations: English") << QStringLiteral("localization") << QByteArray("localization.translations")
                                           << QByteArray("/en/nav.remote") << QByteArray(R"("Remote")");
    QTest::newRow("translations: settings title")
        << QStringLiteral("localization") << QByteArray("localization.translations")
        << QByteArray("/en/settings.general.title") << QByteArray(R"("General settings")");
    // dump() leaves non-ASCII characters as UTF-8 by default instead of escaping them, so the
    // expected text can be written with its Turkish letters.
    QTest::newRow("translations: Turkish survives UTF-8")
        << QStringLiteral("localization") << QByteArray("localization.translations") << QByteArray("/tr/nav.remote")
        << QByteArray(R"("Uzak Bağlantı")");
    QTest::newRow("legal: HTML text") << QStringLiteral("legal") << QByteArray("legal.privacy_content_html")
                                      << QByteArray() << QByteArray("<p>Gizlilik politikasi ornek metni.</p>");
    QTest::newRow("ads: banner") << QStringLiteral("ads") << QByteArray("ads.host_top") << QByteArray("/Type")
                                 << QByteArray(R"("banner")");
    // The expected text is a pair of quotes, a JSON string that is present but empty. A missing
    // ImageUrl would fail earlier, at the contains check.
    QTest::newRow("ads: nothing fetched from outside")
        << QStringLiteral("ads") << QByteArray("ads.host_top") << QByteArray("/ImageUrl") << QByteArray(R"("")");
    QTest::newRow("download: version") << QStringLiteral("download") << QByteArray("download.windows")
                                       << QByteArray("/Version") << QByteArray(R"("1.2.17")");
    QTest::newRow("download: inactive") << QStringLiteral("download") << QByteArray("download.windows")
                                        << QByteArray("/Active") << QByteArray("false");
    QTest::newRow("download: no outside link")
        << QStringLiteral("download") << QByteArray("download.windows") << QByteArray("/Url") << QByteArray(R"("")");
}

void TestDevServer::settingsValuesHoldTheirJson()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, pointer);
    QFETCH(QByteArray, expected);

    const QByteArray value = settingValue(group, key.toStdString());
    QVERIFY2(!value.isEmpty(), "setting missing");
    if (pointer.isEmpty()) {
        QCOMPARE(value, expected);
        return;
    }
    // The value is JSON carried inside a JSON string, so it needs this second parse after
    // settingValue has taken it out of the row.
    const Json parsed = parse(value);
    QVERIFY2(!parsed.is_discarded(), value.constData());
    const Json::json_pointer at(pointer.toStdString());
    // Checking first gives a failure message that shows the value, where reading a missing path
    // would end the test less clearly.
    QVERIFY2(parsed.contains(at), value.constData());
    QCOMPARE(QByteArray::fromStdString(parsed[at].dump()), expected);
}

void TestDevServer::clientLogIsAcceptedAndRecorded()
{
    // nlohmann makes an object of a list in which every element is a pair that starts with a
    // string, so details becomes {"line":12} and not a nested array.
    const Json entry = {{"level", "error"}, {"message", "Unhandled exception"}, {"details", {{"line", 12}}}};
    const DevServer::Response response =
        m_server.send("POST", QStringLiteral("/api/diagnostics/client-log"), QByteArray::fromStdString(entry.dump()),
                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer token-123"}});
    QCOMPARE(response.status, 204);
    QVERIFY(response.body.isEmpty());

    const QList<DevServer::Recorded> recorded = m_server.requests(QStringLiteral("/api/diagnostics/client-log"));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().method, QByteArray("POST"));
    // The header was sent as Authorization but is looked up in lower case, because the log keeps
    // header names in lower case.
    QCOMPARE(recorded.first().headers.value("authorization"), QByteArray("Bearer token-123"));
    QCOMPARE(recorded.first().headers.value("content-type"), QByteArray("application/json"));
    QVERIFY2(recorded.first().json() == entry, recorded.first().body.constData());
}

void TestDevServer::recordsEveryRequestInOrder()
{
    m_server.script("GET", QStringLiteral("/api/scripted"), 200, Json{{"ok", true}});

    QCOMPARE(m_server.send("GET", QStringLiteral("/api/settings/group/ads?lang=tr&x=%2F")).status, 200);
    QCOMPARE(m_server.send("GET", QStringLiteral("/api/scripted")).status, 200);
    // Not UTF-8: still recorded, and the log can still be read back.
    QCOMPARE(m_server.send("PUT", QStringLiteral("/api/nowhere"), QByteArray("\xff\xfe binary\x00", 11)).status, 404);
    QCOMPARE(m_server.send("GET", QStringLiteral("/__test/ws-echo")).status, 400);

    const QList<DevServer::Recorded> all = m_server.requests();
    // Four sends give four entries, the refused ones with 404 and 400 included. The script call at
    // the top also reached the server but isn't counted.
    QCOMPARE(all.size(), 4); // control requests are not in the log
    QCOMPARE(all.at(0).path, QStringLiteral("/api/settings/group/ads"));
    // The query is kept apart from the path and stays encoded: %2F must not come back as a slash.
    QCOMPARE(all.at(0).query, QStringLiteral("lang=tr&x=%2F"));
    QCOMPARE(all.at(0).headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()).toUtf8());
    QCOMPARE(all.at(1).path, QStringLiteral("/api/scripted"));
    QCOMPARE(all.at(2).method, QByteArray("PUT"));
    // Looks only for the ASCII part, so the test doesn't fix in what form the bytes that aren't
    // UTF-8 come back from the log.
    QVERIFY(all.at(2).body.contains(" binary"));
    QCOMPARE(all.at(3).path, QStringLiteral("/__test/ws-echo"));

    const QList<DevServer::Recorded> filtered = m_server.requests(QStringLiteral("/api/scripted"));
    QCOMPARE(filtered.size(), 1);
    QCOMPARE(filtered.first().method, QByteArray("GET"));

    m_server.reset();
    QVERIFY(m_server.requests().isEmpty());
}

void TestDevServer::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QString clientLog = QStringLiteral("/api/diagnostics/client-log");
    QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/api/nope") << QByteArray() << 404;
    // A known path with the wrong method is answered like an unknown path, with 404 and not 405.
    QTest::newRow("wrong method on a route")
        << QByteArray("POST") << QStringLiteral("/api/settings/group/legal") << QByteArray("{}") << 404;
    QTest::newRow("empty group name") << QByteArray("GET") << QStringLiteral("/api/settings/group/") << QByteArray()
                                      << 404;
    QTest::newRow("segment after the group")
        << QByteArray("GET") << QStringLiteral("/api/settings/group/legal/x") << QByteArray() << 404;
    QTest::newRow("GET on client-log") << QByteArray("GET") << clientLog << QByteArray() << 404;
    // The path exists but only for upgrades, so the expected status is 400 and differs from that
    // of an unknown path.
    QTest::newRow("plain GET on a WebSocket path")
        << QByteArray("GET") << QStringLiteral("/__test/ws-echo") << QByteArray() << 400;
    // An array, a string and null are valid JSON, yet they are refused like broken text: the log
    // route takes objects only.
    QTest::newRow("client log: array") << QByteArray("POST") << clientLog << QByteArray("[1,2]") << 400;
    QTest::newRow("client log: string") << QByteArray("POST") << clientLog << QByteArray(R"("text")") << 400;
    QTest::newRow("client log: null") << QByteArray("POST") << clientLog << QByteArray("null") << 400;
    QTest::newRow("client log: cut-off JSON") << QByteArray("POST") << clientLog << QByteArray(R"({"level":)") << 400;
    QTest::newRow("client log: empty body") << QByteArray("POST") << clientLog << QByteArray() << 400;
    // Written as an ordinary literal because a raw one would not turn \xff into a byte. That byte
    // can't occur in UTF-8, so the body is refused although its JSON structure is complete.
    QTest::newRow("client log: invalid UTF-8")
        << QByteArray("POST") << clientLog << QByteArray("{\"m\":\"\xff\"}") << 400;
}

void TestDevServer::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const DevServer::Response response = m_server.send(method, path, body, {{"Content-Type", "application/json"}});
    QCOMPARE(response.status, status);
    const Json reply = response.json();
    // Every refusal must carry a JSON object with a text message. Only the 404 wording is fixed
    // below; the 400 texts are free to change.
    QVERIFY2(reply.is_object() && reply.contains("message") && reply["message"].is_string(), response.body.constData());
    if (status == 404) {
        QCOMPARE(QString::fromStdString(reply["message"].get<std::string>()), QStringLiteral("Not found"));
    }
    QVERIFY(m_server.isRunning());
}

void TestDevServer::scriptedReply_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // JSON text, empty: none
    QTest::addColumn<QByteArray>("rawBody"); // null: none
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<QByteArray>("expectedContentType");

    QTest::newRow("error over a built-in route")
        << QByteArray("GET") << QStringLiteral("/api/settings/group/legal") << 500
        << QByteArray(R"({"message":"boom"})") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray(R"({"message":"boom"})") << QByteArray("application/json");
    QTest::newRow("path with no built-in route")
        << QByteArray("POST") << QStringLiteral("/api/account/login") << 401
        << QByteArray(R"({"message":"Bad credentials","code":7})") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray(R"({"message":"Bad credentials","code":7})") << QByteArray("application/json");
    QTest::newRow("raw text body") << QByteArray("GET") << QStringLiteral("/api/raw") << 200 << QByteArray()
                                   << QByteArray("not {json} <b>at all</b>") << QByteArray() << QByteArray()
                                   << QByteArray("not {json} <b>at all</b>") << QByteArray("text/plain");
    // The script does set a body, but a 204 reply has none. The empty expected type means that
    // Content-Type isn't checked for this row.
    QTest::newRow("204 drops the body") << QByteArray("DELETE") << QStringLiteral("/api/thing") << 204
                                        << QByteArray(R"({"ignored":true})") << QByteArray() << QByteArray()
                                        << QByteArray() << QByteArray() << QByteArray();
    // Passes only if send hands back the 302 itself. A client that followed the redirect would
    // report the outcome of the second request instead.
    QTest::newRow("redirect with Location")
        << QByteArray("GET") << QStringLiteral("/api/moved") << 302 << QByteArray() << QByteArray()
        << QByteArray("Location") << QByteArray("http://127.0.0.1:1/elsewhere") << QByteArray() << QByteArray();
    QTest::newRow("own Content-Type wins")
        << QByteArray("PUT") << QStringLiteral("/api/x") << 409 << QByteArray("[1,2]") << QByteArray()
        << QByteArray("Content-Type") << QByteArray("application/problem+json") << QByteArray("[1,2]")
        << QByteArray("application/problem+json");
    // The text null isn't empty, so the script gets a JSON null as its body. That must send four
    // bytes and differ from a script with no body at all.
    QTest::newRow("JSON null body is sent")
        << QByteArray("GET") << QStringLiteral("/api/null") << 200 << QByteArray("null") << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("null") << QByteArray("application/json");
}

void TestDevServer::scriptedReply()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rawBody);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);
    QFETCH(QByteArray, expectedBody);
    QFETCH(QByteArray, expectedContentType);

    DevServer::Script script;
    script.method = method;
    script.path = path;
    script.status = status;
    // Parsing empty text would give a discarded value, so the field is left alone when the row has
    // no JSON body.
    if (!body.isEmpty()) {
        script.body = parse(body);
    }
    // Tests for null rather than empty so that a row could ask for an empty raw body: QByteArray()
    // leaves the field unset, while QByteArray("") would set it.
    if (!rawBody.isNull()) {
        script.rawBody = rawBody;
    }
    if (!headerName.isEmpty()) {
        script.headers.insert(headerName, headerValue);
    }
    m_server.script(script);

    const DevServer::Response response = m_server.send(method, path);
    QCOMPARE(response.status, status);
    QCOMPARE(response.body, expectedBody);
    if (!expectedContentType.isEmpty()) {
        QVERIFY2(response.headers.value("content-type").startsWith(expectedContentType),
                 response.headers.value("content-type").constData());
    }
    if (!headerName.isEmpty()) {
        // Reply headers are keyed in lower case, so the name from the table is lowered before the
        // lookup: Location is found as location.
        QCOMPARE(response.headers.value(headerName.toLower()), headerValue);
    }
}

void TestDevServer::scriptOverridesUntilReset()
{
    const QString legal = QStringLiteral("/api/settings/group/legal");
    m_server.script("GET", legal, 503, Json{{"message", "first"}});
    m_server.script("GET", legal, 418, Json{{"message", "second"}});

    // The newest script wins, and the query plays no part in matching.
    DevServer::Response response = m_server.send("GET", legal + QStringLiteral("?lang=tr"));
    QCOMPARE(response.status, 418);
    // The inner parentheses keep the comma of the initializer from being read by the preprocessor
    // as one that separates macro arguments.
    QVERIFY2(response.json() == (Json{{"message", "second"}}), response.body.constData());
    // Method and path together pick the script.
    QCOMPARE(m_server.send("GET", QStringLiteral("/api/settings/group/ads")).status, 200);

    m_server.reset();
    // With both scripts gone the built-in route answers again with its array of settings.
    response = m_server.send("GET", legal);
    QCOMPARE(response.status, 200);
    QVERIFY(response.json().is_array());
}

void TestDevServer::invalidScriptIsRejected_data()
{
    QTest::addColumn<QByteArray>("script");

    QTest::newRow("not an object") << QByteArray(R"([1])");
    QTest::newRow("malformed JSON") << QByteArray(R"({"method":)");
    QTest::newRow("no method") << QByteArray(R"({"path":"/a","status":200})");
    QTest::newRow("path without slash") << QByteArray(R"({"method":"GET","path":"a","status":200})");
    QTest::newRow("no status") << QByteArray(R"({"method":"GET","path":"/a"})");
    // This row and the next sit just outside the accepted range of 100 to 599, one on each side.
    QTest::newRow("status below range") << QByteArray(R"({"method":"GET","path":"/a","status":99})");
    QTest::newRow("status above range") << QByteArray(R"({"method":"GET","path":"/a","status":600})");
    QTest::newRow("status as text") << QByteArray(R"({"method":"GET","path":"/a","status":"500"})");
    // The number is 2^64 + 200. Cut down to 64 bits it would read as 200, a valid status, so the
    // range has to be checked before any narrowing.
    QTest::newRow("status past 64 bits") << QByteArray(R"({"method":"GET","path":"/a","status":18446744073709551816})");
    // The same trap at 32 bits: 4294967496 is 2^32 + 200 and would become 200 when stored in a
    // 32-bit integer without a check.
    QTest::newRow("status wrapping into range") << QByteArray(R"({"method":"GET","path":"/a","status":4294967496})");
    QTest::newRow("negative delay") << QByteArray(R"({"method":"GET","path":"/a","status":200,"delayMs":-1})");
    QTest::newRow("body and rawBody") << QByteArray(
        R"({"method":"GET","path":"/a","status":200,"body":1,"rawBody":"x"})");
    // In the raw literal \r\n are JSON escapes, and parsing turns them into a real line break.
    // Written into a reply, it would end the header and start another one.
    QTest::newRow("header with a line break")
        << QByteArray(R"({"method":"GET","path":"/a","status":200,"headers":{"X-A":"1\r\nX-Injected: 1"}})");
    QTest::newRow("header that frames the reply")
        << QByteArray(R"({"method":"GET","path":"/a","status":200,"headers":{"Content-Length":"5"}})");
    QTest::newRow("header value not text")
        << QByteArray(R"({"method":"GET","path":"/a","status":200,"headers":{"X-A":1}})");
}

void TestDevServer::invalidScriptIsRejected()
{
    QFETCH(QByteArray, script);

    // Posts the text directly to the control route, since the script helper takes typed fields and
    // couldn't send malformed JSON or a status given as text.
    const DevServer::Response response = m_server.send("POST", QStringLiteral("/__test/script"), script);
    QCOMPARE(response.status, 400);
    const Json reply = response.json();
    QVERIFY2(reply.is_object() && reply.contains("message"), response.body.constData());
    // Nothing half-applied: the path still has no route.
    QCOMPARE(m_server.send("GET", QStringLiteral("/a")).status, 404);
}

void TestDevServer::delayedReplyHoldsBackNothing()
{
    // The last argument is the delay in milliseconds. The slow reply must outlast everything up to
    // the isFinished check, so shortening 3000 could make the test fail on a loaded machine.
    m_server.script("GET", QStringLiteral("/api/slow"), 201, Json{{"answer", "slow"}}, 3000);
    m_server.script("GET", QStringLiteral("/api/abandoned"), 200, Json{{"answer", "unread"}}, 200);

    // Declared before the two replies so that it is destroyed after them. The manager is their
    // parent and would otherwise delete objects that the unique pointers still own.
    QNetworkAccessManager network;
    // Keeps a proxy configured on the machine from coming between the test and the local server.
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> slow(network.get(QNetworkRequest(m_server.url(QStringLiteral("/api/slow")))));
    std::unique_ptr<QNetworkReply> abandoned(
        network.get(QNetworkRequest(m_server.url(QStringLiteral("/api/abandoned")))));
    QSignalSpy slowFinished(slow.get(), &QNetworkReply::finished);

    // The log shows a request as soon as it has arrived, before its delayed reply. Without these
    // waits, abort could cancel a request that the server had never seen.
    QVERIFY2(m_server.waitForRequests(QStringLiteral("/api/slow"), 1), qPrintable(m_server.errorString()));
    QVERIFY2(m_server.waitForRequests(QStringLiteral("/api/abandoned"), 1), qPrintable(m_server.errorString()));
    // The client leaves while its reply is still pending: the server must drop it, not crash.
    abandoned->abort();

    // Another request is served while the slow one waits.
    QCOMPARE(m_server.send("GET", QStringLiteral("/api/settings/group/legal")).status, 200);
    // Also protects the wait below, which would miss a finished signal that had already been
    // emitted and then time out.
    QVERIFY2(!slow->isFinished(), "the delayed reply came before its delay");

    QVERIFY(slowFinished.wait(15000));
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    const QByteArray slowBody = slow->readAll();
    QVERIFY2(parse(slowBody) == (Json{{"answer", "slow"}}), slowBody.constData());

    // The abandoned reply's timer has fired by now.
    QCOMPARE(m_server.send("GET", QStringLiteral("/api/settings/group/legal")).status, 200);
    // By now more than the 200 ms of the abandoned reply has passed, because the slow reply took
    // 3000 ms, so its timer has met the closed connection.
    QVERIFY(m_server.isRunning());
}

void TestDevServer::webSocketEchoesTextFrames()
{
    QWebSocket socket;
    // The spies are set up before open so that no signal can slip past them.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    QUrl url = m_server.url(QStringLiteral("/__test/ws-echo?session=abc"));
    // QWebSocket needs the ws scheme, while url() gives an address for ordinary requests.
    url.setScheme(QStringLiteral("ws"));
    socket.open(url);
    QVERIFY(connected.wait(5000));

    const QString first = QStringLiteral(R"({"type":"hello","text":"Bağlantı"})");
    const QString second = QStringLiteral("second frame");
    socket.sendTextMessage(first);
    socket.sendTextMessage(second);
    // Both frames are sent without waiting between them, and the comparisons below need them back
    // complete and in the order sent.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
    QCOMPARE(received.at(0).at(0).toString(), first);
    QCOMPARE(received.at(1).at(0).toString(), second);

    // The upgrade request itself is in the log, with its query.
    const QList<DevServer::Recorded> upgrades = m_server.requests(QStringLiteral("/__test/ws-echo"));
    QCOMPARE(upgrades.size(), 1);
    QCOMPARE(upgrades.first().query, QStringLiteral("session=abc"));
    QCOMPARE(upgrades.first().headers.value("upgrade").toLower(), QByteArray("websocket"));
    socket.close();
}

void TestDevServer::unmatchedUpgradeIsRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("scriptedStatus"); // 0: no script
    QTest::addColumn<int>("status");

    QTest::newRow("unknown path") << QByteArray("/ws/nowhere") << 0 << 404;
    QTest::newRow("REST path") << QByteArray("/api/settings/group/legal") << 0 << 404;
    // Starts with the full text of a real WebSocket route, so it would be accepted if routes were
    // matched by prefix instead of by the whole path.
    QTest::newRow("prefix lookalike") << QByteArray("/__test/ws-echoes") << 0 << 404;
    QTest::newRow("scripted refusal") << QByteArray("/ws/refused") << 401 << 401;
    QTest::newRow("script beats a WebSocket route") << QByteArray("/__test/ws-echo") << 503 << 503;
}

void TestDevServer::unmatchedUpgradeIsRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(int, scriptedStatus);
    QFETCH(int, status);

    if (scriptedStatus != 0) {
        // The script is registered for GET because a WebSocket handshake is a GET request. Two
        // requests follow, and the script has to answer both: in the last row the echo route would
        // otherwise accept the second.
        m_server.script("GET", QString::fromUtf8(path), scriptedStatus, Json{{"message", "refused"}});
    }
    const QByteArray response = rawExchange(m_server.port(), upgradeRequest(path), 5000);
    QCOMPARE(statusOf(response), status);

    // A real client sees the refusal as an error, never as a connection.
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    // In QWebSocket error names both a getter and a signal, so the overload has to be picked by
    // its argument type.
    QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QUrl url = m_server.url(QString::fromUtf8(path));
    url.setScheme(QStringLiteral("ws"));
    socket.open(url);
    QVERIFY(failed.wait(5000));
    QCOMPARE(connected.size(), 0);
}

void TestDevServer::survivesMalformedInput_data()
{
    QTest::addColumn<QByteArray>("payload");

    // The explicit length is needed because the first byte is zero: without it the literal would
    // count as an empty string. Five bytes and two line breaks make nine.
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\x02\xff\xfe\r\n\r\n", 9);
    QTest::newRow("not a request line") << QByteArray("NOT-HTTP\r\n\r\n");
    QTest::newRow("unknown method") << QByteArray("BREW /api/pot HTTP/1.1\r\nHost: x\r\n\r\n");
    QTest::newRow("headers cut off") << QByteArray("GET /api/settings/group/legal HTTP/1.1\r\nHost: 12");
    // Announces 100 bytes and sends 5, so the server is left waiting for the rest until
    // rawExchange gives up and drops the connection.
    QTest::newRow("body shorter than announced")
        << QByteArray("POST /api/diagnostics/client-log HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a\":");
    // Twenty nines are more than an unsigned 64-bit number can hold, so converting the length must
    // fail instead of wrapping round.
    QTest::newRow("absurd Content-Length") << QByteArray(
        "POST /api/diagnostics/client-log HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n");
    // %zz isn't a valid escape, and %ff is valid but decodes to a byte that isn't UTF-8. One path
    // covers both cases.
    QTest::newRow("broken percent-encoding")
        << QByteArray("GET /api/settings/group/%zz%ff HTTP/1.1\r\nHost: x\r\n\r\n");
    QTest::newRow("upgrade without a key")
        << QByteArray("GET /__test/ws-echo HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    QTest::newRow("upgrade then garbage") << upgradeRequest("/__test/ws-echo") + QByteArray("\xff\x00\x13garbage", 10);
    // A parser that calls itself for each level would need 100,000 nested calls here. The length
    // below is computed from this body, so the server receives it whole.
    const QByteArray deepBody = R"({"type":"log","data":)" + lumo::test::nestedJson(100000) + R"(,"after":1})";
    QTest::newRow("body nested 100,000 deep")
        << QByteArray("POST /api/diagnostics/client-log HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: ") +
               QByteArray::number(deepBody.size()) + QByteArray("\r\n\r\n") + deepBody;
    QTest::newRow("malformed script") << QByteArray(
        "POST /__test/script HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n{\"status\"");
}

void TestDevServer::survivesMalformedInput()
{
    QFETCH(QByteArray, payload);

    // Whatever comes back (if anything) doesn't matter; the bound only stops waiting on a half request.
    rawExchange(m_server.port(), payload, 1000);

    QVERIFY(m_server.isRunning());
    const DevServer::Response response = m_server.send("GET", QStringLiteral("/api/settings/group/legal"));
    QCOMPARE(response.status, 200);
    QVERIFY(response.json().is_array());
}

void TestDevServer::controlApiIsAbsentWithoutTestFlag()
{
    // Needs a server of its own, because m_server was started with the control routes enabled.
    DevServer plain;
    QVERIFY2(plain.start(DevServer::Mode::Plain), qPrintable(plain.errorString()));

    QCOMPARE(plain
                 .send("POST", QStringLiteral("/__test/script"),
                       QByteArray(R"({"method":"GET","path":"/api/x","status":500})"))
                 .status,
             404);
    QCOMPARE(plain.send("GET", QStringLiteral("/__test/requests")).status, 404);
    QCOMPARE(plain.send("POST", QStringLiteral("/__test/reset")).status, 404);
    // An upgrade on the echo path also gets 404, so in plain mode the WebSocket test route is
    // missing along with the HTTP ones.
    QCOMPARE(statusOf(rawExchange(plain.port(), upgradeRequest("/__test/ws-echo"), 5000)), 404);
    // The API itself is there.
    QCOMPARE(plain.send("GET", QStringLiteral("/api/settings/group/legal")).status, 200);
    // Shows that the script posted above had no effect: it would have made this path answer 500.
    QCOMPARE(plain.send("GET", QStringLiteral("/api/x")).status, 404);
}

// Runs the tests under a QCoreApplication, which supplies the event loop that sockets and signal
// spies need without requiring a display.
QTEST_GUILESS_MAIN(TestDevServer)

#include "tst_dev_server.moc"
