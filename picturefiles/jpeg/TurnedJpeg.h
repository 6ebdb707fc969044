#pragma once

#include <QByteArray>

// A JPEG file turned upright in its quantised coefficients, without decoding a pixel: the
// flips and the transposition its EXIF orientation (2 to 8) asks for are done on the
// blocks (a block mirrored across has its odd columns of coefficients negated, mirrored
// down its odd rows; a transposed block is transposed, with its quantisation table and the
// sampling factors of its component). Such a turn is perfect, every pixel where a turn of
// the decoded picture puts it, only where no MCU cut short by the picture's right or bottom
// edge would land at the left or top: the picture's width, or height, must be a whole number
// of MCUs wherever the turn mirrors along it.
//
// Nothing here throws but memory (std::bad_alloc); any thread.
namespace tessarin::jpeg {

// Whether a sequential or progressive JPEG of width x height pixels and MCUs of mcuWidth x
// mcuHeight allows the perfect turn for orientation (1 to 8; 1 always does).
bool perfectTurn(int orientation, unsigned width, unsigned height, int mcuWidth, int mcuHeight);

// The file bytes turned upright for orientation (2 to 8) into out: a baseline stream of one
// scan with the standard Huffman tables, the source's quantisation tables (transposed where
// the blocks are) and restart interval, no other segment. False, out unspecified, when the
// library does not read the file without a warning, the turn is not perfect, the file is not
// YCbCr or greyscale of 8 bits, or a coefficient is beyond what 8-bit samples give.
bool turnUpright(const QByteArray& bytes, int orientation, QByteArray& out);

} // namespace tessarin::jpeg
