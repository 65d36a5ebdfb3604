/*
 * Shows a saved client as a card with favourite, connect and remove buttons, a hover glow and a
 * moving sheen. Enter and leave events run m_hover, which feeds m_hoverValue. Showing the card
 * starts the sheen; each tick stores m_sheenValue, arms the next tick and requests a repaint,
 * until hiding stops it. paintEvent draws from these two values. sheenRegion repeats its band
 * geometry, so the two have to be changed together.
 */
#include "remote/workspace/saved_client_card.h"

#include "remote/session/session_code_format.h"
#include "remote/workspace/saved_clients_style.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "ui/animation_curves.h"
#include "ui/gradient_button.h"
#include "ui/host_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace lumo {

namespace {

class DeviceIcon final : public QWidget {
public:
    explicit DeviceIcon(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintHostGlyph(painter, HostGlyph::monitor, rect(), savedClientsStyle().accent);
    }
};

} // namespace

// The colour is set through the palette, as QLabel draws plain text in the WindowText role.
QLabel *makeSavedClientLabel(const QString &text, const QColor &colour, int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The flag picks the tooltip and colour once, at creation. The tooltip names what a tap will do,
// not the present state: a favourite gets "Favoriden cikar".
ToolbarIconButton *makeFavoriteButton(bool isFavorite, std::function<void()> onTap, QWidget *parent)
{
    const SavedClientsStyle &s = savedClientsStyle();
    auto *button = new ToolbarIconButton(ToolbarGlyph::favorite,
                                         isFavorite ? QStringLiteral("Favoriden cikar") : QStringLiteral("Favoriye al"),
                                         isFavorite ? s.favourite : s.notFavourite, s.iconSize, parent);
    button->setObjectName(QStringLiteral("savedClientFavorite"));
    button->setOnTap(std::move(onTap));
    return button;
}

ToolbarIconButton *makeRemoveButton(std::function<void()> onTap, QWidget *parent)
{
    const SavedClientsStyle &s = savedClientsStyle();
    auto *button =
        new ToolbarIconButton(ToolbarGlyph::remove, QStringLiteral("Kaydi kaldir"), s.remove, s.iconSize, parent);
    button->setObjectName(QStringLiteral("savedClientRemove"));
    button->setOnTap(std::move(onTap));
    return button;
}

SavedClientCard::SavedClientCard(SavedClient client, SavedClientActions actions, QWidget *parent)
    : QFrame(parent), m_client(std::move(client)), m_hover(new QVariantAnimation(this)), m_sheen(new QTimer(this))
{
    const SavedClientsStyle &s = savedClientsStyle();
    setObjectName(QStringLiteral("savedClientCard"));
    setFixedWidth(s.cardWidth);
    setAttribute(Qt::WA_Hover);
    // Reads m_client, because the `client` parameter was already moved from in the initialiser
    // list.
    setAccessibleName(formatSessionCode(m_client.code));

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new DeviceIcon(this));
    top->addWidget(makeFavoriteButton(m_client.isFavorite, std::move(actions.favorite), this));
    QLabel *code = makeSavedClientLabel(formatSessionCode(m_client.code), s.heading, s.codePixelSize, true, this);
    code->setObjectName(QStringLiteral("savedClientCode"));
    top->addWidget(code, 1);

    QLabel *name = makeSavedClientLabel(m_client.name, s.text, 13, false, this);
    name->setObjectName(QStringLiteral("savedClientName"));
    QLabel *date = makeSavedClientLabel(m_client.date, s.muted, 11, false, this);
    date->setObjectName(QStringLiteral("savedClientDate"));

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    auto *connectButton = new GradientButton(QStringLiteral("Giris Yap"), this);
    connectButton->setObjectName(QStringLiteral("savedClientConnect"));
    connectButton->setOnPressed(std::move(actions.connect));
    bottom->addWidget(connectButton, 1);
    bottom->addWidget(makeRemoveButton(std::move(actions.remove), this));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    column->addLayout(top);
    column->addWidget(name);
    column->addWidget(date);
    column->addLayout(bottom);

    m_hover->setDuration(s.hoverMs);
    m_hover->setEasingCurve(curves::easeOutCubic());
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverValue = value.toReal();
        update();
    });
    // A modest rate and only the band's strip repainted: a long list of idle cards costs next to
    // nothing. Every card steps on the same frame boundaries of one clock, so their bands move
    // together and one repaint serves them all.
    m_sheen->setSingleShot(true);
    // A coarse timer may fire some percent early or late, and the cards would then miss their
    // common frame boundaries.
    m_sheen->setTimerType(Qt::PreciseTimer);
    connect(m_sheen, &QTimer::timeout, this, &SavedClientCard::onSheenTick);
}

bool SavedClientCard::isSheenRunning() const
{
    return m_sheen->isActive();
}

// Single-shot: each tick arms the next one for the coming frame boundary, so delays don't add up.
// At 20 frames per second the period is 50 ms; with now = 1234, frameStart is 1200 and the next
// tick comes in 16 ms.
void SavedClientCard::onSheenTick()
{
    const SavedClientsStyle &s = savedClientsStyle();
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const qint64 period = 1000 / std::max(1, s.sheenFps);
    const qint64 frameStart = now - now % period;
    m_sheen->start(int(frameStart + period - now));
    // The position comes from the clock, not from a counter, so a card shown later joins in step.
    // With a cycle of 4000 ms, a frameStart of 1200 gives t = 0.3; t stays below 1.
    const qreal t = qreal(frameStart % s.sheenMs) / s.sheenMs;
    const QSizeF size = QRectF(rect()).adjusted(1, 1, -1, -1).size();
    // The old strip has to be repainted as well, or the band would leave a trail.
    const QRegion dirty = sheenRegion(size, m_sheenValue) | sheenRegion(size, t);
    m_sheenValue = t;
    if (!dirty.isEmpty()) {
        // The region is measured from the corner of the inset box, which lies at (1, 1) in the
        // widget.
        update(dirty.translated(1, 1));
    }
}

QRegion SavedClientCard::sheenRegion(QSizeF size, qreal t)
{
    // The band's gradient runs from p1 to p2 (alignment space -1..1); it is visible between the
    // stops 0.25 and 0.75, a strip across the card at right angles to p1 -> p2.
    const qreal w = size.width();
    const qreal h = size.height();
    if (w <= 0 || h <= 0) {
        return {};
    }
    // Maps -1..1 to the full width and height: at a width of 200, x = -1 gives 0, x = 0 gives 100
    // and x = 1 gives 200.
    const auto toCard = [w, h](qreal x, qreal y) { return QPointF((x + 1) * w / 2, (y + 1) * h / 2); };
    const QPointF p1 = toCard(2.8 * t - 1.4, -0.3);
    const QPointF p2 = toCard(2.8 * t - 0.7, 0.3);
    const QPointF d = p2 - p1;
    // With w = 200, h = 100 and t = 0.5, p1 is (100, 35), p2 is (170, 65) and d is (70, 30). This
    // gives 5800, and stop 0.25 crosses y = 35 at x = 100 + 1450 / 70, about 121. d.x() is 0.35 *
    // w, so the division below is never by zero.
    const qreal lengthSquared = QPointF::dotProduct(d, d);
    // x on the line of gradient position `at` at height y.
    const auto xAt = [&](qreal at, qreal y) { return p1.x() + (at * lengthSquared - (y - p1.y()) * d.y()) / d.x(); };
    // One rectangle around the leaning strip would cover much more than the strip; stacked slices
    // follow it more closely.
    constexpr int kSlices = 4;
    QRegion region;
    const QRect card(0, 0, int(std::ceil(w)), int(std::ceil(h)));
    for (int i = 0; i < kSlices; ++i) {
        const qreal top = h * i / kSlices;
        const qreal bottom = h * (i + 1) / kSlices;
        // The strip leans: lower rows lie further left.
        const qreal left = xAt(0.25, bottom);
        const qreal right = xAt(0.75, top);
        // Rounded outwards with a spare pixel on each side, so that no partly covered pixel of the
        // band is missed.
        const QRect slice(QPoint(int(std::floor(left)) - 1, int(std::floor(top))),
                          QPoint(int(std::ceil(right)) + 1, int(std::ceil(bottom))));
        // A slice that lies wholly outside the card adds nothing.
        region |= slice & card;
    }
    return region;
}

void SavedClientCard::animateHover(bool hovered)
{
    m_hover->stop();
    m_hover->setStartValue(m_hoverValue);
    m_hover->setEndValue(hovered ? 1.0 : 0.0);
    m_hover->start();
}

void SavedClientCard::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    animateHover(true);
}

void SavedClientCard::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    animateHover(false);
}

void SavedClientCard::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Called directly to place the band at once and start the chain of ticks. Starting an active
    // timer restarts it, so there is never a second chain.
    onSheenTick();
}

void SavedClientCard::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Breaks the chain of ticks, so a hidden card does no sheen work.
    m_sheen->stop();
}

void SavedClientCard::paintEvent(QPaintEvent *)
{
    const SavedClientsStyle &s = savedClientsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, s.cardRadius, s.cardRadius);

    if (m_hoverValue > 0) {
        // The soft glow: a few widening outlines fading out.
        for (int i = 3; i >= 1; --i) {
            QColor glow = s.accent;
            // At full hover the outlines, 6, 4 and 2 px wide, each have an alpha of 0.08. They
            // overlap near the edge, so the glow is strongest there. The card fill is drawn over
            // their inner half.
            glow.setAlphaF(0.08 * m_hoverValue);
            painter.setPen(QPen(glow, i * 2.0));
            painter.drawPath(shape);
        }
    }
    painter.fillPath(shape, s.card);

    // The sheen, in the card's -1..1 alignment space.
    const auto toCard = [&box](qreal x, qreal y) {
        return QPointF(box.center().x() + x * box.width() / 2, box.center().y() + y * box.height() / 2);
    };
    const qreal t = m_sheenValue;
    QLinearGradient band(toCard(2.8 * t - 1.4, -0.3), toCard(2.8 * t - 0.7, 0.3));
    band.setColorAt(0.25, Qt::transparent);
    band.setColorAt(0.5, s.sheen);
    band.setColorAt(0.75, Qt::transparent);
    // Beyond its end points the gradient keeps its end colours, which are transparent, so filling
    // the whole shape colours only the band.
    painter.fillPath(shape, band);

    QColor outline = s.cardBorder;
    if (m_hoverValue > 0) {
        const qreal h = m_hoverValue;
        // Blends each channel, alpha included, from border to accent: a red of 0.2 going to 0.8 is
        // 0.5 at h = 0.5.
        outline = QColor::fromRgbF(s.cardBorder.redF() + (s.accent.redF() - s.cardBorder.redF()) * h,
                                   s.cardBorder.greenF() + (s.accent.greenF() - s.cardBorder.greenF()) * h,
                                   s.cardBorder.blueF() + (s.accent.blueF() - s.cardBorder.blueF()) * h,
                                   s.cardBorder.alphaF() + (s.accent.alphaF() - s.cardBorder.alphaF()) * h);
    }
    painter.setPen(QPen(outline, 1.2));
    painter.drawPath(shape);
}

} // namespace lumo
