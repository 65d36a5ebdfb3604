/*
 * Decides which face a session view shows and implements the faces and the banner. The choice is a
 * plain function of the view model, without widgets. The connecting and resuming faces share an
 * animated base that runs an endless loop and a single entrance and asks for a repaint on each
 * tick; their paintEvent() works out positions, opacity and angles from the current animation
 * values, so no frame depends on the one before. The error face is built from ordinary widgets in
 * a layout, and the banner is placed by its parent.
 */
#include "remote/viewer/viewer_view_parts.h"

#include "remote/viewer/viewer_style.h"

#include "ui/animation_curves.h"
#include "ui/glyphs.h"
#include "ui/outlined_action_button.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumo {

namespace {

// Measures are in logical pixels. Some depend on each other: logoSide has to stay below tileSide,
// because half the difference, (96 - 86) / 2 = 5, is the logo's inset in the tile.
struct ViewerPartsStyle {
    QColor background = viewerStyle().faceBackground;
    QColor accent = paletteFor(ThemeMode::dark).primary;
    QColor statusText = paletteFor(ThemeMode::dark).panelLabel;
    QColor tile = viewerStyle().logoTile;
    QColor card = viewerStyle().resumingCard;
    QColor errorIcon = paletteFor(ThemeMode::dark).danger;
    int tileSide = 96;
    int logoSide = 86;
    qreal tileRadius = 22;
    qreal logoRadius = 18;
    int glowSpread = 22;
    int statusPixelSize = 15;
    int statusMaxLines = 3;
    int statusMaxWidth = 420;
    int gapBelowTile = 28;
    int gapBelowStatus = 22;
    int connectingRing = 26;
    int cardMaxWidth = 380;
    int cardPadding = 22;
    int cardRing = 20;
    int cardGap = 14;
    int cardMaxLines = 4;
    qreal cardRadius = 16;
    int errorIconSide = 48;
    int closeButtonWidth = 160;
};

// Built on the first call, so the palette is read then and not during static initialisation, whose
// order across source files isn't fixed.
const ViewerPartsStyle &partsStyle()
{
    static const ViewerPartsStyle s;
    return s;
}

// Half of the connecting loop, which goes out and back in 3600 ms: exactly three ring turns of
// 1200 ms.
constexpr int kPulseSweepMs = 1800;
constexpr int kSpinTurnMs = 1200; // divides the pulse's round trip, so the ring never jumps
constexpr int kIntroMs = 1100;
constexpr int kGrowMs = 900;
constexpr int kEntryMs = 540;
constexpr int kResumingTurnMs = 1000;
constexpr qreal kEntrySlide = 0.06; // of the card's height

const QString kResumingFallback = QStringLiteral("Mevcut oturum geri aliniyor...");

// Like the curve below, built once on first use and then shared by all frames.
const QEasingCurve &easeInOut()
{
    static const QEasingCurve curve = curves::cubicBezier(0.42, 0, 0.58, 1);
    return curve;
}

const QEasingCurve &easeInOutCubic()
{
    static const QEasingCurve curve = curves::cubicBezier(0.645, 0.045, 0.355, 1);
    return curve;
}

// A thin ring in `colour` inside `box`: a faint track, then an arc filled to `progress` or a turning
// quarter.
void paintRing(QPainter &painter, const QRectF &box, const QColor &colour, std::optional<double> progress,
               qreal spinDegrees, qreal stroke)
{
    // A pen straddles its path, so the box shrinks by half the stroke on each side, 1.5 for a
    // stroke of 3, to keep the ring's outer edge inside it.
    paintProgressRing(painter, box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), colour, progress,
                      spinDegrees, stroke);
}

// Lines drawn centred (or left-aligned) from `top`, `lineSpacing` apart, inside [left, left + width].
void paintLines(QPainter &painter, const QStringList &lines, qreal left, qreal top, qreal width, int lineSpacing,
                Qt::Alignment alignment)
{
    // `top` is a copy, so a caller has to add the height of the text block to its own position.
    for (const QString &line : lines) {
        painter.drawText(QRectF(left, top, width, lineSpacing), alignment | Qt::AlignVCenter, line);
        top += lineSpacing;
    }
}

// A soft halo around a rounded rectangle (the tile or the card), drawn as stacked outlines; `peak` is
// the opacity next to the shape.
void paintHalo(QPainter &painter, const QRectF &shape, qreal radius, const QColor &colour, int spread, qreal peak)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Runs from the outside in, in steps of 2 to match the pen width, so the outlines adjoin. The
    // fade is squared for a soft edge: with spread 22 and peak 0.5, the outermost outline gets an
    // alpha of about 0.001 and the innermost, at i = 2, about 0.42.
    for (int i = spread; i > 0; i -= 2) {
        const qreal fade = 1 - qreal(i) / (spread + 1);
        QColor c = colour;
        c.setAlphaF(float(peak * fade * fade));
        painter.setPen(QPen(c, 2));
        // The radius grows with the distance, which keeps the corners concentric with the shape's.
        painter.drawRoundedRect(shape.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    painter.restore();
}

} // namespace

bool isPreparingStatus(const ViewerViewModel &model)
{
    // Failed and connected win over busy, so a connected session that is busy again keeps its
    // picture.
    if (model.failed || model.connected) {
        return false;
    }
    if (model.busy) {
        return true;
    }
    // Lower-case pieces of the texts from viewerStatusText(), matched against the lowered status;
    // a reworded step must keep its piece. "Onaylandi. Host ekran secimi yapiyor..." matches
    // "onay", while "ICE baglantisi bekleniyor..." matches none and so counts as preparing only
    // while busy.
    static const std::array<QString, 5> kPreparingSteps = {
        QStringLiteral("onay"),     QStringLiteral("host ekran secimi"), QStringLiteral("sinyal kanali"),
        QStringLiteral("dogrulan"), QStringLiteral("hazirlan"),
    };
    const QString status = model.statusText.toLower();
    return std::any_of(kPreparingSteps.begin(), kPreparingSteps.end(),
                       [&status](const QString &step) { return status.contains(step); });
}

ViewerFace chooseViewerFace(const ViewerViewModel &model)
{
    if (model.failed) {
        return ViewerFace::error;
    }
    if (isPreparingStatus(model)) {
        return model.resumed ? ViewerFace::resuming : ViewerFace::connecting;
    }
    // What is left over, not just the connected state: a session that is neither busy nor failed
    // and says "Baglanti kesildi." stays on the picture.
    return ViewerFace::picture;
}

ViewerPulse viewerPulseAt(qreal phase)
{
    // std::clamp would let NaN through, so a phase that isn't finite counts as 0; others are
    // limited, 1.4 to 1 for example. Phase 0 gives scale 0.96, glow 0.2 and a tilt of -2.5
    // degrees, phase 1 gives 1.05, 0.5 and 2.5.
    const qreal t = std::isfinite(phase) ? std::clamp(phase, qreal(0), qreal(1)) : 0;
    ViewerPulse pulse;
    pulse.scale = lerp(0.96, 1.05, easeInOutCubic().valueForProgress(t));
    pulse.glow = lerp(0.2, 0.5, easeInOut().valueForProgress(t));
    pulse.tiltDegrees = lerp(-2.5, 2.5, easeInOut().valueForProgress(t));
    return pulse;
}

// --- ViewerAnimatedFace ---

ViewerAnimatedFace::ViewerAnimatedFace(qreal loopEnd, int loopMs, int entranceMs, QWidget *parent)
    : QWidget(parent), m_loop(new QVariantAnimation(this)), m_entrance(new QVariantAnimation(this))
{
    // The end value is in the subclass's own unit: 2.0 for the connecting face's sweep out and
    // back, 360 for the resuming face's angle.
    m_loop->setStartValue(0.0);
    m_loop->setEndValue(loopEnd);
    m_loop->setDuration(loopMs);
    // Repeats until stopped. Neither animation starts here; showEvent() does that.
    m_loop->setLoopCount(-1);
    connect(m_loop, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(entranceMs);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// A paused animation doesn't count, so a face reports false once hideEvent() has run.
bool ViewerAnimatedFace::isAnimating() const
{
    return m_loop->state() == QAbstractAnimation::Running || m_entrance->state() == QAbstractAnimation::Running;
}

void ViewerAnimatedFace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The entrance plays once per widget, not once per show. Hidden halfway, it pauses and carries
    // on from there at the next show.
    if (!m_entranceStarted) {
        m_entranceStarted = true;
        m_entrance->start();
    } else if (m_entrance->state() == QAbstractAnimation::Paused) {
        m_entrance->resume();
    }
    // An endless loop doesn't stop by itself, so Stopped means that this is the first show.
    if (m_loop->state() == QAbstractAnimation::Paused) {
        m_loop->resume();
    } else if (m_loop->state() == QAbstractAnimation::Stopped) {
        m_loop->start();
    }
}

// Pausing saves the ticks of a face nobody sees; the stacked layout hides those that aren't
// current. The state is checked first because Qt warns when a stopped animation is paused.
void ViewerAnimatedFace::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_loop->state() == QAbstractAnimation::Running) {
        m_loop->pause();
    }
    if (m_entrance->state() == QAbstractAnimation::Running) {
        m_entrance->pause();
    }
}

// Runs from 0 before the first show to 1, where it stays, since a finished animation keeps its end
// value.
qreal ViewerAnimatedFace::entrance() const
{
    return m_entranceStarted ? m_entrance->currentValue().toReal() : 0;
}

// --- ViewerConnectingView ---

ViewerConnectingView::ViewerConnectingView(QWidget *parent)
    : ViewerAnimatedFace(2.0, 2 * kPulseSweepMs, kIntroMs, parent) // one round trip per loop
{
    setObjectName(QStringLiteral("viewerConnectingView"));
    // Tells Qt that paintEvent() covers every pixel, so nothing is erased beforehand. The
    // fillRect() there must stay, or old content would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setStatusText(QStringLiteral("Baglaniyor..."));
}

void ViewerConnectingView::setStatusText(const QString &text)
{
    // The view's render() sets the text on each state change, so an unchanged one returns before
    // causing a repaint.
    if (text == m_statusText) {
        return;
    }
    m_statusText = text;
    setAccessibleName(text);
    update();
}

// Used for wrapping, measuring and drawing alike; if these used different fonts, lines could be
// cut or overlap.
QFont ViewerConnectingView::statusFont() const
{
    QFont f = font();
    f.setPixelSize(partsStyle().statusPixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

// Cached per pixel ratio, so a move to a screen with another scale draws it anew and keeps it
// sharp. At ratio 1.5 the pixmap has 144 by 144 device pixels for its 96 by 96 logical ones. The
// reference is to the cached member, whose content changes with the ratio.
const QPixmap &ViewerConnectingView::logoTile(qreal devicePixelRatio)
{
    if (!m_logoTile.isNull() && qFuzzyCompare(m_logoTile.devicePixelRatio(), devicePixelRatio)) {
        return m_logoTile;
    }
    const ViewerPartsStyle &s = partsStyle();
    QPixmap tile(QSize(s.tileSide, s.tileSide) * devicePixelRatio);
    // Set before the painter opens, so that the coordinates below are logical pixels.
    tile.setDevicePixelRatio(devicePixelRatio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF shape(0, 0, s.tileSide, s.tileSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(s.tile);
    painter.drawRoundedRect(shape, s.tileRadius, s.tileRadius);
    const qreal inset = (s.tileSide - s.logoSide) / 2.0;
    const QRectF logoBox(inset, inset, s.logoSide, s.logoSide);
    QPainterPath clip;
    clip.addRoundedRect(logoBox, s.logoRadius, s.logoRadius);
    painter.setClipPath(clip);
    const QPixmap logo(QStringLiteral(":/images/logo.png"));
    // If the image can't be loaded, the plain tile is cached and shown without a logo.
    if (!logo.isNull()) {
        painter.drawPixmap(logoBox, logo, QRectF(logo.rect()));
    }
    painter.end();
    m_logoTile = tile;
    return m_logoTile;
}

// Cached like the tile, because the halo takes 11 antialiased outlines. The pulse changes only the
// opacity and transform with which it is drawn. A side is 96 + 2 * 22 = 140, leaving room for the
// spread around the tile.
const QPixmap &ViewerConnectingView::glowLayer(qreal devicePixelRatio)
{
    if (!m_glowLayer.isNull() && qFuzzyCompare(m_glowLayer.devicePixelRatio(), devicePixelRatio)) {
        return m_glowLayer;
    }
    const ViewerPartsStyle &s = partsStyle();
    const int side = s.tileSide + 2 * s.glowSpread;
    QPixmap glow(QSize(side, side) * devicePixelRatio);
    glow.setDevicePixelRatio(devicePixelRatio);
    glow.fill(Qt::transparent);
    QPainter painter(&glow);
    const QRectF shape(s.glowSpread, s.glowSpread, s.tileSide, s.tileSide);
    paintHalo(painter, shape, s.tileRadius, s.accent, s.glowSpread, 0.5);
    QPen border(s.accent, 1.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Moved out by half of the 1.5 pen, so the border's inner edge meets the tile's edge.
    painter.drawRoundedRect(shape.adjusted(-0.75, -0.75, 0.75, 0.75), s.tileRadius, s.tileRadius);
    painter.end();
    m_glowLayer = glow;
    return m_glowLayer;
}

void ViewerConnectingView::paintEvent(QPaintEvent *)
{
    const ViewerPartsStyle &s = partsStyle();
    QPainter painter(this);
    painter.fillRect(rect(), s.background);

    const qreal sweep = loop().currentValue().toReal();
    // Folds the loop's 0 to 2 into a sweep out and back: 0.4 stays 0.4 and 1.6 becomes 0.4. Both
    // ends of the loop give 0, so the pulse repeats without a jump.
    const ViewerPulse pulse = viewerPulseAt(sweep <= 1 ? sweep : 2 - sweep);
    const qreal intro = entrance();
    static const IntervalTween kFade{0.75, 1, 0, 1, easeInOut()};
    // Ends at 900 / 1100, about 0.82 of the entrance, so the size settles before the fade is over.
    // kGrowMs must therefore not exceed kIntroMs.
    static const IntervalTween kGrow{0.96, 1, 0, qreal(kGrowMs) / kIntroMs, curves::easeOutCubic()};
    const qreal fade = kFade.valueAt(intro);
    const qreal grow = kGrow.valueAt(intro);

    const QFont font = statusFont();
    // A view 400 wide gives 352 and one 600 wide the limit of 420. The lower bound keeps the width
    // positive in a view narrower than the margins.
    const int textWidth = std::max(1, std::min(width() - 48, s.statusMaxWidth));
    const QStringList lines = wrapAndElide(m_statusText, font, textWidth, s.statusMaxLines);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int textHeight = int(lines.size()) * lineSpacing;
    // Measured in full before drawing, so the column stays centred whatever the number of lines:
    // two lines of 18 give 96 + 28 + 36 + 22 + 26 = 208.
    const qreal columnHeight = s.tileSide + s.gapBelowTile + textHeight + s.gapBelowStatus + s.connectingRing;
    const QPointF centre = QRectF(rect()).center();
    qreal top = centre.y() - columnHeight / 2;

    // The two translations make the scale work about the centre; without them the column would
    // grow out of the top left corner.
    painter.translate(centre);
    painter.scale(grow, grow);
    painter.translate(-centre);

    const qreal dpr = devicePixelRatioF();
    const QPointF tileCentre(centre.x(), top + s.tileSide / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(tileCentre);
    painter.rotate(pulse.tiltDegrees);
    painter.scale(pulse.scale, pulse.scale);
    const QPixmap &glow = glowLayer(dpr);
    const qreal glowSide = s.tileSide + 2.0 * s.glowSpread;
    // Pulse and entrance multiply: a glow of 0.5 at a fade of 0.8 is drawn at 0.4. The glow comes
    // first, so the tile covers its middle.
    painter.setOpacity(std::clamp(pulse.glow * fade, qreal(0), qreal(1)));
    painter.drawPixmap(QRectF(-glowSide / 2, -glowSide / 2, glowSide, glowSide), glow, QRectF(glow.rect()));
    painter.setOpacity(fade);
    const QPixmap &tile = logoTile(dpr);
    painter.drawPixmap(QRectF(-s.tileSide / 2.0, -s.tileSide / 2.0, s.tileSide, s.tileSide), tile, QRectF(tile.rect()));
    // Ends the tilt, the pulse's scale and the opacity, so the text and the ring below only follow
    // the entrance's growth.
    painter.restore();

    top += s.tileSide + s.gapBelowTile;
    painter.setFont(font);
    painter.setPen(s.statusText);
    paintLines(painter, lines, centre.x() - textWidth / 2.0, top, textWidth, lineSpacing, Qt::AlignHCenter);
    top += textHeight + s.gapBelowStatus;

    // Taken from the elapsed time rather than the folded sweep, so the ring keeps turning one way:
    // 1500 ms leaves 300 of 1200, which is 90 degrees.
    const qreal spin = std::fmod(qreal(loop().currentTime()), kSpinTurnMs) / kSpinTurnMs * 360;
    paintRing(painter, QRectF(centre.x() - s.connectingRing / 2.0, top, s.connectingRing, s.connectingRing), s.accent,
              std::nullopt, spin, 3);
}

// --- ViewerResumingView ---

ViewerResumingView::ViewerResumingView(QWidget *parent) : ViewerAnimatedFace(360.0, kResumingTurnMs, kEntryMs, parent)
{
    setObjectName(QStringLiteral("viewerResumingView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Set directly, because setStatusText() returns early for an empty text and the fallback would
    // then never become the accessible name.
    setAccessibleName(shownText());
}

void ViewerResumingView::setStatusText(const QString &text)
{
    if (text == m_statusText) {
        return;
    }
    m_statusText = text;
    // The text as drawn, not as passed in, so the two agree when the status is empty.
    setAccessibleName(shownText());
    update();
}

QString ViewerResumingView::shownText() const
{
    return m_statusText.isEmpty() ? kResumingFallback : m_statusText;
}

QFont ViewerResumingView::textFont() const
{
    QFont f = font();
    f.setPixelSize(partsStyle().statusPixelSize);
    f.setWeight(QFont::Bold);
    return f;
}

void ViewerResumingView::paintEvent(QPaintEvent *)
{
    const ViewerPartsStyle &s = partsStyle();
    QPainter painter(this);
    painter.fillRect(rect(), s.background);

    const qreal entry = entrance();
    const qreal fade = curves::easeOutCubic().valueForProgress(entry);
    const qreal slide = curves::easeOut().valueForProgress(entry);

    const int cardWidth = std::max(1, std::min(width() - 32, s.cardMaxWidth));
    // What the ring and paddings leave: a view 600 wide has a card of 380 and 380 - 44 - 20 - 14 =
    // 302 for the text.
    const int textWidth = std::max(1, cardWidth - 2 * s.cardPadding - s.cardRing - s.cardGap);
    const QFont font = textFont();
    const QStringList lines = wrapAndElide(shownText(), font, textWidth, s.cardMaxLines);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int textHeight = int(lines.size()) * lineSpacing;
    // Never lower than the ring needs, so a card with little text is still 44 + 20 = 64 high.
    const int cardHeight = 2 * s.cardPadding + std::max(s.cardRing, textHeight);
    // The card rises into place: one 100 high starts 6 lower, and the offset reaches 0 with the
    // slide.
    const qreal offset = (1 - slide) * kEntrySlide * cardHeight;
    const QRectF card((width() - cardWidth) / 2.0, (height() - cardHeight) / 2.0 + offset, cardWidth, cardHeight);

    // Stays in force for the halo, card, ring and text that follow. The background was filled
    // before it, so it is opaque from the first frame.
    painter.setOpacity(std::clamp(fade, qreal(0), qreal(1)));
    paintHalo(painter, card, s.cardRadius, s.accent, 14, 0.16);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.accent, 1.5));
    painter.setBrush(s.card);
    painter.drawRoundedRect(card, s.cardRadius, s.cardRadius);

    // The loop's value is already the angle; 360 and 0 look the same, so the restart can't be
    // seen.
    const qreal spin = loop().currentValue().toReal();
    paintRing(painter,
              QRectF(card.left() + s.cardPadding, card.center().y() - s.cardRing / 2.0, s.cardRing, s.cardRing),
              s.accent, std::nullopt, spin, 2.5);
    painter.setFont(font);
    painter.setPen(s.statusText);
    paintLines(painter, lines, card.left() + s.cardPadding + s.cardRing + s.cardGap,
               card.center().y() - textHeight / 2.0, textWidth, lineSpacing, Qt::AlignLeft);
}

// --- ViewerErrorView ---

ViewerErrorView::ViewerErrorView(QWidget *parent)
    : QWidget(parent), m_status(new QLabel(this)),
      m_closeButton(new OutlinedActionButton(QStringLiteral("Sekmeyi Kapat"), this))
{
    const ViewerPartsStyle &s = partsStyle();
    setObjectName(QStringLiteral("viewerErrorView"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("viewerErrorIcon"));
    icon->setPixmap(glyphIcon(Glyph::error, s.errorIcon, s.errorIconSide).pixmap(s.errorIconSide, s.errorIconSide));
    icon->setFixedSize(s.errorIconSide, s.errorIconSide);

    m_status->setObjectName(QStringLiteral("viewerErrorStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    // The status can hold words from the host or the server. The label's default would guess the
    // format and could render tags in them as rich text.
    m_status->setTextFormat(Qt::PlainText);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(s.statusPixelSize);
    m_status->setFont(statusFont);
    // Changes one role in a copy of the label's palette, which keeps its other colours.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, s.statusText);
    m_status->setPalette(palette);

    // 160 wide, unless the label needs more in the font at hand (it would be cut otherwise).
    m_closeButton->setWidth(std::max(s.closeButtonWidth, m_closeButton->sizeHint().width()));
    // Only passed on as a signal; what closing means is up to the widget that holds this view.
    connect(m_closeButton, &QAbstractButton::clicked, this, &ViewerErrorView::closeRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // This stretch and the equal one at the end keep the column in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    // Spanning the row (a wrapped label given an alignment shrinks to a narrow column); the text is
    // centred within it.
    layout->addWidget(m_status);
    layout->addSpacing(20);
    layout->addWidget(m_closeButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void ViewerErrorView::setStatusText(const QString &text)
{
    m_status->setText(text);
}

// Has to fill the whole area because of WA_OpaquePaintEvent; the child widgets paint over it.
void ViewerErrorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), partsStyle().background);
}

// --- SessionBanner ---

SessionBanner::SessionBanner(QWidget *parent)
    : StatusBanner({.background = viewerStyle().sessionBanner,
                    .indicatorSide = 18,
                    .ringInset = 1.25,
                    .maxLines = 2,
                    .hintWidth = 240},
                   parent)
{
    setObjectName(QStringLiteral("sessionBanner"));
}

void SessionBanner::placeIn(const QRect &area)
{
    // The width is fixed first, since the height follows from how the text wraps in it. In an area
    // narrower than its margins the banner is still 1 wide.
    const int w = std::max(1, area.width() - 2 * kSideMargin);
    const int h = heightForWidth(w);
    // Uses top plus height because QRect::bottom() is one less than that for historical reasons.
    // The gap below the banner is thus exactly kSideMargin, as on its left.
    setGeometry(area.left() + kSideMargin, area.top() + area.height() - kSideMargin - h, w, h);
}

} // namespace lumo
