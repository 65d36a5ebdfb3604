#include "remote/viewer/viewer_view_parts.h"

#include "core/animation_curves.h"
#include "core/glyphs.h"
#include "core/outlined_action_button.h"
#include "remote/host/host_page_parts.h"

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

struct ViewerPartsStyle {
    QColor background = QColor(0x0B, 0x0B, 0x0D); // near black, as the picture's bars
    QColor accent = QColor(0xF9, 0x44, 0x3A);
    QColor statusText = QColor(0xD4, 0xD4, 0xD8);
    QColor tile = QColor(0x17, 0x17, 0x1A);
    QColor card = QColor(0x16, 0x16, 0x19);
    QColor errorIcon = QColor(0xEF, 0x44, 0x44);
    QColor bannerBackground = QColor(0x1C, 0x1C, 0x1F, 235);
    QColor bannerText = QColor(0xE4, 0xE4, 0xE7);
    QColor bannerGreen = QColor(0x22, 0xC5, 0x5E);
    QColor bannerRed = QColor(0xEF, 0x44, 0x44);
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
    int bannerPadding = 12;
    int bannerRing = 18;
    int bannerGap = 12;
    int bannerTextPixelSize = 13;
    int bannerMaxLines = 2;
    qreal bannerRadius = 12;
};

const ViewerPartsStyle &partsStyle()
{
    static const ViewerPartsStyle s;
    return s;
}

constexpr int kPulseSweepMs = 1800;
constexpr int kSpinTurnMs = 1200; // divides the pulse's round trip, so the ring never jumps
constexpr int kIntroMs = 1100;
constexpr int kGrowMs = 900;
constexpr int kEntryMs = 540;
constexpr qreal kEntrySlide = 0.06; // of the card's height

const QString kResumingFallback = QStringLiteral("Mevcut oturum geri aliniyor...");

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

// A thin ring in `colour`: a faint track, then an arc filled to `progress` or a turning quarter.
void paintRing(QPainter &painter, const QRectF &box, const QColor &colour, std::optional<double> progress,
               qreal spinDegrees, qreal stroke)
{
    const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QColor track = colour;
    track.setAlpha(50);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    if (progress) {
        painter.drawArc(ring, 90 * 16, -int(std::lround(*progress * 360 * 16)));
    } else {
        painter.drawArc(ring, int(std::lround((90 - spinDegrees) * 16)), -100 * 16);
    }
    painter.restore();
}

// Lines drawn centred (or left-aligned) from `top`, `lineSpacing` apart, inside [left, left + width].
void paintLines(QPainter &painter, const QStringList &lines, qreal left, qreal top, qreal width, int lineSpacing,
                Qt::Alignment alignment)
{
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
    for (int i = spread; i > 0; i -= 2) {
        const qreal fade = 1 - qreal(i) / (spread + 1);
        QColor c = colour;
        c.setAlphaF(float(peak * fade * fade));
        painter.setPen(QPen(c, 2));
        painter.drawRoundedRect(shape.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    painter.restore();
}

} // namespace

bool isPreparingStatus(const ViewerViewModel &model)
{
    if (model.failed || model.connected) {
        return false;
    }
    if (model.busy) {
        return true;
    }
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
    return ViewerFace::picture;
}

ViewerPulse viewerPulseAt(qreal phase)
{
    const qreal t = std::isfinite(phase) ? std::clamp(phase, qreal(0), qreal(1)) : 0;
    ViewerPulse pulse;
    pulse.scale = lerp(0.96, 1.05, easeInOutCubic().valueForProgress(t));
    pulse.glow = lerp(0.2, 0.5, easeInOut().valueForProgress(t));
    pulse.tiltDegrees = lerp(-2.5, 2.5, easeInOut().valueForProgress(t));
    return pulse;
}

// --- ViewerConnectingView ---

ViewerConnectingView::ViewerConnectingView(QWidget *parent)
    : QWidget(parent), m_pulse(new QVariantAnimation(this)), m_intro(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("viewerConnectingView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One round trip (there and back) per loop.
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(2.0);
    m_pulse->setDuration(2 * kPulseSweepMs);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_intro->setStartValue(0.0);
    m_intro->setEndValue(1.0);
    m_intro->setDuration(kIntroMs);
    connect(m_intro, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setStatusText(QStringLiteral("Baglaniyor..."));
}

void ViewerConnectingView::setStatusText(const QString &text)
{
    if (text == m_statusText) {
        return;
    }
    m_statusText = text;
    setAccessibleName(text);
    update();
}

bool ViewerConnectingView::isAnimating() const
{
    return m_pulse->state() == QAbstractAnimation::Running || m_intro->state() == QAbstractAnimation::Running;
}

void ViewerConnectingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_introStarted) {
        m_introStarted = true;
        m_intro->start();
    } else if (m_intro->state() == QAbstractAnimation::Paused) {
        m_intro->resume();
    }
    if (m_pulse->state() == QAbstractAnimation::Paused) {
        m_pulse->resume();
    } else if (m_pulse->state() == QAbstractAnimation::Stopped) {
        m_pulse->start();
    }
}

void ViewerConnectingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_pulse->state() == QAbstractAnimation::Running) {
        m_pulse->pause();
    }
    if (m_intro->state() == QAbstractAnimation::Running) {
        m_intro->pause();
    }
}

QFont ViewerConnectingView::statusFont() const
{
    QFont f = font();
    f.setPixelSize(partsStyle().statusPixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

const QPixmap &ViewerConnectingView::logoTile(qreal devicePixelRatio)
{
    if (!m_logoTile.isNull() && qFuzzyCompare(m_logoTile.devicePixelRatio(), devicePixelRatio)) {
        return m_logoTile;
    }
    const ViewerPartsStyle &s = partsStyle();
    QPixmap tile(QSize(s.tileSide, s.tileSide) * devicePixelRatio);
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
    if (!logo.isNull()) {
        painter.drawPixmap(logoBox, logo, QRectF(logo.rect()));
    }
    painter.end();
    m_logoTile = tile;
    return m_logoTile;
}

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

    const qreal sweep = m_pulse->currentValue().toReal();
    const ViewerPulse pulse = viewerPulseAt(sweep <= 1 ? sweep : 2 - sweep);
    const qreal intro = m_introStarted ? m_intro->currentValue().toReal() : 0;
    static const IntervalTween kFade{0.75, 1, 0, 1, easeInOut()};
    static const IntervalTween kGrow{0.96, 1, 0, qreal(kGrowMs) / kIntroMs, curves::easeOutCubic()};
    const qreal fade = kFade.valueAt(intro);
    const qreal grow = kGrow.valueAt(intro);

    const QFont font = statusFont();
    const int textWidth = std::max(1, std::min(width() - 48, s.statusMaxWidth));
    const QStringList lines = wrapAndElide(m_statusText, font, textWidth, s.statusMaxLines);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int textHeight = int(lines.size()) * lineSpacing;
    const qreal columnHeight = s.tileSide + s.gapBelowTile + textHeight + s.gapBelowStatus + s.connectingRing;
    const QPointF centre = QRectF(rect()).center();
    qreal top = centre.y() - columnHeight / 2;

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
    painter.setOpacity(std::clamp(pulse.glow * fade, qreal(0), qreal(1)));
    painter.drawPixmap(QRectF(-glowSide / 2, -glowSide / 2, glowSide, glowSide), glow, QRectF(glow.rect()));
    painter.setOpacity(fade);
    const QPixmap &tile = logoTile(dpr);
    painter.drawPixmap(QRectF(-s.tileSide / 2.0, -s.tileSide / 2.0, s.tileSide, s.tileSide), tile, QRectF(tile.rect()));
    painter.restore();

    top += s.tileSide + s.gapBelowTile;
    painter.setFont(font);
    painter.setPen(s.statusText);
    paintLines(painter, lines, centre.x() - textWidth / 2.0, top, textWidth, lineSpacing, Qt::AlignHCenter);
    top += textHeight + s.gapBelowStatus;

    const qreal spin = std::fmod(qreal(m_pulse->currentTime()), kSpinTurnMs) / kSpinTurnMs * 360;
    paintRing(painter, QRectF(centre.x() - s.connectingRing / 2.0, top, s.connectingRing, s.connectingRing), s.accent,
              std::nullopt, spin, 3);
}

// --- ViewerResumingView ---

ViewerResumingView::ViewerResumingView(QWidget *parent)
    : QWidget(parent), m_spin(new QVariantAnimation(this)), m_entry(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("viewerResumingView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    m_entry->setDuration(kEntryMs);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setAccessibleName(shownText());
}

void ViewerResumingView::setStatusText(const QString &text)
{
    if (text == m_statusText) {
        return;
    }
    m_statusText = text;
    setAccessibleName(shownText());
    update();
}

QString ViewerResumingView::shownText() const
{
    return m_statusText.isEmpty() ? kResumingFallback : m_statusText;
}

bool ViewerResumingView::isAnimating() const
{
    return m_spin->state() == QAbstractAnimation::Running || m_entry->state() == QAbstractAnimation::Running;
}

void ViewerResumingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_entryStarted) {
        m_entryStarted = true;
        m_entry->start();
    } else if (m_entry->state() == QAbstractAnimation::Paused) {
        m_entry->resume();
    }
    if (m_spin->state() == QAbstractAnimation::Paused) {
        m_spin->resume();
    } else if (m_spin->state() == QAbstractAnimation::Stopped) {
        m_spin->start();
    }
}

void ViewerResumingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_spin->state() == QAbstractAnimation::Running) {
        m_spin->pause();
    }
    if (m_entry->state() == QAbstractAnimation::Running) {
        m_entry->pause();
    }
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

    const qreal entry = m_entryStarted ? m_entry->currentValue().toReal() : 0;
    const qreal fade = curves::easeOutCubic().valueForProgress(entry);
    const qreal slide = curves::easeOut().valueForProgress(entry);

    const int cardWidth = std::max(1, std::min(width() - 32, s.cardMaxWidth));
    const int textWidth = std::max(1, cardWidth - 2 * s.cardPadding - s.cardRing - s.cardGap);
    const QFont font = textFont();
    const QStringList lines = wrapAndElide(shownText(), font, textWidth, s.cardMaxLines);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int textHeight = int(lines.size()) * lineSpacing;
    const int cardHeight = 2 * s.cardPadding + std::max(s.cardRing, textHeight);
    const qreal offset = (1 - slide) * kEntrySlide * cardHeight;
    const QRectF card((width() - cardWidth) / 2.0, (height() - cardHeight) / 2.0 + offset, cardWidth, cardHeight);

    painter.setOpacity(std::clamp(fade, qreal(0), qreal(1)));
    paintHalo(painter, card, s.cardRadius, s.accent, 14, 0.16);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.accent, 1.5));
    painter.setBrush(s.card);
    painter.drawRoundedRect(card, s.cardRadius, s.cardRadius);

    const qreal spin = m_spin->currentValue().toReal();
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
    m_status->setTextFormat(Qt::PlainText);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(s.statusPixelSize);
    m_status->setFont(statusFont);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, s.statusText);
    m_status->setPalette(palette);

    // 160 wide, unless the label needs more in the font at hand (it would be cut otherwise).
    m_closeButton->setWidth(std::max(s.closeButtonWidth, m_closeButton->sizeHint().width()));
    connect(m_closeButton, &QAbstractButton::clicked, this, &ViewerErrorView::closeRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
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

void ViewerErrorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), partsStyle().background);
}

// --- SessionBanner ---

SessionBanner::SessionBanner(QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("sessionBanner"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SessionBanner::setBanner(const QString &text, std::optional<double> progress, bool isError)
{
    m_text = text;
    // Whatever a transfer reports, the arc stays within one turn.
    if (progress) {
        m_progress = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    } else {
        m_progress.reset();
    }
    m_isError = isError;
    setAccessibleName(text);
    updateSpinner();
    updateGeometry();
    update();
}

bool SessionBanner::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void SessionBanner::placeIn(const QRect &area)
{
    const int w = std::max(1, area.width() - 2 * kSideMargin);
    const int h = heightForWidth(w);
    setGeometry(area.left() + kSideMargin, area.top() + area.height() - kSideMargin - h, w, h);
}

QFont SessionBanner::textFont() const
{
    QFont f = font();
    f.setPixelSize(partsStyle().bannerTextPixelSize);
    return f;
}

int SessionBanner::textWidth(int width) const
{
    const ViewerPartsStyle &s = partsStyle();
    return std::max(1, width - 2 * s.bannerPadding - s.bannerRing - s.bannerGap);
}

int SessionBanner::heightForWidth(int width) const
{
    const ViewerPartsStyle &s = partsStyle();
    const QFont font = textFont();
    const qsizetype lines =
        std::max<qsizetype>(1, wrapAndElide(m_text, font, textWidth(width), s.bannerMaxLines).size());
    const int textHeight = int(lines) * QFontMetrics(font).lineSpacing();
    return 2 * s.bannerPadding + std::max(s.bannerRing, textHeight);
}

QSize SessionBanner::sizeHint() const
{
    const int w = std::max(width(), 240);
    return {w, heightForWidth(w)};
}

void SessionBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateSpinner();
}

void SessionBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

void SessionBanner::updateSpinner()
{
    // Turns only while visible and without a progress to show.
    const bool spin = isVisible() && !m_progress;
    if (spin && m_spin->state() != QAbstractAnimation::Running) {
        m_spin->start();
    } else if (!spin) {
        m_spin->stop();
    }
}

void SessionBanner::paintEvent(QPaintEvent *)
{
    const ViewerPartsStyle &s = partsStyle();
    const QColor colour = m_isError ? s.bannerRed : s.bannerGreen;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(s.bannerBackground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.bannerRadius, s.bannerRadius);

    const qreal spin = m_spin->currentValue().toReal();
    paintRing(painter, QRectF(s.bannerPadding, (height() - s.bannerRing) / 2.0, s.bannerRing, s.bannerRing), colour,
              m_progress, spin, 2.5);

    const QFont font = textFont();
    painter.setFont(font);
    painter.setPen(s.bannerText);
    const QStringList lines = wrapAndElide(m_text, font, textWidth(width()), s.bannerMaxLines);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    paintLines(painter, lines, s.bannerPadding + s.bannerRing + s.bannerGap,
               (height() - lineSpacing * qreal(lines.size())) / 2, textWidth(width()), lineSpacing, Qt::AlignLeft);
}

} // namespace lumo
