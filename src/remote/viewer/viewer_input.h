#pragma once

#include "remote/session/session_settings.h"
#include "remote/viewer/viewer_key.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <Qt>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace lumo {

// Where the shown picture lies in its box, in the box's own coordinates. With cover it reaches
// past the box (negative left or top).
struct PictureRect {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;

    [[nodiscard]] double width() const { return right - left; }
    [[nodiscard]] double height() const { return bottom - top; }
    friend bool operator==(const PictureRect &, const PictureRect &) = default;
};

// The rectangle the picture occupies in a box of `box` (contain: whole and centred; cover: fills and
// is cropped, centred). A video size below 1 counts as the box's own; an empty box gives (0,0,1,1).
// The view paints through the same rectangle, so a pointer maps to the point under it.
[[nodiscard]] PictureRect videoContentRect(QSizeF box, QSize video, bool fitContain);
// 0..1 in the picture; a point outside maps to the nearest edge.
[[nodiscard]] QPointF normalizePointer(QPointF position, const PictureRect &picture);
// Scales around the centre when the speed differs from 1 by at least 0.001, then clamps to 0..1.
[[nodiscard]] QPointF applyPointerSpeed(QPointF normalized, double pointerSpeed);
// Button number of the first held button in the order secondary 2, middle 1, back 3, forward 4;
// 0 otherwise (primary or none).
[[nodiscard]] int viewerButtonNumber(Qt::MouseButtons held);
// A relative move as a fraction of the picture, clamped to -1..1 and scaled by the sensitivity;
// none when both parts end up below 0.00005 (an empty picture gives no motion).
[[nodiscard]] std::optional<QPointF> relativePointerDelta(QPointF delta, const PictureRect &picture,
                                                          double sensitivity);
// Wheel notches as the host wants them from a Qt angle delta (eighths of a degree, 120 a notch,
// positive away from the user): a notch toward the user is +1 in dy (the host turns it into a
// negative wheel), clamped to -8..8, anything non-zero at least 0.08 in size.
[[nodiscard]] QPointF scrollNotches(QPoint angleDelta, double scrollSensitivity);

// Turns pointer, wheel, key and focus events over the picture into input messages. Messages are
// encoded once here and handed to the two senders (reliable: buttons, keys; realtime: moves,
// wheel). GUI thread only.
class ViewerInputCapture final {
public:
    using Sender = std::function<void(const QString &encoded)>;
    using Clock = std::function<std::chrono::microseconds()>;

    ViewerInputCapture(Sender sendReliable, Sender sendRealtime);
    ~ViewerInputCapture();
    ViewerInputCapture(const ViewerInputCapture &) = delete;
    ViewerInputCapture &operator=(const ViewerInputCapture &) = delete;

    // The applied settings that shape input (pointerSpeed, relativeMouseMode, sensitivities,
    // suppressLocalShortcuts, fitContain).
    void setSettings(const ViewerAppliedSettings &settings) { m_settings = settings; }
    // How the picture is laid out now: the box's size and the video's size (0 while unknown).
    void setGeometry(std::function<QSizeF()> boxSize, std::function<QSize()> videoSize);
    // File-clipboard shortcuts (Ctrl+Shift+C, Ctrl+V); nothing by default.
    void setClipboardFileActions(std::function<void()> copyFileToRemoteClipboard,
                                 std::function<void()> requestRemoteClipboardFile);
    // Tests drive time; the default is a steady clock.
    void setClock(Clock clock);

    [[nodiscard]] PictureRect pictureRect() const;

    void onPointerDown(QPointF position, Qt::MouseButtons held);
    void onPointerMove(QPointF position, QPointF delta);
    void onPointerUp(QPointF position, Qt::MouseButtons held);
    void onPointerHover(QPointF position, QPointF delta);
    void onPointerScroll(QPoint angleDelta);
    // True when handled (the rest of the application doesn't see it). Repeats are never sent.
    bool onKeyEvent(const QKeyEvent &event);
    // Losing focus lets go of every key and button still down, and of the three modifiers.
    void onFocusChange(bool hasFocus);

    // Teardown: forgets the pending move and the last position, stops the flush timer.
    void reset();

    // The 2 ms flush, public for tests with an injected clock.
    void flushPendingMouseMove();
    [[nodiscard]] bool flushTimerActive() const { return m_flushTimer.isActive(); }
    [[nodiscard]] bool hasPendingMouseMove() const { return m_pendingMouseMove.has_value(); }

private:
    void queueMouseMove(QPointF normalized);
    void handlePointerMotion(QPointF position, QPointF delta);
    [[nodiscard]] QPointF absolutePosition(QPointF position) const;
    void sendMouseMoveNow();

    Sender m_sendReliable;
    Sender m_sendRealtime;
    Clock m_clock;
    std::function<QSizeF()> m_boxSize;
    std::function<QSize()> m_videoSize;
    std::function<void()> m_copyFileToRemoteClipboard;
    std::function<void()> m_requestRemoteClipboardFile;
    ViewerAppliedSettings m_settings;

    // The newest normalized position not sent yet.
    std::optional<QPointF> m_pendingMouseMove;
    QTimer m_flushTimer;
    std::optional<std::chrono::microseconds> m_lastMouseMoveSentAt;
    std::optional<QPointF> m_lastMouse;
    int m_pressedButton = 0;
    // Keys and buttons whose press went out without its release, let go of when the focus goes.
    struct HeldKey {
        quint32 scanCode = 0; // 0 when the platform gives none: matched by the key then
        ViewerKey key;
    };
    QList<HeldKey> m_keysDown;
    QList<int> m_buttonsDown;
};

} // namespace lumo
