#pragma once

#include <array>
#include <cstdio>

#include <QByteArray>

#include <jpeglib.h>

#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/ScanLayout.h"

// What libjpeg reads of a JPEG file's headers, as the lossless road needs it: the frame, and
// the layout the scan index takes. A reading that meets a warning of the library fails
// (jpeg::WarningPolicy::FailOnAny): the road takes only files read cleanly. Nothing here
// throws but memory (std::bad_alloc); plain values, any thread.
namespace tessarin::jpeg {

struct JpegHeader {
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    bool sequentialHuffman = false;
    bool eightBit = false;
    int maxH = 1;
    int maxV = 1;
    // Every component has a quantisation table without a zero step: the encoder divides
    // by its steps, and a table with a zero one cannot be used to code a block again.
    bool quantUsable = true;
    // The frame, scan and tables for the scan index, when the source's only scan codes all its
    // components in frame order.
    ScanLayout layout;
    bool layoutTaken = false;
};

// False for bytes whose headers the library does not read, or not without a warning.
bool readJpegHeader(const QByteArray& bytes, JpegHeader& header);

// The library's standard Huffman tables, as its encoder's defaults set them: numbers 0 (for
// luminance) and 1 (for colour) of dc and ac, the others left as they are. False when the
// library fails.
bool standardHuffmanTables(std::array<HuffmanTable, 4>& dc, std::array<HuffmanTable, 4>& ac);

} // namespace tessarin::jpeg
