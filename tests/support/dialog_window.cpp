#include "support/dialog_window.h"

#include "core/overlay_host.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace lumo::test {

DialogWindowParts buildDialogWindow(QWidget &window)
{
    DialogWindowParts parts;
    auto *frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    frame->addWidget(bar);
    parts.host = new OverlayHost;
    frame->addWidget(parts.host);
    parts.page = new QWidget;
    auto *column = new QVBoxLayout(parts.page);
    parts.field = new QLineEdit;
    column->addWidget(parts.field);
    column->addStretch();
    parts.host->setContent(parts.page);
    return parts;
}

} // namespace lumo::test
