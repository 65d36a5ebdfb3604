/*
 * Checks the saved-client list at two levels: the functions that parse, serialise, date, record
 * and filter entries, and the store that keeps the list in a preference. Tests write lists as
 * short code strings, which one helper expands into entries and another folds back, so a single
 * comparison covers order, code and favourite flag, but not name or date. The store cases seed the
 * preference as raw text, drive the store through awaited calls and then parse the stored text
 * again, so they see what was written and not just what the store holds in memory.
 */
#include "remote/workspace/saved_clients.h"
#include "remote/workspace/saved_clients_store.h"

#include "core/json.h"
#include "core/preferences.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/uncaught_errors.h"

#include <QTest>

using namespace lumo;

namespace {

// Entries from codes; a trailing "*" marks a favourite.
QList<SavedClient> clients(const QStringList &spec)
{
    QList<SavedClient> list;
    for (const QString &item : spec) {
        // "1111111*" becomes code 1111111 with the flag set. The name is derived from the code and
        // the date is the same for all entries, so a test that needs other values has to write its
        // own JSON.
        const bool favourite = item.endsWith(QLatin1Char('*'));
        const QString code = favourite ? item.chopped(1) : item;
        list.append(SavedClient{code, QStringLiteral("Cihaz ") + code, QStringLiteral("2024-05-01 14:03"), favourite});
    }
    return list;
}

// Undoes clients() for code and flag. Name and date are dropped, so a change in either goes
// unnoticed unless a test compares it separately.
QStringList describe(const QList<SavedClient> &list)
{
    QStringList out;
    for (const SavedClient &client : list) {
        out.append(client.code + (client.isFavorite ? QStringLiteral("*") : QString()));
    }
    return out;
}

// Goes through Preferences::openDefault() instead of the store under test. A missing value comes
// back as an empty string, which readSavedClients() treats as an error and not as an empty list.
QString storedText()
{
    return Preferences::openDefault()->string(QString::fromLatin1(kViewerHistoryKey)).value_or(QString());
}

// Takes raw text so that malformed histories can be seeded too, and waits for the write to finish
// so that a store created afterwards finds it.
void store(const QString &text)
{
    test::await(Preferences::openDefault()->setString(QString::fromLatin1(kViewerHistoryKey), text));
}

} // namespace

class TestSavedClients final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test function.
    void init() { m_config.resetProcessState(); }

    void readsStoredEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Two kinds of failure are kept apart: a bad element raises skipped and leaves the error
        // empty, while text that is not a JSON array sets the error, with nothing counted as
        // skipped.
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("failsAsAWhole");

        // The closing brace is left off on purpose so that rows can append more keys; each row has
        // to close the object itself.
        const QString good = QStringLiteral(R"({"code":"1111111","name":"Cihaz 1111111","date":"2024-05-01 14:03")");
        QTest::newRow("empty array") << "[]" << QStringList() << 0 << false;
        QTest::newRow("favourite") << "[" + good + R"(,"isFavorite":true}])" << QStringList{"1111111*"} << 0 << false;
        QTest::newRow("isFavorite missing reads false") << "[" + good + "}]" << QStringList{"1111111"} << 0 << false;
        QTest::newRow("isFavorite null reads false")
            << "[" + good + R"(,"isFavorite":null}])" << QStringList{"1111111"} << 0 << false;
        // Only a JSON true makes a favourite. A flag of the wrong type costs the flag but not the
        // entry, unlike a code or date of the wrong type, which drops the entry.
        QTest::newRow("isFavorite as text is not a favourite")
            << "[" + good + R"(,"isFavorite":"true"}])" << QStringList{"1111111"} << 0 << false;
        QTest::newRow("other keys ignored")
            << "[" + good + R"(,"password":"x","extra":[1]}])" << QStringList{"1111111"} << 0 << false;
        QTest::newRow("entry without code skipped, the rest kept")
            << R"([{"name":"Cihaz 1","date":"d"},)" + good +
                   R"(,"isFavorite":true},{"code":"2222222","name":"Cihaz 2222222","date":"x"}])"
            << QStringList{"1111111*", "2222222"} << 1 << false;
        QTest::newRow("numeric code skipped") << R"([{"code":2222222,"name":"Cihaz 2222222","date":"x"},)" + good + "}]"
                                              << QStringList{"1111111"} << 1 << false;
        QTest::newRow("date of the wrong type skipped")
            << "[" + good + R"(},{"code":"3","name":"n","date":null}])" << QStringList{"1111111"} << 1 << false;
        // The number, the string, the null and the array are counted one by one, which gives 4;
        // the object after them is still read.
        QTest::newRow("elements that are not objects skipped")
            << "[1, \"x\", null, [], " + good + "}]" << QStringList{"1111111"} << 4 << false;
        QTest::newRow("not JSON") << "[{\"code\":" << QStringList() << 0 << true;
        QTest::newRow("an object, not an array") << good + "}" << QStringList() << 0 << true;
        // Empty text is an error, whereas "[]" is a valid list that happens to have no entries.
        QTest::newRow("empty text") << "" << QStringList() << 0 << true;
    }

    void readsStoredEntries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(int, skipped);
        QFETCH(bool, failsAsAWhole);

        const SavedClientsRead read = readSavedClients(text);
        QCOMPARE(describe(read.clients), expected);
        QCOMPARE(read.skipped, skipped);
        QCOMPARE(!read.error.isEmpty(), failsAsAWhole);
    }

    // Writes 60 codes from 1000000 upwards and reads them back: the leading ones survive and the
    // tail is cut. The round trip does not tell whether writing or reading does the cutting.
    void readKeepsAtMostFiftyEntries()
    {
        QStringList codes;
        for (int i = 0; i < 60; ++i) {
            codes.append(QString::number(1000000 + i));
        }
        const SavedClientsRead read = readSavedClients(savedClientsText(clients(codes)));
        QCOMPARE(describe(read.clients), codes.mid(0, kMaxSavedClients));
    }

    void writesKeysInOrderAndFavouriteAsBoolean()
    {
        // Read back without the flag: written with an explicit false.
        const SavedClientsRead read = readSavedClients(QStringLiteral(
            R"([{"isFavorite":null,"date":"2024-05-01 14:03","name":"Cihaz 1234567","code":"1234567"}])"));
        // The input has its keys in reverse order, and the comparison is on the exact text, so key
        // order and the absence of spaces are both part of the stored format.
        QCOMPARE(savedClientsText(read.clients),
                 QStringLiteral(
                     R"([{"code":"1234567","name":"Cihaz 1234567","date":"2024-05-01 14:03","isFavorite":false}])"));
    }

    // Seconds are cut off, not rounded: 14:03:59 gives 14:03. Hours and minutes are padded to two
    // digits, so midnight reads 00:00.
    void dateIsLocalMinutes()
    {
        QCOMPARE(savedClientDate(QDateTime(QDate(2024, 5, 1), QTime(14, 3, 59))), QStringLiteral("2024-05-01 14:03"));
        QCOMPARE(savedClientDate(QDateTime(QDate(2024, 12, 31), QTime(0, 0))), QStringLiteral("2024-12-31 00:00"));
    }

    void recording_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("first entry") << QStringList() << "1234567" << QStringList{"1234567"};
        QTest::newRow("new code goes to the front")
            << QStringList{"1111111", "2222222"} << "3333333" << QStringList{"3333333", "1111111", "2222222"};
        QTest::newRow("reconnect moves to the front and keeps the favourite")
            << QStringList{"1111111", "2222222*", "3333333"} << "2222222"
            << QStringList{"2222222*", "1111111", "3333333"};
        // The plain entry comes before the starred one and the result has no star, so here the
        // first match decides the flag and the later favourite is lost.
        QTest::newRow("duplicates of the code are all removed")
            << QStringList{"1111111", "2222222", "1111111*"} << "1111111" << QStringList{"1111111", "2222222"};

        QStringList fifty;
        for (int i = 0; i < kMaxSavedClients; ++i) {
            fifty.append(QString::number(1000000 + i));
        }
        // The oldest entry, at the end, gets the star. After recording, 9999999 leads, the starred
        // entry is gone and the length is still kMaxSavedClients.
        QStringList full = fifty;
        full.last() += QLatin1Char('*');
        QStringList expected = fifty.mid(0, kMaxSavedClients - 1);
        expected.prepend(QStringLiteral("9999999"));
        QTest::newRow("a 51st code drops the oldest even when it is a favourite") << full << "9999999" << expected;
    }

    void recording()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, code);
        QFETCH(QStringList, after);

        const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5));
        // The seeded entries carry a 2024 date, so the date check below shows that a reconnect
        // stamps the entry anew. The name check can't tell a kept name from a rebuilt one, because
        // both read the same.
        const QList<SavedClient> recorded = withRecordedClient(clients(before), code, now);
        QCOMPARE(describe(recorded), after);
        QCOMPARE(recorded.first().name, QStringLiteral("Cihaz ") + code);
        QCOMPARE(recorded.first().date, QStringLiteral("2025-01-02 03:04"));
    }

    void filterAndOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        const QStringList stored{"1234567", "7654321*", "5512399", "1239999*"};
        QTest::newRow("no search: favourites first, stored order kept")
            << stored << "" << QStringList{"7654321*", "1239999*", "1234567", "5512399"};
        QTest::newRow("every name matches cihaz")
            << stored << "cihaz" << QStringList{"7654321*", "1239999*", "1234567", "5512399"};
        QTest::newRow("name match ignores case") << stored << "CIHAZ 55" << QStringList{"5512399"};
        // 5512399 matches in the middle of the code, 7654321 does not match at all, and the
        // favourite 1239999 moves ahead of 1234567 although it is stored later.
        QTest::newRow("code contains 123") << stored << "123" << QStringList{"1239999*", "1234567", "5512399"};
        QTest::newRow("grouped form with spaces matches nothing") << stored << "1 234" << QStringList();
        QTest::newRow("not trimmed") << stored << "123 " << QStringList();
    }

    void filterAndOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QCOMPARE(describe(shownSavedClients(clients(stored), search)), shown);
    }

    // One broken element must not cost the readable ones at the next write, and a change made
    // before the first load must not write over entries it never read.
    void storeKeepsReadableEntriesOnTheNextWrite_data()
    {
        // Both rows expect the same final text, so record() has to bring in the stored entries
        // itself when nothing was loaded before.
        QTest::addColumn<bool>("loadFirst");
        QTest::newRow("after the load") << true;
        QTest::newRow("before any load") << false;
    }

    void storeKeepsReadableEntriesOnTheNextWrite()
    {
        QFETCH(bool, loadFirst);
        store(QStringLiteral(R"([{"code":"1111111","name":"Cihaz 1111111","date":"a","isFavorite":true},)"
                             R"({"code":{"x":1},"name":"Cihaz ?","date":"b"},)"
                             R"({"code":"2222222","name":"Cihaz 2222222","date":"c"}])"));

        SavedClientsStore saved(m_config.preferences);
        if (loadFirst) {
            test::await(saved.load());
            QCOMPARE(describe(saved.clients()), (QStringList{"1111111*", "2222222"}));
        }
        test::await(saved.record(QStringLiteral("3333333")));

        QCOMPARE(describe(readSavedClients(storedText()).clients), (QStringList{"3333333", "1111111*", "2222222"}));
        // The write is made from the entries that could be read, so the element whose code was an
        // object is gone from the stored text.
        QCOMPARE(readSavedClients(storedText()).skipped, 0);
    }

    void storeReplacesAnUnusableValueAtTheNextWrite()
    {
        store(QStringLiteral("{not json"));
        QString reported;
        SavedClientsStore saved(m_config.preferences);
        {
            // The collector lives only in this block, so the message is copied out before it ends.
            // value(0) gives an empty string when nothing was reported, and the check below then
            // fails instead of reading out of range.
            const test::UncaughtErrors uncaught;
            test::await(saved.load());
            reported = uncaught.errors().value(0);
        }
        QVERIFY(saved.clients().isEmpty());
        QVERIFY(reported.contains(QLatin1String("viewer_history")));

        test::await(saved.record(QStringLiteral("1234567")));
        QCOMPARE(describe(readSavedClients(storedText()).clients), QStringList{"1234567"});
    }

    void storeFavouriteAndRemovalAreWritten()
    {
        store(savedClientsText(clients({"1111111", "2222222", "3333333"})));
        SavedClientsStore saved(m_config.preferences);
        test::await(saved.load());

        test::await(saved.toggleFavorite(QStringLiteral("2222222")));
        // The new favourite stays in second place: favourites come first only in the list made for
        // display, never in the stored order.
        QCOMPARE(describe(readSavedClients(storedText()).clients), (QStringList{"1111111", "2222222*", "3333333"}));
        test::await(saved.remove(QStringLiteral("1111111")));
        QCOMPARE(describe(readSavedClients(storedText()).clients), (QStringList{"2222222*", "3333333"}));
        QCOMPARE(describe(saved.clients()), (QStringList{"2222222*", "3333333"}));
    }

private:
    // The stores under test get these preferences while the helpers call openDefault(); the checks
    // mean something only as long as both lead to the same stored values.
    test::IsolatedConfig m_config;
};

// No widgets are created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSavedClients)
#include "tst_saved_clients.moc"
