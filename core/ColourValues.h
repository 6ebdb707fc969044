#pragma once

#include <QColor>

namespace tessarin {

// An opacity 0..255 shown as a transparency percentage: 100 - round(opacity / 2.55).
int transparencyPercent(int opacity);

// A colour value of the settings file (red in the low byte) and back.
QColor colourFromValue(int value);
int valueFromColour(const QColor& colour);

} // namespace tessarin
