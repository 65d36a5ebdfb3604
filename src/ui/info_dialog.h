#pragma once

#include "ui/dialog_card_widget.h"
#include "ui/glyphs.h"

#include <QColor>
#include <QStringList>

namespace lumo {

class DialogActionButton;

// What an information dialog shows: an icon beside the title, the lines and "Tamam".
struct InfoDialogOptions {
    // The card is `<namePrefix>Dialog`, the text `<namePrefix>Text`, the button `<namePrefix>Ok`.
    QString namePrefix;
    QString title;
    QStringList lines;
    Glyph icon = Glyph::question; // beside the title, in the accent
    QColor accent;
    int width = 460;
    // The lines scroll beyond this height; 0 lets them take what they need.
    int maxBodyHeight = 0;
};

class InfoDialogCard final : public DialogCardWidget {
    Q_OBJECT

public:
    explicit InfoDialogCard(const InfoDialogOptions &options, QWidget *parent = nullptr);

    [[nodiscard]] DialogActionButton *okButton() const { return m_ok; }

private:
    DialogActionButton *m_ok = nullptr;
};

// Opens the dialog over the context's overlay host and returns at once ("Tamam", a click beside the
// card or Escape close it). Does nothing without a host.
void showInfoDialog(QWidget *context, const InfoDialogOptions &options);

} // namespace lumo
