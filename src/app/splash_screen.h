#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace lumo {

// The splash's animated values at one moment of its run.
struct SplashFrame {
    qreal logoScale = 1;
    qreal logoOpacity = 1;
    qreal logoTilt = 0; // radians
    qreal logoLift = 0; // logical pixels, down is positive
    qreal glow = 1;
    qreal titleOpacity = 1;
    QPointF titleOffset; // fractions of the title's own size
    qreal subtitleOpacity = 1;
    QPointF subtitleOffset;
};

// The values at `progress` (0..1, clamped) of the 1450 ms run.
[[nodiscard]] SplashFrame splashFrameAt(qreal progress);

// The first page of the main window: the logo with its glow, the product name and a greeting,
// animated in once. Takes no input.
class SplashScreen final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRunMs = 1450;

    explicit SplashScreen(QWidget *parent = nullptr);

    [[nodiscard]] const SplashFrame &frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setProgress(qreal progress);
    void layoutColumn();
    void paintLogo(QPainter &painter, const QRectF &box);
    [[nodiscard]] const QImage &glowImage(int blurRadius);
    [[nodiscard]] const QPixmap &coverLogo(qreal devicePixelRatio);

    QVariantAnimation *m_controller = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    SplashFrame m_frame;
    QRectF m_logoBox;
    QPixmap m_logo;
    QPixmap m_coverLogo;
    QHash<int, QImage> m_glowCache; // by blur radius; the glow grows through about a dozen radii
};

} // namespace lumo
