#include "picturefiles/jpeg/TurnedJpeg.h"

#include <algorithm>
#include <utility>

// jerror.h after jpeglib.h (JpegLibrary.h): it needs its types.
#include "picturefiles/jpeg/JpegLibrary.h"
#include <jerror.h>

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

bool turnUpright(const QByteArray& bytes, int orientation, QByteArray& out) {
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

} // namespace tessarin::jpeg
