#include "ui/dialog_card_widget.h"

#include "ui/dialog_card.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumo {

DialogCardWidget::DialogCardWidget(QWidget *parent) : QWidget(parent)
{
}

void DialogCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDialogCard(painter, rect());
}

void DialogCardWidget::mousePressEvent(QMouseEvent *event)
{
    // A press on the card is not a press on the barrier behind it.
    event->accept();
}

void DialogCardWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace lumo
