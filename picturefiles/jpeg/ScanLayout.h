#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picturefiles/jpeg/HuffmanTables.h"

// What the scan index reads and the scan writer writes: the frame, tables and scan of a
// sequential, Huffman-coded JPEG with one scan over all its components, as its headers
// say (the lossless road fills it from libjpeg's reading of them), and the blocks of
// quantised coefficients its data codes. Plain values; any thread.
namespace tessarin::jpeg {

// One block of quantised coefficients in natural (row by row) order.
using CoefficientBlock = std::array<std::int16_t, 64>;

// One block of quantised coefficients in coding (zigzag) order, as it is decoded: values holds
// those whose bit in nonzero is set (the DC value's, bit 0, always is), the others are zero.
struct ZigzagBlock {
    std::array<std::int16_t, 64> values;
    std::uint64_t nonzero = 0;
};

// The natural place of the k-th coefficient in coding (zigzag) order, the order of the
// scan's codes and of a DQT segment's values.
inline constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The most blocks an MCU of an interleaved scan may hold.
inline constexpr int kMaxBlocksPerMcu = 10;

struct QuantTable {
    bool present = false;
    std::array<std::uint16_t, 64> values{}; // natural order
};

struct ScanLayout {
    struct Component {
        int id = 0;
        int h = 1; // sampling factors as the frame gives them
        int v = 1;
        int quant = 0;
        int dc = 0;
        int ac = 0;
    };
    unsigned width = 0;
    unsigned height = 0;
    // In scan order; the scan names every component of the frame.
    std::vector<Component> components;
    unsigned restartInterval = 0;
    std::array<HuffmanTable, 4> dcTables{};
    std::array<HuffmanTable, 4> acTables{};
    std::array<QuantTable, 4> quantTables{};
    // The JFIF segment the written stream starts with: version and density.
    int jfifMajor = 1;
    int jfifMinor = 1;
    int densityUnit = 0;
    int xDensity = 1;
    int yDensity = 1;
    // Where the entropy-coded data begins in the file.
    std::size_t dataStart = 0;
};

} // namespace tessarin::jpeg
