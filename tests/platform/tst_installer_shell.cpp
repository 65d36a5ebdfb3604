/*
 * Checks two text functions used for installing updates: one turns an allow-list of certificate
 * thumbprints into normalised entries, the other joins arguments into a single Windows command
 * line. Each _data function fills a table, and Qt Test runs the test of the same name once per
 * row. The rows hold plain strings in and out, so no installer or process is started and the rows
 * don't depend on each other.
 */
#include "platform/installer/installer_shell.h"

#include <QTest>

#include <string>
#include <vector>

using lumo::platform::parseThumbprintList;
using lumo::platform::windowsCommandLine;

using Strings = std::vector<std::string>;
// Test columns are stored by meta-type, so addColumn and QFETCH need this vector type declared.
Q_DECLARE_METATYPE(Strings)

namespace {

// 40 and 64 upper-case hex digits, the lengths of a SHA-1 and a SHA-256. This is also the form the
// parser returns, so the constants serve as input and as expected result.
const std::string kSha1 = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string kSha256 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

} // namespace

class TestInstallerShell final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The allow-list decides which installers run: anything malformed must narrow it, never widen it.
    void thumbprintList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Strings>("expected");

        QTest::newRow("empty refuses all") << QString() << Strings{};
        QTest::newRow("separators only") << QStringLiteral(" ; ,\n") << Strings{};
        QTest::newRow("sha-1 lower case") << QString::fromStdString(kSha1).toLower() << Strings{kSha1};
        QTest::newRow("sha-256 with colons")
            << QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
                              "DD:EE:FF")
            << Strings{kSha256};
        // Spaces inside an entry are removed rather than splitting it, while the semicolon
        // separates entries and the last comma adds no empty one.
        QTest::newRow("two, with spaces inside and around")
            << QString::fromStdString(" 01234567 89ABCDEF0123456789ABCDEF01234567 ;" + kSha256 + ",")
            << Strings{kSha1, kSha256};
        QTest::newRow("too short is dropped") << QStringLiteral("0123456789ABCDEF") << Strings{};
        // 42 digits: the entry is dropped whole, not cut down to its first 40.
        QTest::newRow("between lengths is dropped") << QString::fromStdString(kSha1 + "00") << Strings{};
        // The first entry has the right length of 40, so only the digit check can reject it.
        QTest::newRow("non-hex is dropped, the rest kept")
            << QString::fromStdString("ZZ23456789ABCDEF0123456789ABCDEF01234567;" + kSha1) << Strings{kSha1};
        QTest::newRow("wildcard is not a pattern") << QStringLiteral("*") << Strings{};
    }

    void thumbprintList()
    {
        QFETCH(QString, text);
        QFETCH(Strings, expected);
        QCOMPARE(parseThumbprintList(text.toStdString()), expected);
    }

    // CreateProcessW gets one string: a path with spaces or quotes must stay one argument and must
    // not spill into the next (the installer and the script parameters are paths).
    void commandLine_data()
    {
        QTest::addColumn<Strings>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain words") << Strings{"a", "-File", "C:\\x\\y.ps1"} << QStringLiteral("a -File C:\\x\\y.ps1");
        QTest::newRow("empty argument is kept") << Strings{"a", "", "b"} << QStringLiteral("a \"\" b");
        QTest::newRow("spaces and a single quote") << Strings{"C:\\Users\\O'Brien Smith\\lumo-update.msi"}
                                                   << QStringLiteral("\"C:\\Users\\O'Brien Smith\\lumo-update.msi\"");
        // The last backslash is doubled. Left single, it would escape the closing quote and pull
        // "next" into the same argument.
        QTest::newRow("trailing backslash before the closing quote")
            << Strings{"C:\\Program Files\\", "next"} << QStringLiteral("\"C:\\Program Files\\\\\" next");
        QTest::newRow("embedded double quote") << Strings{"say \"hi\""} << QStringLiteral("\"say \\\"hi\\\"\"");
        // Two backslashes before a quote become four, plus one that escapes the quote itself: five
        // in the result.
        QTest::newRow("backslashes before an embedded quote")
            << Strings{"a\\\\\"b c"} << QStringLiteral("\"a\\\\\\\\\\\"b c\"");
        QTest::newRow("backslashes elsewhere stay single")
            << Strings{"C:\\a b\\c\\d"} << QStringLiteral("\"C:\\a b\\c\\d\"");
        // The input is UTF-8 bytes and the expected text is the same name in Unicode escapes; the
        // test decodes the result as UTF-8 before comparing.
        QTest::newRow("non-ascii passes through")
            << Strings{"C:\\Users\\\xC5\x9E\xC3\xBCkr\xC3\xBC \xC3\x96zt\xC3\xBCrk"}
            << QStringLiteral("\"C:\\Users\\\u015E\u00FCkr\u00FC \u00D6zt\u00FCrk\"");
        QTest::newRow("tab needs quotes") << Strings{"a\tb"} << QStringLiteral("\"a\tb\"");
    }

    void commandLine()
    {
        QFETCH(Strings, arguments);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(windowsCommandLine(arguments)), expected);
    }
};

QTEST_GUILESS_MAIN(TestInstallerShell)
#include "tst_installer_shell.moc"
