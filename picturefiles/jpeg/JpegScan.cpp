#include "picturefiles/jpeg/JpegScan.h"

#include "picturefiles/BitmapMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace tessarin {

namespace {

// The natural place of the k-th coefficient in coding (zigzag) order.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Zero bytes after the data: more than the longest MCU can read (ten blocks of 64 codes
// of at most 16 + 15 bits), so that a damaged MCU is caught after it without reading
// outside.
constexpr std::size_t kPadding = 4096;
constexpr int kMaxBlocksPerMcu = 10;
// The bits a pass-over entry looks at, and its flag for a run of symbols that ends with the
// end of the block.
constexpr int kSkipBits = 12;
constexpr std::uint32_t kSkipEndsBlock = 0x10000;

std::uint64_t bigEndian64(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return __builtin_bswap64(x);
}

// Reads bits in order through a 64-bit buffer that is topped up before every code, so
// that the next code and its magnitude bits always lie in its top 32 bits.
struct BitReader {
    const unsigned char* data;
    const unsigned char* next;
    std::uint64_t buffer = 0; // count valid bits, most significant first
    int count = 0;

    BitReader(const unsigned char* bytes, std::uint64_t bit)
        : data(bytes), next(bytes + (bit >> 3)) {
        refill();
        consume(int(bit & 7));
    }
    // Loads whole bytes until at least 56 bits are held; the bits below them are the
    // following bytes' own, so loading them again changes nothing.
    void refill() {
        buffer |= bigEndian64(next) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    std::uint32_t window() const { return std::uint32_t(buffer >> 32); }
    void consume(int n) {
        buffer <<= n;
        count -= n;
    }
    std::uint64_t pos() const { return std::uint64_t(next - data) * 8 - unsigned(count); }
};

// The value of s magnitude bits as the JPEG coding gives them.
int extend(std::uint32_t v, int s) {
    return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v);
}

int bitLength(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// The codes and lengths of a table's symbols in table order, as the standard derives
// them; false for a table whose codes do not fit their lengths.
bool deriveCodes(const HuffmanTable& table, std::vector<int>& sizes,
                 std::vector<std::uint32_t>& codes) {
    sizes.clear();
    codes.clear();
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.bits[length]; ++i) {
            if (sizes.size() >= 256)
                return false;
            sizes.push_back(length);
        }
    }
    std::uint32_t code = 0;
    std::size_t p = 0;
    int length = sizes.empty() ? 0 : sizes[0];
    while (p < sizes.size()) {
        while (p < sizes.size() && sizes[p] == length) {
            codes.push_back(code++);
            ++p;
        }
        // No code may be all ones.
        if (code >= (1u << length))
            return false;
        code <<= 1;
        ++length;
    }
    return true;
}

} // namespace

void JpegScan::fillEncoder(const HuffmanTable& table, const std::vector<int>& sizes,
                           const std::vector<std::uint32_t>& codes, Encoder& e) {
    e = Encoder();
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const std::uint8_t value = table.values[p];
        // A value listed twice keeps its first code.
        if (e.size[value] == 0) {
            e.code[value] = std::uint16_t(codes[p]);
            e.size[value] = std::uint8_t(sizes[p]);
        }
    }
}

bool JpegScan::read(const ScanLayout& layout, const unsigned char* file, std::size_t size) {
    m_layout = layout;
    const auto& components = m_layout.components;
    if (components.empty() || components.size() > 4 || layout.width == 0 || layout.height == 0 ||
        layout.dataStart > size)
        return false;
    int maxH = 1;
    int maxV = 1;
    for (const auto& c : components) {
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant < 0 || c.quant > 3 || c.dc < 0 ||
            c.dc > 3 || c.ac < 0 || c.ac > 3 || !layout.quantTables[size_t(c.quant)].present)
            return false;
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    m_places.clear();
    if (components.size() == 1) {
        // A scan of one component codes its blocks one by one, whatever the sampling.
        m_places.push_back({0, 0, 0});
        m_columns = int((std::int64_t(layout.width) + 7) / 8);
        m_rows = int((std::int64_t(layout.height) + 7) / 8);
    } else {
        for (std::size_t i = 0; i < components.size(); ++i)
            for (int down = 0; down < components[i].v; ++down)
                for (int across = 0; across < components[i].h; ++across)
                    m_places.push_back({int(i), across, down});
        if (m_places.size() > size_t(kMaxBlocksPerMcu))
            return false;
        m_columns = int((std::int64_t(layout.width) + 8 * maxH - 1) / (8 * maxH));
        m_rows = int((std::int64_t(layout.height) + 8 * maxV - 1) / (8 * maxV));
    }
    m_blocksPerMcu = int(m_places.size());

    std::vector<int> sizes;
    std::vector<std::uint32_t> codes;
    // The widest AC value any code of the tables can carry.
    int widestAc = 0;
    for (const auto& c : components) {
        for (const bool dc : {true, false}) {
            const int number = dc ? c.dc : c.ac;
            const HuffmanTable& table =
                dc ? layout.dcTables[size_t(number)] : layout.acTables[size_t(number)];
            if (!table.present || !deriveCodes(table, sizes, codes))
                return false;
            Decoder& d = dc ? m_dcDecoders[size_t(number)] : m_acDecoders[size_t(number)];
            Encoder& e = dc ? m_dcEncoders[size_t(number)] : m_acEncoders[size_t(number)];
            d = Decoder();
            std::size_t p = 0;
            for (int length = 1; length <= 16; ++length) {
                if (table.bits[length] == 0) {
                    d.maxCode[length] = -1;
                    continue;
                }
                d.valueOffset[length] = int(p) - int(codes[p]);
                p += table.bits[length];
                d.maxCode[length] = int(codes[p - 1]);
            }
            d.maxCode[17] = 0x7FFFFFFF;
            fillEncoder(table, sizes, codes, e);
            for (p = 0; p < sizes.size(); ++p) {
                const std::uint8_t value = table.values[p];
                // A DC category beyond 15 has no meaning; the library refuses such tables.
                if (dc && value > 15)
                    return false;
                d.values[p] = value;
                if (sizes[p] <= 9) {
                    const std::uint32_t first = codes[p] << (9 - sizes[p]);
                    for (std::uint32_t i = 0; i < (1u << (9 - sizes[p])); ++i)
                        d.look[first + i] = std::uint16_t(sizes[p] << 8 | value);
                }
                if (!dc)
                    widestAc = std::max(widestAc, value & 15);
            }
            if (!dc)
                fillSkip(d, m_acSkips[size_t(number)]);
        }
    }
    m_range = ValueRange();
    m_range.widestAc = widestAc;
    return unstuff(file, size) && decodeAll();
}

void JpegScan::fillSkip(const Decoder& d, std::vector<std::uint32_t>& skip) {
    // For every kSkipBits-bit start of the data: the whole AC symbols (code and magnitude
    // bits) it holds, as the bits they take, how far they move the place in the block and
    // whether the last ends the block; they stop at the first code that is not whole
    // within the bits. 0 for no whole symbol.
    skip.assign(std::size_t(1) << kSkipBits, 0);
    for (std::uint32_t index = 0; index < skip.size(); ++index) {
        int used = 0;
        int advance = 0;
        bool ends = false;
        while (advance < 64) {
            const int left = kSkipBits - used;
            int length = 0;
            int value = -1;
            for (int l = 1; l <= left; ++l) {
                const auto code = std::int32_t((index >> (left - l)) & ((1u << l) - 1));
                if (code <= d.maxCode[size_t(l)]) {
                    const int at = code + d.valueOffset[size_t(l)];
                    if (at >= 0 && at < 256) {
                        length = l;
                        value = d.values[size_t(at)];
                    }
                    break;
                }
            }
            if (value < 0 || used + length + (value & 15) > kSkipBits)
                break;
            used += length + (value & 15);
            if (value & 15) {
                advance += (value >> 4) + 1;
            } else if ((value >> 4) == 15) {
                advance += 16;
            } else {
                ends = true;
                break;
            }
        }
        if (used > 0)
            skip[index] =
                std::uint32_t(used) | std::uint32_t(advance) << 8 | (ends ? kSkipEndsBlock : 0);
    }
}

bool JpegScan::unstuff(const unsigned char* file, std::size_t size) {
    m_data.clear();
    m_intervalBegin.assign(1, 0);
    m_data.reserve(size - m_layout.dataStart + kPadding);
    // Filled at once, as a file read whole is: on 2 MiB pages where the system has them.
    BitmapMemory::adviseLargePages(m_data.data(), qsizetype(m_data.capacity()));
    std::size_t i = m_layout.dataStart;
    int nextRestart = 0;
    for (;;) {
        const auto* ff = static_cast<const unsigned char*>(std::memchr(file + i, 0xFF, size - i));
        if (!ff)
            return false; // no end marker
        const std::size_t at = std::size_t(ff - file);
        m_data.insert(m_data.end(), file + i, file + at);
        std::size_t k = at + 1;
        while (k < size && file[k] == 0xFF) // fill bytes
            ++k;
        if (k >= size)
            return false;
        const unsigned char marker = file[k];
        i = k + 1;
        if (marker == 0x00) {
            m_data.push_back(0xFF);
        } else if (marker >= 0xD0 && marker <= 0xD7) {
            if (m_layout.restartInterval == 0 || marker != 0xD0 + nextRestart)
                return false;
            nextRestart = (nextRestart + 1) & 7;
            m_intervalBegin.push_back(std::uint64_t(m_data.size()) * 8);
        } else if (marker == 0xD9) {
            break;
        } else {
            return false; // another scan, a line count, anything else: not taken here
        }
    }
    m_dataBits = std::uint64_t(m_data.size()) * 8;
    m_data.resize(m_data.size() + kPadding, 0);
    return true;
}

namespace {

// The DC predictions of a reading from the start of an interval: every value within the
// range the library accepts, and the lowest and highest kept in range.
struct CheckedPredictions {
    std::array<int, 4> value{};
    JpegScan::ValueRange* range = nullptr;

    bool add(std::size_t c, int difference) {
        const int dc = value[c] + difference;
        if (dc < -32768 || dc > 32767)
            return false;
        value[c] = dc;
        range->dcLow = std::min(range->dcLow, dc);
        range->dcHigh = std::max(range->dcHigh, dc);
        return true;
    }
};

// The DC predictions of a reading from a guessed place: relative to predictions not known
// yet, so unchecked, with each component's lowest and highest value since the last reset.
struct RelativePredictions {
    std::array<std::int64_t, 4> value{};
    std::array<std::int64_t, 4> low{};
    std::array<std::int64_t, 4> high{};

    RelativePredictions() { resetSpan(); }
    bool add(std::size_t c, int difference) {
        value[c] += difference;
        low[c] = std::min(low[c], value[c]);
        high[c] = std::max(high[c], value[c]);
        return true;
    }
    void resetSpan() {
        low.fill(std::numeric_limits<std::int64_t>::max());
        high.fill(std::numeric_limits<std::int64_t>::min());
    }
};

// Decodes one MCU from reader with the predictions in prediction; with Store the
// coefficients go to blocks. False for a code no table has or a value out of range.
template <bool Store, typename Tables, typename Predictions>
bool decodeOneMcu(BitReader& reader, Predictions& prediction,
                  const std::vector<JpegScan::BlockPlace>& places, const Tables& tables,
                  CoefficientBlock* blocks) {
    // The code at the top of a 32-bit window: its length << 8 | its symbol, or -1. A code
    // and the magnitude bits after it (16 + 15 at most) always lie within one window.
    auto symbol = [](const auto& d, std::uint32_t window) -> int {
        const std::uint32_t v = window >> 16;
        const std::uint16_t e = d.look[v >> 7];
        if (e)
            return e;
        int length = 10;
        std::int32_t code = std::int32_t(v >> 6);
        while (code > d.maxCode[size_t(length)]) {
            if (++length > 16)
                return -1;
            code = std::int32_t(v >> (16 - length));
        }
        const int index = code + d.valueOffset[size_t(length)];
        return index >= 0 && index < 256 ? length << 8 | d.values[size_t(index)] : -1;
    };
    // The s magnitude bits after a code of length bits in window.
    auto magnitude = [](std::uint32_t window, int length, int s) {
        return extend((window << length) >> (32 - s), s);
    };
    for (std::size_t b = 0; b < places.size(); ++b) {
        const auto c = size_t(places[b].component);
        reader.refill();
        std::uint32_t window = reader.window();
        int code = symbol(*tables.dc[c], window);
        if (code < 0)
            return false;
        int length = code >> 8;
        int s = code & 0xFF;
        const int difference = s ? magnitude(window, length, s) : 0;
        reader.consume(length + s);
        if (!prediction.add(c, difference))
            return false;
        if constexpr (Store) {
            blocks[b].fill(0);
            blocks[b][0] = std::int16_t(prediction.value[c]);
        }
        const auto& ac = *tables.ac[c];
        const std::uint32_t* skip = tables.skip[c];
        for (int k = 1; k < 64; ++k) {
            reader.refill();
            window = reader.window();
            if constexpr (!Store) {
                // Where the values are not wanted, the whole symbols at the top of the window
                // are passed over at once when they stay inside the block (see fillSkip).
                const std::uint32_t e = skip[window >> (32 - kSkipBits)];
                const int advance = int((e >> 8) & 0xFF);
                if (e && (k + advance < 64 || (!(e & kSkipEndsBlock) && k + advance == 64))) {
                    reader.consume(int(e & 0xFF));
                    k += advance - 1;
                    if (e & kSkipEndsBlock)
                        break;
                    continue;
                }
            }
            code = symbol(ac, window);
            if (code < 0)
                return false;
            length = code >> 8;
            const int r = (code >> 4) & 15;
            s = code & 15;
            if (s) {
                k += r;
                if (k > 63)
                    return false;
                if constexpr (Store)
                    blocks[b][size_t(kZigzag[size_t(k)])] =
                        std::int16_t(magnitude(window, length, s));
                reader.consume(length + s);
            } else if (r == 15) {
                reader.consume(length);
                k += 15;
            } else {
                reader.consume(length);
                break; // end of block
            }
        }
    }
    return true;
}

// MCUs whose lowest and highest DC values are kept together when one thread takes over the
// index the other made from a guessed place; the first thread reads at most this many MCUs
// more before it takes over.
constexpr std::size_t kGuessChunk = 16;
// Places a reading from a guess may begin anew (a byte further on) after a code no table
// has, before it gives up.
constexpr int kGuessAttempts = 64;

// What the second thread made of the data from a guessed place on. It lives apart from the
// first thread's variables: sharing a cache line with what the second thread writes at
// every MCU would slow both down.
struct alignas(64) Guess {
    struct Start {
        std::uint64_t bit = 0;
        std::array<std::int64_t, 4> prediction{};
    };
    // From the place of the last beginning: every MCU start reached, the last being where
    // it stopped (at the end of the data, or told to stop).
    std::vector<Start> starts;
    // Per kGuessChunk MCUs read whole: each component's lowest and highest DC value.
    std::vector<std::array<std::int64_t, 8>> spans;
    // Set when the first thread no longer waits for it; on a cache line of its own, apart
    // from what the second thread writes as it goes.
    alignas(64) std::atomic<bool> stop{false};
};

} // namespace

std::atomic<std::uint64_t> JpegScan::splitFrom{std::uint64_t(4) << 20};

JpegScan::ScanTables JpegScan::scanTables() const {
    ScanTables tables;
    for (std::size_t i = 0; i < m_layout.components.size(); ++i) {
        tables.dc[i] = &m_dcDecoders[size_t(m_layout.components[i].dc)];
        tables.ac[i] = &m_acDecoders[size_t(m_layout.components[i].ac)];
        tables.skip[i] = m_acSkips[size_t(m_layout.components[i].ac)].data();
    }
    return tables;
}

std::int64_t JpegScan::mcusPerInterval() const {
    return m_layout.restartInterval ? m_layout.restartInterval : mcuCount();
}

bool JpegScan::decodeAll() {
    const std::int64_t count = mcuCount();
    const std::int64_t interval = mcusPerInterval();
    const std::int64_t intervals = (count + interval - 1) / interval;
    // Every block takes two bits at least (a DC code and an end of block), so data too
    // short for the MCUs the frame claims is refused before the index is made for them.
    if (std::int64_t(m_intervalBegin.size()) != intervals ||
        m_dataBits < std::uint64_t(count) * std::uint64_t(m_blocksPerMcu) * 2)
        return false;
    m_starts.resize(size_t(count));
    m_intervalEnd.assign(size_t(intervals), 0);
    if (m_dataBits >= splitFrom.load(std::memory_order_relaxed)) {
        if (intervals == 1) {
            ValueRange range = m_range;
            const bool read = decodeSplit(range);
            m_range = range;
            return read;
        }
        // The intervals from the one that begins nearest the middle of the data on.
        std::int64_t half = 1;
        while (half + 1 < intervals && m_intervalBegin[size_t(half)] < m_dataBits / 2)
            ++half;
        // Each thread widens a range of its own, kept apart from what the other writes.
        ValueRange secondRange = m_range;
        bool secondRead = true;
        try {
            std::thread second([this, half, intervals, &secondRange, &secondRead] {
                ValueRange range = secondRange;
                bool read = true;
                for (std::int64_t n = half; n < intervals && read; ++n)
                    read = decodeInterval(n, range);
                secondRange = range;
                secondRead = read;
            });
            ValueRange firstRange = m_range;
            bool firstRead = true;
            for (std::int64_t n = 0; n < half && firstRead; ++n)
                firstRead = decodeInterval(n, firstRange);
            second.join();
            m_range.dcLow = std::min(firstRange.dcLow, secondRange.dcLow);
            m_range.dcHigh = std::max(firstRange.dcHigh, secondRange.dcHigh);
            return firstRead && secondRead;
        } catch (const std::system_error&) {
            // No thread to be had: one reads them all.
        }
    }
    for (std::int64_t n = 0; n < intervals; ++n)
        if (!decodeInterval(n, m_range))
            return false;
    return true;
}

bool JpegScan::decodeInterval(std::int64_t n, ValueRange& range) {
    const std::int64_t count = mcuCount();
    const std::int64_t interval = mcusPerInterval();
    const auto intervals = std::int64_t(m_intervalEnd.size());
    const ScanTables tables = scanTables();
    const std::uint64_t limit = n + 1 < intervals ? m_intervalBegin[size_t(n + 1)] : m_dataBits;
    BitReader reader(m_data.data(), m_intervalBegin[size_t(n)]);
    CheckedPredictions prediction;
    prediction.range = &range;
    const std::int64_t last = std::min(count, (n + 1) * interval);
    for (std::int64_t m = n * interval; m < last; ++m) {
        McuStart& start = m_starts[size_t(m)];
        start.bit = reader.pos();
        for (std::size_t c = 0; c < 4; ++c)
            start.prediction[c] = std::int16_t(prediction.value[c]);
        if (!decodeOneMcu<false>(reader, prediction, m_places, tables, nullptr) ||
            reader.pos() > limit)
            return false;
    }
    // Nothing but the padding of the last byte after the last MCU: the library warns
    // of anything more, and such a file goes the way of a warning.
    if (limit - reader.pos() >= 8)
        return false;
    m_intervalEnd[size_t(n)] = reader.pos();
    return true;
}

bool JpegScan::decodeSplit(ValueRange& range) {
    const std::int64_t count = mcuCount();
    const std::uint64_t limit = m_dataBits;
    const ScanTables tables = scanTables();

    // The second thread reads from the middle of the data as if an MCU began there. Its
    // codes fall in step with the true ones after a few blocks (a Huffman code finds its
    // boundaries again, an end of block its place in the block, a wrong table soon runs
    // into a code it lacks and begins anew); until then what it reads is of no use. It
    // takes its own copies of what it reads at every MCU: the first thread's variables
    // share cache lines with what the first thread writes.
    const auto shared = std::make_unique<Guess>();
    Guess& guess = *shared;
    const std::uint64_t guessed = limit / 2;
    const std::size_t room = size_t(count - count / 2 + count / 8) + 1;
    auto readGuess = [this, &guess, tables, limit, guessed, room] {
        std::uint64_t from = guessed;
        // Room for the MCUs from the middle on and a few more for the blocks of wider codes,
        // made by this thread from the heap it keeps from one picture to the next (made by the
        // first thread, it doubled the time of reading a 24-megapixel file: BM_OpenPartialJpeg).
        guess.starts.reserve(room);
        guess.spans.reserve(room / kGuessChunk + 1);
        for (int attempt = 0; attempt < kGuessAttempts; ++attempt) {
            guess.starts.clear();
            guess.spans.clear();
            BitReader reader(m_data.data(), from);
            RelativePredictions prediction;
            for (;;) {
                guess.starts.push_back({reader.pos(), prediction.value});
                const std::uint64_t at = guess.starts.back().bit;
                if (at >= limit || (guess.starts.size() % kGuessChunk == 1 &&
                                    guess.stop.load(std::memory_order_relaxed)))
                    return;
                if (!decodeOneMcu<false>(reader, prediction, m_places, tables, nullptr)) {
                    from = at + 8;
                    break;
                }
                if (guess.starts.size() % kGuessChunk == 0) {
                    std::array<std::int64_t, 8> span{};
                    for (std::size_t c = 0; c < 4; ++c) {
                        span[c] = prediction.low[c];
                        span[4 + c] = prediction.high[c];
                    }
                    guess.spans.push_back(span);
                    prediction.resetSpan();
                }
            }
        }
        guess.starts.clear(); // no beginning in step
    };
    std::thread second;
    try {
        // The thread keeps a copy of readGuess, so what it captured lies apart too.
        second = std::thread([&guess, readGuess] {
            try {
                readGuess();
            } catch (...) {
                guess.starts.clear(); // out of memory for its index: of no help
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first reads on alone.
    }
    // Stops the second thread when the first returns before it has waited for it.
    struct Joiner {
        Guess& guess;
        std::thread& thread;
        void join() {
            if (thread.joinable())
                thread.join();
        }
        ~Joiner() {
            guess.stop.store(true, std::memory_order_relaxed);
            join();
        }
    } joiner{guess, second};

    BitReader reader(m_data.data(), 0);
    CheckedPredictions prediction;
    prediction.range = &range;
    // Before the middle the first thread reads alone; there it waits for the second and
    // looks through its starts for its own until the two are in step at the start of a
    // chunk (or there is nothing more to look through).
    enum class Help { Before, Matching, Alone };
    Help help = second.joinable() ? Help::Before : Help::Alone;
    std::size_t next = 0; // the second thread's first start not behind the first thread
    const std::size_t components = m_layout.components.size();
    for (std::int64_t m = 0; m < count; ++m) {
        McuStart& start = m_starts[size_t(m)];
        start.bit = reader.pos();
        for (std::size_t c = 0; c < 4; ++c)
            start.prediction[c] = std::int16_t(prediction.value[c]);
        if (help == Help::Before && start.bit >= guessed) {
            joiner.join();
            help = Help::Matching;
        }
        if (help == Help::Matching) {
            const auto& starts = guess.starts;
            while (next < starts.size() && starts[next].bit < start.bit)
                ++next;
            if (next == starts.size()) {
                help = Help::Alone;
            } else if (starts[next].bit == start.bit && next % kGuessChunk == 0) {
                help = Help::Alone;
                // The whole chunks that lie within the MCUs left are taken over, their DC
                // values shifted by what the second thread lacked.
                const std::size_t first = next / kGuessChunk;
                const std::size_t chunks =
                    std::min(guess.spans.size() - std::min(guess.spans.size(), first),
                             size_t(count - m) / kGuessChunk);
                if (chunks > 0) {
                    std::array<std::int64_t, 4> shift{};
                    for (std::size_t c = 0; c < 4; ++c)
                        shift[c] = prediction.value[c] - starts[next].prediction[c];
                    for (std::size_t k = first; k < first + chunks; ++k) {
                        for (std::size_t c = 0; c < components; ++c) {
                            const std::int64_t low = guess.spans[k][c] + shift[c];
                            const std::int64_t high = guess.spans[k][4 + c] + shift[c];
                            if (low < -32768 || high > 32767)
                                return false; // as reading on would have found
                            range.dcLow = std::min(range.dcLow, int(low));
                            range.dcHigh = std::max(range.dcHigh, int(high));
                        }
                    }
                    const std::size_t taken = chunks * kGuessChunk;
                    const Guess::Start& resume = starts[next + taken];
                    if (resume.bit > limit)
                        return false;
                    for (std::size_t i = 0; i < taken; ++i) {
                        McuStart& s = m_starts[size_t(m) + i];
                        s.bit = starts[next + i].bit;
                        for (std::size_t c = 0; c < 4; ++c)
                            s.prediction[c] =
                                std::int16_t(starts[next + i].prediction[c] + shift[c]);
                    }
                    reader = BitReader(m_data.data(), resume.bit);
                    for (std::size_t c = 0; c < 4; ++c)
                        prediction.value[c] = int(resume.prediction[c] + shift[c]);
                    m += std::int64_t(taken) - 1;
                    continue;
                }
            }
        }
        if (!decodeOneMcu<false>(reader, prediction, m_places, tables, nullptr) ||
            reader.pos() > limit)
            return false;
    }
    if (limit - reader.pos() >= 8)
        return false;
    m_intervalEnd[0] = reader.pos();
    return true;
}

void JpegScan::decodeMcu(std::int64_t mcu, CoefficientBlock* blocks) const {
    const ScanTables tables = scanTables();
    const McuStart& start = m_starts[size_t(mcu)];
    BitReader reader(m_data.data(), start.bit);
    ValueRange range;
    CheckedPredictions prediction;
    prediction.range = &range;
    for (std::size_t c = 0; c < 4; ++c)
        prediction.value[c] = start.prediction[c];
    // Read once already without a fault, so it reads the same again.
    decodeOneMcu<true>(reader, prediction, m_places, tables, blocks);
}

namespace {

// Writes bits most significant first into a byte buffer, with a zero byte after every
// 0xFF as the entropy-coded data needs.
class BitWriter {
public:
    explicit BitWriter(QByteArray& out) : m_out(out), m_size(std::size_t(out.size())) {
        m_data = reinterpret_cast<unsigned char*>(m_out.data());
    }
    ~BitWriter() { m_out.resize(qsizetype(m_size)); }

    // Room for bytes more bytes of data (stuffing counted).
    void reserve(std::size_t bytes) {
        if (std::size_t(m_out.size()) - m_size < bytes + 16) {
            m_out.resize(qsizetype(std::max(std::size_t(m_out.size()) * 2, m_size + bytes + 16)));
            m_data = reinterpret_cast<unsigned char*>(m_out.data());
        }
    }
    // n bits of v (1 <= n <= 32); room reserved.
    void put(std::uint32_t v, int n) {
        m_acc = (m_acc << n) | v;
        m_count += n;
        emitBytes();
    }
    // n bits of v (1 <= n <= 56); room reserved. The whole bytes go out eight at a time
    // when none of them needs a stuffed zero.
    void putWide(std::uint64_t v, int n) {
        m_acc = (m_acc << n) | v;
        m_count += n;
        const int bytes = m_count / 8;
        // The whole bytes at the top. A zero byte of their inverse is a 0xFF to stuff; the
        // bytes below are made ones there, so that none of them looks like one.
        const std::uint64_t top = m_acc << (64 - m_count);
        const std::uint64_t inverted = ~top | (~std::uint64_t(0) >> (8 * bytes));
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
            const std::uint64_t big = __builtin_bswap64(top);
            std::memcpy(m_data + m_size, &big, sizeof big);
            m_size += std::size_t(bytes);
            m_count -= 8 * bytes;
            return;
        }
        emitBytes();
    }
    // Pads the last byte with ones, as the encoders do.
    void padToByte() {
        if (m_count)
            put((1u << (8 - m_count)) - 1, 8 - m_count);
    }
    void marker(unsigned char code) {
        reserve(2);
        m_data[m_size++] = 0xFF;
        m_data[m_size++] = code;
    }

private:
    // The whole bytes held go out, a zero after each 0xFF.
    void emitBytes() {
        while (m_count >= 8) {
            m_count -= 8;
            const unsigned char byte = static_cast<unsigned char>(m_acc >> m_count);
            m_data[m_size++] = byte;
            if (byte == 0xFF)
                m_data[m_size++] = 0;
        }
    }

    QByteArray& m_out;
    unsigned char* m_data = nullptr;
    std::size_t m_size;
    std::uint64_t m_acc = 0;
    int m_count = 0;
};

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

} // namespace

void JpegScan::writeHeaders(const ScanLayout& l, QByteArray& out) {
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

// The tables a stream is coded with (the source's, or those of a recoding) and the coding
// of one MCU with them.
class JpegScan::Coder {
public:
    Coder(const JpegScan& scan, const Recoding* recoding) : m_scan(scan), layout(scan.m_layout) {
        dcEncoders = scan.m_dcEncoders;
        acEncoders = scan.m_acEncoders;
        if (!recoding)
            return;
        usable = false;
        if (recoding->tables.size() != layout.components.size())
            return;
        layout.dcTables = recoding->dcTables;
        layout.acTables = recoding->acTables;
        std::vector<int> sizes;
        std::vector<std::uint32_t> codes;
        for (std::size_t i = 0; i < layout.components.size(); ++i) {
            const auto [dc, ac] = recoding->tables[i];
            if (dc < 0 || dc > 3 || ac < 0 || ac > 3)
                return;
            layout.components[i].dc = dc;
            layout.components[i].ac = ac;
            for (const bool isDc : {true, false}) {
                const HuffmanTable& table =
                    isDc ? layout.dcTables[size_t(dc)] : layout.acTables[size_t(ac)];
                Encoder& e = isDc ? dcEncoders[size_t(dc)] : acEncoders[size_t(ac)];
                if (!table.present || !deriveCodes(table, sizes, codes))
                    return;
                fillEncoder(table, sizes, codes, e);
            }
        }
        usable = true;
    }

    // Codes the blocks of one MCU after the DC values in prediction; false when a value
    // has no code in the tables.
    bool encode(BitWriter& writer, std::array<int, 4>& prediction,
                const CoefficientBlock* mcu) const {
        const auto& places = m_scan.m_places;
        writer.reserve(places.size() * 64 * 8);
        for (std::size_t b = 0; b < places.size(); ++b) {
            const auto c = size_t(places[b].component);
            const Encoder& dcCodes = dcEncoders[size_t(layout.components[c].dc)];
            const Encoder& acCodes = acEncoders[size_t(layout.components[c].ac)];
            const CoefficientBlock& block = mcu[b];
            const int diff = block[0] - prediction[c];
            prediction[c] = block[0];
            int magnitude = diff < 0 ? -diff : diff;
            int bits = bitLength(unsigned(magnitude));
            if (bits > 15 || dcCodes.size[size_t(bits)] == 0)
                return false;
            writer.put(dcCodes.code[size_t(bits)], dcCodes.size[size_t(bits)]);
            if (bits)
                writer.put(std::uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << bits) - 1), bits);
            int run = 0;
            for (int k = 1; k < 64; ++k) {
                const int value = block[size_t(kZigzag[size_t(k)])];
                if (value == 0) {
                    ++run;
                    continue;
                }
                for (; run > 15; run -= 16) {
                    if (acCodes.size[0xF0] == 0)
                        return false;
                    writer.put(acCodes.code[0xF0], acCodes.size[0xF0]);
                }
                magnitude = value < 0 ? -value : value;
                bits = bitLength(unsigned(magnitude));
                const std::size_t symbol = size_t(run << 4 | bits);
                if (bits > 15 || acCodes.size[symbol] == 0)
                    return false;
                writer.put(acCodes.code[symbol], acCodes.size[symbol]);
                writer.put(std::uint32_t(value < 0 ? value - 1 : value) & ((1u << bits) - 1), bits);
                run = 0;
            }
            if (run > 0) {
                if (acCodes.size[0] == 0)
                    return false;
                writer.put(acCodes.code[0], acCodes.size[0]);
            }
        }
        return true;
    }

    // The source's coded bits from bit from to bit to, as they stand.
    void copy(BitWriter& writer, std::uint64_t from, std::uint64_t to) const {
        writer.reserve(std::size_t((to - from) / 8) * 2 + 8);
        BitReader reader(m_scan.m_data.data(), from);
        for (std::uint64_t left = to - from; left > 0;) {
            const int n = int(std::min<std::uint64_t>(left, 56));
            reader.refill();
            writer.putWide(reader.buffer >> (64 - n), n);
            reader.consume(n);
            left -= unsigned(n);
        }
    }

private:
    const JpegScan& m_scan;

public:
    ScanLayout layout;
    std::array<Encoder, 4> dcEncoders{};
    std::array<Encoder, 4> acEncoders{};
    bool usable = true;
};

bool JpegScan::write(const std::vector<std::int32_t>& replacement,
                     const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                     const Recoding* recoding) const {
    const Coder coder(*this, recoding);
    if (!coder.usable)
        return false;
    out.clear();
    out.reserve(qsizetype(m_data.size() + 4096));
    writeHeaders(coder.layout, out);
    BitWriter writer(out);
    std::array<int, 4> prediction{};
    auto encode = [&](const CoefficientBlock* mcu) {
        return coder.encode(writer, prediction, mcu);
    };
    auto copy = [&](std::uint64_t from, std::uint64_t to) { coder.copy(writer, from, to); };

    const std::int64_t count = mcuCount();
    const std::int64_t interval = m_layout.restartInterval ? m_layout.restartInterval : count;
    std::array<CoefficientBlock, kMaxBlocksPerMcu> again{};
    for (std::size_t n = 0; n < m_intervalEnd.size(); ++n) {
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
                if (!encode(&blocks[size_t(slot) * size_t(m_blocksPerMcu)]))
                    return false;
                afterReplaced = true;
                ++m;
                continue;
            }
            if (afterReplaced || recoding) {
                // Its DC differences refer to the blocks before it, which changed; or no
                // codes are copied at all.
                decodeMcu(m, again.data());
                if (!encode(again.data()))
                    return false;
                afterReplaced = false;
                ++m;
                continue;
            }
            std::int64_t end = m + 1;
            while (end < last && replacement[size_t(end)] < 0)
                ++end;
            copy(m_starts[size_t(m)].bit,
                 end < last ? m_starts[size_t(end)].bit : m_intervalEnd[n]);
            if (end < last)
                for (std::size_t c = 0; c < 4; ++c)
                    prediction[c] = m_starts[size_t(end)].prediction[c];
            m = end;
        }
    }
    writer.padToByte();
    writer.marker(0xD9);
    return true;
}

bool JpegScan::writeRegion(int left, int top, int right, int bottom, const Recoding& recoding,
                           QByteArray& out) const {
    if (left < 0 || top < 0 || right < left || bottom < top || right >= m_columns ||
        bottom >= m_rows)
        return false;
    const std::int64_t count = mcuCount();
    const std::int64_t interval = m_layout.restartInterval ? m_layout.restartInterval : count;
    // Where MCU m's codes end, and the DC predictions after it.
    auto end = [&](std::int64_t m) {
        return m + 1 < count && (m + 1) % interval != 0 ? m_starts[size_t(m + 1)].bit
                                                        : m_intervalEnd[size_t(m / interval)];
    };
    std::array<CoefficientBlock, kMaxBlocksPerMcu> blocks{};
    auto predictionAfter = [&](std::int64_t m, std::array<int, 4>& prediction) {
        if (m + 1 < count && (m + 1) % interval != 0) {
            for (std::size_t c = 0; c < 4; ++c)
                prediction[c] = m_starts[size_t(m + 1)].prediction[c];
            return;
        }
        decodeMcu(m, blocks.data());
        for (std::size_t b = 0; b < m_places.size(); ++b)
            prediction[size_t(m_places[b].component)] = blocks[b][0];
    };
    // With the source's own tables the codes of each row's MCUs are copied as they stand, but
    // for the first and any that begins a restart interval (their DC differences refer to
    // other blocks); when those tables lack a code one of these needs, every MCU is coded
    // with the tables recoding names.
    for (const Recoding* tables : {static_cast<const Recoding*>(nullptr), &recoding}) {
        Coder coder(*this, tables);
        if (!coder.usable)
            continue;
        // The rectangle's pixels: it ends where the picture ends, or on an MCU edge.
        const std::int64_t unitWidth = m_layout.components.size() == 1 ? 8 : 8 * maxH();
        const std::int64_t unitHeight = m_layout.components.size() == 1 ? 8 : 8 * maxV();
        coder.layout.width = unsigned(
            std::min<std::int64_t>((right + 1) * unitWidth, m_layout.width) - left * unitWidth);
        coder.layout.height = unsigned(
            std::min<std::int64_t>((bottom + 1) * unitHeight, m_layout.height) - top * unitHeight);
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
                    const std::int64_t m = std::int64_t(row) * m_columns + column;
                    if (!tables && column > left && m % interval != 0) {
                        coder.copy(writer, m_starts[size_t(m)].bit, end(m));
                        copiedLast = m;
                        continue;
                    }
                    if (copiedLast >= 0)
                        predictionAfter(copiedLast, prediction);
                    copiedLast = -1;
                    decodeMcu(m, blocks.data());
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

int JpegScan::maxH() const {
    int most = 1;
    for (const auto& c : m_layout.components)
        most = std::max(most, c.h);
    return most;
}

int JpegScan::maxV() const {
    int most = 1;
    for (const auto& c : m_layout.components)
        most = std::max(most, c.v);
    return most;
}

} // namespace tessarin
