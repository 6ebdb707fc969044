/*
 * Turns a picture into its export size by working out a geometry first and touching pixels only
 * afterwards. Bytes pass through a table into linear light, are weighted along the row, then down
 * the columns, and return to bytes through the reverse table. Halving takes a shorter integer path
 * through the same tables, while sharpening works directly on the stored bytes. Tap lists and
 * transfer tables are finished before rows are shared out and then only read, so bands need no
 * locks; each band owns its scratch buffers and writes its own rows. The sRGB tables are the one
 * thing kept between calls.
 */
#include "watermark/ExportResize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Error.h"
#include "core/Threads.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/DecodeLimits.h"

namespace tessarin {

namespace {

constexpr QImage::Format kFormat = QImage::Format_BGR888;

// x * numerator / denominator rounded to the nearest whole number, halves up, at least 1.
qint64 scaledSide(qint64 x, qint64 numerator, qint64 denominator) {
    // Adding half the denominator before dividing gives the rounding, here with everything doubled
    // to stay in whole numbers. A 3000 x 2000 source set to width 1000 gives (2 * 2000 * 1000 +
    // 3000) / 6000 = 667. The denominator must be positive.
    return std::max<qint64>(1, (2 * x * numerator + denominator) / (2 * denominator));
}

// The side tests come first, so the byte product is formed only for sides up to MaxResizeSide and
// cannot overflow qint64. The minimum with 1 << 30 keeps the narrowing to int for the message in
// range, so a huge size is reported as that value.
void refuseOutput(qint64 width, qint64 height) {
    if (width > MaxResizeSide || height > MaxResizeSide ||
        width * height * 3 > decoding::kMaxBitmapBytes)
        throw Error(ErrorKind::TooLarge,
                    resizeTooLargeText(QSize(int(std::min<qint64>(width, 1 << 30)),
                                             int(std::min<qint64>(height, 1 << 30)))));
}

// A source scaled so that its side `side` becomes target: the other side follows the aspect.
QSize scaledBy(QSize source, qint64 target, bool byWidth) {
    // Both sides must be above zero, since one of them becomes the divisor; resizeGeometry returns
    // early for an empty source. The check runs before the narrowing to int, which therefore
    // cannot cut anything off.
    const qint64 w = source.width();
    const qint64 h = source.height();
    qint64 sw = byWidth ? target : scaledSide(w, target, h);
    qint64 sh = byWidth ? scaledSide(h, target, w) : target;
    refuseOutput(sw, sh);
    return {int(sw), int(sh)};
}

// The transfer curve of a picture, both ways, for its channels blue, green and red: bytes to
// linear light, and linear light in steps of 1/65535 back to the nearest byte (the sRGB
// curve's smallest step at the dark end is still 20 such steps).
struct TransferTables {
    std::array<std::array<float, 256>, 3> toLinear{};
    std::array<std::vector<uchar>, 3> toBytes;

    // The sRGB curve on every channel.
    TransferTables() {
        std::array<float, 256> levels{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            levels[size_t(i)] =
                float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        std::vector<uchar> bytes(65536);
        // The index is light, not a byte: the table holds the answer for each of the 65536 steps,
        // so that no power has to be computed per pixel. The clamp absorbs rounding at the two
        // ends.
        for (int i = 0; i < 65536; ++i) {
            const double v = i / 65535.0;
            const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            bytes[size_t(i)] = uchar(std::clamp(std::lround(s * 255.0), 0L, 255L));
        }
        for (int c = 0; c < 3; ++c) {
            toLinear[size_t(c)] = levels;
            toBytes[size_t(c)] = bytes;
        }
    }
    // A profile's curves (ColourProfile::linearLevels, red, green, blue): the way back is the
    // level whose light lies nearest.
    explicit TransferTables(const ColourProfile::Levels& levels) {
        for (int c = 0; c < 3; ++c) {
            // The profile's curves come in the order red, green, blue while the pixels are stored
            // blue first, hence 2 - c.
            const std::array<float, 256>& curve = levels[size_t(2 - c)];
            toLinear[size_t(c)] = curve;
            std::vector<uchar>& bytes = toBytes[size_t(c)];
            bytes.resize(65536);
            // level only moves forward while v rises, so one pass over the curve serves all 65536
            // steps. This relies on a curve that does not fall; after a dip the walk could stop
            // too early.
            int level = 0;
            for (int i = 0; i < 65536; ++i) {
                const float v = float(i) / 65535.0f;
                while (level < 255 && curve[size_t(level + 1)] <= v)
                    ++level;
                // Picks the closer of the two levels around v, the lower one on a tie. With
                // neighbours at 0.20 and 0.21, v = 0.204 is 0.004 from the lower and 0.006 from
                // the upper, so the lower wins. Light below the curve's first value gives level 0,
                // light above its last gives 255.
                const bool next =
                    level < 255 && curve[size_t(level + 1)] - v < v - curve[size_t(level)];
                bytes[size_t(i)] = uchar(next ? level + 1 : level);
            }
        }
    }
};

const TransferTables& srgbTransfer() {
    // Built on first use; the language makes concurrent first calls wait until the one instance is
    // complete.
    static const TransferTables tables;
    return tables;
}

// The tables of a picture's colour profile: the sRGB curve for none, for one that acts as
// sRGB and for one without tone curves.
std::shared_ptr<const TransferTables> transferOf(const QByteArray& profile) {
    // The deleter does nothing because the static object in srgbTransfer owns itself. Callers can
    // thus hold shared tables and freshly built profile tables through the same pointer type.
    static const std::shared_ptr<const TransferTables> srgb(&srgbTransfer(),
                                                            [](const TransferTables*) {});
    ColourProfile::Levels levels;
    // The order matters: levels is filled by the last test, which is reached only when the profile
    // is neither empty nor equivalent to sRGB.
    if (profile.isEmpty() || ColourProfile::actsAsSrgb(profile) ||
        !ColourProfile::linearLevels(profile, levels))
        return srgb;
    return std::make_shared<const TransferTables>(levels);
}

inline uchar linearToByte(const TransferTables& t, int c, float v) {
    // Adding a half before truncating rounds to the nearest step: 0.5 becomes 32768, which the
    // sRGB table turns into 188.
    const float scaled = v * 65535.0f + 0.5f;
    const std::vector<uchar>& bytes = t.toBytes[size_t(c)];
    // Filters with negative lobes can overshoot below black or above white, so both ends are
    // caught before indexing. Written as a negation, the test also sends a NaN to black, where a
    // plain comparison with zero would let it through to the index.
    if (!(scaled > 0.0f))
        return bytes[0];
    if (scaled >= 65535.0f)
        return bytes[65535];
    return bytes[size_t(scaled)];
}

// The weights of destination pixels [from, from + count) of a side scaled from
// sourceSize to scaledSize pixels, centred on the pixels' middles and normalised.
struct Taps {
    // Taps of all destination pixels lie end to end; those of pixel i run from first[i] up to but
    // not including first[i + 1], counted from the start of the requested range. Three taps
    // followed by two give 0, 3, 5.
    std::vector<int> first; // count + 1 offsets into source / weight
    std::vector<int> source;
    std::vector<float> weight;
    int most = 0; // the most taps of one destination pixel
};

// Whole-sample mirroring at both edges, clamped where the source is narrower than the
// kernel.
int mirrored(qint64 j, int size) {
    // With a single pixel there is no neighbour to mirror onto.
    if (size == 1)
        return 0;
    // The edge pixel itself is not repeated: in five pixels, -1 maps to 1, -2 to 2 and 6 to 2 * 4
    // - 6 = 2. In two pixels, -3 becomes 3, then -1, and only the clamp brings it back to 0.
    const qint64 last = size - 1;
    if (j < 0)
        j = -j;
    if (j > last)
        j = 2 * last - j;
    return int(std::clamp<qint64>(j, 0, last));
}

Taps tapsFor(int sourceSize, qint64 scaledSize, int from, int count, int filter) {
    Taps taps;
    taps.first.reserve(size_t(count) + 1);
    taps.first.push_back(0);
    const double scale = double(scaledSize) / double(sourceSize);
    // When reducing, the kernel is stretched over the source so that the pixels being merged all
    // contribute: a radius of 2 at scale 0.25 reaches 8 source pixels to each side. step squeezes
    // distances back into the kernel's own units. When enlarging, the kernel keeps its natural
    // width.
    const double radius = ResampleRadius(filter);
    const bool reducing = scale < 1.0;
    const double support = reducing ? radius / scale : radius;
    const double step = reducing ? scale : 1.0;
    std::vector<float> row;
    for (int i = from; i < from + count; ++i) {
        // The halves convert between pixel indices and pixel middles. At half size, destination
        // pixel 0 has its centre at 0.5 / 0.5 - 0.5 = 0.5, exactly between source pixels 0 and 1;
        // without them the picture would shift.
        const double center = (double(i) + 0.5) / scale - 0.5;
        const auto left = qint64(std::floor(center - support));
        const auto right = qint64(std::ceil(center + support));
        const size_t start = taps.weight.size();
        double total = 0.0;
        // j is deliberately left unbounded here: the weight is computed from the true distance and
        // only the lookup position is mirrored. A source pixel can therefore appear in several
        // taps near an edge, and its weights simply add up.
        for (qint64 j = left; j <= right; ++j) {
            const float w = ResampleKernel(filter, float((double(j) - center) * step));
            if (w == 0.0f)
                continue;
            taps.source.push_back(mirrored(j, sourceSize));
            taps.weight.push_back(w);
            total += w;
        }
        if (taps.weight.size() == start) {
            // A kernel that misses every sample (Box between two pixels): the nearest one.
            taps.source.push_back(mirrored(qint64(std::lround(center)), sourceSize));
            taps.weight.push_back(1.0f);
            total = 1.0;
        }
        // Dividing by the sum actually reached makes the weights add up to one, whatever the
        // sampling of the kernel yields. The test avoids a division by zero if positive and
        // negative weights cancel.
        if (total != 0.0)
            for (size_t k = start; k < taps.weight.size(); ++k)
                taps.weight[k] = float(taps.weight[k] / total);
        taps.first.push_back(int(taps.weight.size()));
        taps.most = std::max(taps.most, int(taps.weight.size() - start));
    }
    return taps;
}

// Runs band(from, to) over the rows 0 to count - 1, in up to threads bands of at least 64
// rows each, the first on the calling thread; an exception of a band is raised after all
// have ended.
void inBands(int count, int threads, const std::function<void(int, int)>& band) {
    // Short pictures and thread counts below one end up with a single band, which skips the thread
    // machinery. For 200 rows and 8 threads, 200 / 64 allows 3 bands.
    const int bands = std::clamp(std::min(threads, count / 64), 1, 16);
    if (bands == 1) {
        band(0, count);
        return;
    }
    onThreads(bands, [&](int b) {
        // The end of a band is computed by the same formula as the start of the next, so no row is
        // missed or done twice: 200 rows in 3 bands give 0 to 66, 66 to 133 and 133 to 200. The
        // 64-bit product keeps large row counts from overflowing.
        band(int(qint64(count) * b / bands), int(qint64(count) * (b + 1) / bands));
    });
}

QImage newPicture(QSize size) {
    QImage picture(size, kFormat);
    // QImage reports a failed allocation as a null image rather than by an exception, so it is
    // turned into an Error here before anyone takes its address.
    if (picture.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("Nicht genug Speicher für ein Bild von %1 x %2 Pixeln")
                        .arg(size.width())
                        .arg(size.height()));
    return picture;
}

QImage asBgr(const QImage& source) {
    // A picture already in the working format comes back as an implicitly shared QImage, without
    // copying its pixels.
    return source.format() == kFormat ? source : source.convertToFormat(kFormat);
}

// One source row in linear light, four floats a pixel (blue, green, red, 0), resampled to
// the destination's columns.
void horizontalRow(float* out, const uchar* row, std::vector<float>& linear, const Taps& columns,
                   const TransferTables& t) {
    // The scratch buffer's length defines the source width, so the caller must size it to exactly
    // four floats per source pixel. Its contents are overwritten on each call.
    const size_t width = linear.size() / 4;
    for (size_t x = 0; x < width; ++x) {
        linear[4 * x] = t.toLinear[0][row[3 * x]];
        linear[4 * x + 1] = t.toLinear[1][row[3 * x + 1]];
        linear[4 * x + 2] = t.toLinear[2][row[3 * x + 2]];
        linear[4 * x + 3] = 0.0f;
    }
    const size_t count = columns.first.size() - 1;
    const float* lin = linear.data();
    for (size_t x = 0; x < count; ++x) {
        const int from = columns.first[x];
        const int to = columns.first[x + 1];
#if defined(__SSE2__)
        // Four floats per pixel let one register carry a whole pixel; the unused fourth lane stays
        // zero. Loads and stores are the unaligned kind because a vector of floats is not relied
        // on for 16-byte alignment.
        __m128 sum = _mm_setzero_ps();
        for (int k = from; k < to; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(columns.weight[size_t(k)]),
                                             _mm_loadu_ps(lin + 4 * columns.source[size_t(k)])));
        _mm_storeu_ps(out + 4 * x, sum);
#else
        float b = 0, g = 0, r = 0;
        for (int k = from; k < to; ++k) {
            const float w = columns.weight[size_t(k)];
            const float* p = lin + 4 * columns.source[size_t(k)];
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        out[4 * x] = b;
        out[4 * x + 1] = g;
        out[4 * x + 2] = r;
        out[4 * x + 3] = 0.0f;
#endif
    }
}

} // namespace

QString resizeTooLargeText(QSize size) {
    return QStringLiteral("Die Ausgabegröße %1 x %2 ist zu groß: eine Seite darf höchstens %3 "
                          "Pixel lang sein und das Bild höchstens %4 MB belegen.")
        .arg(size.width())
        .arg(size.height())
        .arg(MaxResizeSide)
        .arg(decoding::kMaxBitmapBytes >> 20);
}

ResizeGeometry resizeGeometry(QSize source, const ResizeOptions& options) {
    if (source.isEmpty())
        return {};
    const QRect whole(QPoint(0, 0), source);
    const ResizeGeometry unchanged{source, whole};
    const qint64 w = source.width();
    const qint64 h = source.height();
    // Targets below one are lifted to one, so the divisions and aspect comparisons further down
    // work with positive numbers.
    const qint64 size = std::max(1, options.size);
    const qint64 bw = std::max(1, options.boxWidth);
    const qint64 bh = std::max(1, options.boxHeight);
    const bool landscape = w >= h;
    switch (options.mode) {
    case ResizeMode::Off:
        return unchanged;
    case ResizeMode::LongEdge:
    case ResizeMode::ShortEdge:
    case ResizeMode::Width:
    case ResizeMode::Height: {
        // For the two edge modes the orientation decides which side is set. A 4000 x 3000 picture
        // with LongEdge 2048 goes by width and becomes 2048 x 1536; for a square both choices give
        // the same result.
        const bool byWidth = options.mode == ResizeMode::Width ||
                             (options.mode == ResizeMode::LongEdge && landscape) ||
                             (options.mode == ResizeMode::ShortEdge && !landscape);
        const qint64 side = byWidth ? w : h;
        if (side == size || (side < size && !options.enlarge))
            return unchanged;
        const QSize scaled = scaledBy(source, size, byWidth);
        return {scaled, QRect(QPoint(0, 0), scaled)};
    }
    case ResizeMode::FitBox: {
        // The box itself is checked, even where the fitted picture would turn out smaller or stay
        // unchanged.
        refuseOutput(bw, bh);
        // Width bound when w / h >= bw / bh.
        const bool byWidth = w * bh >= h * bw;
        const qint64 side = byWidth ? w : h;
        const qint64 target = byWidth ? bw : bh;
        if (side == target || (side < target && !options.enlarge))
            return unchanged;
        const QSize scaled = scaledBy(source, target, byWidth);
        return {scaled, QRect(QPoint(0, 0), scaled)};
    }
    case ResizeMode::FillBox: {
        refuseOutput(bw, bh);
        // The side that fills the box last sets the scale; the other one overhangs.
        const bool byWidth = w * bh <= h * bw;
        const qint64 side = byWidth ? w : h;
        const qint64 target = byWidth ? bw : bh;
        if (side < target && !options.enlarge) {
            // The picture keeps its scale and is cut to the box's aspect.
            const qint64 cw = byWidth ? w : std::min(w, scaledSide(h, bw, bh));
            const qint64 ch = byWidth ? std::min(h, scaledSide(w, bh, bw)) : h;
            return {source, QRect(int((w - cw) / 2), int((h - ch) / 2), int(cw), int(ch))};
        }
        // The overhanging side of the scaled picture; only the box is ever made.
        const qint64 other = byWidth ? scaledSide(h, bw, w) : scaledSide(w, bh, h);
        // This side may exceed MaxResizeSide because it serves as a coordinate range and is not
        // allocated. It must still fit an int, and half the range leaves room for the doubling in
        // halfSizeWillDo.
        if (other > std::numeric_limits<int>::max() / 2)
            throw Error(ErrorKind::TooLarge, resizeTooLargeText(QSize(int(bw), int(bh))));
        // The maximum ensures that the scaled picture covers the box, so that the crop offsets
        // below cannot become negative.
        const QSize scaled = byWidth ? QSize(int(bw), int(std::max(other, bh)))
                                     : QSize(int(std::max(other, bw)), int(bh));
        return {scaled, QRect(int((scaled.width() - bw) / 2), int((scaled.height() - bh) / 2),
                              int(bw), int(bh))};
    }
    }
    // Reached only by a mode value outside the enumerators, which is treated like Off.
    return unchanged;
}

QImage resizeForExport(const QImage& source, const ResizeOptions& options,
                       const QByteArray& profile, int threads) {
    return resizeForExport(source, resizeGeometry(source.size(), options), options.filter, profile,
                           threads);
}

QImage resizeForExport(const QImage& source, const ResizeGeometry& geometry, int filter,
                       const QByteArray& profile, int threads) {
    // A null picture or an empty geometry passes through here, so the tap computation below can
    // divide by the source's sides.
    if (source.isNull() || geometry.crop.isEmpty())
        return asBgr(source);
    if (!geometry.changes(source.size()))
        return asBgr(source);
    // A pure cut copies the bytes as they are, without a trip through linear light.
    if (geometry.scaled == source.size())
        return asBgr(source).copy(geometry.crop);
    const QImage src = asBgr(source);
    const QRect crop = geometry.crop;
    // The taps start at the crop's offset, so the overhang of a filled box costs no work while the
    // kept pixels still draw on source pixels beyond the cut.
    const Taps columns =
        tapsFor(src.width(), geometry.scaled.width(), crop.x(), crop.width(), filter);
    const Taps rows =
        tapsFor(src.height(), geometry.scaled.height(), crop.y(), crop.height(), filter);
    QImage result = newPicture(crop.size());
    // This pointer keeps the profile's tables alive until all bands have ended; inBands does not
    // return before that.
    const std::shared_ptr<const TransferTables> tables = transferOf(profile);
    const TransferTables& t = *tables;

    const size_t outFloats = size_t(crop.width()) * 4;
    // The rows are written through their addresses, taken here: scanLine() is not for
    // several threads at once.
    uchar* const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
    inBands(crop.height(), threads, [&](int from, int to) {
        // Horizontally resampled source rows, each made once, in a ring that holds every
        // row one destination row reads: those lie within a run of at most `most` + 1 rows.
        const int ring = rows.most + 2;
        // These buffers belong to one band. Source rows near a band's border may be resampled by
        // both neighbours, which costs a little time but leaves the result independent of the
        // number of bands.
        std::vector<float> ringRows(size_t(ring) * outFloats);
        std::vector<int> ringTag(size_t(ring), -1);
        std::vector<float> linear(size_t(src.width()) * 4);
        std::vector<float> sum(outFloats);
        // A row's slot is its number modulo the ring's length, and the tag tells whether the slot
        // still holds that row; -1 matches none. The returned pointer is valid until the slot is
        // reused, so the caller adds the row up before asking for the next one.
        const auto rowOf = [&](int y) -> const float* {
            const size_t slot = size_t(y % ring);
            float* out = ringRows.data() + slot * outFloats;
            if (ringTag[slot] != y) {
                horizontalRow(out, src.constScanLine(y), linear, columns, t);
                ringTag[slot] = y;
            }
            return out;
        };
        for (int y = from; y < to; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            // Sums stay unclamped floats through both passes. Clamping after the horizontal pass
            // would cut off overshoot that the vertical weights may still balance.
            for (int k = rows.first[size_t(y)]; k < rows.first[size_t(y) + 1]; ++k) {
                const float w = rows.weight[size_t(k)];
                const float* in = rowOf(rows.source[size_t(k)]);
                float* s = sum.data();
                for (size_t i = 0; i < outFloats; ++i)
                    s[i] += w * in[i];
            }
            // Rows are addressed by bytesPerLine because QImage pads each one to a multiple of
            // four bytes.
            uchar* out = bits + y * bytesPerLine;
            for (int x = 0; x < crop.width(); ++x) {
                out[3 * x] = linearToByte(t, 0, sum[4 * size_t(x)]);
                out[3 * x + 1] = linearToByte(t, 1, sum[4 * size_t(x) + 1]);
                out[3 * x + 2] = linearToByte(t, 2, sum[4 * size_t(x) + 2]);
            }
        }
    });
    return result;
}

QImage halveForExport(const QImage& source, const QByteArray& profile, int threads) {
    if (source.isNull())
        return QImage();
    const QImage src = asBgr(source);
    const int w = src.width();
    const int h = src.height();
    // Rounding up gives a leftover column or row a pixel of its own: 5 x 3 becomes 3 x 2.
    const QSize size((w + 1) / 2, (h + 1) / 2);
    QImage half = newPicture(size);
    const std::shared_ptr<const TransferTables> tables = transferOf(profile);
    const TransferTables& t = *tables;
    // Linear light in steps of 1/65535, summed in whole numbers: four of them fit 18 bits.
    std::array<std::array<quint32, 256>, 3> linear{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            linear[size_t(c)][size_t(i)] =
                quint32(std::lround(t.toLinear[size_t(c)][size_t(i)] * 65535.0));
    // The pairs are handled without an edge test in the inner loop; after it, the source and sum
    // pointers stand exactly on the leftover column, if there is one.
    const int pairs = w / 2;
    uchar* const bits = half.bits();
    const qsizetype bytesPerLine = half.bytesPerLine();
    inBands(size.height(), threads, [&](int from, int to) {
        std::vector<quint32> sums(size_t(size.width()) * 3);
        for (int y = from; y < to; ++y) {
            const bool twoRows = 2 * y + 1 < h;
            std::fill(sums.begin(), sums.end(), 0u);
            // Each output pixel collects four contributions, also at odd edges, where existing
            // pixels are counted again. That lets one divisor serve the whole picture.
            for (int r = 0; r < 2; ++r) {
                // An odd last row counts twice.
                const uchar* in = src.constScanLine(twoRows ? 2 * y + r : 2 * y);
                quint32* s = sums.data();
                for (int x = 0; x < pairs; ++x, in += 6, s += 3) {
                    s[0] += linear[0][in[0]] + linear[0][in[3]];
                    s[1] += linear[1][in[1]] + linear[1][in[4]];
                    s[2] += linear[2][in[2]] + linear[2][in[5]];
                }
                // An odd last column counts twice.
                if (w % 2)
                    for (int c = 0; c < 3; ++c)
                        s[c] += 2 * linear[size_t(c)][in[c]];
            }
            uchar* out = bits + y * bytesPerLine;
            // Adding 2 before the shift rounds the mean of the four. Two black and two white
            // pixels sum to 131070, giving index 32768 and byte 188 in sRGB; four white ones give
            // 65535, the table's last entry. The position modulo 3 selects the channel's table.
            for (size_t i = 0; i < sums.size(); ++i)
                out[i] = t.toBytes[i % 3][(sums[i] + 2) >> 2];
        }
    });
    return half;
}

int exportResizeThreads() {
    // The standard library may return 0 when the number of processors is unknown; the lower bound
    // turns that into one thread.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

bool halfSizeWillDo(QSize fullSize, const ResizeGeometry& geometry) {
    return !fullSize.isEmpty() && geometry.scaled.width() * 2 <= fullSize.width() &&
           geometry.scaled.height() * 2 <= fullSize.height();
}

int scaledDecodeDenominator(QSize fullSize, const ResizeOptions& options) {
    if (!options.active() || fullSize.isEmpty())
        return 1;
    const ResizeGeometry full = resizeGeometry(fullSize, options);
    // A side that does not shrink rules out a reduced decode. The geometry call before this can
    // also raise the error for a refused size.
    if (full.scaled.width() >= fullSize.width() || full.scaled.height() >= fullSize.height())
        return 1;
    // The strongest reduction is tried first, so the first match is the cheapest. For 4000 x 3000
    // going to 1000 x 750, 8 leaves 500 x 375, which is too small, and 4 leaves exactly 1000 x
    // 750. A target of 2048 x 1536 fails even at 2 and needs the full decode.
    for (const int denominator : {8, 4, 2}) {
        // libjpeg rounds a scaled side up.
        const int w = (fullSize.width() + denominator - 1) / denominator;
        const int h = (fullSize.height() + denominator - 1) / denominator;
        if (w >= full.scaled.width() && h >= full.scaled.height())
            return denominator;
    }
    return 1;
}

void sharpenForExport(QImage& picture, const SharpenOptions& options) {
    if (!options.active() || picture.isNull())
        return;
    if (picture.format() != kFormat)
        picture = picture.convertToFormat(kFormat);
    const int width = picture.width();
    const int height = picture.height();
    const double sigma = std::clamp(options.radiusTenths, 1, 1000) / 10.0;
    // Three sigma to each side hold nearly all of a Gaussian's weight; a radius of 1.0 gives a
    // reach of 3 and seven weights.
    const int reach = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * reach + 1));
    double total = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[size_t(i + reach)] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        total += kernel[size_t(i + reach)];
    }
    // Weights summing to one make the blur of a flat area equal its own lightness, up to float
    // rounding.
    for (float& k : kernel)
        k = float(k / total);
    const float amount = float(std::clamp(options.amount, 0, 1000)) / 100.0f;
    const float threshold = float(std::clamp(options.threshold, 0, 255));

    const auto lightness = [](const uchar* p) {
        // The weights are for blue, green and red in storage order and add up to 256, so a grey
        // pixel's lightness is its own level.
        return (29.0f * p[0] + 150.0f * p[1] + 77.0f * p[2]) / 256.0f;
    };
    // The lightness of rows, blurred along the row, for the rows the vertical blur of one row
    // reads; made before that row (or any row after it) is sharpened.
    const int ring = 2 * reach + 2;
    std::vector<float> blurred(size_t(ring) * size_t(width));
    std::vector<int> tag(size_t(ring), -1);
    std::vector<float> light(static_cast<size_t>(width));
    std::vector<float> own(static_cast<size_t>(width));
    const auto blurredRow = [&](int y) -> const float* {
        const size_t slot = size_t(y % ring);
        float* out = blurred.data() + slot * size_t(width);
        if (tag[slot] != y) {
            const uchar* row = picture.constScanLine(y);
            for (int x = 0; x < width; ++x)
                light[size_t(x)] = lightness(row + 3 * x);
            // Positions beyond the row's ends repeat the outermost pixel, and the vertical blur
            // does the same with rows.
            for (int x = 0; x < width; ++x) {
                float s = 0.0f;
                for (int i = -reach; i <= reach; ++i)
                    s += kernel[size_t(i + reach)] * light[size_t(std::clamp(x + i, 0, width - 1))];
                out[x] = s;
            }
            tag[slot] = y;
        }
        return out;
    };
    std::vector<float> blur(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::fill(blur.begin(), blur.end(), 0.0f);
        for (int i = -reach; i <= reach; ++i) {
            const float w = kernel[size_t(i + reach)];
            const float* in = blurredRow(std::clamp(y + i, 0, height - 1));
            for (int x = 0; x < width; ++x)
                blur[size_t(x)] += w * in[x];
        }
        // The row may be changed only now: its blurred lightness is already in the ring for the
        // rows below that still read it. The row's unblurred lightness is taken before its first
        // pixel is written.
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x)
            own[size_t(x)] = lightness(row + 3 * x);
        for (int x = 0; x < width; ++x) {
            // The second test skips changes that would round to nothing: at 50 percent, a
            // difference under 0.5 / 0.5 = 1 level moves a channel by less than half a level.
            // amount is above zero here because inactive options returned at the start.
            const float difference = own[size_t(x)] - blur[size_t(x)];
            if (std::fabs(difference) < threshold || std::fabs(difference) < 0.5f / amount)
                continue;
            // The same shift goes to all three channels, each clamped on its own: at 100 percent,
            // a difference of 10 takes 250 to 255 and 100 to 110.
            const float delta = amount * difference;
            uchar* p = row + 3 * x;
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(std::clamp<long>(std::lround(p[c] + delta), 0L, 255L));
        }
    }
}

} // namespace tessarin
