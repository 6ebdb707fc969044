#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <QByteArray>

#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanLayout.h"

// Streams written from a read ScanIndex, from SOI to EOI: a JFIF segment, the quantisation
// and Huffman tables, frame, restart interval and scan headers as libjpeg's transcoder
// writes them, then the entropy-coded data, in which the codes of the MCUs that stay are
// copied bit for bit and the others coded with the tables at hand.
//
// A writer gives false when a value needs a code its tables lack; out is then incomplete.
// Nothing else fails but memory (std::bad_alloc). The index is only read, so any thread
// may write from it.
namespace tessarin::jpeg {

// Tables to code every MCU with instead of the source's, which the headers then carry.
// Tables that have a code for every value (the standard ones) take any picture the
// source's tables could not.
struct Recoding {
    std::vector<std::pair<int, int>> tables; // per component of the scan: DC, AC number
    std::array<HuffmanTable, 4> dcTables{};
    std::array<HuffmanTable, 4> acTables{};
};

// The whole picture with the source's tables: every MCU with replacement[mcu] >= 0 coded
// from blocks[replacement[mcu] * blocksPerMcu()], every other MCU keeps its codes (the first
// after a replaced one is coded again: its DC differences refer to the blocks before it).
// With recoding no codes are copied: every MCU is coded with its tables.
bool writeStream(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                 const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                 const Recoding* recoding = nullptr);

// A stream of its own, a picture of the MCUs in columns left to right and rows top to
// bottom (as many pixels as they hold of the picture), no restart markers: with the
// source's tables and codes where they serve, else every MCU coded with the tables
// recoding names. False also for a rectangle outside the picture's MCUs.
bool writeRegion(const ScanIndex& index, int left, int top, int right, int bottom,
                 const Recoding& recoding, QByteArray& out);

} // namespace tessarin::jpeg
