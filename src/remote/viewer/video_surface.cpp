#include "remote/viewer/video_surface.h"

#include "remote/viewer/viewer_style.h"

#include "ui/overlay_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <cmath>

namespace lumo {

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoSurface"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Every pixel is painted each time: black bars and the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

void VideoSurface::setFrame(const QImage &frame, qint64 serial)
{
    m_frame = frame;
    m_frameSerial = serial;
    m_frameUnpainted = !frame.isNull();
    update();
}

void VideoSurface::setFitContain(bool fitContain)
{
    if (fitContain == m_fitContain) {
        return;
    }
    m_fitContain = fitContain;
    update();
}

void VideoSurface::setShowRemoteCursor(bool showRemoteCursor)
{
    setCursor(showRemoteCursor ? Qt::ArrowCursor : Qt::BlankCursor);
}

void VideoSurface::setInputCapture(ViewerInputCapture *capture)
{
    m_capture = capture;
    m_lastPointer.reset();
    attachGeometry();
}

void VideoSurface::attachGeometry()
{
    if (!m_capture) {
        return;
    }
    // The capture may outlive the surface: its callbacks then read an empty box.
    std::function<QSizeF()> box = [this, alive = m_liveness.token()] { return alive ? QSizeF(size()) : QSizeF(); };
    std::function<QSize()> video = [this, alive = m_liveness.token()] { return alive ? m_frame.size() : QSize(); };
    m_capture->setGeometry(std::move(box), std::move(video));
}

PictureRect VideoSurface::pictureRect() const
{
    return videoContentRect(QSizeF(size()), m_frame.size(), m_fitContain);
}

bool VideoSurface::event(QEvent *event)
{
    // Key downs go to the remote desktop, so the window's own shortcuts must not take them first.
    if (event->type() == QEvent::ShortcutOverride && m_capture) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

const QImage &VideoSurface::scaledFrame(QSize targetPixels)
{
    if (targetPixels == m_frame.size()) {
        return m_frame;
    }
    if (m_scaledFromKey != m_frame.cacheKey() || m_scaled.size() != targetPixels) {
        // Bilinear, as a transformed drawImage would do, but once per frame: a repaint of the same
        // frame only copies it. The buffer is written again while it has the size.
        if (m_scaled.size() != targetPixels || !m_scaled.isDetached()) {
            m_scaled = QImage(targetPixels, QImage::Format_RGB32);
        }
        QPainter painter(&m_scaled);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(), targetPixels), m_frame);
        m_scaledFromKey = m_frame.cacheKey();
    }
    return m_scaled;
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    bool paintedNewFrame = false;
    {
        QPainter painter(this);
        if (m_frame.isNull()) {
            painter.fillRect(rect(), viewerStyle().pictureBars);
        } else {
            const PictureRect picture = pictureRect();
            const QRect target = QRectF(picture.left, picture.top, picture.width(), picture.height()).toRect();
            const qreal ratio = devicePixelRatioF();
            const QSize targetPixels = (QSizeF(target.size()) * ratio).toSize();
            // Bars only where the picture is not: the picture itself is opaque.
            for (const QRect &bar : QRegion(rect()).subtracted(QRegion(target))) {
                painter.fillRect(bar, viewerStyle().pictureBars);
            }
            if (!targetPixels.isEmpty()) {
                const QImage &scaled = scaledFrame(targetPixels);
                if (ratio == 1.0) {
                    painter.drawImage(target.topLeft(), scaled);
                } else {
                    painter.drawImage(QRectF(target), scaled);
                }
            }
            paintedNewFrame = m_frameUnpainted;
            m_frameUnpainted = false;
        }
    }
    if (paintedNewFrame) {
        ++m_framesPainted;
        Q_EMIT framePainted(m_frameSerial);
    }
}

void VideoSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    takeFocusWhenFree();
}

void VideoSurface::takeFocusWhenFree()
{
    // A hidden surface (a tab in the background) would still get the keys, and a dialog over the
    // picture keeps what the user is typing into it.
    if (!isVisible()) {
        return;
    }
    for (QWidget *focus = QApplication::focusWidget(); focus != nullptr; focus = focus->parentWidget()) {
        if (qobject_cast<OverlayDialogRoute *>(focus) != nullptr) {
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

QPointF VideoSurface::deltaTo(QPointF position)
{
    const QPointF delta = m_lastPointer ? position - *m_lastPointer : QPointF();
    m_lastPointer = position;
    return delta;
}

void VideoSurface::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF position = event->position();
    m_lastPointer = position;
    if (m_capture) {
        m_capture->onPointerDown(position, event->buttons());
    }
    event->accept();
}

void VideoSurface::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF position = event->position();
    const QPointF delta = deltaTo(position);
    if (event->buttons() != Qt::NoButton) {
        if (m_capture) {
            m_capture->onPointerMove(position, delta);
        }
    } else {
        if (!hasFocus()) {
            setFocus(Qt::MouseFocusReason);
        }
        if (m_capture) {
            m_capture->onPointerHover(position, delta);
        }
    }
    event->accept();
}

void VideoSurface::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF position = event->position();
    m_lastPointer = position;
    if (m_capture) {
        m_capture->onPointerUp(position, event->buttons());
    }
    event->accept();
}

void VideoSurface::leaveEvent(QEvent *event)
{
    // Coming back in elsewhere is a jump, not a motion.
    m_lastPointer.reset();
    QWidget::leaveEvent(event);
}

void VideoSurface::wheelEvent(QWheelEvent *event)
{
    if (!m_capture) {
        event->ignore();
        return;
    }
    m_capture->onPointerScroll(event->angleDelta());
    event->accept();
}

void VideoSurface::forwardKey(QKeyEvent *event)
{
    if (m_capture && m_capture->onKeyEvent(*event)) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool VideoSurface::isLeavePictureKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Home &&
           (event.modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::AltModifier);
}

void VideoSurface::keyPressEvent(QKeyEvent *event)
{
    if (isLeavePictureKey(*event)) {
        event->accept();
        if (!event->isAutoRepeat()) {
            leavePicture();
        }
        return;
    }
    forwardKey(event);
}

void VideoSurface::leavePicture()
{
    // The surface's own override keeps Tab for the remote desktop; the window's focus chain is
    // asked directly. The focus-out that follows releases Ctrl and Alt on the host.
    QWidget::focusNextPrevChild(false);
}

void VideoSurface::keyReleaseEvent(QKeyEvent *event)
{
    // Its press was never sent.
    if (isLeavePictureKey(*event)) {
        event->accept();
        return;
    }
    forwardKey(event);
}

void VideoSurface::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_capture) {
        m_capture->onFocusChange(true);
    }
}

void VideoSurface::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (m_capture) {
        m_capture->onFocusChange(false);
    }
}

bool VideoSurface::focusNextPrevChild(bool)
{
    return false;
}

} // namespace lumo
