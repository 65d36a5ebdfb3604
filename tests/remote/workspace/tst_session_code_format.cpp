/*
 * Checks the one rule of formatSessionCode through a table of inputs and expected texts. Seven
 * ASCII digits, whatever stands between them, come back in groups of one, three and three. Rows
 * with six, eight or no such digits must come back exactly as typed.
 */
#include "remote/workspace/session_code_format.h"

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
        QTest::newRow("leading zero is kept") << QStringLiteral("0012345") << QStringLiteral("0 012 345");
        QTest::newRow("already grouped stays grouped") << QStringLiteral("1 234 567") << QStringLiteral("1 234 567");
        // The typed separators are thrown away before grouping: 12-34 5-67 becomes 1234567, then 1
        // 234 567.
        QTest::newRow("digits split by dashes and spaces are regrouped")
            << QStringLiteral("12-34 5-67") << QStringLiteral("1 234 567");
        QTest::newRow("letters around seven digits are dropped")
            << QStringLiteral("a1b2c3d4e5f6g7") << QStringLiteral("1 234 567");
        QTest::newRow("six digits unchanged") << QStringLiteral("123456") << QStringLiteral("123456");
        QTest::newRow("eight digits unchanged") << QStringLiteral("12345678") << QStringLiteral("12345678");
        // The count covers the whole text, so eight digits fail even though a run of seven could
        // be picked out of them.
        QTest::newRow("seven digits among eight unchanged")
            << QStringLiteral("1234 5678") << QStringLiteral("1234 5678");
        QTest::newRow("no digits unchanged") << QStringLiteral("abcdefg") << QStringLiteral("abcdefg");
        QTest::newRow("empty unchanged") << QString() << QString();
        // U+0667 is an Arabic-Indic digit that QChar::isDigit accepts; counting it would make
        // seven, so only 0 to 9 may count.
        QTest::newRow("non-ASCII digits are not digits of a code")
            << QStringLiteral("123456\u0667") << QStringLiteral("123456\u0667");
    }

    void groupsSevenDigitsOnly()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(formatSessionCode(code), shown);
    }
};

QTEST_GUILESS_MAIN(TestSessionCodeFormat)
#include "tst_session_code_format.moc"
