#pragma once

#include <QIcon>
#include <QPixmap>

namespace tessarin {

// Pictures of the tool bar and the small buttons of the main window, drawn rather
// than shipped.
enum class IconPicture { Open, Insert, Undo, Settings, Marker, Placeholders, Probe, Browse };

// A 16 x 16 picture.
QIcon paintedIcon(IconPicture picture);

// A small framed square of a colour value (red in the low byte).
QIcon swatch(int colourValue);

// The product logo of the "Allg&em." page, 193 x 70 pixels.
QPixmap productLogo();

} // namespace tessarin
