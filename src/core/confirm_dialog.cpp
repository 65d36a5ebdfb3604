#include "core/confirm_dialog.h"

#include "core/animation_curves.h"
#include "core/dialog_action_button.h"
#include "core/overlay_host.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcConfirmDialog, "lumo.core.dialog")

namespace {

struct ConfirmDialogStyle {
    QColor barrier = QColor(0, 0, 0);
    qreal barrierOpacity = 0.6;
    // No backdrop blur: Qt widgets can't filter what lies below them, and at 95 % opacity a blurred
    // copy of the page would show through by only 5 %, not worth grabbing and blurring the page.
    QColor card = QColor(0x16, 0x16, 0x16, 242);
    QColor cardBorder = QColor(255, 255, 255, 20);
    QColor title = Qt::white;
    QColor message = QColor(0xB4, 0xB4, 0xBC);
    qreal cardRadius = 20;
    int cardWidth = 380;
    int windowMargin = 16; // keeps the card off the edges of a narrow window
    int padding = 24;
    int badgeSize = 64;
    qreal badgeRadius = 16;
    int badgeAlpha = 38;
    int iconSize = 30;
    int titlePixelSize = 19;
    int messagePixelSize = 14;
    int buttonSpacing = 12;
    int transitionMs = 300;
};

const ConfirmDialogStyle &dialogStyle()
{
    static const ConfirmDialogStyle s;
    return s;
}

// The icon in its tinted rounded square.
class IconBadge final : public QWidget {
public:
    IconBadge(Glyph glyph, QColor accent, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_accent(accent)
    {
        setFixedSize(dialogStyle().badgeSize, dialogStyle().badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ConfirmDialogStyle &s = dialogStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = m_accent;
        tint.setAlpha(s.badgeAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(rect(), s.badgeRadius, s.badgeRadius);
        const QRectF box(QRectF(rect()).center() - QPointF(s.iconSize / 2.0, s.iconSize / 2.0),
                         QSizeF(s.iconSize, s.iconSize));
        paintGlyph(painter, m_glyph, box, m_accent);
    }

private:
    Glyph m_glyph;
    QColor m_accent;
};

// Paints its widget faded and scaled about its centre, for the card's entry and exit. Disabled at
// rest so the settled card paints directly.
class ScaleFadeEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setState(qreal opacity, qreal scale)
    {
        m_opacity = std::clamp<qreal>(opacity, 0, 1);
        m_scale = std::max<qreal>(scale, 0);
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        // Room for the overshoot of the ease-out-back curve.
        return rect.adjusted(-rect.width() * kOvershootRoom, -rect.height() * kOvershootRoom,
                             rect.width() * kOvershootRoom, rect.height() * kOvershootRoom);
    }

    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0 || m_scale <= 0.001) {
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    static constexpr qreal kOvershootRoom = 0.1;
    qreal m_opacity = 0;
    qreal m_scale = 0;
};

// Shared between the awaiting coroutine (owner) and the dialog (weak): the dialog may outlive the
// awaiting task, and the task may outlive the dialog.
struct AnswerState {
    std::optional<std::optional<bool>> value;
    std::coroutine_handle<> waiter;
};

struct AnswerAwaiter {
    std::shared_ptr<AnswerState> state;

    [[nodiscard]] bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    [[nodiscard]] std::optional<bool> await_resume() const { return *state->value; }
};

// Queued, so the awaiting code never runs inside a destructor of the widget tree.
void postAnswer(const std::weak_ptr<AnswerState> &answer, std::optional<bool> value)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer, value] {
            const std::shared_ptr<AnswerState> state = answer.lock();
            if (!state || state->value) {
                return;
            }
            state->value = value;
            if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) {
                waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

// The overlay entry: the dimming barrier over the whole content area with the card in its middle.
// It closes once, with the first answer; the exit transition runs before the answer is delivered.
class ConfirmDialogRoute final : public QWidget {
public:
    ConfirmDialogRoute(ConfirmDialogOptions options, std::weak_ptr<AnswerState> answer)
        : m_card(new ConfirmDialogView(std::move(options), this)), m_effect(new ScaleFadeEffect(m_card)),
          m_transition(new QVariantAnimation(this)), m_answer(std::move(answer))
    {
        setObjectName(QStringLiteral("confirmDialogBarrier"));
        setAccessibleName(QStringLiteral("dismiss"));
        setFocusPolicy(Qt::NoFocus);
        m_card->setGraphicsEffect(m_effect);
        m_transition->setDuration(dialogStyle().transitionMs);
        m_transition->setStartValue(0.0);
        m_transition->setEndValue(1.0);
        m_transition->setEasingCurve(QEasingCurve::Linear);
        QObject::connect(m_transition, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &value) { setProgress(value.toReal()); });
        QObject::connect(m_transition, &QAbstractAnimation::finished, this, [this] { onTransitionFinished(); });
        QObject::connect(m_card, &ConfirmDialogView::answered, this, [this](bool confirmed) { close(confirmed); });
        setProgress(0);
    }

    ~ConfirmDialogRoute() override
    {
        if (!m_delivered) {
            // Taken down with its host (window closed): still answer, so the caller never hangs.
            postAnswer(m_answer, m_result.value_or(std::nullopt));
        }
    }

    ConfirmDialogRoute(const ConfirmDialogRoute &) = delete;
    ConfirmDialogRoute &operator=(const ConfirmDialogRoute &) = delete;

    void open()
    {
        m_previousFocus = QApplication::focusWidget();
        placeCard();
        m_card->confirmButton()->setFocus(Qt::OtherFocusReason);
        m_transition->start();
    }

    void close(std::optional<bool> result)
    {
        if (m_result) {
            return;
        }
        m_result = result;
        m_effect->setEnabled(true);
        m_transition->setDirection(QAbstractAnimation::Backward);
        if (m_transition->state() != QAbstractAnimation::Running) {
            m_transition->start();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ConfirmDialogStyle &s = dialogStyle();
        QColor barrier = s.barrier;
        barrier.setAlphaF(float(s.barrierOpacity * m_progress));
        QPainter painter(this);
        painter.fillRect(rect(), barrier);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The card takes its own presses, so every press that arrives here is beside it.
        m_barrierPressed = event->button() == Qt::LeftButton;
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_barrierPressed && event->button() == Qt::LeftButton &&
            !m_card->geometry().contains(event->position().toPoint())) {
            close(std::nullopt);
        }
        m_barrierPressed = false;
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape dismisses like a click beside the card.
        if (event->key() == Qt::Key_Escape) {
            close(std::nullopt);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeCard();
    }

private:
    void setProgress(qreal progress)
    {
        m_progress = progress;
        m_effect->setState(progress, m_scaleCurve.valueForProgress(progress));
        update();
    }

    void onTransitionFinished()
    {
        if (!m_result) {
            // Settled: paint the card directly from now on.
            m_effect->setEnabled(false);
            return;
        }
        m_delivered = true;
        postAnswer(m_answer, *m_result);
        if (m_previousFocus && m_previousFocus->isVisible()) {
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        }
        hide();
        deleteLater();
    }

    void placeCard()
    {
        const ConfirmDialogStyle &s = dialogStyle();
        const int cardWidth = std::clamp(width() - 2 * s.windowMargin, 0, s.cardWidth);
        const int wanted =
            m_card->hasHeightForWidth() ? m_card->heightForWidth(cardWidth) : m_card->sizeHint().height();
        const int cardHeight = std::clamp(wanted, 0, std::max(0, height()));
        m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
    }

    ConfirmDialogView *m_card = nullptr;
    ScaleFadeEffect *m_effect = nullptr;
    QVariantAnimation *m_transition = nullptr;
    QEasingCurve m_scaleCurve = curves::easeOutBack();
    std::weak_ptr<AnswerState> m_answer;
    QPointer<QWidget> m_previousFocus;
    std::optional<std::optional<bool>> m_result;
    qreal m_progress = 0;
    bool m_barrierPressed = false;
    bool m_delivered = false;
};

} // namespace

ConfirmDialogAccent confirmDialogAccent(bool destructive)
{
    if (destructive) {
        return {QColor(0xEF, 0x44, 0x44), QColor(0xEF, 0x44, 0x44), QColor(0xDC, 0x26, 0x26)};
    }
    return {QColor(0xF9, 0x44, 0x3A), QColor(0xF9, 0x44, 0x3A), QColor(0xFA, 0x5F, 0x31)};
}

ConfirmDialogView::ConfirmDialogView(ConfirmDialogOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    const ConfirmDialogStyle &s = dialogStyle();
    const ConfirmDialogAccent accent = confirmDialogAccent(m_options.destructive);
    setObjectName(QStringLiteral("confirmDialog"));

    auto *badge = new IconBadge(m_options.icon, accent.accent, this);

    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("confirmDialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(m_options.title);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(s.titlePixelSize);
    titleFont.setBold(true);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, s.title);
    title->setPalette(titlePalette);

    // Rich text only for the 1.5 line height; the message itself is escaped.
    auto *message = new QLabel(this);
    message->setObjectName(QStringLiteral("confirmDialogMessage"));
    message->setTextFormat(Qt::RichText);
    message->setTextInteractionFlags(Qt::NoTextInteraction);
    message->setText(QStringLiteral("<div align=\"center\" style=\"line-height:150%;\">%1</div>")
                         .arg(m_options.message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    message->setAccessibleName(m_options.message);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    QFont messageFont = message->font();
    messageFont.setPixelSize(s.messagePixelSize);
    message->setFont(messageFont);
    QPalette messagePalette = message->palette();
    messagePalette.setColor(QPalette::WindowText, s.message);
    messagePalette.setColor(QPalette::Text, s.message);
    message->setPalette(messagePalette);

    m_cancel = new DialogActionButton(m_options.cancelLabel, true, this);
    m_cancel->setObjectName(QStringLiteral("confirmDialogCancel"));
    m_confirm = new DialogActionButton(m_options.confirmLabel, false, this);
    m_confirm->setObjectName(QStringLiteral("confirmDialogConfirm"));
    m_confirm->setGradientColours(std::pair(accent.confirmFrom, accent.confirmTo));
    for (DialogActionButton *button : {m_cancel, m_confirm}) {
        // Ignored widths plus equal stretch: both buttons get exactly half the row.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    m_cancel->setOnTap([this] { Q_EMIT answered(false); });
    m_confirm->setOnTap([this] { Q_EMIT answered(true); });
    setTabOrder(m_cancel, m_confirm);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(s.buttonSpacing);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);

    auto *layout = new QVBoxLayout(this);
    // The buttons keep room for their shadow below them; the bottom padding is shorter by that much.
    layout->setContentsMargins(s.padding, s.padding, s.padding,
                               std::max(0, s.padding - DialogActionButton::kShadowRoom));
    layout->setSpacing(0);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(message);
    layout->addSpacing(24);
    layout->addLayout(buttons);
}

void ConfirmDialogView::paintEvent(QPaintEvent *)
{
    const ConfirmDialogStyle &s = dialogStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.cardBorder, 1));
    painter.setBrush(s.card);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.cardRadius, s.cardRadius);
}

void ConfirmDialogView::mousePressEvent(QMouseEvent *event)
{
    // A press on the card is not a press on the barrier behind it.
    event->accept();
}

void ConfirmDialogView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

bool ConfirmDialogView::focusNextPrevChild(bool next)
{
    DialogActionButton *target = focusWidget() == m_confirm ? m_cancel : m_confirm;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, ConfirmDialogOptions options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcConfirmDialog) << "[ConfirmDialog] no content area to show" << options.title << "in";
        co_return std::nullopt;
    }
    auto answer = std::make_shared<AnswerState>();
    auto *route = new ConfirmDialogRoute(std::move(options), answer);
    host->insert(route, OverlayFit::fill);
    route->open();
    // Named: g++ 12 mishandles the lifetime of a braced temporary inside a co_await, which leaves the
    // count of the shared answer state wrong.
    AnswerAwaiter awaiter{answer};
    co_return co_await awaiter;
}

} // namespace lumo
