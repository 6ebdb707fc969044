#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/ScanLayout.h"

// The entropy-coded data of a sequential, Huffman-coded JPEG with one scan over all its
// components, taken apart MCU by MCU without decoding a pixel: where each MCU's codes
// begin and what the DC predictions are there. With that index the codes of MCUs that
// stay as they are can be copied bit for bit into a new stream (ScanWriter.h), and only
// the MCUs that change are coded again.
//
// An index keeps its own copy of the data; it refuses what it does not take with false
// and throws nothing but std::bad_alloc. Reading may use further threads of its own for
// the time of read(); a read index may be used from any thread, not read again meanwhile.
namespace tessarin::jpeg {

// The default of ScanReadOptions::splitFromBits, which every road of the programs takes:
// half a megabyte of data.
inline constexpr std::uint64_t kSplitFromBits = std::uint64_t(4) << 20;

// The most threads one reading takes apart its data on.
inline constexpr int kMostReadThreads = 4;

struct ScanReadOptions {
    // From this many bits of data on, read() takes it apart on several threads, one more for
    // every further this many bits, up to threads: with restart markers each thread takes an
    // equal share of the data in whole intervals; without them each further thread reads from
    // its share's beginning as if an MCU began there, and the first, having read to that
    // place, takes the index over from where the two are in step (checked, so the index is
    // the one a single thread makes), and so on to the end. 0 reaches the threads with the
    // smallest pictures, UINT64_MAX keeps to one.
    std::uint64_t splitFromBits = kSplitFromBits;
    // The most threads: 0 for as many as the machine has cores for the readings running at
    // the time in the process (each counts itself), kMostReadThreads at most.
    int threads = 0;
};

class ScanIndex {
public:
    // Takes the entropy-coded data of file (size bytes) apart. False for anything it does
    // not take: a layout it does not know, a code no table has, data that ends early or
    // holds more than the MCUs, a restart marker out of its place, any marker but the end
    // of the picture after the data, fill bytes (0xFF) before a stuffed zero.
    bool read(const ScanLayout& layout, const unsigned char* file, std::size_t size,
              const ScanReadOptions& options = {});

    const ScanLayout& layout() const { return m_layout; }
    int mcuColumns() const { return m_columns; }
    int mcuRows() const { return m_rows; }
    std::int64_t mcuCount() const { return std::int64_t(m_columns) * m_rows; }
    // The pixels an MCU covers across and down.
    int mcuWidth() const;
    int mcuHeight() const;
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
    // The same in coding order, as they are decoded.
    void decodeMcu(std::int64_t mcu, ZigzagBlock* blocks) const;

    // Where the codes of an MCU begin (a bit of data()) and the DC predictions there.
    struct McuStart {
        std::uint64_t bit = 0;
        std::array<std::int16_t, 4> prediction{};
    };
    const McuStart& mcuStart(std::int64_t mcu) const { return m_starts[size_t(mcu)]; }
    // The index of data whose writer knows it (TurnedJpeg.h): as read() makes it, with the
    // starts of the MCUs, the bits where each interval's last MCU ends and the lowest and
    // highest DC value given instead of decoded (on the calling thread). False for what read()
    // refuses before decoding, or starts and ends that do not lie in order within their
    // intervals' data; the codes themselves are taken on trust.
    bool adopt(const ScanLayout& layout, const unsigned char* file, std::size_t size,
               std::vector<McuStart> starts, std::vector<std::uint64_t> intervalEnd, int dcLow,
               int dcHigh);
    // The restart intervals (one without restart markers), the MCUs of each (the last may
    // hold fewer), and the bit where the last MCU of interval n ends.
    std::size_t intervalCount() const { return m_intervalEnd.size(); }
    std::int64_t mcusPerInterval() const;
    std::uint64_t intervalEnd(std::size_t n) const { return m_intervalEnd[n]; }
    // The data as BitReader.h reads it: its bytes, padding included.
    const unsigned char* data() const { return m_data.data(); }
    std::size_t dataBytes() const { return m_data.size(); }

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

    // How many threads the last read() took apart the data on (ScanReadOptions).
    int threads() const { return m_threads; }
    // Of those threads without restart markers, how many gave the index of their share (a
    // reading from a guessed place that never fell in step leaves its share to the others).
    int sharesTakenOver() const { return m_taken; }

private:
    // The layout's frame and tables: the MCUs, their blocks and the decoders.
    bool takeLayout(const ScanLayout& layout);
    bool unstuff(const unsigned char* file, std::size_t size);
    // decodeMcu for either kind of block.
    template <typename Block> void decodeMcuInto(std::int64_t mcu, Block* blocks) const;
    bool decodeAll(const ScanReadOptions& options);
    // How many threads a reading with options takes the data apart on.
    int readThreads(const ScanReadOptions& options) const;
    // The MCUs of restart interval n (or of the whole data without restart markers), on
    // one thread; their DC values widen range.
    bool decodeInterval(std::int64_t n, ValueRange& range);
    // The data without restart markers on parts threads (see ScanReadOptions).
    bool decodeSplit(ValueRange& range, int parts);
    // The restart intervals on parts threads, each taking an equal share of the data.
    bool decodeIntervals(int parts);
    // Per component of the scan: its DC and AC decoders and the AC pass-over table.
    struct ScanTables {
        std::array<const HuffmanDecoder*, 4> dc{};
        std::array<const HuffmanDecoder*, 4> ac{};
        std::array<const std::uint32_t*, 4> skip{};
    };
    ScanTables scanTables() const;

    ScanLayout m_layout;
    int m_columns = 0;
    int m_rows = 0;
    int m_blocksPerMcu = 0;
    std::vector<BlockPlace> m_places;
    std::array<HuffmanDecoder, 4> m_dcDecoders{};
    std::array<HuffmanDecoder, 4> m_acDecoders{};
    // Per AC table: the pass-over table that reading the index takes instead of decoding
    // symbol by symbol.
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
    int m_threads = 0;
    int m_taken = 0;
};

// Decodes the MCU whose codes begin at bit of data (as BitReader.h reads it: no stuffed
// bytes, and readable eight bytes past the MCU's end) with each component's DC and AC
// decoders, the DC values following on prediction (which then holds the MCU's). False for
// bits that begin no code of a table or a value out of range.
bool decodeMcuAt(const unsigned char* data, std::uint64_t bit,
                 const std::vector<ScanIndex::BlockPlace>& places,
                 const std::array<const HuffmanDecoder*, 4>& dc,
                 const std::array<const HuffmanDecoder*, 4>& ac, std::array<int, 4>& prediction,
                 CoefficientBlock* blocks);

} // namespace tessarin::jpeg
