#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The Huffman tables of a JPEG file as its DHT segments give them, and the two forms the
// scan code derives from them: a decoder for the scan index and an encoder for the scan
// writer. The codes are the canonical ones, assigned as libjpeg assigns them (jdhuff.c,
// jchuff.c), so a symbol read or written here is the library's to the bit. Plain values:
// nothing here allocates, throws or keeps state between calls; any thread.
namespace tessarin::jpeg {

struct HuffmanTable {
    bool present = false;
    std::array<std::uint8_t, 17> bits{}; // bits[l]: how many codes of length l (1..16)
    std::array<std::uint8_t, 256> values{};

    // How many symbols the table lists (more than 256 in a damaged one).
    int symbolCount() const {
        int count = 0;
        for (int length = 1; length <= 16; ++length)
            count += bits[size_t(length)];
        return count;
    }
};

// The code and length of each symbol of a table, in the table's order.
struct CanonicalCodes {
    int count = 0;
    std::array<std::uint8_t, 256> sizes{};
    std::array<std::uint32_t, 256> codes{};
};

// False for a table whose codes do not fit their lengths (one would be all ones, or need
// more bits than its length has) or that lists more than 256 symbols.
bool deriveCodes(const HuffmanTable& table, CanonicalCodes& codes);

struct HuffmanDecoder {
    std::array<std::uint16_t, 512> look{}; // 9-bit lookahead: length << 8 | value, 0 if longer
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 17> valueOffset{};
    std::array<std::uint8_t, 256> values{};
    // For the top kFastAcBits bits of AC data: where they begin with a whole symbol of a value
    // that is not zero (code and magnitude bits), the value << 16 | the zeros before it << 8 |
    // the bits the symbol takes; else 0 (an end of block, sixteen zeros, a longer symbol).
    static constexpr int kFastAcBits = 10;
    std::array<std::int32_t, 1 << kFastAcBits> fastAc{};

    // The code at the top of a 32-bit window: its length << 8 | its symbol, or -1 for bits
    // that begin no code of the table. A code and the magnitude bits after it (16 + 15 at
    // most) always lie within one window.
    int symbol(std::uint32_t window) const {
        const std::uint32_t v = window >> 16;
        const std::uint16_t e = look[v >> 7];
        if (e)
            return e;
        int length = 10;
        auto code = std::int32_t(v >> 6);
        while (code > maxCode[size_t(length)]) {
            if (++length > 16)
                return -1;
            code = std::int32_t(v >> (16 - length));
        }
        const int index = code + valueOffset[size_t(length)];
        return index >= 0 && index < 256 ? length << 8 | values[size_t(index)] : -1;
    }
};

struct HuffmanEncoder {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> size{}; // 0: no code for the symbol
};

// The table with symbols (count of them, none listed yet) added after every code it has:
// all of them with one length, the shortest longer than the table's longest code that
// leaves room for them below the all-ones code. The codes of a canonical table are handed
// out by length, so each code the table had keeps its length and its bits, and data coded
// with the table reads the same with the extended one. False, the table as it was, when
// the 16 bits a code may have leave no room (or the table would list more than 256
// symbols, or its codes do not fit their lengths).
bool extendTable(HuffmanTable& table, const std::uint8_t* symbols, int count);

// The table a coder makes for data whose symbols occur counts[s] times (symbols never met
// get no code), as libjpeg makes it (jpeg_gen_optimal_table): codes by the lengths the
// merging of the two rarest gives, limited to 16 bits, with the all-ones code of the longest
// length kept free by a reserved symbol counted once. A table of no symbol at all gets a
// code for symbol 0, so that it is a valid one.
HuffmanTable optimalTable(const std::array<std::uint64_t, 256>& counts);

// Both from a table and its codes (deriveCodes() true).
HuffmanDecoder decoderOf(const HuffmanTable& table, const CanonicalCodes& codes);
HuffmanEncoder encoderOf(const HuffmanTable& table, const CanonicalCodes& codes);

} // namespace tessarin::jpeg
