#pragma once

#include <QIcon>

namespace tessarin {

// Pictures of the tool bar and the small buttons of the main window, drawn rather
// than shipped.
enum class IconPicture { Open, Insert, Undo, Settings, Marker, Placeholders, Probe, Browse };

// A 16 x 16 picture.
QIcon paintedIcon(IconPicture picture);

// A small framed square of a colour value (red in the low byte).
QIcon swatch(int colourValue);

} // namespace tessarin
