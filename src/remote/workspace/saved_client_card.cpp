#include "remote/workspace/saved_client_card.h"

#include "remote/session/session_code_format.h"
#include "remote/workspace/saved_clients_style.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "ui/animation_curves.h"
#include "ui/gradient_button.h"
#include "ui/host_glyphs.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace lumo {

namespace {

// How long a card paints for real after something stirred it: the longest animation of its
// buttons (the click ripple, 450 ms) with a margin.
constexpr qint64 kSettleMs = 1000;

QPainterPath cardShape(QSizeF size)
{
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    const qreal radius = savedClientsStyle().cardRadius;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    return shape;
}

QImage blankLayer(QSize size, qreal dpr)
{
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// The resting fill is the same on every card of a size, and every card shows the band at the same
// value (one clock): both are drawn once and copied onto each card.
struct SharedLayer {
    QSize size;
    qreal dpr = 0;
    qreal sheen = -1;
    QImage image;

    [[nodiscard]] bool fits(QSize s, qreal d, qreal t = -1) const
    {
        return !image.isNull() && size == s && qFuzzyCompare(dpr, d) && sheen == t;
    }
};

const QImage &restingFill(QSize size, qreal dpr)
{
    static SharedLayer layer;
    if (!layer.fits(size, dpr)) {
        layer = SharedLayer{size, dpr, -1, blankLayer(size, dpr)};
        QPainter painter(&layer.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(cardShape(size), savedClientsStyle().card);
    }
    return layer.image;
}

const QImage &bandAt(QSize size, qreal dpr, qreal t)
{
    static SharedLayer layer;
    if (!layer.fits(size, dpr, t)) {
        layer = SharedLayer{size, dpr, t, blankLayer(size, dpr)};
        QPainter painter(&layer.image);
        painter.setRenderHint(QPainter::Antialiasing);
        // In the card's -1..1 alignment space.
        const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
        const auto toCard = [&box](qreal x, qreal y) {
            return QPointF(box.center().x() + x * box.width() / 2, box.center().y() + y * box.height() / 2);
        };
        QLinearGradient band(toCard(2.8 * t - 1.4, -0.3), toCard(2.8 * t - 0.7, 0.3));
        band.setColorAt(0.25, Qt::transparent);
        band.setColorAt(0.5, savedClientsStyle().sheen);
        band.setColorAt(0.75, Qt::transparent);
        painter.fillPath(cardShape(size), band);
    }
    return layer.image;
}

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

// Takes over the card's painting: Qt then draws the card and its children through it, so a step of
// the band can be drawn without sending them paint events.
class SavedClientCardLayers final : public QGraphicsEffect {
public:
    explicit SavedClientCardLayers(SavedClientCard *card) : QGraphicsEffect(card), m_card(card) { }

protected:
    void draw(QPainter *painter) override
    {
        m_card->paintThroughLayers(painter, [this, painter] { drawSource(painter); });
    }

private:
    SavedClientCard *m_card;
};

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
    m_sheen->setTimerType(Qt::PreciseTimer);
    connect(m_sheen, &QTimer::timeout, this, &SavedClientCard::onSheenTick);

    setGraphicsEffect(new SavedClientCardLayers(this));
    for (QWidget *child : findChildren<QWidget *>()) {
        child->installEventFilter(this);
    }
    stir();
}

namespace {

// Events after which the card or a child may look different.
bool stirs(QEvent::Type type)
{
    switch (type) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:
    case QEvent::LanguageChange:
    case QEvent::LocaleChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SavedClientCard::event(QEvent *event)
{
    if (stirs(event->type())) {
        stir();
    }
    return QFrame::event(event);
}

bool SavedClientCard::eventFilter(QObject *watched, QEvent *event)
{
    if (stirs(event->type())) {
        stir();
    }
    return QFrame::eventFilter(watched, event);
}

void SavedClientCard::stir()
{
    m_sinceStir.start();
    m_above = QPixmap();
}

bool SavedClientCard::isResting() const
{
    if (m_hoverValue > 0 || underMouse() || m_sinceStir.elapsed() < kSettleMs) {
        return false;
    }
    const QWidget *focused = QApplication::focusWidget();
    return focused == nullptr || (focused != this && !isAncestorOf(focused));
}

bool SavedClientCard::isSheenRunning() const
{
    return m_sheen->isActive();
}

void SavedClientCard::onSheenTick()
{
    const SavedClientsStyle &s = savedClientsStyle();
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const qint64 period = 1000 / std::max(1, s.sheenFps);
    const qint64 frameStart = now - now % period;
    m_sheen->start(int(frameStart + period - now));
    const qreal t = qreal(frameStart % s.sheenMs) / s.sheenMs;
    const QSizeF size = QRectF(rect()).adjusted(1, 1, -1, -1).size();
    const QRegion dirty = sheenRegion(size, m_sheenValue) | sheenRegion(size, t);
    m_sheenValue = t;
    // Strip by strip: a region given at once would be widened to its bounding rectangle.
    for (const QRect &strip : dirty.translated(1, 1)) {
        m_bandDirty += strip;
        update(strip);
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
    const auto toCard = [w, h](qreal x, qreal y) { return QPointF((x + 1) * w / 2, (y + 1) * h / 2); };
    const QPointF p1 = toCard(2.8 * t - 1.4, -0.3);
    const QPointF p2 = toCard(2.8 * t - 0.7, 0.3);
    const QPointF d = p2 - p1;
    const qreal lengthSquared = QPointF::dotProduct(d, d);
    // x on the line of gradient position `at` at height y.
    const auto xAt = [&](qreal at, qreal y) { return p1.x() + (at * lengthSquared - (y - p1.y()) * d.y()) / d.x(); };
    constexpr int kSlices = 4;
    QRegion region;
    const QRect card(0, 0, int(std::ceil(w)), int(std::ceil(h)));
    for (int i = 0; i < kSlices; ++i) {
        const qreal top = h * i / kSlices;
        const qreal bottom = h * (i + 1) / kSlices;
        // The strip leans: lower rows lie further left.
        const qreal left = xAt(0.25, bottom);
        const qreal right = xAt(0.75, top);
        const QRect slice(QPoint(int(std::floor(left)) - 1, int(std::floor(top))),
                          QPoint(int(std::ceil(right)) + 1, int(std::ceil(bottom))));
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
    onSheenTick();
}

void SavedClientCard::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_sheen->stop();
}

void SavedClientCard::paintThroughLayers(QPainter *painter, const std::function<void()> &drawSource)
{
    // What Qt asks for, in the card's coordinates (the clip is in device pixels).
    const QRegion deviceClip = painter->paintEngine() != nullptr ? painter->paintEngine()->systemClip() : QRegion();
    const QRegion asked =
        deviceClip.isEmpty() ? QRegion(rect()) : painter->deviceTransform().inverted().map(deviceClip);
    // A pixel of slack: at a fractional scale the clip's way back from device pixels rounds.
    QRegion band;
    for (const QRect &strip : std::exchange(m_bandDirty, QRegion())) {
        band += strip.adjusted(-1, -1, 1, 1);
    }
    const bool bandOnly = (asked - band).isEmpty();
    if (!bandOnly) {
        // Someone else asked for a repaint: the held picture may be out of date.
        m_above = QPixmap();
    }
    if (!bandOnly || !isResting()) {
        drawSource();
        return;
    }
    const qreal dpr = painter->device()->devicePixelRatio();
    if (m_above.isNull() || !qFuzzyCompare(m_above.devicePixelRatio(), dpr) || m_above.size() != size() * dpr) {
        m_above = renderAbove(dpr);
    }
    for (const QRect &strip : asked) {
        painter->save();
        painter->setClipRect(strip, Qt::IntersectClip);
        paintBelowAndBand(*painter, dpr);
        painter->drawPixmap(0, 0, m_above);
        painter->restore();
    }
}

QPixmap SavedClientCard::renderAbove(qreal dpr)
{
    QPixmap above(size() * dpr);
    above.setDevicePixelRatio(dpr);
    above.fill(Qt::transparent);
    {
        QPainter painter(&above);
        painter.setRenderHint(QPainter::Antialiasing);
        paintOutline(painter);
    }
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            child->render(&above, child->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    return above;
}

void SavedClientCard::paintBelowAndBand(QPainter &painter, qreal dpr)
{
    if (m_hoverValue > 0) {
        const SavedClientsStyle &s = savedClientsStyle();
        const QPainterPath shape = cardShape(size());
        // The soft glow: a few widening outlines fading out.
        for (int i = 3; i >= 1; --i) {
            QColor glow = s.accent;
            glow.setAlphaF(0.08 * m_hoverValue);
            painter.setPen(QPen(glow, i * 2.0));
            painter.drawPath(shape);
        }
        painter.fillPath(shape, s.card);
    } else {
        painter.drawImage(0, 0, restingFill(size(), dpr));
    }
    painter.drawImage(0, 0, bandAt(size(), dpr, m_sheenValue));
}

void SavedClientCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBelowAndBand(painter, devicePixelRatioF());
    paintOutline(painter);
}

void SavedClientCard::paintOutline(QPainter &painter) const
{
    const SavedClientsStyle &s = savedClientsStyle();
    QColor outline = s.cardBorder;
    if (m_hoverValue > 0) {
        const qreal h = m_hoverValue;
        outline = QColor::fromRgbF(s.cardBorder.redF() + (s.accent.redF() - s.cardBorder.redF()) * h,
                                   s.cardBorder.greenF() + (s.accent.greenF() - s.cardBorder.greenF()) * h,
                                   s.cardBorder.blueF() + (s.accent.blueF() - s.cardBorder.blueF()) * h,
                                   s.cardBorder.alphaF() + (s.accent.alphaF() - s.cardBorder.alphaF()) * h);
    }
    painter.setPen(QPen(outline, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cardShape(size()));
}

} // namespace lumo
