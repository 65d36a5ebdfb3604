#pragma once

#include "app/shell_page.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace lumo {

// A page's icon, the same in the rail and the drawer.
void paintShellPageIcon(QPainter &painter, ShellPage page, const QRectF &box, const QColor &color);

} // namespace lumo
