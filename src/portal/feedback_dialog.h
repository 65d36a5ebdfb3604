#pragma once

#include "core/async.h"
#include "portal/feedback_form.h"
#include "ui/dialog_card_widget.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace lumo {

class DialogActionButton;
class LocalizationService;

// The card of the feedback dialog: category, rating and message (at most kFeedbackMaxLength
// characters, with the count shown), "İptal" and "Gönder". It owns its form, so nothing survives
// the dialog. Outcomes are shown as toasts on `messenger` (the page under the dialog), so they stay
// visible after the dialog has closed.
class FeedbackDialogCard final : public DialogCardWidget {
    Q_OBJECT

public:
    static constexpr int kContentWidth = 420;

    // The card keeps `localization` (never null) for the toasts it shows after a send, when the page
    // that opened it may have gone.
    FeedbackDialogCard(std::shared_ptr<const LocalizationService> localization, FeedbackForm::ClientFactory makeClient,
                       QWidget *messenger, QWidget *parent = nullptr);

    [[nodiscard]] FeedbackForm &form() const { return *m_form; }
    [[nodiscard]] QComboBox *categoryField() const { return m_category; }
    [[nodiscard]] QComboBox *ratingField() const { return m_rating; }
    [[nodiscard]] QPlainTextEdit *messageField() const { return m_message; }
    [[nodiscard]] DialogActionButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] DialogActionButton *sendButton() const { return m_send; }

    // The send button's action.
    QCoro::Task<> sendFeedback();

Q_SIGNALS:
    // The dialog should close: cancelled, or the record was sent.
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;
    // Tab and Shift+Tab cycle through the dialog's own controls, so focus never reaches the page behind.
    bool focusNextPrevChild(bool next) override;

private:
    void retranslate();
    void showState();
    void onMessageEdited();

    std::shared_ptr<const LocalizationService> m_localization;
    FeedbackForm *m_form = nullptr;
    QPointer<QWidget> m_messenger;
    QLabel *m_title = nullptr;
    QLabel *m_categoryLabel = nullptr;
    QLabel *m_ratingLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_count = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_rating = nullptr;
    QPlainTextEdit *m_message = nullptr;
    DialogActionButton *m_cancel = nullptr;
    DialogActionButton *m_send = nullptr;
    bool m_bounding = false;
    Liveness m_liveness;
};

// Opens the feedback dialog over the content area of `context`'s window and completes when it has
// closed (cancel, a click beside it, Escape, or a sent record). Completes at once without a content
// area.
QCoro::Task<> showFeedbackDialog(QWidget *context, std::shared_ptr<const LocalizationService> localization,
                                 FeedbackForm::ClientFactory makeClient);

} // namespace lumo
