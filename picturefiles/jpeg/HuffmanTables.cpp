#include "picturefiles/jpeg/HuffmanTables.h"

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
