/*
 * Rounds by comparing the fraction above the floor with one half.
 */
#include "core/Rounding.h"

#include <cmath>

namespace tessarin {

int roundHalfToEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return int(floor) + 1;
    if (fraction < 0.5)
        return int(floor);
    // 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor is -3, gives -2.
    return std::fmod(floor, 2.0) == 0.0 ? int(floor) : int(floor) + 1;
}

} // namespace tessarin
