#include "remote/host/connection_request_dialog.h"

#include "core/button_action.h"
#include "core/overlay_dialog.h"
#include "core/overlay_host.h"
#include "remote/host/host_glyphs.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumo {

Q_LOGGING_CATEGORY(lcConsentDialog, "lumo.remote.host.consent")

namespace {

struct ConsentDialogStyle {
    QColor card = QColor(0x16, 0x16, 0x16, 242);
    QColor cardBorder = QColor(255, 255, 255, 20);
    QColor title = Qt::white;
    QColor message = QColor(0xB4, 0xB4, 0xBC);
    QColor danger = QColor(0xEF, 0x44, 0x44);
    QColor accentFrom = QColor(0xF9, 0x44, 0x3A);
    QColor accentTo = QColor(0xFA, 0x5F, 0x31);
    QColor plainBorder = QColor(0x52, 0x52, 0x5B);
    QColor plainLabel = QColor(0xD4, 0xD4, 0xD8);
    QColor filledLabel = Qt::white;
    QColor focusRing = QColor(255, 255, 255, 170);
    qreal cardRadius = 20;
    int padding = 24;
    int tileSize = 64;
    qreal tileRadius = 16;
    int tileAlpha = 38;
    int iconSize = 30;
    int titlePixelSize = 19;
    int messagePixelSize = 14;
    int buttonSpacing = 12;
    qreal buttonRadius = 14;
    int buttonLabelPixelSize = 14;
    int buttonPadding = 16;
    qreal disabledOpacity = 0.55;
};

const ConsentDialogStyle &consentStyle()
{
    static const ConsentDialogStyle s;
    return s;
}

constexpr int kCardWidth = 380;

const QString kRejectReason = QStringLiteral("Host baglanti istegini reddetti.");

class RedTintTile final : public QWidget {
public:
    explicit RedTintTile(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(consentStyle().tileSize, consentStyle().tileSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ConsentDialogStyle &s = consentStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = s.danger;
        tint.setAlpha(s.tileAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(rect(), s.tileRadius, s.tileRadius);
        const QRectF box(QRectF(rect()).center() - QPointF(s.iconSize / 2.0, s.iconSize / 2.0),
                         QSizeF(s.iconSize, s.iconSize));
        paintHostGlyph(painter, HostGlyph::monitor, box, s.danger);
    }
};

QLabel *makeLabel(const QString &text, int pixelSize, bool bold, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

ConsentDialogButton::ConsentDialogButton(QString label, bool plain, QWidget *parent)
    : PaintedButton(parent), m_plain(plain)
{
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_action); });
}

void ConsentDialogButton::setGradientColours(std::optional<std::pair<QColor, QColor>> colours)
{
    m_gradientColours = std::move(colours);
    update();
}

void ConsentDialogButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

QSize ConsentDialogButton::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(consentStyle().buttonLabelPixelSize);
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(text()) + 2 * consentStyle().buttonPadding, kHeight};
}

QSize ConsentDialogButton::minimumSizeHint() const
{
    return {2 * consentStyle().buttonPadding, kHeight};
}

void ConsentDialogButton::paintEvent(QPaintEvent *)
{
    const ConsentDialogStyle &s = consentStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(s.disabledOpacity);
    }
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(pill, s.buttonRadius, s.buttonRadius);
    if (m_plain) {
        painter.setPen(QPen(s.plainBorder, 1));
        painter.setBrush(isDown() ? QColor(255, 255, 255, 16) : QColor(Qt::transparent));
        painter.drawPath(shape);
        painter.setPen(s.plainLabel);
    } else {
        const auto [from, to] = m_gradientColours.value_or(std::pair(s.accentFrom, s.accentTo));
        QLinearGradient gradient(pill.topLeft(), pill.topRight());
        gradient.setColorAt(0, isDown() ? from.darker(110) : from);
        gradient.setColorAt(1, isDown() ? to.darker(110) : to);
        painter.fillPath(shape, gradient);
        painter.setPen(s.filledLabel);
    }
    QFont font = this->font();
    font.setPixelSize(s.buttonLabelPixelSize);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.drawText(pill, Qt::AlignCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * s.buttonPadding)));
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), s.buttonRadius - 1, s.buttonRadius - 1);
    }
}

ConnectionRequestDialog::ConnectionRequestDialog(QWidget *parent) : QWidget(parent)
{
    const ConsentDialogStyle &s = consentStyle();
    setObjectName(QStringLiteral("connectionRequestDialog"));

    auto *tile = new RedTintTile(this);
    auto *title = makeLabel(QStringLiteral("Baglanti Istegi"), s.titlePixelSize, true, s.title, this);
    auto *message =
        makeLabel(QStringLiteral("Bir kullanici size baglanmak istiyor. Kabul ederseniz ekran secim penceresi acilir."),
                  s.messagePixelSize, false, s.message, this);

    m_reject = new ConsentDialogButton(QStringLiteral("Hayir"), true, this);
    m_reject->setObjectName(QStringLiteral("consentReject"));
    m_accept = new ConsentDialogButton(QStringLiteral("Evet, Kabul Et"), false, this);
    m_accept->setObjectName(QStringLiteral("consentAccept"));
    for (ConsentDialogButton *button : {m_reject, m_accept}) {
        // Ignored widths plus equal stretch: both buttons get exactly half the row.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    m_reject->setAction([this] { rejectConnectionRequest(); });
    m_accept->setAction([this] { acceptConnectionRequest(); });
    setTabOrder(m_reject, m_accept);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(s.buttonSpacing);
    buttons->addWidget(m_reject, 1);
    buttons->addWidget(m_accept, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.padding, s.padding, s.padding, s.padding);
    layout->setSpacing(0);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(message);
    layout->addSpacing(24);
    layout->addLayout(buttons);
}

void ConnectionRequestDialog::acceptConnectionRequest()
{
    answer(ConnectionRequestResult{true, std::nullopt});
}

void ConnectionRequestDialog::rejectConnectionRequest()
{
    answer(ConnectionRequestResult{false, kRejectReason});
}

void ConnectionRequestDialog::answer(ConnectionRequestResult result)
{
    if (!m_open) {
        return;
    }
    m_open = false;
    Q_EMIT answered(result);
}

void ConnectionRequestDialog::paintEvent(QPaintEvent *)
{
    const ConsentDialogStyle &s = consentStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.cardBorder, 1));
    painter.setBrush(s.card);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.cardRadius, s.cardRadius);
}

bool ConnectionRequestDialog::focusNextPrevChild(bool next)
{
    // Keyboard focus stays on the two answers; the page behind is out of reach while asking.
    ConsentDialogButton *target = focusWidget() == m_accept ? m_reject : m_accept;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<std::optional<ConnectionRequestResult>> showConnectionRequestDialog(QWidget *context)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcConsentDialog) << "[Host] no content area for the consent dialog";
        co_return std::nullopt;
    }
    DialogAnswer<std::optional<ConnectionRequestResult>> answer;
    const auto post = answer.poster();
    auto *card = new ConnectionRequestDialog;
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = kCardWidth;
    // Only the buttons answer: consent must be a deliberate choice.
    behaviour.barrierDismisses = false;
    behaviour.escapeDismisses = false;
    auto *route = new OverlayDialogRoute(card, behaviour, [post] { post(std::nullopt); });
    QObject::connect(
        card, &ConnectionRequestDialog::answered, route,
        [route, post](const ConnectionRequestResult &result) { route->finish([post, result] { post(result); }); });
    host->insert(route, OverlayFit::fill);
    // Focus on "Hayir": an Enter pressed by habit must not let anyone in.
    route->open(card->rejectButton());
    auto awaiter = answer.awaiter();
    co_return co_await awaiter;
}

} // namespace lumo
