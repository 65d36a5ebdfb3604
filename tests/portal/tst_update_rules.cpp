/*
 * Checks the desktop update rules from tables: a slot ending in _data declares typed columns and
 * fills named rows, and Qt Test then runs the slot of the same name once per row, with QFETCH
 * reading the cells back. The first four pairs take one rule at a time: version order, link
 * resolution, the version query and the link check. The last pair feeds raw JSON to
 * readDownloadDescriptor, where those rules show up combined: a link comes out resolved and tagged
 * with its version, or is refused. Rows share no state, so their order does not matter.
 */
#include "core/json.h"
#include "portal/download_descriptor.h"
#include "portal/update_version.h"

#include <QTest>

#include <optional>

using namespace lumo;

// The pure rules of the desktop update: how versions compare, how the configured link becomes the
// one that is downloaded or opened, and how the server's "download" group is read.
class TestUpdateRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compareVersions_data();
    void compareVersions();
    void resolveDownloadUrl_data();
    void resolveDownloadUrl();
    void withVersionQuery_data();
    void withVersionQuery();
    void allowedDownloadUrl_data();
    void allowedDownloadUrl();
    void readDescriptor_data();
    void readDescriptor();
};

void TestUpdateRules::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // 2 stands for "malformed: no order, never newer".
    QTest::addColumn<int>("expected");

    QTest::newRow("trailing zero is equal") << "1.2"
                                            << "1.2.0" << 0;
    // As text, 1.10 would sort before 1.9 because '1' is below '9'; as numbers the second parts
    // are 10 and 9.
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << 1;
    QTest::newRow("older") << "1.2.16"
                           << "1.2.17" << -1;
    QTest::newRow("leading v allowed") << "v1.3"
                                       << "1.2.9" << 1;
    QTest::newRow("build metadata ignored") << "1.2.3+45"
                                            << "1.2.3" << 0;
    QTest::newRow("surrounding blanks") << "  2.0 "
                                        << "1.9" << 1;
    QTest::newRow("longer is newer when rest equal") << "1.2.0.1"
                                                     << "1.2" << 1;
    // Eighteen nines stay below the signed 64-bit maximum of 9223372036854775807, while the
    // nineteen nines further down exceed it, so the two rows bracket the largest part that can be
    // held.
    QTest::newRow("18 digits still fit") << "999999999999999999"
                                         << "1" << 1;
    QTest::newRow("pre-release suffix is malformed") << "1.0-rc2"
                                                     << "1.1" << 2;
    QTest::newRow("letters inside a part") << "1.2a"
                                           << "1.0" << 2;
    QTest::newRow("empty text") << ""
                                << "1.0" << 2;
    QTest::newRow("only a v") << "v"
                              << "1.0" << 2;
    QTest::newRow("empty part") << "1..2"
                                << "1.0" << 2;
    QTest::newRow("trailing dot") << "2."
                                  << "1.0" << 2;
    QTest::newRow("19 digits would overflow") << "9999999999999999999"
                                              << "1" << 2;
    QTest::newRow("negative part") << "-1.5"
                                   << "1.0" << 2;
    QTest::newRow("too many parts") << "1.1.1.1.1.1.1.1.1"
                                    << "1.0" << 2;
    // U+0661 is the Arabic-Indic digit one. QChar::isDigit accepts it, so a parser relying on that
    // call would read 1.0 here and report it as newer than 0.9.
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661.0") << "0.9" << 2;
    QTest::newRow("malformed running version") << "2.0"
                                               << "unknown" << 2;
}

// Checks each row in both directions, so a pair needs only one row: 1.2.16 against 1.2.17 expects
// -1, and the swapped call must then give 1.
void TestUpdateRules::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    // The lumo:: prefix is required: inside this slot the plain name finds the slot itself, which
    // takes no arguments. The other slots named after the function they test do the same.
    const std::optional<int> order = lumo::compareVersions(a, b);
    // A real order is -1, 0 or 1, so 2 is free as a marker. One malformed side is enough to deny
    // an order, and neither side may then count as newer, which keeps an unreadable version from
    // triggering an update.
    if (expected == 2) {
        QVERIFY(!order.has_value());
        QVERIFY(!isNewerVersion(a, b));
        QVERIFY(!isNewerVersion(b, a));
        return;
    }
    // Comparing optionals instead of unwrapping makes a missing order fail the test rather than
    // read an empty value.
    QCOMPARE(order, std::optional<int>(expected));
    QCOMPARE(lumo::compareVersions(b, a), std::optional<int>(-expected));
    QCOMPARE(isNewerVersion(a, b), expected == 1);
}

// Expected texts are compared exactly; an empty one means that no usable link could be made.
void TestUpdateRules::resolveDownloadUrl_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute stays") << " https://cdn.example.com/Lumo.msi "
                                    << "https://api.example.com"
                                    << "https://cdn.example.com/Lumo.msi";
    // The https comes from the rule and not from the base, which is plain http in this row.
    QTest::newRow("protocol-relative gets https") << "//cdn.example.com/a.msi"
                                                  << "http://127.0.0.1:5000"
                                                  << "https://cdn.example.com/a.msi";
    QTest::newRow("path on web base without api.") << "/files/a.msi"
                                                   << "https://api.example.com/"
                                                   << "https://example.com/files/a.msi";
    QTest::newRow("missing slash added") << "files/a.msi"
                                         << "https://api.example.com"
                                         << "https://example.com/files/a.msi";
    QTest::newRow("http base and explicit port kept, path dropped") << "/a.msi?x=1"
                                                                    << "http://api.localhost:8080/api"
                                                                    << "http://localhost:8080/a.msi?x=1";
    QTest::newRow("default port dropped") << "/a.msi"
                                          << "https://api.example.com:443"
                                          << "https://example.com/a.msi";
    // Port 21 is the default for ftp but not for the https that replaces it, so it has to stay in
    // the result, unlike 443 in the row before.
    QTest::newRow("other scheme becomes https") << "/a.msi"
                                                << "ftp://example.com:21"
                                                << "https://example.com:21/a.msi";
    // Text without a leading slash normally gets one, as files/a.msi does above. A link with its
    // own scheme must be recognised first, or this would become a path on the web host.
    QTest::newRow("file link is not made a path") << "file:///C:/x.msi"
                                                  << "https://api.example.com"
                                                  << "";
    // There is no // after the scheme here, so looking for :// would not be enough to spot it.
    QTest::newRow("script link is not made a path") << "javascript:alert(1)"
                                                    << "https://api.example.com"
                                                    << "";
    QTest::newRow("blank") << "   "
                           << "https://api.example.com"
                           << "";
    QTest::newRow("unparsable base") << "/a.msi"
                                     << "not a url"
                                     << "";
}

void TestUpdateRules::resolveDownloadUrl()
{
    QFETCH(QString, configured);
    QFETCH(QString, apiBase);
    QFETCH(QString, expected);
    QCOMPARE(lumo::resolveDownloadUrl(configured, apiBase), expected);
}

void TestUpdateRules::withVersionQuery_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<QString>>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("added trimmed") << "https://x.test/a.msi" << std::optional<QString>(" 1.3.0 ")
                                   << "https://x.test/a.msi?v=1.3.0";
    // The new v goes to the end instead of taking the old one's place, and the text comparison
    // makes that order part of the rule.
    QTest::newRow("existing v replaced, others kept")
        << "https://x.test/a.msi?v=1.0&ch=beta" << std::optional<QString>("2.0")
        << "https://x.test/a.msi?ch=beta&v=2.0";
    // Left unencoded, the & would end the value early and x=2 would become a parameter of its own.
    QTest::newRow("reserved characters encoded")
        << "https://x.test/a.msi" << std::optional<QString>("1&x=2") << "https://x.test/a.msi?v=1%26x%3D2";
    QTest::newRow("none leaves it") << "https://x.test/a.msi" << std::optional<QString>() << "https://x.test/a.msi";
    QTest::newRow("blank leaves it") << "https://x.test/a.msi" << std::optional<QString>("  ")
                                     << "https://x.test/a.msi";
}

void TestUpdateRules::withVersionQuery()
{
    QFETCH(QString, url);
    QFETCH(std::optional<QString>, version);
    QFETCH(QString, expected);
    QCOMPARE(lumo::withVersionQuery(url, version), expected);
}

// https is accepted for a named host, plain http only for the local machine, and other schemes or
// links carrying credentials are refused.
void TestUpdateRules::allowedDownloadUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://cdn.example.com/a.msi" << true;
    QTest::newRow("https upper-case scheme") << "HTTPS://cdn.example.com/a.msi" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:5000/a.msi" << true;
    QTest::newRow("http to 127.x loopback") << "http://127.8.0.1/a.msi" << true;
    QTest::newRow("http to localhost") << "http://LOCALHOST:5000/a.msi" << true;
    QTest::newRow("http to ::1") << "http://[::1]:5000/a.msi" << true;
    QTest::newRow("http elsewhere") << "http://cdn.example.com/a.msi" << false;
    // This name and the next one merely begin like a local host; a prefix test would let both
    // through, so the host has to be judged as a whole.
    QTest::newRow("http to a localhost lookalike") << "http://localhost.example.com/a.msi" << false;
    QTest::newRow("http to 127.0.0.1 lookalike") << "http://127.0.0.1.example.com/a.msi" << false;
    QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
    QTest::newRow("UNC-like file host") << "file://server/share/a.msi" << false;
    QTest::newRow("custom protocol") << "ms-settings:windowsupdate" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("credentials in the link") << "https://user:pw@cdn.example.com/a.msi" << false;
    QTest::newRow("no host") << "https:///a.msi" << false;
    QTest::newRow("relative") << "/a.msi" << false;
}

void TestUpdateRules::allowedDownloadUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // StrictMode stops QUrl from repairing malformed text, so a row cannot pass thanks to a silent
    // correction.
    QCOMPARE(isAllowedDownloadUrl(QUrl(url, QUrl::StrictMode)), allowed);
}

void TestUpdateRules::readDescriptor_data()
{
    QTest::addColumn<QByteArray>("group");
    // "throws", "none", or "active|url|version" ("-" for no version).
    QTest::addColumn<QString>("expected");

    // The text stops right after "value": so that row() can append the value and close the object
    // and the array. The unrelated first entry makes the reader search by key instead of taking
    // the first item. Values are JSON strings that hold JSON themselves, hence the escaped quotes.
    const QByteArray base = R"([{"key":"other","value":"x"},{"key":"download.windows","value":)";
    const auto row = [&base](const char *value) { return base + value + "}]"; };

    // The version is trimmed for the query but reported with its blanks, so the link ends in v=1.3
    // while the last field is " 1.3 ".
    QTest::newRow("upper-case fields")
        << row(R"("{\"Url\":\"https://x.test/a.msi\",\"Active\":true,\"Version\":\" 1.3 \"}")")
        << "1|https://x.test/a.msi?v=1.3| 1.3 ";
    QTest::newRow("lower-case fields") << row(R"("{\"url\":\"/a.msi\",\"active\":true,\"version\":\"1.3\"}")")
                                       << "1|http://127.0.0.1:5000/a.msi?v=1.3|1.3";
    // Only a JSON true activates the download. Text or a number still yields a descriptor, just an
    // inactive one.
    QTest::newRow("Active as text is not active")
        << row(R"("{\"Url\":\"https://x.test/a\",\"Active\":\"true\"}")") << "0|https://x.test/a|-";
    QTest::newRow("Active as 1 is not active")
        << row(R"("{\"Url\":\"https://x.test/a\",\"Active\":1}")") << "0|https://x.test/a|-";
    QTest::newRow("Key and Value upper case")
        << QByteArray(R"([{"Key":"download.windows","Value":"{\"Url\":\"https://x.test/a\",\"Active\":true}"}])")
        << "1|https://x.test/a|-";
    QTest::newRow("numeric version as text")
        << row(R"("{\"Url\":\"https://x.test/a\",\"Active\":true,\"Version\":2}")") << "1|https://x.test/a?v=2|2";
    QTest::newRow("no windows entry") << QByteArray(R"([{"key":"download.linux","value":"{}"}])") << "none";
    // An empty value means that nothing is offered, whereas the text "not json" below is an error
    // and throws.
    QTest::newRow("empty value") << row(R"("")") << "none";
    QTest::newRow("blank url") << row(R"("{\"Url\":\"  \",\"Active\":true}")") << "none";
    // A well-formed entry whose link is refused gives no descriptor; exceptions are kept for
    // malformed structure.
    QTest::newRow("plain http elsewhere refused")
        << row(R"("{\"Url\":\"http://cdn.example.com/a.msi\",\"Active\":true}")") << "none";
    QTest::newRow("file link refused") << row(R"("{\"Url\":\"file:///C:/x.msi\",\"Active\":true}")") << "none";
    QTest::newRow("group not an array") << QByteArray(R"({"key":"download.windows"})") << "throws";
    QTest::newRow("item not an object") << QByteArray(R"(["download.windows"])") << "throws";
    QTest::newRow("value not JSON") << row(R"("not json")") << "throws";
    QTest::newRow("value a JSON array") << row(R"("[1,2]")") << "throws";
}

void TestUpdateRules::readDescriptor()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, expected);
    const Json json = parseJson(group);
    // The group itself has to parse, so an expected exception can come only from the reader.
    QVERIFY(!json.is_discarded());
    std::optional<DownloadDescriptor> descriptor;
    try {
        descriptor = readDownloadDescriptor(json, QStringLiteral("http://127.0.0.1:5000"));
    } catch (const JsonReadError &) {
        QCOMPARE(QStringLiteral("throws"), expected);
        return;
    }
    // Reached only when nothing was thrown, so a row that expects an exception must fail here.
    QVERIFY2(expected != QLatin1String("throws"), "a malformed group was accepted");
    if (expected == QLatin1String("none")) {
        QVERIFY(!descriptor.has_value());
        return;
    }
    QVERIFY(descriptor.has_value());
    // The last two values go in through one arg() call because it replaces both in a single pass.
    // With chained calls, a %3D inside the link would be taken for the %3 marker.
    const QString got = QStringLiteral("%1|%2|%3")
                            .arg(descriptor->active ? 1 : 0)
                            .arg(descriptor->url, descriptor->version.value_or(QStringLiteral("-")));
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
