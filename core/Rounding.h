#pragma once

namespace tessarin {

// Halves go to the even neighbour, as everywhere in the program's arithmetic.
int roundHalfToEven(double value);

} // namespace tessarin
