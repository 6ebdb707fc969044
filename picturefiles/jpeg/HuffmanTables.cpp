#include "picturefiles/jpeg/HuffmanTables.h"

#include <algorithm>
#include <limits>

namespace tessarin::jpeg {

bool deriveCodes(const HuffmanTable& table, CanonicalCodes& codes) {
    codes.count = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.bits[size_t(length)]; ++i) {
            if (codes.count >= 256)
                return false;
            codes.sizes[size_t(codes.count++)] = std::uint8_t(length);
        }
    }
    std::uint32_t code = 0;
    int p = 0;
    int length = codes.count == 0 ? 0 : codes.sizes[0];
    while (p < codes.count) {
        while (p < codes.count && codes.sizes[size_t(p)] == length)
            codes.codes[size_t(p++)] = code++;
        // No code may be all ones.
        if (code >= (1u << length))
            return false;
        code <<= 1;
        ++length;
    }
    return true;
}

bool extendTable(HuffmanTable& table, const std::uint8_t* symbols, int count) {
    CanonicalCodes codes;
    if (count <= 0)
        return count == 0;
    // A length holds at most 255 codes in a DHT segment.
    if (count > 255 || !deriveCodes(table, codes) || codes.count + count > 256)
        return false;
    // The first code after the table's last one, at the length of that one.
    const int longest = codes.count == 0 ? 0 : codes.sizes[size_t(codes.count - 1)];
    const std::uint32_t next = codes.count == 0 ? 0 : codes.codes[size_t(codes.count - 1)] + 1;
    for (int length = longest + 1; length <= 16; ++length) {
        const std::uint32_t first = next << (length - longest);
        // Codes first .. 2^length - 2: the all-ones code stays free.
        if ((std::uint32_t(1) << length) - 1 - first < std::uint32_t(count))
            continue;
        table.bits[size_t(length)] = std::uint8_t(table.bits[size_t(length)] + count);
        for (int i = 0; i < count; ++i)
            table.values[size_t(codes.count + i)] = symbols[i];
        table.present = true;
        return true;
    }
    return false;
}

HuffmanTable optimalTable(const std::array<std::uint64_t, 256>& counts) {
    // 256 is the reserved symbol.
    constexpr int kReserved = 256;
    std::array<std::uint64_t, 257> frequency{};
    std::copy(counts.begin(), counts.end(), frequency.begin());
    if (std::all_of(counts.begin(), counts.end(), [](std::uint64_t c) { return c == 0; }))
        frequency[0] = 1;
    frequency[kReserved] = 1;
    std::array<int, 257> codeSize{};
    std::array<int, 257> others{};
    others.fill(-1);
    for (;;) {
        // The rarest symbol (the last of equal ones) and the next rarest.
        int c1 = -1;
        auto v = std::numeric_limits<std::uint64_t>::max();
        for (int i = 0; i <= kReserved; ++i)
            if (frequency[size_t(i)] && frequency[size_t(i)] <= v) {
                v = frequency[size_t(i)];
                c1 = i;
            }
        int c2 = -1;
        v = std::numeric_limits<std::uint64_t>::max();
        for (int i = 0; i <= kReserved; ++i)
            if (frequency[size_t(i)] && frequency[size_t(i)] <= v && i != c1) {
                v = frequency[size_t(i)];
                c2 = i;
            }
        if (c2 < 0)
            break;
        frequency[size_t(c1)] += frequency[size_t(c2)];
        frequency[size_t(c2)] = 0;
        ++codeSize[size_t(c1)];
        while (others[size_t(c1)] >= 0) {
            c1 = others[size_t(c1)];
            ++codeSize[size_t(c1)];
        }
        others[size_t(c1)] = c2;
        ++codeSize[size_t(c2)];
        while (others[size_t(c2)] >= 0) {
            c2 = others[size_t(c2)];
            ++codeSize[size_t(c2)];
        }
    }
    // 257 symbols merged pairwise give no code longer than 256 bits.
    std::array<int, 257> bits{};
    for (int i = 0; i <= kReserved; ++i)
        if (codeSize[size_t(i)])
            ++bits[size_t(codeSize[size_t(i)])];
    // Codes longer than 16 bits: two of length i become one of i - 1 and move a shorter code
    // j one down, so that the sum of 2^-length stays one.
    for (int i = 256; i > 16; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            ++bits[size_t(i - 1)];
            bits[size_t(j + 1)] += 2;
            --bits[size_t(j)];
        }
    }
    // The reserved symbol goes from the longest codes.
    int i = 16;
    while (bits[size_t(i)] == 0)
        --i;
    --bits[size_t(i)];
    HuffmanTable table;
    table.present = true;
    for (int length = 1; length <= 16; ++length)
        table.bits[size_t(length)] = std::uint8_t(bits[size_t(length)]);
    // The symbols by the lengths before they were limited, then by value.
    int p = 0;
    for (int length = 1; length <= 256; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (codeSize[size_t(symbol)] == length)
                table.values[size_t(p++)] = std::uint8_t(symbol);
    return table;
}

HuffmanDecoder decoderOf(const HuffmanTable& table, const CanonicalCodes& codes) {
    HuffmanDecoder d;
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.bits[size_t(length)];
        if (count == 0) {
            d.maxCode[size_t(length)] = -1;
            continue;
        }
        d.valueOffset[size_t(length)] = p - int(codes.codes[size_t(p)]);
        p += count;
        d.maxCode[size_t(length)] = int(codes.codes[size_t(p - 1)]);
    }
    d.maxCode[17] = 0x7FFFFFFF; // ends the search for a code longer than the lookahead
    for (p = 0; p < codes.count; ++p) {
        const std::uint8_t value = table.values[size_t(p)];
        const int size = codes.sizes[size_t(p)];
        d.values[size_t(p)] = value;
        if (size <= 9) {
            const std::uint32_t first = codes.codes[size_t(p)] << (9 - size);
            for (std::uint32_t i = 0; i < (1u << (9 - size)); ++i)
                d.look[first + i] = std::uint16_t(size << 8 | value);
        }
        const int run = value >> 4;
        const int s = value & 15;
        const int taken = size + s;
        constexpr int kFast = HuffmanDecoder::kFastAcBits;
        if (s == 0 || taken > kFast)
            continue;
        const std::uint32_t first = codes.codes[size_t(p)] << (kFast - size);
        for (std::uint32_t i = 0; i < (1u << (kFast - size)); ++i) {
            // The magnitude bits after the code, extended as the coding gives them.
            const auto bits = int(i >> (kFast - taken));
            const int v = bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
            d.fastAc[first + i] = std::int32_t(std::uint32_t(v) << 16) | run << 8 | taken;
        }
    }
    return d;
}

HuffmanEncoder encoderOf(const HuffmanTable& table, const CanonicalCodes& codes) {
    HuffmanEncoder e;
    for (int p = 0; p < codes.count; ++p) {
        const std::uint8_t value = table.values[size_t(p)];
        // A value listed twice keeps its first code.
        if (e.size[value] == 0) {
            e.code[value] = std::uint16_t(codes.codes[size_t(p)]);
            e.size[value] = codes.sizes[size_t(p)];
        }
    }
    return e;
}

} // namespace tessarin::jpeg
