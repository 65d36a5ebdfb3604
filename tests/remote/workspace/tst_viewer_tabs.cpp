/*
 * Checks two decisions about viewer tabs: which index is selected after a close, and whether a
 * typed code and password may open one more tab. Each _data method fills a table, and the method
 * of the same name runs once per row and compares results. Both work on plain values, so no GUI
 * application is started.
 */
#include "remote/workspace/viewer_tabs.h"

#include <QTest>

using namespace lumo;

// QVariant has to know the enum before it can be a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(lumo::NewTabRefusal)

class TestViewerTabs final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tabs A, B, C (indexes 0, 1, 2) unless a row says otherwise.
    void selectionMovesAfterClose_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("closed");
        // Tabs left after the close, so a valid result lies between 0 and remaining - 1.
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("expected");

        // The number stays 1 but now means another tab: C slid from index 2 into the gap.
        QTest::newRow("B selected, B closed: C moves in") << 1 << 1 << 2 << 1;
        QTest::newRow("B selected, C closed: B stays") << 1 << 2 << 2 << 1;
        // A close to the left shifts the selected tab, so following B means going from 1 to 0.
        QTest::newRow("B selected, A closed: B now first") << 1 << 0 << 2 << 0;
        // Keeping 2 would point past the two tabs left, so the result drops to the last one, 1.
        QTest::newRow("C selected, C closed: left neighbour") << 2 << 2 << 2 << 1;
        QTest::newRow("A selected, A closed: B moves in") << 0 << 0 << 2 << 0;
        QTest::newRow("only tab closed: nothing selected") << 0 << 0 << 0 << -1;
        // -1 is taken as 0; the tab closed at 1 lies to its right, so nothing shifts.
        QTest::newRow("no selection counts as the first") << -1 << 1 << 2 << 0;
        // Index 6 never fitted three tabs; the result must still be the last valid index, 1, not
        // 5.
        QTest::newRow("stale selection past the end is clamped") << 6 << 0 << 2 << 1;
        QTest::newRow("eight tabs, last closed while selected") << 7 << 7 << 7 << 6;
    }

    void selectionMovesAfterClose()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(int, remaining);
        QFETCH(int, expected);

        QCOMPARE(lumo::selectionAfterClose(selected, closed, remaining), expected);
    }

    void entryBecomesTabOrRefusal_data()
    {
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("password");
        // Counts the tabs before the new one is added: 7 leaves room for an eighth, 8 is full.
        QTest::addColumn<int>("openTabs");
        QTest::addColumn<NewTabRefusal>("refusal");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("trimmedPassword");

        QTest::newRow("grouped code, padded password")
            << QStringLiteral("1 234 567") << QStringLiteral(" 12 ") << 0 << NewTabRefusal::none
            << QStringLiteral("1234567") << QStringLiteral("12");
        QTest::newRow("signs and letters dropped")
            << QStringLiteral("12-34 567x") << QStringLiteral("0000") << 3 << NewTabRefusal::none
            << QStringLiteral("1234567") << QStringLiteral("0000");
        // A refused entry still comes back reduced to its digits, here 123456, not as the typed
        // text.
        QTest::newRow("six digits") << QStringLiteral("1 234 56") << QStringLiteral("1234") << 0
                                    << NewTabRefusal::missingCodeOrPassword << QStringLiteral("123456")
                                    << QStringLiteral("1234");
        QTest::newRow("eight digits") << QStringLiteral("12345678") << QStringLiteral("1234") << 0
                                      << NewTabRefusal::missingCodeOrPassword << QStringLiteral("12345678")
                                      << QStringLiteral("1234");
        // Seven Arabic-Indic digits: none is kept, so the code comes back empty, not merely too
        // short.
        QTest::newRow("non-ASCII digits are no code")
            << QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666\u0667") << QStringLiteral("1234") << 0
            << NewTabRefusal::missingCodeOrPassword << QString() << QStringLiteral("1234");
        QTest::newRow("password of spaces")
            << QStringLiteral("1 234 567") << QStringLiteral("   ") << 0 << NewTabRefusal::missingCodeOrPassword
            << QStringLiteral("1234567") << QString();
        QTest::newRow("empty password") << QStringLiteral("1 234 567") << QString() << 0
                                        << NewTabRefusal::missingCodeOrPassword << QStringLiteral("1234567")
                                        << QString();
        QTest::newRow("eighth tab accepted")
            << QStringLiteral("1 234 567") << QStringLiteral("1234") << 7 << NewTabRefusal::none
            << QStringLiteral("1234567") << QStringLiteral("1234");
        QTest::newRow("ninth tab refused")
            << QStringLiteral("1 234 567") << QStringLiteral("1234") << 8 << NewTabRefusal::tooManyTabs
            << QStringLiteral("1234567") << QStringLiteral("1234");
        // Both reasons apply here, three digits and eight open tabs; the entry's own mistake has
        // to win.
        QTest::newRow("bad entry reported before the limit")
            << QStringLiteral("123") << QStringLiteral("1234") << 8 << NewTabRefusal::missingCodeOrPassword
            << QStringLiteral("123") << QStringLiteral("1234");
    }

    void entryBecomesTabOrRefusal()
    {
        QFETCH(QString, codeText);
        QFETCH(QString, password);
        QFETCH(int, openTabs);
        QFETCH(NewTabRefusal, refusal);
        QFETCH(QString, code);
        QFETCH(QString, trimmedPassword);

        const NewTabCheck check = lumo::checkNewTab(codeText, password, openTabs);
        // All three fields are compared in refused rows too, because the cleaned code and password
        // are filled in either way.
        QCOMPARE(check.refusal, refusal);
        QCOMPARE(check.code, code);
        QCOMPARE(check.password, trimmedPassword);
    }
};

QTEST_GUILESS_MAIN(TestViewerTabs)
#include "tst_viewer_tabs.moc"
