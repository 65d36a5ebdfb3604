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
#include <QVBoxLayout>
#include <QVariantAnimation>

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
    : QFrame(parent), m_client(std::move(client)), m_hover(new QVariantAnimation(this)),
      m_sheen(new QVariantAnimation(this))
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
    m_sheen->setDuration(s.sheenMs);
    m_sheen->setStartValue(0.0);
    m_sheen->setEndValue(1.0);
    m_sheen->setLoopCount(-1);
    connect(m_sheen, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_sheenValue = value.toReal();
        update();
    });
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
    m_sheen->start();
}

void SavedClientCard::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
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
    painter.fillPath(shape, band);

    QColor outline = s.cardBorder;
    if (m_hoverValue > 0) {
        const qreal h = m_hoverValue;
        outline = QColor::fromRgbF(s.cardBorder.redF() + (s.accent.redF() - s.cardBorder.redF()) * h,
                                   s.cardBorder.greenF() + (s.accent.greenF() - s.cardBorder.greenF()) * h,
                                   s.cardBorder.blueF() + (s.accent.blueF() - s.cardBorder.blueF()) * h,
                                   s.cardBorder.alphaF() + (s.accent.alphaF() - s.cardBorder.alphaF()) * h);
    }
    painter.setPen(QPen(outline, 1.2));
    painter.drawPath(shape);
}

} // namespace lumo
