/*
 * Builds a yes-or-no question card and runs it in an overlay, handing the outcome to a waiting
 * coroutine. The card only emits answered() and knows nothing of the overlay. showConfirmDialog()
 * connects that signal and the overlay's dismissal to the route's finish(), passing along the step
 * that posts the result. The coroutine stays suspended until a result is posted.
 */
#include "ui/confirm_dialog.h"

#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcConfirmDialog, "lumo.core.dialog")

namespace {

// The icon in its tinted rounded square.
class IconBadge final : public QWidget {
public:
    IconBadge(Glyph glyph, QColor accent, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_accent(accent)
    {
        setFixedSize(dialogCardLook().badgeSize, dialogCardLook().badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The glyph is placed in the rectangle the badge painter returns, so the two stay aligned.
        const QRectF box = paintDialogBadge(painter, rect(), m_accent);
        paintGlyph(painter, m_glyph, box, m_accent);
    }

private:
    Glyph m_glyph;
    QColor m_accent;
};

} // namespace

ConfirmDialogAccent confirmDialogAccent(bool destructive)
{
    // The dark palette is requested whatever theme mode is in use elsewhere.
    const AppPalette p = paletteFor(ThemeMode::dark);
    if (destructive) {
        return {p.danger, p.danger, p.dangerEnd};
    }
    return {p.primary, p.primary, p.secondary};
}

ConfirmDialogView::ConfirmDialogView(ConfirmDialogOptions options, QWidget *parent)
    : DialogCardWidget(parent), m_options(std::move(options))
{
    const DialogCardLook &s = dialogCardLook();
    // `options` has been moved from by now, so the constructor reads m_options throughout.
    const ConfirmDialogAccent accent = confirmDialogAccent(m_options.destructive);
    setObjectName(QStringLiteral("confirmDialog"));

    auto *badge = new IconBadge(m_options.icon, accent.accent, this);

    auto *title = makeDialogLabel(m_options.title, s.titlePixelSize, true, s.title, this);
    title->setObjectName(QStringLiteral("confirmDialogTitle"));
    title->setAlignment(Qt::AlignCenter);

    // Rich text only for the 1.5 line height; the message itself is escaped.
    auto *message = new QLabel(this);
    message->setObjectName(QStringLiteral("confirmDialogMessage"));
    message->setTextFormat(Qt::RichText);
    message->setTextInteractionFlags(Qt::NoTextInteraction);
    // Escaping comes before the newline replacement. The other way round, the inserted break tags
    // would be escaped too and show up as text in the message.
    message->setText(QStringLiteral("<div align=\"center\" style=\"line-height:150%;\">%1</div>")
                         .arg(m_options.message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // Assistive tools get the plain message here, without the markup built above.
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

    // The second argument picks the look: true gives the outlined button, false the filled one.
    // Only the filled look paints a gradient, so the accent colours go to the confirm button
    // alone.
    m_cancel = new DialogActionButton(m_options.cancelLabel, true, this);
    m_cancel->setObjectName(QStringLiteral("confirmDialogCancel"));
    m_confirm = new DialogActionButton(m_options.confirmLabel, false, this);
    m_confirm->setObjectName(QStringLiteral("confirmDialogConfirm"));
    m_confirm->setGradientColours(std::pair(accent.confirmFrom, accent.confirmTo));
    m_cancel->setOnTap([this] { Q_EMIT answered(false); });
    m_confirm->setOnTap([this] { Q_EMIT answered(true); });
    QHBoxLayout *buttons = makeAnswerRow(m_cancel, m_confirm);

    // The buttons keep room for their shadow below them; the bottom padding is shorter by that much.
    layoutQuestionCard(this, badge, title, message, buttons, std::max(0, s.padding - DialogActionButton::kShadowRoom));
}

// A child widget that isn't a window passes Tab handling up to its parent by default, so a Tab
// pressed in either button arrives here.
bool ConfirmDialogView::focusNextPrevChild(bool next)
{
    return swapAnswerFocus(focusWidget(), m_cancel, m_confirm, next);
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, ConfirmDialogOptions options)
{
    OverlayHost *host = OverlayHost::of(context);
    // Without a host there is nothing to answer the question, so waiting would never end. The
    // caller gets none, which is not consent.
    if (host == nullptr) {
        qCWarning(lcConfirmDialog) << "[ConfirmDialog] no content area to show" << options.title << "in";
        co_return std::nullopt;
    }
    DialogAnswer<std::optional<bool>> answer;
    // The lambdas below capture the poster by value, so none of them refers to a local of this
    // coroutine.
    const auto post = answer.poster();
    // The card takes over `options`; from here on they are read back through card->options().
    auto *card = new ConfirmDialogView(std::move(options));
    auto *route = new OverlayDialogRoute(card, OverlayDialogBehaviour{}, [post] { post(std::nullopt); });
    route->setObjectName(QStringLiteral("confirmDialogBarrier"));
    // The route is also the context object of both connections, so they end with it and the
    // captured `route` pointer is not used after its deletion.
    QObject::connect(card, &ConfirmDialogView::answered, route,
                     [route, post](bool confirmed) { route->finish([post, confirmed] { post(confirmed); }); });
    // A click beside the card and Escape dismiss without an answer.
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route,
                     [route, post] { route->finish([post] { post(std::nullopt); }); });
    // The route is placed in the host before open() is called with the button to start on.
    host->insert(route, OverlayFit::fill);
    // A stray Enter must not stop, delete or log out: a destructive question starts on "cancel".
    const bool destructive = card->options().destructive;
    route->open(destructive ? card->cancelButton() : card->confirmButton());
    // `answer` lives in the coroutine's frame, so it lasts through the suspension until a posted
    // result resumes it.
    auto awaiter = answer.awaiter();
    co_return co_await awaiter;
}

} // namespace lumo
