#include "watermark/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Error.h"

namespace tessarin {

namespace {

constexpr QImage::Format kFormat = QImage::Format_BGR888;

void checkFilter(int filterIndex) {
    if (filterIndex < 0 || filterIndex >= ResampleFilterCount)
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Unknown resampling filter %1").arg(filterIndex));
}

float sinc(float x) {
    if (x == 0.0f)
        return 1.0f;
    const float px = std::numbers::pi_v<float> * x;
    return std::sin(px) / px;
}

// Clamps a channel sum to 0..255 and rounds it to the nearest integer, halves to
// even. Adding and taking away 1.5 * 2^23 leaves no fraction bits in a float, so
// the default rounding mode (to nearest, ties to even) does the rounding: the same
// result as std::nearbyint, without a library call per channel, and vectorisable.
inline uchar toByte(float sum) {
    constexpr float kRounder = 12582912.0f;
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return static_cast<uchar>((sum + kRounder) - kRounder);
}

// Sixteen channels at a time with SSE2 where the target has it (every x86-64).
// Lane by lane these are the same IEEE single-precision operations as the scalar
// code, so the bytes do not depend on the path taken.
#if defined(__SSE2__)
// toByte for sixteen sums held in four vectors. Clamping first and rounding after
// gives the bytes of toByte: once a sum lies inside 0..255 its rounding cannot
// leave that range.
inline void storeBytes16(uchar* out, const __m128 sums[4]) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128 rounder = _mm_set1_ps(12582912.0f);
    __m128i whole[4];
    for (int j = 0; j < 4; ++j) {
        __m128 v = _mm_min_ps(_mm_max_ps(sums[j], zero), top);
        v = _mm_sub_ps(_mm_add_ps(v, rounder), rounder);
        whole[j] = _mm_cvttps_epi32(v);
    }
    // Every value is 0..255, so the saturating packs keep it as it is.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(whole[0], whole[1]), _mm_packs_epi32(whole[2], whole[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}
#endif

// One destination row of the vertical pass: out[x] = toByte(sum over k of
// weights[k] * rows[k][x]), summed for every x in the order of k from 0.
void verticalRow(uchar* out, const uchar* const* rows, const float* weights, int n, size_t count) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 none = _mm_setzero_ps();
    for (; x + 16 <= count; x += 16) {
        __m128 sums[4] = {none, none, none, none};
        for (int k = 0; k < n; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero);
            const __m128i high = _mm_unpackhi_epi8(bytes, zero);
            const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero),
                                      _mm_unpackhi_epi16(high, zero)};
            const __m128 w = _mm_set1_ps(weights[k]);
            for (int j = 0; j < 4; ++j)
                sums[j] = _mm_add_ps(sums[j], _mm_mul_ps(w, _mm_cvtepi32_ps(words[j])));
        }
        storeBytes16(out + x, sums);
    }
#endif
    for (; x < count; ++x) {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += weights[k] * float(rows[k][x]);
        out[x] = toByte(sum);
    }
}

// One row of the horizontal pass, as sums before rounding: sums[3i + c] is the sum
// over the contributions k of destination column i of weight[k] times channel c
// of source pixel source[k], in the order of k. sums needs one float more than
// 3 x the destination width; pixels is room for one row of the source.
void horizontalRow(float* sums, const uchar* in, std::vector<quint32>& pixels,
                   const ResampleContributions& table, int channels) {
    const int* first = table.first.data();
    const int* index = table.source.data();
    const float* weight = table.weight.data();
    const int dw = int(table.first.size()) - 1;
#if defined(__SSE2__)
    // Pixels widened to four bytes, so that one load takes a whole pixel (a picture of
    // four channels has them so already).
    if (channels == 4) {
        std::memcpy(pixels.data(), in, 4 * pixels.size());
    } else {
        for (size_t x = 0; x < pixels.size(); ++x)
            pixels[x] = in[3 * x] | quint32(in[3 * x + 1]) << 8 | quint32(in[3 * x + 2]) << 16;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < dw; ++i, sums += channels) {
        __m128 sum = _mm_setzero_ps();
        for (int k = first[i]; k < first[i + 1]; ++k) {
            const __m128i pixel = _mm_cvtsi32_si128(int(pixels[size_t(index[k])]));
            const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(pixel, zero), zero);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weight[k]), _mm_cvtepi32_ps(lanes)));
        }
        // With three channels the fourth lane is overwritten by the next pixel.
        _mm_storeu_ps(sums, sum);
    }
#else
    (void)pixels;
    for (int i = 0; i < dw; ++i, sums += channels) {
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = first[i]; k < first[i + 1]; ++k) {
            const uchar* p = in + channels * index[k];
            const float w = weight[k];
            for (int j = 0; j < channels; ++j)
                c[j] += w * float(p[j]);
        }
        for (int j = 0; j < channels; ++j)
            sums[j] = c[j];
    }
#endif
}

// toByte for a whole row.
void toBytes(uchar* out, const float* sums, size_t count) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= count; x += 16) {
        const __m128 v[4] = {_mm_loadu_ps(sums + x), _mm_loadu_ps(sums + x + 4),
                             _mm_loadu_ps(sums + x + 8), _mm_loadu_ps(sums + x + 12)};
        storeBytes16(out + x, v);
    }
#endif
    for (; x < count; ++x)
        out[x] = toByte(sums[x]);
}

QImage newPicture(int width, int height, QImage::Format format = kFormat) {
    QImage picture(width, height, format);
    if (picture.isNull())
        throw Error(
            ErrorKind::TooLarge,
            QStringLiteral("Not enough memory to resize a %1 x %2 bitmap").arg(width).arg(height));
    return picture;
}

} // namespace

float ResampleKernel(int filterIndex, float x) {
    checkFilter(filterIndex);
    const float a = std::fabs(x);
    switch (filterIndex) {
    case BoxFilter:
        return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
    case TriangleFilter:
        return a < 1.0f ? 1.0f - a : 0.0f;
    case HermiteFilter:
        return a < 1.0f ? 2.0f * a * a * a - 3.0f * a * a + 1.0f : 0.0f;
    case BellFilter:
        if (a < 0.5f)
            return 0.75f - a * a;
        if (a < 1.5f)
            return 0.5f * (a - 1.5f) * (a - 1.5f);
        return 0.0f;
    case BSplineFilter:
        if (a < 1.0f)
            return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
        if (a < 2.0f)
            return (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
        return 0.0f;
    case Lanczos3Filter:
        return a < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
    case MitchellFilter:
        if (a < 1.0f)
            return (7.0f * a * a * a - 12.0f * a * a + 16.0f / 3.0f) / 6.0f;
        if (a < 2.0f)
            return (-(7.0f / 3.0f) * a * a * a + 12.0f * a * a - 20.0f * a + 32.0f / 3.0f) / 6.0f;
        return 0.0f;
    }
    return 0.0f;
}

float ResampleRadius(int filterIndex) {
    checkFilter(filterIndex);
    static constexpr float kRadius[ResampleFilterCount] = {0.5f, 1.0f, 1.0f, 1.5f,
                                                           2.0f, 3.0f, 2.0f};
    return kRadius[filterIndex];
}

ResampleContributions ResampleContributionTable(int sourceSize, int destinationSize,
                                                int filterIndex, bool normalised) {
    checkFilter(filterIndex);
    if (sourceSize < 1)
        throw Error(ErrorKind::Failed, QStringLiteral("Source bitmap too small"));
    ResampleContributions table;
    table.first.push_back(0);
    if (destinationSize < 1)
        return table;
    table.first.reserve(size_t(destinationSize) + 1);

    const auto add = [&](int source, float weight) {
        table.source.push_back(source);
        table.weight.push_back(weight);
    };
    // Mirrored at the edges; a source narrower than the kernel can mirror past the
    // far edge, and such a column is clamped to the nearest real one.
    const auto inside = [sourceSize](qint64 j) {
        if (j < 0)
            j = -j;
        else if (j >= sourceSize)
            j = 2 * qint64(sourceSize) - 1 - j;
        return int(std::clamp<qint64>(j, 0, sourceSize - 1));
    };

    if (destinationSize == 1 && sourceSize > 1) {
        // One pixel from many: the scale (1 - 1) / (n - 1) is 0 and the window
        // would be unbounded. A user squeezing a logo into one pixel expects its
        // average colour, so the pixel takes the filter's weighted average of the
        // whole source: the kernel stretched over the source (scale 1 / n), centred
        // on its middle, weights normalised to sum 1. Every kernel is positive
        // there, so Box gives the plain mean and no sum leaves 0..255.
        const float scale = 1.0f / float(sourceSize);
        const float center = float(sourceSize - 1) / 2.0f;
        std::vector<float> weights(size_t(sourceSize), 0.0f);
        float total = 0.0f;
        for (int j = 0; j < sourceSize; ++j) {
            weights[size_t(j)] = ResampleKernel(filterIndex, (center - float(j)) * scale);
            total += weights[size_t(j)];
        }
        for (int j = 0; j < sourceSize; ++j) {
            const float w = total > 0.0f ? weights[size_t(j)] / total : 1.0f / float(sourceSize);
            if (w != 0.0f)
                add(j, w);
        }
        table.first.push_back(int(table.source.size()));
        return table;
    }

    const float radius = ResampleRadius(filterIndex);
    const float scale = sourceSize == 1 ? float(destinationSize) / float(sourceSize)
                                        : float(destinationSize - 1) / float(sourceSize - 1);
    const bool enlarging = scale >= 1.0f;
    const float width = enlarging ? radius : radius / scale;
    for (int i = 0; i < destinationSize; ++i) {
        const float center = float(i) / scale;
        const auto left = qint64(std::floor(center - width));
        const auto right = qint64(std::ceil(center + width));
        for (qint64 j = left; j <= right; ++j) {
            const float w = enlarging
                                ? ResampleKernel(filterIndex, center - float(j))
                                : ResampleKernel(filterIndex, (center - float(j)) * scale) * scale;
            if (w != 0.0f)
                add(inside(j), w);
        }
        if (normalised) {
            const auto from = size_t(table.first.back());
            float total = 0.0f;
            for (size_t k = from; k < table.weight.size(); ++k)
                total += table.weight[k];
            if (total != 0.0f) {
                for (size_t k = from; k < table.weight.size(); ++k)
                    table.weight[k] /= total;
            }
        }
        table.first.push_back(int(table.source.size()));
    }
    return table;
}

namespace {

// Both passes over pictures of `channels` bytes per pixel (3: BGR888, 4: ARGB32
// premultiplied), each channel on its own.
QImage resampled(const QImage& src, int dw, int dh, int filterIndex, bool normalised, int channels,
                 QImage::Format format) {
    const int sw = src.width();
    const int sh = src.height();
    const ResampleContributions columns =
        ResampleContributionTable(sw, dw, filterIndex, normalised);
    const ResampleContributions rows = ResampleContributionTable(sh, dh, filterIndex, normalised);

    // Horizontal pass: dw x sh, 8 bits per channel.
    QImage between = newPicture(dw, sh, format);
    const size_t rowBytes = size_t(channels) * size_t(dw);
    std::vector<float> sums(rowBytes + 1); // room for the fourth lane of the last pixel
    std::vector<quint32> pixels(static_cast<size_t>(sw));
    for (int y = 0; y < sh; ++y) {
        horizontalRow(sums.data(), src.constScanLine(y), pixels, columns, channels);
        toBytes(between.scanLine(y), sums.data(), rowBytes);
    }

    // Vertical pass, a whole row at a time: each channel still sums its
    // contributions in the same order as the horizontal pass, so the result is
    // the same as summing pixel by pixel, but the rows are read straight through.
    QImage result = newPicture(dw, dh, format);
    std::vector<const uchar*> sourceRows;
    for (int y = 0; y < dh; ++y) {
        const int from = rows.first[size_t(y)];
        const int n = rows.first[size_t(y) + 1] - from;
        sourceRows.clear();
        for (int k = from; k < from + n; ++k)
            sourceRows.push_back(between.constScanLine(rows.source[size_t(k)]));
        verticalRow(result.scanLine(y), sourceRows.data(), rows.weight.data() + from, n, rowBytes);
    }
    return result;
}

} // namespace

void ResampleBitmap(const QImage& source, QImage& destination, int filterIndex, bool normalised) {
    checkFilter(filterIndex);
    if (source.width() <= 0 || source.height() <= 0)
        throw Error(ErrorKind::Failed, QStringLiteral("Source bitmap too small"));
    const int dw = destination.width();
    const int dh = destination.height();
    if (dw <= 0 || dh <= 0)
        return;
    const QImage src = source.format() == kFormat ? source : source.convertToFormat(kFormat);
    destination = resampled(src, dw, dh, filterIndex, normalised, 3, kFormat);
}

QImage ResamplePremultipliedBitmap(const QImage& source, QSize size, int filterIndex,
                                   bool normalised) {
    checkFilter(filterIndex);
    if (source.width() <= 0 || source.height() <= 0)
        throw Error(ErrorKind::Failed, QStringLiteral("Source bitmap too small"));
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    constexpr QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    const QImage src = source.format() == format ? source : source.convertToFormat(format);
    return resampled(src, size.width(), size.height(), filterIndex, normalised, 4, format);
}

} // namespace tessarin
