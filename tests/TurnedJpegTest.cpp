#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QImage>

#include "JpegTestSupport.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/TurnedJpeg.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The largest difference of a channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x)
            most =
                std::max(most, std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return most;
}

struct Kind {
    const char* name;
    Recipe recipe;
};

class TurnedSources : public ::testing::TestWithParam<Kind> {};

// Every orientation turned in the coefficients gives the picture the loader turns upright
// from the decoded pixels, but for the rounding of the inverse DCT and of the colour planes'
// upsampling, which run along the other axis (a sign or a block out of place would differ
// by far more); the picture's size is whole MCUs, so every turn is perfect.
TEST_P(TurnedSources, DecodeToThePictureTurnedUpright) {
    const Recipe& r = GetParam().recipe;
    const QByteArray source = encodeWith(texture(r.width, r.height, r.grey), r);
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        QByteArray turned;
        ASSERT_TRUE(jpeg::turnUpright(source, orientation, turned));
        const QImage upright =
            decodeJpeg(source, orientation).convertToFormat(QImage::Format_BGR888);
        const QImage decoded = decodeJpeg(turned, 1).convertToFormat(QImage::Format_BGR888);
        ASSERT_EQ(decoded.size(), upright.size());
        EXPECT_LE(largestDifference(decoded, upright), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TurnedSources,
    ::testing::Values(Kind{"s420", {64, 48, 2, 2}}, Kind{"s422", {80, 32, 2, 1}},
                      Kind{"s444", {40, 24, 1, 1}}, Kind{"grey", {40, 56, 1, 1, true}},
                      Kind{"s420Restart", {64, 48, 2, 2, false, 2}},
                      Kind{"s420Optimized", {64, 48, 2, 2, false, 0, false, false, 85, true}},
                      Kind{"s420SeparateScans",
                           {64, 48, 2, 2, false, 0, false, false, 85, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A turn is perfect where it mirrors no axis that ends in a partial MCU: jpegtran's rule
// for -perfect. 4:2:0 MCUs are 16 x 16 pixels; a picture 65 wide and 48 high has a partial
// MCU column at its right edge only.
TEST(TurnedJpeg, PerfectOnlyWhereNoPartialMcuIsMirrored) {
    struct Case {
        int orientation;
        unsigned width;
        unsigned height;
        bool perfect;
    };
    const Case cases[] = {
        {1, 65, 49, true},  {2, 65, 48, false}, {2, 64, 49, true},  {3, 65, 48, false},
        {3, 64, 49, false}, {3, 64, 48, true},  {4, 65, 48, true},  {4, 64, 49, false},
        {5, 65, 49, true},  {6, 65, 48, true},  {6, 64, 49, false}, {7, 65, 48, false},
        {7, 64, 49, false}, {7, 64, 48, true},  {8, 65, 48, false}, {8, 64, 49, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(jpeg::perfectTurn(c.orientation, c.width, c.height, 16, 16), c.perfect);
        const Recipe r{int(c.width), int(c.height), 2, 2};
        QByteArray turned;
        if (c.orientation >= 2) {
            EXPECT_EQ(jpeg::turnUpright(encodeWith(texture(r.width, r.height, false), r),
                                        c.orientation, turned),
                      c.perfect);
        }
    }
    // Progressive files are not turned (the lossless road does not take them either).
    const Recipe progressive{64, 48, 2, 2, false, 0, true};
    QByteArray turned;
    EXPECT_FALSE(jpeg::turnUpright(encodeWith(texture(64, 48, false), progressive), 6, turned));
}

} // namespace
