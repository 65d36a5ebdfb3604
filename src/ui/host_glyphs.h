#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace lumo {

// Line icons of the host page and its dialogs, on the same 24-unit grid as ui/glyphs.h.
enum class HostGlyph {
    back, // arrow pointing left
    help, // question mark in a circle
    monitor, // screen on a stand
    key,
    refresh,
    copy, // two overlapping sheets
    eye,
    eyeOff,
    play, // filled triangle
    stop, // filled rounded square
    record, // filled dot in a ring
    fileUp, // sheet with an arrow up
    paste, // clipboard
    status, // dot in a circle
};

void paintHostGlyph(QPainter &painter, HostGlyph glyph, const QRectF &box, const QColor &color);

} // namespace lumo
