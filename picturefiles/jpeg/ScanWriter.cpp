#include "picturefiles/jpeg/ScanWriter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "core/Threads.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/jpeg/BitReader.h"
#include "picturefiles/jpeg/BitWriter.h"

namespace tessarin::jpeg {

namespace {

void append8(QByteArray& out, unsigned v) {
    out.append(char(static_cast<unsigned char>(v)));
}

void append16(QByteArray& out, unsigned v) {
    append8(out, v >> 8);
    append8(out, v & 0xFF);
}

void appendMarker(QByteArray& out, unsigned char code, std::size_t length) {
    append8(out, 0xFF);
    append8(out, code);
    append16(out, unsigned(length));
}

// The stream's headers from SOI to the scan header, for the tables and frame of l.
void writeHeaders(const ScanLayout& l, QByteArray& out) {
    append8(out, 0xFF);
    append8(out, 0xD8);
    // JFIF, as the library writes it.
    appendMarker(out, 0xE0, 16);
    for (const char c : {'J', 'F', 'I', 'F', '\0'})
        append8(out, unsigned(c));
    append8(out, unsigned(l.jfifMajor));
    append8(out, unsigned(l.jfifMinor));
    append8(out, unsigned(l.densityUnit));
    append16(out, unsigned(l.xDensity));
    append16(out, unsigned(l.yDensity));
    append8(out, 0);
    append8(out, 0);
    // The quantisation tables the components use, each once. A table of 16-bit values or
    // a Huffman table number above 1 makes the frame an extended one, as the library has it.
    bool extended = false;
    std::array<bool, 4> sent{};
    for (const auto& c : l.components) {
        if (sent[size_t(c.quant)])
            continue;
        sent[size_t(c.quant)] = true;
        const QuantTable& q = l.quantTables[size_t(c.quant)];
        const bool wide =
            std::any_of(q.values.begin(), q.values.end(), [](std::uint16_t v) { return v > 255; });
        extended = extended || wide;
        appendMarker(out, 0xDB, 2 + 1 + 64 * (wide ? 2 : 1));
        append8(out, unsigned((wide ? 0x10 : 0) | c.quant));
        for (int k = 0; k < 64; ++k) {
            const std::uint16_t v = q.values[size_t(kZigzag[size_t(k)])];
            if (wide)
                append8(out, unsigned(v >> 8));
            append8(out, unsigned(v));
        }
    }
    // The frame, components in the order the scan names them (the scan names them all).
    for (const auto& c : l.components)
        extended = extended || c.dc > 1 || c.ac > 1;
    appendMarker(out, extended ? 0xC1 : 0xC0, 8 + 3 * l.components.size());
    append8(out, 8);
    append16(out, l.height);
    append16(out, l.width);
    append8(out, unsigned(l.components.size()));
    for (const auto& c : l.components) {
        append8(out, unsigned(c.id));
        append8(out, unsigned(c.h << 4 | c.v));
        append8(out, unsigned(c.quant));
    }
    // The Huffman tables, each once: DC then AC of every component.
    std::array<bool, 8> sentHuffman{};
    for (const auto& c : l.components) {
        for (const bool dc : {true, false}) {
            const int number = dc ? c.dc : c.ac;
            if (sentHuffman[size_t(number + (dc ? 0 : 4))])
                continue;
            sentHuffman[size_t(number + (dc ? 0 : 4))] = true;
            const HuffmanTable& t = dc ? l.dcTables[size_t(number)] : l.acTables[size_t(number)];
            int count = 0;
            for (int length = 1; length <= 16; ++length)
                count += t.bits[length];
            appendMarker(out, 0xC4, 2 + 1 + 16 + size_t(count));
            append8(out, unsigned((dc ? 0 : 0x10) | number));
            for (int length = 1; length <= 16; ++length)
                append8(out, unsigned(t.bits[length]));
            out.append(reinterpret_cast<const char*>(t.values.data()), count);
        }
    }
    if (l.restartInterval) {
        appendMarker(out, 0xDD, 4);
        append16(out, l.restartInterval);
    }
    appendMarker(out, 0xDA, 6 + 2 * l.components.size());
    append8(out, unsigned(l.components.size()));
    for (const auto& c : l.components) {
        append8(out, unsigned(c.id));
        append8(out, unsigned(c.dc << 4 | c.ac));
    }
    append8(out, 0);  // spectral selection start
    append8(out, 63); // and end
    append8(out, 0);  // successive approximation
}

// Calls take(dc, component, symbol, extra bits, their count) for every symbol that codes
// the blocks of one MCU (in the order of places) after the DC values in prediction, in order; false
// as soon as take gives false, or for a value no symbol has (a DC difference or AC value of 16
// bits).
template <typename Take>
bool forEachSymbol(const std::vector<ScanIndex::BlockPlace>& places, std::array<int, 4>& prediction,
                   const CoefficientBlock* mcu, const Take& take) {
    for (std::size_t b = 0; b < places.size(); ++b) {
        const auto c = size_t(places[b].component);
        if (!blockSymbols(prediction[c], mcu[b],
                          [&](bool dc, unsigned symbol, std::uint32_t extra, int extraBits) {
                              return take(dc, c, symbol, extra, extraBits);
                          }))
            return false;
    }
    return true;
}

// The tables a stream is coded with (the source's, or those of a recoding) and the coding
// of one MCU with them.
class Coder {
public:
    Coder(const ScanIndex& index, const Recoding* recoding)
        : Coder(index.layout(), index.blockPlaces(), index.data(), recoding) {}
    // For blocks in the order of places, copying from data (as BitReader.h reads it).
    Coder(const ScanLayout& source, const std::vector<ScanIndex::BlockPlace>& places,
          const unsigned char* data, const Recoding* recoding)
        : m_places(places), m_data(data), layout(source) {
        usable = false;
        if (recoding) {
            if (recoding->tables.size() != layout.components.size())
                return;
            layout.dcTables = recoding->dcTables;
            layout.acTables = recoding->acTables;
            for (std::size_t i = 0; i < layout.components.size(); ++i) {
                const auto [dc, ac] = recoding->tables[i];
                if (dc < 0 || dc > 3 || ac < 0 || ac > 3)
                    return;
                layout.components[i].dc = dc;
                layout.components[i].ac = ac;
            }
        }
        CanonicalCodes codes;
        for (const auto& c : layout.components) {
            for (const bool isDc : {true, false}) {
                const int number = isDc ? c.dc : c.ac;
                const HuffmanTable& table =
                    isDc ? layout.dcTables[size_t(number)] : layout.acTables[size_t(number)];
                if (!table.present || !deriveCodes(table, codes))
                    return;
                (isDc ? dcEncoders : acEncoders)[size_t(number)] = encoderOf(table, codes);
            }
        }
        usable = true;
    }

    // Codes the blocks of one MCU after the DC values in prediction; false when a value
    // has no code in the tables.
    template <typename Writer>
    bool encode(Writer& writer, std::array<int, 4>& prediction, const CoefficientBlock* mcu) const {
        writer.reserve(m_places.size() * 64 * 8);
        return forEachSymbol(
            m_places, prediction, mcu,
            [&](bool dc, std::size_t c, unsigned symbol, std::uint32_t extra, int extraBits) {
                const HuffmanEncoder& codes = dc ? dcEncoders[size_t(layout.components[c].dc)]
                                                 : acEncoders[size_t(layout.components[c].ac)];
                if (codes.size[symbol] == 0)
                    return false;
                writer.put(codes.code[symbol], codes.size[symbol]);
                if (extraBits)
                    writer.put(extra, extraBits);
                return true;
            });
    }

    // forEachSymbol in this coder's order of blocks.
    template <typename Take>
    bool symbols(std::array<int, 4>& prediction, const CoefficientBlock* mcu,
                 const Take& take) const {
        return forEachSymbol(m_places, prediction, mcu, take);
    }

    // The source's coded bits from bit from to bit to, as they stand.
    void copy(BitWriter& writer, std::uint64_t from, std::uint64_t to) const {
        copyBits(writer, m_data, from, to);
    }

private:
    const std::vector<ScanIndex::BlockPlace>& m_places;
    const unsigned char* m_data;

public:
    ScanLayout layout;
    std::array<HuffmanEncoder, 4> dcEncoders{};
    std::array<HuffmanEncoder, 4> acEncoders{};
    bool usable = true;
};

} // namespace

Extension extendTables(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                       const std::vector<CoefficientBlock>& blocks, Recoding& extended) {
    const Coder coder(index, nullptr);
    if (!coder.usable)
        return Extension::NoRoom;
    // The symbols each table lacks, in the order they are first met.
    std::array<std::array<bool, 256>, 8> lacking{};
    std::array<std::vector<std::uint8_t>, 8> missing{};
    bool codable = true;
    auto note = [&](bool dc, std::size_t c, unsigned symbol, std::uint32_t, int bits) {
        // 8-bit samples give DC differences of 11 bits and AC values of 10 at most.
        if (bits > (dc ? 11 : 10)) {
            codable = false;
            return false;
        }
        const int number = dc ? coder.layout.components[c].dc : coder.layout.components[c].ac;
        const HuffmanEncoder& codes =
            dc ? coder.dcEncoders[size_t(number)] : coder.acEncoders[size_t(number)];
        const std::size_t table = size_t(number + (dc ? 0 : 4));
        if (codes.size[symbol] == 0 && !lacking[table][symbol]) {
            lacking[table][symbol] = true;
            missing[table].push_back(std::uint8_t(symbol));
        }
        return true;
    };

    // The MCUs writeStream codes, with the predictions it codes them after.
    const std::int64_t count = index.mcuCount();
    const std::int64_t interval = index.mcusPerInterval();
    std::array<CoefficientBlock, kMaxBlocksPerMcu> again{};
    for (std::size_t n = 0; n < index.intervalCount() && codable; ++n) {
        std::array<int, 4> prediction{};
        bool afterReplaced = false;
        const std::int64_t first = std::int64_t(n) * interval;
        const std::int64_t last = std::min(count, first + interval);
        for (std::int64_t m = first; m < last && codable; ++m) {
            const std::int32_t slot = replacement[size_t(m)];
            if (slot >= 0) {
                if (!coder.symbols(prediction, &blocks[size_t(slot) * size_t(index.blocksPerMcu())],
                                   note))
                    codable = false;
                afterReplaced = true;
            } else if (afterReplaced) {
                index.decodeMcu(m, again.data());
                if (!coder.symbols(prediction, again.data(), note))
                    codable = false;
                afterReplaced = false;
            } else if (m + 1 < last) {
                for (std::size_t c = 0; c < 4; ++c)
                    prediction[c] = index.mcuStart(m + 1).prediction[c];
            }
        }
    }
    if (!codable)
        return Extension::Uncodable;
    if (std::all_of(missing.begin(), missing.end(), [](const auto& m) { return m.empty(); }))
        return Extension::NotNeeded;

    extended.keepsCodes = true;
    extended.dcTables = coder.layout.dcTables;
    extended.acTables = coder.layout.acTables;
    extended.tables.clear();
    for (const auto& c : coder.layout.components)
        extended.tables.emplace_back(c.dc, c.ac);
    for (std::size_t table = 0; table < 8; ++table) {
        HuffmanTable& t = table < 4 ? extended.dcTables[table] : extended.acTables[table - 4];
        if (!extendTable(t, missing[table].data(), int(missing[table].size())))
            return Extension::NoRoom;
    }
    return Extension::Extended;
}

namespace {

// An MCU of a written stream to read back: where its codes begin (BitWriter::byte() and
// held()), the predictions before it, and which blocks it must decode to (a slot of the
// replacement blocks, or the source's MCU).
struct WrittenMcu {
    std::size_t byte = 0;
    int held = 0;
    std::array<int, 4> prediction{};
    std::int64_t mcu = 0;
    std::int32_t slot = -1;
};

// Reads every MCU of written back from out (coded with coder's tables): true when each
// decodes to its blocks.
bool readBack(const Coder& coder, const ScanIndex& index, const std::vector<WrittenMcu>& written,
              const std::vector<CoefficientBlock>& blocks, const QByteArray& out) {
    CanonicalCodes codes;
    std::array<HuffmanDecoder, 4> dcDecoders{};
    std::array<HuffmanDecoder, 4> acDecoders{};
    std::array<const HuffmanDecoder*, 4> dc{};
    std::array<const HuffmanDecoder*, 4> ac{};
    for (std::size_t c = 0; c < coder.layout.components.size(); ++c) {
        const auto& component = coder.layout.components[c];
        if (!deriveCodes(coder.layout.dcTables[size_t(component.dc)], codes))
            return false;
        dcDecoders[size_t(component.dc)] =
            decoderOf(coder.layout.dcTables[size_t(component.dc)], codes);
        if (!deriveCodes(coder.layout.acTables[size_t(component.ac)], codes))
            return false;
        acDecoders[size_t(component.ac)] =
            decoderOf(coder.layout.acTables[size_t(component.ac)], codes);
        dc[c] = &dcDecoders[size_t(component.dc)];
        ac[c] = &acDecoders[size_t(component.ac)];
    }
    // An MCU's codes take 10 blocks of 64 codes of 31 bits at most: 2480 bytes, which the
    // reader reads from its data without stuffed bytes, followed by zeros.
    constexpr std::size_t kMostMcuBytes = 2480;
    std::vector<unsigned char> plain(kMostMcuBytes + 64);
    std::array<CoefficientBlock, kMaxBlocksPerMcu> decoded{};
    std::array<CoefficientBlock, kMaxBlocksPerMcu> expected{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.constData());
    const std::size_t size = std::size_t(out.size());
    const std::size_t perMcu = std::size_t(index.blocksPerMcu());
    for (std::size_t n = 0; n < written.size(); ++n) {
        const WrittenMcu& w = written[n];
        // The MCU ends before the next one written begins.
        const std::size_t most = n + 1 < written.size() && written[n + 1].byte >= w.byte
                                     ? std::min(kMostMcuBytes, written[n + 1].byte - w.byte + 1)
                                     : kMostMcuBytes;
        std::size_t taken = 0;
        for (std::size_t i = w.byte; i < size && taken < most; ++i) {
            plain[taken++] = bytes[i];
            if (bytes[i] == 0xFF) {
                if (i + 1 >= size || bytes[i + 1] != 0) {
                    plain[--taken] = 0;
                    break; // a marker ends the data
                }
                ++i; // the zero stuffed after it
            }
        }
        std::fill(plain.begin() + std::ptrdiff_t(taken), plain.begin() + std::ptrdiff_t(taken) + 64,
                  0);
        std::array<int, 4> prediction = w.prediction;
        if (!decodeMcuAt(plain.data(), std::uint64_t(w.held), index.blockPlaces(), dc, ac,
                         prediction, decoded.data()))
            return false;
        const CoefficientBlock* want = nullptr;
        if (w.slot >= 0) {
            want = &blocks[size_t(w.slot) * perMcu];
        } else {
            index.decodeMcu(w.mcu, expected.data());
            want = expected.data();
        }
        if (!std::equal(want, want + perMcu, decoded.begin()))
            return false;
    }
    return true;
}

} // namespace

bool writeStream(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                 const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                 const Recoding* recoding) {
    const Coder coder(index, recoding);
    const bool copying = !recoding || recoding->keepsCodes;
    if (!coder.usable)
        return false;
    out.clear();
    // Room for the source's data with every byte stuffed, which the copying asks for (only the
    // pages written to are ever touched), so that the stream is never moved as it grows.
    out.reserve(qsizetype(2 * index.dataBytes() + 4096));
    BitmapMemory::adviseLargePages(out.data(), out.capacity());
    writeHeaders(coder.layout, out);
    std::vector<WrittenMcu> written;
    {
        BitWriter writer(out);
        std::array<int, 4> prediction{};
        auto noteWritten = [&](std::int64_t m, std::int32_t slot) {
            written.push_back({writer.byte(), writer.held(), prediction, m, slot});
        };

        const std::int64_t count = index.mcuCount();
        const std::int64_t interval = index.mcusPerInterval();
        std::array<CoefficientBlock, kMaxBlocksPerMcu> again{};
        for (std::size_t n = 0; n < index.intervalCount(); ++n) {
            if (n > 0) {
                writer.padToByte();
                writer.marker(static_cast<unsigned char>(0xD0 + ((n - 1) & 7)));
            }
            prediction.fill(0);
            bool afterReplaced = false;
            const std::int64_t first = std::int64_t(n) * interval;
            const std::int64_t last = std::min(count, first + interval);
            for (std::int64_t m = first; m < last;) {
                const std::int32_t slot = replacement[size_t(m)];
                if (slot >= 0) {
                    noteWritten(m, slot);
                    if (!coder.encode(writer, prediction,
                                      &blocks[size_t(slot) * size_t(index.blocksPerMcu())]))
                        return false;
                    afterReplaced = true;
                    ++m;
                    continue;
                }
                if (afterReplaced || !copying) {
                    // Its DC differences refer to the blocks before it, which changed; or
                    // no codes are copied at all.
                    noteWritten(m, -1);
                    index.decodeMcu(m, again.data());
                    if (!coder.encode(writer, prediction, again.data()))
                        return false;
                    afterReplaced = false;
                    ++m;
                    if (copying && m < last && replacement[size_t(m)] < 0)
                        noteWritten(m, -1); // the first copied after coded ones
                    continue;
                }
                std::int64_t end = m + 1;
                while (end < last && replacement[size_t(end)] < 0)
                    ++end;
                coder.copy(writer, index.mcuStart(m).bit,
                           end < last ? index.mcuStart(end).bit : index.intervalEnd(n));
                if (end < last)
                    for (std::size_t c = 0; c < 4; ++c)
                        prediction[c] = index.mcuStart(end).prediction[c];
                m = end;
            }
        }
        writer.padToByte();
        writer.marker(0xD9);
    }
    return readBack(coder, index, written, blocks, out);
}

bool writeRegion(const ScanIndex& index, int left, int top, int right, int bottom,
                 const Recoding& recoding, QByteArray& out) {
    if (left < 0 || top < 0 || right < left || bottom < top || right >= index.mcuColumns() ||
        bottom >= index.mcuRows())
        return false;
    const std::int64_t count = index.mcuCount();
    const std::int64_t interval = index.mcusPerInterval();
    // Where MCU m's codes end, and the DC predictions after it.
    auto end = [&](std::int64_t m) {
        return m + 1 < count && (m + 1) % interval != 0 ? index.mcuStart(m + 1).bit
                                                        : index.intervalEnd(size_t(m / interval));
    };
    std::array<CoefficientBlock, kMaxBlocksPerMcu> blocks{};
    auto predictionAfter = [&](std::int64_t m, std::array<int, 4>& prediction) {
        if (m + 1 < count && (m + 1) % interval != 0) {
            for (std::size_t c = 0; c < 4; ++c)
                prediction[c] = index.mcuStart(m + 1).prediction[c];
            return;
        }
        index.decodeMcu(m, blocks.data());
        const auto& places = index.blockPlaces();
        for (std::size_t b = 0; b < places.size(); ++b)
            prediction[size_t(places[b].component)] = blocks[b][0];
    };
    // With the source's own tables the codes of each row's MCUs are copied as they stand, but
    // for the first and any that begins a restart interval (their DC differences refer to
    // other blocks); when those tables lack a code one of these needs, every MCU is coded
    // with the tables recoding names.
    for (const Recoding* tables : {static_cast<const Recoding*>(nullptr), &recoding}) {
        Coder coder(index, tables);
        if (!coder.usable)
            continue;
        // The rectangle's pixels: it ends where the picture ends, or on an MCU edge.
        const std::int64_t unitWidth = index.mcuWidth();
        const std::int64_t unitHeight = index.mcuHeight();
        coder.layout.width =
            unsigned(std::min<std::int64_t>((right + 1) * unitWidth, index.layout().width) -
                     left * unitWidth);
        coder.layout.height =
            unsigned(std::min<std::int64_t>((bottom + 1) * unitHeight, index.layout().height) -
                     top * unitHeight);
        coder.layout.restartInterval = 0;
        out.clear();
        writeHeaders(coder.layout, out);
        bool coded = true;
        {
            BitWriter writer(out);
            std::array<int, 4> prediction{};
            std::int64_t copiedLast = -1;
            for (int row = top; row <= bottom && coded; ++row) {
                for (int column = left; column <= right; ++column) {
                    const std::int64_t m = std::int64_t(row) * index.mcuColumns() + column;
                    if (!tables && column > left && m % interval != 0) {
                        coder.copy(writer, index.mcuStart(m).bit, end(m));
                        copiedLast = m;
                        continue;
                    }
                    if (copiedLast >= 0)
                        predictionAfter(copiedLast, prediction);
                    copiedLast = -1;
                    index.decodeMcu(m, blocks.data());
                    if (!coder.encode(writer, prediction, blocks.data())) {
                        coded = false;
                        break;
                    }
                }
            }
            if (coded) {
                writer.padToByte();
                writer.marker(0xD9);
            }
        }
        if (coded)
            return true;
    }
    return false;
}

void writeStreamHeaders(const ScanLayout& layout, QByteArray& out) {
    writeHeaders(layout, out);
}

namespace {

// A symbol as the band coder keeps it between counting and coding: its table (DC 0-3, AC
// 4-7) << 24 | the symbol << 16 | its extra bits (their count is the symbol's low four bits).
using KeptSymbol = std::uint32_t;

// One band of MCUs for the band coder: its first MCU and the one after its last, the symbols
// its MCUs code per table, the symbols in order with where each MCU's end, its bits and
// where restart markers go in them.
struct Band {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::array<std::array<std::uint64_t, 256>, 8> counts{};
    std::vector<KeptSymbol> symbols;
    std::vector<std::uint32_t> mcuEnds; // per MCU: the end of its symbols
    std::array<int, 4> prediction{};    // the DC values before the first MCU
    PlainBits bits;
    // Per restart marker in the band: the bit of bits before which it goes.
    std::vector<std::uint64_t> markers;
    bool codable = true;
};

// Whether the entropy-coded data of out from byte start on is the bands' bits as they
// stand, stuffed, each restart marker in its place after ones to the byte, then the end of
// the picture.
bool joinedAsBands(const QByteArray& out, std::size_t start, const std::vector<Band>& bands) {
    // The data without stuffing, and where the markers stand in it.
    std::vector<unsigned char> plain;
    plain.reserve(std::size_t(out.size()) - start + 16);
    std::vector<std::pair<std::uint64_t, int>> markers;
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.constData());
    const std::size_t size = std::size_t(out.size());
    std::size_t i = start;
    for (; i + 1 < size; ++i) {
        // The bytes up to the next 0xFF as they stand.
        const void* found = std::memchr(bytes + i, 0xFF, size - 1 - i);
        const std::size_t next =
            found ? std::size_t(static_cast<const unsigned char*>(found) - bytes) : size - 1;
        plain.insert(plain.end(), bytes + i, bytes + next);
        i = next;
        if (i + 1 >= size)
            break;
        if (bytes[i + 1] == 0) {
            plain.push_back(0xFF);
            ++i;
            continue;
        }
        if (bytes[i + 1] == 0xD9)
            break;
        markers.emplace_back(std::uint64_t(plain.size()) * 8, bytes[i + 1]);
        ++i;
    }
    if (i + 2 != size)
        return false; // no end, or something after it
    const std::uint64_t plainBits = std::uint64_t(plain.size()) * 8;
    plain.resize(plain.size() + 16, 0);
    // Compares count bits of a at bit from with those of b at bit to.
    auto same = [](const unsigned char* a, std::uint64_t from, const unsigned char* b,
                   std::uint64_t to, std::uint64_t count) {
        BitReader x(a, from);
        BitReader y(b, to);
        for (std::uint64_t left = count; left > 0;) {
            const int n = int(std::min<std::uint64_t>(left, 56));
            x.refill();
            y.refill();
            if ((x.buffer >> (64 - n)) != (y.buffer >> (64 - n)))
                return false;
            x.consume(n);
            y.consume(n);
            left -= unsigned(n);
        }
        return true;
    };
    // The ones before a marker (or the end) that fill its byte.
    auto padded = [&](std::uint64_t at) {
        const int pad = int((8 - at % 8) % 8);
        if (pad == 0)
            return true;
        BitReader x(plain.data(), at);
        return (x.window() >> (32 - pad)) == (1u << pad) - 1;
    };
    std::uint64_t at = 0;
    std::size_t marker = 0;
    for (const Band& band : bands) {
        std::uint64_t from = 0;
        auto segment = [&](std::uint64_t to) {
            if (at + (to - from) > plainBits ||
                !same(plain.data(), at, band.bits.data(), from, to - from))
                return false;
            at += to - from;
            from = to;
            return true;
        };
        for (const std::uint64_t next : band.markers) {
            if (!segment(next) || !padded(at) || marker >= markers.size())
                return false;
            at = (at + 7) / 8 * 8;
            if (markers[marker].first != at || markers[marker].second != int(0xD0 + (marker & 7)))
                return false;
            ++marker;
        }
        if (!segment(band.bits.bits()))
            return false;
    }
    return marker == markers.size() && padded(at) && (at + 7) / 8 * 8 == plainBits;
}

} // namespace

namespace {

// Calls take(dc, component, symbol, extra bits, their count) for every symbol of the MCU
// whose codes begin at bit of coded's data, as they stand; false as soon as take gives false,
// or for bits that begin no code, or a block of more than 64 values.
template <typename Take>
bool keepCoded(const CodedMcus& coded, std::uint64_t bit, const Take& take,
               const std::vector<ScanIndex::BlockPlace>& places) {
    BitReader reader(coded.data, bit);
    for (const auto& place : places) {
        const auto c = size_t(place.component);
        if (!coded.dc[c] || !coded.ac[c])
            return false;
        reader.refill();
        std::uint32_t window = reader.window();
        int code = coded.dc[c]->symbol(window);
        if (code < 0)
            return false;
        int length = code >> 8;
        int s = code & 0xFF;
        if (s > 16 || !take(true, c, unsigned(s), s ? (window << length) >> (32 - s) : 0u, s))
            return false;
        reader.consume(length + s);
        for (int k = 1; k < 64; ++k) {
            reader.refill();
            window = reader.window();
            code = coded.ac[c]->symbol(window);
            if (code < 0)
                return false;
            length = code >> 8;
            const int r = (code >> 4) & 15;
            s = code & 15;
            if (!take(false, c, unsigned(code & 0xFF), s ? (window << length) >> (32 - s) : 0u, s))
                return false;
            reader.consume(length + s);
            if (s) {
                k += r;
                if (k > 63)
                    return false;
            } else if (r == 15) {
                k += 15;
            } else {
                break; // end of block
            }
        }
    }
    return true;
}

} // namespace

int bandThreads(std::size_t bytes) {
    if (std::uint64_t(bytes) * 8 < kSplitFromBits)
        return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}

bool writeWithOwnTables(const ScanLayout& layout, const std::vector<ScanIndex::BlockPlace>& places,
                        const McuBlocks& blocksOf, int threads, QByteArray& out,
                        const CodedMcus* coded) {
    if (layout.components.empty() || places.empty() || places.size() > size_t(kMaxBlocksPerMcu))
        return false;
    for (const auto& c : layout.components)
        if (c.dc < 0 || c.dc > 3 || c.ac < 0 || c.ac > 3)
            return false;
    for (const auto& place : places)
        if (place.component < 0 || size_t(place.component) >= layout.components.size())
            return false;
    // The MCU grid as the index has it.
    int unitWidth = 8;
    int unitHeight = 8;
    if (layout.components.size() > 1) {
        for (const auto& c : layout.components) {
            unitWidth = std::max(unitWidth, 8 * c.h);
            unitHeight = std::max(unitHeight, 8 * c.v);
        }
    }
    const std::int64_t count = ((std::int64_t(layout.width) + unitWidth - 1) / unitWidth) *
                               ((std::int64_t(layout.height) + unitHeight - 1) / unitHeight);
    if (count <= 0)
        return false;
    const std::int64_t interval = layout.restartInterval ? layout.restartInterval : count;

    // Bands of whole intervals, as even as they come.
    const std::int64_t intervals = (count + interval - 1) / interval;
    const std::int64_t unitsPerBand = interval < count ? interval : 1;
    const std::int64_t units = interval < count ? intervals : count;
    const int bandCount = int(std::clamp<std::int64_t>(threads, 1, units));
    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    for (int n = 0; n < bandCount; ++n) {
        bands[size_t(n)].first = std::min(count, units * n / bandCount * unitsPerBand);
        bands[size_t(n)].end = std::min(count, units * (n + 1) / bandCount * unitsPerBand);
    }
    const std::size_t perMcu = places.size();

    // Every band's symbols, counted and kept in order, after the DC values of the MCU
    // before it (none where an interval begins).
    onThreads(bandCount, [&](int n) {
        Band& band = bands[size_t(n)];
        std::array<CoefficientBlock, kMaxBlocksPerMcu> mcu{};
        if (band.first % interval != 0) {
            blocksOf(band.first - 1, mcu.data());
            for (std::size_t b = 0; b < perMcu; ++b)
                band.prediction[size_t(places[b].component)] = mcu[b][0];
        }
        std::array<int, 4> prediction = band.prediction;
        band.mcuEnds.reserve(size_t(band.end - band.first));
        band.symbols.reserve(size_t(band.end - band.first) * perMcu * 16);
        auto keep = [&](bool dc, std::size_t c, unsigned symbol, std::uint32_t extra, int bits) {
            // 8-bit samples give DC differences of 11 bits and AC values of 10 at most.
            if (bits > (dc ? 11 : 10))
                return false;
            const auto& component = layout.components[c];
            const unsigned table = unsigned(dc ? component.dc : 4 + component.ac);
            ++band.counts[table][symbol];
            band.symbols.push_back(KeptSymbol(table << 24 | symbol << 16 | extra));
            return true;
        };
        // Whether prediction lags behind: MCUs read from their codes leave it as it was.
        bool behind = false;
        for (std::int64_t m = band.first; m < band.end; ++m) {
            if (m % interval == 0) {
                prediction.fill(0);
                behind = false;
            }
            std::uint64_t bit = 0;
            if (coded && coded->at(m, bit)) {
                if (!keepCoded(*coded, bit, keep, places)) {
                    band.codable = false;
                    return;
                }
                behind = true;
            } else {
                if (behind) {
                    blocksOf(m - 1, mcu.data());
                    for (std::size_t b = 0; b < perMcu; ++b)
                        prediction[size_t(places[b].component)] = mcu[b][0];
                    behind = false;
                }
                blocksOf(m, mcu.data());
                if (!forEachSymbol(places, prediction, mcu.data(), keep)) {
                    band.codable = false;
                    return;
                }
            }
            if (band.symbols.size() > UINT32_MAX) {
                band.codable = false;
                return;
            }
            band.mcuEnds.push_back(std::uint32_t(band.symbols.size()));
        }
    });
    if (std::any_of(bands.begin(), bands.end(), [](const Band& b) { return !b.codable; }))
        return false;

    // The tables, made from all the bands' symbols.
    Recoding own;
    std::array<bool, 8> used{};
    for (const auto& c : layout.components) {
        used[size_t(c.dc)] = true;
        used[size_t(4 + c.ac)] = true;
        own.tables.emplace_back(c.dc, c.ac);
    }
    std::array<HuffmanEncoder, 8> encoders{};
    std::array<HuffmanDecoder, 8> decoders{};
    for (std::size_t table = 0; table < 8; ++table) {
        if (!used[table])
            continue;
        std::array<std::uint64_t, 256> counts{};
        for (const Band& band : bands)
            for (std::size_t symbol = 0; symbol < 256; ++symbol)
                counts[symbol] += band.counts[table][symbol];
        HuffmanTable& made = table < 4 ? own.dcTables[table] : own.acTables[table - 4];
        made = optimalTable(counts);
        CanonicalCodes codes;
        if (!deriveCodes(made, codes))
            return false;
        encoders[table] = encoderOf(made, codes);
        decoders[table] = decoderOf(made, codes);
    }
    const Coder coder(layout, places, nullptr, &own);
    if (!coder.usable)
        return false;

    // Every band coded into bits of its own from its symbols, then read back: the bits decode
    // with the tables to the very symbols they were coded from, and so to the blocks.
    onThreads(bandCount, [&](int n) {
        Band& band = bands[size_t(n)];
        // The band's size is known from its counts: its memory taken at once.
        std::uint64_t bits = 0;
        for (std::size_t table = 0; table < 8; ++table)
            for (std::size_t symbol = 0; symbol < 256; ++symbol)
                bits += band.counts[table][symbol] *
                        std::uint64_t(encoders[table].size[symbol] + (symbol & 15));
        band.bits.reserve(std::size_t(bits / 8 + 64));
        std::size_t s = 0;
        for (std::int64_t m = band.first; m < band.end; ++m) {
            if (m % interval == 0 && m > 0)
                band.markers.push_back(band.bits.bits());
            const std::size_t last = band.mcuEnds[size_t(m - band.first)];
            band.bits.reserve((last - s) * 4 + 8);
            for (; s < last; ++s) {
                const KeptSymbol k = band.symbols[s];
                const HuffmanEncoder& e = encoders[k >> 24];
                const unsigned symbol = (k >> 16) & 0xFF;
                const int extraBits = int(symbol & 15);
                if (e.size[symbol] == 0) {
                    band.codable = false;
                    return;
                }
                band.bits.put(std::uint32_t(e.code[symbol]) << extraBits | (k & 0xFFFF),
                              e.size[symbol] + extraBits);
            }
        }
        band.bits.finish();

        // Symbol by symbol with the decoder of its table: the code, then its extra bits;
        // each restart marker's place where an interval's first MCU begins.
        BitReader reader(band.bits.data(), 0);
        std::size_t marker = 0;
        s = 0;
        for (std::int64_t m = band.first; m < band.end; ++m) {
            if (m % interval == 0 && m > 0 &&
                (marker >= band.markers.size() || band.markers[marker++] != reader.pos())) {
                band.codable = false;
                return;
            }
            const std::size_t last = band.mcuEnds[size_t(m - band.first)];
            for (; s < last; ++s) {
                const KeptSymbol k = band.symbols[s];
                reader.refill();
                const std::uint32_t window = reader.window();
                const int code = decoders[k >> 24].symbol(window);
                const unsigned symbol = (k >> 16) & 0xFF;
                const int extraBits = int(symbol & 15);
                if (code < 0 || unsigned(code & 0xFF) != symbol) {
                    band.codable = false;
                    return;
                }
                const int length = code >> 8;
                if (extraBits && ((window << length) >> (32 - extraBits)) != (k & 0xFFFF)) {
                    band.codable = false;
                    return;
                }
                reader.consume(length + extraBits);
            }
        }
        if (reader.pos() != band.bits.bits()) {
            band.codable = false;
            return;
        }
        band.symbols = std::vector<KeptSymbol>();
        band.mcuEnds = std::vector<std::uint32_t>();
    });
    if (std::any_of(bands.begin(), bands.end(), [](const Band& b) { return !b.codable; }))
        return false;

    // The bands joined, and the stream checked to hold them as they stand.
    out.clear();
    writeHeaders(coder.layout, out);
    const std::size_t dataStart = std::size_t(out.size());
    {
        std::uint64_t total = 0;
        for (const Band& band : bands)
            total += band.bits.bits() / 8 + 1;
        out.reserve(qsizetype(dataStart + total + total / 64 + 4096));
        BitWriter writer(out);
        std::int64_t restarts = 0;
        for (const Band& band : bands) {
            std::uint64_t from = 0;
            for (const std::uint64_t at : band.markers) {
                copyBits(writer, band.bits.data(), from, at);
                writer.padToByte();
                writer.marker(static_cast<unsigned char>(0xD0 + (restarts++ & 7)));
                from = at;
            }
            copyBits(writer, band.bits.data(), from, band.bits.bits());
        }
        writer.padToByte();
        writer.marker(0xD9);
    }
    return joinedAsBands(out, dataStart, bands);
}

bool writeStreamWithOwnTables(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                              const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                              int threads) {
    if (replacement.size() != size_t(index.mcuCount()))
        return false;
    const std::size_t perMcu = std::size_t(index.blocksPerMcu());
    const McuBlocks blocksOf = [&](std::int64_t m, CoefficientBlock* mcu) {
        const std::int32_t slot = replacement[size_t(m)];
        if (slot >= 0)
            std::copy_n(blocks.begin() + std::ptrdiff_t(size_t(slot) * perMcu), perMcu, mcu);
        else
            index.decodeMcu(m, mcu);
    };
    // The source's decoders, for the MCUs whose DC values follow on the source's: those that
    // stay, after one that stays or where an interval begins.
    const ScanLayout& layout = index.layout();
    std::array<HuffmanDecoder, 8> decoders{};
    CodedMcus coded;
    coded.data = index.data();
    for (std::size_t c = 0; c < layout.components.size(); ++c) {
        for (const bool dc : {true, false}) {
            const int number = dc ? layout.components[c].dc : layout.components[c].ac;
            const HuffmanTable& table =
                dc ? layout.dcTables[size_t(number)] : layout.acTables[size_t(number)];
            CanonicalCodes codes;
            if (!table.present || !deriveCodes(table, codes))
                return false;
            HuffmanDecoder& decoder = decoders[size_t(number + (dc ? 0 : 4))];
            decoder = decoderOf(table, codes);
            (dc ? coded.dc : coded.ac)[c] = &decoder;
        }
    }
    const std::int64_t interval = index.mcusPerInterval();
    coded.at = [&](std::int64_t m, std::uint64_t& bit) {
        if (replacement[size_t(m)] >= 0 || (m % interval != 0 && replacement[size_t(m - 1)] >= 0))
            return false;
        bit = index.mcuStart(m).bit;
        return true;
    };
    return writeWithOwnTables(layout, index.blockPlaces(), blocksOf,
                              threads > 0 ? threads : bandThreads(index.dataBytes()), out, &coded);
}

} // namespace tessarin::jpeg
