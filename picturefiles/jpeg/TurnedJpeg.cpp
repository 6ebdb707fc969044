#include "picturefiles/jpeg/TurnedJpeg.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// jerror.h after jpeglib.h (JpegLibrary.h): it needs its types.
#include "picturefiles/jpeg/JpegLibrary.h"
#include <jerror.h>

#include "core/Threads.h"

#include "picturefiles/jpeg/BitWriter.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/ScanWriter.h"

namespace tessarin::jpeg {

namespace {

// The turn of an orientation on the source S: the upright picture U has U(x, y) = T(x', y'),
// T being S transposed (swap) or S, x' mirrored across T's width (flipX), y' down its
// height (flipY).
struct Turn {
    bool swap = false;
    bool flipX = false;
    bool flipY = false;
};

Turn turnOf(int orientation) {
    switch (orientation) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, true, false};
    case 7:
        return {true, true, true};
    case 8:
        return {true, false, true};
    default:
        return {};
    }
}

// A sequential file holds a scan per component at most in practice.
constexpr int kMaxScans = 100;

// Within a library call: the blocks of component ci of the turned picture from the source's,
// every coefficient checked against what 8-bit samples give (DC within -1024..1023, AC within
// 10 bits), since the standard tables have codes for no more. sourceRows and turnedRows have
// room for a row pointer per block row of the source's and the turned component.
void turnBlocks(jpeg_decompress_struct& src, jvirt_barray_ptr from, jvirt_barray_ptr to,
                JDIMENSION across, JDIMENSION down, const Turn& turn, JBLOCKROW* sourceRows,
                JBLOCKROW* turnedRows) {
    auto* common = reinterpret_cast<j_common_ptr>(&src);
    // Where each coefficient of a turned block comes from, and whether it changes sign.
    int place[DCTSIZE2];
    bool negate[DCTSIZE2];
    for (int k = 0; k < DCTSIZE2; ++k) {
        const int u = k % DCTSIZE;
        const int v = k / DCTSIZE;
        place[k] = turn.swap ? u * DCTSIZE + v : k;
        negate[k] = (turn.flipX && (u & 1)) != (turn.flipY && (v & 1));
    }
    // The rows of both, all in memory: one look-up each.
    const JDIMENSION sourceDown = turn.swap ? across : down;
    for (JDIMENSION y = 0; y < sourceDown; ++y)
        sourceRows[y] = (*src.mem->access_virt_barray)(common, from, y, 1, FALSE)[0];
    for (JDIMENSION y = 0; y < down; ++y)
        turnedRows[y] = (*src.mem->access_virt_barray)(common, to, y, 1, TRUE)[0];
    // In tiles of blocks, so that a transposition reads and writes few rows at a time.
    constexpr JDIMENSION kTile = 16;
    int wide = 0;
    for (JDIMENSION ty = 0; ty < down; ty += kTile) {
        for (JDIMENSION tx = 0; tx < across; tx += kTile) {
            for (JDIMENSION oy = ty; oy < std::min(down, ty + kTile); ++oy) {
                const JDIMENSION b = turn.flipY ? down - 1 - oy : oy;
                for (JDIMENSION ox = tx; ox < std::min(across, tx + kTile); ++ox) {
                    const JDIMENSION a = turn.flipX ? across - 1 - ox : ox;
                    const JCOEF* in = turn.swap ? sourceRows[a][b] : sourceRows[b][a];
                    JCOEF* out = turnedRows[oy][ox];
                    wide |= in[0] < -1024 || in[0] > 1023;
                    for (int k = 0; k < DCTSIZE2; ++k) {
                        const int value = in[place[k]];
                        wide |= k > 0 && (value < -1023 || value > 1023);
                        out[k] = JCOEF(negate[k] ? -value : value);
                    }
                }
            }
        }
    }
    if (wide)
        ERREXIT(&src, JERR_BAD_DCT_COEF);
}

} // namespace

bool perfectTurn(int orientation, unsigned width, unsigned height, int mcuWidth, int mcuHeight) {
    if (orientation < 2 || orientation > 8)
        return true;
    const Turn turn = turnOf(orientation);
    // The flips of the turned picture's axes along the source's own.
    const bool mirrorsWidth = turn.swap ? turn.flipY : turn.flipX;
    const bool mirrorsHeight = turn.swap ? turn.flipX : turn.flipY;
    return mcuWidth > 0 && mcuHeight > 0 && (!mirrorsWidth || width % unsigned(mcuWidth) == 0) &&
           (!mirrorsHeight || height % unsigned(mcuHeight) == 0);
}

bool turnUprightByLibrary(const QByteArray& bytes, int orientation, QByteArray& out) {
    if (orientation < 2 || orientation > 8)
        return false;
    const Turn turn = turnOf(orientation);
    LibraryCall call(WarningPolicy::FailOnAny, kMaxScans);
    Decompressor src(call);
    Compressor dst(call);
    jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
    JDIMENSION across[MAX_COMPONENTS] = {};
    JDIMENSION down[MAX_COMPONENTS] = {};
    bool taken = false;
    try {
        call.run([&] {
            src.create();
            src.readFrom(bytes);
            jpeg_read_header(&src, TRUE);
            const bool grey = src.num_components == 1 && src.jpeg_color_space == JCS_GRAYSCALE;
            const bool colour = src.num_components == 3 && src.jpeg_color_space == JCS_YCbCr;
            if (src.data_precision != 8 || src.progressive_mode || src.arith_code ||
                !(grey || colour))
                return;
            if (grey &&
                (src.comp_info[0].h_samp_factor != 1 || src.comp_info[0].v_samp_factor != 1))
                return;
            const int mcuWidth = grey ? DCTSIZE : src.max_h_samp_factor * DCTSIZE;
            const int mcuHeight = grey ? DCTSIZE : src.max_v_samp_factor * DCTSIZE;
            if (!perfectTurn(orientation, src.image_width, src.image_height, mcuWidth, mcuHeight))
                return;
            const JDIMENSION mcusAcross = (src.image_width + JDIMENSION(mcuWidth) - 1) / mcuWidth;
            const JDIMENSION mcusDown = (src.image_height + JDIMENSION(mcuHeight) - 1) / mcuHeight;
            // The turned picture's blocks, whole MCUs of them, requested before the source's
            // coefficients are read so that the library makes them with its own.
            for (int ci = 0; ci < src.num_components; ++ci) {
                const jpeg_component_info& comp = src.comp_info[ci];
                const JDIMENSION sourceAcross = mcusAcross * JDIMENSION(comp.h_samp_factor);
                const JDIMENSION sourceDown = mcusDown * JDIMENSION(comp.v_samp_factor);
                across[ci] = turn.swap ? sourceDown : sourceAcross;
                down[ci] = turn.swap ? sourceAcross : sourceDown;
                turned[ci] = (*src.mem->request_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&src), JPOOL_IMAGE, FALSE, across[ci], down[ci],
                    JDIMENSION(turn.swap ? comp.h_samp_factor : comp.v_samp_factor));
            }
            jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
            JDIMENSION mostRows = 0;
            for (int ci = 0; ci < src.num_components; ++ci)
                mostRows = std::max(mostRows, turn.swap ? across[ci] : down[ci]);
            JDIMENSION mostTurned = 0;
            for (int ci = 0; ci < src.num_components; ++ci)
                mostTurned = std::max(mostTurned, down[ci]);
            auto* rows = static_cast<JBLOCKROW*>((*src.mem->alloc_small)(
                reinterpret_cast<j_common_ptr>(&src), JPOOL_IMAGE, sizeof(JBLOCKROW) * mostRows));
            auto* turnedRows = static_cast<JBLOCKROW*>((*src.mem->alloc_small)(
                reinterpret_cast<j_common_ptr>(&src), JPOOL_IMAGE, sizeof(JBLOCKROW) * mostTurned));
            for (int ci = 0; ci < src.num_components; ++ci)
                turnBlocks(src, coefficients[ci], turned[ci], across[ci], down[ci], turn, rows,
                           turnedRows);

            dst.create();
            dst.writeTo(out, bytes.size() + (qsizetype(1) << 16));
            jpeg_copy_critical_parameters(&src, &dst);
            dst.restart_interval = src.restart_interval;
            if (src.saw_JFIF_marker) {
                dst.density_unit = src.density_unit;
                dst.X_density = turn.swap ? src.Y_density : src.X_density;
                dst.Y_density = turn.swap ? src.X_density : src.Y_density;
            }
            if (turn.swap) {
                std::swap(dst.image_width, dst.image_height);
                for (int ci = 0; ci < dst.num_components; ++ci)
                    std::swap(dst.comp_info[ci].h_samp_factor, dst.comp_info[ci].v_samp_factor);
                for (JQUANT_TBL* table : dst.quant_tbl_ptrs) {
                    if (!table)
                        continue;
                    for (int v = 0; v < DCTSIZE; ++v)
                        for (int u = v + 1; u < DCTSIZE; ++u)
                            std::swap(table->quantval[v * DCTSIZE + u],
                                      table->quantval[u * DCTSIZE + v]);
                }
            }
            jpeg_write_coefficients(&dst, turned);
            jpeg_finish_compress(&dst);
            jpeg_finish_decompress(&src);
            taken = true;
        });
    } catch (const Error&) {
        return false;
    }
    return taken;
}

namespace {

// The turned picture's MCUs coded from the source's index (turnFromIndex): what every MCU of
// it takes from the source, the tables it is coded with and the bands the threads code.
class IndexTurn {
public:
    IndexTurn(const ScanIndex& index, const Turn& turn, const ScanLayout& turned)
        : m_index(index), m_turn(turn), m_layout(turned) {
        const ScanLayout& source = index.layout();
        m_columns = turn.swap ? index.mcuRows() : index.mcuColumns();
        m_rows = turn.swap ? index.mcuColumns() : index.mcuRows();
        m_interval = turned.restartInterval;
        int maxH = 1;
        int maxV = 1;
        for (const auto& c : turned.components) {
            maxH = std::max(maxH, c.h);
            maxV = std::max(maxV, c.v);
        }
        const auto& sourcePlaces = index.blockPlaces();
        for (std::size_t b = 0; b < sourcePlaces.size(); ++b) {
            const auto& place = sourcePlaces[b];
            const auto& c = turned.components[size_t(place.component)];
            // The turned block at the place within the MCU where this one lands; a scan of one
            // component has one block to an MCU.
            const int h = source.components.size() == 1 ? 1 : c.h;
            const int v = source.components.size() == 1 ? 1 : c.v;
            const int across = turn.swap ? place.down : place.across;
            const int down = turn.swap ? place.across : place.down;
            Block block;
            block.component = place.component;
            block.across = turn.flipX ? h - 1 - across : across;
            block.down = turn.flipY ? v - 1 - down : down;
            block.source = int(b);
            block.h = h;
            block.v = v;
            if (source.components.size() == 1) {
                block.blocksAcross = m_columns;
                block.blocksDown = m_rows;
            } else {
                // The component's blocks that hold pixels, as the library counts them; the
                // others of its edge MCUs are written as dummy blocks.
                block.blocksAcross =
                    int((std::int64_t(turned.width) * c.h + 8 * maxH - 1) / (8 * maxH));
                block.blocksDown =
                    int((std::int64_t(turned.height) * c.v + 8 * maxV - 1) / (8 * maxV));
            }
            m_blocks.push_back(block);
        }
        // In the turned MCU's coding order: component, then row, then column.
        std::sort(m_blocks.begin(), m_blocks.end(), [](const Block& a, const Block& b) {
            return std::tie(a.component, a.down, a.across) <
                   std::tie(b.component, b.down, b.across);
        });
        // A turned block's coefficient of column u and row v is the source block's of column
        // v and row u where the blocks are transposed; its sign changes with u odd where the
        // turn mirrors across, with v odd where it mirrors down.
        std::array<int, 64> codingPlace{};
        for (std::size_t k = 0; k < 64; ++k)
            codingPlace[size_t(kZigzag[k])] = int(k);
        for (std::size_t k = 0; k < 64; ++k) {
            const int natural = kZigzag[k];
            const int u = turn.swap ? natural / 8 : natural % 8;
            const int v = turn.swap ? natural % 8 : natural / 8;
            m_to[k] = codingPlace[size_t(v * 8 + u)];
            m_sign[k] = (turn.flipX && (u & 1)) != (turn.flipY && (v & 1)) ? -1 : 0;
        }
        CanonicalCodes codes;
        m_usable = true;
        for (std::size_t i = 0; i < turned.components.size(); ++i) {
            const auto& c = turned.components[i];
            for (const bool dc : {true, false}) {
                const HuffmanTable& table =
                    dc ? turned.dcTables[size_t(c.dc)] : turned.acTables[size_t(c.ac)];
                if (!table.present || !deriveCodes(table, codes)) {
                    m_usable = false;
                    continue;
                }
                (dc ? m_dc : m_ac)[i] = encoderOf(table, codes);
            }
        }
    }

    bool usable() const { return m_usable; }
    std::int64_t mcuCount() const { return std::int64_t(m_columns) * m_rows; }
    int rows() const { return m_rows; }

    // What code() makes of the turned MCU rows first to last - 1: their data, coded after the
    // blocks before them, with the places of the restart markers among them; coded false when
    // a value has no code.
    struct Band {
        PlainBits bits;
        // Before the bit of each: the restart marker of this number (0 to 7).
        std::vector<std::pair<std::uint64_t, int>> restarts;
        // Where each MCU begins and the DC predictions there, with the lowest and highest
        // DC value of the blocks (kept only for the turned stream's index).
        std::vector<ScanIndex::McuStart> starts;
        int dcLow = 0;
        int dcHigh = 0;
        bool coded = false;
    };
    void code(int first, int last, bool indexed, Band& band) const {
        std::array<ZigzagBlock, kMaxBlocksPerMcu> source{};
        Turned turned;
        std::array<int, 4> prediction{};
        const std::int64_t begin = std::int64_t(first) * m_columns;
        const std::int64_t end = std::int64_t(last) * m_columns;
        if (begin > 0 && !restartsAt(begin)) {
            // The DC values the band's first blocks are coded after: those of the MCU before.
            blocksOf(begin - 1, source.data(), turned);
            for (std::size_t b = 0; b < m_blocks.size(); ++b)
                prediction[size_t(m_blocks[b].component)] = turned.blocks[b].values[0];
        }
        const std::size_t perMcu = m_blocks.size();
        band.bits.reserve(std::size_t(double(m_index.dataBytes()) * double(end - begin) /
                                      double(mcuCount()) * 1.25) +
                          4096);
        if (indexed)
            band.starts.reserve(std::size_t(end - begin));
        for (std::int64_t m = begin; m < end; ++m) {
            if (m > 0 && restartsAt(m)) {
                band.restarts.emplace_back(band.bits.bits(), int((m / m_interval - 1) & 7));
                prediction.fill(0);
            }
            blocksOf(m, source.data(), turned);
            if (indexed) {
                ScanIndex::McuStart& start = band.starts.emplace_back();
                start.bit = band.bits.bits();
                for (std::size_t c = 0; c < 4; ++c)
                    start.prediction[c] = std::int16_t(prediction[c]);
                for (std::size_t b = 0; b < perMcu; ++b) {
                    band.dcLow = std::min(band.dcLow, int(turned.blocks[b].values[0]));
                    band.dcHigh = std::max(band.dcHigh, int(turned.blocks[b].values[0]));
                }
            }
            // Codes of 16 bits with 15 bits of value at most: 4 bytes a symbol.
            band.bits.reserve(perMcu * 64 * 4);
            for (std::size_t b = 0; b < perMcu; ++b) {
                const auto c = size_t(m_blocks[b].component);
                const HuffmanEncoder& dc = m_dc[c];
                const HuffmanEncoder& ac = m_ac[c];
                PlainBits& bits = band.bits;
                if (!zigzagSymbols(
                        prediction[c], turned.blocks[b].values.data(), turned.blocks[b].nonzero,
                        [&](bool isDc, unsigned symbol, std::uint32_t extra, int extraBits) {
                            const HuffmanEncoder& codes = isDc ? dc : ac;
                            const int size = codes.size[symbol];
                            if (size == 0)
                                return false;
                            bits.put(std::uint32_t(codes.code[symbol]) << extraBits | extra,
                                     size + extraBits);
                            return true;
                        }))
                    return;
            }
        }
        band.bits.finish();
        band.coded = true;
    }

    // Where the MCUs of a stream joined from bands begin and its intervals end, as bits of
    // its data without stuffing and markers (ScanIndex's).
    struct JoinedIndex {
        std::vector<ScanIndex::McuStart> starts;
        std::vector<std::uint64_t> intervalEnd;
    };

    // The stream: the headers, the bands' data in order with a restart marker where an
    // interval ends, the end of the picture; with joined, where its MCUs begin.
    void join(std::vector<Band>& bands, QByteArray& out, JoinedIndex* joined) const {
        out.clear();
        std::size_t bytes = 4096;
        for (const Band& band : bands)
            bytes += std::size_t(band.bits.bits() / 8) * 2 + 64;
        out.reserve(qsizetype(bytes));
        writeStreamHeaders(m_layout, out);
        BitWriter writer(out);
        // The bits of the data written so far, the padding before each marker counted.
        std::uint64_t at = 0;
        if (joined)
            joined->starts.reserve(std::size_t(mcuCount()));
        for (Band& band : bands) {
            std::uint64_t from = 0;
            std::size_t next = 0; // the band's first MCU not placed yet
            // The band's bits from from to to go to the data.
            auto place = [&](std::uint64_t to) {
                copyBits(writer, band.bits.data(), from, to);
                if (joined) {
                    for (; next < band.starts.size() && band.starts[next].bit < to; ++next) {
                        ScanIndex::McuStart start = band.starts[next];
                        start.bit = at + (start.bit - from);
                        joined->starts.push_back(start);
                    }
                }
                at += to - from;
                from = to;
            };
            for (const auto& [bit, number] : band.restarts) {
                place(bit);
                if (joined)
                    joined->intervalEnd.push_back(at);
                writer.padToByte();
                writer.marker(static_cast<unsigned char>(0xD0 + number));
                at = (at + 7) & ~std::uint64_t(7);
            }
            place(band.bits.bits());
            std::vector<ScanIndex::McuStart>().swap(band.starts);
        }
        if (joined)
            joined->intervalEnd.push_back(at);
        writer.padToByte();
        writer.marker(0xD9);
    }

private:
    struct Block {
        int component = 0;
        int across = 0; // within the turned MCU
        int down = 0;
        int source = 0; // the block of the source's MCU it comes from
        int h = 1;      // the component's blocks in a turned MCU
        int v = 1;
        int blocksAcross = 0; // the component's blocks that hold pixels
        int blocksDown = 0;
    };

    bool restartsAt(std::int64_t m) const { return m_interval && m % m_interval == 0; }

    // The blocks of a turned MCU.
    struct Turned {
        std::array<ZigzagBlock, kMaxBlocksPerMcu> blocks{};
    };

    // The blocks of turned MCU m (source: room for the source's MCU).
    void blocksOf(std::int64_t m, ZigzagBlock* source, Turned& turned) const {
        const int x = int(m % m_columns);
        const int y = int(m / m_columns);
        const int tx = m_turn.flipX ? m_columns - 1 - x : x;
        const int ty = m_turn.flipY ? m_rows - 1 - y : y;
        const std::int64_t from = m_turn.swap ? std::int64_t(tx) * m_index.mcuColumns() + ty
                                              : std::int64_t(ty) * m_index.mcuColumns() + tx;
        m_index.decodeMcu(from, source);
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const Block& block = m_blocks[b];
            ZigzagBlock& out = turned.blocks[b];
            if (x * block.h + block.across >= block.blocksAcross ||
                y * block.v + block.down >= block.blocksDown) {
                // A dummy block, as the library writes it: no AC values and the DC value of
                // the block before it (the first block of an MCU always holds pixels).
                out.values[0] = turned.blocks[b - 1].values[0];
                out.nonzero = 1;
                continue;
            }
            // Each value that is not zero to its place in the turned block.
            const ZigzagBlock& in = source[block.source];
            out.values[0] = in.values[0];
            std::uint64_t nonzero = 1;
            for (std::uint64_t left = in.nonzero & ~std::uint64_t(1); left; left &= left - 1) {
                const auto k = size_t(__builtin_ctzll(left));
                const int sign = m_sign[k];
                out.values[size_t(m_to[k])] = std::int16_t((in.values[k] ^ sign) - sign);
                nonzero |= std::uint64_t(1) << m_to[k];
            }
            out.nonzero = nonzero;
        }
    }

    const ScanIndex& m_index;
    Turn m_turn;
    const ScanLayout& m_layout;
    int m_columns = 0;
    int m_rows = 0;
    std::int64_t m_interval = 0;
    std::vector<Block> m_blocks;
    // Per coefficient of a source block in coding order: its place in the turned block in
    // coding order, and -1 where its sign changes (else 0).
    std::array<int, 64> m_to{};
    std::array<int, 64> m_sign{};
    std::array<HuffmanEncoder, 4> m_dc{};
    std::array<HuffmanEncoder, 4> m_ac{};
    bool m_usable = false;
};

// A thread for every so many MCUs of the turned picture (a 4:2:0 picture of about a
// megapixel): one for smaller pictures, where another would not pay for its start.
constexpr std::int64_t kMcusForThreads = 4096;
// At most so many, and no more than the cores left to each of the turns running at the time.
// The bands divide the turned stream between them, so a thread more costs no memory: a
// camera-size photo (4000 x 3000) turned on 8 threads takes its lossless road in 0.78 of the
// normal road's time, on 4 in 0.91.
constexpr int kMostThreads = 8;

// The turns running in the process.
std::atomic<int> g_turns{0};

struct TurnCount {
    int now = g_turns.fetch_add(1, std::memory_order_relaxed) + 1;
    ~TurnCount() { g_turns.fetch_sub(1, std::memory_order_relaxed); }
};

} // namespace

bool turnFromIndex(const ScanIndex& index, int orientation, QByteArray& out,
                   const TurnOptions& options, TurnedIndex* turnedIndex) {
    if (turnedIndex)
        turnedIndex->made = false;
    if (orientation < 2 || orientation > 8 || !index.valuesCodable() || index.mcuCount() == 0)
        return false;
    const ScanLayout& source = index.layout();
    const bool grey = source.components.size() == 1;
    if (grey ? source.components[0].h != 1 || source.components[0].v != 1
             : source.components.size() != 3)
        return false;
    if (!perfectTurn(orientation, source.width, source.height, index.mcuWidth(), index.mcuHeight()))
        return false;
    const Turn turn = turnOf(orientation);

    // The turned stream's layout: the library's transcoder's, its standard tables (0 for the
    // first component, 1 for the others) and the source's quantisation tables, transposed with
    // the blocks.
    ScanLayout turned = source;
    if (!standardHuffmanTables(turned.dcTables, turned.acTables))
        return false;
    for (std::size_t i = 0; i < turned.components.size(); ++i) {
        auto& c = turned.components[i];
        c.dc = c.ac = i == 0 ? 0 : 1;
        if (turn.swap)
            std::swap(c.h, c.v);
    }
    if (turn.swap) {
        std::swap(turned.width, turned.height);
        std::swap(turned.xDensity, turned.yDensity);
        for (QuantTable& table : turned.quantTables)
            for (int v = 0; v < 8; ++v)
                for (int u = v + 1; u < 8; ++u)
                    std::swap(table.values[size_t(v * 8 + u)], table.values[size_t(u * 8 + v)]);
    }
    turned.dataStart = 0;

    const IndexTurn coder(index, turn, turned);
    if (!coder.usable())
        return false;
    const TurnCount turning;
    int threads = options.threads;
    if (threads <= 0) {
        // The cores shared among the turns running at the time.
        const std::int64_t cores = std::max(1u, std::thread::hardware_concurrency());
        threads = int(std::clamp(
            std::min(coder.mcuCount() / kMcusForThreads, cores / std::max(1, turning.now)),
            std::int64_t(1), std::int64_t(kMostThreads)));
    }
    threads = std::clamp(threads, 1, coder.rows());
    std::vector<IndexTurn::Band> bands(static_cast<std::size_t>(threads));
    auto rowOf = [&](int band) { return int(std::int64_t(coder.rows()) * band / threads); };
    onThreads(threads, [&](int n) {
        coder.code(rowOf(n), rowOf(n + 1), turnedIndex != nullptr, bands[size_t(n)]);
    });
    if (!std::all_of(bands.begin(), bands.end(),
                     [](const IndexTurn::Band& band) { return band.coded; }))
        return false;
    if (!turnedIndex) {
        coder.join(bands, out, nullptr);
        return true;
    }
    IndexTurn::JoinedIndex joined;
    coder.join(bands, out, &joined);
    int dcLow = 0;
    int dcHigh = 0;
    for (const IndexTurn::Band& band : bands) {
        dcLow = std::min(dcLow, band.dcLow);
        dcHigh = std::max(dcHigh, band.dcHigh);
    }
    bands.clear();
    // The layout as the stream's headers give it, so that the index is the one read() makes.
    JpegHeader header;
    turnedIndex->made = readJpegHeader(out, header) && header.layoutTaken &&
                        turnedIndex->index.adopt(
                            header.layout, reinterpret_cast<const unsigned char*>(out.constData()),
                            size_t(out.size()), std::move(joined.starts),
                            std::move(joined.intervalEnd), dcLow, dcHigh);
    return true;
}

bool turnUpright(const QByteArray& bytes, int orientation, QByteArray& out,
                 const TurnOptions& options, TurnedIndex* turnedIndex) {
    if (turnedIndex)
        turnedIndex->made = false;
    if (orientation < 2 || orientation > 8)
        return false;
    // The index reads what the library reads without a warning; what it does not take (several
    // scans, a component of its own sampling) or turn (values beyond 8-bit samples, which the
    // library may still find codable) the library turns.
    JpegHeader header;
    if (readJpegHeader(bytes, header) && header.layoutTaken &&
        ((header.space == JCS_GRAYSCALE && header.components == 1) ||
         (header.space == JCS_YCbCr && header.components == 3))) {
        ScanIndex index;
        if (index.read(header.layout, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       size_t(bytes.size())) &&
            turnFromIndex(index, orientation, out, options, turnedIndex))
            return true;
    }
    return turnUprightByLibrary(bytes, orientation, out);
}

} // namespace tessarin::jpeg
