#pragma once

#include <QWidget>

namespace lumo {

class DialogActionButton;

// The card of "Viewer sayfasi yardimi": title beside a help icon, the scrollable lines and "Tamam".
class ViewerHelpCard final : public QWidget {
    Q_OBJECT

public:
    explicit ViewerHelpCard(QWidget *parent = nullptr);

    [[nodiscard]] DialogActionButton *okButton() const { return m_ok; }
    [[nodiscard]] static QString bodyText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DialogActionButton *m_ok = nullptr;
};

// Opens the help dialog over the context's overlay host; returns at once ("Tamam", a click beside
// the card or Escape close it). Does nothing without a host.
void showViewerHelpDialog(QWidget *context);

} // namespace lumo
