#pragma once

#include "core/async.h"
#include "remote/viewer/viewer_input.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace lumo {

// The remote picture: the latest decoded frame on black, contained or covering, never mirrored. It
// holds the keyboard focus of the session and hands pointer, wheel, key and focus events to the input
// capture, Tab and Shift+Tab included (they belong to the remote desktop, not to the focus chain).
// One combination is never sent: Ctrl+Alt+Home moves the focus out of the picture, back to the
// controls before it (the tabs), so a keyboard alone can leave it. GUI thread only.
class VideoSurface final : public QWidget {
    Q_OBJECT

public:
    explicit VideoSurface(QWidget *parent = nullptr);

    // Ctrl+Alt+Home (keypad Home too): the key that leaves the picture. Remote desktops rarely need
    // it, and remote-desktop clients commonly keep it for this.
    [[nodiscard]] static bool isLeavePictureKey(const QKeyEvent &event);

    // `serial` identifies the frame in framePainted() (latency measurements); 0 when nobody asks.
    void setFrame(const QImage &frame, qint64 serial = 0);
    [[nodiscard]] QSize frameSize() const { return m_frame.size(); }
    void setFitContain(bool fitContain);
    [[nodiscard]] bool fitContain() const { return m_fitContain; }
    // The local cursor over the picture: the arrow, or hidden when the remote one is drawn instead.
    void setShowRemoteCursor(bool showRemoteCursor);
    // May be null. The capture must outlive the surface or be detached first; the capture's geometry
    // callbacks become empty once the surface is gone.
    void setInputCapture(ViewerInputCapture *capture);
    [[nodiscard]] ViewerInputCapture *inputCapture() const { return m_capture; }

    // Where the frame is painted, the same rectangle the capture maps pointers through.
    [[nodiscard]] PictureRect pictureRect() const;
    [[nodiscard]] qint64 framesPainted() const { return m_framesPainted; }
    // Takes the keyboard focus, unless hidden or a dialog holds it.
    void takeFocusWhenFree();

Q_SIGNALS:
    // After a paint that showed a frame for the first time.
    void framePainted(qint64 frameSerial);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void attachGeometry();
    [[nodiscard]] QPointF deltaTo(QPointF position);
    void forwardKey(QKeyEvent *event);
    // Shift+Tab for the window around the picture; the capture then lets go of every held key.
    void leavePicture();
    // The frame at the size it is painted, made once per frame and target: a repaint of the same
    // frame (an overlay, a resize of nothing) only copies it.
    const QImage &scaledFrame(QSize targetPixels);

    QImage m_frame;
    QImage m_scaled;
    qint64 m_scaledFromKey = 0;
    qint64 m_frameSerial = 0;
    bool m_frameUnpainted = false;
    qint64 m_framesPainted = 0;
    bool m_fitContain = true;
    ViewerInputCapture *m_capture = nullptr;
    std::optional<QPointF> m_lastPointer;
    Liveness m_liveness;
};

} // namespace lumo
