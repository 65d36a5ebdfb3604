/*
 * Names a Qt key event in the terms of a US keyboard: a label and, where one can be found, a
 * numeric id. viewerKeyOf unpacks the event, and viewerKeyFromParts tries keypad, modifier, typed
 * character, printable key and named key in that order, then tidies the label and derives the id
 * from it. The native codes are read according to the platform name, because they tell left and
 * right modifiers apart. The character helpers also serve the input capture, which uses them to
 * correct Shift and AltGr around a press. Nothing is kept between calls except a constant table.
 */
#include "remote/viewer/viewer_key.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

namespace lumo {

namespace {

// The two sides of a modifier have separate ids, so releasing one isn't taken for the other.
constexpr qint64 kShiftRightKeyId = 0x200000103LL;
constexpr qint64 kControlRightKeyId = 0x200000101LL;
constexpr qint64 kAltRightKeyId = 0x200000105LL;
constexpr qint64 kMetaLeftKeyId = 0x200000106LL;
constexpr qint64 kMetaRightKeyId = 0x200000107LL;
constexpr qint64 kEnterKeyId = 0x100070028LL;
constexpr qint64 kEscapeKeyId = 0x100070029LL;
constexpr qint64 kBackspaceKeyId = 0x10007002ALL;
constexpr qint64 kTabKeyId = 0x10007002BLL;
// Sets bit 32 above a Qt key value, which keeps these ids apart from the single-character ones: F1
// is 0x01000030 in Qt and becomes 0x101000030.
constexpr qint64 kNamedKeyBase = 0x100000000LL;

} // namespace

// The label of a printable US-layout character the host knows. Shifted symbols become the key that
// types them, since the host holds Shift itself when the viewer's Shift is down.
QString usLayoutCharacterLabel(QChar character)
{
    const char16_t c = character.unicode();
    // Both cases give the capital letter, so the label doesn't change with Shift or Caps Lock.
    if (c >= u'a' && c <= u'z') {
        return QString(QChar(c - u'a' + u'A'));
    }
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
        return QString(character);
    }
    switch (c) {
    case u' ':
    case u'.':
    case u',':
    case u'-':
    case u'=':
    case u'/':
    case u';':
    case u'\'':
    case u'[':
    case u']':
    case u'\\':
    case u'`':
        return QString(character);
    case u'!':
        return QStringLiteral("1");
    case u'@':
        return QStringLiteral("2");
    case u'#':
        return QStringLiteral("3");
    case u'$':
        return QStringLiteral("4");
    case u'%':
        return QStringLiteral("5");
    case u'^':
        return QStringLiteral("6");
    case u'&':
        return QStringLiteral("7");
    case u'*':
        return QStringLiteral("8");
    case u'(':
        return QStringLiteral("9");
    case u')':
        return QStringLiteral("0");
    case u'_':
        return QStringLiteral("-");
    case u'+':
        return QStringLiteral("=");
    case u'{':
        return QStringLiteral("[");
    case u'}':
        return QStringLiteral("]");
    case u'|':
        return QStringLiteral("\\");
    case u':':
        return QStringLiteral(";");
    case u'"':
        return QStringLiteral("'");
    case u'<':
        return QStringLiteral(",");
    case u'>':
        return QStringLiteral(".");
    case u'?':
        return QStringLiteral("/");
    case u'~':
        return QStringLiteral("`");
    default:
        // Empty means the US layout has no key for it, as with "ç"; viewerKeyFromParts turns a
        // label that stays empty into "Unknown".
        return {};
    }
}

// Whether the host, whose key table is a US layout, needs Shift down to type `text`; none for
// letters (Caps Lock decides there) and for what it has no key for.
std::optional<bool> usLayoutShiftFor(const QString &text)
{
    // Excludes keys without text, such as arrows, and characters that take two UTF-16 units.
    if (text.size() != 1) {
        return std::nullopt;
    }
    const char16_t c = text.at(0).unicode();
    // This set and the next must match the symbols in usLayoutCharacterLabel. A symbol known only
    // there would get its key but no Shift correction.
    if ((c >= u'0' && c <= u'9') || QStringView(u" .,-=/;'[]\\`").contains(QChar(c))) {
        return false;
    }
    if (QStringView(u"!@#$%^&*()_+{}|:\"<>?~").contains(QChar(c))) {
        return true;
    }
    return std::nullopt;
}

// One printable code point: one unit that isn't a surrogate, or a whole surrogate pair.
bool isPrintableCharacter(const QString &text)
{
    // Empty text fails both arms, and so does half of a surrogate pair.
    const bool isOne = text.size() == 1
                           ? !text.front().isSurrogate()
                           : text.size() == 2 && text.front().isHighSurrogate() && text.back().isLowSurrogate();
    // The order matters: front() needs a non-empty list, which isOne guarantees. Control
    // characters, such as the one Ctrl+A produces, fail isPrint.
    return isOne && QChar::isPrint(text.toUcs4().front());
}

// A character the host's key table has no key for ("ç", "ğ", "€"; "ı", whose key value is I) is
// sent as itself, for the host to type. Shortcuts keep their key (Ctrl+ı is Ctrl+I); Ctrl and Alt
// together are AltGr on Windows, which types characters.

namespace {

QString typedCharacterLabel(const QString &text, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    // Exactly one of Ctrl and Alt, or Meta in any combination, makes it a shortcut, which is named
    // by its key and not by its text.
    if (ctrl != alt || modifiers.testFlag(Qt::MetaModifier)) {
        return {};
    }
    // ASCII is left to the US table. For a surrogate pair the first unit is above 0x80 as well, so
    // the whole pair is returned.
    if (!isPrintableCharacter(text) || text.front().unicode() < 0x80) {
        return {};
    }
    return text;
}

QString namedKeyLabel(int qtKey)
{
    // Relies on Qt numbering the function keys in sequence. F13 and above get no label here and
    // end up as "Unknown", though keyIdOf still gives them an id from their Qt key.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    }
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("Enter");
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; it is the same physical key.
    case Qt::Key_Backtab:
        return QStringLiteral("Tab");
    case Qt::Key_Backspace:
        return QStringLiteral("Backspace");
    case Qt::Key_Delete:
        return QStringLiteral("Delete");
    case Qt::Key_Escape:
        return QStringLiteral("Escape");
    case Qt::Key_CapsLock:
        return QStringLiteral("Caps Lock");
    case Qt::Key_Left:
        return QStringLiteral("Arrow Left");
    case Qt::Key_Right:
        return QStringLiteral("Arrow Right");
    case Qt::Key_Up:
        return QStringLiteral("Arrow Up");
    case Qt::Key_Down:
        return QStringLiteral("Arrow Down");
    case Qt::Key_Home:
        return QStringLiteral("Home");
    case Qt::Key_End:
        return QStringLiteral("End");
    case Qt::Key_PageUp:
        return QStringLiteral("Page Up");
    case Qt::Key_PageDown:
        return QStringLiteral("Page Down");
    case Qt::Key_Insert:
        return QStringLiteral("Insert");
    default:
        return {};
    }
}

enum class ModifierGroup { none, shift, control, alt, meta };

// Finds only the kind of modifier; the side comes later from the native codes, as Qt uses one
// value for both Shift keys and both Control keys.
ModifierGroup modifierGroupOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
        return ModifierGroup::shift;
    case Qt::Key_Control:
        return ModifierGroup::control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return ModifierGroup::alt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierGroup::meta;
    default:
        return ModifierGroup::none;
    }
}

// On xcb the native virtual key is the X11 keysym, which names the side directly. An unlisted
// keysym gives an empty label, and the caller falls back to the plain one.
QString x11ModifierLabel(quint32 keysym)
{
    switch (keysym) {
    case 0xffe1:
        return QStringLiteral("Shift Left");
    case 0xffe2:
        return QStringLiteral("Shift Right");
    case 0xffe3:
        return QStringLiteral("Control Left");
    case 0xffe4:
        return QStringLiteral("Control Right");
    case 0xffe9:
        return QStringLiteral("Alt Left");
    case 0xffea:
    case 0xfe03: // ISO_Level3_Shift, AltGr
        return QStringLiteral("Alt Right");
    case 0xffe7: // Meta_L: what the default keymaps give the Alt key while Shift is held
        return QStringLiteral("Alt Left");
    case 0xffe8:
        return QStringLiteral("Alt Right");
    case 0xffeb:
        return QStringLiteral("Meta Left");
    case 0xffec:
        return QStringLiteral("Meta Right");
    default:
        return {};
    }
}

// The side is read from the scan code. Control and Alt set the extended bit on the right: 0x1d is
// Control Left, 0x11d is Control Right. The right Shift has a scan code of its own instead.
QString windowsModifierLabel(ModifierGroup group, quint32 scanCode)
{
    constexpr quint32 kExtended = 0x100;
    switch (group) {
    case ModifierGroup::shift:
        return scanCode == 0x36 ? QStringLiteral("Shift Right") : QStringLiteral("Shift Left");
    case ModifierGroup::control:
        return (scanCode & kExtended) != 0 ? QStringLiteral("Control Right") : QStringLiteral("Control Left");
    case ModifierGroup::alt:
        return (scanCode & kExtended) != 0 ? QStringLiteral("Alt Right") : QStringLiteral("Alt Left");
    case ModifierGroup::meta:
        return scanCode == 0x15c ? QStringLiteral("Meta Right") : QStringLiteral("Meta Left");
    case ModifierGroup::none:
        break;
    }
    return {};
}

// Used where no native code tells the side. Shift, Control and Alt stay without one, and keyIdOf
// gives those labels the left ids; AltGr is the exception, as it is the right Alt key.
QString plainModifierLabel(int qtKey, ModifierGroup group)
{
    switch (group) {
    case ModifierGroup::shift:
        return QStringLiteral("Shift");
    case ModifierGroup::control:
        return QStringLiteral("Control");
    case ModifierGroup::alt:
        return qtKey == Qt::Key_AltGr ? QStringLiteral("Alt Right") : QStringLiteral("Alt");
    case ModifierGroup::meta:
        return qtKey == Qt::Key_Super_R ? QStringLiteral("Meta Right") : QStringLiteral("Meta Left");
    case ModifierGroup::none:
        break;
    }
    return {};
}

// The platform decides which native code is read: the virtual key on xcb, the scan code on
// Windows. Others, and xcb keysyms not in the list, get the plain label.
QString modifierLabel(int qtKey, ModifierGroup group, quint32 scanCode, quint32 virtualKey, const QString &platform)
{
    if (platform == QLatin1String("xcb")) {
        QString label = x11ModifierLabel(virtualKey);
        if (!label.isEmpty()) {
            return label;
        }
    } else if (platform == QLatin1String("windows")) {
        return windowsModifierLabel(group, scanCode);
    }
    return plainModifierLabel(qtKey, group);
}

// The label is looked up first, then a single character gives its own code, and the Qt key is the
// last resort. Labels spelled differently for one key must share an entry, or press and release
// could carry different ids.
std::optional<qint64> keyIdOf(const QString &label, int qtKey)
{
    static const QHash<QString, qint64> fixedIds{
        {QStringLiteral("Enter"), kEnterKeyId},
        {QStringLiteral("Escape"), kEscapeKeyId},
        {QStringLiteral("Backspace"), kBackspaceKeyId},
        {QStringLiteral("Tab"), kTabKeyId},
        {QStringLiteral("Shift"), kShiftLeftKeyId},
        {QStringLiteral("Shift Left"), kShiftLeftKeyId},
        {QStringLiteral("Shift Right"), kShiftRightKeyId},
        {QStringLiteral("Control"), kControlLeftKeyId},
        {QStringLiteral("Control Left"), kControlLeftKeyId},
        {QStringLiteral("Control Right"), kControlRightKeyId},
        {QStringLiteral("Alt"), kAltLeftKeyId},
        {QStringLiteral("Alt Left"), kAltLeftKeyId},
        {QStringLiteral("Alt Right"), kAltRightKeyId},
        {QStringLiteral("Meta Left"), kMetaLeftKeyId},
        {QStringLiteral("Meta Right"), kMetaRightKeyId},
    };
    if (const auto it = fixedIds.constFind(label); it != fixedIds.constEnd()) {
        return it.value();
    }
    if (label.size() == 1) {
        // Lowercase, although the labels are uppercase: "A" gives 97, the code of "a".
        return static_cast<qint64>(label.toLower().at(0).unicode());
    }
    // Without a usable Qt key there is no id, and the capture writes null for it.
    if (qtKey == 0 || qtKey == Qt::Key_unknown) {
        return std::nullopt;
    }
    // Qt key values are below 2^31, so this never collides with the fixed ids above.
    return kNamedKeyBase | static_cast<qint64>(static_cast<quint32>(qtKey));
}

} // namespace

// Brings different spellings of one key together, ignoring case. The results are spelled as in the
// table of keyIdOf; other labels pass unchanged.
QString viewerKeyLabel(const QString &label)
{
    if (label.isEmpty()) {
        return QStringLiteral("Unknown");
    }
    const QString lower = label.toLower();
    if (lower == QLatin1String("return") || lower == QLatin1String("numpad enter") ||
        lower == QLatin1String("num enter")) {
        return QStringLiteral("Enter");
    }
    if (lower == QLatin1String("esc")) {
        return QStringLiteral("Escape");
    }
    return label;
}

ViewerKey viewerKeyFromParts(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, quint32 nativeScanCode,
                             quint32 nativeVirtualKey, const QString &platform)
{
    QString label;
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Must come before the printable range, which would turn keypad 7 into a plain "7". As "Numpad
    // 7" it gets the id 0x100000037 instead of 0x37. With Num Lock off the Qt key is Home or the
    // like, and the named keys take it.
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        label = QStringLiteral("Numpad %1").arg(qtKey - Qt::Key_0);
    } else if (keypad && qtKey == Qt::Key_Enter) {
        // Becomes "Enter" in viewerKeyLabel below, so both Enter keys end with the same label and
        // id.
        label = QStringLiteral("Numpad Enter");
    } else if (const ModifierGroup group = modifierGroupOf(qtKey); group != ModifierGroup::none) {
        label = modifierLabel(qtKey, group, nativeScanCode, nativeVirtualKey, platform);
    } else if (const QString typed = typedCharacterLabel(text, modifiers); !typed.isEmpty()) {
        label = typed;
    } else if (qtKey >= 0x20 && qtKey <= 0x7e) {
        label = usLayoutCharacterLabel(QChar(static_cast<char16_t>(qtKey)));
    } else {
        label = namedKeyLabel(qtKey);
    }
    // A last attempt through the text, for a key whose Qt value has no label but which types a
    // character of the US layout.
    if (label.isEmpty() && text.size() == 1) {
        label = usLayoutCharacterLabel(text.at(0));
    }
    // Has to run before the id is derived, since keyIdOf finds its fixed ids by the tidied label.
    label = viewerKeyLabel(label);
    return {label, keyIdOf(label, qtKey)};
}

// The platform name goes along because the native scan code and virtual key mean different things
// on each platform.
ViewerKey viewerKeyOf(const QKeyEvent &event)
{
    return viewerKeyFromParts(event.key(), event.modifiers(), event.text(), event.nativeScanCode(),
                              event.nativeVirtualKey(), QGuiApplication::platformName());
}

} // namespace lumo
