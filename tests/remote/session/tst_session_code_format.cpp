/*
 * Table-driven checks of how a seven-digit session code is shown and how its input field behaves
 * while edited. `formatSessionCode` groups a finished text, `sessionCodeDigits` reduces a text to
 * its ASCII digits, and `SessionCodeFormatter::format` turns an edit into the next field text and
 * caret position. For the three tests a `_data` slot fills a table, and Qt Test runs the slot of
 * the same name once per row, so a new case needs a row and no new code.
 */
#include "remote/session/session_code_format.h"

#include <QTest>

using namespace lumo;

class TestSessionCodeFormat final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupsSevenDigitsOnly_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");

        QTest::newRow("seven plain digits are grouped") << QStringLiteral("1234567") << QStringLiteral("1 234 567");
        // The code is text, not a number: read as an integer, 0012345 would lose two zeros and no
        // longer have seven digits.
        QTest::newRow("leading zero is kept") << QStringLiteral("0012345") << QStringLiteral("0 012 345");
        QTest::newRow("already grouped stays grouped") << QStringLiteral("1 234 567") << QStringLiteral("1 234 567");
        // Old separators do not matter. The digits 1234567 are taken out first and grouped afresh.
        QTest::newRow("digits split by dashes and spaces are regrouped")
            << QStringLiteral("12-34 5-67") << QStringLiteral("1 234 567");
        QTest::newRow("letters around seven digits are dropped")
            << QStringLiteral("a1b2c3d4e5f6g7") << QStringLiteral("1 234 567");
        // Six and eight lie on either side of seven. A text with another digit count comes back as
        // it was, with its own separators, as 1234 5678 shows below.
        QTest::newRow("six digits unchanged") << QStringLiteral("123456") << QStringLiteral("123456");
        QTest::newRow("eight digits unchanged") << QStringLiteral("12345678") << QStringLiteral("12345678");
        QTest::newRow("seven digits among eight unchanged")
            << QStringLiteral("1234 5678") << QStringLiteral("1234 5678");
        QTest::newRow("no digits unchanged") << QStringLiteral("abcdefg") << QStringLiteral("abcdefg");
        QTest::newRow("empty unchanged") << QString() << QString();
        // U+0667 is a decimal digit in Unicode, so a count based on `QChar::isDigit` would find
        // seven here. Counted as ASCII there are six, and the text stays as it is.
        QTest::newRow("non-ASCII digits are not digits of a code")
            << QStringLiteral("123456\u0667") << QStringLiteral("123456\u0667");
    }

    void groupsSevenDigitsOnly()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(formatSessionCode(code), shown);
    }

    void digitsDropEverythingElse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");

        QTest::newRow("grouped code loses its spaces") << QStringLiteral("1 234 567") << QStringLiteral("1234567");
        QTest::newRow("signs and letters go, order stays")
            << QStringLiteral("12-34 567x89") << QStringLiteral("123456789");
        // An Arabic-Indic and a fullwidth digit stand between 1 and 4; they are dropped, not
        // converted to ASCII.
        QTest::newRow("non-ASCII digits go") << QStringLiteral("1\u0662\uFF13 4") << QStringLiteral("14");
        QTest::newRow("nothing left") << QStringLiteral(" -x ") << QString();
    }

    void digitsDropEverythingElse()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(sessionCodeDigits(text), digits);
    }

    void formatterKeepsTheFieldGrouped_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("shown");

        QTest::newRow("typing 1") << QString() << QStringLiteral("1") << QStringLiteral("1");
        // Groups fill from the left while typing, so 12 already shows as "1 2", whereas
        // `formatSessionCode` leaves a text of fewer than seven digits alone.
        QTest::newRow("typing 12") << QStringLiteral("1") << QStringLiteral("12") << QStringLiteral("1 2");
        QTest::newRow("typing 1234") << QStringLiteral("1 23") << QStringLiteral("1 234") << QStringLiteral("1 234");
        QTest::newRow("typing 12345") << QStringLiteral("1 234") << QStringLiteral("1 2345")
                                      << QStringLiteral("1 234 5");
        QTest::newRow("typing 1234567") << QStringLiteral("1 234 56") << QStringLiteral("1 234 567")
                                        << QStringLiteral("1 234 567");
        // The paste holds nine digits, 123456789; the first seven are kept and then grouped.
        QTest::newRow("pasting 12-34 567x89 keeps the first seven digits")
            << QString() << QStringLiteral("12-34 567x89") << QStringLiteral("1 234 567");
        QTest::newRow("an eighth digit typed at the end is dropped")
            << QStringLiteral("1 234 567") << QStringLiteral("1 234 5678") << QStringLiteral("1 234 567");
        // The digits now read 91234567. Keeping the first seven gives 9123456, so the old final 7
        // is lost, not the new 9.
        QTest::newRow("a digit typed at the front pushes the last one out")
            << QStringLiteral("1 234 567") << QStringLiteral("91 234 567") << QStringLiteral("9 123 456");
        QTest::newRow("deleting the digit after a space drops the dangling space")
            << QStringLiteral("1 234 5") << QStringLiteral("1 234 ") << QStringLiteral("1 234");
        // Without its space the text still holds 12345, which groups to the same "1 234 5", so the
        // space comes back.
        QTest::newRow("deleting a space alone regroups the same digits")
            << QStringLiteral("1 234 5") << QStringLiteral("1 2345") << QStringLiteral("1 234 5");
        QTest::newRow("a letter typed changes nothing")
            << QStringLiteral("1 2") << QStringLiteral("1 2a") << QStringLiteral("1 2");
        QTest::newRow("clearing the field") << QStringLiteral("1 234") << QString() << QString();
    }

    void formatterKeepsTheFieldGrouped()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, shown);

        const SessionCodeEdit edit = SessionCodeFormatter::format(oldText, newText);
        QCOMPARE(edit.text, shown);
        // The caret always ends up at the end, also after an edit in the middle.
        QCOMPARE(edit.caret, int(shown.size()));
        QVERIFY(edit.text.size() <= SessionCodeFormatter::kMaxShownLength);
    }
};

QTEST_GUILESS_MAIN(TestSessionCodeFormat)
#include "tst_session_code_format.moc"
