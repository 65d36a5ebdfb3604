/*
 * Runs Qt tests on the code that turns a viewer's pointer, wheel and key events into JSON text
 * messages for a remote host. Most tests build a fixture whose capture writes into recorded lists,
 * feed it events at a time they set, and compare the messages exactly or within a small tolerance.
 * Typing tests go one step further: the recorded key messages pass through a real injector into a
 * recording input, and the key records are read back as a US keyboard would type them. Order
 * matters throughout, because settings must be applied before events, and the fake clock must be
 * moved on before a second pointer move can leave without a flush.
 */
#include "remote/viewer/viewer_input.h"

#include "platform/input/fake/recording_user32_input.h"
#include "remote/session/input_injector.h"
#include "support/json_compare.h"

#include <QHash>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <memory>

using lumo::PictureRect;
using lumo::ViewerInputCapture;
using lumo::ViewerKey;
using namespace std::chrono_literals;

namespace {

// The keyCode column is a plain integer, so this value marks rows where the key has no code at
// all. keyLabels() turns it into an empty optional before it compares.
constexpr qint64 kNoKeyCode = -1;

// A capture over a square 1000x1000 box (so a position maps to position / 1000), recording what it
// sends and driven by a clock the test sets.
struct CaptureFixture {
    // Filled by the first send callback. The tests expect key and mouse button messages here.
    QStringList reliable;
    // Filled by the second send callback. The tests expect pointer moves, relative motion and
    // scrolling here.
    QStringList realtime;
    QStringList log; // sends and clipboard actions, in the order they happened
    // The capture reads this and the video size through callbacks, so a test may change either
    // after construction and before its first event.
    QSizeF box{1000, 1000};
    QSize video{1000, 1000};
    // Stands still until a test moves it on. Two events without a step between them happen at the
    // same instant, which is how some tests get a move held back as pending.
    std::chrono::microseconds now{1'000'000};
    lumo::ViewerAppliedSettings settings;
    // The callbacks keep a pointer to this fixture, so it must stay where it was built. As the
    // last member it is destroyed first, while the lists its callbacks write to still exist.
    std::unique_ptr<ViewerInputCapture> capture;

    CaptureFixture()
    {
        capture = std::make_unique<ViewerInputCapture>(
            [this](const QString &text) {
                reliable.append(text);
                log.append(QStringLiteral("reliable ") + text);
            },
            [this](const QString &text) {
                realtime.append(text);
                log.append(QStringLiteral("realtime ") + text);
            });
        // Both sizes are returned by value at the time of the call, so nothing here has to be set
        // again when a test picks another box or video size.
        capture->setGeometry([this] { return box; }, [this] { return video; });
        // A test can hand over an empty function later to go back to real time, as
        // flushTimerRuns() does.
        capture->setClock([this] { return now; });
        capture->setClipboardFileActions([this] { log.append(QStringLiteral("copy")); },
                                         [this] { log.append(QStringLiteral("request")); });
        capture->setSettings(settings);
    }

    // Each test that edits the settings calls this before it sends an event.
    void apply() { capture->setSettings(settings); }

    // Empties only the records. Keys and buttons held in the capture, and its time of the last
    // send, stay as they were, so a test can drop the messages of its set-up and still check what
    // follows from that state.
    void clear()
    {
        reliable.clear();
        realtime.clear();
        log.clear();
    }
};

// Used where a number has to be compared within a tolerance or a field read by name. Tests that
// pin the exact format compare the text itself.
lumo::Json parsed(const QString &text)
{
    return lumo::Json::parse(text.toStdString());
}

// The key code is given as text and put in without quotes, so "97" becomes a number and "null"
// becomes JSON null. The key is not escaped, so a quote or a backslash must not be passed as one.
QString keyMessage(const char *type, const QString &key, const QString &keyCode, bool ctrl, bool alt, bool shift)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // All six values go into one arg() call, which fills the places in a single pass, so a percent
    // sign inside the key could not be taken for a place of its own.
    return QStringLiteral(R"({"type":"%1","key":"%2","keyCode":%3,"ctrl":%4,"alt":%5,"shift":%6})")
        .arg(QLatin1String(type), key, keyCode, flag(ctrl), flag(alt), flag(shift));
}

// Native scan code, virtual key and modifiers are all zero, so the capture learns nothing about
// the side of a modifier. A Shift press built here is labelled plain "Shift", not "Shift Left".
QKeyEvent keyEvent(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString &text = {},
                   bool autoRepeat = false)
{
    return QKeyEvent(type, key, modifiers, 0, 0, 0, text, autoRepeat);
}

// What a US-layout host types for the key records it is given: Shift follows virtual key 16, and a
// character record types its UTF-16 unit whatever the Shift state. With Ctrl or Alt down a key is a
// shortcut, not text (Windows makes no character of it): it shows as "<shortcut>".
QString typedOnUsHost(const std::vector<lumo::platform::InputRecord> &records)
{
    // Keyed by Windows virtual key, each entry giving the character without and with Shift. The
    // numpad operators 106 to 111 have the same character twice because Shift does not change
    // them.
    static const QHash<int, QPair<QChar, QChar>> oem{
        {32, {u' ', u' '}},  {186, {u';', u':'}},  {187, {u'=', u'+'}}, {188, {u',', u'<'}}, {189, {u'-', u'_'}},
        {190, {u'.', u'>'}}, {191, {u'/', u'?'}},  {192, {u'`', u'~'}}, {219, {u'[', u'{'}}, {220, {u'\\', u'|'}},
        {221, {u']', u'}'}}, {222, {u'\'', u'"'}}, {106, {u'*', u'*'}}, {107, {u'+', u'+'}}, {109, {u'-', u'-'}},
        {110, {u'.', u'.'}}, {111, {u'/', u'/'}},
    };
    // Indexed by the digit itself, so it starts with the character of Shift+0. For key 8 the index
    // is 8, which gives "*".
    const QString shiftedDigits = QStringLiteral(")!@#$%^&*(");
    // Carried from record to record, so the order of the records decides the case and symbol of
    // each key. It starts as up, since a fresh injector has pressed nothing.
    bool shift = false;
    bool ctrlOrAlt = false;
    QString typed;
    for (const auto &record : records) {
        // Mouse records type nothing and must not be read through the keyboard fields.
        if (record.type != lumo::platform::kInputKeyboard) {
            continue;
        }
        const int vk = record.ki.wVk;
        const bool isDown = (record.ki.dwFlags & lumo::platform::kKeyEventKeyUp) == 0;
        // Ctrl and Alt are handled first so that their own press is not shown as a shortcut. The
        // next branch lets key 16 through, so Shift is still followed while one of them is down.
        if (vk == 17 || vk == 18) {
            ctrlOrAlt = isDown;
        } else if (isDown && ctrlOrAlt && vk != 16) {
            typed += QStringLiteral("<shortcut>");
        } else if ((record.ki.dwFlags & lumo::platform::kKeyEventUnicode) != 0) {
            // The record comes as a press and a release, and only the press types, or each
            // character would appear twice. A character beyond the BMP comes as two units, which
            // join up again when appended one after the other.
            if (isDown) {
                typed += QChar(record.ki.wScan);
            }
        } else if (vk == 16) {
            // Both the press and the release count here, so this has to be tested before the
            // branch that drops releases.
            shift = isDown;
        } else if (!isDown) {
            // From here on only presses type, so the release of an ordinary key adds nothing.
            continue;
        } else if (vk >= '0' && vk <= '9') {
            typed += shift ? shiftedDigits.at(vk - '0') : QChar(vk);
        } else if (vk >= 'A' && vk <= 'Z') {
            // The virtual key of a letter is its upper case code, so the lower case form is what
            // needs a conversion. Caps Lock is not followed.
            typed += shift ? QChar(vk) : QChar(vk).toLower();
        } else if (vk >= 96 && vk <= 105) {
            // Numpad digits run from 96, so key 103 gives "7", with or without Shift.
            typed += QChar(u'0' + (vk - 96));
        } else if (const auto it = oem.constFind(vk); it != oem.constEnd()) {
            typed += shift ? it->second : it->first;
        } else {
            // A key the table does not know leaves a visible mark, so the comparison fails and
            // names the key instead of quietly losing it.
            typed += QStringLiteral("<vk %1>").arg(vk);
        }
    }
    return typed;
}

// The viewer's messages injected on a US-layout host: what was typed there, and whether every key
// it pressed was let go again (releasing what is still pressed adds nothing).
struct HostTyping {
    QString text;
    // True when releasing what is still pressed wrote no record. It stays false until
    // typeOnUsHost() has checked.
    bool nothingHeld = false;
};

// Each call starts from a new injector with no keys down, so the messages must bring every press
// and release they depend on.
HostTyping typeOnUsHost(const QStringList &messages)
{
    // Declared before the injector that writes to it, so it is destroyed after it.
    lumo::platform::RecordingUser32Input input;
    lumo::InputInjector injector(input);
    for (const QString &message : messages) {
        injector.injectInputMessage(parsed(message));
    }
    // The text has to be taken before the records are cleared. The second field keeps its default
    // until the check below.
    HostTyping typed{typedOnUsHost(input.records())};
    // Leaves the list empty, so a record found after the next call can only come from a key that
    // was still down.
    input.clear();
    injector.releasePressed();
    typed.nothingHeld = input.records().empty();
    return typed;
}

// The printable characters of a layout, without and with Shift, key by key: the X keycode and the
// two characters it types.
struct LayoutKey {
    // This is the number X11 gives the physical key. It is passed on as the scan code of the key
    // events.
    quint32 keycode;
    QString plain;
    QString shifted;
};

// Each string holds pairs, the character without Shift followed by the one with it. The rows start
// at keycodes 10, 24, 38 and 52, and the three single keys are 49, 51 and 94. From "1!2@", keycode
// 10 gets "1" and "!", and 11 gets "2" and "@". The strings are cut by UTF-16 unit, so each
// character must fit in one.
QList<LayoutKey> layoutKeys(const QString &tilde, const QString &digits, const QString &upper, const QString &home,
                            const QString &backslash, const QString &lessGreater, const QString &lower)
{
    QList<LayoutKey> keys;
    const auto add = [&](quint32 keycode, const QString &pair) {
        // A layout without a key passes an empty string for it, as "us" does for keycode 94, and
        // then gets no entry.
        if (!pair.isEmpty()) {
            keys.append({keycode, pair.left(1), pair.mid(1, 1)});
        }
    };
    const auto row = [&](quint32 firstKeycode, const QString &pairs) {
        // The condition needs a full pair, so a single character left over at the end is not read.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            add(firstKeycode + quint32(i / 2), pairs.mid(i, 2));
        }
    };
    add(49, tilde);
    row(10, digits);
    row(24, upper);
    row(38, home);
    add(51, backslash);
    add(94, lessGreater);
    row(52, lower);
    // Space types the same with Shift, and the test rows use that equality to leave out the second
    // case.
    keys.append({65, QStringLiteral(" "), QStringLiteral(" ")});
    return keys;
}

// What AltGr types on a key, alone and with Shift (empty: nothing, or a dead key).
struct AltGrKey {
    // An X11 keycode, used as it is for "xcb" rows and shifted out of the way for "windows" rows.
    quint32 keycode;
    // Points to a string literal, which lives as long as the program, so nothing here owns or
    // frees it.
    const char16_t *alone;
    const char16_t *shifted;
};

// The AltGr levels of Turkish Q and Turkish F ("us" has none).
const QList<QPair<const char *, QList<AltGrKey>>> &altGrLayouts()
{
    // Built on the first call and kept, so the returned reference stays valid. The entry {49, "<",
    // "°"} means that AltGr with keycode 49 types "<", and "°" with Shift. The no-break space in
    // the Turkish F table counts as a character and gets its own rows. Only an empty string means
    // that nothing is typed.
    static const QList<QPair<const char *, QList<AltGrKey>>> all{
        {"turkish-q",
         {{49, u"<", u"°"}, {10, u">", u"¡"}, {11, u"£", u"²"}, {12, u"#", u"³"}, {13, u"$", u"¼"}, {14, u"½", u"⅜"},
          {15, u"¾", u""},  {16, u"{", u""},  {17, u"[", u""},  {18, u"]", u"±"}, {19, u"}", u"°"}, {20, u"\\", u"¿"},
          {21, u"|", u""},  {24, u"@", u"Ω"}, {26, u"€", u""},  {27, u"¶", u"®"}, {28, u"₺", u""},  {29, u"←", u"¥"},
          {30, u"û", u"Û"}, {31, u"î", u"Î"}, {32, u"ô", u"Ô"}, {35, u"~", u""},  {38, u"â", u"Â"}, {39, u"ß", u""},
          {41, u"ª", u""},  {47, u"´", u""},  {48, u"'", u""},  {51, u"`", u""},  {94, u"|", u"¦"}, {52, u"«", u"<"},
          {53, u"»", u">"}, {54, u"¢", u"©"}, {55, u"„", u"‚"}, {56, u"“", u"‘"}, {57, u"”", u"’"}, {58, u"µ", u"º"},
          {59, u"×", u""},  {60, u"·", u"÷"}}},
        {"turkish-f", {{49, u"¬", u"±"}, {10, u"¹", u"¡"},  {11, u"²", u""},  {12, u"#", u"³"},      {13, u"¼", u""},
                       {14, u"½", u"⅜"}, {15, u"¾", u""},   {16, u"{", u""},  {17, u"[", u""},       {18, u"]", u"±"},
                       {19, u"}", u"°"}, {20, u"\\", u"¿"}, {21, u"|", u""},  {24, u"@", u""},       {27, u"¶", u""},
                       {28, u"ô", u"Ô"}, {29, u"¥", u""},   {30, u"®", u""},  {32, u"°", u""},       {33, u"£", u""},
                       {35, u"~", u""},  {38, u"û", u"Û"},  {39, u"î", u"Î"}, {40, u"€", u""},       {41, u"â", u"Â"},
                       {42, u"û", u"Û"}, {43, u"₺", u""},   {45, u"µ", u""},  {47, u"´", u""},       {48, u"#", u""},
                       {51, u"`", u""},  {94, u"|", u"¦"},  {52, u"«", u"<"}, {53, u"»", u">"},      {54, u"“", u""},
                       {55, u"¢", u"©"}, {56, u"”", u""},   {58, u"§", u""},  {59, u"×", u"\u00a0"}, {60, u"÷", u""},
                       {61, u"·", u""}}},
    };
    return all;
}

// US, Turkish Q and Turkish F, as their X layouts ("us", "tr", "tr(f)") give them.
const QList<QPair<const char *, QList<LayoutKey>>> &layouts()
{
    // Pair order carries the meaning: "ıI" is the eighth pair of the Turkish Q upper row, so it
    // lands on keycode 24 + 7 = 31, while "iİ" sits at the end of the home row. Swapping the two
    // would test the wrong keys without changing the number of rows.
    static const QList<QPair<const char *, QList<LayoutKey>>> all{
        {"us", layoutKeys(QStringLiteral("`~"), QStringLiteral("1!2@3#4$5%6^7&8*9(0)-_=+"),
                          QStringLiteral("qQwWeErRtTyYuUiIoOpP[{]}"), QStringLiteral("aAsSdDfFgGhHjJkKlL;:'\""),
                          QStringLiteral("\\|"), QString(), QStringLiteral("zZxXcCvVbBnNmM,<.>/?"))},
        {"turkish-q", layoutKeys(QStringLiteral("\"é"), QStringLiteral("1!2'3^4+5%6&7/8(9)0=*?-_"),
                                 QStringLiteral("qQwWeErRtTyYuUıIoOpPğĞüÜ"), QStringLiteral("aAsSdDfFgGhHjJkKlLşŞiİ"),
                                 QStringLiteral(",;"), QStringLiteral("<>"), QStringLiteral("zZxXcCvVbBnNmMöÖçÇ.:"))},
        {"turkish-f", layoutKeys(QStringLiteral("+*"), QStringLiteral("1!2\"3^4$5%6&7'8(9)0=/?-_"),
                                 QStringLiteral("fFgGğĞıIoOdDrRnNhHpPqQwW"), QStringLiteral("uUiİeEaAüÜtTkKmMlLyYşŞ"),
                                 QStringLiteral("xX"), QStringLiteral("<>"), QStringLiteral("jJöÖvVcCçÇzZsSbB.:,;"))},
    };
    return all;
}

// Qt's key value for a character as its X11 platform reports it: digits are their keys, everything
// else the upper case of the character (so dotless i is Key_I).
int qtKeyOfCharacter(const QString &character)
{
    // Reads the first UTF-16 unit only, so the text must not be empty and must not start with a
    // surrogate pair.
    const QChar c = character.front();
    // "7" gives Key_0 + 7, and "é" gives 0xC9, the value of Key_Eacute. Superscripts such as "²"
    // are not decimal digits in Unicode and take the second branch.
    return c.isDigit() ? int(Qt::Key_0) + c.digitValue() : int(c.toUpper().unicode());
}

// The keysym X11 gives the character: Latin-1 ones are their code points, the rest Unicode keysyms.
quint32 keysymOfCharacter(const QString &character)
{
    // Converting to UCS-4 first joins a surrogate pair into one code point.
    const char32_t c = character.toUcs4().front();
    // "é" stays 0xE9, while "ş", U+015F, becomes 0x0100015F.
    return c <= 0xFF ? quint32(c) : 0x01000000u | quint32(c);
}

} // namespace

// Qt Test runs every private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. Helpers must therefore stay outside the slot sections, as
// checkTypedOnHost() does, or they would be taken for tests.
class TestViewerInput final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pictureRect_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QSize>("video");
        QTest::addColumn<bool>("fitContain");
        QTest::addColumn<PictureRect>("expected");

        // The width limits the scale: 1080 * 1000 / 1920 = 562.5 high, which leaves (1000 - 562.5)
        // / 2 = 218.75 above and below.
        QTest::newRow("contain wide video letterboxed")
            << QSizeF(1000, 1000) << QSize(1920, 1080) << true << PictureRect{0, 218.75, 1000, 781.25};
        QTest::newRow("contain tall video pillarboxed")
            << QSizeF(1000, 1000) << QSize(1080, 1920) << true << PictureRect{218.75, 0, 781.25, 1000};
        // Here the height sets the scale: 1920 * 1000 / 1080 is about 1777.78 wide, so half of the
        // extra 777.78, which is 1000 * 7 / 18, hangs out on each side.
        QTest::newRow("cover wide video overflows sideways")
            << QSizeF(1000, 1000) << QSize(1920, 1080) << false
            << PictureRect{-1000.0 * 7 / 18, 0, 1000 + 1000.0 * 7 / 18, 1000};
        QTest::newRow("cover tall video overflows vertically")
            << QSizeF(1000, 1000) << QSize(1080, 1920) << false
            << PictureRect{0, -1000.0 * 7 / 18, 1000, 1000 + 1000.0 * 7 / 18};
        // A stream whose size is not known yet must not lead to a division by zero. The whole box
        // is used, and fitting or covering makes no difference.
        QTest::newRow("unknown video size fills the box")
            << QSizeF(800, 600) << QSize(0, 0) << true << PictureRect{0, 0, 800, 600};
        QTest::newRow("unknown video size fills the box when covering")
            << QSizeF(800, 600) << QSize(0, 0) << false << PictureRect{0, 0, 800, 600};
        // Only the missing dimension is replaced: 500 by the box's own 500 fits without scaling
        // and is centred, from 250 to 750.
        QTest::newRow("unknown height takes the box's")
            << QSizeF(1000, 500) << QSize(500, 0) << true << PictureRect{250, 0, 750, 500};
        // A box with no area gives a default rectangle, whatever the video size and the fit.
        QTest::newRow("box without size") << QSizeF(0, 0) << QSize(1920, 1080) << true << PictureRect{};
        QTest::newRow("box with negative size") << QSizeF(-5, 100) << QSize(1920, 1080) << false << PictureRect{};
    }

    void pictureRect()
    {
        QFETCH(QSizeF, box);
        QFETCH(QSize, video);
        QFETCH(bool, fitContain);
        QFETCH(PictureRect, expected);

        const PictureRect rect = lumo::videoContentRect(box, video, fitContain);
        // The expected edges include fractions such as 7 / 18 that have no exact binary form, so
        // the edges are compared within a tolerance. The message shows the computed edge.
        QVERIFY2(qAbs(rect.left - expected.left) < 1e-9, qPrintable(QString::number(rect.left)));
        QVERIFY2(qAbs(rect.top - expected.top) < 1e-9, qPrintable(QString::number(rect.top)));
        QVERIFY2(qAbs(rect.right - expected.right) < 1e-9, qPrintable(QString::number(rect.right)));
        QVERIFY2(qAbs(rect.bottom - expected.bottom) < 1e-9, qPrintable(QString::number(rect.bottom)));
    }

    void pointerMapping_data()
    {
        QTest::addColumn<bool>("fitContain");
        QTest::addColumn<double>("pointerSpeed");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QPointF>("expected");

        // The test uses a 1920x1080 video, so when fitted the picture spans 218.75 to 781.25
        // vertically, and positions are fractions of that span rather than of the box.
        QTest::newRow("contain top edge of the picture") << true << 1.0 << QPointF(500, 218.75) << QPointF(0.5, 0);
        QTest::newRow("contain above the picture clamps to its edge")
            << true << 1.0 << QPointF(500, 100) << QPointF(0.5, 0);
        QTest::newRow("contain below the picture clamps to its edge")
            << true << 1.0 << QPointF(500, 990) << QPointF(0.5, 1);
        QTest::newRow("contain centre") << true << 1.0 << QPointF(500, 500) << QPointF(0.5, 0.5);
        // The picture starts about 388.89 left of the box and is about 1777.78 wide, so the box's
        // left edge is at 388.89 / 1777.78 = 0.21875 of the picture.
        QTest::newRow("cover left edge of the box shows the cropped band")
            << false << 1.0 << QPointF(0, 500) << QPointF(0.21875, 0.5);
        QTest::newRow("cover right edge of the box") << false << 1.0 << QPointF(1000, 500) << QPointF(0.78125, 0.5);
        // The distance from the centre is scaled: 0.8 is 0.3 away, 0.3 * 1.5 = 0.45, and 0.5 +
        // 0.45 = 0.95.
        QTest::newRow("speed 1.5 stretches from the centre") << true << 1.5 << QPointF(800, 500) << QPointF(0.95, 0.5);
        // 0.9 would become 0.5 + 0.4 * 1.5 = 1.1. The limit to the picture therefore has to come
        // after the speed.
        QTest::newRow("speed 1.5 clamps at the edge") << true << 1.5 << QPointF(900, 500) << QPointF(1.0, 0.5);
        // Works on both axes at once: x goes from 0 to 0.25, and y from the bottom edge, 1, to
        // 0.75.
        QTest::newRow("speed 0.5 shrinks toward the centre")
            << true << 0.5 << QPointF(0, 781.25) << QPointF(0.25, 0.75);
        QTest::newRow("speed within 0.001 of 1 is ignored")
            << true << 1.0009 << QPointF(1000, 500) << QPointF(1.0, 0.5);
    }

    void pointerMapping()
    {
        QFETCH(bool, fitContain);
        QFETCH(double, pointerSpeed);
        QFETCH(QPointF, position);
        QFETCH(QPointF, expected);

        CaptureFixture f;
        // The fixture's square video would make every mapping a plain division by 1000, so a wide
        // one is needed to tell box and picture apart.
        f.video = QSize(1920, 1080);
        f.settings.fitContain = fitContain;
        f.settings.pointerSpeed = pointerSpeed;
        f.apply();
        f.capture->onPointerMove(position, {});

        // The first move of a new capture has no earlier one to wait for or to be compared with,
        // so it is sent at once and no flush is needed. Checking the count first also keeps
        // first() from reading an empty list.
        QCOMPARE(f.realtime.size(), 1);
        const lumo::Json message = parsed(f.realtime.first());
        QCOMPARE(message["type"], "mouseMove");
        QVERIFY2(qAbs(message["x"].get<double>() - expected.x()) < 1e-9, qPrintable(f.realtime.first()));
        QVERIFY2(qAbs(message["y"].get<double>() - expected.y()) < 1e-9, qPrintable(f.realtime.first()));
    }

    void moveIsWrittenAsRealsInOrder()
    {
        CaptureFixture f;
        f.capture->onPointerMove({500, 0}, {});
        // Compared as text on purpose: this pins the order of the fields and that a whole number
        // is written as 0.0 and not as 0.
        QCOMPARE(f.realtime, QStringList{R"({"type":"mouseMove","x":0.5,"y":0.0})"});
        QVERIFY(f.reliable.isEmpty());
    }

    void deadband_data()
    {
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<bool>("sent");

        // The box is 1000 wide, so 500.1 is 0.5001, a distance of 0.0001 from the first move at
        // 0.5.
        QTest::newRow("0.0001 in both axes is dropped") << QPointF(500.1, 500.1) << false;
        // The two axes move in opposite directions, so the size of the change has to count, not
        // its sign.
        QTest::newRow("0.0002 in both axes is dropped") << QPointF(499.8, 500.2) << false;
        // A move is dropped only when both axes are below the limit. One axis beyond it lets the
        // whole position through.
        QTest::newRow("0.0003 in x alone passes") << QPointF(500.3, 500) << true;
        QTest::newRow("0.0003 in y alone passes") << QPointF(500, 499.7) << true;
    }

    void deadband()
    {
        QFETCH(QPointF, second);
        QFETCH(bool, sent);

        CaptureFixture f;
        f.capture->onPointerMove({500, 500}, {});
        f.now += 50ms; // far past the throttle, so only the deadband decides
        f.capture->onPointerMove(second, {});
        QCOMPARE(f.realtime.size(), sent ? 2 : 1);
        // A move dropped by the deadband must not be kept for the next flush either, or it would
        // be sent late instead of not at all.
        QVERIFY(!f.capture->hasPendingMouseMove());
    }

    void deadbandComparesWithLastAcceptedPosition()
    {
        // Creeping in steps below the deadband must not be lost: each step is measured from the
        // last position that passed, not from the previous event.
        CaptureFixture f;
        f.capture->onPointerMove({500, 500}, {});
        f.now += 50ms;
        f.capture->onPointerMove({500.1, 500}, {});
        f.now += 50ms;
        f.capture->onPointerMove({500.2, 500}, {});
        f.now += 50ms;
        f.capture->onPointerMove({500.3, 500}, {});
        // The moves to 0.5001 and 0.5002 are dropped, and 0.5003 is 0.0003 away from the 0.5 that
        // passed. Measured from event to event each step would be 0.0001, and the count would stay
        // at 1.
        QCOMPARE(f.realtime.size(), 2);
    }

    void immediateSendNeedsMoreThan5999Microseconds_data()
    {
        QTest::addColumn<int>("gapUs");
        QTest::addColumn<bool>("immediate");

        QTest::newRow("1 ms waits for the flush") << 1000 << false;
        // The limit is exclusive: a gap of exactly 5999 us still waits.
        QTest::newRow("5999 us waits for the flush") << 5999 << false;
        QTest::newRow("6000 us goes at once") << 6000 << true;
    }

    void immediateSendNeedsMoreThan5999Microseconds()
    {
        QFETCH(int, gapUs);
        QFETCH(bool, immediate);

        CaptureFixture f;
        // Goes out at once and starts the gap that the second move is measured against.
        f.capture->onPointerMove({100, 100}, {});
        QCOMPARE(f.realtime.size(), 1);
        f.now += std::chrono::microseconds(gapUs);
        f.capture->onPointerMove({200, 200}, {});
        QCOMPARE(f.realtime.size(), immediate ? 2 : 1);
        // A move that came too early is kept, not lost. One that was sent leaves nothing behind
        // for the flush.
        QCOMPARE(f.capture->hasPendingMouseMove(), !immediate);
        // The timer runs in both cases, since it also keeps going for a while after a send that
        // left nothing pending.
        QVERIFY(f.capture->flushTimerActive());
    }

    void burstSendsFirstThenNewestPerFlush()
    {
        // Moves every 1 ms for 10 ms, the 2 ms flush ticking on even milliseconds.
        CaptureFixture f;
        // The move at millisecond n is at x 0.n1 (0.01, 0.11, ..., 0.91).
        const auto at = [](int ms) {
            // Puts the digit between "0." and "1", so at(4) holds x 0.41. It works for a single
            // digit only, which is why the moves stop at millisecond 9.
            return QStringLiteral(R"({"type":"mouseMove","x":0.)") + QString::number(ms) +
                   QStringLiteral(R"(1,"y":0.5})");
        };
        const std::chrono::microseconds start = f.now;
        bool stoppedAt16 = false;
        // The loop stands in for the timer. Control never returns to the event loop here, so the
        // real timer cannot fire and the calls below are the only flushes.
        for (int ms = 0; ms <= 20; ++ms) {
            f.now = start + std::chrono::milliseconds(ms);
            // The move comes before the flush of the same millisecond, so the flush at 2 ms sends
            // the move made at 2 ms and not the one from 1 ms. Swapping the two blocks would
            // change the expected list.
            if (ms < 10) {
                f.capture->onPointerMove({100.0 * ms + 10, 500}, {});
                QVERIFY(f.capture->flushTimerActive());
            }
            // Flushes only while the timer is active, as a stopped timer would call nothing.
            if (ms > 0 && ms % 2 == 0 && f.capture->flushTimerActive()) {
                f.capture->flushPendingMouseMove();
                if (!f.capture->flushTimerActive()) {
                    QCOMPARE(ms, 16); // 6 ms after the last send at 10 ms
                    // The comparison above runs only if the timer stops, so this flag is what
                    // makes the test fail when it never does.
                    stoppedAt16 = true;
                }
            }
        }
        QVERIFY(stoppedAt16);
        // Move 0 goes at once. Moves 1, 3, 5 and 7 are each replaced by a newer one before the
        // next flush, and move 9 has no successor, so the flush at 10 ms sends it.
        QCOMPARE(f.realtime, (QStringList{at(0), at(2), at(4), at(6), at(8), at(9)}));
    }

    void flushTimerRuns()
    {
        // The real timer (no injected clock) delivers the pending move and then stops.
        CaptureFixture f;
        f.capture->setClock({});
        f.capture->onPointerMove({100, 100}, {});
        f.capture->onPointerMove({200, 200}, {});
        QVERIFY(f.capture->flushTimerActive());
        // Unlike the plain checks, this one keeps running the event loop while it waits, and that
        // is what lets the timer fire.
        QTRY_COMPARE(f.realtime.size(), 2);
        QCOMPARE(f.realtime.last(), QStringLiteral(R"({"type":"mouseMove","x":0.2,"y":0.2})"));
        // The timer goes on for some milliseconds after its last send, so its end has to be waited
        // for as well.
        QTRY_VERIFY(!f.capture->flushTimerActive());
    }

    void relativeMode_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QPointF>("expected");

        // The box is 1000x500 with an unknown video size, so the picture is the whole box.
        QTest::newRow("delta as a fraction of the picture") << QPointF(10, 5) << 1.0 << true << QPointF(0.01, 0.01);
        // x: 10 / 1000 * 2 = 0.02, and y: -5 / 500 * 2 = -0.02. Each axis is divided by its own
        // side of the picture.
        QTest::newRow("sensitivity scales") << QPointF(10, -5) << 2.0 << true << QPointF(0.02, -0.02);
        // 3000 / 1000 = 3 is cut to 1 and then doubled, and -2000 / 500 = -4 is cut to -1 and then
        // doubled. Cutting after the scaling would give 1 and -1.
        QTest::newRow("clamped to one picture before scaling")
            << QPointF(3000, -2000) << 2.0 << true << QPointF(2.0, -2.0);
        // 0.04 / 1000 and 0.02 / 500 are both 0.00004, and with neither axis large enough no
        // message is made.
        QTest::newRow("both below 0.00005 is nothing") << QPointF(0.04, 0.02) << 1.0 << false << QPointF();
        // 0.03 / 500 = 0.00006 passes, and x then travels with it although 0.00004 alone would
        // have been dropped.
        QTest::newRow("one axis at 0.00006 is enough")
            << QPointF(0.04, 0.03) << 1.0 << true << QPointF(0.00004, 0.00006);
        // 0.09 / 1000 = 0.00009 would pass, but halved it is 0.000045, so the limit applies after
        // the sensitivity.
        QTest::newRow("low sensitivity drops small motion") << QPointF(0.09, 0) << 0.5 << false << QPointF();
        QTest::newRow("no motion is nothing") << QPointF(0, 0) << 1.0 << false << QPointF();
    }

    void relativeMode()
    {
        QFETCH(QPointF, delta);
        QFETCH(double, sensitivity);
        QFETCH(bool, sent);
        QFETCH(QPointF, expected);

        CaptureFixture f;
        // The sides differ so that dividing by the wrong one shows up in the result.
        f.box = QSizeF(1000, 500);
        f.video = QSize();
        f.settings.relativeMouseMode = true;
        f.settings.relativePointerSensitivity = sensitivity;
        f.apply();
        // Hover and move both feed relative motion, with neither deadband nor throttle.
        f.capture->onPointerHover({10, 10}, delta);
        // Comes at the same instant and the same position as the hover. In absolute mode the
        // deadband would drop it, but relative motion must be added up by the receiver, so it is
        // sent too.
        f.capture->onPointerMove({10, 10}, delta);

        QVERIFY(f.reliable.isEmpty());
        QVERIFY(!f.capture->flushTimerActive());
        // Both calls must have stayed silent, and the rest of the test would read messages that do
        // not exist.
        if (!sent) {
            QVERIFY(f.realtime.isEmpty());
            return;
        }
        QCOMPARE(f.realtime.size(), 2);
        QCOMPARE(f.realtime[0], f.realtime[1]);
        const lumo::Json message = parsed(f.realtime[0]);
        // The type must be the first field. This holds only if the parsed object keeps the order
        // of the text, since sorted by name "dx" would come first.
        QCOMPARE(message.begin().key(), "type");
        QCOMPARE(message["type"], "mouseMoveRelative");
        // The tolerance is tighter than for positions because expected values can be as small as
        // 0.00004.
        QVERIFY2(qAbs(message["dx"].get<double>() - expected.x()) < 1e-12, qPrintable(f.realtime[0]));
        QVERIFY2(qAbs(message["dy"].get<double>() - expected.y()) < 1e-12, qPrintable(f.realtime[0]));
    }

    void buttonsCarryAbsolutePositionsInRelativeMode()
    {
        CaptureFixture f;
        f.settings.relativeMouseMode = true;
        f.apply();
        f.capture->onPointerDown({250, 500}, Qt::LeftButton);
        // The release event names no button, so the 0 in the message comes from the press before
        // it. The positions stay fractions of the picture although moves in this mode are sent as
        // deltas.
        f.capture->onPointerUp({750, 500}, Qt::NoButton);
        QCOMPARE(f.reliable, (QStringList{R"({"type":"mouseDown","x":0.25,"y":0.5,"button":0})",
                                          R"({"type":"mouseUp","x":0.75,"y":0.5,"button":0})"}));
    }

    void buttons_data()
    {
        QTest::addColumn<Qt::MouseButtons>("downHeld");
        QTest::addColumn<Qt::MouseButtons>("upHeld");
        QTest::addColumn<int>("button");

        // The first set is what is held at the press and the second what is still held after the
        // release. The number is the one expected in both messages.
        QTest::newRow("primary") << Qt::MouseButtons(Qt::LeftButton) << Qt::MouseButtons() << 0;
        QTest::newRow("secondary") << Qt::MouseButtons(Qt::RightButton) << Qt::MouseButtons() << 2;
        QTest::newRow("middle") << Qt::MouseButtons(Qt::MiddleButton) << Qt::MouseButtons() << 1;
        QTest::newRow("back") << Qt::MouseButtons(Qt::BackButton) << Qt::MouseButtons() << 3;
        QTest::newRow("forward") << Qt::MouseButtons(Qt::ForwardButton) << Qt::MouseButtons() << 4;
        // A press gives the whole set of held buttons, but a message names one, so a fixed order
        // decides: here secondary before primary, and in the next row middle before back.
        QTest::newRow("secondary wins over primary")
            << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton) << Qt::MouseButtons() << 2;
        QTest::newRow("middle wins over back")
            << Qt::MouseButtons(Qt::MiddleButton | Qt::BackButton) << Qt::MouseButtons() << 1;
        // Taken from the release event the button would be 2, for the right one still held. The
        // button remembered from the press, 3, has to win, or the host would keep it down.
        QTest::newRow("up keeps the pressed button while another is still held")
            << Qt::MouseButtons(Qt::BackButton) << Qt::MouseButtons(Qt::RightButton) << 3;
    }

    void buttons()
    {
        QFETCH(Qt::MouseButtons, downHeld);
        QFETCH(Qt::MouseButtons, upHeld);
        QFETCH(int, button);

        CaptureFixture f;
        f.capture->onPointerDown({250, 500}, downHeld);
        // Well past the throttle, so the move that goes with the release can leave at once and the
        // test needs no flush.
        f.now += 50ms;
        f.capture->onPointerUp({750, 250}, upHeld);

        const QString down = QStringLiteral(R"({"type":"mouseDown","x":0.25,"y":0.5,"button":%1})").arg(button);
        const QString up = QStringLiteral(R"({"type":"mouseUp","x":0.75,"y":0.25,"button":%1})").arg(button);
        QCOMPARE(f.reliable, (QStringList{down, up}));
        // Each button message follows a move to its position, which may arrive later or never.
        QCOMPARE(f.realtime, (QStringList{R"({"type":"mouseMove","x":0.25,"y":0.5})",
                                          R"({"type":"mouseMove","x":0.75,"y":0.25})"}));
    }

    void upWithoutDownTakesButtonFromItsEvent()
    {
        CaptureFixture f;
        f.capture->onPointerUp({500, 500}, Qt::MiddleButton);
        // With no press to remember and no button in the event, the message falls back to 0, the
        // primary button.
        f.capture->onPointerUp({500, 500}, Qt::NoButton);
        QCOMPARE(f.reliable, (QStringList{R"({"type":"mouseUp","x":0.5,"y":0.5,"button":1})",
                                          R"({"type":"mouseUp","x":0.5,"y":0.5,"button":0})"}));
    }

    void wheel_data()
    {
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<QString>("expected");

        // Qt counts 120 per wheel notch and positive away from the user. The message uses whole
        // notches with the sign turned round, so -120 becomes 1.0.
        QTest::newRow("notch toward the user is +1")
            << QPoint(0, -120) << 1.0 << R"({"type":"scroll","dx":0.0,"dy":1.0})";
        QTest::newRow("notch away from the user is -1")
            << QPoint(0, 120) << 1.0 << R"({"type":"scroll","dx":0.0,"dy":-1.0})";
        // 6 / 120 = 0.05 is raised to 0.08. The next row shows that the sign is kept.
        QTest::newRow("small step grows to 0.08") << QPoint(0, -6) << 1.0 << R"({"type":"scroll","dx":0.0,"dy":0.08})";
        QTest::newRow("small step away grows to -0.08")
            << QPoint(0, 6) << 1.0 << R"({"type":"scroll","dx":0.0,"dy":-0.08})";
        // 2400 / 120 * 3 = 60 is cut to 8, so the limit applies after the sensitivity.
        QTest::newRow("large delta clamps to -8")
            << QPoint(0, 2400) << 3.0 << R"({"type":"scroll","dx":0.0,"dy":-8.0})";
        QTest::newRow("large delta clamps to 8") << QPoint(0, -2400) << 3.0 << R"({"type":"scroll","dx":0.0,"dy":8.0})";
        QTest::newRow("sensitivity scales") << QPoint(0, -120) << 2.5 << R"({"type":"scroll","dx":0.0,"dy":2.5})";
        QTest::newRow("horizontal follows the same sign")
            << QPoint(-120, 0) << 1.0 << R"({"type":"scroll","dx":1.0,"dy":0.0})";
        QTest::newRow("both axes at once") << QPoint(240, -60) << 1.0 << R"({"type":"scroll","dx":-2.0,"dy":0.5})";
        // Zero is not raised to the smallest step. The exact text also means that turning the sign
        // must not leave "-0.0".
        QTest::newRow("no delta is still sent") << QPoint(0, 0) << 1.0 << R"({"type":"scroll","dx":0.0,"dy":0.0})";
    }

    void wheel()
    {
        QFETCH(QPoint, angleDelta);
        QFETCH(double, sensitivity);
        QFETCH(QString, expected);

        CaptureFixture f;
        f.settings.scrollSensitivity = sensitivity;
        f.apply();
        f.capture->onPointerScroll(angleDelta);
        QCOMPARE(f.realtime, QStringList{expected});
        QVERIFY(f.reliable.isEmpty());
    }

    void keyLabels_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<quint32>("virtualKey");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("keyCode");

        const Qt::KeyboardModifiers none;
        // Scan code and keysym are zero and the platform is neither "xcb" nor "windows", so these
        // rows are decided by the Qt key, the modifiers and the text alone.
        const auto row = [&](const char *name, int key, Qt::KeyboardModifiers modifiers, const QString &text,
                             const QString &label, qint64 keyCode) {
            QTest::newRow(name) << key << modifiers << text << 0u << 0u << QStringLiteral("offscreen") << label
                                << keyCode;
        };
        // Sets a bit above the 32-bit range, so these codes never meet a character's code. Numpad
        // 5 becomes 0x100000035, while the digit row's 5 is 0x35.
        const auto named = [](int key) { return 0x100000000LL | key; };

        // The label is the upper case letter but the code is that of the lower case one, with or
        // without Shift.
        row("letter", Qt::Key_A, none, "a", "A", 'a');
        row("letter with shift stays upper case", Qt::Key_Q, Qt::ShiftModifier, "Q", "Q", 'q');
        // With Ctrl held the text is a control character, so the label has to come from the Qt
        // key.
        row("letter with ctrl has no text", Qt::Key_Z, Qt::ControlModifier, "\x1a", "Z", 'z');
        row("digit", Qt::Key_7, none, "7", "7", '7');
        row("space", Qt::Key_Space, none, " ", " ", ' ');
        row("keypad digit", Qt::Key_5, Qt::KeypadModifier, "5", "Numpad 5", named(Qt::Key_5));
        row("keypad zero", Qt::Key_0, Qt::KeypadModifier, "0", "Numpad 0", named(Qt::Key_0));
        row("keypad enter becomes Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "Enter", 0x100070028);
        row("return", Qt::Key_Return, none, "\r", "Enter", 0x100070028);
        row("tab", Qt::Key_Tab, none, "\t", "Tab", 0x10007002B);
        // Qt reports Shift+Tab as a key of its own. The host must still see the ordinary Tab key.
        row("backtab is tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "Tab", 0x10007002B);
        row("backspace", Qt::Key_Backspace, none, "\b", "Backspace", 0x10007002A);
        row("escape", Qt::Key_Escape, none, "\x1b", "Escape", 0x100070029);
        row("delete", Qt::Key_Delete, none, "", "Delete", named(Qt::Key_Delete));
        row("caps lock", Qt::Key_CapsLock, none, "", "Caps Lock", named(Qt::Key_CapsLock));
        row("arrow left", Qt::Key_Left, none, "", "Arrow Left", named(Qt::Key_Left));
        row("arrow right", Qt::Key_Right, none, "", "Arrow Right", named(Qt::Key_Right));
        row("arrow up", Qt::Key_Up, none, "", "Arrow Up", named(Qt::Key_Up));
        row("arrow down", Qt::Key_Down, none, "", "Arrow Down", named(Qt::Key_Down));
        row("home", Qt::Key_Home, none, "", "Home", named(Qt::Key_Home));
        row("end", Qt::Key_End, none, "", "End", named(Qt::Key_End));
        row("page up", Qt::Key_PageUp, none, "", "Page Up", named(Qt::Key_PageUp));
        row("page down", Qt::Key_PageDown, none, "", "Page Down", named(Qt::Key_PageDown));
        row("insert", Qt::Key_Insert, none, "", "Insert", named(Qt::Key_Insert));
        // The keypad modifier alone does not make a "Numpad" label. Only the digits get one, so
        // this key equals the normal Home.
        row("keypad home without num lock", Qt::Key_Home, Qt::KeypadModifier, "", "Home", named(Qt::Key_Home));
        row("F1", Qt::Key_F1, none, "", "F1", named(Qt::Key_F1));
        row("F12", Qt::Key_F12, none, "", "F12", named(Qt::Key_F12));
        // The label is unknown, but the key still has a Qt value and so keeps a code. The next row
        // has neither.
        row("F13 is unknown to the host", Qt::Key_F13, none, "", "Unknown", named(Qt::Key_F13));
        row("key without any id", Qt::Key_unknown, none, "", "Unknown", kNoKeyCode);
        // Characters the host's key table has no key for go as themselves, for the host to type.
        row("character outside the host's set is itself", Qt::Key_Eacute, none, QStringLiteral("é"),
            QStringLiteral("é"), 0xe9);
        row("c cedilla", Qt::Key_Ccedilla, none, QStringLiteral("ç"), QStringLiteral("ç"), 0xe7);
        // Qt gives the same key value for "ı" as for "i", so the text has to win here. Going by
        // the key would type a dotted i on the host.
        row("dotless i is not the I key", Qt::Key_I, none, QStringLiteral("ı"), QStringLiteral("ı"), 0x131);
        row("dotted capital I", 0x130, Qt::ShiftModifier, QStringLiteral("İ"), QStringLiteral("İ"), 'i');
        // Ctrl and Alt together with a printable text count as AltGr, so this is text. With only
        // one of them held, as in the rows for Alt and for Ctrl below, the text is ignored.
        row("euro sign with AltGr on Windows (ctrl and alt)", 0x20ac, Qt::ControlModifier | Qt::AltModifier,
            QStringLiteral("€"), QStringLiteral("€"), 0x20ac);
        // The character takes two UTF-16 units and must be kept whole as the label. With key value
        // 0 there is no code to send.
        row("character beyond the BMP", 0, none, QStringLiteral("😀"), QStringLiteral("😀"), kNoKeyCode);
        // Shortcuts keep their key, as before.
        row("ctrl+dotless i is ctrl+I", Qt::Key_I, Qt::ControlModifier, QStringLiteral("ı"), "I", 'i');
        // A shortcut goes by its key, and the host has none for this one. The Qt key value is
        // still passed on as the code.
        row("alt+c cedilla has no key", Qt::Key_Ccedilla, Qt::AltModifier, QStringLiteral("ç"), "Unknown",
            named(Qt::Key_Ccedilla));
        row("meta+u umlaut has no key", Qt::Key_Udiaeresis, Qt::MetaModifier, QStringLiteral("ü"), "Unknown",
            named(Qt::Key_Udiaeresis));
        // Half of a pair cannot be typed, so the key counts as unknown instead of sending a broken
        // character.
        row("a lone surrogate is no character", 0, none, QString(QChar(0xd83d)), "Unknown", kNoKeyCode);
        row("a control character is no character", Qt::Key_unknown, none, QString(QChar(0x85)), "Unknown", kNoKeyCode);
        // The Qt key says nothing, so the key is found by its text: "!" sits on the 1 key of a US
        // keyboard, which gives both label and code.
        row("unknown key typing a known character", Qt::Key_unknown, none, "!", "1", '1');
        // Without native data the side cannot be known. The label then names no side, while the
        // code is that of the left key.
        row("modifier without side", Qt::Key_Shift, Qt::ShiftModifier, "", "Shift", 0x200000102);
        row("control without side", Qt::Key_Control, Qt::ControlModifier, "", "Control", 0x200000100);
        row("alt without side", Qt::Key_Alt, Qt::AltModifier, "", "Alt", 0x200000104);
        // The one modifier here whose label names a side even when the event does not.
        row("meta without side", Qt::Key_Meta, Qt::MetaModifier, "", "Meta Left", 0x200000106);
        row("AltGr is the right Alt", Qt::Key_AltGr, none, "", "Alt Right", 0x200000105);

        // The typed character and the US key that carries it. Label and code are both those of the
        // key, so "!" gives "1" and 0x31, and the result does not say that Shift is needed.
        const char *const punctuation[][2] = {
            {".", "."}, {",", ","},   {"-", "-"}, {"=", "="},  {"/", "/"}, {";", ";"}, {"'", "'"}, {"[", "["},
            {"]", "]"}, {"\\", "\\"}, {"`", "`"}, {"!", "1"},  {"@", "2"}, {"#", "3"}, {"$", "4"}, {"%", "5"},
            {"^", "6"}, {"&", "7"},   {"*", "8"}, {"(", "9"},  {")", "0"}, {"_", "-"}, {"+", "="}, {"{", "["},
            {"}", "]"}, {"|", "\\"},  {":", ";"}, {"\"", "'"}, {"<", ","}, {">", "."}, {"?", "/"}, {"~", "`"}};
        for (const auto &[typed, key] : punctuation) {
            const QByteArray name = QByteArray("symbol ") + typed + " is key " + key;
            // Qt's key value for an ASCII symbol is its code point.
            row(name.constData(), QChar::fromLatin1(typed[0]).unicode(), none, QString::fromLatin1(typed),
                QString::fromLatin1(key), QChar::fromLatin1(key[0]).unicode());
        }

        // No modifiers and no text, so only the native values and the platform name can tell the
        // two sides apart.
        const auto native = [&](const char *name, int key, quint32 scan, quint32 keysym, const char *platform,
                                const QString &label, qint64 keyCode) {
            QTest::newRow(name) << key << none << QString() << scan << keysym << QString::fromLatin1(platform) << label
                                << keyCode;
        };
        // On X11 the keysym decides the side. In the expected codes the right key is always one
        // above the left: 0x102 and 0x103, 0x100 and 0x101, and so on.
        native("x11 Shift_L", Qt::Key_Shift, 50, 0xffe1, "xcb", "Shift Left", 0x200000102);
        native("x11 Shift_R", Qt::Key_Shift, 62, 0xffe2, "xcb", "Shift Right", 0x200000103);
        native("x11 Control_L", Qt::Key_Control, 37, 0xffe3, "xcb", "Control Left", 0x200000100);
        native("x11 Control_R", Qt::Key_Control, 105, 0xffe4, "xcb", "Control Right", 0x200000101);
        native("x11 Alt_L", Qt::Key_Alt, 64, 0xffe9, "xcb", "Alt Left", 0x200000104);
        native("x11 Alt_R", Qt::Key_Alt, 108, 0xffea, "xcb", "Alt Right", 0x200000105);
        native("x11 ISO_Level3_Shift is AltGr", Qt::Key_AltGr, 108, 0xfe03, "xcb", "Alt Right", 0x200000105);
        native("x11 Super_L", Qt::Key_Meta, 133, 0xffeb, "xcb", "Meta Left", 0x200000106);
        native("x11 Super_R", Qt::Key_Meta, 134, 0xffec, "xcb", "Meta Right", 0x200000107);
        // Shift+Alt gives Meta_L on the default keymaps: still the Alt key, not the Windows key.
        native("x11 Meta_L is shifted Alt", Qt::Key_Meta, 64, 0xffe7, "xcb", "Alt Left", 0x200000104);
        native("x11 Meta_R is shifted Alt", Qt::Key_Meta, 108, 0xffe8, "xcb", "Alt Right", 0x200000105);
        native("x11 unknown keysym has no side", Qt::Key_Shift, 0, 0, "xcb", "Shift", 0x200000102);
        // The keysym may only add a side to a key that is already a modifier. It must not turn a
        // letter into Shift.
        native("x11 keysym of a non-modifier is ignored", Qt::Key_A, 38, 0xffe1, "xcb", "A", 'a');
        // On Windows the scan code decides instead. The two Shift keys have codes of their own,
        // while right Ctrl and right Alt are the left key's code with 0x100 added.
        native("windows left shift", Qt::Key_Shift, 0x2a, 0, "windows", "Shift Left", 0x200000102);
        native("windows right shift", Qt::Key_Shift, 0x36, 0, "windows", "Shift Right", 0x200000103);
        native("windows left control", Qt::Key_Control, 0x1d, 0, "windows", "Control Left", 0x200000100);
        native("windows right control is extended", Qt::Key_Control, 0x11d, 0, "windows", "Control Right", 0x200000101);
        native("windows left alt", Qt::Key_Alt, 0x38, 0, "windows", "Alt Left", 0x200000104);
        native("windows right alt is extended", Qt::Key_Alt, 0x138, 0, "windows", "Alt Right", 0x200000105);
        // The same keysym gives "Control Right" on "xcb". Elsewhere it is not used, and the label
        // falls back to the one without a side.
        native("other platform ignores keysyms", Qt::Key_Control, 0, 0xffe4, "wayland", "Control", 0x200000100);
    }

    void keyLabels()
    {
        QFETCH(int, qtKey);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(quint32, scanCode);
        QFETCH(quint32, virtualKey);
        QFETCH(QString, platform);
        QFETCH(QString, label);
        QFETCH(qint64, keyCode);

        const ViewerKey key = lumo::viewerKeyFromParts(qtKey, modifiers, text, scanCode, virtualKey, platform);
        QCOMPARE(key.label, label);
        // An empty optional and a code are different results, so the marker from the row is
        // converted and not compared as a number.
        QCOMPARE(key.keyCode, keyCode == kNoKeyCode ? std::optional<qint64>() : std::optional<qint64>(keyCode));
    }

    // A typed character reaches the host as the same character: each row is one key as the viewer's
    // layout reports it (with Shift pressed around it when the row says so), sent through the host's
    // key table into a recording injector and read back as a US-layout host would type it.
    void typedCharactersArriveAsTyped_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<bool>("withShift");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("scanCode"); // X11 keycode of the key
        QTest::addColumn<quint32>("keysym");

        const auto row = [](const char *name, int key, bool withShift, bool keypad, const QString &text, quint32 scan,
                            quint32 keysym) {
            QTest::newRow(name) << key << withShift << keypad << text << scan << keysym;
        };
        row("us: a", Qt::Key_A, false, false, "a", 38, 0x61);
        row("us: Shift+a", Qt::Key_A, true, false, "A", 38, 0x41);
        row("us: 8", Qt::Key_8, false, false, "8", 17, 0x38);
        row("us: Shift+8 is *", Qt::Key_Asterisk, true, false, "*", 17, 0x2a);
        row("us: Shift+1 is !", Qt::Key_Exclam, true, false, "!", 10, 0x21);
        row("us: apostrophe", Qt::Key_Apostrophe, false, false, "'", 48, 0x27);
        row("us: Shift+apostrophe is a double quote", Qt::Key_QuoteDbl, true, false, "\"", 48, 0x22);
        row("us: Shift+comma is <", Qt::Key_Less, true, false, "<", 59, 0x3c);
        row("us: Shift+equals is +", Qt::Key_Plus, true, false, "+", 21, 0x2b);
        row("us: slash", Qt::Key_Slash, false, false, "/", 61, 0x2f);
        // The numpad key types "*" by itself, so it must arrive without Shift even though "*" on
        // the US digit row needs it.
        row("numpad *", Qt::Key_Asterisk, false, true, "*", 63, 0xffaa);
        row("numpad +", Qt::Key_Plus, false, true, "+", 86, 0xffab);
        row("numpad -", Qt::Key_Minus, false, true, "-", 82, 0xffad);
        row("numpad /", Qt::Key_Slash, false, true, "/", 106, 0xffaf);
        row("numpad .", Qt::Key_Period, false, true, ".", 91, 0xffae);
        row("numpad 7", Qt::Key_7, false, true, "7", 79, 0xffb7);
        // Here the viewer's Shift is up, but the US key with this character, 8, needs it down.
        // Passing the key and the Shift state straight on would type "8".
        row("turkish-q: * without Shift", Qt::Key_Asterisk, false, false, "*", 20, 0x2a);
        row("turkish-q: Shift+* is ?", Qt::Key_Question, true, false, "?", 20, 0x3f);
        row("turkish-q: double quote without Shift", Qt::Key_QuoteDbl, false, false, "\"", 49, 0x22);
        row("turkish-q: < without Shift", Qt::Key_Less, false, false, "<", 94, 0x3c);
        row("turkish-q: Shift+< is >", Qt::Key_Greater, true, false, ">", 94, 0x3e);
        // The opposite case: Shift is held at the viewer, while a US keyboard types the apostrophe
        // without it and a double quote with it.
        row("turkish-q: Shift+2 is an apostrophe", Qt::Key_Apostrophe, true, false, "'", 11, 0x27);
        row("turkish-q: Shift+7 is /", Qt::Key_Slash, true, false, "/", 16, 0x2f);
        row("turkish-q: Shift+0 is =", Qt::Key_Equal, true, false, "=", 19, 0x3d);
        row("turkish-q: Shift+period is a colon", Qt::Key_Colon, true, false, ":", 60, 0x3a);
        row("turkish-q: minus without Shift", Qt::Key_Minus, false, false, "-", 61, 0x2d);

        // Every printable character of the three layouts, typed with or without Shift as the layout
        // wants, arrives on the host unchanged.
        for (const auto &[layout, keys] : layouts()) {
            for (const LayoutKey &key : keys) {
                for (const bool withShift : {false, true}) {
                    const QString &text = withShift ? key.shifted : key.plain;
                    // A key that types the same both ways, here space, would only repeat a case
                    // already covered.
                    if (withShift && key.shifted == key.plain) {
                        continue;
                    }
                    // A space at the end of a row name would be hard to see, so it is spelled out.
                    QTest::addRow("%s layout, every key: %s%s", layout, withShift ? "Shift+" : "",
                                  text == QLatin1String(" ") ? "space" : text.toUtf8().constData())
                        << qtKeyOfCharacter(text) << withShift << false << text << key.keycode
                        << keysymOfCharacter(text);
                }
            }
        }
    }

    void typedCharactersArriveAsTyped()
    {
        QFETCH(int, qtKey);
        QFETCH(bool, withShift);
        QFETCH(bool, keypad);
        QFETCH(QString, text);
        QFETCH(quint32, scanCode);
        QFETCH(quint32, keysym);
        checkTypedOnHost(qtKey, withShift, keypad, text, scanCode, keysym);
    }

    // The AltGr level of the Turkish layouts: the host types the character without the Alt that
    // the viewer's AltGr holds down there, so it is text, not a shortcut.
    void everyAltGrCharacterArrives_data()
    {
        QTest::addColumn<bool>("withShift");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("platform");

        for (const auto &[layout, keys] : altGrLayouts()) {
            for (const AltGrKey &key : keys) {
                for (const bool withShift : {false, true}) {
                    const QString text = QString::fromUtf16(withShift ? key.shifted : key.alone);
                    // An empty entry is a dead key or a level without a character, so there is no
                    // text that could arrive.
                    if (text.isEmpty()) {
                        continue;
                    }
                    // The two platforms report AltGr so differently that each character has to be
                    // tried with both.
                    for (const char *platform : {"xcb", "windows"}) {
                        QTest::addRow("%s on %s: AltGr+%s%s", layout, platform, withShift ? "Shift+" : "",
                                      text.toUtf8().constData())
                            << withShift << text << key.keycode << QString::fromLatin1(platform);
                    }
                }
            }
        }
    }

    void everyAltGrCharacterArrives()
    {
        QFETCH(bool, withShift);
        QFETCH(QString, text);
        QFETCH(quint32, scanCode);
        QFETCH(QString, platform);

        // As each platform reports AltGr: X11 a key of its own that sets no Alt modifier, Windows a
        // left Ctrl and a right Alt, which the character's event carries as modifiers.
        CaptureFixture f;
        // Chosen from the row and not from the system the test runs on, so both cases run
        // everywhere.
        const bool isWindows = platform == QLatin1String("windows");
        const Qt::KeyboardModifiers altGr = isWindows ? Qt::ControlModifier | Qt::AltModifier : Qt::NoModifier;
        const Qt::KeyboardModifiers modifiers = altGr | (withShift ? Qt::ShiftModifier : Qt::NoModifier);
        // Returns what the capture answers, so each step can check that the event was taken and
        // not left to the application.
        const auto feed = [&](QEvent::Type type, int key, Qt::KeyboardModifiers held, quint32 scan, quint32 keysym,
                              const QString &typed = {}) {
            return f.capture->onKeyEvent(QKeyEvent(type, key, held, scan, keysym, 0, typed));
        };
        if (isWindows) {
            // Left Ctrl comes first and alone, and only the Alt event after it carries both
            // modifiers. The releases further down run in the opposite order.
            QVERIFY(feed(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 0x1d, 0xa2));
            QVERIFY(feed(QEvent::KeyPress, Qt::Key_Alt, altGr, 0x138, 0xa5));
        } else {
            // On X11 the same key is a single event with its own keysym and no modifier, so
            // nothing but that key tells the capture that AltGr is down.
            QVERIFY(feed(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier, 108, 0xfe03));
        }
        if (withShift) {
            QVERIFY(feed(QEvent::KeyPress, Qt::Key_Shift, modifiers, 50, 0xffe1));
        }
        const int key = qtKeyOfCharacter(text);
        // The rows give X11 keycodes; on Windows they would meet the scan codes of Ctrl and Alt.
        const quint32 scan = isWindows ? 0x1000 + scanCode : scanCode;
        QVERIFY(feed(QEvent::KeyPress, key, modifiers, scan, keysymOfCharacter(text), text));
        QVERIFY(feed(QEvent::KeyRelease, key, modifiers, scan, keysymOfCharacter(text), text));
        // Shift goes up after the character but before AltGr, so its release still carries the
        // AltGr modifiers.
        if (withShift) {
            QVERIFY(feed(QEvent::KeyRelease, Qt::Key_Shift, altGr, 50, 0xffe1));
        }
        if (isWindows) {
            QVERIFY(feed(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier, 0x138, 0xa5));
            QVERIFY(feed(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 0x1d, 0xa2));
        } else {
            QVERIFY(feed(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier, 108, 0xfe03));
        }

        const HostTyping typed = typeOnUsHost(f.reliable);
        // The comparison covers the modifiers too: with Ctrl or Alt still down on the host, the
        // text would read "<shortcut>".
        QCOMPARE(typed.text, text);
        QVERIFY(typed.nothingHeld);
    }

    // Typed one after another, as a user would: a Turkish sentence comes out whole.
    void turkishTextArrivesWhole()
    {
        // Mixes letters a US keyboard lacks with both kinds of i in both cases, and a space, so a
        // mix-up of key and character in one place shows up in the whole.
        const QString sentence = QStringLiteral("çğışöü ÇĞİŞ Iı");
        CaptureFixture f;
        for (const QChar c : sentence) {
            const QString text(c);
            const bool withShift = c.isUpper();
            // Shift is pressed and released around each capital, so every lower case letter after
            // one also checks that Shift was properly let go.
            if (withShift) {
                QVERIFY(f.capture->onKeyEvent(
                    QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0xffe1, 0)));
            }
            const Qt::KeyboardModifiers modifiers = withShift ? Qt::ShiftModifier : Qt::NoModifier;
            const int key = qtKeyOfCharacter(text);
            QVERIFY(f.capture->onKeyEvent(
                QKeyEvent(QEvent::KeyPress, key, modifiers, 30, keysymOfCharacter(text), 0, text)));
            QVERIFY(f.capture->onKeyEvent(
                QKeyEvent(QEvent::KeyRelease, key, modifiers, 30, keysymOfCharacter(text), 0, text)));
            if (withShift) {
                QVERIFY(
                    f.capture->onKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0)));
            }
        }
        // One injector takes all the messages, so state left over from one character would spoil
        // those after it.
        QCOMPARE(typeOnUsHost(f.reliable).text, sentence);
    }

private:
    // A failed check returns from this function only and not from the test that called it, so the
    // test calls it as its last step.
    static void checkTypedOnHost(int qtKey, bool withShift, bool keypad, const QString &text, quint32 scanCode,
                                 quint32 keysym)
    {
        CaptureFixture f;
        // The keypad modifier is what separates a numpad operator from the same character on the
        // main keys.
        const Qt::KeyboardModifiers modifiers =
            (withShift ? Qt::ShiftModifier : Qt::NoModifier) | (keypad ? Qt::KeypadModifier : Qt::NoModifier);
        const QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0xffe1, 0);
        const QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0);
        const QKeyEvent down(QEvent::KeyPress, qtKey, modifiers, scanCode, keysym, 0, text);
        const QKeyEvent up(QEvent::KeyRelease, qtKey, modifiers, scanCode, keysym, 0, text);
        if (withShift) {
            QVERIFY(f.capture->onKeyEvent(shiftDown));
        }
        QVERIFY(f.capture->onKeyEvent(down));
        QVERIFY(f.capture->onKeyEvent(up));
        // Shift is let go after the key, as in ordinary typing. The opposite order is tested in
        // releaseIsLabelledLikeItsPress().
        if (withShift) {
            QVERIFY(f.capture->onKeyEvent(shiftUp));
        }

        const HostTyping typed = typeOnUsHost(f.reliable);
        QCOMPARE(typed.text, text);
        // Nothing stays held on the host.
        QVERIFY(typed.nothingHeld);
    }

private Q_SLOTS:
    void labelRule_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");

        QTest::newRow("return") << "Return"
                                << "Enter";
        // The comparison ignores case, but the result always has the fixed spelling.
        QTest::newRow("numpad enter in any case") << "NUMPAD ENTER"
                                                  << "Enter";
        QTest::newRow("num enter") << "num enter"
                                   << "Enter";
        QTest::newRow("esc") << "Esc"
                             << "Escape";
        // An event may give no name at all, and the message then still carries a label.
        QTest::newRow("empty") << ""
                               << "Unknown";
        QTest::newRow("others stay") << "Page Up"
                                     << "Page Up";
    }

    void labelRule()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(lumo::viewerKeyLabel(label), expected);
    }

    void keyMessages()
    {
        CaptureFixture f;
        const QKeyEvent down = keyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier, "A");
        // The modifiers differ from those of the press on purpose: the flags in each message come
        // from its own event and not from what was held before.
        const QKeyEvent up = keyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, "a");
        const QKeyEvent unknownDown = keyEvent(QEvent::KeyPress, Qt::Key_unknown, {});
        QVERIFY(f.capture->onKeyEvent(down));
        QVERIFY(f.capture->onKeyEvent(up));
        QVERIFY(f.capture->onKeyEvent(unknownDown));
        // "97" is the code of "a" in both messages, although the press typed "A". The unknown key
        // is still sent, with null as its code.
        QCOMPARE(f.reliable, (QStringList{keyMessage("keyDown", "A", "97", false, true, true),
                                          keyMessage("keyUp", "A", "97", true, false, false),
                                          keyMessage("keyDown", "Unknown", "null", false, false, false)}));
        QVERIFY(f.realtime.isEmpty());
    }

    void releaseIsLabelledLikeItsPress()
    {
        // Turkish Q layout: Shift+7 gives "/"; Shift is let go first, so the release says "7".
        CaptureFixture f;
        // Press and release share scan code 16, which is what ties them together when the Qt key,
        // the text and the keysym have all changed.
        const QKeyEvent down(QEvent::KeyPress, Qt::Key_Slash, Qt::ShiftModifier, 16, 0x2f, 0, QStringLiteral("/"));
        const QKeyEvent up(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, 16, 0x37, 0, QStringLiteral("7"));
        QVERIFY(f.capture->onKeyEvent(down));
        QVERIFY(f.capture->onKeyEvent(up));
        // "/" needs no Shift on the host, so the press goes out between a Shift release and a press.
        const QString shiftId = QString::number(lumo::kShiftLeftKeyId);
        // Read in order, the host sees Shift go up, "/" go down, Shift come back and "/" go up. A
        // release named "7" would let go of a key that was never pressed there and leave "/" held.
        QCOMPARE(f.reliable, (QStringList{keyMessage("keyUp", "Shift Left", shiftId, false, false, false),
                                          keyMessage("keyDown", "/", "47", false, false, false),
                                          keyMessage("keyDown", "Shift Left", shiftId, false, false, true),
                                          keyMessage("keyUp", "/", "47", false, false, false)}));
        // Nothing is left held: losing the focus now releases only the three modifiers.
        f.reliable.clear();
        f.capture->onFocusChange(false);
        // A fourth message would be a release for a key the capture still counted as held.
        QCOMPARE(f.reliable.size(), 3);
    }

    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("onDown");

        const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        // Builds the log line of a press. The code is that of the lower case letter, so "V" gives
        // 118.
        const auto down = [](const char *key, bool ctrl, bool alt, bool shift) {
            return QStringLiteral("reliable ") +
                   keyMessage("keyDown", QString::fromLatin1(key),
                              QString::number(QChar::fromLatin1(key[0]).toLower().unicode()), ctrl, alt, shift);
        };

        // The press is used up locally, so no key message may appear in the log.
        QTest::newRow("ctrl+shift+C copies the file instead of sending")
            << int(Qt::Key_C) << Qt::KeyboardModifiers(ctrlShift) << QStringList{"copy"};
        // The order is part of the check: the request comes before the key reaches the host.
        QTest::newRow("ctrl+V asks for the host's file, then sends")
            << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ControlModifier)
            << QStringList{"request", down("V", true, false, false)};
        QTest::newRow("ctrl+shift+V asks twice and sends nothing")
            << int(Qt::Key_V) << Qt::KeyboardModifiers(ctrlShift) << QStringList{"request", "request"};
        QTest::newRow("ctrl+C is an ordinary key") << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                                   << QStringList{down("C", true, false, false)};
        // Shift alone is not enough for the copy. Without Ctrl the key goes to the host with its
        // flags as they are.
        QTest::newRow("alt+shift+C is an ordinary key")
            << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier)
            << QStringList{down("C", false, true, true)};
        QTest::newRow("shift+V is an ordinary key")
            << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringList{down("V", false, false, true)};
    }

    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, onDown);

        CaptureFixture f;
        QVERIFY(f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, key, modifiers)));
        // Uses the common log, since the separate lists could not show whether the request or the
        // key message came first.
        QCOMPARE(f.log, onDown);

        // The release always goes to the host, even when its press didn't.
        f.clear();
        QVERIFY(f.capture->onKeyEvent(keyEvent(QEvent::KeyRelease, key, modifiers)));
        // The host may therefore get a release for a key it never saw pressed, as after the copy
        // shortcut.
        QCOMPARE(f.reliable.size(), 1);
        QVERIFY(f.reliable.first().startsWith(R"({"type":"keyUp")"));
    }

    void repeats_data()
    {
        QTest::addColumn<bool>("suppressLocalShortcuts");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // The value the capture returns for a repeated event: true keeps it from the application,
        // false leaves it to it.
        QTest::addColumn<bool>("handled");

        QTest::newRow("plain repeat reaches the application") << true << Qt::KeyboardModifiers() << false;
        QTest::newRow("ctrl repeat is swallowed") << true << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
        QTest::newRow("alt repeat is swallowed") << true << Qt::KeyboardModifiers(Qt::AltModifier) << true;
        QTest::newRow("shift repeat is swallowed") << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        // Ctrl, Alt or Shift is needed for a repeat to be held back. The setting itself is on in
        // this row.
        QTest::newRow("meta alone does not count") << true << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
        QTest::newRow("without suppression a ctrl repeat reaches the application")
            << false << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    void repeats()
    {
        QFETCH(bool, suppressLocalShortcuts);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, handled);

        CaptureFixture f;
        f.settings.suppressLocalShortcuts = suppressLocalShortcuts;
        f.apply();
        // The first press is not a repeat and is taken in every row, whatever the setting.
        QVERIFY(f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_X, modifiers, "x")));
        for (int i = 0; i < 3; ++i) {
            // X11 delivers a held key as release/press pairs, both marked as repeats.
            QCOMPARE(f.capture->onKeyEvent(keyEvent(QEvent::KeyRelease, Qt::Key_X, modifiers, "x", true)), handled);
            QCOMPARE(f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_X, modifiers, "x", true)), handled);
        }
        QVERIFY(f.capture->onKeyEvent(keyEvent(QEvent::KeyRelease, Qt::Key_X, modifiers, "x")));

        // Six repeated events went by and none was sent, including those left to the application.
        // Treating a repeat's release as a real one would end the key on the host while it is
        // still held.
        QCOMPARE(f.reliable.size(), 2);
        QVERIFY(f.reliable[0].startsWith(R"({"type":"keyDown","key":"X")"));
        QVERIFY(f.reliable[1].startsWith(R"({"type":"keyUp","key":"X")"));
    }

    void focusLossReleasesEverythingStillDown()
    {
        CaptureFixture f;
        f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier));
        f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A"));
        // A is let go again, so it must be missing from the releases further down.
        f.capture->onKeyEvent(keyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, "A"));
        f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier));
        f.capture->onPointerDown({250, 500}, Qt::RightButton);
        // Lets the next move go at once, so that no pending move is mixed into what follows.
        f.now += 50ms;
        f.capture->onPointerMove({750, 250}, {});
        // Drops the messages of the set-up. Shift, the left arrow and the right button are still
        // held in the capture.
        f.clear();

        f.capture->onFocusChange(true);
        QVERIFY(f.reliable.isEmpty());

        f.capture->onFocusChange(false);
        // These three go out on every loss of focus, whether held or not. 8589934850 is
        // 0x200000102, the code keyLabels_data() expects for a Shift without a side.
        const QStringList fixed{keyMessage("keyUp", "Shift", "8589934850", false, false, false),
                                keyMessage("keyUp", "Control", "8589934848", false, false, false),
                                keyMessage("keyUp", "Alt", "8589934852", false, false, false)};
        // Held keys come first, in the order they were pressed, then the button at the last
        // pointer position, then the fixed three. Shift is therefore released twice. All flags are
        // false, since no modifier should remain.
        QStringList expected{
            keyMessage("keyUp", "Shift", "8589934850", false, false, false),
            keyMessage("keyUp", "Arrow Left", QString::number(0x100000000LL | Qt::Key_Left), false, false, false),
            R"({"type":"mouseUp","x":0.75,"y":0.25,"button":2})"};
        expected += fixed;
        QCOMPARE(f.reliable, expected);
        // The mouse release at focus loss comes without a move of its own, unlike an ordinary one.
        QVERIFY(f.realtime.isEmpty());

        // What was released once is not released again.
        f.clear();
        f.capture->onFocusChange(false);
        QCOMPARE(f.reliable, fixed);
    }

    void resetForgetsMovesAndPressedState()
    {
        CaptureFixture f;
        f.capture->onPointerDown({500, 500}, Qt::LeftButton);
        f.capture->onKeyEvent(keyEvent(QEvent::KeyPress, Qt::Key_B, {}, "b"));
        // The clock has not moved since the press sent its own move, so this one is too early and
        // stays pending.
        f.capture->onPointerMove({600, 600}, {});
        QVERIFY(f.capture->hasPendingMouseMove());

        f.capture->reset();
        QVERIFY(!f.capture->hasPendingMouseMove());
        // A timer left running could send a move from before the reset into the next session.
        QVERIFY(!f.capture->flushTimerActive());

        // The first move after a reset goes at once, even to the last position.
        f.clear();
        f.capture->onPointerMove({500, 500}, {});
        // The clock still stands where it was, so without the reset the throttle alone would have
        // held this move back.
        QCOMPARE(f.realtime, QStringList{R"({"type":"mouseMove","x":0.5,"y":0.5})"});

        f.clear();
        f.capture->onFocusChange(false);
        // Only the three fixed modifiers are released. The left button and the B key held before
        // the reset are forgotten and not let go, so a caller that wants them released has to
        // report the loss of focus first.
        QCOMPARE(f.reliable.size(), 3);
        QVERIFY(f.reliable[0].contains(R"("key":"Shift")"));
    }
};

// Creates the application object before the tests run, which the timer tests need for their event
// loop. The generated meta-object code is included after the class because the class is defined in
// this source and not in a header.
QTEST_MAIN(TestViewerInput)
#include "tst_viewer_input.moc"
