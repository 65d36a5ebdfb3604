#pragma once

#include "remote/workspace/toolbar_icon_button.h"

namespace lumo {

// The saved clients' toolbar glyphs (favourite, remove, connect, the two views); other glyphs
// paint nothing here.
void paintSavedClientGlyph(QPainter &painter, ToolbarGlyph glyph, const QRectF &box, const QColor &color);

} // namespace lumo
