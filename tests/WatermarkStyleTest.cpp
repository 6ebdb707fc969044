// Watermarks that follow the picture: lengths relative to the shorter side and their
// rounding, graphics with their own alpha, outline and shadow, turning, spaced tiling,
// and what odd settings and odd pictures do to them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <tiffio.h>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/ABitmap.h"
#include "watermark/Compositor.h"
#include "watermark/StyledText.h"
#include "watermark/WatermarkGeometry.h"
#include "watermark/WatermarkStamp.h"

using namespace tessarin;
using tessarin::test::Bytes;
using tessarin::test::bytesAt;
using tessarin::test::filled;
using tessarin::test::QuietSettings;

namespace {

constexpr Bytes White{255, 255, 255};
constexpr Bytes Black{0, 0, 0};
constexpr Bytes Red{0, 0, 255};
constexpr Bytes Blue{255, 0, 0};

// Composes into a picture without reloading it, recording what was drawn where.
struct Composer {
    QuietSettings settings;
    Picture graphic;
    std::vector<QRect> graphics;
    std::vector<QPoint> lines;
    std::unique_ptr<ImageMetadata> metadata;

    void compose(Picture& target) {
        ComposeObserver observer;
        observer.graphicDrawn = [this](const QRect& r) { graphics.push_back(r); };
        observer.textLineDrawn = [this](int x, int y, const QString&) { lines.push_back({x, y}); };
        test::composeWithSettings(target, QStringLiteral("/bilder/bild.png"), metadata.get(),
                                  settings, graphic, observer);
    }
};

// The rows and columns of a picture that differ from its background.
QRect inkBounds(const QImage& picture, Bytes background) {
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (bytesAt(picture, x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A graphic as the loader gives it from a file with transparency: the colours flattened
// onto white and the alpha beside them.
Picture graphicWithAlpha(const QImage& argb) {
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    EXPECT_TRUE(argb.save(path));
    Picture picture;
    EXPECT_TRUE(LoadPicture(path, picture, format, metadata));
    return picture;
}

} // namespace

// --- Relative lengths and their rounding ---------------------------------------------

TEST(RelativeLengthTest, TheExactShareIsRoundedWithHalvesToEven) {
    struct Case {
        qint64 length, numerator, denominator, expected;
    };
    const Case cases[] = {
        {4000, 40, 1000, 160},
        {800, 40, 1000, 32},
        {1000, 25, 10000, 2}, // 2.5 -> 2
        {1000, 35, 10000, 4}, // 3.5 -> 4
        {1000, 45, 10000, 4}, // 4.5 -> 4
        {1, 500, 1000, 0},
        {3, 500, 1000, 2},
        {7, 1, 3, 2}, // 2.33 -> 2
        {-5, 1, 2, -2},
        {-7, 1, 2, -4},
        {10, 3, 0, 0},
        // Products beyond 64 bits are worked out in 128 and saturate.
        {qint64(1) << 40, qint64(1) << 40, qint64(1) << 20, qint64(1) << 60},
        {qint64(1) << 62, qint64(1) << 40, 2, std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareOf(c.length, c.numerator, c.denominator), c.expected)
            << c.length << " * " << c.numerator << " / " << c.denominator;
}

TEST(RelativeLengthTest, TheFontFollowsTheShorterSideWithinItsSmallestAndLargestSize) {
    struct Case {
        QSize picture;
        int perMille, smallest, largest, expected;
    };
    const Case cases[] = {
        {{1200, 800}, 40, 8, 1000, 32},   {{3000, 4000}, 40, 8, 1000, 120},
        {{8000, 5000}, 40, 8, 1000, 200}, {{8000, 5000}, 40, 8, 150, 150}, // largest
        {{100, 100}, 40, 8, 1000, 8},     {{1000, 1000}, 45, 1, 1000, 45}, // smallest
        {{1001, 2000}, 5, 1, 100, 5},                                      // 5.005
        {{1100, 1100}, 5, 1, 100, 6},                                      // 5.5 -> 6
        {{1300, 1300}, 5, 1, 100, 6},                                      // 6.5 -> 6
        {{1000, 1000}, 50, 60, 20, 60}, // a smallest size above the largest wins
        {{1000, 1000}, 0, 0, 0, 1},     // nothing below one pixel
        {{1, 1}, 40, 8, 1000, 8},         {{60000, 100}, 1000, 1, 5000, 100},
        {{0, 0}, 40, 8, 1000, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativeFontPixels(c.picture, c.perMille, c.smallest, c.largest), c.expected)
            << c.picture.width() << "x" << c.picture.height() << " " << c.perMille;
}

TEST(RelativeLengthTest, TheGraphicTakesItsWidthFromTheShorterSideAndKeepsItsProportions) {
    struct Case {
        QSize picture, graphic;
        int perMille;
        QSize expected;
    };
    const Case cases[] = {
        {{1200, 800}, {300, 100}, 200, {160, 53}}, // 53.33
        {{3000, 4000}, {300, 100}, 200, {600, 200}},
        {{8000, 5000}, {300, 100}, 200, {1000, 333}},
        {{1000, 1000}, {4, 3}, 5, {5, 4}}, // 5 x 3.75
        {{1000, 1000}, {2, 1}, 5, {5, 2}}, // 5 x 2.5 -> 2
        {{1000, 1000}, {2, 3}, 5, {5, 8}}, // 5 x 7.5 -> 8
        {{1, 1}, {300, 100}, 200, {1, 1}}, // at least one pixel each way
        {{60000, 100}, {10, 1000}, 10000, {1000, 100000}},
        {{0, 100}, {30, 10}, 200, {30, 10}}, // no picture: the graphic's own size
        {{100, 100}, {0, 10}, 200, {0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativeGraphicSize(c.picture, c.graphic, c.perMille), c.expected)
            << c.picture.width() << "x" << c.picture.height() << " graphic " << c.graphic.width()
            << "x" << c.graphic.height();
}

// The same configuration on a landscape web picture, a portrait phone picture and a
// large landscape camera picture: the logo's height is round(S x 20 % x 100 / 300) to the
// pixel, the text's letters are as high as the others' in proportion, to the pixel.
TEST(FollowingWatermarkTest, TextAndLogoKeepTheirShareOfTheShorterSide) {
    struct Case {
        QSize picture;
        int logoWidth, logoHeight;
    };
    const Case cases[] = {
        {{8000, 5000}, 1000, 333},
        {{3000, 4000}, 600, 200},
        {{1200, 800}, 160, 53},
    };
    double letterShare = 0; // of the first picture, the largest
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
        Composer composer;
        auto& s = composer.settings;
        s.set("showtext", true);
        s.set("textleft.top", true);
        s.set("text", QStringList{QStringLiteral("H")});
        s.set("font.name", QStringLiteral("DejaVu Sans"));
        s.set("font.color", 0);
        s.set("texttransparency", 255);
        s.set("text.relativesize", true);
        s.set("text.sizepermille", 40);
        s.set("showpic", true);
        s.set("pic.center", true);
        s.set("usealphakey", false);
        s.set("pictransparency", 255);
        s.set("pic.relativesize", true);
        s.set("pic.sizepermille", 200);
        composer.graphic = Picture(filled(300, 100, Red));
        Picture target(filled(c.picture.width(), c.picture.height(), White));
        composer.compose(target);
        const QImage& result = target.bitmap();

        ASSERT_EQ(composer.graphics.size(), 1u);
        EXPECT_EQ(composer.graphics[0].size(), QSize(c.logoWidth, c.logoHeight));
        // The logo as drawn: its column through the middle of the picture.
        const int middle = c.picture.width() / 2;
        int logoRows = 0;
        for (int y = 0; y < c.picture.height(); ++y)
            logoRows += bytesAt(result, middle, y) == Red;
        EXPECT_EQ(logoRows, c.logoHeight);

        // The letter H in the top-left corner: the rows with dark pixels.
        const int S = std::min(c.picture.width(), c.picture.height());
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < S / 4; ++y) {
            for (int x = 0; x < S / 4; ++x) {
                if (bytesAt(result, x, y)[0] < 128) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0);
        const int letterHeight = bottom - top + 1;
        if (letterShare == 0)
            letterShare = double(letterHeight) / S;
        EXPECT_NEAR(letterHeight, letterShare * S, 1.0);
    }
}

// --- Blending with the graphic's own alpha -------------------------------------------

TEST(PremultipliedBlendTest, AlphaTimesOpacityDecidesHowMuchOfTheTargetShowsThrough) {
    struct Case {
        int colour, alpha, target;   // colour premultiplied by its alpha
        std::array<int, 5> expected; // at opacities 0, 64, 128, 200, 255
    };
    const Case cases[] = {
        {0, 0, 77, {77, 77, 77, 77, 77}},           // transparent: the target stays
        {200, 255, 50, {50, 88, 125, 168, 200}},    // opaque: opacity alone
        {100, 128, 255, {255, 248, 241, 233, 227}}, // half: 100 + 255 x 127/255 at 255
    };
    const int opacities[] = {0, 64, 128, 200, 255};
    for (const Case& c : cases) {
        for (size_t i = 0; i < std::size(opacities); ++i) {
            QImage target = filled(1, 1, {c.target, c.target, c.target});
            QImage source(1, 1, QImage::Format_ARGB32_Premultiplied);
            source.setPixel(0, 0, qRgba(c.colour, c.colour, c.colour, c.alpha));
            BlendPremultiplied(target, source, 0, 0, quint8(opacities[i]));
            EXPECT_EQ(bytesAt(target, 0, 0)[0], c.expected[i])
                << "alpha " << c.alpha << " opacity " << opacities[i];
        }
    }
}

TEST(PremultipliedBlendTest, TheFlattenedColoursAndTheAlphaGiveThePremultipliedColourBack) {
    // Flattened onto white: f = c x a / 255 + 255 - a, so the premultiplied colour is
    // f - (255 - a); a damaged alpha plane cannot push it outside 0..a.
    QImage flat = filled(4, 1, White);
    QImage alpha(4, 1, QImage::Format_Alpha8);
    const int flatRed[] = {255, 255, 178, 10};
    const int alphas[] = {0, 255, 128, 128};
    for (int x = 0; x < 4; ++x) {
        flat.scanLine(0)[3 * x + 2] = uchar(flatRed[x]);
        alpha.scanLine(0)[x] = uchar(alphas[x]);
    }
    const QImage p = PremultipliedFromFlattened(flat, alpha);
    EXPECT_EQ(p.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(qRed(p.pixel(1, 0)), 255);
    EXPECT_EQ(qRed(p.pixel(2, 0)), 178 - 127);
    EXPECT_EQ(qRed(p.pixel(3, 0)), 0);     // 10 - 127 is no colour
    EXPECT_EQ(qGreen(p.pixel(2, 0)), 128); // white flattened stays white
    // Without a fitting alpha plane everything is opaque.
    EXPECT_EQ(qAlpha(PremultipliedFromFlattened(flat, QImage()).pixel(0, 0)), 255);
}

TEST(AlphaGraphicTest, PngTiffAndGifTransparencyComesWithThePicture) {
    QTemporaryDir dir;
    // PNG with an alpha channel.
    QImage argb(3, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));
    argb.setPixel(1, 0, qRgba(0, 0, 255, 255));
    argb.setPixel(2, 0, qRgba(255, 0, 0, 128));
    const Picture png = graphicWithAlpha(argb);
    ASSERT_TRUE(png.hasAlpha());
    EXPECT_EQ(png.alpha().constScanLine(0)[0], 0);
    EXPECT_EQ(png.alpha().constScanLine(0)[1], 255);
    EXPECT_EQ(png.alpha().constScanLine(0)[2], 128);

    // TIFF with an associated alpha sample, written with libtiff.
    const QString tiffPath = dir.filePath(QStringLiteral("logo.tif"));
    {
        TIFF* tif = TIFFOpen(tiffPath.toLocal8Bit().constData(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        unsigned char row[] = {0, 0, 0, 0, 100, 0, 0, 100};
        ASSERT_EQ(TIFFWriteScanline(tif, row, 0, 0), 1);
        TIFFClose(tif);
    }
    Picture tiff;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(LoadPicture(tiffPath, tiff, format, metadata));
    ASSERT_TRUE(tiff.hasAlpha());
    EXPECT_EQ(tiff.alpha().constScanLine(0)[0], 0);
    EXPECT_EQ(tiff.alpha().constScanLine(0)[1], 100);
    EXPECT_EQ(qRed(PremultipliedFromFlattened(tiff.bitmap(), tiff.alpha()).pixel(1, 0)), 100);

    // GIF: the transparent colour is see-through.
    Picture gif;
    ASSERT_TRUE(LoadPicture(tessarin::test::pathForTestFile(QStringLiteral("transparent.gif")), gif,
                            format, metadata));
    ASSERT_TRUE(gif.hasAlpha());
    std::set<int> values;
    for (int y = 0; y < gif.height(); ++y)
        for (int x = 0; x < gif.width(); ++x)
            values.insert(gif.alpha().constScanLine(y)[x]);
    EXPECT_EQ(values, (std::set<int>{0, 255}));

    // An opaque picture has no plane, and a new bitmap drops the old one.
    Picture jpeg;
    ASSERT_TRUE(LoadPicture(tessarin::test::pathForTestFile(QStringLiteral("Foto.jpg")), jpeg,
                            format, metadata));
    EXPECT_FALSE(jpeg.hasAlpha());
    Picture replaced = png;
    replaced.setBitmap(filled(3, 1, White));
    EXPECT_FALSE(replaced.hasAlpha());
}

TEST(AlphaGraphicTest, ALogoWithAlphaBlendsWithItsOwnAlphaInsteadOfAKeyColour) {
    QImage argb(3, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));     // transparent
    argb.setPixel(1, 0, qRgba(0, 0, 255, 255)); // opaque blue
    argb.setPixel(2, 0, qRgba(255, 0, 0, 128)); // red, half transparent
    struct Case {
        int opacity;
        Bytes transparent, opaque, half;
    };
    const Case cases[] = {
        // Half alpha: premultiplied red 128 over 100: 128 + 100 x 127/255 = 177.8.
        {255, {100, 100, 100}, {255, 0, 0}, {50, 50, 178}},
        {128, {100, 100, 100}, {178, 50, 50}, {75, 75, 139}},
        {0, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        Composer composer;
        composer.settings.set("showpic", true);
        composer.settings.set("picleft.top", true);
        composer.settings.set("pic.usealpha", true);
        composer.settings.set("pictransparency", c.opacity);
        composer.graphic = graphicWithAlpha(argb);
        Picture target(filled(20, 20, {100, 100, 100}));
        composer.compose(target);
        EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), c.transparent);
        EXPECT_EQ(bytesAt(target.bitmap(), 1, 0), c.opaque);
        EXPECT_EQ(bytesAt(target.bitmap(), 2, 0), c.half);
    }

    // Switched off, the same logo is the flattened picture with its key colour, as
    // always: byte for byte what a graphic without alpha gives.
    Composer keyed;
    keyed.settings.set("showpic", true);
    keyed.settings.set("picleft.top", true);
    keyed.graphic = graphicWithAlpha(argb);
    Picture withAlpha(filled(20, 20, {100, 100, 100}));
    keyed.compose(withAlpha);
    Composer flat;
    flat.settings.set("showpic", true);
    flat.settings.set("picleft.top", true);
    flat.graphic = Picture(keyed.graphic.bitmap());
    Picture withoutAlpha(filled(20, 20, {100, 100, 100}));
    flat.compose(withoutAlpha);
    EXPECT_EQ(withAlpha.bitmap(), withoutAlpha.bitmap());
}

TEST(AlphaGraphicTest, AResizedLogoKeepsItsEdgesFromDarkening) {
    // A white disc on a transparent ground whose hidden colour is black: a resize that
    // mixed the hidden colour in would leave a grey ring on a white picture.
    QImage argb(40, 40, QImage::Format_ARGB32);
    argb.fill(qRgba(0, 0, 0, 0));
    {
        QPainter painter(&argb);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(5, 5, 30, 30));
    }
    for (int filter : {0, 1, 5}) {
        SCOPED_TRACE(filter);
        Composer composer;
        composer.settings.set("showpic", true);
        composer.settings.set("pic.center", true);
        composer.settings.set("pic.usealpha", true);
        composer.settings.set("pictransparency", 255);
        composer.settings.set("pic.relativesize", true);
        composer.settings.set("pic.sizepermille", 730); // 73 of 100 pixels
        composer.settings.set("stretchfilter", filter);
        composer.graphic = graphicWithAlpha(argb);
        Picture target(filled(100, 100, White));
        composer.compose(target);
        ASSERT_EQ(composer.graphics.size(), 1u);
        EXPECT_EQ(composer.graphics[0].size(), QSize(73, 73));
        int darkest = 255;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                for (int v : bytesAt(target.bitmap(), x, y))
                    darkest = std::min(darkest, v);
        EXPECT_GE(darkest, 254);
    }
}

// --- Outline, shadow and turning ------------------------------------------------------

namespace {

// A large letter I, whose stem is a plain rectangle, drawn at (40, 20) on white.
struct LetterI {
    QFont font{QStringLiteral("DejaVu Sans")};
    LetterI() { font.setPixelSize(100); }
    QImage draw(const TextStyle& style, double angle = 0, QPointF at = {40, 20},
                QSize size = {200, 200}) const {
        QImage picture = filled(size.width(), size.height(), White);
        const StyledText text(font, {QStringLiteral("I")}, 120, 0x0000FF, style);
        text.draw(picture, Placement(angle, {0, 0}, at), 255);
        return picture;
    }
};

} // namespace

TEST(StyledTextTest, TheOutlineSurroundsTheLettersAndTheShadowFallsByItsOffset) {
    const LetterI letter;
    const QImage plain = letter.draw(TextStyle());
    const QRect ink = inkBounds(plain, White);
    ASSERT_FALSE(ink.isEmpty());
    // A row through the middle of the stem: fully red from its first full pixel on.
    const int row = ink.center().y();
    int firstFull = -1, lastFull = -1;
    for (int x = ink.left(); x <= ink.right(); ++x) {
        if (bytesAt(plain, x, row) == Red) {
            firstFull = firstFull < 0 ? x : firstFull;
            lastFull = x;
        }
    }
    ASSERT_GT(lastFull - firstFull, 5);

    TextStyle outlined;
    outlined.outline = true;
    outlined.outlineWidth = 4;
    outlined.outlineColour = 0xFF0000; // blue
    const QImage withOutline = letter.draw(outlined);
    // The letters stay as they were, the outline takes the four pixels beyond the last
    // full one on either side, and the picture stays white beyond.
    for (int x = firstFull; x <= lastFull; ++x)
        EXPECT_EQ(bytesAt(withOutline, x, row), Red) << x;
    for (int k = 1; k <= 4; ++k) {
        if (bytesAt(plain, lastFull + k, row) == White) {
            EXPECT_EQ(bytesAt(withOutline, lastFull + k, row), Blue) << "right " << k;
        }
        if (bytesAt(plain, firstFull - k, row) == White) {
            EXPECT_EQ(bytesAt(withOutline, firstFull - k, row), Blue) << "left " << k;
        }
    }
    EXPECT_EQ(bytesAt(withOutline, lastFull + 6, row), White);
    EXPECT_EQ(bytesAt(withOutline, firstFull - 6, row), White);
    EXPECT_EQ(inkBounds(withOutline, White), ink.adjusted(-4, -4, 4, 4));

    TextStyle shadowed;
    shadowed.shadow = true;
    shadowed.shadowOffset = 6;
    shadowed.shadowColour = 0x00FF00; // green
    shadowed.shadowOpacity = 255;
    const QImage withShadow = letter.draw(shadowed);
    int shadowPixels = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            if (bytesAt(plain, x, y) != Red)
                continue;
            // The letter itself covers its shadow.
            EXPECT_EQ(bytesAt(withShadow, x, y), Red);
            if (bytesAt(plain, x + 6, y + 6) == White) {
                EXPECT_EQ(bytesAt(withShadow, x + 6, y + 6), (Bytes{0, 255, 0}));
                ++shadowPixels;
            }
        }
    EXPECT_GT(shadowPixels, 100);
    EXPECT_EQ(inkBounds(withShadow, White), ink.united(ink.translated(6, 6)));

    // A soft shadow fades: lighter at its edge than inside.
    shadowed.shadowSoftness = 6;
    const QImage soft = letter.draw(shadowed);
    const Bytes inside = bytesAt(soft, (firstFull + lastFull) / 2 + 6, ink.bottom() + 3);
    const Bytes edge = bytesAt(soft, (firstFull + lastFull) / 2 + 6, ink.bottom() + 8);
    EXPECT_LT(inside[0], edge[0]);
    EXPECT_GT(inside[1], 200);
}

TEST(StyledTextTest, AQuarterTurnIsTheUnturnedTextTransposed) {
    const LetterI letter;
    TextStyle style;
    style.outline = true;
    style.outlineWidth = 3;
    style.outlineColour = 0xFF0000;
    const QPoint at(100, 110); // the pivot: the block's top-left corner
    const QImage unturned = letter.draw(style, 0, at, {260, 260});
    const QImage quarter = letter.draw(style, 90, at, {260, 260});
    const QImage half = letter.draw(style, 180, at, {260, 260});
    const QImage back = letter.draw(style, -90, at, {260, 260});
    const QRect ink = inkBounds(unturned, White);
    ASSERT_FALSE(ink.isEmpty());
    int compared = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            // Pixel (x, y) is (a, b) from the pivot; a counterclockwise quarter turn
            // takes the pixel there to (b, -a - 1), half a turn to (-a - 1, -b - 1).
            const int a = x - at.x();
            const int b = y - at.y();
            const Bytes v = bytesAt(unturned, x, y);
            EXPECT_EQ(bytesAt(quarter, at.x() + b, at.y() - a - 1), v) << x << "," << y;
            EXPECT_EQ(bytesAt(half, at.x() - a - 1, at.y() - b - 1), v) << x << "," << y;
            EXPECT_EQ(bytesAt(back, at.x() - b - 1, at.y() + a), v) << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, 1000);
    // Nothing else is drawn.
    EXPECT_EQ(inkBounds(quarter, White).size(), ink.size().transposed());
}

TEST(StyledTextTest, AStampDrawsWhatTheDrawingDraws) {
    const LetterI letter;
    TextStyle style;
    style.outline = true;
    style.outlineWidth = 2;
    style.shadow = true;
    style.shadowOffset = 4;
    style.shadowSoftness = 3;
    style.shadowOpacity = 180;
    const StyledText text(letter.font, {QStringLiteral("I"), QStringLiteral("Ab")}, 120, 0x0000FF,
                          style);
    for (double angle : {0.0, 30.0, -135.0}) {
        SCOPED_TRACE(angle);
        QImage drawn = filled(300, 300, White);
        text.draw(drawn, Placement(angle, {10, 20}, {150, 140}), 200);
        QImage stamped = filled(300, 300, White);
        text.stamp(Placement(angle, {10, 20}, {0, 0})).blendInto(stamped, 150, 140, 200);
        EXPECT_EQ(drawn, stamped);
        EXPECT_NE(drawn, filled(300, 300, White));
    }
}

TEST(StyledTextTest, AnUnturnedPremultipliedGraphicAndItsTurnedStampAgree) {
    QImage logo(7, 5, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            logo.setPixel(x, y, qRgba(10 * x, 20 * y, 0, 200));
    QImage plain = filled(30, 30, White);
    BlendPremultiplied(plain, logo, 12, 9, 255);
    QImage placed = filled(30, 30, White);
    DrawPlacedPremultiplied(placed, logo, Placement(0, {3, 2}, {15, 11}), 255);
    EXPECT_EQ(placed, plain);
    QImage stamped = filled(30, 30, White);
    TurnedStamp(logo, Placement(0, {3, 2}, {0, 0})).blendInto(stamped, 15, 11, 255);
    EXPECT_EQ(stamped, plain);
    // A quarter turn about the pivot: the columns become rows.
    QImage turned = filled(30, 30, White);
    DrawPlacedPremultiplied(turned, logo, Placement(90, {0, 0}, {10, 20}), 255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            QImage one = filled(1, 1, White);
            BlendPremultiplied(one, logo.copy(x, y, 1, 1), 0, 0, 255);
            EXPECT_EQ(bytesAt(turned, 10 + y, 20 - x - 1), bytesAt(one, 0, 0)) << x << "," << y;
        }
}

TEST(FollowingWatermarkTest, AnglesTurnTextAndGraphicAboutTheirAnchorPoint) {
    // The graphic at the centre anchor turned by a quarter: it stays centred, and what
    // was wide is now high.
    Composer composer;
    composer.settings.set("showpic", true);
    composer.settings.set("pic.center", true);
    composer.settings.set("usealphakey", false);
    composer.settings.set("pictransparency", 255);
    composer.settings.set("pic.angle", 90);
    composer.graphic = Picture(filled(40, 10, Red));
    Picture target(filled(101, 81, White));
    composer.compose(target);
    EXPECT_EQ(inkBounds(target.bitmap(), White), QRect(45, 20, 10, 40));

    // Text at the bottom-left anchor turned about the block's bottom-left corner: it
    // rises from there, the line's height now to the left of that corner.
    Composer text;
    text.settings.set("showtext", true);
    text.settings.set("textleft.bottom", true);
    text.settings.set("textleft.add", 30);
    text.settings.set("textbottom.add", 10);
    text.settings.set("text", QStringList{QStringLiteral("Tessarin")});
    text.settings.set("font.color", 0);
    text.settings.set("texttransparency", 255);
    text.settings.set("text.angle", 90);
    Picture turned(filled(200, 200, White));
    text.compose(turned);
    const QRect ink = inkBounds(turned.bitmap(), White);
    ASSERT_FALSE(ink.isEmpty());
    const int lineHeight =
        QFontMetrics(MeasuringFont(TextWatermarkFont(readComposeOptions(text.settings).text)))
            .height();
    EXPECT_GT(ink.height(), ink.width());
    EXPECT_LE(ink.bottom(), 200 - 10);
    EXPECT_GE(ink.left(), 30 - lineHeight);
    EXPECT_LE(ink.right(), 30);
}

TEST(FollowingWatermarkTest, DiagonalTextLiesAlongTheDiagonalAndTakesItsShare) {
    for (QSize picture : {QSize(600, 400), QSize(300, 500)}) {
        SCOPED_TRACE(picture.width());
        Composer composer;
        composer.settings.set("showtext", true);
        composer.settings.set("text", QStringList{QStringLiteral("Tessarin Fotografie")});
        composer.settings.set("font.color", 0);
        composer.settings.set("texttransparency", 255);
        composer.settings.set("text.diagonal", true);
        composer.settings.set("text.diagonalshare", 80);
        // The anchors and the angle play no part.
        composer.settings.set("textleft.top", true);
        composer.settings.set("text.angle", 45);
        Picture target(filled(picture.width(), picture.height(), White));
        composer.compose(target);
        const QImage& result = target.bitmap();
        // The ink's end points lie near the diagonal from bottom left to top right, and
        // they are about 80 % of it apart.
        const double W = picture.width();
        const double H = picture.height();
        double firstAlong = 1e9, lastAlong = -1e9, farthest = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (bytesAt(result, x, y)[0] > 128)
                    continue;
                // Along the diagonal from the centre, and across it.
                const double dx = x + 0.5 - W / 2;
                const double dy = y + 0.5 - H / 2;
                const double length = std::hypot(W, H);
                const double along = (dx * W - dy * H) / length;
                const double across = (dx * H + dy * W) / length;
                firstAlong = std::min(firstAlong, along);
                lastAlong = std::max(lastAlong, along);
                farthest = std::max(farthest, std::abs(across));
            }
        const double diagonal = std::hypot(W, H);
        EXPECT_NEAR(lastAlong - firstAlong, 0.8 * diagonal, 0.04 * diagonal);
        EXPECT_NEAR(firstAlong + lastAlong, 0, 0.05 * diagonal); // centred
        EXPECT_LT(farthest, 0.1 * diagonal);                     // along, not across
    }
}

// --- Spaced tiling ---------------------------------------------------------------------

TEST(SpacedTilesTest, TilesSitOnTheGridOfTheirSteps) {
    struct Case {
        const char* name;
        QSize picture;
        TileGrid grid;
        std::vector<std::pair<qint64, qint64>> expected;
    };
    const std::vector<Case> cases = {
        {"no gaps",
         {25, 15},
         {QRectF(0, 0, 10, 10), 10, 10, false, 0},
         {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}}},
        {"gaps",
         {40, 30},
         {QRectF(0, 0, 10, 5), 15, 12, false, 0},
         {{0, 0}, {15, 0}, {30, 0}, {0, 12}, {15, 12}, {30, 12}, {0, 24}, {15, 24}, {30, 24}}},
        // Every other row starts half a step (15 div 2 = 7) further right, and the tile
        // before it reaches into the picture from the left.
        {"staggered",
         {40, 30},
         {QRectF(0, 0, 10, 5), 15, 12, true, 0},
         {{0, 0},
          {15, 0},
          {30, 0},
          {-8, 12},
          {7, 12},
          {22, 12},
          {37, 12},
          {0, 24},
          {15, 24},
          {30, 24}}},
        // A quarter turn about the centre (20, 20) of a 40 x 40 picture: the grid's rows
        // become columns, and the tiles reach up and to the right from their corners.
        {"quarter turn",
         {40, 40},
         {QRectF(0, 0, 20, 20), 20, 20, false, 90},
         {{0, 20}, {0, 40}, {20, 20}, {20, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<qint64, qint64>> drawn;
        SpacedTiles(c.picture, c.grid, [&](qint64 x, qint64 y) { drawn.push_back({x, y}); });
        std::sort(drawn.begin(), drawn.end());
        std::vector<std::pair<qint64, qint64>> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawn, expected) << c.name;
    }
}

TEST(SpacedTilesTest, TurnedTilesCoverThePictureOnTheirGrid) {
    const QSize picture(300, 200);
    // Tiles that fill their cells, so that every point of the picture lies in one.
    TileGrid grid{QRectF(0, 0, 40, 20), 40, 20, true, 30};
    std::vector<QPointF> corners;
    SpacedTiles(picture, grid, [&](qint64 x, qint64 y) { corners.push_back(QPointF(x, y)); });
    ASSERT_GT(corners.size(), 40u);
    // Each corner, turned back about the centre, lies on the grid (rounded to the pixel).
    const Placement turn(30, {150, 100}, {150, 100});
    for (const QPointF& c : corners) {
        const QPointF g = turn.toOwn(c);
        const double row = g.y() / 20;
        EXPECT_NEAR(row, std::round(row), 0.05) << c.x() << "," << c.y();
        const double offset = (qint64(std::round(row)) % 2 != 0) ? 20 : 0;
        const double column = (g.x() - offset) / 40;
        EXPECT_NEAR(column, std::round(column), 0.05) << c.x() << "," << c.y();
    }
    // The corners and the centre of the picture each lie in some tile, give or take the
    // pixel to which the tiles' corners are rounded.
    for (QPointF p :
         {QPointF(1, 1), QPointF(299, 1), QPointF(1, 199), QPointF(299, 199), QPointF(150, 100)}) {
        bool near = false;
        for (const QPointF& c : corners) {
            // In the tile's own turned frame: the point relative to its corner.
            const Placement tile(30, {0, 0}, c);
            const QPointF own = tile.toOwn(p);
            near |= own.x() >= -1 && own.x() < 41 && own.y() >= -1 && own.y() < 21;
        }
        EXPECT_TRUE(near) << p.x() << "," << p.y();
    }
}

TEST(SpacedTilesTest, LongThinAndTinyPicturesTileQuicklyAtAnyAngle) {
    struct Case {
        QSize picture;
        double angle;
        qint64 step;
    };
    const Case cases[] = {
        {{60000, 100}, 45, 1}, {{100, 60000}, -30, 2}, {{60000, 100}, 0, 1},
        {{1, 1}, 45, 1},       {{1, 1}, 0, 1},         {{60000, 100}, 90, 7},
    };
    for (const Case& c : cases) {
        qint64 tiles = 0;
        TileGrid grid{QRectF(0, 0, double(c.step), double(c.step)), c.step, c.step, true, c.angle};
        SpacedTiles(c.picture, grid, [&](qint64, qint64) { ++tiles; });
        // No more tiles than the picture holds, give or take its edges.
        const qint64 area = qint64(c.picture.width()) * c.picture.height();
        const qint64 edges = 4 * (c.picture.width() + c.picture.height()) / c.step + 16;
        EXPECT_GE(tiles, 1) << c.picture.width() << " " << c.angle;
        EXPECT_LE(tiles, area / (c.step * c.step) + edges) << c.picture.width() << " " << c.angle;
    }
    // Steps below a pixel and tiles without size tile nothing.
    qint64 none = 0;
    SpacedTiles({100, 100}, TileGrid{QRectF(0, 0, 10, 10), 0, 10, false, 0},
                [&](qint64, qint64) { ++none; });
    SpacedTiles({100, 100}, TileGrid{QRectF(0, 0, 0, 10), 10, 10, false, 0},
                [&](qint64, qint64) { ++none; });
    EXPECT_EQ(none, 0);
}

TEST(FollowingWatermarkTest, TiledGraphicsKeepTheirGapsInPixelsOrInPercent) {
    struct Case {
        bool relative;
        int gapX, gapY;
        bool stagger;
        std::vector<QRect> expected;
    };
    const Case cases[] = {
        {false,
         5,
         3,
         false,
         {QRect(0, 0, 10, 8), QRect(15, 0, 10, 8), QRect(0, 11, 10, 8), QRect(15, 11, 10, 8)}},
        // 10 % of the shorter side, 22, is 2.2 -> 2 pixels.
        {true,
         10,
         10,
         false,
         {QRect(0, 0, 10, 8), QRect(12, 0, 10, 8), QRect(24, 0, 10, 8), QRect(0, 10, 10, 8),
          QRect(12, 10, 10, 8), QRect(24, 10, 10, 8), QRect(0, 20, 10, 8), QRect(12, 20, 10, 8),
          QRect(24, 20, 10, 8)}},
        // The odd row moves 15 div 2 = 7 to the right; the tile before it reaches in.
        {false,
         5,
         3,
         true,
         {QRect(0, 0, 10, 8), QRect(15, 0, 10, 8), QRect(-8, 11, 10, 8), QRect(7, 11, 10, 8),
          QRect(22, 11, 10, 8)}},
    };
    for (const Case& c : cases) {
        Composer composer;
        composer.settings.set("showpic", true);
        composer.settings.set("pic.tile", true);
        composer.settings.set("pic.tilegapx", c.gapX);
        composer.settings.set("pic.tilegapy", c.gapY);
        composer.settings.set("pic.tilegaprelative", c.relative);
        composer.settings.set("pic.tilestagger", c.stagger);
        composer.graphic = Picture(filled(10, 8, Red));
        Picture target(filled(25, 22, White));
        composer.compose(target);
        std::vector<QRect> drawn = composer.graphics;
        auto order = [](const QRect& a, const QRect& b) {
            return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
        };
        std::sort(drawn.begin(), drawn.end(), order);
        std::vector<QRect> expected = c.expected;
        std::sort(expected.begin(), expected.end(), order);
        EXPECT_EQ(drawn, expected) << c.gapX << " " << c.relative << " " << c.stagger;
    }
}

TEST(FollowingWatermarkTest, TiledTextWithGapsStepsByTheBlockAndTheGap) {
    Composer composer;
    composer.settings.set("showtext", true);
    composer.settings.set("text.tile", true);
    composer.settings.set("text", QStringList{QStringLiteral("Ab"), QStringLiteral("Cd")});
    composer.settings.set("text.tilegapx", 7);
    composer.settings.set("text.tilegapy", 5);
    Picture target(filled(200, 150, White));
    composer.compose(target);
    const std::vector<QPoint>& lines = composer.lines;
    ASSERT_GE(lines.size(), 8u);
    // Lines come in blocks of two, one line height apart; blocks step by width + 7 and
    // two line heights + 5.
    const int lineHeight = lines[1].y() - lines[0].y();
    ASSERT_GT(lineHeight, 0);
    std::set<int> xs, ys;
    for (size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i + 1], lines[i] + QPoint(0, lineHeight));
        xs.insert(lines[i].x());
        ys.insert(lines[i].y());
    }
    ASSERT_GE(xs.size(), 2u);
    const int stepX = *std::next(xs.begin()) - *xs.begin();
    for (int y : ys)
        EXPECT_EQ(y % (2 * lineHeight + 5), 0) << y;
    for (int x : xs)
        EXPECT_EQ(x % stepX, 0) << x;
    EXPECT_GT(stepX, 7);
}

// --- Bad values and odd pictures ------------------------------------------------------

TEST(FollowingWatermarkTest, OddValuesInAConfigurationAreBroughtIntoRange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Seltsam.ini"));
    tessarin::test::writeBytes(path, "[Settings]\r\n"
                                     "text.sizepermille=0\r\n"
                                     "pic.sizepermille=5000000\r\n"
                                     "text.angle=1e9\r\n"
                                     "pic.angle=1000000000\r\n"
                                     "text.outlinewidth=-3\r\n"
                                     "text.sizemin=500\r\n"
                                     "text.sizemax=20\r\n"
                                     "text.shadowoffset=-999\r\n"
                                     "text.shadowopacity=300\r\n"
                                     "text.diagonalshare=1\r\n"
                                     "text.tilegapx=-4\r\n"
                                     "pic.tilegapy=99999\r\n");
    MemorySettings s;
    ReadSettings(path, s);
    EXPECT_EQ(s.integer("text.sizepermille"), 1);
    EXPECT_EQ(s.integer("pic.sizepermille"), 10000);
    EXPECT_EQ(s.integer("text.angle"), 0); // not a number: the default
    EXPECT_EQ(s.integer("pic.angle"), 180);
    EXPECT_EQ(s.integer("text.outlinewidth"), 1);
    EXPECT_EQ(s.integer("text.shadowoffset"), -100);
    EXPECT_EQ(s.integer("text.shadowopacity"), 255);
    EXPECT_EQ(s.integer("text.diagonalshare"), 10);
    EXPECT_EQ(s.integer("text.tilegapx"), 0);
    EXPECT_EQ(s.integer("pic.tilegapy"), 10000);
    // The smallest size above the largest counts for both.
    EXPECT_EQ(
        RelativeFontPixels({4000, 3000}, 40, s.integer("text.sizemin"), s.integer("text.sizemax")),
        500);
}

TEST(FollowingWatermarkTest, TinyAndLongThinPicturesComposeWithEveryNewOption) {
    const std::vector<std::pair<const char*, QVariant>> everything = {
        {"text.relativesize", true},
        {"text.relativemargins", true},
        {"text.outline", true},
        {"text.shadow", true},
        {"text.angle", 33},
        {"text.tilegapx", 3},
        {"text.tilegaprelative", true},
        {"text.tilestagger", true},
        {"pic.usealpha", true},
        {"pic.relativesize", true},
        {"pic.relativemargins", true},
        {"pic.angle", -60},
        {"pic.tile", true},
        {"pic.tilegapy", 2},
        {"pic.tilestagger", true},
    };
    QImage argb(30, 20, QImage::Format_ARGB32);
    argb.fill(qRgba(200, 0, 0, 150));
    for (QSize size : {QSize(1, 1), QSize(60000, 100), QSize(100, 60000), QSize(7, 3)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // Everything at once with the text tiled, then with it along the diagonal.
        for (bool diagonal : {false, true}) {
            Composer composer;
            composer.settings.set("showtext", true);
            composer.settings.set("textleft.top", true);
            composer.settings.set("showpic", true);
            composer.settings.set("picright.bottom", true);
            composer.graphic = graphicWithAlpha(argb);
            for (const auto& [key, value] : everything)
                composer.settings.set(key, value);
            composer.settings.set("text.diagonal", diagonal);
            composer.settings.set("text.tile", !diagonal);
            Picture target(filled(size.width(), size.height(), White));
            EXPECT_NO_THROW(composer.compose(target)) << diagonal;
            EXPECT_EQ(target.size(), size);
            // Something is drawn on every picture larger than a few pixels.
            if (size.width() * size.height() > 100) {
                EXPECT_NE(target.bitmap(), filled(size.width(), size.height(), White));
            }
        }
    }
}

// --- Kept inside the picture ------------------------------------------------------------

namespace {

// Text large enough to leave a small picture at its corners once turned.
void setLargeText(QuietSettings& s, int angle, const char* anchor, int margin) {
    s.set("showtext", true);
    s.set("text", QStringList{QStringLiteral("Tessarin Fotografie 2027")});
    s.set("font.color", 0);
    s.set("texttransparency", 255);
    s.set("text.relativesize", true);
    s.set("text.sizepermille", 120);
    s.set("text.outline", true);
    s.set("text.outlinecolor", 0x808080);
    s.set("text.shadow", true);
    s.set("text.angle", angle);
    s.set(anchor, true);
    for (const char* side : {"textleft.add", "textright.add", "texttop.add", "textbottom.add"})
        s.set(side, margin);
}

} // namespace

TEST(KeptInsideTest, TurnedTextStaysWholeInsideTheMarginsAtEveryAnchorAndAngle) {
    const char* anchors[] = {"textleft.top",    "textmiddle.top",    "textright.top",
                             "textleft.middle", "text.center",       "textright.middle",
                             "textleft.bottom", "textmiddle.bottom", "textright.bottom"};
    const int angles[] = {0, 30, -30, 90, -90, 180};
    constexpr int Margin = 12;
    for (QSize size : {QSize(320, 200), QSize(200, 300)}) {
        for (const char* anchor : anchors) {
            for (int angle : angles) {
                SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " "
                                                << anchor << " " << angle);
                Composer composer;
                setLargeText(composer.settings, angle, anchor, Margin);
                composer.settings.set("keepinside", true);
                Picture target(filled(size.width(), size.height(), White));
                composer.compose(target);
                const QRect ink = inkBounds(target.bitmap(), White);
                ASSERT_FALSE(ink.isEmpty());
                // Nothing drawn in the margins: the picture's edge cut nothing off.
                const QRect frame(Margin, Margin, size.width() - 2 * Margin,
                                  size.height() - 2 * Margin);
                EXPECT_TRUE(frame.contains(ink))
                    << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
                // Still a line of text, not a speck: the longest side of the ink is at
                // least half the frame's side it lies along.
                EXPECT_GE(std::max(ink.width(), ink.height()),
                          std::min(frame.width(), frame.height()) / 2);
            }
        }
    }
}

TEST(KeptInsideTest, WithoutTheSwitchTurnedTextAtACornerLeavesThePictureAsBefore) {
    Composer composer;
    setLargeText(composer.settings, 30, "textright.bottom", 12);
    Picture target(filled(320, 200, White));
    composer.compose(target);
    const QRect ink = inkBounds(target.bitmap(), White);
    ASSERT_FALSE(ink.isEmpty());
    // Cut off at the picture's edge.
    EXPECT_TRUE(ink.right() == 319 || ink.bottom() == 199 || ink.top() == 0 || ink.left() == 0)
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
}

TEST(KeptInsideTest, RelativeTextAndTurnedOrLargeGraphicsFitInsideTheMargins) {
    struct Case {
        const char* what;
        bool text;
        int angle;
        int permille;
        const char* anchor;
    };
    const Case cases[] = {
        // 8 % text on a portrait: wider than the picture unless its size is capped.
        {"relative text", true, 0, 80, "textright.top"},
        {"relative text turned", true, -30, 80, "textleft.bottom"},
        {"graphic turned", false, 30, 600, "picright.bottom"},
        {"graphic wider than the picture", false, 0, 1500, "picleft.top"},
        {"graphic turned upside down", false, 180, 900, "picmiddle.bottom"},
    };
    constexpr int Margin = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer composer;
        QuietSettings& s = composer.settings;
        s.set("keepinside", true);
        if (c.text) {
            s.set("showtext", true);
            s.set("text", QStringList{QStringLiteral("© 2027 Erika Mustermann Fotografie")});
            s.set("font.color", 0);
            s.set("texttransparency", 255);
            s.set("text.relativesize", true);
            s.set("text.sizepermille", c.permille);
            s.set("text.angle", c.angle);
            for (const char* side :
                 {"textleft.add", "textright.add", "texttop.add", "textbottom.add"})
                s.set(side, Margin);
        } else {
            s.set("showtext", false);
            s.set("showpic", true);
            s.set("usealphakey", false);
            s.set("pictransparency", 255);
            s.set("pic.relativesize", true);
            s.set("pic.sizepermille", c.permille);
            s.set("pic.angle", c.angle);
            for (const char* side : {"picleft.add", "picright.add", "pictop.add", "picbottom.add"})
                s.set(side, Margin);
            composer.graphic = Picture(filled(60, 30, Red));
        }
        s.set("createframe", false);
        s.set(c.anchor, true);
        Picture target(filled(200, 300, White));
        composer.compose(target);
        const QRect ink = inkBounds(target.bitmap(), White);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(QRect(Margin, Margin, 200 - 2 * Margin, 300 - 2 * Margin).contains(ink))
            << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    }
}
