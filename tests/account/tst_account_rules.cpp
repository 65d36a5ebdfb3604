/*
 * Checks free functions of the account code from tables: a slot ending in _data fills the rows,
 * and Qt Test then calls the slot of the same name without that ending once per row. QFETCH finds
 * a column by the name given to addColumn, so name and type have to agree in both places. The
 * functions get their whole input as arguments and the rows share no state, so a row can be run
 * alone. Messages and fallback texts are spelled out here, so a change of wording in the
 * application has to be repeated in the rows.
 */
#include "account/email_address.h"
#include "account/jwt_claims.h"
#include "account/profile_page_controller.h"
#include "account/register_page_controller.h"
#include "support/json_compare.h"

#include <QTest>

using namespace lumo;

// The data tables store their cells by metatype, so Json has to be one before it can fill a column
// and come back through QFETCH.
Q_DECLARE_METATYPE(lumo::Json)

namespace {

// Encodes as the parts of a JWT are: '-' and '_' in place of '+' and '/', and no '=' at the end.
// For example "{}" is two bytes, plain Base64 gives "e30=", and this returns "e30".
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The signature is put in as plain text and is not computed from the other parts, so a row can set
// it freely.
QString tokenWith(const QByteArray &payload, const QString &signature = QStringLiteral("sig"))
{
    return base64Url(R"({"alg":"HS256"})") + u'.' + base64Url(payload) + u'.' + signature;
}

} // namespace

// The account's rules that need neither a server nor a widget: the address check of the
// registration form, the order of its checks, reading claims out of a token and the summary the
// profile shows from them.
class TestAccountRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emailAddresses_data();
    void emailAddresses();
    void registrationChecksInOrder_data();
    void registrationChecksInOrder();
    void tokenClaims_data();
    void tokenClaims();
    void accountSummary_data();
    void accountSummary();
};

// The accepted rows and the refused ones next to them mark the limits: a last label of two to four
// characters, at least one dot after the @, and only ASCII letters.
void TestAccountRules::emailAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("one letter, two-letter label") << "a@b.cc" << true;
    QTest::newRow("dots and hyphens, several labels") << "first.last-name@mail.example.co" << true;
    QTest::newRow("underscores") << "a_b@x_y.com" << true;
    QTest::newRow("upper case") << "AB@CD.EF" << true;
    QTest::newRow("four-letter label") << "a@b.info" << true;
    QTest::newRow("hyphen and dot alone before @") << "-.@a.bc" << true;
    // The last label is "c-d": three characters, because the hyphen counts as one of them.
    QTest::newRow("hyphen in last label") << "a@b.c-d" << true;
    QTest::newRow("plus") << "a+b@c.com" << false;
    QTest::newRow("one-letter last label") << "a@b.c" << false;
    QTest::newRow("five-letter last label") << "a@b.store" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("ay\u015fe@b.com") << false;
    QTest::newRow("no dot after @") << "a@bcom" << false;
    QTest::newRow("empty label") << "a@b..cc" << false;
    // If a dot could belong to the last label, "c.d" would pass with three characters. It can't,
    // so the last label is "d", which is too short.
    QTest::newRow("dot in a domain label class") << "a@b.c.d" << false;
    // In many regular expression dialects '$' also matches just before a final line break. This
    // row holds the check to the whole string.
    QTest::newRow("line break after") << "a@b.cc\n" << false;
    QTest::newRow("line break inside") << "a@b.cc\nx@y.zz" << false;
    QTest::newRow("space") << "a b@c.com" << false;
    QTest::newRow("no local part") << "@b.cc" << false;
    QTest::newRow("two @") << "a@b@c.cc" << false;
    QTest::newRow("comma, outside any class") << "a,b@c.cc" << false;
}

void TestAccountRules::emailAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptedEmailAddress(address), accepted);
}

// A row with several mistakes shows which check comes first: missing fields, then the address,
// then the password's length, then the confirmation. An empty error column means that the form is
// accepted.
void TestAccountRules::registrationChecksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("error");

    QTest::newRow("all good") << "Ayse"
                              << "a@b.cc"
                              << "secret"
                              << "secret" << QString();
    QTest::newRow("spaces around name and address") << "  Ayse "
                                                    << " a@b.cc  "
                                                    << "secret"
                                                    << "secret" << QString();
    // Passwords are not trimmed: six spaces are neither empty nor too short.
    QTest::newRow("six spaces are a password") << "Ayse"
                                               << "a@b.cc"
                                               << "      "
                                               << "      " << QString();
    QTest::newRow("name of spaces") << "   "
                                    << "a@b.cc"
                                    << "secret"
                                    << "secret"
                                    << "Tum alanlar zorunludur.";
    QTest::newRow("no password, bad address") << "Ayse"
                                              << "nope"
                                              << ""
                                              << ""
                                              << "Tum alanlar zorunludur.";
    // Three mistakes at once: "a@b" has no dot after the @, "123" has three characters and "9"
    // differs from it. Only the address is reported.
    QTest::newRow("bad address before short password") << "Ayse"
                                                       << "a@b"
                                                       << "123"
                                                       << "9"
                                                       << "Gecerli bir e-posta adresi girin.";
    QTest::newRow("short password before mismatch") << "Ayse"
                                                    << "a@b.cc"
                                                    << "12345"
                                                    << "54321"
                                                    << "Sifre en az 6 karakter olmalidir.";
    // An empty confirmation counts as a mismatch and not as a missing field, unlike the other
    // three inputs.
    QTest::newRow("confirmation empty") << "Ayse"
                                        << "a@b.cc"
                                        << "secret"
                                        << ""
                                        << "Sifreler uyusmuyor.";
    QTest::newRow("confirmation differs by a space") << "Ayse"
                                                     << "a@b.cc"
                                                     << "secret"
                                                     << "secret "
                                                     << "Sifreler uyusmuyor.";
}

void TestAccountRules::registrationChecksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, error);

    // The braces fill the form by position and all four values are strings, so a swapped pair
    // would still compile and only show up as wrong errors.
    const auto found = registrationFormError({name, email, password, confirmation});
    QCOMPARE(found.value_or(QString()), error);
}

// Whatever can't be read has to give an empty object and not an exception, so callers can look up
// claims without a special case.
void TestAccountRules::tokenClaims_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<Json>("claims");

    const Json claims{{"email", "a@b.cc"}, {"role", "Admin"}};
    const QByteArray payload = R"({"email":"a@b.cc","role":"Admin"})";
    QTest::newRow("three parts") << tokenWith(payload) << claims;
    QTest::newRow("signature does not matter") << tokenWith(payload, QStringLiteral("other")) << claims;
    // The payload is the second part, and a token that ends after it is still read.
    QTest::newRow("two parts") << base64Url("{}") + u'.' + base64Url(payload) << claims;
    QTest::newRow("padding given") << base64Url("{}") + u'.' +
                                          QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding))
                                   << claims;
    QTest::newRow("empty") << QString() << Json::object();
    QTest::newRow("no dot") << base64Url(payload) << Json::object();
    // Valid JSON, but claims are looked up by name, so anything other than an object counts as
    // unreadable.
    QTest::newRow("payload is a list") << tokenWith("[1,2]") << Json::object();
    QTest::newRow("payload is not JSON") << tokenWith("not json") << Json::object();
    // The byte 0xff can't occur in UTF-8, so the text is refused although its brackets and quotes
    // are in order.
    QTest::newRow("payload is not UTF-8") << tokenWith("{\"name\":\"\xff\"}") << Json::object();
    QTest::newRow("payload is not Base64") << QStringLiteral("a.%%%.c") << Json::object();
    QTest::newRow("non-ASCII in payload") << QString::fromUtf8("a.\u00e7\u00e7\u00e7\u00e7.c") << Json::object();
    QTest::newRow("empty payload") << QStringLiteral("a..c") << Json::object();
    // The 5000 opening brackets have their 5000 closing ones, so the nesting is well formed. The
    // outermost value is still a list, and the depth must not upset the reading.
    QTest::newRow("deeply nested payload")
        << tokenWith(QByteArray(5000, '[') + QByteArray(5000, ']')) << Json::object();
}

void TestAccountRules::tokenClaims()
{
    QFETCH(QString, token);
    QFETCH(Json, claims);
    QCOMPARE(decodeJwtPayload(token), claims);
}

// The summary column holds email, name and role in this order. Without a usable value the email
// stays empty, while name and role both become "Kullanici".
void TestAccountRules::accountSummary_data()
{
    QTest::addColumn<Json>("claims");
    QTest::addColumn<std::optional<QString>>("storedName");
    QTest::addColumn<QStringList>("summary");

    // Nothing stored, which is not the same as a stored empty name: only the former lets the
    // token's name through.
    const std::optional<QString> noName;
    const QString role = QString::fromLatin1(kDotNetRoleClaim);
    QTest::newRow("all claims") << Json{{"email", "a@b.cc"}, {"name", "Ayse"}, {"role", "Admin"}} << noName
                                << QStringList{"a@b.cc", "Ayse", "Admin"};
    QTest::newRow("unique_name when no email")
        << Json{{"unique_name", "u@b.cc"}} << noName << QStringList{"u@b.cc", "Kullanici", "Kullanici"};
    // An empty claim is treated as absent, so the next candidate, unique_name, is used.
    QTest::newRow("empty email skipped") << Json{{"email", ""}, {"unique_name", "u@b.cc"}} << noName
                                         << QStringList{"u@b.cc", "Kullanici", "Kullanici"};
    QTest::newRow("store name wins") << Json{{"name", "Token Name"}} << std::optional<QString>(QStringLiteral("Stored"))
                                     << QStringList{"", "Stored", "Kullanici"};
    // Here the presence of a stored name decides, not its content: "Token Name" is passed over,
    // and the empty name then becomes the placeholder.
    QTest::newRow("empty store name wins too") << Json{{"name", "Token Name"}} << std::optional<QString>(QString())
                                               << QStringList{"", "Kullanici", "Kullanici"};
    QTest::newRow("given_name after null name")
        << Json{{"name", nullptr}, {"given_name", "Ayse"}} << noName << QStringList{"", "Ayse", "Kullanici"};
    QTest::newRow(".NET role claim") << Json{{role.toStdString(), "Operator"}} << noName
                                     << QStringList{"", "Kullanici", "Operator"};
    // A role that is not a string is turned into text, so the number 3 is shown as "3".
    QTest::newRow("numeric role") << Json{{"role", 3}} << noName << QStringList{"", "Kullanici", "3"};
    QTest::newRow("unreadable token") << Json::object() << noName << QStringList{"", "Kullanici", "Kullanici"};
}

void TestAccountRules::accountSummary()
{
    QFETCH(Json, claims);
    QFETCH(std::optional<QString>, storedName);
    QFETCH(QStringList, summary);

    const AccountSummary found = readAccountSummary(claims, storedName);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into further macro arguments.
    QCOMPARE((QStringList{found.email, found.name, found.role}), summary);
}

QTEST_GUILESS_MAIN(TestAccountRules)
#include "tst_account_rules.moc"
