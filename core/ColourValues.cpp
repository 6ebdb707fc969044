/*
 * Converts between opacity, percentage and packed colour values, leaving alpha out.
 */
#include "core/ColourValues.h"

#include "core/Rounding.h"

namespace tessarin {

int transparencyPercent(int opacity) {
    // Opacity 128 gives 50.2, rounded to 50, so 50 percent.
    return 100 - roundHalfToEven(opacity / 2.55);
}

QColor colourFromValue(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int valueFromColour(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

} // namespace tessarin
