/*
 * Checks how brightness and channel counts are taken from an image, scaled to column heights and
 * drawn as a 256 x 200 bitmap. The count tests compare countBrightness and countChannel with
 * totals that follow from the size and fill colour of small images in several QImage formats. The
 * scale test feeds scaleHistogram directly, while three bitmap tests send a Picture through
 * DrawHistogram and read the result back column by column. Rows count downwards, so a higher count
 * gives a smaller row number.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "viewing/Histogram.h"

using namespace tessarin;

namespace {

// The topmost black row of a column of the histogram bitmap; 200 when it has none.
int topOfBlack(const QImage& histogram, int x) {
    for (int y = 0; y < histogram.height(); ++y)
        if (qGray(histogram.pixel(x, y)) == 0)
            return y;
    return histogram.height();
}

// Every column is black from its top down to the bottom edge, and only black and
// white occur.
void expectSolidBelowTheCurve(const QImage& histogram) {
    for (int x = 0; x < histogram.width(); ++x) {
        const int top = topOfBlack(histogram, x);
        for (int y = 0; y < histogram.height(); ++y) {
            const int grey = qGray(histogram.pixel(x, y));
            // ASSERT_EQ leaves this helper at the first wrong pixel, but the calling test still
            // goes on. A column without black has top 200, so all its rows must be 255.
            ASSERT_EQ(grey, y < top ? 255 : 0) << x << "," << y;
        }
    }
}

QImage grey(int width, int height, int value) {
    // Rows of a QImage are padded to a multiple of 4 bytes. A 7 pixel wide image has 8 bytes to a
    // row, and the padding byte must not be counted.
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(value);
    return image;
}

// The whole array is compared, so a pixel missed, counted twice or put in another bin fails the
// case. The weighting expected here is not qGray's, which gives 255 * 11 / 32 = 87 for pure red
// instead of 77.
TEST(HistogramCount, OneBrightnessPerPixelInEveryFormat) {
    struct Case {
        const char* name;
        QImage image;
        int brightness;
    };
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(0, 255, 0)});
    indexed.fill(1);
    // White sits at index 0, so taking a 0 bit for black would give 0 instead of 255. Nine pixels
    // also need a second byte in each row.
    QImage mono(9, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    QImage transparent(2, 2, QImage::Format_ARGB32);
    transparent.fill(qRgba(0, 0, 255, 10));
    QImage premultiplied(2, 2, QImage::Format_ARGB32_Premultiplied);
    // The stored red byte is 128 after premultiplying and has to be brought back to 255 to reach
    // 77.
    premultiplied.fill(QColor(255, 0, 0, 128));
    QImage rgb16(5, 1, QImage::Format_RGB16);
    rgb16.fill(QColor(255, 255, 255));
    const Case cases[] = {
        {"BGR888 red",
         [] {
             QImage i(4, 3, QImage::Format_BGR888);
             i.fill(QColor(255, 0, 0));
             return i;
         }(),
         77},
        {"RGB888 blue",
         [] {
             QImage i(4, 3, QImage::Format_RGB888);
             i.fill(QColor(0, 0, 255));
             return i;
         }(),
         29},
        {"RGB32 green",
         [] {
             QImage i(4, 3, QImage::Format_RGB32);
             i.fill(QColor(0, 255, 0));
             return i;
         }(),
         149},
        {"grey keeps its value", grey(7, 5, 128), 128},
        {"palette colour, not index", indexed, 149},
        {"one bit", mono, 255},
        {"alpha plays no part", transparent, 29},
        {"premultiplied counts its own colour", premultiplied, 77},
        {"other formats are converted", rgb16, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistogramCounts counts = countBrightness(c.image);
        HistogramCounts expected{};
        expected[size_t(c.brightness)] = qint64(c.image.width()) * c.image.height();
        EXPECT_EQ(counts, expected);
    }
}

// Every pixel of a row counts, not just the first bytes of it.
TEST(HistogramCount, TheWholeRowCounts) {
    // A row has 900 bytes and its white starts at byte 600. A loop over width() bytes would stop
    // at pixel 100 and miss it. Counted in full, the two rows give 2 * 200 black and 2 * 100 white
    // pixels.
    QImage image(300, 2, QImage::Format_BGR888);
    image.fill(Qt::black);
    for (int y = 0; y < 2; ++y)
        for (int x = 200; x < 300; ++x)
            image.setPixelColor(x, y, Qt::white);
    const HistogramCounts counts = countBrightness(image);
    EXPECT_EQ(counts[0], 400);
    EXPECT_EQ(counts[255], 200);
    // Large pictures in unusual formats are counted strip by strip.
    QImage tall(3, 1000, QImage::Format_RGB16);
    tall.fill(Qt::white);
    EXPECT_EQ(countBrightness(tall)[255], 3000);
    EXPECT_EQ(countBrightness(QImage()), HistogramCounts{});
}

// The three components differ, so a mix-up of the byte order shows: BGR888 read as RGB888 would
// put red at 30.
TEST(HistogramCount, EachChannelCountsItsOwnValueInEveryFormat) {
    struct Case {
        const char* name;
        QImage image;
        int red, green, blue;
    };
    auto filled = [](QImage::Format format, QColor colour) {
        QImage i(5, 3, format);
        i.fill(colour);
        return i;
    };
    const QColor colour(200, 100, 30);
    const Case cases[] = {
        {"BGR888", filled(QImage::Format_BGR888, colour), 200, 100, 30},
        {"RGB888", filled(QImage::Format_RGB888, colour), 200, 100, 30},
        {"RGB32", filled(QImage::Format_RGB32, colour), 200, 100, 30},
        {"Grayscale8", grey(5, 3, 90), 90, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<HistogramChannel, int> channels[] = {{HistogramChannel::Red, c.red},
                                                             {HistogramChannel::Green, c.green},
                                                             {HistogramChannel::Blue, c.blue}};
        for (const auto& [channel, value] : channels) {
            const HistogramCounts counts = countChannel(c.image, channel);
            EXPECT_EQ(counts[size_t(value)], 15) << int(channel);
            // All 5 * 3 = 15 pixels are already in the expected bin, so a total of 15 rules out
            // stray counts in the others.
            qint64 total = 0;
            for (qint64 n : counts)
                total += n;
            EXPECT_EQ(total, 15) << int(channel);
        }
        EXPECT_EQ(countChannel(c.image, HistogramChannel::Brightness), countBrightness(c.image));
    }
    // Taller than one strip: every row counts.
    const QImage tall = filled(QImage::Format_BGR888, colour).scaled(3, 200);
    EXPECT_EQ(countChannel(tall, HistogramChannel::Green)[100], 600);
    EXPECT_EQ(countChannel(QImage(), HistogramChannel::Red), HistogramCounts{});
}

TEST(HistogramBitmap, AChannelIsDrawnInItsColourAndBrightnessAsBefore) {
    std::array<int, 256> heights{};
    heights[100] = 170;
    const QImage plain = histogramBitmap(heights);
    const QImage brightness = channelHistogramBitmap(heights, HistogramChannel::Brightness);
    EXPECT_EQ(brightness.convertToFormat(QImage::Format_Grayscale8), plain);
    const QImage red = channelHistogramBitmap(heights, HistogramChannel::Red);
    ASSERT_EQ(red.size(), plain.size());
    // The plain bitmap serves as a mask: where it is black the red one has (200, 0, 0), elsewhere
    // white.
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            ASSERT_EQ(red.pixel(x, y),
                      qGray(plain.pixel(x, y)) == 0 ? qRgb(200, 0, 0) : qRgb(255, 255, 255))
                << x << "," << y;
}

TEST(HistogramScale, PeakIsExactly170AndTheRestRoundsDown) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, qint64>> counts;
        std::vector<std::pair<int, int>> heights;
    };
    const Case cases[] = {
        {"below 170 one pixel per count", {{10, 169}, {11, 1}}, {{10, 169}, {11, 1}, {12, 0}}},
        {"170 stays", {{10, 170}, {11, 1}}, {{10, 170}, {11, 1}}},
        {"scaled down, rounded down",
         {{10, 400}, {11, 100}, {12, 3}},
         {{10, 170}, {11, 42}, {12, 1}}},
        {"counts beyond 32 bits", {{5, 4000000000}, {6, 2000000000}}, {{5, 170}, {6, 85}}},
        // 20,000,000 * 170 does not fit into 32 bits.
        {"products beyond 32 bits", {{1, 20000000}, {2, 19999999}}, {{1, 170}, {2, 169}}},
        {"counter 0 sets the scale too", {{0, 1000}, {1, 500}}, {{0, 170}, {1, 85}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistogramCounts counts{};
        for (const auto& [value, count] : c.counts)
            counts[size_t(value)] = count;
        const auto heights = scaleHistogram(counts);
        for (const auto& [value, height] : c.heights)
            EXPECT_EQ(heights[size_t(value)], height) << value;
    }
}

// A source without pixels still gives a complete bitmap, one column for each brightness. The top
// row of its band is 198 - 2 - 1 = 195.
TEST(HistogramBitmap, SizeFormatAndTheFlatBandOfAnEmptyPicture) {
    Picture source; // no rows at all
    Picture target;
    DrawHistogram(source, target);
    const QImage& h = target.bitmap();
    ASSERT_EQ(h.size(), QSize(256, 200));
    EXPECT_EQ(h.format(), QImage::Format_Grayscale8);
    expectSolidBelowTheCurve(h);
    // The curve runs 2 pixels above the baseline 198, drawn 3 pixels wide.
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(topOfBlack(h, x), 195) << x;
}

// 100 * 170 / 400 rounds down to 42, so column 100 starts at row 155. The peak's curve point is at
// row 28 and its black starts at 27.
TEST(HistogramBitmap, PeakOf170ReachesRow28) {
    // 400 pixels of 200 and 100 of 100: heights 170 and 42.
    QImage image(50, 10, QImage::Format_Grayscale8);
    image.fill(200);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            image.scanLine(y)[x] = 100;
    Picture target;
    DrawHistogram(Picture(image), target);
    const QImage& h = target.bitmap();
    expectSolidBelowTheCurve(h);
    // The pen is 3 pixels wide, so a peak reaches one row above its point.
    EXPECT_EQ(topOfBlack(h, 200), 198 - 170 - 1);
    EXPECT_EQ(topOfBlack(h, 100), 198 - 42 - 1);
    EXPECT_EQ(topOfBlack(h, 150), 195);
    EXPECT_EQ(topOfBlack(h, 255), 195);
    // Counter 0 is never drawn: all black counts leave column 0 where it was.
    Picture black;
    DrawHistogram(Picture(grey(20, 20, 0)), black);
    expectSolidBelowTheCurve(black.bitmap());
    // Columns 0 and 1 are not held to row 195 here; expectSolidBelowTheCurve still covers them.
    for (int x = 2; x < 256; ++x)
        EXPECT_EQ(topOfBlack(black.bitmap(), x), 195) << x;
}

TEST(HistogramBitmap, ATinyPictureShowsOnePixelPerCount) {
    QImage image(3, 2, QImage::Format_Grayscale8);
    // Five pixels of 50 and one of 60. A peak of 5 is not scaled, so column 50 starts at row 198 -
    // 5 - 1 = 192.
    const uchar values[2][3] = {{50, 50, 50}, {50, 50, 60}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.scanLine(y)[x] = values[y][x];
    Picture target;
    DrawHistogram(Picture(image), target);
    const QImage& h = target.bitmap();
    expectSolidBelowTheCurve(h);
    EXPECT_EQ(topOfBlack(h, 50), 198 - 5 - 1);
    // A count of 1 is below the raised empty bins (2): a dip.
    EXPECT_EQ(topOfBlack(h, 60), 195);
    EXPECT_EQ(topOfBlack(h, 70), 195);
}

} // namespace
