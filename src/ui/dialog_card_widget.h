#pragma once

#include <QWidget>

namespace lumo {

// Base of an overlay dialog's card: paints the card body (paintDialogCard) and keeps presses on it
// from reaching the barrier behind, which would dismiss the dialog.
class DialogCardWidget : public QWidget {
public:
    explicit DialogCardWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace lumo
