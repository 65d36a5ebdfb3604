/*
 * Feeds JSON input messages to an injector and checks the exact mouse, key and character records
 * that result, along with log lines, screen metric reads and ShowCursor calls. Messages enter as
 * UTF-8 through the fixture's deliver(), and its input object keeps what was sent, which
 * describeAll() turns into text for comparison. Table-driven tests pair a _data() slot with the
 * slot of the same name, which Qt Test runs once per row. Held keys, cursor state and cached
 * metrics live in the fixture, so the order of messages within a row matters, while a new fixture
 * per row keeps rows independent.
 */
#include "remote/session/host_input_channel.h"
#include "remote/session/input_injector.h"
#include "remote/session/recorded_input.h"

#include <QTest>

#include <memory>
#include <optional>

using lumo::InputInjector;
using lumo::test::describeAll;
using lumo::test::InjectorFixture;
using lumo::test::LogCapture;

namespace {

// Delivers the messages in list order to one fixture, so state left by one message, such as a held
// Shift, is there for the next.
void sendAll(InjectorFixture &fixture, const QStringList &messages)
{
    for (const QString &message : messages) {
        fixture.deliver(message.toUtf8());
    }
}

} // namespace

class TestInputInjector final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so a modifier
    // held in one row can't swallow a press in the next.
    void init() { m_fixture = std::make_unique<InjectorFixture>(); }

    // Runs after each row, so the contract on what was sent is checked for every scenario here
    // without the tests asking for it.
    void cleanup()
    {
        const QString violation = lumo::test::sendContractViolation(m_fixture->input);
        // The fixture goes before the check because QVERIFY2 returns from the function on failure.
        // The violation text is a separate QString and outlives the input it was read from.
        m_fixture.reset();
        QVERIFY2(violation.isEmpty(), qPrintable(violation));
    }

    // Expected mouse lines read as x,y, then data, then flags in hex. Absolute coordinates run
    // from 0 to 65535 across the picture, so 0.5 * 65535 = 32767.5, which is expected as 32768.
    void messagesBecomeRecords_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("expected");

        // The values must be streamed in the order the columns were added: messages first, then
        // expected.
        const auto row = [](const char *name, QStringList messages, QStringList expected) {
            QTest::newRow(name) << messages << expected;
        };
        // Absolute positions.
        row("move to the centre rounds 32767.5 up", {R"({"type":"mouseMove","x":0.5,"y":0.5})"},
            {"mouse 32768,32768 data 0 flags 0xc001"});
        // Each axis is clamped by itself: -0.2 becomes 0 and 1.3 becomes 1, which scales to 65535.
        row("move outside the picture is clamped", {R"({"type":"mouseMove","x":-0.2,"y":1.3})"},
            {"mouse 0,65535 data 0 flags 0xc001"});
        // JSON numbers without a fraction must be accepted too, not just those written like 0.5.
        row("move with integer coordinates", {R"({"type":"mouseMove","x":1,"y":0})"},
            {"mouse 65535,0 data 0 flags 0xc001"});
        row("move without coordinates goes to the top-left", {R"({"type":"mouseMove"})"},
            {"mouse 0,0 data 0 flags 0xc001"});
        // Null counts as absent, while a value of another wrong type, such as text, makes the
        // message an error (see badMessagesAreLoggedAndDropped).
        row("move with null coordinates goes to the top-left", {R"({"type":"mouseMove","x":null,"y":null})"},
            {"mouse 0,0 data 0 flags 0xc001"});
        // 1e308 fits in a double but 1e308 * 65535 doesn't, so scaling first and converting to an
        // integer without a clamp would have no defined result.
        row("move far outside the double range is clamped", {R"({"type":"mouseMove","x":1e308,"y":-1e308})"},
            {"mouse 65535,0 data 0 flags 0xc001"});
        // Relative moves on the 1920x1080 primary screen.
        row("relative 0.01 of 1920 rounds to 19", {R"({"type":"mouseMoveRelative","dx":0.01})"},
            {"mouse 19,0 data 0 flags 0x1"});
        // -0.5 * 1080 = -540. The missing dx counts as 0 and doesn't stop the move.
        row("relative dy scales by the height", {R"({"type":"mouseMoveRelative","dy":-0.5})"},
            {"mouse 0,-540 data 0 flags 0x1"});
        // 50 * 1920 = 96000 and -50 * 1080 = -54000 are both cut. The lower limit is -32767, not
        // -32768, so the range is symmetric.
        row("relative clamps to 32767 both ways", {R"({"type":"mouseMoveRelative","dx":50,"dy":-50})"},
            {"mouse 32767,-32767 data 0 flags 0x1"});
        // 0.0001 * 1920 = 0.192 and 0.0001 * 1080 = 0.108 both round to 0, and a move of 0,0 is
        // dropped instead of sent.
        row("relative below half a pixel sends nothing", {R"({"type":"mouseMoveRelative","dx":0.0001,"dy":0.0001})"},
            {});
        row("relative reads dx not x", {R"({"type":"mouseMoveRelative","x":0.5})"}, {});
        // Buttons: press and release move at once.
        row("left press", {R"({"type":"mouseDown","button":0,"x":0.5,"y":0})"}, {"mouse 32768,0 data 0 flags 0xc003"});
        // The flags are those of an absolute move, 0xc001, plus 0x2 for the left press or 0x4 for
        // its release. Position and button travel in one record, so the click can't land where the
        // pointer was before.
        row("left release", {R"({"type":"mouseUp","button":0,"x":0.5,"y":0})"}, {"mouse 32768,0 data 0 flags 0xc005"});
        row("middle press and release", {R"({"type":"mouseDown","button":1})", R"({"type":"mouseUp","button":1})"},
            {"mouse 0,0 data 0 flags 0xc021", "mouse 0,0 data 0 flags 0xc041"});
        row("right press and release", {R"({"type":"mouseDown","button":2})", R"({"type":"mouseUp","button":2})"},
            {"mouse 0,0 data 0 flags 0xc009", "mouse 0,0 data 0 flags 0xc011"});
        // Buttons 3 and 4 share the same press and release flags. Only the data field, 1 or 2,
        // tells them apart, so it must be right on the release as well.
        row("button 3 is XBUTTON1", {R"({"type":"mouseDown","button":3})", R"({"type":"mouseUp","button":3})"},
            {"mouse 0,0 data 1 flags 0xc081", "mouse 0,0 data 1 flags 0xc101"});
        row("button 4 is XBUTTON2", {R"({"type":"mouseDown","button":4})", R"({"type":"mouseUp","button":4})"},
            {"mouse 0,0 data 2 flags 0xc081", "mouse 0,0 data 2 flags 0xc101"});
        // A number outside 0 to 4 isn't an error: it falls back to the left button.
        row("button 7 presses the left button", {R"({"type":"mouseDown","button":7})"},
            {"mouse 0,0 data 0 flags 0xc003"});
        row("negative button presses the left button", {R"({"type":"mouseDown","button":-1})"},
            {"mouse 0,0 data 0 flags 0xc003"});
        // 2.9 becomes 2, the right button. Rounding would give 3 and a different record.
        row("fractional button is truncated", {R"({"type":"mouseDown","button":2.9})"},
            {"mouse 0,0 data 0 flags 0xc009"});
        // 1e300 fits no integer type, and converting such a double directly is undefined in C++,
        // so the range has to be checked before the conversion.
        row("huge button presses the left button", {R"({"type":"mouseDown","button":1e300})"},
            {"mouse 0,0 data 0 flags 0xc003"});
        // This is 2^64 - 1, an integer too large for a signed 64-bit value, so it tests a
        // different path into the fallback than 1e300 does.
        row("huge integer button presses the left button", {R"({"type":"mouseDown","button":18446744073709551615})"},
            {"mouse 0,0 data 0 flags 0xc003"});
        // Wheel.
        row("one notch toward the user is -120", {R"({"type":"scroll","dy":1})"}, {"mouse 0,0 data -120 flags 0x800"});
        // The vertical sign is flipped: -0.5 * -120 = 60.
        row("half a notch away is +60", {R"({"type":"scroll","dy":-0.5})"}, {"mouse 0,0 data 60 flags 0x800"});
        // The horizontal sign is kept, so 2 * 120 = 240, and the zero dy adds no vertical record.
        row("horizontal only", {R"({"type":"scroll","dx":2,"dy":0})"}, {"mouse 0,0 data 240 flags 0x1000"});
        // One message can give two records. 0.25 * -120 and -0.25 * 120 both come to -30, so only
        // the flags show which axis is which.
        row("vertical before horizontal", {R"({"type":"scroll","dx":-0.25,"dy":0.25})"},
            {"mouse 0,0 data -30 flags 0x800", "mouse 0,0 data -30 flags 0x1000"});
        // 0.001 * -120 rounds to 0, yet a record goes out: the delta is what is compared with
        // zero, not the rounded result. Relative moves behave the other way round.
        row("a tiny non-zero step still sends a record", {R"({"type":"scroll","dy":0.001})"},
            {"mouse 0,0 data 0 flags 0x800"});
        // 8 * 120 = 960 is exactly the limit, so this row fails if the clamp is set too low and
        // the next two fail if it is too high or absent.
        row("eight notches, what the viewer sends at most, pass", {R"({"type":"scroll","dy":8})"},
            {"mouse 0,0 data -960 flags 0x800"});
        row("a huge scroll turns eight notches at most", {R"({"type":"scroll","dy":1e300})"},
            {"mouse 0,0 data -960 flags 0x800"});
        row("a flood-sized scroll turns eight notches at most either way", {R"({"type":"scroll","dx":-1e9,"dy":-1e9})"},
            {"mouse 0,0 data 960 flags 0x800", "mouse 0,0 data -960 flags 0x1000"});
        // The x and y of a scroll message are not deltas, and both deltas default to 0.
        row("scroll without deltas sends nothing", {R"({"type":"scroll","x":1,"y":1})"}, {});
        // Keys.
        row("a and A press 65", {R"({"type":"keyDown","key":"a"})", R"({"type":"keyDown","key":"A"})"},
            {"key 65 down", "key 65 down"});
        row("key up", {R"({"type":"keyUp","key":"z"})"}, {"key 90 up"});
        row("Enter, Return and Numpad Enter press 13",
            {R"({"type":"keyDown","key":"Enter"})", R"({"type":"keyDown","key":"Return"})",
             R"({"type":"keyDown","key":"Numpad Enter"})"},
            {"key 13 down", "key 13 down", "key 13 down"});
        row("Meta Right presses 91", {R"({"type":"keyDown","key":"Meta Right"})"}, {"key 91 down"});
        // 4295426089 is 0x100070029, which the code table maps to 27. The name has no match, so
        // the code decides.
        row("key code fallback", {R"({"type":"keyDown","key":"Unidentified","keyCode":4295426089})"}, {"key 27 down"});
        // A ctrl flag of true adds no "key 17 down": modifiers are pressed only by key messages of
        // their own. Null is accepted for a flag.
        row("modifier flags in the message are read but not pressed",
            {R"({"type":"keyDown","key":"c","ctrl":true,"alt":false,"shift":null})"}, {"key 67 down"});
        row("key without a key text is unknown", {R"({"type":"keyDown"})"}, {});
        // Characters the key table has no key for are typed as themselves.
        row("c cedilla is typed as itself", {R"({"type":"keyDown","key":"ç"})", R"({"type":"keyUp","key":"ç"})"},
            {"char U+00e7 down", "char U+00e7 up"});
        // Upper-casing ı gives a plain I, so a lookup that folds case first would wrongly press
        // 73. The code 305 is not in the table either, so the character itself is typed.
        row("dotless i is not the I key", {R"({"type":"keyDown","key":"ı","keyCode":305})"}, {"char U+0131 down"});
        row("capital dotted I", {R"({"type":"keyDown","key":"İ","shift":true})"}, {"char U+0130 down"});
        // The held Shift and the character are sent independently. The character is already the
        // capital letter, so it goes out unchanged.
        row("capital G breve with Shift held",
            {R"({"type":"keyDown","key":"Shift Left"})", R"({"type":"keyDown","key":"Ğ"})",
             R"({"type":"keyUp","key":"Ğ"})", R"({"type":"keyUp","key":"Shift Left"})"},
            {"key 16 down", "char U+011e down", "char U+011e up", "key 16 up"});
        row("ASCII symbol without a key of its own", {R"({"type":"keyDown","key":"@"})"}, {"char U+0040 down"});
        // Both surrogates go down before either goes up, and the release keeps the same high, low
        // order.
        row("a character beyond the BMP is its two surrogates",
            {R"({"type":"keyDown","key":"😀"})", R"({"type":"keyUp","key":"😀"})"},
            {"char U+d83d down", "char U+de00 down", "char U+d83d up", "char U+de00 up"});
        row("ctrl flag doesn't change a character", {R"({"type":"keyDown","key":"ş","ctrl":true})"},
            {"char U+015f down"});
        // Typing the character is the last resort, after both the name and the key code have
        // failed to give a key.
        row("a key code in the table still wins", {R"({"type":"keyDown","key":"é","keyCode":4295426089})"},
            {"key 27 down"});
        row("two characters are no key", {R"({"type":"keyDown","key":"çç"})"}, {});
        row("a control character is no key", {R"({"type":"keyDown","key":"\u0007"})"}, {});
        row("a format character is no key", {R"({"type":"keyDown","key":"\u200e"})"}, {});
        // Modifiers are tracked by flag.
        row("two Shift presses and one release send one of each",
            {R"({"type":"keyDown","key":"Shift Left"})", R"({"type":"keyDown","key":"Shift Left"})",
             R"({"type":"keyUp","key":"Shift Right"})"},
            {"key 16 down", "key 16 up"});
        row("Control released without a press sends nothing", {R"({"type":"keyUp","key":"Control"})"}, {});
        // The first release clears the shared flag, so the second finds nothing held and sends
        // nothing. The lower-case "alt" shows that modifier names ignore case.
        row("left and right Alt share one flag",
            {R"({"type":"keyDown","key":"Alt Left"})", R"({"type":"keyDown","key":"Alt Right"})",
             R"({"type":"keyUp","key":"alt"})", R"({"type":"keyUp","key":"Alt Left"})"},
            {"key 18 down", "key 18 up"});
        // Releasing Control leaves Shift held and makes Control free to be pressed again, hence
        // the second "key 17 down".
        row("modifiers are independent",
            {R"({"type":"keyDown","key":"Control Left"})", R"({"type":"keyDown","key":"Shift"})",
             R"({"type":"keyUp","key":"Control Right"})", R"({"type":"keyDown","key":"Control Left"})"},
            {"key 17 down", "key 16 down", "key 17 up", "key 17 down"});
        // Repeated presses pass through as they do for ordinary keys, unlike Shift, Control and
        // Alt.
        row("the Windows key is not tracked",
            {R"({"type":"keyDown","key":"Meta Left"})", R"({"type":"keyDown","key":"Meta Left"})"},
            {"key 91 down", "key 91 down"});
        // Others.
        row("unknown type does nothing", {R"({"type":"gamepad","x":0.5,"button":1})"}, {});
        row("no type does nothing", {R"({"x":0.5,"y":0.5})"}, {});
        // A null type is ignored in silence like a missing one, whereas a numeric type is logged
        // as an error.
        row("null type does nothing", {R"({"type":null,"x":0.5})"}, {});
        // Only the absence of key and mouse records is checked here. The ShowCursor calls are
        // covered by cursorVisibility.
        row("pointer visibility sends no input", {R"({"type":"cursorVisibility","visible":false})"}, {});
    }

    // Catches wrong scaling, rounding, clamping, flags, button mapping and modifier bookkeeping.
    void messagesBecomeRecords()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, expected);

        const LogCapture log;
        sendAll(*m_fixture, messages);

        QCOMPARE(describeAll(m_fixture->input), expected);
        // Rows that expect no records must also be quiet: ignoring an unknown type is not an
        // error, and this tells it apart from a message dropped as bad.
        QCOMPARE(log.linesStartingWith("[InputHandler]"), QStringList());
    }

    // Each row has a field of the wrong JSON type or isn't a JSON object at all. Numbers in quotes
    // are not converted, and 0 is not taken for false.
    void badMessagesAreLoggedAndDropped_data()
    {
        QTest::addColumn<QString>("message");

        QTest::newRow("coordinate as text") << R"({"type":"mouseMove","x":"0.5"})";
        QTest::newRow("coordinate as boolean") << R"({"type":"mouseDown","y":true})";
        QTest::newRow("button as text") << R"({"type":"mouseDown","button":"1"})";
        QTest::newRow("button as array") << R"({"type":"mouseUp","button":[1]})";
        // Fields are checked before the type is acted on, so a bad x spoils even a message that
        // has no use for it.
        QTest::newRow("x is read for every type") << R"({"type":"cursorVisibility","x":{}})";
        QTest::newRow("relative dx as text") << R"({"type":"mouseMoveRelative","dx":"5"})";
        QTest::newRow("scroll dy as boolean") << R"({"type":"scroll","dy":false})";
        QTest::newRow("key as number") << R"({"type":"keyDown","key":65})";
        QTest::newRow("keyCode as text") << R"({"type":"keyDown","key":"NumLock","keyCode":"144"})";
        QTest::newRow("ctrl as text") << R"({"type":"keyDown","key":"a","ctrl":"yes"})";
        // The modifier flags are checked on release too, though they press nothing.
        QTest::newRow("shift as number on key up") << R"({"type":"keyUp","key":"a","shift":1})";
        QTest::newRow("visible as number") << R"({"type":"cursorVisibility","visible":0})";
        QTest::newRow("type as number") << R"({"type":7})";
        QTest::newRow("invalid JSON") << R"({"type":"mouseMove","x":)";
        QTest::newRow("JSON array") << R"([{"type":"mouseMove"}])";
        QTest::newRow("JSON text") << R"("mouseMove")";
        QTest::newRow("empty text") << "";
    }

    // A bad message must be dropped whole and logged, and must not disturb the next one.
    void badMessagesAreLoggedAndDropped()
    {
        QFETCH(QString, message);

        const LogCapture log;
        m_fixture->deliver(message.toUtf8());
        QCOMPARE(describeAll(m_fixture->input), QStringList());
        // describeAll() lists only sent input, so a cursor change made before the message was
        // rejected would show up only here.
        QVERIFY(m_fixture->input.showCursorCalls().empty());
        // Exactly one line: an error reported twice fails as well as one not reported.
        QCOMPARE(log.linesStartingWith("[InputHandler] Error: ").size(), 1);

        // Nothing has been recorded so far, so the full list must be this one key press.
        m_fixture->deliver(R"({"type":"keyDown","key":"a"})");
        QCOMPARE(describeAll(m_fixture->input), QStringList{"key 65 down"});
    }

    void unknownKeyIsLoggedOnPressOnly_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("press with key code") << R"({"type":"keyDown","key":"NumLock","keyCode":144})"
                                             << "[InputInjector] Unknown key: NumLock (keyCode=144)";
        QTest::newRow("press without key code") << R"({"type":"keyDown","key":"F13"})"
                                                << "[InputInjector] Unknown key: F13 (keyCode=null)";
        // The fraction is cut, not rounded: 19.7 is logged as 19.
        QTest::newRow("press with fractional key code") << R"({"type":"keyDown","key":"Pause","keyCode":19.7})"
                                                        << "[InputInjector] Unknown key: Pause (keyCode=19)";
        // The empty log line stands for "no line expected". A release would only repeat what the
        // press already reported.
        QTest::newRow("release") << R"({"type":"keyUp","key":"NumLock","keyCode":144})" << QString();
        // The peer chooses the key text, so its length in the log is bounded: 4000 characters
        // become 64 and an ellipsis.
        QTest::newRow("long key text is cut")
            << QStringLiteral(R"({"type":"keyDown","key":"%1"})").arg(QString(4000, u'q'))
            << QStringLiteral("[InputInjector] Unknown key: %1… (keyCode=null)").arg(QString(64, u'q'));
    }

    void unknownKeyIsLoggedOnPressOnly()
    {
        QFETCH(QString, message);
        QFETCH(QString, logLine);

        const LogCapture log;
        m_fixture->deliver(message.toUtf8());

        QCOMPARE(describeAll(m_fixture->input), QStringList());
        QCOMPARE(log.linesStartingWith("[InputInjector] Unknown key"),
                 logLine.isEmpty() ? QStringList() : QStringList{logLine});
    }

    // The expected value 0 means that no key was found. These rows test the lookup alone, without
    // messages or records.
    void keyNameToVirtualKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<qint64>>("keyCode");
        QTest::addColumn<int>("vk");

        const auto row = [](const QString &key, std::optional<qint64> keyCode, int vk) {
            // The code goes into the row name in hex, the way the code table below is written, so
            // a failing row is easy to find there.
            const QString code = keyCode ? QString::number(*keyCode, 16) : QStringLiteral("none");
            QTest::addRow("key \"%s\" code %s", qPrintable(key), qPrintable(code)) << key << keyCode << vk;
        };
        // Both cases of a letter give the code of the capital: for 'c', 'c' - 'a' + 65 = 67.
        for (char c = 'a'; c <= 'z'; ++c) {
            row(QString(QChar(c)), std::nullopt, c - 'a' + 65);
            row(QString(QChar(c - 'a' + 'A')), std::nullopt, c - 'a' + 65);
        }
        // A digit's key code is its ASCII value, so '0' gives 48. The numpad digits further down
        // have codes of their own, from 96.
        for (char c = '0'; c <= '9'; ++c) {
            row(QString(QChar(c)), std::nullopt, c);
        }
        const QList<QPair<QString, int>> characters = {
            {" ", 32},  {".", 190}, {",", 188}, {"-", 189}, {"=", 187},  {"/", 191},
            {";", 186}, {"'", 222}, {"[", 219}, {"]", 221}, {"\\", 220}, {"`", 192},
        };
        for (const auto &[key, vk] : characters) {
            row(key, std::nullopt, vk);
        }
        const QList<QPair<QString, int>> names = {
            {"Enter", 13},        {"Return", 13},        {"Numpad Enter", 13}, {"Tab", 9},          {"Backspace", 8},
            {"Delete", 46},       {"Escape", 27},        {"Shift Left", 16},   {"Shift Right", 16}, {"Shift", 16},
            {"Control Left", 17}, {"Control Right", 17}, {"Control", 17},      {"Alt Left", 18},    {"Alt Right", 18},
            {"Alt", 18},          {"Meta Left", 91},     {"Meta Right", 91},   {"Caps Lock", 20},   {"Arrow Up", 38},
            {"Arrow Down", 40},   {"Arrow Left", 37},    {"Arrow Right", 39},  {"Home", 36},        {"End", 35},
            {"Page Up", 33},      {"Page Down", 34},     {"Insert", 45},       {"F1", 112},         {"F2", 113},
            {"F3", 114},          {"F4", 115},           {"F5", 116},          {"F6", 117},         {"F7", 118},
            {"F8", 119},          {"F9", 120},           {"F10", 121},         {"F11", 122},        {"F12", 123},
            {"Numpad 0", 96},     {"Numpad 1", 97},      {"Numpad 2", 98},     {"Numpad 3", 99},    {"Numpad 4", 100},
            {"Numpad 5", 101},    {"Numpad 6", 102},     {"Numpad 7", 103},    {"Numpad 8", 104},   {"Numpad 9", 105},
        };
        for (const auto &[key, vk] : names) {
            row(key, std::nullopt, vk);
        }
        // Names are matched in lower case.
        row("ENTER", std::nullopt, 13);
        row("page down", std::nullopt, 34);
        row("f1", std::nullopt, 112);
        const QList<QPair<qint64, int>> codes = {
            {0x100070025, 13}, {0x100070028, 13}, {0x100070029, 27}, {0x10007002A, 8},  {0x10007002B, 9},
            {0x100070040, 37}, {0x100070041, 38}, {0x100070042, 39}, {0x100070043, 40},
        };
        for (const auto &[code, vk] : codes) {
            row("Unidentified", code, vk);
        }
        // The first match wins: character, then name, then code.
        row("a", 0x100070025, 65);
        // Alone, 0x100070029 would give 27, so the result 9 proves that the name was tried first.
        row("Tab", 0x100070029, 9);
        // An empty name matches nothing and must not stop the lookup from reaching the code.
        row("", 0x10007002B, 9);
        // Only ASCII characters are keys: dotless i, whose upper case is I, and dotted capital I are not.
        row(QStringLiteral("ı"), std::nullopt, 0);
        row(QStringLiteral("İ"), std::nullopt, 0);
        row(QStringLiteral("\u212a"), std::nullopt, 0); // Kelvin sign, whose lower case is k
        // Unknown.
        row("", std::nullopt, 0);
        // Key codes are looked up, not passed through: 144 isn't in the table, so the result is 0
        // and not 144.
        row("NumLock", 144, 0);
        row("F13", std::nullopt, 0);
        row("Numpad 10", std::nullopt, 0);
        // Names are not trimmed, so a trailing space is enough to miss.
        row("Enter ", std::nullopt, 0);
        // Shift, Control and Alt are known without a side, but Meta needs Left or Right.
        row("Meta", std::nullopt, 0);
        row(QStringLiteral("ß"), std::nullopt, 0);
        row(QStringLiteral("é"), std::nullopt, 0);
        row("+", std::nullopt, 0);
        row("Unidentified", 0x100070044, 0);
        // The whole code is compared. This is 0x100070025 without its highest digit and must not
        // match.
        row("Unidentified", 0x70025, 0);
    }

    void keyNameToVirtualKey()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<qint64>, keyCode);
        QFETCH(int, vk);

        QCOMPARE(int(InputInjector::keyNameToVirtualKey(key, keyCode)), vk);
    }

    // The metrics are read once, logged once and kept even when the display changes.
    void screenMetricsAreReadOnce()
    {
        const LogCapture log;
        sendAll(*m_fixture, {R"({"type":"mouseMove","x":0.5})", R"({"type":"mouseDown"})"});
        // Changed after the first read on purpose: with the new width the move below would give
        // 0.5 * 1000 = 500 instead of 0.5 * 1920 = 960.
        m_fixture->input.setMetric(lumo::platform::kSmCxScreen, 1000);
        m_fixture->deliver(R"({"type":"mouseMoveRelative","dx":0.5})");

        // One query for the width and one for the height, across three messages.
        QCOMPARE(m_fixture->input.metricCalls(), (std::vector<int>{0, 1}));
        QCOMPARE(log.linesStartingWith("[InputInjector] Screen:"), QStringList{"[InputInjector] Screen: 1920x1080"});
        QCOMPARE(describeAll(m_fixture->input).last(), QStringLiteral("mouse 960,0 data 0 flags 0x1"));
    }

    // Wheel steps are scaled by 120 and not by the screen size, so there is no reason to query it.
    void scrollDoesNotReadMetrics()
    {
        m_fixture->deliver(R"({"type":"scroll","dy":1})");
        QVERIFY(m_fixture->input.metricCalls().empty());
    }

    // Without a screen a relative move has nothing to scale by; it must not move by garbage.
    void relativeMoveWithoutScreenSendsNothing()
    {
        m_fixture->input.setMetric(lumo::platform::kSmCxScreen, 0);
        m_fixture->input.setMetric(lumo::platform::kSmCyScreen, 0);
        const LogCapture log;
        // Two messages, so that the single Screen line below shows that a size of zero is kept as
        // well and not read again on each move.
        sendAll(*m_fixture,
                {R"({"type":"mouseMoveRelative","dx":0.5,"dy":0.5})", R"({"type":"mouseMoveRelative","dx":1})"});

        QCOMPARE(describeAll(m_fixture->input), QStringList());
        QCOMPARE(log.linesStartingWith("[InputInjector] Screen:").size(), 1);
    }

    // ShowCursor moves a counter by one per call, and Windows shows the cursor while it is 0 or
    // more. One request may therefore take several calls, and startCount sets where the counter
    // begins.
    void cursorVisibility_data()
    {
        QTest::addColumn<int>("startCount");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("calls");

        const QString hide = R"({"type":"cursorVisibility","visible":false})";
        const QString show = R"({"type":"cursorVisibility","visible":true})";
        QTest::newRow("hiding twice calls ShowCursor for the first only") << 0 << QStringList{hide, hide} << "hide";
        // 2 to 1 to 0 to -1: three calls, as the cursor is still visible at 0.
        QTest::newRow("hiding steps the count below 0") << 2 << QStringList{hide} << "hide hide hide";
        QTest::newRow("showing steps the count up to 0") << -3 << QStringList{show} << "show show show";
        // The limit keeps one message from looping for long. From 100 the count is still well
        // above 0 after 16 calls, and the injector stops anyway.
        QTest::newRow("at most 16 steps") << 100 << QStringList{hide} << QStringList(16, "hide").join(' ');
        // At 0 the cursor is already visible, but no request has been made yet, so there is no
        // earlier state to skip by and one call is made.
        QTest::newRow("the first request always reaches ShowCursor") << 0 << QStringList{show} << "show";
        // The first message raises -1 to 0 with one call. The second asks for the same state and
        // is skipped.
        QTest::newRow("absent visible means shown")
            << -1 << QStringList{R"({"type":"cursorVisibility"})", show} << "show";
        // The first show raises the count to 1, so hiding needs two calls to reach -1, and one
        // more show brings it back to 0.
        QTest::newRow("show, hide, show") << 0 << QStringList{show, hide, show} << "show hide hide show";
    }

    void cursorVisibility()
    {
        QFETCH(int, startCount);
        QFETCH(QStringList, messages);
        QFETCH(QString, calls);

        // Must be set before the messages, since the number of calls depends on the count they
        // start from.
        m_fixture->input.setDisplayCount(startCount);
        sendAll(*m_fixture, messages);

        QStringList made;
        for (const bool show : m_fixture->input.showCursorCalls()) {
            made << (show ? "show" : "hide");
        }
        QCOMPARE(made.join(' '), calls);
    }

    // A share that ends with keys or buttons held must not leave them stuck on the host.
    void releasePressedLetsGoOfEverything()
    {
        // A mix of things still held and things already let go: F5, ö and button 2 are released
        // here and must not be released again. The last two messages move the pointer away from
        // where the buttons were pressed.
        sendAll(*m_fixture, {
                                R"({"type":"keyDown","key":"a"})",
                                R"({"type":"keyDown","key":"a"})",
                                R"({"type":"keyDown","key":"Control Left"})",
                                R"({"type":"keyDown","key":"Meta Left"})",
                                R"({"type":"keyDown","key":"F5"})",
                                R"({"type":"keyUp","key":"F5"})",
                                R"({"type":"keyDown","key":"ğ"})",
                                R"({"type":"keyDown","key":"ö"})",
                                R"({"type":"keyUp","key":"ö"})",
                                R"({"type":"mouseDown","button":0,"x":0.25,"y":0.75})",
                                R"({"type":"mouseDown","button":9,"x":0.25,"y":0.75})",
                                R"({"type":"mouseDown","button":4,"x":0.5,"y":0.5})",
                                R"({"type":"mouseDown","button":2,"x":0.5,"y":0.5})",
                                R"({"type":"mouseUp","button":2,"x":0.5,"y":0.5})",
                                R"({"type":"mouseMove","x":0.1,"y":0.2})",
                                R"({"type":"mouseMoveRelative","dx":0.1})",
                            });
        // Drops the records of the setup, so that what follows is only what releasePressed()
        // sends.
        m_fixture->input.clear();

        m_fixture->injector.releasePressed();
        // The a pressed twice gets one release, and buttons 0 and 9 are both the left button, so
        // they share one too. Control comes last, after the keys and buttons it may have been held
        // with. The order is part of the check.
        QCOMPARE(describeAll(m_fixture->input), (QStringList{
                                                    "key 91 up",
                                                    "key 65 up",
                                                    "char U+011f up",
                                                    // where the pointer is now, no move first
                                                    "mouse 0,0 data 0 flags 0x4",
                                                    "mouse 0,0 data 2 flags 0x100",
                                                    "key 17 up",
                                                }));

        m_fixture->input.clear();
        // The first call must forget what it released, or a second one would send releases for
        // keys that are no longer down.
        m_fixture->injector.releasePressed();
        QCOMPARE(describeAll(m_fixture->input), QStringList());

        // The modifier flag is cleared too: the next press is sent.
        m_fixture->deliver(R"({"type":"keyDown","key":"Control Right"})");
        // Control Left was held before and Control Right is pressed now. They share one flag, so a
        // flag left set would swallow this press.
        QCOMPARE(describeAll(m_fixture->input), QStringList{"key 17 down"});
    }

    // One pair each of a modifier, an ordinary key and a button, since a release must clear the
    // held state of each kind.
    void releasePressedSkipsWhatWasReleased()
    {
        sendAll(*m_fixture, {
                                R"({"type":"keyDown","key":"Shift"})",
                                R"({"type":"keyUp","key":"Shift"})",
                                R"({"type":"keyDown","key":"x"})",
                                R"({"type":"keyUp","key":"x"})",
                                R"({"type":"mouseDown","button":3})",
                                R"({"type":"mouseUp","button":3})",
                            });
        m_fixture->input.clear();

        m_fixture->injector.releasePressed();
        QCOMPARE(describeAll(m_fixture->input), QStringList());
    }

private:
    // Empty between tests: init() creates the fixture and cleanup() destroys it, so it is valid
    // only inside a test function.
    std::unique_ptr<InjectorFixture> m_fixture;
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestInputInjector)
#include "tst_input_injector.moc"
