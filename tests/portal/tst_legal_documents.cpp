/*
 * Checks where the privacy, terms and support texts come from: built-in defaults, with the entries
 * of a JSON settings group laid over them. The parsing tests give legalDocumentsFromGroup a parsed
 * body directly, while the fetch tests let fetchLegalDocuments ask a local test server for it. A
 * body that is not an array, an error status or an unreachable server must give an empty optional
 * and no exception, which keeps failure apart from a valid but empty group. The server is started
 * once and reset before each test and row; a fetch test first scripts the answer, then awaits the
 * result and counts the requests.
 */
#include "core/api_client.h"
#include "portal/legal_documents.h"
#include "support/test_env.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QTcpServer>
#include <QTest>

using namespace lumo;
using lumo::test::DevServer;

// Both types are used as table columns, and addColumn and QFETCH need them known to Qt's metatype
// system.
Q_DECLARE_METATYPE(lumo::LegalDocuments)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Used for the scripted answer and for the request count, so a fetch from another path would fail
// both ways.
const QString kLegalPath = QStringLiteral("/api/settings/group/legal");

Json parse(const char *text)
{
    return Json::parse(text);
}

// The defaults with some titles/HTML replaced; labels stay fixed whatever the server says.
LegalDocuments with(std::initializer_list<std::pair<LegalDocument LegalDocuments::*, LegalDocument>> changes)
{
    LegalDocuments documents = defaultLegalDocuments();
    // A pointer to member says which of the documents to replace, so one loop serves all of them.
    // For example {&LegalDocuments::support, ...} changes support and leaves privacy and terms at
    // their defaults.
    for (const auto &[member, document] : changes) {
        documents.*member = document;
    }
    return documents;
}

// The label is fixed in here and in the two helpers below, so comparing whole documents also
// proves that the label did not change.
LegalDocument privacy(QString title, QString html)
{
    return {QStringLiteral("Gizlilik"), std::move(title), std::move(html)};
}

// Label and default title are different texts for this document: "Kullanım Koşulları" is on the
// link, "Hizmet Sartlari" is the title.
LegalDocument terms(QString title, QString html)
{
    return {QStringLiteral("Kullanım Koşulları"), std::move(title), std::move(html)};
}

LegalDocument support(QString title, QString html)
{
    return {QStringLiteral("Destek"), std::move(title), std::move(html)};
}

// Written out again instead of being read from defaultLegalDocuments(), so that a changed default
// makes a test fail.
const QString kDefaultPrivacyHtml = QStringLiteral("<p>Gizlilik metni bulunamadi.</p>");
const QString kDefaultTermsHtml = QStringLiteral("<p>Hizmet sartlari metni bulunamadi.</p>");
const QString kDefaultSupportHtml = QStringLiteral("<p>Destek metni bulunamadi.</p>");

} // namespace

// Qt runs initTestCase() before all tests and init() before each test and row, wherever they stand
// in the class.
class TestLegalDocuments final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const LegalDocuments documents = defaultLegalDocuments();
        QCOMPARE(documents.privacy, privacy(QStringLiteral("Gizlilik Politikasi"), kDefaultPrivacyHtml));
        QCOMPARE(documents.terms, terms(QStringLiteral("Hizmet Sartlari"), kDefaultTermsHtml));
        QCOMPARE(documents.support, support(QStringLiteral("Destek"), kDefaultSupportHtml));
    }

    void fromGroup_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<LegalDocuments>("expected");

        // The seventh entry tries to change a label. Its value "Baska" must appear nowhere in the
        // result.
        QTest::newRow("all six entries replace titles and html, labels stay")
            << QByteArray(R"([
                {"key": "legal.privacy_title", "value": "Gizlilik Bildirimi"},
                {"key": "legal.privacy_content_html", "value": "<p>P</p>"},
                {"key": "legal.terms_title", "value": "Kosullar"},
                {"key": "legal.terms_content_html", "value": "<p>T</p>"},
                {"key": "legal.support_title", "value": "Yardim"},
                {"key": "legal.support_content_html", "value": "<p>S</p>"},
                {"key": "legal.privacy_label", "value": "Baska"}])")
            << LegalDocuments{privacy(QStringLiteral("Gizlilik Bildirimi"), QStringLiteral("<p>P</p>")),
                              terms(QStringLiteral("Kosullar"), QStringLiteral("<p>T</p>")),
                              support(QStringLiteral("Yardim"), QStringLiteral("<p>S</p>"))};
        QTest::newRow("empty array keeps every default") << QByteArray("[]") << defaultLegalDocuments();
        // Trimming leaves nothing of this title, and a title that is empty after trimming gives
        // way to the default.
        QTest::newRow("blank title falls back to the default title")
            << QByteArray(R"([{"key": "legal.privacy_title", "value": "  \t\n "}])") << defaultLegalDocuments();
        QTest::newRow("title is trimmed")
            << QByteArray(R"([{"key": "legal.support_title", "value": "  Yardim Merkezi "}])")
            << with({{&LegalDocuments::support, support(QStringLiteral("Yardim Merkezi"), kDefaultSupportHtml)}});
        // HTML follows another rule than titles: an empty text from the server is a deliberate
        // value and replaces the default.
        QTest::newRow("empty html is used, not the default")
            << QByteArray(R"([{"key": "legal.terms_content_html", "value": ""}])")
            << with({{&LegalDocuments::terms, terms(QStringLiteral("Hizmet Sartlari"), QString())}});
        // Blanks and line ends around the HTML stay, whereas a title loses them.
        QTest::newRow("html is not trimmed")
            << QByteArray(R"([{"key": "legal.terms_content_html", "value": "  <p>x</p>\n"}])")
            << with({{&LegalDocuments::terms,
                      terms(QStringLiteral("Hizmet Sartlari"), QStringLiteral("  <p>x</p>\n"))}});
        QTest::newRow("number value becomes its text")
            << QByteArray(R"([{"key": "legal.terms_title", "value": 5}])")
            << with({{&LegalDocuments::terms, terms(QStringLiteral("5"), kDefaultTermsHtml)}});
        // A value that is not a string becomes its JSON text: true gives "true", and the object is
        // written compactly, without the blanks it had in the body.
        QTest::newRow("bool and object values become their text")
            << QByteArray(R"([{"key": "legal.support_title", "value": true},
                              {"key": "legal.support_content_html", "value": {"a": [1, "b"]}}])")
            << with({{&LegalDocuments::support, support(QStringLiteral("true"), QStringLiteral(R"({"a":[1,"b"]})"))}});
        QTest::newRow("later item with the same key wins")
            << QByteArray(R"([{"key": "legal.privacy_title", "value": "Ilk"},
                              {"key": "legal.privacy_title", "value": "Son"}])")
            << with({{&LegalDocuments::privacy, privacy(QStringLiteral("Son"), kDefaultPrivacyHtml)}});
        // The fallback is decided on the last value, not while going through the items. Skipping
        // blank titles on the way would wrongly leave "Ilk" in place.
        QTest::newRow("later blank title still replaces the earlier one")
            << QByteArray(R"([{"key": "legal.privacy_title", "value": "Ilk"},
                              {"key": "legal.privacy_title", "value": " "}])")
            << defaultLegalDocuments();
        // An array that looks like a key and a value is not an entry either. The valid item comes
        // last, which shows that the odd ones are stepped over and do not end the reading.
        QTest::newRow("items that are not objects are skipped")
            << QByteArray(R"([1, "legal.terms_title", null, ["legal.terms_title", "X"], true,
                              {"key": "legal.terms_title", "value": "Kosullar"}])")
            << with({{&LegalDocuments::terms, terms(QStringLiteral("Kosullar"), kDefaultTermsHtml)}});
        // A known key without a usable value counts as empty text, so both HTML texts end up empty
        // instead of falling back to their defaults.
        QTest::newRow("null or absent value is the empty text")
            << QByteArray(R"([{"key": "legal.privacy_content_html", "value": null},
                              {"key": "legal.terms_content_html"}])")
            << with({{&LegalDocuments::privacy, privacy(QStringLiteral("Gizlilik Politikasi"), QString())},
                     {&LegalDocuments::terms, terms(QStringLiteral("Hizmet Sartlari"), QString())}});
        // Without a key there is nothing to assign the value to, so the item has no effect and
        // does not fail the whole group.
        QTest::newRow("null, absent or empty key is skipped")
            << QByteArray(R"([{"key": null, "value": "x"}, {"value": "y"}, {"key": "", "value": "z"}])")
            << defaultLegalDocuments();
    }

    void fromGroup()
    {
        QFETCH(QByteArray, body);
        QFETCH(LegalDocuments, expected);

        const std::optional<LegalDocuments> documents = legalDocumentsFromGroup(Json::parse(body.toStdString()));
        // Must come before the comparisons, which dereference the optional.
        QVERIFY(documents.has_value());
        QCOMPARE(documents->privacy, expected.privacy);
        QCOMPARE(documents->terms, expected.terms);
        QCOMPARE(documents->support, expected.support);
    }

    // A wrong top-level type gives no result at all, unlike "[]", which gives the defaults. The
    // string row holds the characters [] inside JSON quotes and is therefore a string, not an
    // array.
    void fromGroupNotAnArray_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("object") << QByteArray(R"({"key": "legal.terms_title", "value": "x"})");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("string") << QByteArray(R"("[]")");
        QTest::newRow("number") << QByteArray("3");
    }

    void fromGroupNotAnArray()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!legalDocumentsFromGroup(Json::parse(body.toStdString())).has_value());
    }

    // If the server cannot start, the failure here keeps Qt from running the tests.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    // Later checks expect exactly one request, so what an earlier row scripted or sent must not
    // carry over.
    void init() { m_backend.reset(); }

    void fetchReadsTheGroup()
    {
        m_backend.server.script("GET", kLegalPath, 200, parse(R"([{"key": "legal.terms_title", "value": "Kosullar"},
                                          {"key": "legal.terms_content_html", "value": "<p>T</p>"}])"));

        const std::optional<LegalDocuments> documents = test::await(fetchLegalDocuments(m_backend.apiClient()));

        QVERIFY(documents.has_value());
        QCOMPARE(documents->terms, terms(QStringLiteral("Kosullar"), QStringLiteral("<p>T</p>")));
        // The answer mentions only the terms, so the other documents keep their defaults after a
        // fetch too.
        QCOMPARE(documents->privacy, defaultLegalDocuments().privacy);
        QCOMPARE(m_backend.server.requests(kLegalPath).size(), 1);
    }

    // A row fills either jsonBody or rawBody; when rawBody has a value, it decides what the server
    // sends.
    void fetchFailureGivesNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("jsonBody");
        QTest::addColumn<std::optional<QByteArray>>("rawBody");

        const QByteArray array = R"([{"key": "legal.terms_title", "value": "x"}])";
        // The body alone would be a valid group, so only the status can make this row fail.
        QTest::newRow("server error with an array body") << 500 << array << std::optional<QByteArray>();
        QTest::newRow("not found") << 404 << QByteArray("null") << std::optional<QByteArray>();
        // Here the status is fine and the shape of the body is what must be refused.
        QTest::newRow("object body") << 200 << QByteArray(R"({"items": []})") << std::optional<QByteArray>();
        QTest::newRow("json null body") << 200 << QByteArray("null") << std::optional<QByteArray>();
        QTest::newRow("body that is not json") << 200 << QByteArray() << std::optional<QByteArray>("[oops");
    }

    void fetchFailureGivesNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, jsonBody);
        QFETCH(std::optional<QByteArray>, rawBody);

        DevServer::Script script;
        script.path = kLegalPath;
        script.status = status;
        if (rawBody) {
            // Sent as it is, since "[oops" cannot be expressed as a Json value.
            script.rawBody = rawBody;
        } else {
            // Parsed only in this branch: the raw row leaves jsonBody empty, and empty text is not
            // valid JSON.
            script.body = Json::parse(jsonBody.toStdString());
        }
        m_backend.server.script(script);

        // Starts with a value on purpose. If it began empty, the check for an empty result would
        // pass even when nothing had been assigned.
        std::optional<LegalDocuments> documents = defaultLegalDocuments();
        QVERIFY_THROWS_NO_EXCEPTION(documents = test::await(fetchLegalDocuments(m_backend.apiClient())));
        QVERIFY(!documents.has_value());
        // One request also means that a failed fetch is not repeated.
        QCOMPARE(m_backend.server.requests(kLegalPath).size(), 1);
    }

    void fetchWithoutServerGivesNone_data()
    {
        QTest::addColumn<QString>("baseUrl");
        // Asked for at run time, because a fixed port number might be in use on some machine; 0
        // would mean that none was found.
        const quint16 port = test::closedLoopbackPort();
        QVERIFY(port != 0);
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1").arg(port);
        QTest::newRow("base url that is not a url") << QStringLiteral("not a url");
    }

    void fetchWithoutServerGivesNone()
    {
        QFETCH(QString, baseUrl);
        std::optional<LegalDocuments> documents = defaultLegalDocuments();
        // This client is built for the row's address and does not use m_backend's server, so no
        // answer is scripted.
        QVERIFY_THROWS_NO_EXCEPTION(documents =
                                        test::await(fetchLegalDocuments(test::BackendFixture::apiClientFor(baseUrl))));
        QVERIFY(!documents.has_value());
    }

private:
    // Shared by the fetch tests; the parsing tests do not touch it.
    test::BackendFixture m_backend;
};

QTEST_GUILESS_MAIN(TestLegalDocuments)
#include "tst_legal_documents.moc"
