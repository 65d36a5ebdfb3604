#include "remote/viewer/viewer_input.h"

#include "core/json.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

constexpr double kDeadband = 0.00022;
constexpr double kRelativeMinimum = 0.00005;
constexpr double kScrollMinimum = 0.08;
constexpr double kScrollLimit = 8.0;
constexpr auto kImmediateSendGap = std::chrono::microseconds(5999);
constexpr int kFlushIntervalMs = 2;

constexpr qint64 kShiftRightKeyId = 0x200000103LL;
constexpr qint64 kControlRightKeyId = 0x200000101LL;
constexpr qint64 kAltRightKeyId = 0x200000105LL;
constexpr qint64 kMetaLeftKeyId = 0x200000106LL;
constexpr qint64 kMetaRightKeyId = 0x200000107LL;
constexpr qint64 kEnterKeyId = 0x100070028LL;
constexpr qint64 kEscapeKeyId = 0x100070029LL;
constexpr qint64 kBackspaceKeyId = 0x10007002ALL;
constexpr qint64 kTabKeyId = 0x10007002BLL;
constexpr qint64 kNamedKeyBase = 0x100000000LL;

// Non-finite numbers (from a broken layout or event) would be written as JSON null.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

QString encodePosition(const char *type, QPointF position)
{
    Json message;
    message["type"] = type;
    message["x"] = position.x();
    message["y"] = position.y();
    return toQString(dumpJson(message));
}

QString encodeButton(const char *type, QPointF position, int button)
{
    Json message;
    message["type"] = type;
    message["x"] = position.x();
    message["y"] = position.y();
    message["button"] = button;
    return toQString(dumpJson(message));
}

QString encodeDelta(const char *type, QPointF delta)
{
    Json message;
    message["type"] = type;
    message["dx"] = delta.x();
    message["dy"] = delta.y();
    return toQString(dumpJson(message));
}

QString encodeKey(const char *type, const ViewerKey &key, bool ctrl, bool alt, bool shift)
{
    Json message;
    message["type"] = type;
    message["key"] = toUtf8(key.label);
    if (key.keyCode) {
        message["keyCode"] = *key.keyCode;
    } else {
        message["keyCode"] = nullptr;
    }
    message["ctrl"] = ctrl;
    message["alt"] = alt;
    message["shift"] = shift;
    return toQString(dumpJson(message));
}

// The label of a printable US-layout character the host knows. Shifted symbols become the key that
// types them, since the host holds Shift itself when the viewer's Shift is down.
QString characterLabel(QChar character)
{
    const char16_t c = character.unicode();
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
        return {};
    }
}

// Whether the host, whose key table is a US layout, needs Shift down to type `text`; none for
// letters (Caps Lock decides there) and for what it has no key for.
std::optional<bool> usLayoutShiftFor(const QString &text)
{
    if (text.size() != 1) {
        return std::nullopt;
    }
    const char16_t c = text.at(0).unicode();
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
    const bool isOne = text.size() == 1
                           ? !text.front().isSurrogate()
                           : text.size() == 2 && text.front().isHighSurrogate() && text.back().isLowSurrogate();
    return isOne && QChar::isPrint(text.toUcs4().front());
}

// A character the host's key table has no key for ("ç", "ğ", "€"; "ı", whose key value is I) is
// sent as itself, for the host to type. Shortcuts keep their key (Ctrl+ı is Ctrl+I); Ctrl and Alt
// together are AltGr on Windows, which types characters.
QString typedCharacterLabel(const QString &text, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (ctrl != alt || modifiers.testFlag(Qt::MetaModifier)) {
        return {};
    }
    if (!isPrintableCharacter(text) || text.front().unicode() < 0x80) {
        return {};
    }
    return text;
}

QString namedKeyLabel(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    }
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("Enter");
    case Qt::Key_Tab:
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
        return static_cast<qint64>(label.toLower().at(0).unicode());
    }
    if (qtKey == 0 || qtKey == Qt::Key_unknown) {
        return std::nullopt;
    }
    // Qt key values are below 2^31, so this never collides with the fixed ids above.
    return kNamedKeyBase | static_cast<qint64>(static_cast<quint32>(qtKey));
}

std::chrono::microseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

PictureRect videoContentRect(QSizeF box, QSize video, bool fitContain)
{
    const double w = box.width();
    const double h = box.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
        return {};
    }
    const double vw = video.width() < 1 ? w : static_cast<double>(video.width());
    const double vh = video.height() < 1 ? h : static_cast<double>(video.height());
    const double pictureAspect = vw / vh;
    const double boxAspect = w / h;
    // Contain fits the wider side to the box; cover fits the narrower one and lets the other overflow.
    const bool fitWidth = fitContain ? pictureAspect > boxAspect : !(pictureAspect > boxAspect);
    PictureRect rect;
    if (fitWidth) {
        rect.left = 0;
        rect.right = w;
        rect.top = (h - w / pictureAspect) / 2;
        rect.bottom = rect.top + w / pictureAspect;
    } else {
        rect.top = 0;
        rect.bottom = h;
        rect.left = (w - pictureAspect * h) / 2;
        rect.right = rect.left + pictureAspect * h;
    }
    return rect;
}

QPointF normalizePointer(QPointF position, const PictureRect &picture)
{
    const double x = finiteOr((position.x() - picture.left) / picture.width(), 0);
    const double y = finiteOr((position.y() - picture.top) / picture.height(), 0);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

QPointF applyPointerSpeed(QPointF normalized, double pointerSpeed)
{
    if (!std::isfinite(pointerSpeed) || std::abs(pointerSpeed - 1.0) < 0.001) {
        return normalized;
    }
    const double x = (normalized.x() - 0.5) * pointerSpeed + 0.5;
    const double y = (normalized.y() - 0.5) * pointerSpeed + 0.5;
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

int viewerButtonNumber(Qt::MouseButtons held)
{
    if (held.testFlag(Qt::RightButton)) {
        return 2;
    }
    if (held.testFlag(Qt::MiddleButton)) {
        return 1;
    }
    if (held.testFlag(Qt::BackButton)) {
        return 3;
    }
    if (held.testFlag(Qt::ForwardButton)) {
        return 4;
    }
    return 0;
}

std::optional<QPointF> relativePointerDelta(QPointF delta, const PictureRect &picture, double sensitivity)
{
    double dx = 0;
    double dy = 0;
    if (picture.width() > 0 && picture.height() > 0) {
        dx = std::clamp(finiteOr(delta.x() / picture.width(), 0), -1.0, 1.0);
        dy = std::clamp(finiteOr(delta.y() / picture.height(), 0), -1.0, 1.0);
    }
    dx = finiteOr(dx * sensitivity, 0);
    dy = finiteOr(dy * sensitivity, 0);
    if (std::abs(dx) < kRelativeMinimum && std::abs(dy) < kRelativeMinimum) {
        return std::nullopt;
    }
    return QPointF(dx, dy);
}

QPointF scrollNotches(QPoint angleDelta, double scrollSensitivity)
{
    const auto notches = [scrollSensitivity](int angle) {
        double value = std::clamp(finiteOr(-angle / 120.0 * scrollSensitivity, 0), -kScrollLimit, kScrollLimit);
        if (value == 0) {
            return 0.0; // never "-0.0" on the wire
        }
        if (std::abs(value) < kScrollMinimum) {
            value = std::copysign(kScrollMinimum, value);
        }
        return value;
    };
    return {notches(angleDelta.x()), notches(angleDelta.y())};
}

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
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        label = QStringLiteral("Numpad %1").arg(qtKey - Qt::Key_0);
    } else if (keypad && qtKey == Qt::Key_Enter) {
        label = QStringLiteral("Numpad Enter");
    } else if (const ModifierGroup group = modifierGroupOf(qtKey); group != ModifierGroup::none) {
        label = modifierLabel(qtKey, group, nativeScanCode, nativeVirtualKey, platform);
    } else if (const QString typed = typedCharacterLabel(text, modifiers); !typed.isEmpty()) {
        label = typed;
    } else if (qtKey >= 0x20 && qtKey <= 0x7e) {
        label = characterLabel(QChar(static_cast<char16_t>(qtKey)));
    } else {
        label = namedKeyLabel(qtKey);
    }
    if (label.isEmpty() && text.size() == 1) {
        label = characterLabel(text.at(0));
    }
    label = viewerKeyLabel(label);
    return {label, keyIdOf(label, qtKey)};
}

ViewerKey viewerKeyOf(const QKeyEvent &event)
{
    return viewerKeyFromParts(event.key(), event.modifiers(), event.text(), event.nativeScanCode(),
                              event.nativeVirtualKey(), QGuiApplication::platformName());
}

ViewerInputCapture::ViewerInputCapture(Sender sendReliable, Sender sendRealtime)
    : m_sendReliable(std::move(sendReliable)), m_sendRealtime(std::move(sendRealtime)), m_clock(steadyNow)
{
    m_flushTimer.setInterval(kFlushIntervalMs);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { flushPendingMouseMove(); });
}

ViewerInputCapture::~ViewerInputCapture() = default;

void ViewerInputCapture::setGeometry(std::function<QSizeF()> boxSize, std::function<QSize()> videoSize)
{
    m_boxSize = std::move(boxSize);
    m_videoSize = std::move(videoSize);
}

void ViewerInputCapture::setClipboardFileActions(std::function<void()> copyFileToRemoteClipboard,
                                                 std::function<void()> requestRemoteClipboardFile)
{
    m_copyFileToRemoteClipboard = std::move(copyFileToRemoteClipboard);
    m_requestRemoteClipboardFile = std::move(requestRemoteClipboardFile);
}

void ViewerInputCapture::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
}

PictureRect ViewerInputCapture::pictureRect() const
{
    const QSizeF box = m_boxSize ? m_boxSize() : QSizeF();
    const QSize video = m_videoSize ? m_videoSize() : QSize();
    return videoContentRect(box, video, m_settings.fitContain);
}

QPointF ViewerInputCapture::absolutePosition(QPointF position) const
{
    return applyPointerSpeed(normalizePointer(position, pictureRect()), m_settings.pointerSpeed);
}

void ViewerInputCapture::sendMouseMoveNow()
{
    // Encoded only when it leaves: most moves are overwritten by the next one before the flush.
    const QString message = encodePosition("mouseMove", *m_pendingMouseMove);
    m_pendingMouseMove.reset();
    m_lastMouseMoveSentAt = m_clock();
    m_sendRealtime(message);
}

void ViewerInputCapture::queueMouseMove(QPointF normalized)
{
    if (m_lastMouse && std::abs(normalized.x() - m_lastMouse->x()) < kDeadband &&
        std::abs(normalized.y() - m_lastMouse->y()) < kDeadband) {
        return;
    }
    m_lastMouse = normalized;
    m_pendingMouseMove = normalized;
    if (!m_lastMouseMoveSentAt || m_clock() - *m_lastMouseMoveSentAt > kImmediateSendGap) {
        sendMouseMoveNow();
    }
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void ViewerInputCapture::flushPendingMouseMove()
{
    if (m_pendingMouseMove) {
        sendMouseMoveNow();
        return;
    }
    if (!m_lastMouseMoveSentAt || m_clock() - *m_lastMouseMoveSentAt > kImmediateSendGap) {
        m_flushTimer.stop();
    }
}

void ViewerInputCapture::handlePointerMotion(QPointF position, QPointF delta)
{
    if (!m_settings.relativeMouseMode) {
        queueMouseMove(absolutePosition(position));
        return;
    }
    if (const auto motion = relativePointerDelta(delta, pictureRect(), m_settings.relativePointerSensitivity)) {
        m_sendRealtime(encodeDelta("mouseMoveRelative", *motion));
    }
}

void ViewerInputCapture::onPointerDown(QPointF position, Qt::MouseButtons held)
{
    m_pressedButton = viewerButtonNumber(held);
    const QPointF at = absolutePosition(position);
    queueMouseMove(at);
    if (!m_buttonsDown.contains(m_pressedButton)) {
        m_buttonsDown.append(m_pressedButton);
    }
    m_sendReliable(encodeButton("mouseDown", at, m_pressedButton));
}

void ViewerInputCapture::onPointerMove(QPointF position, QPointF delta)
{
    handlePointerMotion(position, delta);
}

void ViewerInputCapture::onPointerUp(QPointF position, Qt::MouseButtons held)
{
    const QPointF at = absolutePosition(position);
    const int button = m_pressedButton != 0 ? m_pressedButton : viewerButtonNumber(held);
    queueMouseMove(at);
    m_buttonsDown.removeOne(button);
    m_sendReliable(encodeButton("mouseUp", at, button));
    m_pressedButton = 0;
}

void ViewerInputCapture::onPointerHover(QPointF position, QPointF delta)
{
    handlePointerMotion(position, delta);
}

void ViewerInputCapture::onPointerScroll(QPoint angleDelta)
{
    m_sendRealtime(encodeDelta("scroll", scrollNotches(angleDelta, m_settings.scrollSensitivity)));
}

bool ViewerInputCapture::onKeyEvent(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);

    if (event.isAutoRepeat()) {
        // Let a held shortcut reach the application unless local shortcuts are suppressed.
        return m_settings.suppressLocalShortcuts && (ctrl || alt || shift);
    }

    const ViewerKey computed = viewerKeyOf(event);
    const quint32 scanCode = event.nativeScanCode();
    if (event.type() == QEvent::KeyRelease) {
        // A release is labelled like its press: with the modifiers changed in between (Shift let go
        // before "7" on a Turkish layout) the label would differ and the host's key stay down.
        ViewerKey key = computed;
        const auto held = std::find_if(m_keysDown.begin(), m_keysDown.end(), [&](const HeldKey &entry) {
            return scanCode != 0 ? entry.scanCode == scanCode : entry.key == computed;
        });
        if (held != m_keysDown.end()) {
            key = held->key;
            m_keysDown.erase(held);
        }
        m_sendReliable(encodeKey("keyUp", key, ctrl, alt, shift));
        return true;
    }
    const ViewerKey &key = computed;
    if (event.type() != QEvent::KeyPress) {
        return false;
    }

    const bool isC = key.label == QLatin1String("C");
    const bool isV = key.label == QLatin1String("V");
    if (ctrl && shift && isC) {
        if (m_copyFileToRemoteClipboard) {
            m_copyFileToRemoteClipboard();
        }
        return true;
    }
    if (ctrl && isV && m_requestRemoteClipboardFile) {
        m_requestRemoteClipboardFile();
    }
    if (ctrl && shift && isV) {
        // The second request is swallowed by the file clipboard's own 900 ms guard.
        if (m_requestRemoteClipboardFile) {
            m_requestRemoteClipboardFile();
        }
        return true;
    }
    const bool alreadyHeld = std::any_of(m_keysDown.cbegin(), m_keysDown.cend(), [&](const HeldKey &entry) {
        return scanCode != 0 ? entry.scanCode == scanCode : entry.key == key;
    });
    if (!alreadyHeld) {
        m_keysDown.append(HeldKey{scanCode, key});
    }
    // A character typed with AltGr: the host types the character itself, so the Alt (from Windows
    // also the Ctrl) that AltGr holds down there is let go around this press. On X11 AltGr is an Alt
    // key held without the Alt modifier; on Windows it is Ctrl and Alt together with a character.
    QList<ViewerKey> altGrKeys;
    if (!modifiers.testFlag(Qt::MetaModifier) && ctrl == alt && isPrintableCharacter(event.text())) {
        for (const HeldKey &held : std::as_const(m_keysDown)) {
            const bool isAltKey = held.key.label.startsWith(QLatin1String("Alt"));
            if (isAltKey || (ctrl && held.key.label.startsWith(QLatin1String("Control")))) {
                altGrKeys.append(held.key);
            }
        }
    }
    const bool isAltGr = !altGrKeys.isEmpty();
    const bool sentCtrl = ctrl && !isAltGr;
    const bool sentAlt = alt && !isAltGr;
    for (const ViewerKey &held : std::as_const(altGrKeys)) {
        m_sendReliable(encodeKey("keyUp", held, false, false, shift));
    }
    // The label names the US key that types the character, and the host types it with its own
    // Shift state. When that state is wrong for the character (numpad "*", Turkish "*" without Shift,
    // Turkish Shift+7 for "/"), Shift is turned around this press only. Shortcuts are left alone.
    const bool isShortcut = sentCtrl || sentAlt || modifiers.testFlag(Qt::MetaModifier);
    const std::optional<bool> needsShift = isShortcut ? std::nullopt : usLayoutShiftFor(event.text());
    if (needsShift && *needsShift != shift && characterLabel(event.text().at(0)) == key.label) {
        const ViewerKey shiftKey{QStringLiteral("Shift Left"), kShiftLeftKeyId};
        m_sendReliable(encodeKey(*needsShift ? "keyDown" : "keyUp", shiftKey, sentCtrl, sentAlt, *needsShift));
        m_sendReliable(encodeKey("keyDown", key, sentCtrl, sentAlt, *needsShift));
        m_sendReliable(encodeKey(*needsShift ? "keyUp" : "keyDown", shiftKey, sentCtrl, sentAlt, shift));
    } else {
        m_sendReliable(encodeKey("keyDown", key, sentCtrl, sentAlt, shift));
    }
    for (const ViewerKey &held : std::as_const(altGrKeys)) {
        m_sendReliable(encodeKey("keyDown", held, ctrl, alt, shift));
    }
    return true;
}

void ViewerInputCapture::onFocusChange(bool hasFocus)
{
    if (hasFocus) {
        return;
    }
    // The host would otherwise keep these held after their releases went to another window.
    const QList<HeldKey> keys = std::exchange(m_keysDown, {});
    for (const HeldKey &held : keys) {
        m_sendReliable(encodeKey("keyUp", held.key, false, false, false));
    }
    const QList<int> buttons = std::exchange(m_buttonsDown, {});
    const QPointF at = m_lastMouse.value_or(QPointF(0.5, 0.5));
    for (const int button : buttons) {
        m_sendReliable(encodeButton("mouseUp", at, button));
    }
    m_pressedButton = 0;
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Shift"), kShiftLeftKeyId}, false, false, false));
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Control"), kControlLeftKeyId}, false, false, false));
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Alt"), kAltLeftKeyId}, false, false, false));
}

void ViewerInputCapture::reset()
{
    m_flushTimer.stop();
    m_pendingMouseMove.reset();
    m_lastMouse.reset();
    m_lastMouseMoveSentAt.reset();
    m_pressedButton = 0;
    m_keysDown.clear();
    m_buttonsDown.clear();
}

} // namespace lumo
