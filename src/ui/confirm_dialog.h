#pragma once

#include "ui/dialog_card_widget.h"
#include "ui/glyphs.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

class DialogActionButton;

struct ConfirmDialogOptions {
    QString title;
    QString message;
    QString confirmLabel;
    Glyph icon = Glyph::question;
    bool destructive = false;
    QString cancelLabel = QStringLiteral("Vazgec");
};

// The colours that set a destructive question apart: red for stopping or deleting something,
// the app's orange-red otherwise.
struct ConfirmDialogAccent {
    QColor accent; // icon and its tinted square
    QColor confirmFrom; // confirm button gradient, left to right
    QColor confirmTo;
};
[[nodiscard]] ConfirmDialogAccent confirmDialogAccent(bool destructive);

// The card of a confirm dialog: icon, title, message and the cancel / confirm buttons. Tab and
// Shift+Tab move between the two buttons only, so keyboard focus can't wander onto the page behind.
class ConfirmDialogView final : public DialogCardWidget {
    Q_OBJECT

public:
    explicit ConfirmDialogView(ConfirmDialogOptions options, QWidget *parent = nullptr);

    [[nodiscard]] const ConfirmDialogOptions &options() const { return m_options; }
    [[nodiscard]] DialogActionButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] DialogActionButton *confirmButton() const { return m_confirm; }

Q_SIGNALS:
    void answered(bool confirmed);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    ConfirmDialogOptions m_options;
    DialogActionButton *m_cancel = nullptr;
    DialogActionButton *m_confirm = nullptr;
};

// Shows a confirm dialog above the content area of `context`'s window and yields true (confirmed),
// false (cancelled) or none (a click beside the card, Escape, or the window went away before an
// answer). Callers take only true as consent. With no content area to show it in, yields none at once.
// The answer always arrives from the event loop, never from inside a widget's destructor.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, ConfirmDialogOptions options);

} // namespace lumo
