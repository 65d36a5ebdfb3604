/*
 * Turns a viewer's JSON input messages into user32 input and remembers what it holds down.
 * injectInputMessage() reads and checks the fields, then dispatches on the type; mouse positions
 * are scaled from fractions of the screen, and key names become virtual keys or, failing that,
 * typed Unicode characters. Mouse and keyboard records leave through sendOneInput(), while cursor
 * visibility goes through ShowCursor. Presses are noted in three lists and three modifier flags,
 * which releases clear again, so that releasePressed() can let go of whatever is still down.
 */
#include "remote/session/input_injector.h"

#include "core/log_rate_limiter.h"
#include "core/remote_log.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcInjector, "lumo.remote.host.input")

using namespace lumo::platform;

// These three have to equal the codes namedKeys() gives for shift, control and alt, or the
// modifiers would take the ordinary key path and lose their flags.
constexpr std::uint16_t kVkShift = 16;
constexpr std::uint16_t kVkControl = 17;
constexpr std::uint16_t kVkMenu = 18;
constexpr std::int32_t kRelativeLimit = 32767;
// Key texts come from the peer; a real key name is short.
constexpr qsizetype kMaxLoggedKeyUnits = 64;

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    // Created on first use and shared by every injector in the process, so a new injector does not
    // start with a fresh allowance.
    static LogRateLimiter limiter;
    return limiter;
}

// The two X buttons share their press and release flags, and only mouseData tells them apart; for
// the other buttons it is 0.
struct ButtonFlags {
    std::uint32_t press;
    std::uint32_t release;
    std::uint32_t mouseData;
};

// Buttons 0..4 as the viewer numbers them; anything else acts as the left button.
int normalisedButton(int button)
{
    return button >= 0 && button <= 4 ? button : 0;
}

// The numbering is the one browsers use: 1 is the middle button and 2 the right one.
ButtonFlags buttonFlags(int button)
{
    switch (normalisedButton(button)) {
    case 1:
        return {kMouseEventMiddleDown, kMouseEventMiddleUp, 0};
    case 2:
        return {kMouseEventRightDown, kMouseEventRightUp, 0};
    case 3:
        return {kMouseEventXDown, kMouseEventXUp, kXButton1};
    case 4:
        return {kMouseEventXDown, kMouseEventXUp, kXButton2};
    default:
        return {kMouseEventLeftDown, kMouseEventLeftUp, 0};
    }
}

// round() is half away from zero; clamping first keeps a huge or NaN value from being UB.
std::int32_t roundClamped(double value, std::int32_t min, std::int32_t max)
{
    // NaN counts as 0, and that 0 is clamped too, so the result stays within min and max even for
    // a range that leaves 0 out.
    if (std::isnan(value)) {
        return std::clamp<std::int32_t>(0, min, max);
    }
    return static_cast<std::int32_t>(clampToInt64(std::round(value), min, max));
}

// Maps a fraction of the screen to user32's absolute scale. Positions outside 0..1 stick to the
// edge: -0.2 gives 0 and 1.5 gives kAbsoluteMax.
std::int32_t absolutePosition(double v)
{
    return roundClamped(v * kAbsoluteMax, 0, kAbsoluteMax);
}

// A field that is absent or null counts as absent.
const Json *presentField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// The exception leaves injectInputMessage() as well. Each branch there reads its fields before it
// injects, so a message with a mistyped field sends nothing at all.
[[noreturn]] void failField(const char *key, const char *expected)
{
    throw std::runtime_error(std::string("field \"") + key + "\" is not " + expected);
}

double readReal(const Json &object, const char *key)
{
    const Json *value = presentField(object, key);
    if (value == nullptr) {
        return 0.0;
    }
    if (!value->is_number()) {
        failField(key, "a number");
    }
    return value->get<double>();
}

// Accepts integers and floats alike: 1.9 gives 1, -1.9 gives -1, NaN gives 0, and values beyond 64
// bits stop at the limit. The result is empty only for an absent or null field; another JSON type
// throws.
std::optional<std::int64_t> readTruncated(const Json &object, const char *key)
{
    const Json *value = presentField(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // This has to come before the integer test, which is true for unsigned numbers as well: 2^63
    // would be converted there and turn negative, while here it becomes kMax.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double v = value->get<double>();
        return std::isnan(v) ? 0 : clampToInt64(std::trunc(v), kMin, kMax);
    }
    failField(key, "a number");
}

// An absent text reads as an empty one. An empty type then matches no branch of the dispatch, and
// an empty key leaves the choice to keyCode.
QString readText(const Json &object, const char *key)
{
    const Json *value = presentField(object, key);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_string()) {
        failField(key, "a string");
    }
    return toQString(value->get_ref<const std::string &>());
}

std::optional<bool> readFlag(const Json &object, const char *key)
{
    const Json *value = presentField(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        failField(key, "a boolean");
    }
    return value->get<bool>();
}

struct KeyFields {
    QString key;
    std::optional<std::int64_t> keyCode;
};

KeyFields readKeyFields(const Json &message)
{
    KeyFields fields{readText(message, "key"), readTruncated(message, "keyCode")};
    // Read for their type only: the modifiers arrive as key messages of their own.
    (void)readFlag(message, "ctrl");
    (void)readFlag(message, "alt");
    (void)readFlag(message, "shift");
    return fields;
}

// Only ASCII: the table's keys are a US layout's, and a non-ASCII character whose upper case is
// ASCII ("ı" -> "I") is another letter there.
std::uint16_t oneCharacterKey(QChar character)
{
    if (character.unicode() >= 0x80) {
        return 0;
    }
    const QString upper = QString(character).toUpper();
    if (upper.size() == 1) {
        const char16_t u = upper.at(0).unicode();
        // The virtual key codes of letters and digits equal their ASCII codes, so 'a' is raised to
        // 'A' and gives 65, and '7' gives 55.
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) {
            return static_cast<std::uint16_t>(u);
        }
    }
    // Only the unshifted characters of these keys are listed. A shifted one such as '?' gives 0
    // and, unless keyCode names a key, is typed as a character by injectKeyDown().
    switch (character.unicode()) {
    case u' ':
        return 32;
    case u'.':
        return 190;
    case u',':
        return 188;
    case u'-':
        return 189;
    case u'=':
        return 187;
    case u'/':
        return 191;
    case u';':
        return 186;
    case u'\'':
        return 222;
    case u'[':
        return 219;
    case u']':
        return 221;
    case u'\\':
        return 220;
    case u'`':
        return 192;
    default:
        return 0;
    }
}

// Built on the first call and kept. Lookups use the lower-cased name, so an entry with a capital
// letter would not be found. Left and right variants share one code, which is why the two Shift
// keys count as a single key further on.
const QHash<QString, std::uint16_t> &namedKeys()
{
    static const QHash<QString, std::uint16_t> table = [] {
        QHash<QString, std::uint16_t> keys{
            {QStringLiteral("enter"), 13},        {QStringLiteral("return"), 13},
            {QStringLiteral("numpad enter"), 13}, {QStringLiteral("tab"), 9},
            {QStringLiteral("backspace"), 8},     {QStringLiteral("delete"), 46},
            {QStringLiteral("escape"), 27},       {QStringLiteral("shift left"), 16},
            {QStringLiteral("shift right"), 16},  {QStringLiteral("shift"), 16},
            {QStringLiteral("control left"), 17}, {QStringLiteral("control right"), 17},
            {QStringLiteral("control"), 17},      {QStringLiteral("alt left"), 18},
            {QStringLiteral("alt right"), 18},    {QStringLiteral("alt"), 18},
            {QStringLiteral("meta left"), 91},    {QStringLiteral("meta right"), 91},
            {QStringLiteral("caps lock"), 20},    {QStringLiteral("arrow up"), 38},
            {QStringLiteral("arrow down"), 40},   {QStringLiteral("arrow left"), 37},
            {QStringLiteral("arrow right"), 39},  {QStringLiteral("home"), 36},
            {QStringLiteral("end"), 35},          {QStringLiteral("page up"), 33},
            {QStringLiteral("page down"), 34},    {QStringLiteral("insert"), 45},
        };
        // F1 gives 112 and F12 gives 123.
        for (int i = 1; i <= 12; ++i) {
            keys.insert(QStringLiteral("f%1").arg(i), static_cast<std::uint16_t>(111 + i));
        }
        // The number pad has codes of its own, 96 to 105, apart from the 48 to 57 that
        // oneCharacterKey() gives for plain digits.
        for (int i = 0; i <= 9; ++i) {
            keys.insert(QStringLiteral("numpad %1").arg(i), static_cast<std::uint16_t>(96 + i));
        }
        return keys;
    }();
    return table;
}

// Consulted only when the key text leads to no key. The listed values do not fit in 32 bits, so
// keyCode has to stay a 64-bit integer all the way here. A result of 0 means no key.
std::uint16_t keyCodeFallback(std::int64_t keyCode)
{
    switch (keyCode) {
    case 0x100070025:
    case 0x100070028:
        return 13;
    case 0x100070029:
        return 27;
    case 0x10007002A:
        return 8;
    case 0x10007002B:
        return 9;
    case 0x100070040:
        return 37;
    case 0x100070041:
        return 38;
    case 0x100070042:
        return 39;
    case 0x100070043:
        return 40;
    default:
        return 0;
    }
}

// These keys are held as flags rather than in m_pressedKeys, and their repeats are not sent. The
// meta keys (91) are not among them and are handled like ordinary keys.
bool isTrackedModifier(std::uint16_t vk)
{
    return vk == kVkShift || vk == kVkControl || vk == kVkMenu;
}

// Keeps the order of first presses, which releasePressed() walks backwards for keys and
// characters. A value is stored once however often it repeats, so one release is enough to clear
// it.
template <typename T>
void rememberOnce(std::vector<T> &list, T value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

template <typename T>
void forget(std::vector<T> &list, T value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

// m_backend is read from m_ownBackend, so the class must declare m_ownBackend first: members are
// initialised in the order of their declaration, not of this list.
InputInjector::InputInjector(BackendFactory createBackend)
    : m_ownBackend(createBackend()), m_backend(m_ownBackend.get())
{
}

// The backend is borrowed here and has to outlive the injector.
InputInjector::InputInjector(platform::User32Input &backend) : m_backend(&backend)
{
}

platform::User32Input &InputInjector::backend()
{
    return *m_backend;
}

// Each record is a SendInput call of its own, so input from elsewhere may land between two
// records, for example between the halves of a surrogate pair.
void InputInjector::sendOneInput(platform::InputRecord record)
{
    // The result is not looked at: input that the system refuses is lost either way.
    (void)backend().SendInput(1, &record, kInputRecordSize);
}

// Throws on a message that is not an object or has a mistyped field, so callers must be ready to
// catch. An unknown type passes the common checks and is then ignored.
void InputInjector::injectInputMessage(const Json &message)
{
    if (!message.is_object()) {
        throw std::runtime_error("input message is not a JSON object");
    }
    // Read for every type, so a mistyped coordinate fails any message.
    const double x = readReal(message, "x");
    const double y = readReal(message, "y");
    // Clamped before the cast because cutting off the upper bits could pick a real button:
    // 4294967297 would become 1, the middle button. Clamped, it is the largest int, which
    // normalisedButton() turns into 0. An absent button is 0 as well, the left one.
    const auto button =
        static_cast<int>(std::clamp<std::int64_t>(readTruncated(message, "button").value_or(0),
                                                  std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    const QString type = readText(message, "type");

    if (type == QLatin1String("mouseMove")) {
        injectMouseMoveAbsolute(x, y);
    } else if (type == QLatin1String("mouseMoveRelative")) {
        const double dx = readReal(message, "dx");
        const double dy = readReal(message, "dy");
        injectMouseMoveRelative(dx, dy);
    } else if (type == QLatin1String("mouseDown")) {
        injectMouseDown(button, x, y);
    } else if (type == QLatin1String("mouseUp")) {
        injectMouseUp(button, x, y);
    } else if (type == QLatin1String("scroll")) {
        const double dx = readReal(message, "dx");
        const double dy = readReal(message, "dy");
        injectScroll(dx, dy);
    } else if (type == QLatin1String("keyDown")) {
        const KeyFields fields = readKeyFields(message);
        injectKeyDown(fields.key, fields.keyCode);
    } else if (type == QLatin1String("keyUp")) {
        const KeyFields fields = readKeyFields(message);
        injectKeyUp(fields.key, fields.keyCode);
    } else if (type == QLatin1String("cursorVisibility")) {
        // A message without "visible" shows the cursor, so leaving the field out cannot hide it.
        setHostCursorVisible(readFlag(message, "visible").value_or(true));
    }
}

void InputInjector::ensureScreenMetrics()
{
    // A width of 0 stands for "not read yet". Once a width is known it is kept and not queried
    // again here. Only relative moves calculate with the size; absolute positions need no pixels.
    if (m_primaryScreenWidth != 0) {
        return;
    }
    m_primaryScreenWidth = getSystemMetric(kSmCxScreen);
    m_primaryScreenHeight = getSystemMetric(kSmCyScreen);
    // Without a screen this is retried on every move; one line is enough.
    if (m_primaryScreenWidth != 0 || !m_hasLoggedMissingScreen) {
        m_hasLoggedMissingScreen = true;
        qCInfo(lcInjector).noquote()
            << QStringLiteral("[InputInjector] Screen: %1x%2").arg(m_primaryScreenWidth).arg(m_primaryScreenHeight);
    }
}

int InputInjector::getSystemMetric(int index)
{
    return backend().GetSystemMetrics(index);
}

// The record has room for 16 bits, so a larger result becomes 0xFFFF instead of losing its upper
// bits. MapVirtualKeyW answers 0 for a key without a scan code, and that 0 is passed on.
std::uint16_t InputInjector::virtualKeyToScanCode(std::uint16_t vk)
{
    const std::uint32_t scan = backend().MapVirtualKeyW(vk, kMapVkToVsc);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(scan, 0xFFFF));
}

void InputInjector::injectMouseMoveAbsolute(double x, double y)
{
    ensureScreenMetrics();
    sendOneInput(makeMouseInput(absolutePosition(x), absolutePosition(y), 0, kMouseEventAbsoluteMove));
}

void InputInjector::injectMouseMoveRelative(double dx, double dy)
{
    ensureScreenMetrics();
    // dx and dy are fractions of the primary screen: 0.5 on a width of 1920 moves 960 pixels'
    // worth. While no screen size is known both products come to 0, and the check below sends
    // nothing.
    const std::int32_t moveX = roundClamped(dx * m_primaryScreenWidth, -kRelativeLimit, kRelativeLimit);
    const std::int32_t moveY = roundClamped(dy * m_primaryScreenHeight, -kRelativeLimit, kRelativeLimit);
    if (moveX == 0 && moveY == 0) {
        return;
    }
    sendOneInput(makeMouseInput(moveX, moveY, 0, kMouseEventMove));
}

// Position and button change travel in one record, so the click needs no move before it. The list
// holds the normalised number, so a press sent as button 9 and a release sent as button 0 both
// concern the left button.
void InputInjector::sendButton(int button, bool isPress, std::int32_t absoluteX, std::int32_t absoluteY)
{
    const ButtonFlags flags = buttonFlags(button);
    sendOneInput(makeMouseInput(absoluteX, absoluteY, flags.mouseData,
                                kMouseEventAbsoluteMove | (isPress ? flags.press : flags.release)));
    if (isPress) {
        rememberOnce(m_pressedButtons, normalisedButton(button));
    } else {
        forget(m_pressedButtons, normalisedButton(button));
    }
}

void InputInjector::injectMouseDown(int button, double x, double y)
{
    ensureScreenMetrics();
    sendButton(button, true, absolutePosition(x), absolutePosition(y));
}

void InputInjector::injectMouseUp(int button, double x, double y)
{
    ensureScreenMetrics();
    sendButton(button, false, absolutePosition(x), absolutePosition(y));
}

void InputInjector::injectScroll(double dx, double dy)
{
    constexpr auto kMaxDelta = static_cast<std::int32_t>(kMaxWheelNotches * kWheelDelta);
    // dx and dy count wheel notches and may be fractions: with 120 units to a notch, a dy of 1.5
    // gives -180. kMaxDelta bounds what a single message can scroll.
    if (!std::isnan(dy) && dy != 0.0) {
        // A positive dy turns the wheel toward the user, which user32 counts as negative.
        const std::int32_t delta = roundClamped(dy * -kWheelDelta, -kMaxDelta, kMaxDelta);
        // The record's data field is unsigned but user32 reads a signed delta from it; the cast
        // keeps the bits, so -120 travels as 0xFFFFFF88.
        sendOneInput(makeMouseInput(0, 0, static_cast<std::uint32_t>(delta), kMouseEventWheel));
    }
    if (!std::isnan(dx) && dx != 0.0) {
        // The sign is kept here, unlike for dy: user32 also counts a turn to the right as
        // positive.
        const std::int32_t delta = roundClamped(dx * kWheelDelta, -kMaxDelta, kMaxDelta);
        sendOneInput(makeMouseInput(0, 0, static_cast<std::uint32_t>(delta), kMouseEventHWheel));
    }
}

// Sends only; noting the press or release is left to the callers, which lets releasePressed() use
// this after it has emptied the list.
void InputInjector::sendKey(std::uint16_t vk, bool isRelease)
{
    sendOneInput(makeKeyboardInput(vk, virtualKeyToScanCode(vk), isRelease ? kKeyEventKeyUp : 0));
}

void InputInjector::sendCharacter(char32_t character, bool isRelease)
{
    // One record per UTF-16 unit: a character beyond the BMP is its two surrogates, high first.
    const QString units = QString::fromUcs4(&character, 1);
    for (const QChar unit : units) {
        // With the Unicode flag the virtual key is 0 and the scan code field carries the UTF-16
        // unit. U+1F600 goes out as 0xD83D and then 0xDE00, both for the press and for the
        // release.
        sendOneInput(makeKeyboardInput(0, unit.unicode(), kKeyEventUnicode | (isRelease ? kKeyEventKeyUp : 0)));
    }
}

// A real key is preferred to typing a character, so that shortcuts work: "c" goes out as key 67
// and combines with a held Control. Text is typed only where no key is found, and what can be
// neither pressed nor typed is logged and dropped.
void InputInjector::injectKeyDown(const QString &key, std::optional<std::int64_t> keyCode)
{
    const std::uint16_t vk = keyNameToVirtualKey(key, keyCode);
    if (vk == 0) {
        if (const std::optional<char32_t> character = characterToType(key)) {
            sendCharacter(*character, false);
            rememberOnce(m_pressedCharacters, *character);
            return;
        }
        const QString code = keyCode ? QString::number(*keyCode) : QStringLiteral("null");
        if (const auto line = peerInputLog().admit(QStringLiteral("unknown key"),
                                                   QStringLiteral("[InputInjector] Unknown key: %1 (keyCode=%2)")
                                                       .arg(cutForLog(key, kMaxLoggedKeyUnits), code))) {
            qCInfo(lcInjector).noquote() << *line;
        }
        return;
    }
    if (isTrackedModifier(vk)) {
        pressModifier(vk);
        return;
    }
    // A repeat is sent again (auto-repeat on the viewer's side) but needs one release only.
    sendKey(vk, false);
    rememberOnce(m_pressedKeys, vk);
}

// Resolves the key the same way as injectKeyDown(), so a release finds its press only when both
// messages lead to the same key or character. Except for the modifiers, the release is sent even
// if no press was noted.
void InputInjector::injectKeyUp(const QString &key, std::optional<std::int64_t> keyCode)
{
    const std::uint16_t vk = keyNameToVirtualKey(key, keyCode);
    if (vk == 0) {
        if (const std::optional<char32_t> character = characterToType(key)) {
            sendCharacter(*character, true);
            forget(m_pressedCharacters, *character);
        }
        return;
    }
    if (isTrackedModifier(vk)) {
        releaseModifier(vk);
        return;
    }
    sendKey(vk, true);
    forget(m_pressedKeys, vk);
}

void InputInjector::pressModifier(std::uint16_t vk)
{
    bool *flag = vk == kVkShift     ? &m_shiftDown
                 : vk == kVkControl ? &m_controlDown
                 : vk == kVkMenu    ? &m_altDown
                                    : nullptr;
    // A modifier already down is not sent again, so auto-repeat from the viewer presses it once.
    // Left and right share the flag, so the release of either side lets go of both.
    if (flag == nullptr || *flag) {
        return;
    }
    sendKey(vk, false);
    *flag = true;
}

void InputInjector::releaseModifier(std::uint16_t vk)
{
    bool *flag = vk == kVkShift     ? &m_shiftDown
                 : vk == kVkControl ? &m_controlDown
                 : vk == kVkMenu    ? &m_altDown
                                    : nullptr;
    // Only a modifier pressed through this injector is released. This lets releasePressed() call
    // it for all three without asking, and sends no release for a Shift that someone at the host
    // is holding.
    if (flag == nullptr || !*flag) {
        return;
    }
    sendKey(vk, true);
    *flag = false;
}

void InputInjector::setHostCursorVisible(bool visible)
{
    // ShowCursor moves a counter by one on each call, so acting on repeated messages would push it
    // further and further from 0.
    if (m_lastCursorVisible == visible) {
        return;
    }
    m_lastCursorVisible = visible;
    // The display count may start anywhere; a bounded number of steps moves it across 0.
    constexpr int kMaxSteps = 16;
    // ShowCursor returns the new count, and the cursor is visible from 0 upwards. Hiding from a
    // count of 2 takes three calls, returning 1, 0 and -1. If 16 steps are not enough the loop
    // gives up, with the requested state already recorded.
    for (int i = 0; i < kMaxSteps; ++i) {
        const int count = backend().ShowCursor(visible);
        if (visible ? count >= 0 : count < 0) {
            break;
        }
    }
}

// Lets go of keys, characters, buttons and modifiers, but leaves the cursor's visibility as it is.
// Each list is emptied before its releases go out, so a second call finds nothing to send.
void InputInjector::releasePressed()
{
    const std::vector<std::uint16_t> keys = std::exchange(m_pressedKeys, {});
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        sendKey(*it, true);
    }
    const std::vector<char32_t> characters = std::exchange(m_pressedCharacters, {});
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        sendCharacter(*it, true);
    }
    // Let go where the pointer is now: a drag cut short must not be dropped somewhere else.
    const std::vector<int> buttons = std::exchange(m_pressedButtons, {});
    for (const int button : buttons) {
        const ButtonFlags flags = buttonFlags(button);
        sendOneInput(makeMouseInput(0, 0, flags.mouseData, flags.release));
    }
    // Modifiers go last, so a key held together with Control is released while Control is still
    // down, as on a real keyboard.
    releaseModifier(kVkMenu);
    releaseModifier(kVkControl);
    releaseModifier(kVkShift);
}

// Tries the single character, then the name, then keyCode, and the first match wins: "a" gives 65
// and "Arrow Up" gives 38, whatever keyCode says. A result of 0 means that no key was found.
std::uint16_t InputInjector::keyNameToVirtualKey(const QString &key, std::optional<std::int64_t> keyCode)
{
    if (key.size() == 1) {
        const std::uint16_t vk = oneCharacterKey(key.at(0));
        if (vk != 0) {
            return vk;
        }
    }
    const auto named = namedKeys().constFind(key.toLower());
    if (named != namedKeys().constEnd()) {
        return named.value();
    }
    if (keyCode) {
        return keyCodeFallback(*keyCode);
    }
    return 0;
}

// Gives the character to type for a key text that has no key. Sizes count UTF-16 units, so two are
// accepted only as a surrogate pair: "é" and a single emoji code point pass, "ab" does not. A
// character that oneCharacterKey() knows is refused, so it is pressed as a key and not typed.
std::optional<char32_t> InputInjector::characterToType(const QString &key)
{
    if (key.isEmpty() || key.size() > 2) {
        return std::nullopt;
    }
    char32_t character = key.at(0).unicode();
    if (key.size() == 2) {
        if (!key.at(0).isHighSurrogate() || !key.at(1).isLowSurrogate()) {
            return std::nullopt;
        }
        character = QChar::surrogateToUcs4(key.at(0), key.at(1));
    }
    // Controls, formats, lone surrogates and unassigned code points type nothing a user would want.
    if (!QChar::isPrint(character) || (key.size() == 1 && oneCharacterKey(key.at(0)) != 0)) {
        return std::nullopt;
    }
    return character;
}

} // namespace lumo
