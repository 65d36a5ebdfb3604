/*
 * Maps each shell page to its glyph; home alone takes it from the home page's set, the others from
 * the shell's.
 */
#include "app/shell_icons.h"

#include "app/home_glyphs.h"
#include "app/shell_glyphs.h"

namespace lumo {

void paintShellPageIcon(QPainter &painter, ShellPage page, const QRectF &box, const QColor &color)
{
    // Without a default, compilers can warn about an unhandled page; such a value draws nothing.
    switch (page) {
    case ShellPage::home:
        paintHomeGlyph(painter, HomeGlyph::remoteDesktop, box, color);
        return;
    case ShellPage::dashboard:
        paintShellGlyph(painter, ShellGlyph::dashboard, box, color);
        return;
    case ShellPage::devices:
        paintShellGlyph(painter, ShellGlyph::devices, box, color);
        return;
    case ShellPage::settings:
        paintShellGlyph(painter, ShellGlyph::settings, box, color);
        return;
    }
}

} // namespace lumo
