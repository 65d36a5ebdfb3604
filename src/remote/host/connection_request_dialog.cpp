/*
 * Asks the host's user to accept or refuse an incoming connection and hands the answer to a
 * waiting coroutine. The coroutine puts the card in an overlay route, connects to its signal,
 * opens it with focus on the refusing button and suspends. A click runs that button's action,
 * which goes through a one-shot gate on the card and emits the answer; the handler posts it to the
 * coroutine and then closes the route. A route that goes away without an answer posts none
 * instead, which callers can tell from a refusal.
 */
#include "remote/host/connection_request_dialog.h"

#include "remote/host/host_style.h"

#include "ui/button_action.h"
#include "ui/dialog_card.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/host_glyphs.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

namespace lumo {

Q_LOGGING_CATEGORY(lcConsentDialog, "lumo.remote.host.consent")

namespace {

// Colours come from the dark palette whatever the app's theme, and are read once, when
// consentStyle() first runs.
struct ConsentDialogStyle {
    QColor danger = paletteFor(ThemeMode::dark).danger;
    QColor accentFrom = paletteFor(ThemeMode::dark).primary;
    QColor accentTo = paletteFor(ThemeMode::dark).secondary;
    QColor plainBorder = paletteFor(ThemeMode::dark).panelBorder;
    QColor plainLabel = paletteFor(ThemeMode::dark).panelLabel;
    QColor plainPressed = hostStyle().plainPressed;
    QColor filledLabel = paletteFor(ThemeMode::dark).onAccent;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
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

class RedTintTile final : public QWidget {
public:
    explicit RedTintTile(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(dialogCardLook().badgeSize, dialogCardLook().badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF box = paintDialogBadge(painter, rect(), consentStyle().danger);
        paintHostGlyph(painter, HostGlyph::monitor, box, consentStyle().danger);
    }
};

} // namespace

ConsentDialogButton::ConsentDialogButton(QString label, bool plain, QWidget *parent)
    : PaintedButton(parent), m_plain(plain)
{
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Captures this rather than the action, since setAction is called after construction.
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

// Measures with the same pixel size and weight that paintEvent uses, so a button given this width
// shows its label whole. A label 100 wide asks for 100 + 2 * 16 = 132.
QSize ConsentDialogButton::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(consentStyle().buttonLabelPixelSize);
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(text()) + 2 * consentStyle().buttonPadding, kHeight};
}

// Leaves the label out, so a narrow card can squeeze the button down to its 32 of padding;
// paintEvent then elides the text.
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
    // The half-unit inset puts the 1-unit outline on pixel centres, where it is drawn crisp and
    // not cut by the widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(pill, s.buttonRadius, s.buttonRadius);
    if (m_plain) {
        painter.setPen(QPen(s.plainBorder, 1));
        painter.setBrush(isDown() ? s.plainPressed : QColor(Qt::transparent));
        painter.drawPath(shape);
        painter.setPen(s.plainLabel);
    } else {
        const auto [from, to] = m_gradientColours.value_or(std::pair(s.accentFrom, s.accentTo));
        QLinearGradient gradient(pill.topLeft(), pill.topRight());
        // darker(110) divides the colour's brightness by 1.1, so a pressed button's fill is about
        // 9 % darker at both ends.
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
        // Inset by 1 so that the 2-unit ring stays within the pill; the radius drops by the same
        // 1, from 14 to 13, which keeps the curves parallel.
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), s.buttonRadius - 1, s.buttonRadius - 1);
    }
}

ConnectionRequestDialog::ConnectionRequestDialog(QWidget *parent) : QWidget(parent)
{
    const DialogCardLook &s = dialogCardLook();
    setObjectName(QStringLiteral("connectionRequestDialog"));

    auto *tile = new RedTintTile(this);
    auto *title = makeDialogLabel(QStringLiteral("Baglanti Istegi"), s.titlePixelSize, true, s.title, this);
    auto *message = makeDialogLabel(
        QStringLiteral("Bir kullanici size baglanmak istiyor. Kabul ederseniz ekran secim penceresi acilir."),
        s.messagePixelSize, false, s.message, this);
    for (QLabel *label : {title, message}) {
        label->setAlignment(Qt::AlignCenter);
    }

    m_reject = new ConsentDialogButton(QStringLiteral("Hayir"), true, this);
    m_reject->setObjectName(QStringLiteral("consentReject"));
    m_accept = new ConsentDialogButton(QStringLiteral("Evet, Kabul Et"), false, this);
    m_accept->setObjectName(QStringLiteral("consentAccept"));
    m_reject->setAction([this] { rejectConnectionRequest(); });
    m_accept->setAction([this] { acceptConnectionRequest(); });
    QHBoxLayout *buttons = makeAnswerRow(m_reject, m_accept);

    layoutQuestionCard(this, tile, title, message, buttons, s.padding);
}

void ConnectionRequestDialog::acceptConnectionRequest()
{
    answer(ConnectionRequestResult{true, std::nullopt});
}

// A refusal is a real answer with a reason, unlike the empty optional the coroutine yields when
// nobody answered.
void ConnectionRequestDialog::rejectConnectionRequest()
{
    answer(ConnectionRequestResult{false, QString::fromLatin1(kConsentRefusedReason)});
}

void ConnectionRequestDialog::answer(ConnectionRequestResult result)
{
    if (!m_open) {
        return;
    }
    // Closed before the signal goes out: a handler that leads back into accept or reject meets the
    // check above and can't produce a second answer.
    m_open = false;
    Q_EMIT answered(result);
}

void ConnectionRequestDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDialogCard(painter, rect());
}

bool ConnectionRequestDialog::focusNextPrevChild(bool next)
{
    // Keyboard focus stays on the two answers; the page behind is out of reach while asking.
    return swapAnswerFocus(focusWidget(), m_reject, m_accept, next);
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
    // Only the buttons answer: consent must be a deliberate choice.
    behaviour.barrierDismisses = false;
    behaviour.escapeDismisses = false;
    // The callback covers the route ending without a click, for example with its window; without
    // it the coroutine would stay suspended.
    auto *route = new OverlayDialogRoute(card, behaviour, [post] { post(std::nullopt); });
    // The answer goes at the click, not after the 300 ms exit: the viewer waits for it, and the
    // share it starts may begin while the dialog fades out.
    QObject::connect(card, &ConnectionRequestDialog::answered, route,
                     [route, post](const ConnectionRequestResult &result) {
                         post(result);
                         // The empty callback is enough, since the answer has already been posted.
                         route->finish([] {});
                     });
    // Inserted and opened after the signal is connected, so no click can come before there is a
    // handler for it.
    host->insert(route, OverlayFit::fill);
    // Focus on "Hayir": an Enter pressed by habit must not let anyone in.
    route->open(card->rejectButton());
    // A named local lives in the coroutine frame, so the awaiter lasts through the suspension
    // along with the answer it came from.
    auto awaiter = answer.awaiter();
    co_return co_await awaiter;
}

} // namespace lumo
