/*
 * Exercises the account routes of a DevServer that is started once and reset before each test.
 * Requests go out through post() or directly through send(), and account() reads the verification
 * code and reset token from the control API, since the later steps need them. The order of calls
 * matters: an account is registered, then verified with its code, and only then can it log in and
 * get an access token. The bearer tests take such a token apart and send altered versions of it.
 */
#include "support/dev_server.h"
#include "support/json_compare.h"

#include <QTest>

#include <nlohmann/json.hpp>

using lumo::test::DevServer;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

const QMap<QByteArray, QByteArray> kJsonHeaders{{"Content-Type", "application/json"}};

QByteArray bytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// Builds token parts in the form JWTs use: the URL alphabet without padding. An altered token is
// then refused for its content and not for its encoding.
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// The account routes of the dev backend: accounts, codes and reset tokens in memory, what it prints
// for the developer, and the signed access tokens its bearer-protected route checks.
class TestAuthRoutes final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    // Qt Test runs this before each data row too. signedInToken() relies on it: it registers the
    // same address every time, which would get a 409 if the account were still there.
    void init() { m_server.reset(); }

    void registrationVerificationAndLogin();
    void malformedBodiesAreRefused_data();
    void malformedBodiesAreRefused();
    void resetTokenWorksOnce();
    void bearerRouteChecksTheToken_data();
    void bearerRouteChecksTheToken();

private:
    DevServer::Response post(const QString &path, const Json &body)
    {
        return m_server.send("POST", path, bytes(body), kJsonHeaders);
    }
    // The address is put into the query unescaped, so it must not contain characters with a
    // meaning there, such as & or +.
    Json account(const QString &email)
    {
        return m_server.send("GET", QStringLiteral("/__test/auth/account?email=") + email).json();
    }
    // Registers, verifies and logs in, in that order, because a login before verification gets a
    // 403. The user id and code come from account(). If any step fails, the result is an empty
    // array, which the caller has to check: QVERIFY returns without a value and cannot be used in
    // a function that returns one.
    QByteArray signedInToken()
    {
        post(QStringLiteral("/api/auth/register"),
             Json{{"email", "t@lumo.test"}, {"fullName", "Tan"}, {"password", "secret1"}});
        const Json state = account(QStringLiteral("t@lumo.test"));
        post(QStringLiteral("/api/auth/verify-email"),
             Json{{"userId", state["userId"]}, {"code", state["verificationCode"]}});
        const auto login =
            post(QStringLiteral("/api/auth/login"), Json{{"email", "t@lumo.test"}, {"password", "secret1"}});
        return QByteArray::fromStdString(login.json().value("accessToken", std::string()));
    }

    DevServer m_server;
};

void TestAuthRoutes::registrationVerificationAndLogin()
{
    const Json credentials{{"email", "Ada@Lumo.test"}, {"password", "secret1"}};
    const auto registered = post(QStringLiteral("/api/auth/register"),
                                 Json{{"email", "Ada@Lumo.test"}, {"fullName", "Ada"}, {"password", "secret1"}});
    QCOMPARE(registered.status, 201);
    const QString userId = QString::fromStdString(registered.json()["userId"].get<std::string>());
    // Addresses compare without case.
    QCOMPARE(post(QStringLiteral("/api/auth/register"),
                  Json{{"email", "ada@lumo.test"}, {"fullName", "Ada"}, {"password", "x"}})
                 .status,
             409);

    // The right password on an unverified account gives 403 together with the user id that
    // verify-email asks for. A wrong password gives 401 even now, so the password counts before
    // the verification state.
    const auto unverified = post(QStringLiteral("/api/auth/login"), credentials);
    QCOMPARE(unverified.status, 403);
    QCOMPARE(unverified.json()["userId"], Json(userId.toStdString()));
    QCOMPARE(post(QStringLiteral("/api/auth/login"), Json{{"email", "Ada@Lumo.test"}, {"password", "wrong!"}}).status,
             401);

    // The code is on the console, as a developer reads it, and in the control API.
    const std::string code = account(QStringLiteral("ada@lumo.test"))["verificationCode"].get<std::string>();
    QCOMPARE(code.size(), std::size_t(6));
    QVERIFY(m_server.consoleOutput().contains(QByteArray::fromStdString(code)));
    QVERIFY(!m_server.consoleOutput().contains("secret1"));
    // Makes sure the wrong code really is wrong: if the account happens to have 000000, then
    // 000001 is sent. The real code must still work after this failed try.
    const std::string wrong = code == "000000" ? "000001" : "000000";
    QCOMPARE(
        post(QStringLiteral("/api/auth/verify-email"), Json{{"userId", userId.toStdString()}, {"code", wrong}}).status,
        400);
    const auto verified =
        post(QStringLiteral("/api/auth/verify-email"), Json{{"userId", userId.toStdString()}, {"code", code}});
    QCOMPARE(verified.status, 200);
    QCOMPARE(verified.json()["verified"], Json(true));

    const auto login = post(QStringLiteral("/api/auth/login"), credentials);
    QCOMPARE(login.status, 200);
    QCOMPARE(login.json()["fullName"], Json("Ada"));
    // JWT-shaped: three Base64url parts, claims with e-mail, name and role.
    const QList<QByteArray> parts =
        QByteArray::fromStdString(login.json()["accessToken"].get<std::string>()).split('.');
    QCOMPARE(parts.size(), 3);
    // The middle part holds the claims. They are only decoded here; whether the signature is
    // checked is left to the bearer tests.
    const Json claims = Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
    // The claim keeps the spelling used at registration, although the account is also found under
    // the lower-case address.
    QCOMPARE(claims["email"], Json("Ada@Lumo.test"));
    QCOMPARE(claims["name"], Json("Ada"));
    QCOMPARE(claims["role"], Json("User"));
}

void TestAuthRoutes::malformedBodiesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("register without password")
        << "/api/auth/register" << bytes({{"email", "a@b.cc"}, {"fullName", "A"}});
    // All fields are present here, so the refusal has to come from the type of the value.
    QTest::newRow("register with numeric email")
        << "/api/auth/register" << bytes({{"email", 1}, {"fullName", "A"}, {"password", "x"}});
    // Valid JSON, but not an object, so there are no members to look up.
    QTest::newRow("login with a list") << "/api/auth/login" << bytes(Json::array());
    QTest::newRow("login not JSON") << "/api/auth/login" << QByteArray("{oops");
    QTest::newRow("verify without code") << "/api/auth/verify-email" << bytes({{"userId", "u"}});
    QTest::newRow("reset with empty password")
        << "/api/auth/reset-password" << bytes({{"token", "t"}, {"newPassword", ""}});
    QTest::newRow("forgot without email") << "/api/auth/forgot-password" << bytes(Json::object());
}

void TestAuthRoutes::malformedBodiesAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // Sent directly because post() serialises a Json value and so could not produce broken text
    // such as "{oops".
    const auto reply = m_server.send("POST", path, body, kJsonHeaders);
    QCOMPARE(reply.status, 400);
    QVERIFY(reply.json().contains("message"));
}

void TestAuthRoutes::resetTokenWorksOnce()
{
    post(QStringLiteral("/api/auth/register"),
         Json{{"email", "r@lumo.test"}, {"fullName", "R"}, {"password", "old-1"}});
    // Known and unknown addresses get the same answer, and no token in it.
    const auto known = post(QStringLiteral("/api/auth/forgot-password"), Json{{"email", "r@lumo.test"}});
    const auto unknown = post(QStringLiteral("/api/auth/forgot-password"), Json{{"email", "nobody@lumo.test"}});
    QCOMPARE(known.status, 200);
    // The bodies are compared byte for byte, since any difference would tell the caller whether an
    // address is registered.
    QCOMPARE(known.body, unknown.body);
    QVERIFY(!known.json().contains("token"));
    const std::string token = account(QStringLiteral("r@lumo.test"))["resetToken"].get<std::string>();
    QVERIFY(m_server.consoleOutput().contains(QByteArray::fromStdString(token)));

    const Json reset{{"token", token}, {"newPassword", "new-2"}};
    // The same request is sent twice. The first use spends the token, so the second is refused
    // although nothing in the body has changed.
    QCOMPARE(post(QStringLiteral("/api/auth/reset-password"), reset).status, 200);
    QCOMPARE(post(QStringLiteral("/api/auth/reset-password"), reset).status, 400);
    // The new password is in force (the account is still unverified: 403, not 401).
    QCOMPARE(post(QStringLiteral("/api/auth/login"), Json{{"email", "r@lumo.test"}, {"password", "new-2"}}).status,
             403);
    QCOMPARE(post(QStringLiteral("/api/auth/login"), Json{{"email", "r@lumo.test"}, {"password", "old-1"}}).status,
             401);
}

void TestAuthRoutes::bearerRouteChecksTheToken_data()
{
    // The name selects a branch in the test below. "none" has no branch there, so that request
    // goes out without an Authorization header.
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("status");

    QTest::newRow("as issued") << "issued" << 200;
    QTest::newRow("no header") << "none" << 401;
    QTest::newRow("not bearer") << "basic" << 401;
    QTest::newRow("claims changed") << "claims" << 401;
    QTest::newRow("signature dropped") << "unsigned" << 401;
    QTest::newRow("signature of another secret") << "forged" << 401;
    QTest::newRow("garbage") << "garbage" << 401;
}

void TestAuthRoutes::bearerRouteChecksTheToken()
{
    QFETCH(QString, variant);
    QFETCH(int, status);

    const QByteArray token = signedInToken();
    QVERIFY(!token.isEmpty());
    const QList<QByteArray> parts = token.split('.');
    QMap<QByteArray, QByteArray> headers;
    if (variant == u"issued") {
        headers["Authorization"] = "Bearer " + token;
    } else if (variant == u"basic") {
        headers["Authorization"] = "Basic " + token;
    } else if (variant == u"claims") {
        // Only the claims are replaced; the first part and the signature stay as issued. The
        // expiry lies far in the future, so the token cannot be refused for its age, and the
        // signature no longer fits the claims.
        const QByteArray claims = base64Url(R"({"sub":"x","email":"t@lumo.test","role":"Admin","exp":9999999999})");
        headers["Authorization"] = "Bearer " + parts[0] + '.' + claims + '.' + parts[2];
    } else if (variant == u"unsigned") {
        // The last dot stays, so the token still has three parts and the signature is merely
        // empty.
        headers["Authorization"] = "Bearer " + parts[0] + '.' + parts[1] + '.';
    } else if (variant == u"forged") {
        // The signature is present and decodes properly but was not computed for these parts, so
        // checking its presence or encoding alone would let it pass.
        headers["Authorization"] = "Bearer " + parts[0] + '.' + parts[1] + '.' + base64Url(QByteArray(32, 'x'));
    } else if (variant == u"garbage") {
        headers["Authorization"] = "Bearer a.b";
    }
    QCOMPARE(m_server.send("GET", QStringLiteral("/api/auth/me"), {}, headers).status, status);
}

QTEST_GUILESS_MAIN(TestAuthRoutes)
#include "tst_auth_routes.moc"
