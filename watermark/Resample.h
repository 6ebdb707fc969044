#pragma once

#include <vector>

#include <QImage>

namespace tessarin {

// Filtered rescaling of the graphic watermark: two separable passes (columns,
// then rows) through an 8-bit intermediate bitmap. Every destination pixel is a
// weighted sum of source pixels with weights from one of seven kernels, computed
// in single precision. Weights are not normalised; each channel sum is clamped
// to 0..255 and rounded to the nearest integer, halves to even. Failures throw
// tessarin::Error.

// The filters in the order of the stretch filter list.
enum ResampleFilter : int {
    BoxFilter = 0,
    TriangleFilter = 1,
    HermiteFilter = 2,
    BellFilter = 3,
    BSplineFilter = 4,
    Lanczos3Filter = 5,
    MitchellFilter = 6,
};
inline constexpr int ResampleFilterCount = 7;

// The kernel k(x) of a filter, zero at and beyond its radius (Box: outside
// -0.5 < x <= 0.5). Throws Error for an unknown filter index.
float ResampleKernel(int filterIndex, float x);
// The support radius of a filter. Throws Error for an unknown filter index.
float ResampleRadius(int filterIndex);

// The weights of one pass from sourceSize to destinationSize pixels: destination
// pixel i is the sum over k in [first[i], first[i + 1]) of weight[k] times source
// pixel source[k]. Every source index lies inside 0..sourceSize - 1 (mirrored at
// the edges, then clamped). Throws Error when sourceSize < 1 or for an unknown filter.
// With normalised, the weights of every destination pixel are divided by their sum
// (where it is not 0), so a flat area keeps its value at every scale: what sizes
// relative to the picture use, which reduce as often as they enlarge.
struct ResampleContributions {
    std::vector<int> first;
    std::vector<int> source;
    std::vector<float> weight;
};
ResampleContributions ResampleContributionTable(int sourceSize, int destinationSize,
                                                int filterIndex, bool normalised = false);

// Resizes source into destination, which must already have its final size; the
// destination becomes a new 24-bit picture (QImage::Format_BGR888) of that size. A
// destination without pixels stays as it is. Throws Error("Source bitmap too small")
// when the source has no pixels, and Error for an unknown filter index. normalised as
// for ResampleContributionTable.
void ResampleBitmap(const QImage& source, QImage& destination, int filterIndex,
                    bool normalised = false);

// The same for a picture with alpha (converted to QImage::Format_ARGB32_Premultiplied
// first): its four channels each resampled alike, into a new premultiplied picture of
// size (a null picture for a size without pixels). A filter that overshoots can leave a
// colour above its alpha; the caller decides what to make of that.
QImage ResamplePremultipliedBitmap(const QImage& source, QSize size, int filterIndex,
                                   bool normalised = false);

} // namespace tessarin
