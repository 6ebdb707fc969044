#pragma once

#include <QByteArray>

#include "picturefiles/jpeg/ScanIndex.h"

// A JPEG file turned upright in its quantised coefficients, without decoding a pixel: the
// flips and the transposition its EXIF orientation (2 to 8) asks for are done on the
// blocks (a block mirrored across has its odd columns of coefficients negated, mirrored
// down its odd rows; a transposed block is transposed, with its quantisation table and the
// sampling factors of its component). Such a turn is perfect, every pixel where a turn of
// the decoded picture puts it, only where no MCU cut short by the picture's right or bottom
// edge would land at the left or top: the picture's width, or height, must be a whole number
// of MCUs wherever the turn mirrors along it.
//
// Two roads give the same stream. The scan index's (ScanIndex.h), for the sources it reads:
// each MCU of the turned picture is decoded from the source's MCU it comes from where the
// index says its codes begin, turned and coded at once, the MCU rows in bands on a few
// threads, each into bits of its own that are joined in order; memory for the file, the
// index and the coded bands, no picture of coefficients. libjpeg's, for the others (several
// scans, values the index's tables allow beyond 8-bit samples): the whole picture's
// coefficients read, turned and written.
//
// Nothing here throws but memory (std::bad_alloc); any thread (the index road starts and
// joins threads of its own).
namespace tessarin::jpeg {

// Whether a sequential or progressive JPEG of width x height pixels and MCUs of mcuWidth x
// mcuHeight allows the perfect turn for orientation (1 to 8; 1 always does).
bool perfectTurn(int orientation, unsigned width, unsigned height, int mcuWidth, int mcuHeight);

struct TurnOptions {
    // The threads that code the turned picture on the index's road: 0 as many as pay (one
    // for every megapixel or so, at most the cores left to each turn running at the time, at
    // most 8); else this many, at most one to an MCU row.
    int threads = 0;
};

// The turned stream's scan index, made as the index's road writes the stream (made), as
// ScanIndex::read makes it from the stream on one thread.
struct TurnedIndex {
    ScanIndex index;
    bool made = false;
};

// The file bytes turned upright for orientation (2 to 8) into out: a baseline stream of one
// scan with the standard Huffman tables, the source's quantisation tables (transposed where
// the blocks are) and restart interval, no other segment. False, out unspecified, when the
// library does not read the file without a warning, the turn is not perfect, the file is not
// YCbCr or greyscale of 8 bits, or a coefficient is beyond what 8-bit samples give. With
// turnedIndex, the stream's index there when the index's road turned it (else made false).
bool turnUpright(const QByteArray& bytes, int orientation, QByteArray& out,
                 const TurnOptions& options = {}, TurnedIndex* turnedIndex = nullptr);

// The same stream by the scan index's road alone, from the read index of a YCbCr (three
// components) or greyscale (one, sampled 1 x 1) source; which of them is the caller's to
// know from the frame. False, out unspecified, for any other layout, a turn that is not
// perfect, or values the index does not call codable (ScanIndex::valuesCodable). With
// turnedIndex, the stream's index there.
bool turnFromIndex(const ScanIndex& index, int orientation, QByteArray& out,
                   const TurnOptions& options = {}, TurnedIndex* turnedIndex = nullptr);

// The same stream by libjpeg's road alone, with turnUpright's refusals.
bool turnUprightByLibrary(const QByteArray& bytes, int orientation, QByteArray& out);

} // namespace tessarin::jpeg
