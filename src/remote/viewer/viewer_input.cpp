/*
 * Turns Qt pointer, wheel, key and focus events over the picture into JSON messages and hands each
 * to one of two senders. Absolute moves are mapped through the picture rectangle, scaled by the
 * pointer speed, filtered by a dead band, then sent at once or held for the flush timer, where a
 * newer position replaces an older one. Pressed keys and buttons are recorded until their release,
 * so a loss of focus can let go of what is still down. The geometry callbacks are asked whenever a
 * position is mapped, so no layout is cached.
 */
#include "remote/viewer/viewer_input.h"

#include "core/json.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// A fraction of the picture, not pixels: on a picture 1920 wide it is about 0.42 pixel.
constexpr double kDeadband = 0.00022;
constexpr double kRelativeMinimum = 0.00005;
constexpr double kScrollMinimum = 0.08;
constexpr double kScrollLimit = 8.0;
// Compared with ">", so a gap of a full 6 ms counts as long enough.
constexpr auto kImmediateSendGap = std::chrono::microseconds(5999);
constexpr int kFlushIntervalMs = 2;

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

// A key without an id is written with an explicit null, so the keyCode field is present in each
// key message.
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

// Monotonic, so a change of the wall clock can't stretch or shrink the gaps between moves.
std::chrono::microseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

PictureRect videoContentRect(QSizeF box, QSize video, bool fitContain)
{
    const double w = box.width();
    const double h = box.height();
    // The negated comparisons also catch NaN. The default rectangle returned here is 1 by 1, so
    // callers can divide by its width and height.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
        return {};
    }
    // An unknown side takes the box's own. With both unknown the aspects are equal and the picture
    // fills the box.
    const double vw = video.width() < 1 ? w : static_cast<double>(video.width());
    const double vh = video.height() < 1 ? h : static_cast<double>(video.height());
    const double pictureAspect = vw / vh;
    const double boxAspect = w / h;
    // Contain fits the wider side to the box; cover fits the narrower one and lets the other overflow.
    const bool fitWidth = fitContain ? pictureAspect > boxAspect : !(pictureAspect > boxAspect);
    PictureRect rect;
    // A video of 800x800 in a box of 1000x500 has aspect 1 against 2. Contain fits the height:
    // left 250, right 750. Cover fits the width: top -250, bottom 750, so 250 are cropped above
    // and below.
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
    // The finite check has to come before the clamp, because a NaN compares false with both limits
    // and would pass through.
    const double x = finiteOr((position.x() - picture.left) / picture.width(), 0);
    const double y = finiteOr((position.y() - picture.top) / picture.height(), 0);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

QPointF applyPointerSpeed(QPointF normalized, double pointerSpeed)
{
    if (!std::isfinite(pointerSpeed) || std::abs(pointerSpeed - 1.0) < 0.001) {
        return normalized;
    }
    // With speed 2, a point at 0.6 lies 0.1 from the centre and moves to 0.7; one at 0.9 would
    // reach 1.3 and stops at 1.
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
        // Only the fraction is clamped, before the sensitivity is applied: 10 pixels on a width of
        // 1000 give 0.01, and a sensitivity of 2 makes that 0.02. A large sensitivity can
        // therefore take the result beyond 1.
        dx = std::clamp(finiteOr(delta.x() / picture.width(), 0), -1.0, 1.0);
        dy = std::clamp(finiteOr(delta.y() / picture.height(), 0), -1.0, 1.0);
    }
    dx = finiteOr(dx * sensitivity, 0);
    dy = finiteOr(dy * sensitivity, 0);
    // Both axes must be tiny for the motion to be dropped. A move of (0.01, 0.00001) goes out with
    // both parts intact.
    if (std::abs(dx) < kRelativeMinimum && std::abs(dy) < kRelativeMinimum) {
        return std::nullopt;
    }
    return QPointF(dx, dy);
}

QPointF scrollNotches(QPoint angleDelta, double scrollSensitivity)
{
    const auto notches = [scrollSensitivity](int angle) {
        // The sign is turned here: an angle of 120 at sensitivity 1 gives -1, and -240 gives 2.
        double value = std::clamp(finiteOr(-angle / 120.0 * scrollSensitivity, 0), -kScrollLimit, kScrollLimit);
        // Tested before the minimum below, so an axis that didn't move, or a sensitivity of 0,
        // isn't raised to 0.08. An angle of 1 at sensitivity 1 is about -0.008 and becomes -0.08.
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

ViewerInputCapture::ViewerInputCapture(Sender sendReliable, Sender sendRealtime)
    : m_sendReliable(std::move(sendReliable)), m_sendRealtime(std::move(sendRealtime)), m_clock(steadyNow)
{
    m_flushTimer.setInterval(kFlushIntervalMs);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    // The lambda holds a bare `this`; the connection ends with its sender, the timer, which is a
    // member of the same object.
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { flushPendingMouseMove(); });
}

ViewerInputCapture::~ViewerInputCapture() = default;

// Either callback may be empty. pictureRect() then uses an empty size in its place, and without a
// box it yields the 1 by 1 default rectangle.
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

// An empty clock brings the steady one back, so m_clock can be called without a check.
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

// Needs a pending position; both callers make sure of it. The pending state and the time are
// updated before the sender runs, so a sender that calls back in finds nothing left to send twice.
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
    // Compared with the last accepted position, not the last event, so slow motion still adds up.
    // From 0.5, the steps 0.5001 and 0.5002 are ignored and 0.5003 passes. Movement on one axis is
    // enough.
    if (m_lastMouse && std::abs(normalized.x() - m_lastMouse->x()) < kDeadband &&
        std::abs(normalized.y() - m_lastMouse->y()) < kDeadband) {
        return;
    }
    m_lastMouse = normalized;
    m_pendingMouseMove = normalized;
    // The first move, or one after a pause, leaves without waiting. During a stream it stays
    // pending, and the next event may replace it.
    if (!m_lastMouseMoveSentAt || m_clock() - *m_lastMouseMoveSentAt > kImmediateSendGap) {
        sendMouseMoveNow();
    }
    // Started even after an immediate send, so the following moves have a tick to leave on. A
    // pending move therefore implies a running timer.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

// Runs on each tick: sends the newest position if there is one, otherwise checks whether the
// pointer has come to rest.
void ViewerInputCapture::flushPendingMouseMove()
{
    if (m_pendingMouseMove) {
        sendMouseMoveNow();
        return;
    }
    // The timer outlives the last send a little, to avoid stopping and starting between moves.
    // After a send at 2 ms, the ticks at 4 and 6 ms keep it running and the one at 8 ms, 6000
    // microseconds later, stops it.
    if (!m_lastMouseMoveSentAt || m_clock() - *m_lastMouseMoveSentAt > kImmediateSendGap) {
        m_flushTimer.stop();
    }
}

// Relative motions bypass the queue: each is a distance of its own, so replacing one by the next
// would lose movement, while an absolute position makes the earlier one obsolete.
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
    // Kept for onPointerUp, since the buttons() of a Qt release event no longer include the button
    // that was let go.
    m_pressedButton = viewerButtonNumber(held);
    const QPointF at = absolutePosition(position);
    queueMouseMove(at);
    // Each number is listed once, so a loss of focus sends a single mouseUp for it.
    if (!m_buttonsDown.contains(m_pressedButton)) {
        m_buttonsDown.append(m_pressedButton);
    }
    // The message has its own position, because the move queued above may still wait for the timer
    // or have been dropped by the dead band.
    m_sendReliable(encodeButton("mouseDown", at, m_pressedButton));
}

void ViewerInputCapture::onPointerMove(QPointF position, QPointF delta)
{
    handlePointerMotion(position, delta);
}

void ViewerInputCapture::onPointerUp(QPointF position, Qt::MouseButtons held)
{
    const QPointF at = absolutePosition(position);
    // Number 0 stands for the primary button as well as for nothing remembered, so in that case
    // the held set decides; with none left it gives 0 again, the primary button.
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

// Wheel events are neither merged nor delayed; each one becomes a message.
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
    // Identifies the physical key where the platform gives it, whatever label the modifiers
    // produce.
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
        // Sent even without a recorded press, for instance when the focus was lost in between and
        // the list emptied; the release's own label is used then.
        m_sendReliable(encodeKey("keyUp", key, ctrl, alt, shift));
        return true;
    }
    const ViewerKey &key = computed;
    // Other key events, such as Qt's ShortcutOverride, are left to the application and change no
    // state.
    if (event.type() != QEvent::KeyPress) {
        return false;
    }

    const bool isC = key.label == QLatin1String("C");
    const bool isV = key.label == QLatin1String("V");
    // Handled before the key is recorded as held, and consumed even when no action is set, so this
    // press isn't sent.
    if (ctrl && shift && isC) {
        if (m_copyFileToRemoteClipboard) {
            m_copyFileToRemoteClipboard();
        }
        return true;
    }
    // Plain Ctrl+V goes on after the request and is also sent to the host as an ordinary key
    // press.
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
    // Equal flags cover both platforms: neither set on X11, both set on Windows. A key such as an
    // arrow has no printable text and never gets here, so Alt stays down for it.
    if (!modifiers.testFlag(Qt::MetaModifier) && ctrl == alt && isPrintableCharacter(event.text())) {
        for (const HeldKey &held : std::as_const(m_keysDown)) {
            const bool isAltKey = held.key.label.startsWith(QLatin1String("Alt"));
            if (isAltKey || (ctrl && held.key.label.startsWith(QLatin1String("Control")))) {
                altGrKeys.append(held.key);
            }
        }
    }
    const bool isAltGr = !altGrKeys.isEmpty();
    // The flags in the message must agree with the keys just let go, or it would still describe a
    // shortcut.
    const bool sentCtrl = ctrl && !isAltGr;
    const bool sentAlt = alt && !isAltGr;
    // For AltGr with "@" as key and text on Windows, the order is: Control and Alt up, Shift Left
    // down, "2" down, Shift Left up, Control and Alt down again. m_keysDown isn't touched, since
    // the user still holds those keys.
    for (const ViewerKey &held : std::as_const(altGrKeys)) {
        m_sendReliable(encodeKey("keyUp", held, false, false, shift));
    }
    // The label names the US key that types the character, and the host types it with its own
    // Shift state. When that state is wrong for the character (numpad "*", Turkish "*" without Shift,
    // Turkish Shift+7 for "/"), Shift is turned around this press only. Shortcuts are left alone.
    const bool isShortcut = sentCtrl || sentAlt || modifiers.testFlag(Qt::MetaModifier);
    const std::optional<bool> needsShift = isShortcut ? std::nullopt : usLayoutShiftFor(event.text());
    // A value in needsShift means the text is one character, so at(0) exists. The label test
    // leaves out keys sent under another name: keypad "1" is "Numpad 1", not "1", and needs no
    // Shift change.
    if (needsShift && *needsShift != shift && usLayoutCharacterLabel(event.text().at(0)) == key.label) {
        const ViewerKey shiftKey{QStringLiteral("Shift Left"), kShiftLeftKeyId};
        m_sendReliable(encodeKey(*needsShift ? "keyDown" : "keyUp", shiftKey, sentCtrl, sentAlt, *needsShift));
        m_sendReliable(encodeKey("keyDown", key, sentCtrl, sentAlt, *needsShift));
        // Puts Shift back to the state the user really holds, which is why this message carries
        // `shift` and not the borrowed state.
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
    // A mouseUp needs a position: the last accepted one, or the centre when no move has been seen.
    const QPointF at = m_lastMouse.value_or(QPointF(0.5, 0.5));
    for (const int button : buttons) {
        m_sendReliable(encodeButton("mouseUp", at, button));
    }
    m_pressedButton = 0;
    // These three go out even when no modifier was recorded. Their labels name no side, but the
    // ids are those of the left keys.
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Shift"), kShiftLeftKeyId}, false, false, false));
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Control"), kControlLeftKeyId}, false, false, false));
    m_sendReliable(encodeKey("keyUp", {QStringLiteral("Alt"), kAltLeftKeyId}, false, false, false));
}

// Sends nothing: held keys and buttons are forgotten without a release, so a host that must be
// told needs onFocusChange(false) first. Settings, geometry and actions stay. With the last
// position and time gone, the next absolute move is sent at once.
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
