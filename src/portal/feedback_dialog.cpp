/*
 * Builds the feedback card and shows it in an overlay until it is sent or closed. Category and
 * rating go from the combo boxes into the form, whose changed signal makes showState() copy them
 * back; the message stays in its text field and is handed to the form on sending. sendFeedback()
 * waits for the form's result and turns it into a toast and, on success, a close request.
 * showFeedbackDialog() leads that request and a dismissal of the overlay to one answer, which
 * resumes its caller.
 */
#include "portal/feedback_dialog.h"

#include "core/async.h"
#include "core/localization_service.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/toast_service.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

Q_LOGGING_CATEGORY(lcFeedbackDialog, "lumo.portal.feedback")

namespace {

struct FeedbackDialogLook {
    int titlePixelSize = 19;
    int labelPixelSize = 13;
    int fieldPixelSize = 14;
    int countPixelSize = 11;
    int fieldGap = 14;
    int labelGap = 6;
    int messageLines = 4;
    qreal fieldRadius = 10;
};

const FeedbackDialogLook &look()
{
    static const FeedbackDialogLook s;
    return s;
}

QString fieldStyle()
{
    // The dark palette is used whatever theme the application has; the field labels and the
    // counter take their colours from it too.
    const AppPalette p = paletteFor(ThemeMode::dark);
    // Each arg() call fills the lowest markers left, so the values must follow in number order. %5
    // occurs twice and gets the primary colour in both places, the focus border and the selection.
    return QStringLiteral("QComboBox, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: %4px; padding: 6px 10px; }"
                          "QComboBox:focus, QPlainTextEdit:focus { border: 1px solid %5; }"
                          "QComboBox QAbstractItemView { background: %6; color: %7; selection-background-color: %5; }")
        .arg(cssColour(withAlpha(p.panelTitle, 15)), cssColour(p.panelTitle), cssColour(p.panelBorder))
        .arg(look().fieldRadius)
        .arg(cssColour(p.primary), cssColour(p.popupBackground), cssColour(p.popupText));
}

QLabel *fieldLabel(QWidget *parent)
{
    // Created without text; retranslate() fills it in, also after a language change.
    return makeDialogLabel(QString(), look().labelPixelSize, true, paletteFor(ThemeMode::dark).panelLabel, parent);
}

} // namespace

FeedbackDialogCard::FeedbackDialogCard(std::shared_ptr<const LocalizationService> localization,
                                       FeedbackForm::ClientFactory makeClient, QWidget *messenger, QWidget *parent)
    : DialogCardWidget(parent), m_localization(std::move(localization)),
      m_form(new FeedbackForm(std::move(makeClient), this)), m_messenger(messenger)
{
    const FeedbackDialogLook &s = look();
    const int padding = dialogCardLook().padding;
    setObjectName(QStringLiteral("feedbackDialog"));
    // The width is fixed during construction because showFeedbackDialog() reads it before any
    // layout has run.
    setFixedWidth(kContentWidth + 2 * padding);
    setStyleSheet(fieldStyle());

    m_title = makeDialogLabel(QString(), s.titlePixelSize, true, dialogCardLook().title, this);
    m_title->setObjectName(QStringLiteral("feedbackDialogTitle"));
    m_categoryLabel = fieldLabel(this);
    m_ratingLabel = fieldLabel(this);
    m_messageLabel = fieldLabel(this);

    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("feedbackCategory"));
    for (const FeedbackCategory &category : feedbackCategories()) {
        // The value is kept as item data and the visible text is set later by index, so the items
        // must stay in the order of feedbackCategories(). The ratings work the same way.
        m_category->addItem(QString(), category.value);
    }
    m_rating = new QComboBox(this);
    m_rating->setObjectName(QStringLiteral("feedbackRating"));
    for (const FeedbackRating &rating : feedbackRatings()) {
        m_rating->addItem(QString(), rating.value);
    }
    m_categoryLabel->setBuddy(m_category);
    m_ratingLabel->setBuddy(m_rating);

    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("feedbackMessage"));
    // Otherwise Tab would insert a tab character and the keyboard could not leave the field.
    m_message->setTabChangesFocus(true);
    QFont font = m_message->font();
    font.setPixelSize(s.fieldPixelSize);
    m_message->setFont(font);
    m_category->setFont(font);
    m_rating->setFont(font);
    const int lineHeight = QFontMetrics(font).lineSpacing();
    // Room for four lines plus fixed extras: with a line height of 17 this is 68 + 12 + 4 + 8 =
    // 92. The 2 * 6 matches the vertical padding in fieldStyle(), so the two change together.
    m_message->setFixedHeight(s.messageLines * lineHeight + 2 * 6 + 2 * 2 + 8);
    m_messageLabel->setBuddy(m_message);
    m_count = makeDialogLabel(QString(), s.countPixelSize, false, paletteFor(ThemeMode::dark).panelMutedText, this);
    m_count->setObjectName(QStringLiteral("feedbackCount"));
    m_count->setAlignment(Qt::AlignRight);

    m_cancel = new DialogActionButton(QString(), true, this);
    m_cancel->setObjectName(QStringLiteral("feedbackCancel"));
    m_send = new DialogActionButton(QString(), false, this);
    m_send->setObjectName(QStringLiteral("feedbackSend"));

    auto *layout = new QVBoxLayout(this);
    // The bottom margin gives up the room that the buttons' shadow takes, but never goes negative:
    // a padding of 10 with a shadow room of 12 would give 0.
    layout->setContentsMargins(padding, padding, padding, std::max(0, padding - DialogActionButton::kShadowRoom));
    layout->setSpacing(s.labelGap);
    layout->addWidget(m_title);
    layout->addSpacing(s.fieldGap);
    layout->addWidget(m_categoryLabel);
    layout->addWidget(m_category);
    // The layout adds its own spacing of 6 between widgets, so 14 - 6 = 8 more makes a gap of 14
    // between one field and the next label.
    layout->addSpacing(s.fieldGap - s.labelGap);
    layout->addWidget(m_ratingLabel);
    layout->addWidget(m_rating);
    layout->addSpacing(s.fieldGap - s.labelGap);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_message);
    layout->addWidget(m_count);
    layout->addSpacing(s.fieldGap);
    layout->addLayout(makeAnswerRow(m_cancel, m_send));

    // activated fires only for a choice by the user, so setCurrentIndex() in showState() does not
    // come back here and set the form again.
    connect(m_category, &QComboBox::activated, this,
            [this](int index) { m_form->setCategory(m_category->itemData(index).toString()); });
    connect(m_rating, &QComboBox::activated, this,
            [this](int index) { m_form->setRating(m_rating->itemData(index).toInt()); });
    connect(m_message, &QPlainTextEdit::textChanged, this, &FeedbackDialogCard::onMessageEdited);
    connect(m_form, &FeedbackForm::changed, this, &FeedbackDialogCard::showState);
    m_cancel->setOnTap([this] {
        // Closing is refused during sending, in addition to the button being disabled by
        // showState().
        if (!m_form->isSending()) {
            Q_EMIT closeRequested();
        }
    });
    m_send->setOnTap([this] { spawn(sendFeedback()); });

    // Comes after all the widgets are built, since it writes to nearly every one of them.
    retranslate();
    showState();
}

QCoro::Task<> FeedbackDialogCard::sendFeedback()
{
    const auto alive = m_liveness.token();
    // A local guarded pointer: it turns null if the widget is destroyed while the request runs.
    const QPointer<QWidget> messenger = m_messenger;
    // The text is copied before the wait, so edits made during sending do not change what is sent.
    const QString text = m_message->toPlainText();
    const FeedbackResult result = co_await m_form->send(text);
    // A dialog closed meanwhile shows nothing.
    if (!alive) {
        co_return;
    }
    switch (result) {
    // Another send is still running and reports its own result, so this one stays quiet.
    case FeedbackResult::busy:
        break;
    // Here and after a failure the dialog stays open with its text, so the user can change it or
    // send again.
    case FeedbackResult::tooShort:
        showToast(messenger,
                  m_localization->translate(QStringLiteral("feedback.minLength"),
                                            QStringLiteral("Lütfen en az 5 karakter açıklama yazın.")),
                  ToastType::warning);
        break;
    case FeedbackResult::sent:
        Q_EMIT closeRequested();
        showToast(messenger,
                  m_localization->translate(QStringLiteral("feedback.success"),
                                            QStringLiteral("Geri bildiriminiz alındı. Teşekkür ederiz.")),
                  ToastType::success);
        break;
    case FeedbackResult::failed:
        showToast(messenger,
                  m_localization->translate(QStringLiteral("feedback.error"),
                                            QStringLiteral("Geri bildirim gönderilemedi. Lütfen tekrar deneyin.")),
                  ToastType::error);
        break;
    }
}

void FeedbackDialogCard::changeEvent(QEvent *event)
{
    DialogCardWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// Keeps the keyboard inside the card by choosing the next control itself and wrapping at both
// ends. It returns true in every case, so Qt does not look for a target elsewhere in the window.
bool FeedbackDialogCard::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *control : std::initializer_list<QWidget *>{m_category, m_rating, m_message, m_cancel, m_send}) {
        // During sending both buttons are disabled and drop out of the chain, leaving the three
        // fields.
        if (control->isEnabled() && control->isVisible()) {
            chain.append(control);
        }
    }
    if (chain.isEmpty()) {
        return true;
    }
    // The focus may sit on a child inside one of the controls, so the search climbs the parents
    // until it meets a member of the chain, or ends with null.
    QWidget *focused = focusWidget();
    while (focused != nullptr && !chain.contains(focused)) {
        focused = focused->parentWidget();
    }
    const qsizetype at = focused != nullptr ? chain.indexOf(focused) : -1;
    const qsizetype size = chain.size();
    // With five controls, Tab on the last gives (4 + 1) % 5 = 0 and Backtab on the first gives (0
    // + 4) % 5 = 4. Adding size - 1 instead of subtracting 1 avoids a negative remainder. Without
    // a focused control it starts at the first or the last one.
    const qsizetype nextIndex = at < 0 ? (next ? 0 : size - 1) : (at + (next ? 1 : size - 1)) % size;
    chain.at(nextIndex)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FeedbackDialogCard::retranslate()
{
    m_title->setText(m_localization->translate(QStringLiteral("feedback.title"), QStringLiteral("Geri Bildirim")));
    m_categoryLabel->setText(
        m_localization->translate(QStringLiteral("feedback.category"), QStringLiteral("Kategori")));
    m_ratingLabel->setText(
        m_localization->translate(QStringLiteral("feedback.rating"), QStringLiteral("Memnuniyet puanı")));
    m_messageLabel->setText(m_localization->translate(QStringLiteral("feedback.message"), QStringLiteral("Mesaj")));
    // The accessible names are read from the labels, so the labels must be translated first.
    m_category->setAccessibleName(m_categoryLabel->text());
    m_rating->setAccessibleName(m_ratingLabel->text());
    m_message->setAccessibleName(m_messageLabel->text());
    m_message->setPlaceholderText(
        m_localization->translate(QStringLiteral("feedback.messageHint"),
                                  QStringLiteral("Deneyiminizi, sorununuzu veya önerilerinizi yazın...")));
    const auto &categories = feedbackCategories();
    // Only the text changes; the item data, and with it the selection, stays valid in every
    // language.
    for (int i = 0; i < static_cast<int>(categories.size()); ++i) {
        const FeedbackCategory &category = categories[static_cast<std::size_t>(i)];
        // A category without a key has no translation and shows its fallback in each language.
        m_category->setItemText(i, category.labelKey.isEmpty()
                                       ? category.fallback
                                       : m_localization->translate(category.labelKey, category.fallback));
    }
    const auto &ratings = feedbackRatings();
    for (int i = 0; i < static_cast<int>(ratings.size()); ++i) {
        const FeedbackRating &rating = ratings[static_cast<std::size_t>(i)];
        m_rating->setItemText(i, m_localization->translate(rating.labelKey, rating.fallback));
    }
    m_cancel->setText(m_localization->translate(QStringLiteral("common.cancel"), QStringLiteral("İptal")));
    // The send button's text depends on whether a send is running, so it is set there and not
    // here.
    showState();
}

void FeedbackDialogCard::showState()
{
    // The form holds the selection and the boxes follow it. A value that is not in the list gives
    // index -1, which leaves the box without a selection.
    m_category->setCurrentIndex(m_category->findData(m_form->category()));
    m_rating->setCurrentIndex(m_rating->findData(m_form->rating()));
    const bool sending = m_form->isSending();
    m_cancel->setEnabled(!sending);
    m_send->setEnabled(!sending);
    m_send->setText(sending
                        ? m_localization->translate(QStringLiteral("common.sending"), QStringLiteral("Gönderiliyor..."))
                        : m_localization->translate(QStringLiteral("common.send"), QStringLiteral("Gönder")));
    m_send->setAccessibleName(m_send->text());
    m_cancel->setAccessibleName(m_cancel->text());
    // QString counts UTF-16 units, so an emoji outside the basic plane counts as two.
    m_count->setText(QStringLiteral("%1/%2").arg(m_message->toPlainText().size()).arg(kFeedbackMaxLength));
}

void FeedbackDialogCard::onMessageEdited()
{
    // setPlainText() below emits textChanged at once and enters this method again. The inner call
    // stops here and the outer one updates the counter.
    if (m_bounding) {
        return;
    }
    const QString text = m_message->toPlainText();
    const QString bounded = boundFeedbackText(text);
    // Comparing lengths is enough to see whether the text was cut. Text within the bound is left
    // alone, because setPlainText() would move the caret to the start and clear the undo history.
    if (bounded.size() != text.size()) {
        // The field refuses what goes beyond the bound (a paste included); the caret stays at the end.
        m_bounding = true;
        m_message->setPlainText(bounded);
        m_message->moveCursor(QTextCursor::End);
        m_bounding = false;
    }
    m_count->setText(QStringLiteral("%1/%2").arg(bounded.size()).arg(kFeedbackMaxLength));
}

QCoro::Task<> showFeedbackDialog(QWidget *context, std::shared_ptr<const LocalizationService> localization,
                                 FeedbackForm::ClientFactory makeClient)
{
    OverlayHost *host = OverlayHost::of(context);
    // Returns before a card is created. The caller sees a normal end, and only the log tells that
    // nothing was shown.
    if (host == nullptr) {
        qCWarning(lcFeedbackDialog) << "[Feedback] no content area to show the dialog in";
        co_return;
    }
    DialogAnswer<bool> closed;
    // Copied into each callback below. A close request, a dismissal and the route's own callback
    // all give the same answer, so the caller learns only that the dialog is over.
    const auto post = closed.poster();
    auto *card = new FeedbackDialogCard(std::move(localization), std::move(makeClient), context);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = card->width();
    auto *route = new OverlayDialogRoute(card, behaviour, [post] { post(true); });
    route->setObjectName(QStringLiteral("feedbackDialogBarrier"));
    // The route is the context object, so the connection ends when it is destroyed. A successful
    // send comes through here just like a tap on cancel.
    QObject::connect(card, &FeedbackDialogCard::closeRequested, route,
                     [route, post] { route->finish([post] { post(true); }); });
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route,
                     [route, post] { route->finish([post] { post(true); }); });
    host->insert(route, OverlayFit::fill);
    route->open(card->messageField());
    // A named local, so the awaiter lives in the coroutine frame for as long as the dialog is
    // open.
    auto awaiter = closed.awaiter();
    co_await awaiter;
}

} // namespace lumo
