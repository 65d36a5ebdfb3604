/*
 * Runs AuthApi against a local scripted server and checks both directions of the traffic. One
 * table scripts an HTTP reply per row, sends it through call(), and compares the result, flattened
 * to a single JSON value, with the expected one. The other table lets each endpoint run once and
 * inspects the request the server recorded. Both share one backend, started once and reset before
 * each row, and a reply has to be scripted before the call that consumes it.
 */
#include "account/auth_api.h"
#include "core/api_client.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"

#include <QTest>

using namespace lumo;
using lumo::test::DevServer;

// Needed for a Json column in the test tables. The macro has to stand at global scope, outside
// every namespace.
Q_DECLARE_METATYPE(lumo::Json)

namespace {

// An absent value becomes null while an empty string stays "", so a row can tell the two apart.
Json optionalText(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Every result record as one JSON value, so that a table row states the whole expected outcome.
Json toJson(const LoginResult &result)
{
    // Stays null when there is no session, which differs from a session whose fullName is empty.
    Json session = nullptr;
    if (result.session) {
        session = Json{{"accessToken", result.session->accessToken.toStdString()},
                       {"fullName", result.session->fullName.toStdString()}};
    }
    // Keys stand in the same order as in loginResult(), so the two agree even if Json keeps
    // insertion order.
    return Json{{"session", session},
                {"requiresVerification", result.requiresVerification},
                {"userId", optionalText(result.userId)},
                {"email", optionalText(result.email)},
                {"message", optionalText(result.message)}};
}

Json toJson(const RegisterResult &result)
{
    return Json{{"success", result.success},
                {"userId", optionalText(result.userId)},
                {"message", optionalText(result.message)}};
}

Json toJson(const PasswordResetRequestResult &result)
{
    return Json{{"ok", result.ok}, {"token", optionalText(result.token)}, {"message", optionalText(result.message)}};
}

// What a row scripts: a JSON body, or raw text that is no JSON object at all.
struct Body {
    // Rows set at most one of the two. With both unset, as in Body{}, no body is scripted at all.
    std::optional<Json> json;
    std::optional<QByteArray> raw;
};

// Builds the same five keys as toJson(LoginResult). Because each key is present, a row also fails
// when a field that should be unset carries a value.
Json loginResult(Json session, bool requiresVerification, Json userId, Json email, Json message)
{
    return Json{{"session", std::move(session)},
                {"requiresVerification", requiresVerification},
                {"userId", std::move(userId)},
                {"email", std::move(email)},
                {"message", std::move(message)}};
}

} // namespace

// Has to follow the complete definition of Body and, like the one for Json, sit outside the
// namespaces.
Q_DECLARE_METATYPE(Body)

class TestAuthApi final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If the server can't start, Qt Test skips the test functions, so no row fails for a
    // misleading reason.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    // Runs before each data row. The check for exactly one recorded request relies on nothing
    // being left over from earlier rows, which use the same paths.
    void init() { m_backend.reset(); }

    void repliesBecomeResults_data();
    void repliesBecomeResults();
    void requestsCarryTheValuesAsGiven_data();
    void requestsCarryTheValuesAsGiven();

private:
    Json call(const QString &endpoint);

    test::BackendFixture m_backend;
};

// Maps the last part of the URL to the matching AuthApi method. The arguments are fixed, and
// requestsCarryTheValuesAsGiven_data() repeats them, so change both together.
Json TestAuthApi::call(const QString &endpoint)
{
    // A local object is enough, since await() returns only with the finished result, before api
    // goes out of scope.
    AuthApi api(m_backend.client);
    if (endpoint == u"login") {
        return toJson(test::await(api.postLogin(QStringLiteral("a@b.cc"), QStringLiteral("secret1"))));
    }
    if (endpoint == u"register") {
        return toJson(test::await(
            api.postRegister(QStringLiteral("a@b.cc"), QStringLiteral("Ayse Kaya"), QStringLiteral("secret1"))));
    }
    if (endpoint == u"forgot-password") {
        return toJson(test::await(api.postForgotPassword(QStringLiteral("a@b.cc"))));
    }
    if (endpoint == u"reset-password") {
        // This and the two results below convert to Json directly, so their rows expect a plain
        // true or false.
        return test::await(api.postResetPassword(QStringLiteral("tok"), QStringLiteral("newsecret")));
    }
    if (endpoint == u"resend-verification") {
        return test::await(api.postResendVerification(QStringLiteral("a@b.cc"), QStringLiteral("secret1")));
    }
    if (endpoint == u"verify-email") {
        return test::await(api.postVerifyEmail(QStringLiteral("u1"), QStringLiteral("123456")));
    }
    // Ends the whole process, so a misspelt endpoint in a row can't pass unnoticed. It doesn't
    // return, hence no return value after it.
    qFatal("unknown endpoint");
}

void TestAuthApi::repliesBecomeResults_data()
{
    // Column names and types must match the QFETCH lines in repliesBecomeResults().
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<Body>("body");
    QTest::addColumn<Json>("expected");

    const Json none = nullptr;
    // The braces in the rows become a JSON object because each inner list is a pair that starts
    // with a string: {{"userId", 17}} gives {"userId":17}.
    const auto json = [](Json value) { return Body{std::move(value), std::nullopt}; };
    const Body notJson{std::nullopt, QByteArray("<html>down</html>")};
    // Shared by the rows where login ignores what the server said: for 401 the text "nope" is not
    // passed on.
    const Json denied = loginResult(none, false, none, none, "Giris basarisiz. E-posta veya sifre hatali.");

    QTest::newRow("login: token and name")
        << "login" << 200 << json({{"accessToken", "t.k.n"}, {"fullName", "Ayse"}})
        << loginResult({{"accessToken", "t.k.n"}, {"fullName", "Ayse"}}, false, none, none, none);
    // A missing name doesn't cost the session; fullName becomes "", not null.
    QTest::newRow("login: token without name")
        << "login" << 200 << json({{"accessToken", "t.k.n"}})
        << loginResult({{"accessToken", "t.k.n"}, {"fullName", ""}}, false, none, none, none);
    // The body is a proper object, so there is no error message either, unlike the list and text
    // bodies below.
    QTest::newRow("login: numeric token is no session")
        << "login" << 200 << json({{"accessToken", 42}}) << loginResult(none, false, none, none, none);
    QTest::newRow("login: empty token is no session")
        << "login" << 200 << json({{"accessToken", ""}, {"fullName", "Ayse"}})
        << loginResult(none, false, none, none, none);
    QTest::newRow("login: 200 list body")
        << "login" << 200 << json(Json::array()) << loginResult(none, false, none, none, "Giris basarisiz.");
    QTest::newRow("login: 200 text body")
        << "login" << 200 << notJson << loginResult(none, false, none, none, "Giris basarisiz.");
    QTest::newRow("login: 403 unverified")
        << "login" << 403 << json({{"userId", "u1"}, {"email", "a@b.cc"}, {"message", "verify"}})
        << loginResult(none, true, "u1", "a@b.cc", "verify");
    // An id sent as the number 17 is accepted and becomes the text "17", whereas a numeric access
    // token is rejected.
    QTest::newRow("login: 403 numeric id")
        << "login" << 403 << json({{"userId", 17}}) << loginResult(none, true, "17", none, none);
    QTest::newRow("login: 403 message only")
        << "login" << 403 << json({{"message", "verify"}}) << loginResult(none, true, none, none, "verify");
    // For 403 the body decides: any object here means verification is required, even with only a
    // message, but text is a plain refusal.
    QTest::newRow("login: 403 not an object") << "login" << 403 << notJson << denied;
    QTest::newRow("login: 401") << "login" << 401 << json({{"message", "nope"}}) << denied;
    // The userId is dropped, since only the 403 rows read it.
    QTest::newRow("login: 500") << "login" << 500 << json({{"userId", "u1"}}) << denied;

    const auto registered = [](bool success, Json userId, Json message) {
        return Json{{"success", success}, {"userId", std::move(userId)}, {"message", std::move(message)}};
    };
    QTest::newRow("register: 201") << "register" << 201 << json({{"userId", "u1"}, {"message", "sent"}})
                                   << registered(true, "u1", "sent");
    QTest::newRow("register: 201 without id")
        << "register" << 201 << json(Json::object()) << registered(true, none, none);
    // 200 isn't success for register: the status has to be 201, and the userId in the body is
    // ignored.
    QTest::newRow("register: 200 object")
        << "register" << 200 << json({{"userId", "u1"}}) << registered(false, none, "Kayit basarisiz.");
    // 201 alone isn't enough either. An empty object passes in the row above, a body that is no
    // object fails.
    QTest::newRow("register: 201 not an object")
        << "register" << 201 << notJson << registered(false, none, "Kayit basarisiz.");
    QTest::newRow("register: 409 with message")
        << "register" << 409 << json({{"message", "taken"}}) << registered(false, none, "taken");
    // With 409 the server's own message wins, and this fixed text steps in when there is none to
    // read.
    QTest::newRow("register: 409 not an object")
        << "register" << 409 << notJson << registered(false, none, "Bu e-posta adresi zaten kayitli.");
    // Outside 409 the server's message "bad" is replaced by the fixed text.
    QTest::newRow("register: 400 with message")
        << "register" << 400 << json({{"message", "bad"}}) << registered(false, none, "Kayit sirasinda hata olustu.");
    QTest::newRow("register: 500") << "register" << 500 << notJson
                                   << registered(false, none, "Kayit sirasinda hata olustu.");

    const auto reset = [](bool ok, Json token, Json message) {
        return Json{{"ok", ok}, {"token", std::move(token)}, {"message", std::move(message)}};
    };
    QTest::newRow("forgot: token") << "forgot-password" << 200 << json({{"token", "rt"}, {"message", "m"}})
                                   << reset(true, "rt", "m");
    // Unlike login, a list body doesn't spoil a 200 here; token and message just stay null.
    QTest::newRow("forgot: list") << "forgot-password" << 200 << json(Json::array()) << reset(true, none, none);
    // The server's message is shown even for a 500, where register would replace it.
    QTest::newRow("forgot: 500 message") << "forgot-password" << 500 << json({{"message", "later"}})
                                         << reset(false, none, "later");
    QTest::newRow("forgot: 404 text") << "forgot-password" << 404 << notJson
                                      << reset(false, none, "Sifre sifirlama istegi basarisiz.");

    QTest::newRow("reset: 200") << "reset-password" << 200 << json(Json::object()) << Json(true);
    QTest::newRow("reset: 204 empty") << "reset-password" << 204 << Body{} << Json(true);
    QTest::newRow("reset: 400") << "reset-password" << 400 << json({{"message", "x"}}) << Json(false);
    // The HTML body does no harm, as the result follows the status alone.
    QTest::newRow("resend: 200") << "resend-verification" << 200 << notJson << Json(true);
    QTest::newRow("resend: 429") << "resend-verification" << 429 << json(Json::object()) << Json(false);

    QTest::newRow("verify: true") << "verify-email" << 200 << json({{"verified", true}}) << Json(true);
    // Only the JSON value true counts, not the text "true". The 400 row shows that it also needs a
    // successful status.
    QTest::newRow("verify: text true") << "verify-email" << 200 << json({{"verified", "true"}}) << Json(false);
    QTest::newRow("verify: missing") << "verify-email" << 200 << json(Json::object()) << Json(false);
    QTest::newRow("verify: list") << "verify-email" << 200 << json(Json::array()) << Json(false);
    QTest::newRow("verify: 400") << "verify-email" << 400 << json({{"verified", true}}) << Json(false);
}

void TestAuthApi::repliesBecomeResults()
{
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    QFETCH(Body, body);
    QFETCH(Json, expected);

    DevServer::Script script;
    script.method = "POST";
    // The endpoint column picks both the URL scripted here and the method chosen in call().
    script.path = QStringLiteral("/api/auth/") + endpoint;
    script.status = status;
    script.body = body.json;
    script.rawBody = body.raw;
    // Must come before call(), or the server has no reply ready for the request.
    m_backend.server.script(script);

    QCOMPARE(call(endpoint), expected);
}

void TestAuthApi::requestsCarryTheValuesAsGiven_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Json>("body");

    // Keys are listed in the order they are expected on the wire, because the test compares dumped
    // text.
    QTest::newRow("login") << "login" << Json{{"email", "a@b.cc"}, {"password", "secret1"}};
    QTest::newRow("register") << "register"
                              << Json{{"email", "a@b.cc"}, {"fullName", "Ayse Kaya"}, {"password", "secret1"}};
    QTest::newRow("forgot-password") << "forgot-password" << Json{{"email", "a@b.cc"}};
    QTest::newRow("reset-password") << "reset-password" << Json{{"token", "tok"}, {"newPassword", "newsecret"}};
    QTest::newRow("resend-verification") << "resend-verification" << Json{{"email", "a@b.cc"}, {"password", "secret1"}};
    QTest::newRow("verify-email") << "verify-email" << Json{{"userId", "u1"}, {"code", "123456"}};
}

void TestAuthApi::requestsCarryTheValuesAsGiven()
{
    QFETCH(QString, endpoint);
    QFETCH(Json, body);

    const QString path = QStringLiteral("/api/auth/") + endpoint;
    // The same reply serves all endpoints. Register and verify-email count it as a failure, which
    // doesn't matter, since only the request is examined.
    m_backend.server.script("POST", path, 200, Json::object());
    (void)call(endpoint);
    const auto requests = m_backend.server.requests(path);
    // Exactly one, so a repeated or doubled request fails the test.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("POST"));
    // Key order included: the body is written as documented.
    QCOMPARE(QByteArray::fromStdString(requests.first().json().dump()), QByteArray::fromStdString(body.dump()));
}

// Networking needs an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestAuthApi)
#include "tst_auth_api.moc"
