/*
 * Checks how a picture is brought to its export size, from the target size down to single pixel
 * levels. resizeGeometry turns a source size and the options into a scaled size and a crop, and
 * resizeForExport renders the pixels for that geometry. halveForExport and the scaled JPEG decode
 * supply smaller sources, which have to give nearly the same result as the whole picture;
 * sharpenForExport changes a picture in place. The pictures are synthetic BGR888 images, so many
 * expected levels can be worked out by hand. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include <QImage>

#include <lcms2.h>

#include "JpegTestSupport.h"
#include "core/Error.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "watermark/ExportResize.h"

using namespace tessarin;

namespace {

// Writes through scanLine because QImage pads each row to a multiple of four bytes: 97 pixels hold
// 291 bytes, but the row occupies 292.
QImage filledBgr(int width, int height, uchar b, uchar g, uchar r) {
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* p = picture.scanLine(y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return picture;
}

// c is the byte within the pixel: 0 blue, 1 green, 2 red. There is no bounds check, so x and y
// must lie inside the picture.
int channelAt(const QImage& picture, int x, int y, int c) {
    return picture.constScanLine(y)[3 * x + c];
}

ResizeOptions options(ResizeMode mode, int size = 2048, bool enlarge = false) {
    ResizeOptions o;
    o.mode = mode;
    o.size = size;
    o.enlarge = enlarge;
    return o;
}

ResizeOptions box(ResizeMode mode, int width, int height, bool enlarge = false) {
    ResizeOptions o;
    o.mode = mode;
    o.boxWidth = width;
    o.boxHeight = height;
    o.enlarge = enlarge;
    return o;
}

// --- The sizes -------------------------------------------------------------------------

TEST(ExportResizeGeometry, EveryModeOnLandscapePortraitAndSquareSources) {
    using M = ResizeMode;
    struct Case {
        QSize source;
        ResizeOptions options;
        QSize output;
    };
    const QSize landscape(6000, 4000);
    const QSize portrait(4000, 6000);
    const QSize square(3000, 3000);
    // The side that is not given follows from the aspect: 6000 x 4000 to a long edge of 2048 gives
    // 4000 * 2048 / 6000 = 1365.3, so 1365, and to a width of 1600 gives 1066.7, so 1067. FitBox
    // takes the smaller of the two factors, 1080 / 6000 = 0.18 against 1350 / 4000 = 0.3375, hence
    // 1080 x 720. FillBox takes the larger one and cuts off what sticks out, so its output here is
    // the box itself.
    const Case cases[] = {
        {landscape, options(M::Off), landscape},
        {landscape, options(M::LongEdge), {2048, 1365}},
        {portrait, options(M::LongEdge), {1365, 2048}},
        {square, options(M::LongEdge), {2048, 2048}},
        {landscape, options(M::ShortEdge, 1080), {1620, 1080}},
        {portrait, options(M::ShortEdge, 1080), {1080, 1620}},
        {square, options(M::ShortEdge, 1080), {1080, 1080}},
        {landscape, options(M::Width, 1600), {1600, 1067}},
        {portrait, options(M::Width, 1600), {1600, 2400}},
        {square, options(M::Width, 1600), {1600, 1600}},
        {landscape, options(M::Height, 1000), {1500, 1000}},
        {portrait, options(M::Height, 1000), {667, 1000}},
        {square, options(M::Height, 1000), {1000, 1000}},
        {landscape, box(M::FitBox, 1080, 1350), {1080, 720}},
        {portrait, box(M::FitBox, 1080, 1350), {900, 1350}},
        {square, box(M::FitBox, 1080, 1350), {1080, 1080}},
        {landscape, box(M::FillBox, 1080, 1350), {1080, 1350}},
        {portrait, box(M::FillBox, 1080, 1350), {1080, 1350}},
        {square, box(M::FillBox, 1080, 1080), {1080, 1080}},
        // Rounding to the nearest pixel, never below one.
        {QSize(3, 1000), options(M::LongEdge, 100), {1, 100}},
        {QSize(60000, 100), options(M::LongEdge), {2048, 3}},
        {QSize(60000, 100), options(M::ShortEdge, 2), {1200, 2}},
        {QSize(1, 1), options(M::LongEdge, 1), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height() << " mode "
                                        << int(c.options.mode));
        const ResizeGeometry g = resizeGeometry(c.source, c.options);
        EXPECT_EQ(g.output(), c.output);
    }
}

TEST(ExportResizeGeometry, WithoutEnlargingASmallerPictureKeepsItsSize) {
    using M = ResizeMode;
    const QSize small(800, 600);
    for (const ResizeOptions& o : {options(M::LongEdge), options(M::ShortEdge), options(M::Width),
                                   options(M::Height), box(M::FitBox, 1080, 1350)}) {
        SCOPED_TRACE(int(o.mode));
        const ResizeGeometry kept = resizeGeometry(small, o);
        EXPECT_EQ(kept.output(), small);
        EXPECT_FALSE(kept.changes(small));
        // The same options with enlarging allowed show that the flag kept the size and not the
        // mode: FitBox now scales by 1080 / 800 = 1.35 to 1080 x 810.
        ResizeOptions enlarging = o;
        enlarging.enlarge = true;
        const ResizeGeometry larger = resizeGeometry(small, enlarging);
        EXPECT_GT(larger.output().width(), small.width());
        EXPECT_TRUE(larger.changes(small));
    }
    // The fill mode cuts a small picture to the box's aspect without scaling it.
    const ResizeGeometry cut = resizeGeometry(small, box(M::FillBox, 1080, 1350));
    // The box's aspect is 1080 / 1350 = 0.8, so the full height of 600 keeps 600 * 0.8 = 480
    // columns, and (800 - 480) / 2 = 160 are dropped on either side.
    EXPECT_EQ(cut.scaled, small);
    EXPECT_EQ(cut.crop, QRect(160, 0, 480, 600));
}

TEST(ExportResizeGeometry, TheFillModeCutsAroundTheCentre) {
    // The height decides, as 1350 / 4000 = 0.3375 is more than 1080 / 6000 = 0.18, so the width
    // becomes 2025. The cut starts at (2025 - 1080) / 2 = 472.5, rounded down to 472. crop counts
    // pixels of the scaled picture, not of the source.
    const ResizeGeometry wide = resizeGeometry({6000, 4000}, box(ResizeMode::FillBox, 1080, 1350));
    EXPECT_EQ(wide.scaled, QSize(2025, 1350));
    EXPECT_EQ(wide.crop, QRect(472, 0, 1080, 1350));
    const ResizeGeometry tall = resizeGeometry({2000, 8000}, box(ResizeMode::FillBox, 1080, 1080));
    EXPECT_EQ(tall.scaled, QSize(1080, 4320));
    EXPECT_EQ(tall.crop, QRect(0, 1620, 1080, 1080));

    // The pixels kept are the middle ones: a picture whose left and right thirds are black
    // and whose middle is white stays white where the box was cut from the middle (the
    // filter reaches a pixel past the cut at its edges).
    QImage source = filledBgr(300, 100, 0, 0, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            std::fill_n(source.scanLine(y) + 3 * x, 3, uchar(255));
    // Half scale gives 150 x 50 and a cut from column 50 to 99. That is source columns 100 to 199,
    // the white third.
    const QImage result = resizeForExport(source, box(ResizeMode::FillBox, 50, 50));
    ASSERT_EQ(result.size(), QSize(50, 50));
    EXPECT_EQ(channelAt(result, 25, 25, 1), 255);
    for (const QPoint p : {QPoint(0, 0), QPoint(49, 49)})
        EXPECT_GT(channelAt(result, p.x(), p.y(), 1), 240) << p.x() << "," << p.y();
}

TEST(ExportResizeGeometry, ASizeOverTheLimitIsRefusedInGerman) {
    struct Case {
        QSize source;
        ResizeOptions options;
    };
    // The second case reaches 31000 x 20667 only because enlarging is on. The last one would need
    // 29000 * 29000 * 3, about 2.5 billion bytes.
    const Case cases[] = {
        {{6000, 4000}, box(ResizeMode::FillBox, 60000, 60000)},
        {{6000, 4000}, box(ResizeMode::FitBox, 31000, 31000, true)},
        // A box over the limit, also where the picture would only be cut.
        {{6000, 4000}, box(ResizeMode::FillBox, 31000, 1000)},
        {{100, 100}, options(ResizeMode::LongEdge, 60000, true)},
        // Each side fits, the bitmap would not.
        {{100, 100}, options(ResizeMode::LongEdge, 29000, true)},
    };
    for (const Case& c : cases) {
        // Caught by hand because both the kind and the text are checked. ADD_FAILURE does not
        // throw, so a size that gets through is reported and the loop goes on with the next case.
        try {
            resizeGeometry(c.source, c.options);
            ADD_FAILURE() << "not refused: mode " << int(c.options.mode);
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("Die Ausgabegröße"))) << e.what();
        }
    }
    // A picture larger than the limit is not refused as long as its output is not.
    EXPECT_NO_THROW(resizeGeometry({60000, 100}, options(ResizeMode::Off)));
}

// --- The pixels ------------------------------------------------------------------------

TEST(ExportResizePixels, AHalvedCheckerboardIsTheGreyOfHalfTheLight) {
    // Each 2 x 2 block holds two black and two white pixels, so half the light. The sRGB curve
    // puts half the light at level 188 (0.735 * 255 = 187.5); averaging the stored bytes instead
    // would give 128 and a darker picture.
    QImage board(64, 64, QImage::Format_BGR888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::fill_n(board.scanLine(y) + 3 * x, 3, uchar((x + y) % 2 ? 255 : 0));
    for (int filter = 0; filter < ResampleFilterCount; ++filter) {
        SCOPED_TRACE(filter);
        ResizeOptions o = options(ResizeMode::Width, 32);
        o.filter = filter;
        const QImage half = resizeForExport(board, o);
        ASSERT_EQ(half.size(), QSize(32, 32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(channelAt(half, x, y, c), 188, 1) << x << "," << y;
    }
}

TEST(ExportResizePixels, AFlatPictureStaysFlatAtEveryScaleAndFilter) {
    const QImage flat = filledBgr(97, 61, 30, 140, 220);
    for (int filter = 0; filter < ResampleFilterCount; ++filter)
        for (const int width : {1, 13, 50, 96, 98, 300}) {
            // The widths run from a single pixel to about three times the source, with 96 and 98
            // one step to either side of 97. Enlarging must be on for 98 and 300, which would
            // otherwise give the source back unresized.
            ResizeOptions o = options(ResizeMode::Width, width, true);
            o.filter = filter;
            const QImage result = resizeForExport(flat, o);
            for (int y = 0; y < result.height(); ++y)
                for (int x = 0; x < result.width(); ++x) {
                    // Exact, without a tolerance: filter weights that do not add up to one, or a
                    // conversion to light and back that loses a level, would shift a flat area.
                    ASSERT_EQ(channelAt(result, x, y, 0), 30) << filter << " " << width;
                    ASSERT_EQ(channelAt(result, x, y, 1), 140) << filter << " " << width;
                    ASSERT_EQ(channelAt(result, x, y, 2), 220) << filter << " " << width;
                }
        }
}

TEST(ExportResizePixels, TinyAndExtremePicturesResize) {
    const QImage one = filledBgr(1, 1, 10, 20, 30);
    const QImage large = resizeForExport(one, options(ResizeMode::LongEdge, 40, true));
    ASSERT_EQ(large.size(), QSize(40, 40));
    EXPECT_EQ(channelAt(large, 39, 39, 2), 30);

    const QImage strip = filledBgr(60000, 100, 200, 100, 50);
    const QImage web = resizeForExport(strip, options(ResizeMode::LongEdge));
    ASSERT_EQ(web.size(), QSize(2048, 3));
    EXPECT_EQ(channelAt(web, 1000, 1, 0), 200);
    // Covering the box takes the factor 1350 / 100 = 13.5, which makes the scaled picture 810000 x
    // 1350. Only 1080 of those columns are kept, and the size limit has to go by them.
    const QImage filled = resizeForExport(strip, box(ResizeMode::FillBox, 1080, 1350, true));
    ASSERT_EQ(filled.size(), QSize(1080, 1350));
    EXPECT_EQ(channelAt(filled, 500, 700, 1), 100);
}

TEST(ExportResizePixels, AnUnchangedSizeGivesThePictureAsItIs) {
    QImage noise(40, 30, QImage::Format_BGR888);
    std::mt19937 random(5);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            noise.scanLine(y)[x] = uchar(random());
    EXPECT_EQ(resizeForExport(noise, options(ResizeMode::LongEdge, 40)), noise);
    EXPECT_EQ(resizeForExport(noise, options(ResizeMode::Off)), noise);
    // The height already fits, so the factor is 1 and only the width is cut, starting at (40 - 20)
    // / 2 = 10. The result has to be a byte-exact copy of that part, as any filtering would show
    // in the noise.
    EXPECT_EQ(resizeForExport(noise, box(ResizeMode::FillBox, 20, 30)), noise.copy(10, 0, 20, 30));
}

TEST(ExportResizePixels, TheHalfSizeIsTheMeanLightOfEachBlock) {
    struct Case {
        int width;
        int height;
        QSize half;
    };
    // Halving rounds up, so that an odd last row or column still gets a pixel: 65 x 63 becomes 33
    // x 32.
    for (const Case& c :
         {Case{64, 64, {32, 32}}, Case{65, 63, {33, 32}}, Case{1, 1, {1, 1}}, Case{3, 1, {2, 1}}}) {
        QImage board(c.width, c.height, QImage::Format_BGR888);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                std::fill_n(board.scanLine(y) + 3 * x, 3, uchar((x + y) % 2 ? 255 : 0));
        const QImage half = halveForExport(board);
        ASSERT_EQ(half.size(), c.half) << c.width << "x" << c.height;
        // Whole blocks of a checkerboard hold half the light; an odd edge repeats its pixels.
        for (int y = 0; y < c.height / 2; ++y)
            for (int x = 0; x < c.width / 2; ++x)
                ASSERT_NEAR(channelAt(half, x, y, 1), 188, 1) << x << "," << y;
    }
    // 7 x 5 gives 4 x 3, so this also covers the odd last column and row, where a block must not
    // turn darker for lack of pixels.
    const QImage flat = halveForExport(filledBgr(7, 5, 30, 140, 220));
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x)
            EXPECT_EQ(channelAt(flat, x, y, 2), 220) << x << "," << y;
    // The last odd pixel of a row is its own block: its value stays.
    QImage row = filledBgr(3, 1, 0, 0, 0);
    std::fill_n(row.scanLine(0) + 6, 3, uchar(200));
    EXPECT_EQ(channelAt(halveForExport(row), 1, 0, 0), 200);
}

TEST(ExportResizePixels, ResizingFromTheHalfSizeLooksLikeResizingTheWhole) {
    QImage source(1600, 1200, QImage::Format_BGR888);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x) {
            // The formulas stay inside a byte, so no level wraps: blue runs between 28 and 228,
            // red between 38 and 218, and green ends at 2798 * 255 / 2800 = 254.
            uchar* p = source.scanLine(y) + 3 * x;
            p[0] = uchar(128 + 100 * std::sin(x / 37.0) * std::cos(y / 53.0));
            p[1] = uchar((x + y) * 255 / 2800);
            p[2] = uchar(128 + 90 * std::sin((x + 2 * y) / 11.0));
        }
    const ResizeOptions o = options(ResizeMode::LongEdge, 512);
    const ResizeGeometry g = resizeGeometry(source.size(), o);
    // The half size is 800 x 600, which covers the 512 x 384 wanted. A long edge of 801 is one
    // pixel more than it has and needs the whole picture.
    EXPECT_TRUE(halfSizeWillDo(source.size(), g));
    EXPECT_FALSE(halfSizeWillDo(source.size(),
                                resizeGeometry(source.size(), options(ResizeMode::LongEdge, 801))));
    const QImage whole = resizeForExport(source, g, o.filter);
    // The geometry comes from the whole picture and is passed on unchanged: it describes the
    // output, so it serves a source of either size.
    const QImage fromHalf = resizeForExport(halveForExport(source), g, o.filter);
    ASSERT_EQ(fromHalf.size(), whole.size());
    int most = 0;
    double total = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < 3 * whole.width(); ++x) {
            const int d = std::abs(int(whole.constScanLine(y)[x]) - fromHalf.constScanLine(y)[x]);
            most = std::max(most, d);
            total += d;
        }
    EXPECT_LE(most, 4);
    EXPECT_LT(total / (3.0 * whole.width() * whole.height()), 0.75);
}

// An RGB profile with the sRGB primaries and one gamma curve on every channel.
QByteArray gammaProfile(double gamma) {
    cmsCIExyY white;
    // 6504 K is the D65 white point that sRGB uses.
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // Without a buffer, cmsSaveProfileToMem only reports the size needed; the second call fills a
    // buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

TEST(ExportResizePixels, TheLightIsThatOfThePicturesProfile) {
    QImage board(64, 64, QImage::Format_BGR888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::fill_n(board.scanLine(y) + 3 * x, 3, uchar((x + y) % 2 ? 255 : 0));
    struct Case {
        double gamma;
        int grey; // the level of half the light
    };
    // Half the light is stored as 255 * 0.5 ^ (1 / gamma): 127.5 for 1.0, 186.1 for 2.2 and 173.5
    // for 1.8. A level of 188 for every profile would mean that the profile was ignored.
    for (const Case& c : {Case{1.0, 128}, Case{2.2, 186}, Case{1.8, 174}}) {
        SCOPED_TRACE(c.gamma);
        const QByteArray profile = gammaProfile(c.gamma);
        const QImage half = resizeForExport(board, options(ResizeMode::Width, 32), profile);
        const QImage halved = halveForExport(board, profile);
        // Resizing and halving are held to the same level, since a half size made with another
        // curve could not stand in for the whole picture.
        for (const QImage* result : {&half, &halved})
            for (int y = 0; y < 32; y += 7)
                for (int x = 0; x < 32; x += 5)
                    ASSERT_NEAR(channelAt(*result, x, y, 1), c.grey, 1) << x << "," << y;
        // A flat area keeps its level through the profile's curve and back.
        const QImage flat = resizeForExport(filledBgr(40, 30, 30, 140, 220),
                                            options(ResizeMode::Width, 17), profile);
        EXPECT_EQ(channelAt(flat, 8, 8, 0), 30);
        EXPECT_EQ(channelAt(flat, 8, 8, 1), 140);
        EXPECT_EQ(channelAt(flat, 8, 8, 2), 220);
    }
    // A profile that cannot be read leaves the sRGB curve.
    EXPECT_NEAR(
        channelAt(resizeForExport(board, options(ResizeMode::Width, 32), QByteArray("kein Profil")),
                  3, 3, 1),
        188, 1);
}

TEST(ExportResizePixels, SeveralThreadsMakeTheSamePicture) {
    // The number of threads must not show in the output, so the comparison is byte for byte with a
    // call that leaves the number at its default. Noise reveals a row or column taken from the
    // wrong place.
    QImage source(900, 700, QImage::Format_BGR888);
    std::mt19937 random(11);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < 3 * source.width(); ++x)
            source.scanLine(y)[x] = uchar(random());
    for (const ResizeOptions& o :
         {options(ResizeMode::LongEdge, 400), box(ResizeMode::FillBox, 300, 320),
          options(ResizeMode::LongEdge, 1300, true)})
        for (const int threads : {2, 3, 4, 16}) {
            EXPECT_EQ(resizeForExport(source, o, QByteArray(), threads), resizeForExport(source, o))
                << int(o.mode) << " " << threads;
            EXPECT_EQ(halveForExport(source, QByteArray(), threads), halveForExport(source))
                << threads;
        }
}

// --- Sharpening ------------------------------------------------------------------------

// A vertical edge from dark to light grey in the middle, a flat coloured area beside it.
QImage edgePicture() {
    QImage picture = filledBgr(80, 40, 40, 90, 160);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uchar v = x < 20 ? 60 : 180;
            std::fill_n(picture.scanLine(y) + 3 * x, 3, v);
        }
    return picture;
}

TEST(ExportSharpening, AnEdgeGainsContrastWithoutColourAndFlatAreasStay) {
    const QImage before = edgePicture();
    // A QImage copy shares its pixels until one side writes, so before keeps the old levels while
    // after is sharpened in place.
    QImage after = before;
    // Amount 100, a radius of 10 tenths, that is one pixel, and threshold 0. With so small a
    // radius, the points checked below for no change lie well out of the edge's reach.
    sharpenForExport(after, {100, 10, 0});
    // Either side of the edge moves away from the other.
    EXPECT_LT(channelAt(after, 19, 20, 1), 60);
    EXPECT_GT(channelAt(after, 20, 20, 1), 180);
    // The grey edge stays grey: the three channels move alike.
    for (int x = 15; x < 25; ++x)
        EXPECT_EQ(channelAt(after, x, 20, 0), channelAt(after, x, 20, 2)) << x;
    // Far from the edge and in the flat coloured area nothing changes.
    for (const QPoint p : {QPoint(5, 5), QPoint(33, 30), QPoint(60, 20), QPoint(79, 39)})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(channelAt(after, p.x(), p.y(), c), channelAt(before, p.x(), p.y(), c))
                << p.x() << "," << p.y();
}

TEST(ExportSharpening, OffAndBelowTheThresholdNothingChanges) {
    const QImage before = edgePicture();
    struct Case {
        SharpenOptions options;
        bool changes;
    };
    // The grey edge is a step of 120 levels, from 60 to 180, so a threshold of 121 lies just above
    // it, while 20 lets it through.
    for (const Case& c : {Case{{0, 10, 0}, false}, Case{{100, 10, 121}, false},
                          Case{{100, 10, 20}, true}, Case{{300, 25, 0}, true}}) {
        QImage after = before;
        sharpenForExport(after, c.options);
        EXPECT_EQ(after != before, c.changes)
            << c.options.amount << " " << c.options.radiusTenths << " " << c.options.threshold;
    }
}

// --- Scaled decode ---------------------------------------------------------------------

TEST(ExportScaledDecode, TheDenominatorKeepsEnoughPixels) {
    struct Case {
        QSize full;
        ResizeOptions options;
        int denominator;
    };
    // The denominator is the largest of 1, 2, 4 and 8 that leaves the decoded picture no smaller
    // than the scaled size: 6000 / 4 = 1500 is just enough for 1500, and 6000 / 8 = 750 is enough
    // for 700 but not for 751. FillBox needs 2025 x 1350 before its cut, which 1500 x 1000 cannot
    // cover, so it gets 2.
    const Case cases[] = {
        {{6000, 4000}, options(ResizeMode::LongEdge), 2},
        {{6000, 4000}, options(ResizeMode::LongEdge, 1500), 4},
        {{6000, 4000}, options(ResizeMode::LongEdge, 700), 8},
        {{6000, 4000}, options(ResizeMode::LongEdge, 751), 4},
        {{6000, 4000}, box(ResizeMode::FillBox, 1080, 1350), 2},
        {{6000, 4000}, options(ResizeMode::Off), 1},
        {{6000, 4000}, options(ResizeMode::LongEdge, 4000), 1},
        {{1000, 800}, options(ResizeMode::LongEdge, 2048, true), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaledDecodeDenominator(c.full, c.options), c.denominator)
            << int(c.options.mode) << " " << c.options.size;
}

TEST(ExportScaledDecode, ResizingTheScaledDecodeLooksLikeResizingTheFullOne) {
    // A photo-like picture: smooth gradients with some detail.
    QImage source(1600, 1200, QImage::Format_BGR888);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x) {
            uchar* p = source.scanLine(y) + 3 * x;
            p[0] = uchar(128 + 100 * std::sin(x / 37.0) * std::cos(y / 53.0));
            p[1] = uchar((x + y) * 255 / 2800);
            p[2] = uchar(128 + 90 * std::sin((x + 2 * y) / 11.0));
        }
    test::Recipe recipe;
    recipe.width = 1600;
    recipe.height = 1200;
    recipe.quality = 92;
    const QByteArray jpeg = test::encodeWith(source, recipe);
    const ResizeOptions o = options(ResizeMode::LongEdge, 512);
    const QImage full = resizeForExport(decodeJpeg(jpeg, 1), o);
    int used = 0;
    // The callback is given the picture's full size, and the decode uses the denominator it
    // returns. used is captured by reference so that the choice can be checked: 1600 / 2 = 800
    // covers 512, 1600 / 4 = 400 does not.
    const QImage scaled = decodeJpegScaled(jpeg, 1, [&](QSize size) {
        used = scaledDecodeDenominator(size, o);
        return used;
    });
    EXPECT_EQ(used, 2);
    EXPECT_EQ(scaled.size(), QSize(800, 600));
    // The geometry is worked out from the full 1600 x 1200, as for the full decode, and not from
    // the 800 x 600 that was decoded. With odd sizes the rounded sides of a scaled decode have a
    // slightly different aspect.
    const QImage fromScaled =
        resizeForExport(scaled, resizeGeometry(QSize(1600, 1200), o), o.filter);
    ASSERT_EQ(fromScaled.size(), full.size());
    double total = 0;
    int most = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < 3 * full.width(); ++x) {
            const int d = std::abs(int(full.constScanLine(y)[x]) - fromScaled.constScanLine(y)[x]);
            total += d;
            most = std::max(most, d);
        }
    // At most four levels anywhere, under three quarters of a level on average (measured:
    // 3 and 0.48).
    EXPECT_LE(most, 4);
    EXPECT_LT(total / (3.0 * full.width() * full.height()), 0.75);
}

} // namespace
