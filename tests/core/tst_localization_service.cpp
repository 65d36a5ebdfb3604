/*
 * Checks how the language and its texts are chosen from three sources: the code stored in the
 * preferences, the settings group sent by the server, and the built-in languages. The static
 * parsers are tested by themselves first, then whole loads through a development server whose
 * reply a test can script. init() resets the backend and then builds a new service on it, so tests
 * that store a code or script a reply do so before they call loadLocale(). The last tests cover
 * changing the language, failed writes and a service destroyed during a load.
 */
#include "core/api_client.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "support/test_env.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace lumo;
using lumo::test::DevServer;

namespace {

const QString kGroupPath = QStringLiteral("/api/settings/group/localization");
const QString kFallback = QStringLiteral("Tamam (yedek)");

// Marks table rows that leave the server's own sample group in place.
const QByteArray kSampleGroup = "sample";

Json item(const std::string &key, const std::string &value)
{
    return Json{{"key", key}, {"value", value}};
}

// The tr and en texts end in an exclamation mark, unlike those of the server's sample group. A row
// that expects "Tamam!" therefore proves that the scripted group was used, and "Tamam" that the
// sample was.
const std::string kTranslations = R"({"tr":{"common.ok":"Tamam!"},"en":{"common.ok":"OK!"},"fr":{"common.ok":"Bien"}})";

// A group as the server would send it; `defaultLocale` null leaves that item out.
QByteArray groupBody(const std::string &languages, const char *defaultLocale)
{
    // The languages and translations are JSON documents carried as text in the value of an item,
    // so the service has to parse twice. This also lets a row put broken JSON into one item while
    // the group itself stays valid.
    Json body = Json::array({item("localization.languages", languages)});
    if (defaultLocale != nullptr) {
        body.push_back(item("localization.default_locale", defaultLocale));
    }
    body.push_back(item("localization.translations", kTranslations));
    return dumpJsonBytes(body);
}

// The strings are taken by value, so the coroutine frame owns them while the write is suspended.
QCoro::Task<> storeString(QString key, QString value)
{
    co_await Preferences::openDefault()->setString(key, value);
}

// A loopback address where nothing listens.
QString closedLoopbackUrl()
{
    const quint16 port = test::closedLoopbackPort();
    // An empty result means that no port was found; loadLocale() checks for it before using the
    // address.
    return port == 0 ? QString() : QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QStringList codesOf(const QList<AppLanguage> &languages)
{
    QStringList codes;
    for (const AppLanguage &language : languages) {
        codes << language.code;
    }
    return codes;
}

QStringList describe(const QList<AppLanguage> &languages)
{
    QStringList lines;
    for (const AppLanguage &language : languages) {
        lines << language.code + QLatin1Char('/') + language.name;
    }
    return lines;
}

// One line per table, "code:key=text,key=text" with keys sorted, lines sorted.
QStringList describe(const LocalizationService::Translations &translations)
{
    QStringList lines;
    for (auto table = translations.cbegin(); table != translations.cend(); ++table) {
        QStringList entries;
        for (auto text = table->cbegin(); text != table->cend(); ++text) {
            entries << text.key() + QLatin1Char('=') + text.value();
        }
        // Sorting the entries here and the lines below keeps the comparison independent of the
        // order in which the containers are walked.
        entries.sort();
        lines << table.key() + QLatin1Char(':') + entries.join(QLatin1Char(','));
    }
    lines.sort();
    return lines;
}

std::optional<QString> optionalText(const QString &text)
{
    // A null QString stands for "no value" in the tables, while an empty or blank one is passed on
    // as real text. That is why this asks isNull() and not isEmpty().
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

class TestLocalizationService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_server.errorString())); }

    void init()
    {
        m_backend.reset();
        // Built after the reset, since the service is handed the preferences and the client that
        // the backend holds at this point.
        m_service = std::make_unique<LocalizationService>(m_backend.config.preferences, m_backend.client);
    }

    // The service goes before the next init() resets the backend it works on.
    void cleanup() { m_service.reset(); }

    void parseLanguages_data()
    {
        QTest::addColumn<QString>("text"); // null: none
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none") << QString() << QStringList();
        QTest::newRow("blank") << QStringLiteral(" \n ") << QStringList();
        QTest::newRow("not JSON") << QStringLiteral("tr,en") << QStringList();
        QTest::newRow("JSON object instead of list") << QStringLiteral(R"({"code":"tr"})") << QStringList();
        QTest::newRow("empty list") << QStringLiteral("[]") << QStringList();
        // An entry without a name shows its code in upper case: "TR" gives the code tr and the
        // name TR.
        QTest::newRow("code text and object without name")
            << QStringLiteral(R"(["TR", {"code": "fr"}])") << QStringList{"tr/TR", "fr/FR"};
        QTest::newRow("codes trimmed and lower-cased, names trimmed")
            << QStringLiteral(R"([" En ", {"code": " DE ", "name": "  Deutsch "}])")
            << QStringList{"en/EN", "de/Deutsch"};
        // A name of blanks and a null name are treated like a missing one.
        QTest::newRow("blank name gives the upper-case code")
            << QStringLiteral(R"([{"code": "it", "name": "   "}, {"code": "es", "name": null}])")
            << QStringList{"it/IT", "es/ES"};
        // Of the ten entries only the last has a usable code. The others are skipped one by one,
        // and a bad entry does not spoil the list.
        QTest::newRow("empty codes and other kinds skipped")
            << QStringLiteral(R"(["", "  ", {"name": "X"}, {"code": ""}, {"code": null}, 5, null, true, ["de"], "tr"])")
            << QStringList{"tr/TR"};
        // Codes that are equal after lower-casing are not merged, so code that uses the list has
        // to cope with repeats.
        QTest::newRow("duplicates kept in order") << QStringLiteral(R"(["tr", "TR", {"code": "tr", "name": "Türkçe"}])")
                                                  << QStringList{"tr/TR", "tr/TR", QStringLiteral("tr/Türkçe")};
        // 100,000 levels would exhaust the stack of an unbounded recursive parser; here the text
        // simply gives an empty list.
        QTest::newRow("deeply nested list")
            << QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) << QStringList();
        // The complete entry "tr" at the front is not rescued: a text that does not parse as a
        // whole gives no languages.
        QTest::newRow("truncated JSON") << QStringLiteral(R"(["tr", {"code": "en")") << QStringList();
    }

    void parseLanguages()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(LocalizationService::parseLanguages(optionalText(text))), expected);
    }

    void parseTranslations_data()
    {
        QTest::addColumn<QString>("text"); // null: none
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none") << QString() << QStringList();
        QTest::newRow("blank") << QStringLiteral("   ") << QStringList();
        QTest::newRow("not JSON") << QStringLiteral("en: hello") << QStringList();
        QTest::newRow("JSON list instead of object") << QStringLiteral(R"([{"en": {"a": "A"}}])") << QStringList();
        // Only the language code is normalised. The text " B " keeps its blanks, as they may be
        // intended.
        QTest::newRow("language codes trimmed and lower-cased")
            << QStringLiteral(R"({" EN ": {"a": "A"}, "tr": {"a": "Á", "b": " B "}})")
            << QStringList{"en:a=A", QStringLiteral("tr:a=Á,b= B ")};
        // A null value still leaves an entry, with empty text; translate() later treats that as
        // missing and shows the fallback.
        QTest::newRow("null value gives empty text, scalars become text")
            << QStringLiteral(R"({"en": {"a": null, "n": 5, "t": true}})") << QStringList{"en:a=,n=5,t=true"};
        QTest::newRow("tables that are not objects skipped")
            << QStringLiteral(R"({"en": "x", "tr": ["a"], "de": null, "fr": {"a": "b"}})") << QStringList{"fr:a=b"};
        // The second table replaces the first instead of being merged into it: key b of "en" is
        // gone once "EN" has been read.
        QTest::newRow("later same code replaces the whole table")
            << QStringLiteral(R"({"en": {"a": "1", "b": "2"}, "EN": {"a": "3"}})") << QStringList{"en:a=3"};
        // A language with an empty table stays in the result, so a present table does not mean
        // that it holds texts.
        QTest::newRow("empty table kept") << QStringLiteral(R"({"en": {}})") << QStringList{"en:"};
        QTest::newRow("deeply nested object") << QStringLiteral(R"({"en":)") + QString(100000, QLatin1Char('[')) +
                                                     QString(100000, QLatin1Char(']')) + QLatin1Char('}')
                                              << QStringList();
    }

    void parseTranslations()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(LocalizationService::parseTranslations(optionalText(text))), expected);
    }

    // Each row: what is stored, what the server does, and the state loadLocale leaves behind.
    void loadLocale_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // kSampleGroup: the server's own group; not JSON: sent as text
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("okText"); // translate("common.ok", kFallback)

        // The languages expected when no usable list arrives. Their order matters, since the first
        // one is the last resort for an unknown code.
        const QStringList builtIn{"tr", "en"};
        const QByteArray trEnDefaultTr = groupBody(R"(["tr", "en"])", "tr");

        QTest::newRow("nothing stored, server unreachable: built-in en with fallbacks")
            << QString() << false << 200 << kSampleGroup << "en" << builtIn << kFallback;
        // The stored de is not among the built-in languages, so the choice falls to the first of
        // them, tr, and not to the en used when nothing is stored.
        QTest::newRow("stored de, server unreachable: first built-in language")
            << "de" << false << 200 << kSampleGroup << "tr" << builtIn << kFallback;
        QTest::newRow("nothing stored: the server's default wins over built-in en")
            << QString() << true << 200 << kSampleGroup << "tr" << builtIn << "Tamam";
        QTest::newRow("stored upper case with a blank is used")
            << "EN " << true << 200 << kSampleGroup << "en" << builtIn << "OK";
        // A stored code that is not offered gives way to the server's default, which is tried
        // before the first language of the list.
        QTest::newRow("stored de not offered: default tr")
            << "de" << true << 200 << trEnDefaultTr << "tr" << builtIn << "Tamam!";
        QTest::newRow("stored offered code kept against another default")
            << "tr" << true << 200 << groupBody(R"(["tr", "en"])", "en") << "tr" << builtIn << "Tamam!";
        // Neither the stored de nor the default it is offered, so the first entry, fr, is used.
        // The list puts fr ahead of the built-in en to tell the two rules apart.
        QTest::newRow("stored de, default not offered either: first offered language")
            << "de" << true << 200 << groupBody(R"([{"code": "fr", "name": "Français"}, "en"])", "it") << "fr"
            << QStringList{"fr", "en"} << "Bien";
        // Compare the row above: the default is just as useless, but the current en is on offer
        // and stays, although tr comes first in the list.
        QTest::newRow("nothing stored, default not offered: built-in en kept")
            << QString() << true << 200 << groupBody(R"(["tr", "en"])", "fr") << "en" << builtIn << "OK!";
        // Here the current en is not on offer and there is no default, so the first entry wins.
        QTest::newRow("nothing stored, no default, en not offered: first offered language")
            << QString() << true << 200 << groupBody(R"(["fr", "tr"])", nullptr) << "fr" << QStringList{"fr", "tr"}
            << "Bien";
        QTest::newRow("default trimmed and lower-cased")
            << "de" << true << 200 << groupBody(R"(["tr", "en"])", " TR ") << "tr" << builtIn << "Tamam!";
        // An empty or unreadable language list does not replace the built-in one, but the
        // translations of the same group are still taken over, as the text "OK!" shows.
        QTest::newRow("empty language list keeps the built-in ones")
            << QString() << true << 200 << groupBody("[]", nullptr) << "en" << builtIn << "OK!";
        QTest::newRow("language list that is no JSON keeps the built-in ones")
            << QString() << true << 200 << groupBody("fr,de", nullptr) << "en" << builtIn << "OK!";

        const Json capitalised = Json::array({
            Json{{"Key", "localization.languages"}, {"Value", R"(["en", "fr"])"}},
            Json{{"Key", "localization.default_locale"}, {"Value", "fr"}},
            Json{{"Key", "localization.translations"}, {"Value", kTranslations}},
        });
        // The fr default and the list can only have been read through the capitalised names, as no
        // item has the lower-case ones.
        QTest::newRow("capitalised Key and Value")
            << "de" << true << 200 << dumpJsonBytes(capitalised) << "fr" << QStringList{"en", "fr"} << "Bien";

        Json lowerWins = Json::parse(trEnDefaultTr.toStdString());
        lowerWins.push_back(
            Json{{"Key", "unused"}, {"key", "localization.default_locale"}, {"Value", "tr"}, {"value", "en"}});
        // The appended item counts as default_locale = en through its lower-case fields. Had Key
        // won, the item would be ignored and tr would stay; had Value won, the result would be tr
        // as well.
        QTest::newRow("key and value win over Key and Value")
            << "de" << true << 200 << dumpJsonBytes(lowerWins) << "en" << builtIn << "OK!";

        Json lastWins = Json::parse(groupBody(R"(["tr", "en"])", "en").toStdString());
        lastWins.push_back(item("localization.default_locale", "tr"));
        lastWins.push_back(Json{{"key", ""}, {"value", "en"}});
        // The default appears first as en and then as tr, and the later one counts. The item with
        // the empty key follows with en, so taking it for a default would show up in the code.
        QTest::newRow("last item of a key wins, empty keys skipped")
            << "de" << true << 200 << dumpJsonBytes(lastWins) << "tr" << builtIn << "Tamam!";

        // The object would be a valid item inside a list, but by itself it is ignored: its default
        // en is not used, and tr comes from the built-in list.
        QTest::newRow("body is an object: only the fix-up runs")
            << "de" << true << 200 << dumpJsonBytes(item("localization.default_locale", "en")) << "tr" << builtIn
            << kFallback;
        Json withStray = Json::parse(groupBody(R"(["fr"])", "fr").toStdString());
        withStray.push_back("stray");
        // One stray element rejects the whole group, although the items before it are well formed.
        // Neither fr nor its texts are taken over.
        QTest::newRow("list holding a non-object: only the fix-up runs")
            << "de" << true << 200 << dumpJsonBytes(withStray) << "tr" << builtIn << kFallback;
        // The body is usable, so only the status can be the reason why fr is not adopted.
        QTest::newRow("error status: only the fix-up runs")
            << "de" << true << 500 << groupBody(R"(["fr"])", "fr") << "tr" << builtIn << kFallback;
        QTest::newRow("body not JSON: only the fix-up runs")
            << "de" << true << 200 << QByteArray("<html>maintenance</html>") << "tr" << builtIn << kFallback;
    }

    void loadLocale()
    {
        QFETCH(QString, stored);
        QFETCH(bool, serverUp);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QStringList, languages);
        QFETCH(QString, okText);

        if (!stored.isNull()) {
            // Stored before loadLocale() runs, as that is where the code is read.
            test::await(storeString(QString::fromLatin1(prefs::kLocaleCode), stored));
        }
        if (!serverUp) {
            const QString closed = closedLoopbackUrl();
            QVERIFY(!closed.isEmpty());
            // The client is redirected after init() has already handed it to the service, so the
            // service has to use the changed address for its request.
            m_backend.client->setBaseUrl(closed);
        } else if (body != kSampleGroup) {
            DevServer::Script script;
            script.path = kGroupPath;
            script.status = status;
            // Parsed with exceptions switched off. A body that is no JSON is sent as raw bytes,
            // and any other goes through the script's JSON field.
            const Json json = Json::parse(body.toStdString(), nullptr, false);
            if (json.is_discarded()) {
                script.rawBody = body;
            } else {
                script.body = json;
            }
            m_server.script(script);
        }

        // The spy has to be connected before the load, or the signal would be missed.
        QSignalSpy changed(&service(), &LocalizationService::changed);
        test::await(service().loadLocale());

        // One notification per load, in the failing rows too, since the fix-up may have changed
        // the language even then.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service().currentCode(), code);
        QCOMPARE(codesOf(service().languages()), languages);
        QCOMPARE(service().translate(QStringLiteral("common.ok"), kFallback), okText);
        if (serverUp) {
            // The request count is checked only for a reachable server; this also shows that the
            // expected path was used and that nothing was retried.
            QCOMPARE(m_server.requests(kGroupPath).size(), 1);
        }
    }

    void failedLoadKeepsLanguagesAndTranslations()
    {
        // Nothing is stored in this test, so the offered default fr replaces the built-in en.
        m_server.script("GET", kGroupPath, 200, Json::parse(groupBody(R"(["fr", "tr"])", "fr").toStdString()));
        test::await(service().fetchServerTranslations());
        QCOMPARE(service().currentCode(), QStringLiteral("fr"));
        // Kept as text, so the comparison after the failed fetch covers each table and entry and
        // not just one key.
        const QStringList loaded = describe(service().translations());

        // A failed reply has to leave the languages and texts of the last good load in place,
        // instead of falling back to the built-in state.
        m_server.script("GET", kGroupPath, 503, Json{{"message", "down"}});
        test::await(service().fetchServerTranslations());
        QCOMPARE(codesOf(service().languages()), (QStringList{"fr", "tr"}));
        QCOMPARE(describe(service().translations()), loaded);
        QCOMPARE(service().translate(QStringLiteral("common.ok"), kFallback), QStringLiteral("Bien"));

        // A group without translations replaces the map with an empty one.
        m_server.script("GET", kGroupPath, 200, Json::array({item("localization.languages", R"(["fr", "tr"])")}));
        test::await(service().fetchServerTranslations());
        // The contrast to the failure above: a successful reply that lacks translations counts as
        // news and clears the old texts.
        QVERIFY(service().translations().isEmpty());
        QCOMPARE(service().translate(QStringLiteral("common.ok"), kFallback), kFallback);
    }

    void translate_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QString fallback = QStringLiteral("Yedek");
        QTest::newRow("text returned untrimmed") << "en"
                                                 << "padded"
                                                 << "  Hi  ";
        QTest::newRow("blank translation shows the fallback") << "en"
                                                              << "blank" << fallback;
        QTest::newRow("null translation shows the fallback") << "en"
                                                             << "null" << fallback;
        QTest::newRow("missing key shows the fallback") << "en"
                                                        << "missing" << fallback;
        // The language de is offered but has no table, and the key exists for en. The text must
        // not be borrowed from the other language.
        QTest::newRow("language without a table shows the fallback") << "de"
                                                                     << "padded" << fallback;
    }

    void translate()
    {
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        const std::string translations = R"({"en": {"padded": "  Hi  ", "blank": " \t ", "null": null}})";
        m_server.script("GET", kGroupPath, 200,
                        Json::array({item("localization.languages", R"(["en", "de"])"),
                                     item("localization.translations", translations)}));
        // The reply names no default, so the stored code decides which of the two languages is
        // used.
        test::await(storeString(QString::fromLatin1(prefs::kLocaleCode), stored));
        test::await(service().loadLocale());
        // Guards the row itself: with another language active, a fallback could appear for the
        // wrong reason.
        QCOMPARE(service().currentCode(), stored);
        QCOMPARE(service().translate(key, QStringLiteral("Yedek")), expected);
    }

    void changeLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<bool>("notified"); // and stored

        // These rows start from a service that has not loaded anything, so the current code is the
        // built-in en and the languages on offer are tr and en.
        QTest::newRow("current language in upper case") << "EN"
                                                        << "en" << false;
        QTest::newRow("language not offered") << "de"
                                              << "en" << false;
        QTest::newRow("blank") << "  "
                               << "en" << false;
        // The input is normalised before it is compared with the offered codes, and the normalised
        // form is what gets stored.
        QTest::newRow("offered language, trimmed and lower-cased") << " TR "
                                                                   << "tr" << true;
    }

    void changeLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, expectedCode);
        QFETCH(bool, notified);

        QSignalSpy changed(&service(), &LocalizationService::changed);
        test::await(service().changeLanguage(code));

        QCOMPARE(service().currentCode(), expectedCode);
        // A request that changes nothing stays silent, so listeners do not refresh without need.
        QCOMPARE(changed.count(), notified ? 1 : 0);
        const QByteArray file = m_backend.config.preferencesText();
        if (notified) {
            QVERIFY2(file.contains("lumo_locale_code=" + expectedCode.toLatin1()), file.constData());
        } else {
            // The key must be absent, not merely unchanged: writing it for a refused request would
            // turn the built-in language into one the user picked.
            QVERIFY2(!file.contains("lumo_locale_code"), file.constData());
        }
    }

    // The server's default only replaces the built-in language, never one the user picked.
    void chosenLanguageSurvivesRestartAgainstServerDefault()
    {
        test::await(service().loadLocale());
        // Nothing is stored yet, so the server's default tr replaces en. Choosing en afterwards is
        // thus a real change that has to be written.
        QCOMPARE(service().currentCode(), QStringLiteral("tr"));
        test::await(service().changeLanguage(QStringLiteral("en")));

        // The next run of the window: a new service over the same preferences file.
        m_service = std::make_unique<LocalizationService>(m_backend.config.openOwnPreferences(), m_backend.client);
        test::await(service().loadLocale());
        // The server still names tr as its default. Without the stored code this load would end at
        // tr, as the first one did.
        QCOMPARE(service().currentCode(), QStringLiteral("en"));
    }

    void failedWriteKeepsNewCodeWithoutNotifying()
    {
        // A folder where the preferences file should be makes every write fail.
        QVERIFY(QDir().mkpath(m_backend.config.preferencesFile()));
        // Removes the folder on each way out, including a failed check, which returns early;
        // otherwise later tests could not write their preferences.
        const auto cleanup = qScopeGuard([this] { QDir(m_backend.config.preferencesFile()).removeRecursively(); });

        QSignalSpy changed(&service(), &LocalizationService::changed);
        // The code is switched before the write is attempted, so the exception leaves the new
        // language active for this run although it was not stored.
        QVERIFY_THROWS_EXCEPTION(PreferencesError, test::await(service().changeLanguage(QStringLiteral("tr"))));
        QCOMPARE(service().currentCode(), QStringLiteral("tr"));
        // The signal comes after the write, so a caller that catches the error has to refresh by
        // itself if it wants to show the new language.
        QCOMPARE(changed.count(), 0);
    }

    // The window that owns the service may go while the translations are still on their way: the
    // load then ends without touching what is gone.
    void serviceGoneDuringLoad()
    {
        DevServer::Script script;
        script.path = kGroupPath;
        script.body = Json::parse(groupBody(R"(["fr", "tr"])", "fr").toStdString());
        // Long enough for the service to be destroyed between the arrival of the request and the
        // reply.
        script.delayMs = 300;
        m_server.script(script);

        auto gone = std::make_unique<LocalizationService>(m_backend.config.preferences, m_backend.client);
        QSignalSpy changed(gone.get(), &LocalizationService::changed);
        QCoro::Task<> load = gone->loadLocale();
        // The load has to be waiting for the server when its owner goes; destroying the service
        // earlier would test a load that had not yet sent its request.
        QVERIFY(m_server.waitForRequests(kGroupPath, 1));
        gone.reset();
        // The task is held here and not by the service, so it can still be awaited. It has to
        // finish normally, without an exception and without using the destroyed object.
        test::await(std::move(load));
        QCOMPARE(changed.count(), 0);
    }

private:
    // Valid between init() and cleanup(); outside them the pointer is null.
    [[nodiscard]] LocalizationService &service() const { return *m_service; }

    // Declared before the service, so that it is destroyed after it.
    test::BackendFixture m_backend;
    DevServer &m_server = m_backend.server;
    // A fresh one per test, on the backend's client.
    std::unique_ptr<LocalizationService> m_service;
};

QTEST_GUILESS_MAIN(TestLocalizationService)
#include "tst_localization_service.moc"
