#pragma once

#include "ui/theme.h"

#include <QColor>

namespace lumo {

// The colours that only the viewer's session view uses (its connecting and failed faces, the picture
// and the banner over it); the shared ones are palette roles. The view is dark whatever the theme.
struct ViewerStyle {
    QColor pictureBars = Qt::black; // around a picture that doesn't fill the view
    QColor faceBackground = QColor(0x0B, 0x0B, 0x0D); // near black, as the picture's bars
    QColor logoTile = QColor(0x17, 0x17, 0x1A); // behind the logo while connecting
    QColor resumingCard = QColor(0x16, 0x16, 0x19);
    QColor sessionBanner = withAlpha(paletteFor(ThemeMode::dark).bannerSurface, 235); // over the picture
};

[[nodiscard]] inline const ViewerStyle &viewerStyle()
{
    static const ViewerStyle s;
    return s;
}

} // namespace lumo
