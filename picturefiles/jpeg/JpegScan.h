#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <QByteArray>

namespace tessarin {

// The entropy-coded data of a sequential, Huffman-coded JPEG with one scan over all its
// components, taken apart MCU by MCU without decoding a pixel: where each MCU's codes
// begin and what the DC predictions are there. With that index the codes of MCUs that
// stay as they are can be copied bit for bit into a new stream, and only the MCUs that
// change (and the first one after each, whose DC difference refers to a changed block) are
// coded again, with the file's own Huffman tables.

// One block of quantised coefficients in natural (row by row) order.
using CoefficientBlock = std::array<std::int16_t, 64>;

struct HuffmanTable {
    bool present = false;
    std::array<std::uint8_t, 17> bits{}; // bits[l]: how many codes of length l (1..16)
    std::array<std::uint8_t, 256> values{};
};

struct QuantTable {
    bool present = false;
    std::array<std::uint16_t, 64> values{}; // natural order
};

// What the frame and scan headers of the file say, as far as the scan needs it.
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

class JpegScan {
public:
    // Takes the entropy-coded data of file (size bytes) apart. False for anything it does
    // not take: a layout it does not know, a code no table has, data that ends early or
    // holds more than the MCUs, a restart marker out of its place, any marker but the end
    // of the picture after the data.
    bool read(const ScanLayout& layout, const unsigned char* file, std::size_t size);

    // Data of at least this many bits is taken apart on two threads: with restart markers
    // each thread takes half the intervals; without them a second thread reads from the
    // middle of the data as if an MCU began there, and the first, having read to the
    // middle, takes its index over from where the two are in step (checked, so the index
    // is the one a single thread makes). Tests and the fuzzer lower it to reach the second
    // thread with small pictures.
    static std::atomic<std::uint64_t> splitFrom;

    const ScanLayout& layout() const { return m_layout; }
    int mcuColumns() const { return m_columns; }
    int mcuRows() const { return m_rows; }
    std::int64_t mcuCount() const { return std::int64_t(m_columns) * m_rows; }
    int blocksPerMcu() const { return m_blocksPerMcu; }
    // For each block of an MCU in coding order: its component's place in the scan and
    // the block's column and row within the MCU.
    struct BlockPlace {
        int component = 0;
        int across = 0;
        int down = 0;
    };
    const std::vector<BlockPlace>& blockPlaces() const { return m_places; }

    // The coefficients of MCU mcu (blocksPerMcu() blocks, DC values absolute).
    void decodeMcu(std::int64_t mcu, CoefficientBlock* blocks) const;

    // The whole stream, from SOI to EOI, with the source's tables: a JFIF segment, the
    // quantisation and Huffman tables, frame, restart interval and scan headers, then the
    // entropy-coded data in which every MCU with replacement[mcu] >= 0 is coded from
    // blocks[replacement[mcu] * blocksPerMcu()] and every other MCU keeps its codes. False
    // when a replaced block needs a code the source's tables do not have, or a value no
    // code can take; out is then incomplete.
    //
    // With recoding, no codes are copied: every MCU is coded with the tables recoding
    // names (their numbers per component of the scan and the tables), which the headers
    // then carry instead of the source's. Tables that have a code for every value (the
    // standard ones) take any picture the source's tables could not.
    struct Recoding {
        std::vector<std::pair<int, int>> tables; // per component of the scan: DC, AC number
        std::array<HuffmanTable, 4> dcTables{};
        std::array<HuffmanTable, 4> acTables{};
    };
    bool write(const std::vector<std::int32_t>& replacement,
               const std::vector<CoefficientBlock>& blocks, QByteArray& out,
               const Recoding* recoding = nullptr) const;

    // A stream of its own, a picture of the MCUs in columns left to right and rows top to
    // bottom (as many pixels as they hold of the picture), no restart markers: with the
    // source's tables and codes where they serve, else every MCU coded with the tables
    // recoding names. False when a value has no code in either.
    bool writeRegion(int left, int top, int right, int bottom, const Recoding& recoding,
                     QByteArray& out) const;

    // The widest values: the largest magnitude category of an AC coefficient the tables
    // can code and the lowest and highest DC value read. Blocks of 8-bit samples keep DC values
    // within -1024..1023 and AC values within 10 bits, which is all an encoder for such samples
    // (the standard tables among them) can code.
    struct ValueRange {
        int widestAc = 0;
        int dcLow = 0;
        int dcHigh = 0;
    };
    const ValueRange& valueRange() const { return m_range; }
    bool valuesCodable() const {
        return m_range.widestAc <= 10 && m_range.dcLow >= -1024 && m_range.dcHigh <= 1023;
    }

private:
    class Coder;
    int maxH() const;
    int maxV() const;

    struct Decoder {
        std::array<std::uint16_t, 512> look{}; // 9-bit lookahead: length << 8 | value, 0 if longer
        std::array<std::int32_t, 18> maxCode{};
        std::array<std::int32_t, 17> valueOffset{};
        std::array<std::uint8_t, 256> values{};
    };
    struct Encoder {
        std::array<std::uint16_t, 256> code{};
        std::array<std::uint8_t, 256> size{}; // 0: no code for the symbol
    };
    struct McuStart {
        std::uint64_t bit = 0; // in the data without stuffed bytes and markers
        std::array<std::int16_t, 4> prediction{};
    };

    // The codes of table's values from its derived sizes and codes.
    static void fillEncoder(const HuffmanTable& table, const std::vector<int>& sizes,
                            const std::vector<std::uint32_t>& codes, Encoder& e);
    // The pass-over table of an AC decoder, which reading the index takes instead of
    // decoding symbol by symbol.
    static void fillSkip(const Decoder& d, std::vector<std::uint32_t>& skip);
    bool unstuff(const unsigned char* file, std::size_t size);
    bool decodeAll();
    // The MCUs of restart interval n (or of the whole data without restart markers), on
    // one thread; their DC values widen range.
    bool decodeInterval(std::int64_t n, ValueRange& range);
    // The data without restart markers on two threads (see splitFrom).
    bool decodeSplit(ValueRange& range);
    std::int64_t mcusPerInterval() const;
    // Per component of the scan: its DC and AC decoders and the AC pass-over table.
    struct ScanTables {
        std::array<const Decoder*, 4> dc{};
        std::array<const Decoder*, 4> ac{};
        std::array<const std::uint32_t*, 4> skip{};
    };
    ScanTables scanTables() const;
    static void writeHeaders(const ScanLayout& layout, QByteArray& out);

    ScanLayout m_layout;
    int m_columns = 0;
    int m_rows = 0;
    int m_blocksPerMcu = 0;
    std::vector<BlockPlace> m_places;
    std::array<Decoder, 4> m_dcDecoders{};
    std::array<Decoder, 4> m_acDecoders{};
    std::array<Encoder, 4> m_dcEncoders{};
    std::array<Encoder, 4> m_acEncoders{};
    std::array<std::vector<std::uint32_t>, 4> m_acSkips{};
    // The entropy-coded bytes with stuffing and restart markers taken out, followed by
    // zero bytes so that reading past a damaged MCU's end stays inside.
    std::vector<unsigned char> m_data;
    std::uint64_t m_dataBits = 0;
    // Bit positions where each restart interval's data begins and where its last MCU ends.
    std::vector<std::uint64_t> m_intervalBegin;
    std::vector<std::uint64_t> m_intervalEnd;
    std::vector<McuStart> m_starts;
    ValueRange m_range;
};

} // namespace tessarin
