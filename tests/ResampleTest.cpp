/*
 * Checks the picture resize at three levels. The kernels are compared with values worked out by
 * formula, small grey rows with results worked out by hand, and random pictures with a second,
 * plainly written resize in this code. ResampleContributionTable is tested directly where the
 * final bytes would not show a wrong index. The helpers build 24-bit pictures, run ResampleBitmap
 * and read single channels back, and they rely on the result being in the BGR888 format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <QColor>
#include <QImage>

#include "core/Error.h"
#include "watermark/Resample.h"

using namespace tessarin;

namespace {

// A 24-bit picture from grey values, row by row.
QImage greyPicture(int width, int height, const std::vector<int>& values) {
    // The values must number width * height; the first row comes first.
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = values[size_t(y * width + x)];
            // Three bytes per pixel. Rows are reached through scanLine because QImage pads them to
            // a multiple of four bytes.
            uchar* p = picture.scanLine(y) + 3 * x;
            p[0] = p[1] = p[2] = uchar(v);
        }
    return picture;
}

// One channel of a 24-bit picture: 0 blue, 1 green, 2 red.
int channel(const QImage& picture, int x, int y, int c) {
    // Holds for BGR888 pictures; in a 32-bit format the step of 3 would hit the wrong bytes.
    return picture.constScanLine(y)[3 * x + c];
}

std::vector<int> greyRow(const QImage& picture, int y) {
    std::vector<int> row;
    for (int x = 0; x < picture.width(); ++x) {
        // Grey input must stay grey, so each row read this way also checks that the three channels
        // are treated alike.
        EXPECT_EQ(channel(picture, x, y, 0), channel(picture, x, y, 1));
        EXPECT_EQ(channel(picture, x, y, 0), channel(picture, x, y, 2));
        row.push_back(channel(picture, x, y, 0));
    }
    return row;
}

QImage resampled(const QImage& source, int width, int height, int filter) {
    // Deliberately in another format: ResampleBitmap has to turn it into BGR888, which channel()
    // depends on.
    QImage destination(width, height, QImage::Format_RGB32);
    ResampleBitmap(source, destination, filter);
    return destination;
}

QImage noise(int width, int height, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same picture on each platform
    // and a failure can be repeated.
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x)
            picture.scanLine(y)[x] = uchar(random() & 0xFF);
    return picture;
}

// The resize as the rules read, one destination pixel at a time with plain
// indexing, to check the contribution lists and row walks of the real one.
// Only for destinations wider and higher than 1 pixel (or 1-pixel sources).
uchar referenceByte(float sum) {
    // The limits come before the cast, since turning a float outside the range into a byte is
    // undefined in C++.
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    // In the default rounding mode nearbyint sends halves to the even neighbour: 150.5 gives 150,
    // 125.5 gives 126.
    return uchar(std::nearbyint(sum));
}

std::vector<uchar> referencePass(const std::vector<uchar>& in, int inSize, int lines, int outSize,
                                 int filter, bool alongRows) {
    // alongRows: in is inSize columns x lines rows; otherwise lines columns x inSize rows.
    const float radius = ResampleRadius(filter);
    // The first and last pixels of source and destination lie on each other, so the distances
    // count, not the sizes: 2 to 3 pixels gives 2 / 1 = 2. A source of 1 pixel would divide by
    // zero and takes the plain ratio. A destination of 1 pixel from a larger source would make s
    // zero and the centre 0 / 0, which is why this reference leaves that case out.
    const float s =
        inSize == 1 ? float(outSize) / float(inSize) : float(outSize - 1) / float(inSize - 1);
    std::vector<uchar> out(size_t(outSize) * size_t(lines) * 3);
    for (int line = 0; line < lines; ++line)
        for (int i = 0; i < outSize; ++i) {
            // The place of destination pixel i in source coordinates: with s = 2, pixel 1 lies at
            // 0.5, halfway between two source pixels.
            const float center = float(i) / s;
            // When reducing, the window grows so that no source pixel is skipped: with s = 0.5 a
            // radius of 1 becomes 2.
            const float width = s >= 1.0f ? radius : radius / s;
            for (int c = 0; c < 3; ++c) {
                // Summed in float and in rising order of j. The results are compared byte for
                // byte, and another precision or order could tip a sum that lies close to a half.
                float sum = 0.0f;
                // The range may begin before the first pixel and end after the last one; such
                // positions are mirrored below.
                for (int j = int(std::floor(center - width)); j <= int(std::ceil(center + width));
                     ++j) {
                    // When reducing, the distance is shrunk by s to fit the kernel, and the weight
                    // is multiplied by s so that the larger number of weights still adds up to
                    // about 1.
                    const float w = s >= 1.0f ? ResampleKernel(filter, center - float(j))
                                              : ResampleKernel(filter, (center - float(j)) * s) * s;
                    if (w == 0.0f)
                        continue;
                    // On the left, -1 becomes 1, so pixel 0 is not repeated. On the right, with 5
                    // pixels, 5 becomes 4 and 6 becomes 3, so the last one is repeated.
                    int n = j < 0 ? -j : (j >= inSize ? 2 * inSize - 1 - j : j);
                    // In a narrow source one mirroring may not be enough: with 2 pixels, -3
                    // becomes 3 and is then held at 1.
                    n = std::clamp(n, 0, inSize - 1);
                    // Along rows, a line is a row and n a column; otherwise the line is the column
                    // and n the row. The index for writing follows the same pattern with outSize.
                    const size_t at = alongRows ? (size_t(line) * inSize + n) * 3 + c
                                                : (size_t(n) * lines + line) * 3 + c;
                    sum += w * float(in[at]);
                }
                const size_t to = alongRows ? (size_t(line) * outSize + i) * 3 + c
                                            : (size_t(i) * lines + line) * 3 + c;
                // Each pass ends in bytes, so the second pass works on rounded values. Keeping
                // floats between the passes would give different results.
                out[to] = referenceByte(sum);
            }
        }
    return out;
}

QImage referenceResample(const QImage& source, int dw, int dh, int filter) {
    const int sw = source.width(), sh = source.height();
    std::vector<uchar> in;
    // Copies the pixels without the padding of the rows, as referencePass expects them packed.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < 3 * sw; ++x)
            in.push_back(source.constScanLine(y)[x]);
    // Columns first, then rows. The intermediate picture is dw wide and still sh high, so the
    // second pass runs over dw lines. Swapping the passes would round at other places.
    const auto between = referencePass(in, sw, sh, dw, filter, true);
    const auto out = referencePass(between, sh, dw, dh, filter, false);
    QImage result(dw, dh, QImage::Format_BGR888);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < 3 * dw; ++x)
            result.scanLine(y)[x] = out[size_t(y) * 3 * dw + x];
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Kernels

struct KernelCase {
    int filter;
    float x;
    double expected;
};

class ResampleKernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ResampleKernelTest, Value) {
    const KernelCase& c = GetParam();
    // The tolerance covers the difference between the float kernel and expected values computed in
    // double.
    EXPECT_NEAR(ResampleKernel(c.filter, c.x), c.expected, 1e-6)
        << "filter " << c.filter << " at x = " << c.x;
}

constexpr double kPi = std::numbers::pi;

// The expected values follow from the formulas. Hermite at 0.25 is (2 * 0.25 - 3) * 0.0625 + 1 =
// 0.84375, Bell at 0.25 is 0.75 - 0.0625 = 0.6875 and at 1.25 it is 0.5 * 0.25 * 0.25 = 0.03125.
// Lanczos3 is the product of two sine quotients, one of them stretched by 3. Arguments of both
// signs, at joints between pieces and at the edge of the support are included.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ResampleKernelTest,
    ::testing::Values(
        // Box: half-open at the left edge of its support.
        KernelCase{BoxFilter, 0.0f, 1.0}, KernelCase{BoxFilter, 0.5f, 1.0},
        KernelCase{BoxFilter, -0.5f, 0.0}, KernelCase{BoxFilter, -0.49f, 1.0},
        KernelCase{BoxFilter, 0.51f, 0.0}, KernelCase{TriangleFilter, 0.0f, 1.0},
        KernelCase{TriangleFilter, 0.25f, 0.75}, KernelCase{TriangleFilter, -0.5f, 0.5},
        KernelCase{TriangleFilter, 1.0f, 0.0}, KernelCase{TriangleFilter, -1.5f, 0.0},
        KernelCase{HermiteFilter, 0.0f, 1.0}, KernelCase{HermiteFilter, 0.25f, 0.84375},
        KernelCase{HermiteFilter, -0.5f, 0.5}, KernelCase{HermiteFilter, 1.0f, 0.0},
        KernelCase{BellFilter, 0.0f, 0.75}, KernelCase{BellFilter, 0.25f, 0.6875},
        KernelCase{BellFilter, 0.5f, 0.5}, KernelCase{BellFilter, -1.0f, 0.125},
        KernelCase{BellFilter, 1.25f, 0.03125}, KernelCase{BellFilter, 1.5f, 0.0},
        KernelCase{BSplineFilter, 0.0f, 2.0 / 3.0},
        KernelCase{BSplineFilter, 0.5f, 0.0625 - 0.25 + 2.0 / 3.0},
        KernelCase{BSplineFilter, -1.0f, 1.0 / 6.0}, KernelCase{BSplineFilter, 1.5f, 0.125 / 6.0},
        KernelCase{BSplineFilter, 2.0f, 0.0}, KernelCase{Lanczos3Filter, 0.0f, 1.0},
        KernelCase{Lanczos3Filter, 0.5f,
                   (std::sin(kPi / 2) / (kPi / 2)) * (std::sin(kPi / 6) / (kPi / 6))},
        KernelCase{Lanczos3Filter, -1.5f,
                   (std::sin(1.5 * kPi) / (1.5 * kPi)) * (std::sin(kPi / 2) / (kPi / 2))},
        KernelCase{Lanczos3Filter, 1.0f, 0.0},
        KernelCase{Lanczos3Filter, 2.5f,
                   (std::sin(2.5 * kPi) / (2.5 * kPi)) *
                       (std::sin(2.5 * kPi / 3) / (2.5 * kPi / 3))},
        KernelCase{Lanczos3Filter, 3.0f, 0.0}, KernelCase{Lanczos3Filter, -3.5f, 0.0},
        KernelCase{MitchellFilter, 0.0f, 16.0 / 18.0},
        KernelCase{MitchellFilter, 0.5f, (0.875 - 3.0 + 16.0 / 3.0) / 6.0},
        KernelCase{MitchellFilter, -1.0f, 1.0 / 18.0},
        KernelCase{MitchellFilter, 1.5f,
                   (-(7.0 / 3.0) * 3.375 + 12.0 * 2.25 - 30.0 + 32.0 / 3.0) / 6.0},
        KernelCase{MitchellFilter, 2.0f, 0.0}));

TEST(ResampleKernels, ZeroAtAndBeyondTheRadiusAndSymmetric) {
    for (int filter = 0; filter < ResampleFilterCount; ++filter) {
        const float r = ResampleRadius(filter);
        if (filter != BoxFilter) { // Box alone includes its right edge
            EXPECT_EQ(ResampleKernel(filter, r), 0.0f) << filter;
        }
        // Holds for Box too, whose support leaves out its left edge.
        EXPECT_EQ(ResampleKernel(filter, -r), 0.0f) << filter;
        EXPECT_EQ(ResampleKernel(filter, r + 0.25f), 0.0f) << filter;
        // The points avoid 0.5, where Box gives different values on its two sides. Those beyond a
        // filter's radius compare zero with zero.
        for (float x : {0.1f, 0.3f, 0.7f, 1.2f, 1.9f, 2.6f})
            EXPECT_EQ(ResampleKernel(filter, x), ResampleKernel(filter, -x)) << filter << " " << x;
    }
}

TEST(ResampleKernels, UnknownFilterIsAnError) {
    // Numbers on both sides of the valid range, one of them far outside.
    for (int filter : {-1, 7, 1000}) {
        EXPECT_THROW(ResampleKernel(filter, 0.0f), Error);
        EXPECT_THROW(ResampleRadius(filter), Error);
        QImage destination(2, 2, QImage::Format_BGR888);
        // A source of one pixel must not get round the check of the filter number.
        EXPECT_THROW(ResampleBitmap(greyPicture(1, 1, {5}), destination, filter), Error);
    }
}

// ---------------------------------------------------------------------------
// Whole resizes

TEST(ResampleBitmap, EmptySourceIsTooSmall) {
    // A picture without width or height is a null picture in Qt, whatever format was asked for.
    for (const QImage& source :
         {QImage(), QImage(0, 5, QImage::Format_BGR888), QImage(5, 0, QImage::Format_RGB32)}) {
        QImage destination(3, 3, QImage::Format_BGR888);
        try {
            ResampleBitmap(source, destination, TriangleFilter);
            // Without this line the test would pass if nothing were thrown.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Source bitmap too small"));
        }
    }
}

TEST(ResampleBitmap, DestinationTakesTheSourcesTwentyFourBitFormat) {
    QImage source(2, 2, QImage::Format_Indexed8);
    source.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    // Fills with palette index 1, so the result must show the colour (200, 100, 50) and not the
    // index.
    source.fill(1);
    QImage destination(3, 4, QImage::Format_RGB32);
    ResampleBitmap(source, destination, BoxFilter);
    EXPECT_EQ(destination.format(), QImage::Format_BGR888);
    // The format is replaced, but the size set by the caller is what decides the resize and must
    // remain.
    EXPECT_EQ(destination.size(), QSize(3, 4));
    EXPECT_EQ(destination.pixel(2, 3), qRgb(200, 100, 50));

    // A null destination has no size to fill: it stays null and brings no error.
    QImage empty;
    ResampleBitmap(source, empty, BoxFilter);
    EXPECT_TRUE(empty.isNull());
}

// 2 x 2 to 3 x 3: scale 2, the middle column and row lie at centre 0.5.
TEST(ResampleBitmap, BoxEnlargementCopiesThePixelOnTheLeft) {
    QImage source(2, 2, QImage::Format_BGR888);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 255, 0));
    source.setPixel(0, 1, qRgb(0, 0, 255));
    source.setPixel(1, 1, qRgb(9, 99, 199));
    const QImage out = resampled(source, 3, 3, BoxFilter);
    // Source column, and row, for each destination one. At centre 0.5 the distance to the left
    // pixel is 0.5, where Box is 1, and to the right one -0.5, where it is 0.
    const int from[3] = {0, 0, 1};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.pixel(x, y), source.pixel(from[x], from[y])) << x << "," << y;
}

struct HalfCase {
    int left, right, middle;
};

class ResampleTriangleMiddle : public ::testing::TestWithParam<HalfCase> {};

// Triangle at centre 0.5 averages the two neighbours with weights 0.5; sums that
// end in .5 go to the even neighbour.
TEST_P(ResampleTriangleMiddle, RoundsHalvesToEven) {
    const HalfCase& c = GetParam();
    // From 2 to 3 pixels the outer two lie exactly on source pixels and must come through
    // unchanged. The middle of 10 and 21 is 15.5 and becomes 16; that of 10 and 23 is 16.5 and
    // becomes 16 as well.
    const QImage out = resampled(greyPicture(2, 1, {c.left, c.right}), 3, 1, TriangleFilter);
    EXPECT_EQ(greyRow(out, 0), (std::vector<int>{c.left, c.middle, c.right}));
}

INSTANTIATE_TEST_SUITE_P(Halves, ResampleTriangleMiddle,
                         ::testing::Values(HalfCase{10, 21, 16}, HalfCase{10, 23, 16},
                                           HalfCase{11, 22, 16}, HalfCase{12, 23, 18},
                                           HalfCase{0, 1, 0}, HalfCase{254, 255, 254},
                                           HalfCase{100, 100, 100}));

namespace {
// The mean of two bytes, a half going to the even neighbour.
int evenMean(int a, int b) {
    // The integer division cuts the half off. For an odd sum the even one of half and half + 1 is
    // taken: 10 and 13 give 11.5, half is 11, the result 12. Both arguments must not be negative.
    const int half = (a + b) / 2;
    return (a + b) % 2 == 0 || half % 2 == 0 ? half : half + 1;
}
} // namespace

// Long rows, so that the halves also pass through the wide paths of both passes.
TEST(ResampleBitmap, RoundsHalvesToEvenInLongRows) {
    const std::vector<int> top = {0, 1, 10, 13, 200, 255, 254, 3, 4, 7, 100, 101};
    const std::vector<int> bottom = {1, 2, 11, 12, 203, 250, 1, 0, 9, 8, 55, 33};
    std::vector<int> values = top;
    values.insert(values.end(), bottom.begin(), bottom.end());
    // From 12 to 23 and from 2 to 3 the scale is 2 both ways: even columns and rows copy a source
    // pixel, odd ones are the mean of two neighbours.
    const QImage out = resampled(greyPicture(12, 2, values), 23, 3, TriangleFilter);
    std::vector<int> rows[2];
    for (int r = 0; r < 2; ++r) {
        const std::vector<int>& in = r == 0 ? top : bottom;
        for (int i = 0; i < 23; ++i)
            rows[r].push_back(i % 2 == 0 ? in[size_t(i / 2)]
                                         : evenMean(in[size_t(i / 2)], in[size_t(i / 2 + 1)]));
        EXPECT_EQ(greyRow(out, 2 * r), rows[r]) << "row " << 2 * r;
    }
    std::vector<int> middle;
    // The mean is taken from rows already rounded. Column 19 has 7 and 100 over 8 and 55: 53.5 and
    // 31.5 become 54 and 32, their mean is 43. A single mean of all four would be 42.5 and give
    // 42.
    for (int i = 0; i < 23; ++i)
        middle.push_back(evenMean(rows[0][size_t(i)], rows[1][size_t(i)]));
    EXPECT_EQ(greyRow(out, 1), middle);
}

TEST(ResampleBitmap, TwoByTwoToThreeByThreeAveragesInTheMiddle) {
    // Both passes: the centre pixel averages all four (through the 8-bit intermediate).
    const QImage out = resampled(greyPicture(2, 2, {0, 100, 50, 201}), 3, 3, TriangleFilter);
    EXPECT_EQ(greyRow(out, 0), (std::vector<int>{0, 50, 100}));
    // middle row: columns (0+50)/2 = 25, middle (50 + 126) / 2 = 88, (100+201)/2 = 150.5 -> 150
    EXPECT_EQ(greyRow(out, 1), (std::vector<int>{25, 88, 150}));
    // (50 + 201) / 2 is 125.5 and goes up to the even 126, which then enters the middle row above.
    EXPECT_EQ(greyRow(out, 2), (std::vector<int>{50, 126, 201}));
}

TEST(ResampleBitmap, Lanczos3ClampsSumsOutsideTheByteRange) {
    const std::vector<int> edge = {0, 0, 0, 0, 255, 255, 255, 255};
    // From 8 to 29 the scale is 28 / 7 = 4, which puts several pixels close to the jump, where the
    // negative parts of the kernel show.
    const QImage out = resampled(greyPicture(8, 1, edge), 29, 1, Lanczos3Filter);
    const std::vector<int> row = greyRow(out, 0);
    const ResampleContributions table = ResampleContributionTable(8, 29, Lanczos3Filter);
    bool above = false, below = false;
    for (int i = 0; i < 29; ++i) {
        float sum = 0.0f;
        // The entries from first[i] up to but not including first[i + 1] belong to destination
        // pixel i; source and weight run in parallel. Adding them up here gives the sum before it
        // is limited to a byte.
        for (int k = table.first[size_t(i)]; k < table.first[size_t(i) + 1]; ++k)
            sum += table.weight[size_t(k)] * float(edge[size_t(table.source[size_t(k)])]);
        // Half a step beyond the limit, so that rounding alone cannot explain the 255 or, below,
        // the 0.
        if (sum > 255.5f) {
            above = true;
            EXPECT_EQ(row[size_t(i)], 255) << i;
        }
        if (sum < -0.5f) {
            below = true;
            EXPECT_EQ(row[size_t(i)], 0) << i;
        }
    }
    // Without these two checks the test would pass even if no sum ever left the range.
    EXPECT_TRUE(above) << "the edge should ring above 255";
    EXPECT_TRUE(below) << "the edge should ring below 0";
}

struct ReductionCase {
    int filter;
    std::vector<int> source;
    std::vector<int> expected;
};

class ResampleReduction : public ::testing::TestWithParam<ReductionCase> {};

// Reducing widens the window by 1 / s and scales the weights by s; the mirror at
// the right edge repeats the last column, the one at the left does not.
TEST_P(ResampleReduction, WeightsAndMirroring) {
    const ReductionCase& c = GetParam();
    // The sizes come from the two lists, so a row of the table sets the scale by their lengths: 5
    // to 3 pixels gives 2 / 4 = 0.5.
    const int sw = int(c.source.size()), dw = int(c.expected.size());
    const QImage out = resampled(greyPicture(sw, 1, c.source), dw, 1, c.filter);
    EXPECT_EQ(greyRow(out, 0), c.expected);
    // The same along the other axis.
    const QImage tall = resampled(greyPicture(1, sw, c.source), 1, dw, c.filter);
    for (int y = 0; y < dw; ++y)
        EXPECT_EQ(channel(tall, 0, y, 1), c.expected[size_t(y)]) << y;
}

// The last row traced: the centres are 0, 2 and 4, and Box takes the pixel at the centre and the
// one to its left. Centre 0 has -1 on its left, which mirrors to 1: (0 + 100) / 2 = 50. Centre 2
// gives (100 + 200) / 2 = 150, centre 4 gives (40 + 80) / 2 = 60.
INSTANTIATE_TEST_SUITE_P(
    Weights, ResampleReduction,
    ::testing::Values(
        // s = 0.5: .25 p1 + .5 p0 + .25 p1 | .25 p1 + .5 p2 + .25 p3 | .25 p3 + .5 p4 + .25 p4
        ReductionCase{TriangleFilter, {0, 100, 200, 40, 80}, {50, 135, 70}},
        // s = 1/3: column 0 takes 1/3 of p0 and 2/3 of p1 (p-1 mirrors to p1), column 1
        // 1/3 of p2 and 2/3 of p3 (p4 mirrors to p3).
        ReductionCase{BoxFilter, {30, 60, 90, 120}, {50, 110}},
        // s = 0.5 with Box: window x in (-0.5, 0.5] of (c - j) / 2, weights 0.5.
        ReductionCase{BoxFilter, {0, 100, 200, 40, 80}, {50, 150, 60}}));

struct OnePixelCase {
    int filter;
    std::vector<int> source;
    int expected;
};

class ResampleOnePixel : public ::testing::TestWithParam<OnePixelCase> {};

// A 1-pixel destination from a larger source is the filter's average of the
// whole source, symmetric about its middle.
TEST_P(ResampleOnePixel, AveragesTheWholeSource) {
    const OnePixelCase& c = GetParam();
    const int n = int(c.source.size());
    EXPECT_EQ(greyRow(resampled(greyPicture(n, 1, c.source), 1, 1, c.filter), 0),
              std::vector<int>{c.expected});
    // Weights that are symmetric about the middle must give the same result for the source read
    // backwards.
    std::vector<int> reversed(c.source.rbegin(), c.source.rend());
    EXPECT_EQ(greyRow(resampled(greyPicture(n, 1, reversed), 1, 1, c.filter), 0),
              std::vector<int>{c.expected});
    // The same rule must hold when the height shrinks to 1 instead of the width.
    EXPECT_EQ(greyRow(resampled(greyPicture(1, n, c.source), 1, 1, c.filter), 0),
              std::vector<int>{c.expected});
}

// Box gives the plain mean: 101 / 4 = 25.25 becomes 25. For Triangle over 4 pixels the last has
// the share .625 / 3, and 240 times that is 50. Over 10 pixels the last weight is .55 of a total
// of 7.5, so 255 becomes 18.7 and then 19. Lanczos3 and Mitchell get constant sources, which must
// keep their value exactly because the weights are normalised.
INSTANTIATE_TEST_SUITE_P(
    Average, ResampleOnePixel,
    ::testing::Values(OnePixelCase{BoxFilter, {10, 20, 30, 41}, 25},
                      OnePixelCase{BoxFilter, {0, 0, 0, 240}, 60},
                      // Triangle weights .625 .875 .875 .625, normalised by 3.
                      OnePixelCase{TriangleFilter, {0, 0, 0, 240}, 50},
                      OnePixelCase{TriangleFilter, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, 19},
                      OnePixelCase{Lanczos3Filter, {255, 255}, 255},
                      OnePixelCase{MitchellFilter, {7, 7, 7, 7, 7}, 7}));

TEST(ResampleBitmap, OnePixelDestinationStaysInsideTheSourceRangeForEveryFilter) {
    const QImage source = noise(37, 23, 5);
    for (int filter = 0; filter < ResampleFilterCount; ++filter) {
        // Shrinks one axis at a time and then both, so the rule for one pixel is met in each pass
        // alone and in the two together.
        const QImage column = resampled(source, 1, 23, filter);
        const QImage row = resampled(source, 37, 1, filter);
        const QImage dot = resampled(source, 1, 1, filter);
        ASSERT_EQ(column.size(), QSize(1, 23));
        ASSERT_EQ(row.size(), QSize(37, 1));
        for (int c = 0; c < 3; ++c) {
            // The column keeps its height of 23, so its row 4 is held against the smallest and
            // largest value in row 4 of the source.
            int low = 255, high = 0;
            for (int x = 0; x < 37; ++x) {
                low = std::min(low, channel(source, x, 4, c));
                high = std::max(high, channel(source, x, 4, c));
            }
            EXPECT_GE(channel(column, 0, 4, c), low) << filter;
            EXPECT_LE(channel(column, 0, 4, c), high) << filter;
            // Noise averages out near the middle of the byte range.
            EXPECT_NEAR(channel(dot, 0, 0, c), 127, 30) << filter;
        }
    }
}

// The kernels sum to 1 over whole-pixel steps, Lanczos3 only to within about 1 %.
TEST(ResampleBitmap, ConstantColourSurvivesEnlargement) {
    for (int filter = 0; filter < ResampleFilterCount; ++filter) {
        // One percent of 200, the largest channel, is 2; the other filters get 1 for rounding.
        const int tolerance = filter == Lanczos3Filter ? 2 : 1;
        // Includes a single pixel, where the scale is the plain ratio, and sizes that differ
        // between the axes.
        for (QSize from : {QSize(1, 1), QSize(2, 3), QSize(5, 4)}) {
            QImage source(from, QImage::Format_BGR888);
            source.fill(QColor(200, 30, 117));
            const QImage out = resampled(source, 11, 9, filter);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 11; ++x) {
                    const QRgb p = out.pixel(x, y);
                    EXPECT_NEAR(qRed(p), 200, tolerance) << filter << " " << x << "," << y;
                    EXPECT_NEAR(qGreen(p), 30, tolerance) << filter;
                    EXPECT_NEAR(qBlue(p), 117, tolerance) << filter;
                }
        }
    }
}

// Sources narrower than the kernel mirror past the far edge; every read must
// still land on a real column.
TEST(ResampleBitmap, NarrowSourcesReadOnlyRealColumns) {
    for (int filter = 0; filter < ResampleFilterCount; ++filter)
        for (int sourceSize = 1; sourceSize <= 4; ++sourceSize)
            for (int destinationSize = 1; destinationSize <= 13; ++destinationSize) {
                // The table is checked directly because a wrong index may read a neighbouring byte
                // without showing in the picture. Reductions to one pixel are included.
                const auto table = ResampleContributionTable(sourceSize, destinationSize, filter);
                // One entry more than there are destination pixels: the last one marks the end of
                // the last list.
                ASSERT_EQ(table.first.size(), size_t(destinationSize) + 1);
                for (int source : table.source) {
                    EXPECT_GE(source, 0);
                    EXPECT_LT(source, sourceSize) << filter << " " << destinationSize;
                }
                // Source pixels whose weight is zero must be left out of the table altogether.
                for (float w : table.weight)
                    EXPECT_NE(w, 0.0f);
            }
    // Runs whole resizes over such narrow sources with Lanczos3, the widest kernel here. Just the
    // size is compared, as the values are the subject of the comparison with the reference.
    const QImage out = resampled(noise(2, 2, 9), 7, 7, Lanczos3Filter);
    EXPECT_EQ(out.size(), QSize(7, 7));
    const QImage far = resampled(noise(2, 1, 3), 40, 2, Lanczos3Filter);
    EXPECT_EQ(far.size(), QSize(40, 2));
}

TEST(ResampleBitmap, MatchesThePixelByPixelRules) {
    // The fixed seed makes the sizes and pictures the same in each run.
    std::mt19937 random(42);
    for (int filter = 0; filter < ResampleFilterCount; ++filter)
        for (int round = 0; round < 6; ++round) {
            // Sources are 1 to 9 pixels wide and high, so some are narrower than the kernels and
            // need the mirroring.
            const int sw = 1 + int(random() % 9), sh = 1 + int(random() % 9);
            // Destinations start at 2, since the reference does not cover a size of 1. Up to 15
            // gives enlargements, reductions and mixtures of both.
            const int dw = 2 + int(random() % 14), dh = 2 + int(random() % 14);
            const QImage source = noise(sw, sh, unsigned(random()));
            const QImage expected = referenceResample(source, dw, dh, filter);
            const QImage actual = resampled(source, dw, dh, filter);
            // Sizes first: the loops below read rows of both pictures with the same indices.
            ASSERT_EQ(actual.size(), expected.size());
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < 3 * dw; ++x)
                    ASSERT_EQ(actual.constScanLine(y)[x], expected.constScanLine(y)[x])
                        << "filter " << filter << ", " << sw << "x" << sh << " -> " << dw << "x"
                        << dh << ", byte " << x << " of row " << y;
        }
}
