/*
 * Plays the splash once: an animation runs from 0 to 1, and each step goes through setProgress,
 * which computes a SplashFrame, fades and places the two labels and asks for a repaint. The
 * background, glow and logo are painted by the widget itself from that frame and from m_logoBox,
 * which layoutColumn sets. The scaled logo and the blurred glow images are costly, so they are
 * built on first use and cached. splashFrameAt depends on nothing but its argument, so any moment
 * of the run can be computed alone.
 */
#include "app/splash_screen.h"

#include "app/app_style.h"

#include "ui/animation_curves.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lumo {

namespace {

constexpr qreal kLogoBox = 140;
constexpr qreal kLogoBoxRadius = 28;
constexpr qreal kLogoClipRadius = 24;
constexpr qreal kGlowSpread = 2;
constexpr qreal kGapBelowLogo = 26;
constexpr qreal kGapBelowTitle = 10;

// Each tween gives a start value, an end value, the part of the run it covers and its curve. The
// title fade from 0.2 to 0.68 thus lasts from 290 to 986 ms of the 1450 ms run. The easeOutBack
// curves overshoot, so the logo grows slightly past full size and tilts past level before it
// settles.
struct SplashTweens {
    IntervalTween logoScale{0.82, 1.0, 0, 0.55, curves::easeOutBack()};
    IntervalTween logoOpacity{0, 1, 0, 0.38, curves::easeOut()};
    IntervalTween logoTilt{-0.07, 0, 0, 0.62, curves::easeOutBack()};
    IntervalTween logoDrop{8, 0, 0, 0.55, curves::easeOutCubic()};
    IntervalTween logoRise{0, -4, 0.55, 1, curves::easeOut()};
    IntervalTween glow{0, 1, 0.2, 0.78, curves::easeOut()};
    IntervalTween titleOpacity{0, 1, 0.2, 0.68, curves::easeOut()};
    IntervalTween titleOffset{0.14, 0, 0.22, 0.72, curves::easeOutCubic()};
    IntervalTween subtitleOpacity{0, 1, 0.45, 1, curves::easeOut()};
    IntervalTween subtitleOffset{0.2, 0, 0.45, 1, curves::easeOutCubic()};
};

// Widths of three box blurs that together approximate a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(qreal sigma)
{
    constexpr int n = 3;
    // The equal box width whose three passes would have the variance of the Gaussian. Real boxes
    // need odd whole widths to have a centre pixel, so the nearest odd widths below and above are
    // mixed. For sigma 18.98 this is 37.96, which gives 37 and 39.
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    // How many of the three boxes take the lower width so that the total variance comes closest.
    // For sigma 18.98 it is 1.57, rounded to 2, and the result is 37, 37, 39.
    const qreal mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i) {
        sizes[i] = i < m ? lower : upper;
    }
    return sizes;
}

// One running-sum box blur pass along rows (stride 1) or columns (stride = width); outside is 0.
void boxBlurPass(const std::vector<float> &in, std::vector<float> &out, int width, int height, int radius,
                 bool horizontal)
{
    // The window sum is updated by one sample in and one out, so the cost doesn't grow with the
    // radius. `in` and `out` must be different buffers, because a sample is still subtracted after
    // its own position has been written.
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    const float scale = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = horizontal ? line * width : line;
        float sum = 0;
        // The first window covers 0..radius, as the samples before the line count as 0. The bound
        // also holds for lines shorter than the window.
        for (int i = 0; i <= std::min(radius, length - 1); ++i) {
            sum += in[base + i * step];
        }
        for (int i = 0; i < length; ++i) {
            // The divisor stays the full window width at the ends too, so the values fade out
            // towards the edges.
            out[base + i * step] = sum * scale;
            const int enter = i + radius + 1;
            const int leave = i - radius;
            if (enter < length) {
                sum += in[base + enter * step];
            }
            if (leave >= 0) {
                sum -= in[base + leave * step];
            }
        }
    }
}

} // namespace

SplashFrame splashFrameAt(qreal progress)
{
    static const SplashTweens tweens;
    // NaN needs its own test, since std::clamp would hand it back unchanged.
    const qreal t = std::isnan(progress) ? 0 : std::clamp(progress, qreal(0), qreal(1));
    SplashFrame frame;
    frame.logoScale = tweens.logoScale.valueAt(t);
    frame.logoOpacity = tweens.logoOpacity.valueAt(t);
    frame.logoTilt = tweens.logoTilt.valueAt(t);
    // Drops into place over the first 55 %, then floats up a little.
    frame.logoLift = t <= tweens.logoDrop.end ? tweens.logoDrop.valueAt(t) : tweens.logoRise.valueAt(t);
    frame.glow = tweens.glow.valueAt(t);
    frame.titleOpacity = tweens.titleOpacity.valueAt(t);
    frame.titleOffset = QPointF(0, tweens.titleOffset.valueAt(t));
    frame.subtitleOpacity = tweens.subtitleOpacity.valueAt(t);
    frame.subtitleOffset = QPointF(0, tweens.subtitleOffset.valueAt(t));
    return frame;
}

// The labels are placed by hand, without a layout, and the animation starts as soon as the widget
// is built.
SplashScreen::SplashScreen(QWidget *parent)
    : QWidget(parent), m_controller(new QVariantAnimation(this)), m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)), m_frame(splashFrameAt(0)), m_logo(QStringLiteral(":/images/logo.png"))
{
    setObjectName(QStringLiteral("splashScreen"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    QFont titleFont = font();
    titleFont.setPixelSize(30);
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    m_title->setObjectName(QStringLiteral("splashTitle"));
    m_title->setFont(titleFont);
    m_title->setText(QStringLiteral("Lumo Desktop"));

    QFont subtitleFont = font();
    subtitleFont.setPixelSize(15);
    subtitleFont.setWeight(QFont::Medium);
    subtitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    m_subtitle->setObjectName(QStringLiteral("splashSubtitle"));
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setText(QStringLiteral("Hos geldin! Guvenli baglanti hazirlaniyor..."));

    // With no layout to size them, the labels must get their size here, before layoutColumn()
    // reads it.
    for (QLabel *label : {m_title, m_subtitle}) {
        label->adjustSize();
    }

    m_controller->setDuration(kRunMs);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    connect(m_controller, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
    // Applies the first frame before the animation starts, so the labels are already transparent
    // and in place.
    setProgress(0);
    m_controller->start();
}

void SplashScreen::setProgress(qreal progress)
{
    m_frame = splashFrameAt(progress);
    // The fade goes into the alpha of the text colour, replacing the alpha of `base`; the label's
    // size doesn't change.
    const auto fade = [](QLabel *label, const QColor &base, qreal opacity) {
        QColor color = base;
        color.setAlphaF(float(std::clamp(opacity, qreal(0), qreal(1))));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    fade(m_title, appStyle().splashTitle, m_frame.titleOpacity);
    fade(m_subtitle, appStyle().splashSubtitle, m_frame.subtitleOpacity);
    // The offsets in the frame move the labels, while update() is for the logo and glow, which
    // this widget paints.
    layoutColumn();
    update();
}

void SplashScreen::layoutColumn()
{
    const QSize titleSize = m_title->size();
    const QSize subtitleSize = m_subtitle->size();
    // The column is centred as a block. With labels 36 and 18 high it takes 140 + 26 + 36 + 10 +
    // 18 = 230, so in a window 600 high it starts at 185 and the title rests at 351.
    const qreal columnHeight = kLogoBox + kGapBelowLogo + titleSize.height() + kGapBelowTitle + subtitleSize.height();
    const qreal top = (height() - columnHeight) / 2;
    const qreal centreX = width() / 2.0;
    // The resting place of the logo: lift, tilt and scale are applied only in paintLogo(), so the
    // glow behind it stays still.
    m_logoBox = QRectF(centreX - kLogoBox / 2, top, kLogoBox, kLogoBox);

    const qreal titleTop = m_logoBox.bottom() + kGapBelowLogo;
    m_title->move(QPointF(centreX - titleSize.width() / 2.0 + m_frame.titleOffset.x() * titleSize.width(),
                          titleTop + m_frame.titleOffset.y() * titleSize.height())
                      .toPoint());
    // Counted from the title's resting place, not its animated one, so the title's slide doesn't
    // drag the subtitle along.
    const qreal subtitleTop = titleTop + titleSize.height() + kGapBelowTitle;
    m_subtitle->move(QPointF(centreX - subtitleSize.width() / 2.0 + m_frame.subtitleOffset.x() * subtitleSize.width(),
                             subtitleTop + m_frame.subtitleOffset.y() * subtitleSize.height())
                         .toPoint());
}

void SplashScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutColumn();
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(rect().topLeft(), rect().bottomRight());
    background.setColorAt(0, appStyle().splashStart);
    background.setColorAt(0.5, appStyle().splashMiddle);
    background.setColorAt(1, appStyle().splashEnd);
    painter.fillRect(rect(), background);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The glow first comes in with the logo and then strengthens, up to 0.22 + 0.16 = 0.38.
    const qreal glowOpacity = m_frame.logoOpacity * 0.22 + m_frame.glow * 0.16;
    if (glowOpacity > 0) {
        // Rounding to whole radii, from 32 to 42, limits the cache to 11 images.
        const QImage &glow = glowImage(int(std::lround(m_frame.glow * 10 + 32)));
        painter.setOpacity(std::min(glowOpacity, qreal(1)));
        painter.drawImage(
            QPointF(m_logoBox.center().x() - glow.width() / 2.0, m_logoBox.center().y() - glow.height() / 2.0), glow);
        painter.setOpacity(1);
    }
    paintLogo(painter, m_logoBox);
}

void SplashScreen::paintLogo(QPainter &painter, const QRectF &box)
{
    if (m_frame.logoOpacity <= 0) {
        return;
    }
    painter.save();
    // The origin moves to the logo's centre first, so that it turns and scales about its middle.
    // The lift comes before the rotation and therefore stays vertical.
    painter.translate(box.center() + QPointF(0, m_frame.logoLift));
    painter.rotate(qRadiansToDegrees(m_frame.logoTilt));
    painter.scale(m_frame.logoScale, m_frame.logoScale);
    painter.setOpacity(std::min(m_frame.logoOpacity, qreal(1)));

    const QRectF local(-kLogoBox / 2, -kLogoBox / 2, kLogoBox, kLogoBox);
    QPainterPath clip;
    clip.addRoundedRect(local, kLogoClipRadius, kLogoClipRadius);
    // Set after the transforms, so the rounded corners turn and scale with the logo.
    painter.setClipPath(clip);
    const QPixmap &logo = coverLogo(devicePixelRatioF());
    if (!logo.isNull()) {
        painter.drawPixmap(local, logo, QRectF(QPointF(0, 0), logo.size()));
    }

    const qreal sheenOpacity = m_frame.glow * 0.28;
    if (sheenOpacity > 0) {
        QLinearGradient sheen(local.topLeft(), local.bottomRight());
        sheen.setColorAt(0, appStyle().splashSheenStart);
        // The same colour at zero alpha lets the first half of the gradient fade out without
        // passing through another hue.
        sheen.setColorAt(0.5, withAlpha(appStyle().splashSheenStart, 0));
        sheen.setColorAt(1, appStyle().splashSheenEnd);
        // Multiplied by the current opacity, so the sheen is never stronger than the logo's own
        // fade allows.
        painter.setOpacity(painter.opacity() * std::min(sheenOpacity, qreal(1)));
        painter.fillRect(local, sheen);
    }
    painter.restore();
}

const QPixmap &SplashScreen::coverLogo(qreal devicePixelRatio)
{
    // The cache is kept in device pixels: at a ratio of 1.5 the side is 210. Moving to a screen
    // with another ratio changes the side and rebuilds it.
    const int side = int(std::ceil(kLogoBox * devicePixelRatio));
    if (m_logo.isNull() || (m_coverLogo.width() == side && !m_coverLogo.isNull())) {
        return m_logo.isNull() ? m_logo : m_coverLogo;
    }
    // Cover: scale until both sides fill the box, then crop the middle.
    const QPixmap scaled = m_logo.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 400 x 200 logo for side 210 is scaled to 420 x 210 and cropped from x = 105.
    m_coverLogo = scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
    return m_coverLogo;
}

// The returned reference points into the cache, so use it before asking for another radius: an
// insert may move the entries.
const QImage &SplashScreen::glowImage(int blurRadius)
{
    const auto cached = m_glowCache.constFind(blurRadius);
    if (cached != m_glowCache.constEnd()) {
        return *cached;
    }
    // A blur radius maps to a Gaussian sigma the way the design tool defines it.
    const qreal sigma = blurRadius * 0.57735 + 0.5;
    // Three sigmas of empty border leave room for the blur to run out. Radius 32 gives a margin of
    // 57 and a side of 144 + 114 = 258, while its three boxes reach 18 + 18 + 19 = 55 pixels.
    const int margin = int(std::ceil(sigma * 3));
    const qreal shape = kLogoBox + 2 * kGlowSpread;
    const int side = int(std::ceil(shape)) + 2 * margin;

    QImage mask(side, side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, shape, shape), kLogoBoxRadius + kGlowSpread,
                                kLogoBoxRadius + kGlowSpread);
    }
    std::vector<float> values(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) {
        // Rows are fetched one by one because QImage may pad them beyond `side` bytes.
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            values[size_t(y) * side + x] = line[x] / 255.0f;
        }
    }
    std::vector<float> scratch(values.size());
    for (const int box : boxesForGauss(sigma)) {
        const int radius = (box - 1) / 2;
        // Blurring rows and then columns equals a square box blur, and each pair of passes leaves
        // its result in `values` for the next box.
        boxBlurPass(values, scratch, side, side, radius, true);
        boxBlurPass(scratch, values, side, side, radius, false);
    }

    const QColor glowColour = appStyle().splashGlow;
    QImage glow(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(glow.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The running sum can drift slightly below 0 or above 1 through float rounding.
            const float alpha = std::clamp(values[size_t(y) * side + x], 0.0f, 1.0f);
            // The image format expects premultiplied colours. Alpha comes from the blurred mask
            // alone.
            line[x] = qPremultiply(
                qRgba(glowColour.red(), glowColour.green(), glowColour.blue(), int(std::lround(alpha * 255))));
        }
    }
    return *m_glowCache.insert(blurRadius, glow);
}

} // namespace lumo
