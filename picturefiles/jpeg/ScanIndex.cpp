#include "picturefiles/jpeg/ScanIndex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "core/Threads.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/jpeg/BitReader.h"

namespace tessarin::jpeg {

namespace {

// Zero bytes after the data: more than the longest MCU can read (ten blocks of 64 codes
// of at most 16 + 15 bits), so that a damaged MCU is caught after it without reading
// outside.
constexpr std::size_t kPadding = 4096;
// The bits a pass-over entry looks at, and its flag for a run of symbols that ends with the
// end of the block.
constexpr int kSkipBits = 12;
constexpr std::uint32_t kSkipEndsBlock = 0x10000;

// The value of s magnitude bits as the JPEG coding gives them.
// Without a branch: the sign of a value is as good as random, and a branch on it missed
// half the time.
int extend(std::uint32_t v, int s) {
    // All ones where v lies below half the range (a negative value), else zero.
    const int negative = int(v - (1u << (s - 1))) >> 31;
    return int(v) + (negative & (1 - (1 << s)));
}

// The pass-over table of an AC decoder, which reading the index takes instead of decoding
// symbol by symbol.
void fillSkip(const HuffmanDecoder& d, std::vector<std::uint32_t>& skip) {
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

// The pixels an MCU covers along the sampling factor of every component.
int mcuSide(const ScanLayout& layout, int ScanLayout::Component::*factor) {
    // A scan of one component codes its blocks one by one, whatever the sampling.
    if (layout.components.size() == 1)
        return 8;
    int most = 1;
    for (const auto& c : layout.components)
        most = std::max(most, c.*factor);
    return 8 * most;
}

} // namespace

bool ScanIndex::read(const ScanLayout& layout, const unsigned char* file, std::size_t size,
                     const ScanReadOptions& options) {
    return layout.dataStart <= size && takeLayout(layout) && unstuff(file, size) &&
           decodeAll(options);
}

bool ScanIndex::adopt(const ScanLayout& layout, const unsigned char* file, std::size_t size,
                      std::vector<McuStart> starts, std::vector<std::uint64_t> intervalEnd,
                      int dcLow, int dcHigh) {
    if (layout.dataStart > size || !takeLayout(layout) || !unstuff(file, size))
        return false;
    const std::int64_t count = mcuCount();
    const std::int64_t interval = mcusPerInterval();
    const std::int64_t intervals = (count + interval - 1) / interval;
    if (std::int64_t(m_intervalBegin.size()) != intervals ||
        std::int64_t(intervalEnd.size()) != intervals || std::int64_t(starts.size()) != count)
        return false;
    // Every MCU within its interval's data, in order: decodeMcu reads from there.
    for (std::int64_t n = 0; n < intervals; ++n) {
        const std::uint64_t limit = n + 1 < intervals ? m_intervalBegin[size_t(n + 1)] : m_dataBits;
        std::uint64_t at = m_intervalBegin[size_t(n)];
        for (std::int64_t m = n * interval; m < std::min(count, (n + 1) * interval); ++m) {
            if (starts[size_t(m)].bit < at)
                return false;
            at = starts[size_t(m)].bit + 1;
        }
        if (intervalEnd[size_t(n)] < at || intervalEnd[size_t(n)] > limit)
            return false;
    }
    m_starts = std::move(starts);
    m_intervalEnd = std::move(intervalEnd);
    m_range.dcLow = std::min(m_range.dcLow, dcLow);
    m_range.dcHigh = std::max(m_range.dcHigh, dcHigh);
    return true;
}

bool ScanIndex::takeLayout(const ScanLayout& layout) {
    m_layout = layout;
    m_threads = 1;
    m_taken = 0;
    const auto& components = m_layout.components;
    if (components.empty() || components.size() > 4 || layout.width == 0 || layout.height == 0)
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

    CanonicalCodes codes;
    // The widest AC value any code of the tables can carry.
    int widestAc = 0;
    for (const auto& c : components) {
        for (const bool dc : {true, false}) {
            const int number = dc ? c.dc : c.ac;
            const HuffmanTable& table =
                dc ? layout.dcTables[size_t(number)] : layout.acTables[size_t(number)];
            if (!table.present || !deriveCodes(table, codes))
                return false;
            for (int p = 0; p < codes.count; ++p) {
                const std::uint8_t value = table.values[size_t(p)];
                // A DC category beyond 15 has no meaning; the library refuses such tables.
                if (dc && value > 15)
                    return false;
                if (!dc)
                    widestAc = std::max(widestAc, value & 15);
            }
            HuffmanDecoder& d = dc ? m_dcDecoders[size_t(number)] : m_acDecoders[size_t(number)];
            d = decoderOf(table, codes);
            if (!dc)
                fillSkip(d, m_acSkips[size_t(number)]);
        }
    }
    m_range = ValueRange();
    m_range.widestAc = widestAc;
    return true;
}

bool ScanIndex::unstuff(const unsigned char* file, std::size_t size) {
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
            // Fill bytes come before markers only: the library reads 0xFF 0xFF 0x00 as a
            // stuffed 0xFF or as a marker that ends the data, by how much of the file it
            // holds at that moment, so no reading of such data can be trusted.
            if (k != at + 1)
                return false;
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
    ScanIndex::ValueRange* range = nullptr;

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

// Where the values of a block decoded go: a block in natural order, or one in coding order
// with the mask of the values set.
inline void startBlock(CoefficientBlock& block, int dc) {
    block.fill(0);
    block[0] = std::int16_t(dc);
}
inline void setAc(CoefficientBlock& block, int k, int value) {
    block[size_t(kZigzag[size_t(k)])] = std::int16_t(value);
}
inline void startBlock(ZigzagBlock& block, int dc) {
    block.values[0] = std::int16_t(dc);
    block.nonzero = 1;
}
inline void setAc(ZigzagBlock& block, int k, int value) {
    block.values[size_t(k)] = std::int16_t(value);
    block.nonzero |= std::uint64_t(1) << k;
}

// Decodes one MCU from reader with the predictions in prediction; with Store the
// coefficients go to blocks. False for a code no table has or a value out of range.
template <bool Store, typename Tables, typename Predictions, typename Block = CoefficientBlock>
bool decodeOneMcu(BitReader& reader, Predictions& prediction,
                  const std::vector<ScanIndex::BlockPlace>& places, const Tables& tables,
                  std::type_identity_t<Block>* blocks) {
    // The s magnitude bits after a code of length bits in window.
    auto magnitude = [](std::uint32_t window, int length, int s) {
        return extend((window << length) >> (32 - s), s);
    };
    for (std::size_t b = 0; b < places.size(); ++b) {
        const auto c = size_t(places[b].component);
        reader.refill();
        std::uint32_t window = reader.window();
        int code = tables.dc[c]->symbol(window);
        if (code < 0)
            return false;
        int length = code >> 8;
        int s = code & 0xFF;
        const int difference = s ? magnitude(window, length, s) : 0;
        reader.consume(length + s);
        if (!prediction.add(c, difference))
            return false;
        if constexpr (Store)
            startBlock(blocks[b], prediction.value[c]);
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
            if constexpr (Store) {
                // A whole symbol of a value at the top of the window: one look-up.
                const std::int32_t e = ac.fastAc[window >> (32 - HuffmanDecoder::kFastAcBits)];
                if (e) {
                    k += (e >> 8) & 15;
                    if (k > 63)
                        return false;
                    setAc(blocks[b], k, e >> 16);
                    reader.consume(e & 0xFF);
                    continue;
                }
            }
            code = ac.symbol(window);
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
                    setAc(blocks[b], k, magnitude(window, length, s));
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
// Places a reading from a guess may begin anew after a code no table has, before it gives
// up. Each is a byte and a bit further on than the MCU that failed: the bit moves the
// beginning across the places within a byte a code may begin at. A reading from a wrong
// place mostly fails within its first MCU, and on some data it takes dozens of beginnings
// before one falls in step.
constexpr int kGuessAttempts = 4096;
// How far a share's thread reads into the next share: enough for the next one's codes to be
// in step with the true ones there, as they are after a few blocks.
constexpr std::uint64_t kGuessOverlapBits = 32768;

// What a share's thread made of the data from a guessed place on. It lives apart from the
// first thread's variables and the other shares': sharing a cache line with what another
// thread writes at every MCU would slow both down.
struct alignas(64) Guess {
    struct Start {
        std::uint64_t bit = 0;
        std::array<std::int64_t, 4> prediction{};
    };
    // From the place of the last beginning: every MCU start reached, the last being where
    // it stopped (at the end of the data, a little into the next share, or told to stop).
    std::vector<Start> starts;
    // Per kGuessChunk MCUs read whole: each component's lowest and highest DC value.
    std::vector<std::array<std::int64_t, 8>> spans;
    // Set when the first thread no longer waits for it; on a cache line of its own, apart
    // from what the share's thread writes as it goes.
    alignas(64) std::atomic<bool> stop{false};
};

} // namespace

ScanIndex::ScanTables ScanIndex::scanTables() const {
    ScanTables tables;
    for (std::size_t i = 0; i < m_layout.components.size(); ++i) {
        tables.dc[i] = &m_dcDecoders[size_t(m_layout.components[i].dc)];
        tables.ac[i] = &m_acDecoders[size_t(m_layout.components[i].ac)];
        tables.skip[i] = m_acSkips[size_t(m_layout.components[i].ac)].data();
    }
    return tables;
}

std::int64_t ScanIndex::mcusPerInterval() const {
    return m_layout.restartInterval ? m_layout.restartInterval : mcuCount();
}

namespace {

// The readings running in the process, which share the cores between them.
std::atomic<int> g_readings{0};

struct ReadingCount {
    int now = g_readings.fetch_add(1, std::memory_order_relaxed) + 1;
    ~ReadingCount() { g_readings.fetch_sub(1, std::memory_order_relaxed); }
};

} // namespace

int ScanIndex::readThreads(const ScanReadOptions& options) const {
    if (m_dataBits < options.splitFromBits)
        return 1;
    int most = options.threads;
    if (most <= 0) {
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        most = std::max(1, cores / std::max(1, g_readings.load(std::memory_order_relaxed)));
    }
    most = std::min(most, kMostReadThreads);
    if (options.splitFromBits == 0)
        return most;
    // A thread for every splitFromBits of data, two from the first on.
    const std::uint64_t shares = std::max<std::uint64_t>(2, m_dataBits / options.splitFromBits);
    return int(std::min<std::uint64_t>(std::uint64_t(most), shares));
}

bool ScanIndex::decodeAll(const ScanReadOptions& options) {
    const ReadingCount reading;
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
    const int parts = readThreads(options);
    if (parts > 1) {
        if (intervals == 1) {
            ValueRange range = m_range;
            const bool read = decodeSplit(range, parts);
            m_range = range;
            return read;
        }
        return decodeIntervals(int(std::min<std::int64_t>(parts, intervals)));
    }
    for (std::int64_t n = 0; n < intervals; ++n)
        if (!decodeInterval(n, m_range))
            return false;
    return true;
}

bool ScanIndex::decodeIntervals(int parts) {
    const auto intervals = std::int64_t(m_intervalEnd.size());
    // Share k takes the intervals from the one that begins nearest k / parts of the data on.
    std::vector<std::int64_t> first(size_t(parts) + 1, intervals);
    first[0] = 0;
    for (int k = 1; k < parts; ++k) {
        std::int64_t n = first[size_t(k) - 1] + 1;
        const std::uint64_t at = m_dataBits / std::uint64_t(parts) * std::uint64_t(k);
        while (n + 1 < intervals && m_intervalBegin[size_t(n)] < at)
            ++n;
        first[size_t(k)] = std::min(n, intervals);
    }
    // Each share widens a range of its own, on a cache line of its own.
    struct alignas(64) Share {
        ValueRange range;
        bool read = true;
    };
    auto shares = std::vector<Share>(size_t(parts));
    auto readShare = [this, &first, &shares](int k) {
        Share& share = shares[size_t(k)];
        ValueRange range = m_range;
        bool read = true;
        for (std::int64_t n = first[size_t(k)]; n < first[size_t(k) + 1] && read; ++n)
            read = decodeInterval(n, range);
        share.range = range;
        share.read = read;
    };
    m_threads = onThreads(parts, readShare);
    bool read = true;
    for (const Share& share : shares) {
        read = read && share.read;
        m_range.dcLow = std::min(m_range.dcLow, share.range.dcLow);
        m_range.dcHigh = std::max(m_range.dcHigh, share.range.dcHigh);
    }
    return read;
}

bool ScanIndex::decodeInterval(std::int64_t n, ValueRange& range) {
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

bool ScanIndex::decodeSplit(ValueRange& range, int parts) {
    const std::int64_t count = mcuCount();
    const std::uint64_t limit = m_dataBits;
    const ScanTables tables = scanTables();

    // Each further thread reads from the beginning of its share of the data as if an MCU
    // began there. Its codes fall in step with the true ones after a few blocks (a Huffman
    // code finds its boundaries again, an end of block its place in the block, a wrong table
    // soon runs into a code it lacks and begins anew); until then what it reads is of no use.
    // It reads a little into the next share, so that the first thread, having taken its index
    // over, finds the next one's in step. Each keeps its own copies of what it reads at every
    // MCU: the first thread's variables share cache lines with what the first thread writes.
    std::vector<std::unique_ptr<Guess>> guesses;
    guesses.reserve(size_t(parts));
    std::vector<std::uint64_t> from(size_t(parts) + 1, limit);
    for (int k = 0; k < parts; ++k) {
        guesses.push_back(std::make_unique<Guess>());
        from[size_t(k)] = limit / std::uint64_t(parts) * std::uint64_t(k);
    }
    const std::size_t room = size_t(count / parts + count / 8) + 1;
    auto readGuess = [this, tables, limit, room](Guess& guess, std::uint64_t begin,
                                                 std::uint64_t until) {
        std::uint64_t at0 = begin;
        // Room for the MCUs of the share and a few more for the blocks of wider codes, made
        // by this thread from the heap it keeps from one picture to the next (made by the
        // first thread, it doubled the time of reading a 24-megapixel file: BM_OpenPartialJpeg).
        guess.starts.reserve(room);
        guess.spans.reserve(room / kGuessChunk + 1);
        for (int attempt = 0; attempt < kGuessAttempts; ++attempt) {
            guess.starts.clear();
            guess.spans.clear();
            BitReader reader(m_data.data(), at0);
            RelativePredictions prediction;
            for (;;) {
                guess.starts.push_back({reader.pos(), prediction.value});
                const std::uint64_t at = guess.starts.back().bit;
                if (at >= limit || (guess.starts.size() % kGuessChunk == 1 &&
                                    (at >= until || guess.stop.load(std::memory_order_relaxed))))
                    return;
                if (!decodeOneMcu<false>(reader, prediction, m_places, tables, nullptr)) {
                    at0 = at + 9;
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
    // Stops the further threads when the first returns before it has waited for them.
    struct Joiner {
        std::vector<std::unique_ptr<Guess>>& guesses;
        std::vector<std::thread> threads;
        void join(std::size_t k) {
            if (k < threads.size() && threads[k].joinable())
                threads[k].join();
        }
        ~Joiner() {
            for (auto& guess : guesses)
                guess->stop.store(true, std::memory_order_relaxed);
            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } joiner{guesses, {}};
    // Threads that read: 1 + the further ones that could be started.
    int started = 1;
    try {
        joiner.threads.resize(size_t(parts));
        for (; started < parts; ++started) {
            const std::uint64_t until =
                started + 1 < parts ? from[size_t(started) + 1] + kGuessOverlapBits : limit;
            Guess& guess = *guesses[size_t(started)];
            const std::uint64_t begin = from[size_t(started)];
            // The thread keeps a copy of readGuess, so what it captured lies apart too.
            joiner.threads[size_t(started)] = std::thread([&guess, readGuess, begin, until] {
                try {
                    readGuess(guess, begin, until);
                } catch (...) {
                    guess.starts.clear(); // out of memory for its index: of no help
                }
            });
        }
    } catch (const std::system_error&) {
        // No further thread to be had: the first reads on alone from there.
    }
    m_threads = started;

    BitReader reader(m_data.data(), 0);
    CheckedPredictions prediction;
    prediction.range = &range;
    // Before the beginning of the next share the first thread reads alone; there it waits for
    // the share's thread and looks through its starts for its own until the two are in step
    // at the start of a chunk (or there is nothing more to look through), then on to the
    // next share.
    enum class Help { Before, Matching, Alone };
    std::size_t share = 1;
    Help help = share < std::size_t(started) ? Help::Before : Help::Alone;
    auto nextShare = [&] {
        ++share;
        help = share < std::size_t(started) ? Help::Before : Help::Alone;
    };
    std::size_t next = 0; // the share thread's first start not behind the first thread
    const std::size_t components = m_layout.components.size();
    for (std::int64_t m = 0; m < count; ++m) {
        McuStart& start = m_starts[size_t(m)];
        start.bit = reader.pos();
        for (std::size_t c = 0; c < 4; ++c)
            start.prediction[c] = std::int16_t(prediction.value[c]);
        if (help == Help::Before && start.bit >= from[share]) {
            joiner.join(share);
            help = Help::Matching;
            next = 0;
        }
        if (help == Help::Matching) {
            const Guess& guess = *guesses[share];
            const auto& starts = guess.starts;
            while (next < starts.size() && starts[next].bit < start.bit)
                ++next;
            if (next == starts.size()) {
                nextShare();
            } else if (starts[next].bit == start.bit && next % kGuessChunk == 0) {
                // The whole chunks that lie within the MCUs left are taken over, their DC
                // values shifted by what the share's thread lacked.
                const std::size_t first = next / kGuessChunk;
                const std::size_t chunks =
                    std::min(guess.spans.size() - std::min(guess.spans.size(), first),
                             size_t(count - m) / kGuessChunk);
                nextShare();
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
                    ++m_taken;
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

template <typename Block> void ScanIndex::decodeMcuInto(std::int64_t mcu, Block* blocks) const {
    const ScanTables tables = scanTables();
    const McuStart& start = m_starts[size_t(mcu)];
    BitReader reader(m_data.data(), start.bit);
    ValueRange range;
    CheckedPredictions prediction;
    prediction.range = &range;
    for (std::size_t c = 0; c < 4; ++c)
        prediction.value[c] = start.prediction[c];
    // Read once already without a fault, so it reads the same again.
    decodeOneMcu<true, ScanTables, CheckedPredictions, Block>(reader, prediction, m_places, tables,
                                                              blocks);
}

void ScanIndex::decodeMcu(std::int64_t mcu, CoefficientBlock* blocks) const {
    decodeMcuInto(mcu, blocks);
}

void ScanIndex::decodeMcu(std::int64_t mcu, ZigzagBlock* blocks) const {
    decodeMcuInto(mcu, blocks);
}

bool decodeMcuAt(const unsigned char* data, std::uint64_t bit,
                 const std::vector<ScanIndex::BlockPlace>& places,
                 const std::array<const HuffmanDecoder*, 4>& dc,
                 const std::array<const HuffmanDecoder*, 4>& ac, std::array<int, 4>& prediction,
                 CoefficientBlock* blocks) {
    struct Tables {
        std::array<const HuffmanDecoder*, 4> dc;
        std::array<const HuffmanDecoder*, 4> ac;
        std::array<const std::uint32_t*, 4> skip{};
    } tables{dc, ac};
    for (const auto& place : places)
        if (!dc[size_t(place.component)] || !ac[size_t(place.component)])
            return false;
    BitReader reader(data, bit);
    ScanIndex::ValueRange range;
    CheckedPredictions checked;
    checked.range = &range;
    checked.value = prediction;
    if (!decodeOneMcu<true>(reader, checked, places, tables, blocks))
        return false;
    prediction = checked.value;
    return true;
}

int ScanIndex::mcuWidth() const {
    return mcuSide(m_layout, &ScanLayout::Component::h);
}

int ScanIndex::mcuHeight() const {
    return mcuSide(m_layout, &ScanLayout::Component::v);
}

} // namespace tessarin::jpeg
