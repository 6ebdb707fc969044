#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/JpegHeader.h"

using namespace tessarin::jpeg;

namespace {

// A table with counts[l - 1] codes of length l and the symbols 0, 1, 2, ... in order.
HuffmanTable tableOf(const std::vector<int>& counts) {
    HuffmanTable t;
    t.present = true;
    int symbol = 0;
    for (size_t l = 0; l < counts.size(); ++l) {
        t.bits[l + 1] = std::uint8_t(counts[l]);
        for (int i = 0; i < counts[l]; ++i, ++symbol)
            t.values[size_t(symbol)] = std::uint8_t(symbol);
    }
    return t;
}

struct ExtensionCase {
    const char* name;
    std::vector<int> counts; // codes per length of the table
    int added;               // symbols to add
    int length;              // the length they get, 0: no room
};

class TableExtension : public ::testing::TestWithParam<ExtensionCase> {};

// Symbols added after the longest code: every code the table had keeps its length and its
// bits, the new ones get the shortest length with room below the all-ones code, and the
// table still derives (no code all ones, none too long for its length). Where the 16 bits
// leave no room the table is left as it was.
TEST_P(TableExtension, AppendsLongerCodesAndKeepsEveryCode) {
    const ExtensionCase& c = GetParam();
    const HuffmanTable before = tableOf(c.counts);
    CanonicalCodes old;
    ASSERT_TRUE(deriveCodes(before, old));
    std::vector<std::uint8_t> symbols;
    for (int i = 0; i < c.added; ++i)
        symbols.push_back(std::uint8_t(200 + i));

    HuffmanTable table = before;
    const bool extended = extendTable(table, symbols.data(), int(symbols.size()));
    ASSERT_EQ(extended, c.length != 0);
    if (!extended) {
        EXPECT_EQ(table.bits, before.bits);
        EXPECT_EQ(table.values, before.values);
        return;
    }
    CanonicalCodes codes;
    ASSERT_TRUE(deriveCodes(table, codes));
    ASSERT_EQ(codes.count, old.count + c.added);
    for (int i = 0; i < old.count; ++i) {
        EXPECT_EQ(codes.sizes[size_t(i)], old.sizes[size_t(i)]) << "symbol " << i;
        EXPECT_EQ(codes.codes[size_t(i)], old.codes[size_t(i)]) << "symbol " << i;
        EXPECT_EQ(table.values[size_t(i)], before.values[size_t(i)]);
    }
    for (int i = 0; i < c.added; ++i) {
        EXPECT_EQ(codes.sizes[size_t(old.count + i)], c.length);
        EXPECT_EQ(table.values[size_t(old.count + i)], symbols[size_t(i)]);
        // No new code begins with an old one: the old codes still read as they were.
        for (int j = 0; j < old.count; ++j)
            EXPECT_NE(codes.codes[size_t(old.count + i)] >> (c.length - old.sizes[size_t(j)]),
                      old.codes[size_t(j)]);
    }
    // An encoder of the extended table codes every symbol, old and new.
    const HuffmanEncoder encoder = encoderOf(table, codes);
    for (int i = 0; i < codes.count; ++i)
        EXPECT_NE(encoder.size[table.values[size_t(i)]], 0) << "symbol " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableExtension,
    ::testing::Values(
        // The library's standard luminance DC table: longest 9 bits, nearly full.
        ExtensionCase{"standardDc", {0, 1, 5, 1, 1, 1, 1, 1, 1}, 2, 11},
        // Full but for the all-ones code at 14 bits, as the library's tables made for a
        // picture are: room for one code at 15 and three at 16, none for four.
        ExtensionCase{"fullAt14One", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 15},
        ExtensionCase{"fullAt14Three", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 16},
        ExtensionCase{"fullAt14Four", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 0},
        // Codes of 16 bits already: no longer length exists.
        ExtensionCase{"reaches16", {0, 2, 1, 3, 3, 2, 4, 3, 8, 3, 1, 0, 2, 1, 2, 7}, 1, 0},
        // Room left at the longest length is not used: new codes only come after it.
        ExtensionCase{"roomAtLongest", {0, 2}, 1, 3},
        // More than 256 symbols in all.
        ExtensionCase{"tooMany", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 250}, 7, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The ten-bit look-up of AC symbols gives, for every start of the data, what the code-by-code
// reading gives where the whole symbol (code and magnitude bits) lies within the ten bits and
// codes a value: the value, the zeros before it and the bits taken; nothing elsewhere (an end
// of block, sixteen zeros, a longer symbol). For the standard AC tables and a table whose
// symbols run through every run and magnitude.
TEST(HuffmanDecoder, FastAcLookupAgreesWithTheCode) {
    std::array<HuffmanTable, 4> dc{};
    std::array<HuffmanTable, 4> ac{};
    ASSERT_TRUE(standardHuffmanTables(dc, ac));
    const HuffmanTable every = tableOf({0, 1, 2, 2, 4, 4, 6, 8, 10, 12, 16, 20, 30, 40, 50, 40});
    const std::pair<const char*, HuffmanTable> tables[] = {
        {"standard luminance", ac[0]}, {"standard chrominance", ac[1]}, {"every symbol", every}};
    constexpr int kBits = HuffmanDecoder::kFastAcBits;
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name);
        CanonicalCodes codes;
        ASSERT_TRUE(deriveCodes(table, codes));
        const HuffmanDecoder d = decoderOf(table, codes);
        int fast = 0;
        for (std::uint32_t start = 0; start < (1u << kBits); ++start) {
            // The bits after the ten: ones, which no whole symbol within them looks at.
            const std::uint32_t window = start << (32 - kBits) | ((1u << (32 - kBits)) - 1);
            const int code = d.symbol(window);
            std::int32_t want = 0;
            if (code >= 0) {
                const int length = code >> 8;
                const int s = code & 15;
                if (s != 0 && length + s <= kBits) {
                    const auto bits = int((window << length) >> (32 - s));
                    const int value = bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
                    want = std::int32_t(std::uint32_t(value) << 16) | ((code >> 4) & 15) << 8 |
                           (length + s);
                }
            }
            ASSERT_EQ(d.fastAc[start], want) << "start " << start;
            fast += want != 0;
        }
        EXPECT_GT(fast, 0);
    }
}

} // namespace
