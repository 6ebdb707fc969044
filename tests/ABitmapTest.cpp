/*
 * Checks TABitmap down to single bytes: turning pictures into 24-bit BGR, reading pixels, blending
 * with and without a key colour, and drawing smooth text. The blends are held against hand-worked
 * table values and against referenceBlend, a plain per-pixel model shared by the clipping and
 * long-row tests. Text has no such model, since glyph shapes depend on the installed fonts; its
 * tests measure the box with textBox, then compare one drawing with another or look at the extreme
 * channel values. Noise as a background makes a byte written in the wrong place show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "core/Error.h"
#include "watermark/ABitmap.h"

// Text drawing needs fonts, and fonts need a QGuiApplication: these tests run in
// the GUI test program although TABitmap itself is core code.

using namespace tessarin;
using tessarin::test::Bytes;
using tessarin::test::bytesAt;
using tessarin::test::filled;

namespace {

// The same seed gives the same picture on every run, because the output of mt19937 is fixed by the
// C++ standard. Only the 3 * width pixel bytes of a row are filled; the padding after them keeps
// whatever it held.
QImage noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x)
            picture.scanLine(y)[x] = uchar(random() & 0xFF);
    return picture;
}

QImage crop(const QImage& picture, int x, int y, int width, int height) {
    return picture.copy(x, y, width, height);
}

// Compares 3 * width bytes per row and not whole rows: QImage pads rows to a multiple of four
// bytes, and the padding may differ between equal pictures. A picture 3 pixels wide uses 9 bytes
// of a 12-byte row. The format has to match first, or the byte comparison would mean nothing.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.constScanLine(y), a.constScanLine(y) + 3 * a.width(), b.constScanLine(y)))
            return false;
    return true;
}

// Where Arial is not installed, Qt picks a substitute, so the tests measure their text with
// textBox and do not rely on fixed sizes.
QFont textFont(int points, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// The box that DrawSmoothText works on: (w - 1) x (h - 1) target pixels, with w and
// h a third of the text measured at three times the size (points at 96 per inch).
QSize textBox(const QFont& font, const QString& text) {
    QFont big(font);
    // A point is 4/3 pixel at 96 per inch, and three times that is 4 pixels per point: 12 points
    // measure as 48 pixels here and count as 16 after the division by 3.
    big.setPixelSize(font.pointSize() * 4);
    const QFontMetrics metrics(big);
    // An advance of 100 gives lround(33.3) + 1 = 34 for w, and so a box 33 pixels wide. Rounding
    // after the division matters, as a box one pixel off would fail the tests that check its
    // edges.
    const int w = int(std::lround(metrics.horizontalAdvance(text) / 3.0)) + 1;
    const int h = int(std::lround(metrics.height() / 3.0)) + 1;
    return {w - 1, h - 1};
}

} // namespace

// ---------------------------------------------------------------------------
// The bitmap itself

TEST(ABitmap, EveryPictureBecomesTwentyFourBits) {
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(250, 128, 7)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    QImage mono(2, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.setPixel(0, 0, 1);
    mono.setPixel(1, 0, 0);
    // Both pixels are opaque, so dropping the alpha channel loses nothing and the colours can be
    // compared directly.
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(9, 8, 7, 255));
    argb.setPixel(1, 0, qRgba(200, 100, 50, 255));

    for (const QImage& picture :
         {indexed, mono, argb, argb.convertToFormat(QImage::Format_RGB32)}) {
        const TABitmap bitmap(picture);
        EXPECT_EQ(bitmap.image().format(), QImage::Format_BGR888);
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(bitmap.image().pixel(x, 0), picture.pixel(x, 0) | 0xFF000000u);
        // Assigning a QImage is a second way in besides the constructor and has to convert just
        // the same.
        TABitmap assigned;
        assigned = picture;
        EXPECT_EQ(assigned.image().format(), QImage::Format_BGR888);
        EXPECT_EQ(assigned.image().pixel(1, 0), picture.pixel(1, 0) | 0xFF000000u);
    }

    const TABitmap black(3, 2);
    EXPECT_EQ(black.image().format(), QImage::Format_BGR888);
    EXPECT_EQ(black.image().size(), QSize(3, 2));
    EXPECT_EQ(bytesAt(black.image(), 2, 1), (Bytes{0, 0, 0}));
}

TEST(ABitmap, LoadFromFileConvertsAndReportsUnreadableFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30));
    ASSERT_TRUE(picture.save(path));

    TABitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.image().format(), QImage::Format_BGR888);
    // Blue 30 sits in the low byte, green 20 in the next and red 10 above: 30 + 5120 + 655360 =
    // 660510. Swapped red and blue would give another number, as the three channels differ.
    EXPECT_EQ(bitmap.GetPixelKey(1, 1), 30u + 256u * 20u + 65536u * 10u);
    EXPECT_THROW(bitmap.LoadFromFile(dir.filePath(QStringLiteral("missing.png"))), Error);
    EXPECT_EQ(bitmap.width(), 2) << "a failed load keeps the old pixels";
}

TEST(ABitmap, PixelBytesAndKeyValue) {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(2, 1, qRgb(0x12, 0x34, 0x56));
    const TABitmap bitmap(picture);
    EXPECT_EQ(bitmap.GetPixelBytes(2, 1), (std::array<quint8, 3>{0x56, 0x34, 0x12}));
    // Blue in the low byte: the reverse of an ordinary colour value.
    EXPECT_EQ(bitmap.GetPixelKey(2, 1), 0x123456u);
    EXPECT_EQ(bitmap.GetPixelKey(0, 0), 0xFFFFFFu);
}

TEST(ABitmap, PixelsOutsideTheBitmapAreAnError) {
    const TABitmap bitmap(filled(3, 2, {1, 2, 3}));
    // The first four positions lie one step beyond the left, top, right and bottom edges, where an
    // off-by-one check would let them through; the last is far outside in both directions.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {100, 100}}) {
        EXPECT_THROW(bitmap.GetPixelBytes(x, y), Error) << x << "," << y;
        EXPECT_THROW(bitmap.GetPixelKey(x, y), Error) << x << "," << y;
    }
    // An empty bitmap has no valid position, so even (0, 0) must throw.
    EXPECT_THROW(TABitmap().GetPixelKey(0, 0), Error);
}

// ---------------------------------------------------------------------------
// Blend formulas, one pixel at a time

struct BlendCase {
    // Channels are in memory order blue, green, red. The keyed result stays empty for opacities
    // above 255, which BlendKeyed cannot take.
    Bytes source, target;
    int opacity;
    Bytes plain, keyed;
};

void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << "source " << ::testing::PrintToString(c.source) << " over "
        << ::testing::PrintToString(c.target) << " at " << c.opacity;
}

class ABitmapBlendFormula : public ::testing::TestWithParam<BlendCase> {};

TEST_P(ABitmapBlendFormula, OnePixel) {
    const BlendCase& c = GetParam();
    const TABitmap bitmap(filled(1, 1, c.source));
    const quint32 otherKey = 0x010203; // matches none of the sources below

    QImage target = filled(1, 1, c.target);
    bitmap.BlendPlain(0, 0, 1, 1, target, quint16(c.opacity));
    EXPECT_EQ(bytesAt(target, 0, 0), c.plain);

    // The keyed opacity is a quint8, so a cast of 256 would wrap to 0 and test something else.
    if (c.opacity <= 255) {
        // The first blend has already changed the target, so the keyed one needs a fresh pixel.
        target = filled(1, 1, c.target);
        bitmap.BlendKeyed(0, 0, 1, 1, target, otherKey, quint8(c.opacity));
        EXPECT_EQ(bytesAt(target, 0, 0), c.keyed);
    }
}

// With source s, target d and opacity a, plain is (s * a + d * (256 - a)) >> 8 and keyed is ((s *
// a) >> 8) + ((d * (255 - a)) >> 8). For s = 200, d = 100 and a = 64, plain gives (12800 + 19200)
// >> 8 = 125, while keyed gives 50 + (19100 >> 8) = 50 + 74 = 124.
INSTANTIATE_TEST_SUITE_P(
    Table, ABitmapBlendFormula,
    ::testing::Values(
        // Full opacity never quite reaches the source: 255 over 0 gives 254.
        BlendCase{{255, 255, 255}, {0, 0, 0}, 255, {254, 254, 254}, {254, 254, 254}},
        // Plain weighs against 256 and shifts once, keyed shifts each product: 150 / 149.
        BlendCase{{100, 100, 100}, {200, 200, 200}, 128, {150, 150, 150}, {149, 149, 149}},
        // Channels are independent.
        BlendCase{{255, 0, 100}, {0, 255, 200}, 128, {127, 127, 150}, {127, 126, 149}},
        BlendCase{{255, 255, 255}, {255, 255, 255}, 255, {255, 255, 255}, {254, 254, 254}},
        BlendCase{{0, 0, 0}, {255, 255, 255}, 255, {0, 0, 0}, {0, 0, 0}},
        BlendCase{{200, 200, 200}, {100, 100, 100}, 1, {100, 100, 100}, {99, 99, 99}},
        BlendCase{{200, 200, 200}, {100, 100, 100}, 64, {125, 125, 125}, {124, 124, 124}},
        // Opacity 0: plain leaves the pixel, keyed darkens every channel by one step.
        BlendCase{{10, 10, 10}, {200, 255, 1}, 0, {200, 255, 1}, {199, 254, 0}},
        BlendCase{{10, 10, 10}, {0, 128, 2}, 0, {0, 128, 2}, {0, 127, 1}},
        // A 16-bit opacity above 255 counts as 255.
        BlendCase{{255, 255, 255}, {0, 0, 0}, 256, {254, 254, 254}, {}},
        BlendCase{{100, 100, 100}, {200, 200, 200}, 65535, {100, 100, 100}, {}}));

TEST(ABitmapBlend, KeyedLeavesOutOnlyTheExactKeyColour) {
    // Pixel bytes in memory order blue, green, red; the key has blue in its low byte.
    const QImage source = [] {
        QImage s(4, 1, QImage::Format_BGR888);
        // The first pixel is the key itself: 3 + 256 * 2 + 65536 * 1 = 0x010203. The next two
        // differ from it by one step in a single channel, and the last has its bytes reversed,
        // which makes 0x030201.
        const Bytes pixels[4] = {{3, 2, 1}, {3, 2, 0}, {3, 3, 1}, {1, 2, 3}};
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                s.scanLine(0)[3 * x + c] = uchar(pixels[x][size_t(c)]);
        return s;
    }();
    const TABitmap bitmap(source);
    QImage target = filled(4, 1, {90, 90, 90});
    // At opacity 255 the target's weight is 0, so a drawn pixel shows (s * 255) >> 8, one less
    // than the source except that 0 stays 0. Nothing of the 90 is left unless the pixel was
    // skipped.
    bitmap.BlendKeyed(0, 0, 4, 1, target, 0x010203, 255);
    EXPECT_EQ(bytesAt(target, 0, 0), (Bytes{90, 90, 90})) << "the key colour is left out";
    EXPECT_EQ(bytesAt(target, 1, 0), (Bytes{2, 1, 0}));
    EXPECT_EQ(bytesAt(target, 2, 0), (Bytes{2, 2, 0}));
    EXPECT_EQ(bytesAt(target, 3, 0), (Bytes{0, 1, 2})) << "the colour-value order is no key";
}

TEST(ABitmapBlend, TargetBecomesTwentyFourBitsEvenWhenNothingIsDrawn) {
    const TABitmap bitmap(filled(2, 2, {9, 9, 9}));
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8}) {
        QImage original(5, 3, QImage::Format_RGB32);
        original.fill(QColor(12, 34, 56));
        original = original.convertToFormat(format);

        QImage plain = original;
        // This has to be the plain blend: at opacity 0 the keyed one would still darken the pixels
        // it covers by one step. The three calls stand for three ways of having nothing to draw:
        // no opacity, no overlap and no text.
        bitmap.BlendPlain(1, 1, 2, 2, plain, 0); // opacity 0
        QImage outside = original;
        bitmap.BlendKeyed(50, 50, 2, 2, outside, 0, 128); // nowhere near
        QImage text = original;
        TABitmap::DrawSmoothText(text, 0, 0, textFont(10), 0, QString(), 255); // empty text

        for (const QImage* changed : {&plain, &outside, &text}) {
            // The format must change although no pixel does, so callers can count on 24-bit rows
            // after any of these calls.
            EXPECT_EQ(changed->format(), QImage::Format_BGR888) << format;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(changed->pixel(x, y), original.pixel(x, y)) << format;
        }
    }
}

// ---------------------------------------------------------------------------
// Placement and clipping

namespace {

// Where a blend at (X, Y) with the given rectangle lands, pixel by pixel.
QImage referenceBlend(const QImage& source, int X, int Y, int width, int height, QImage target,
                      bool keyed, int opacity, quint32 key) {
    // The rectangle is cut to the source and neither tiles nor scales it: 9 x 9 on a 3 x 2 source
    // draws 3 x 2. A width or height of 0 or less leaves nothing, because every sx or sy from 0 up
    // then counts as outside.
    const int w = std::min(width, source.width()), h = std::min(height, source.height());
    if (!keyed && opacity == 0)
        return target;
    const unsigned a = unsigned(std::min(opacity, 255));
    for (int r = 0; r < target.height(); ++r)
        for (int c = 0; c < target.width(); ++c) {
            // Maps the target pixel back into the source. With X = -1, target column 0 reads
            // source column 1; target pixels that map outside the rectangle keep their value.
            const int sx = c - X, sy = r - Y;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                continue;
            const uchar* s = source.constScanLine(sy) + 3 * sx;
            // The target came in by value, and scanLine detaches this copy from the shared pixels,
            // so the caller's picture is not touched.
            uchar* d = target.scanLine(r) + 3 * c;
            if (keyed && s[0] + 256u * s[1] + 65536u * s[2] == key)
                continue;
            // Plain adds before its single shift, keyed shifts each product and loses up to one
            // step more. For s = 200, d = 100 and a = 200, plain is 45600 >> 8 = 178, keyed is 156
            // + 21 = 177.
            for (int k = 0; k < 3; ++k)
                d[k] = keyed ? uchar(((s[k] * a) >> 8) + ((d[k] * (255 - a)) >> 8))
                             : uchar((s[k] * a + d[k] * (256 - a)) >> 8);
        }
    return target;
}

} // namespace

TEST(ABitmapBlend, WritesOnlyTheClippedRectangle) {
    // Odd widths give padded rows in both pictures.
    QImage source = noise(3, 2, 1);
    // Bytes 3 to 5 of row 1 are the pixel in column 1, so the keyed blends have at least one pixel
    // to leave out.
    source.scanLine(1)[3] = 7; // one pixel equal to the key below
    source.scanLine(1)[4] = 8;
    source.scanLine(1)[5] = 9;
    const quint32 key = 7 + 256 * 8 + 65536 * 9;
    const TABitmap bitmap(source);
    const QImage original = noise(5, 3, 2);
    // The range runs from wholly left of and above the 5 x 3 target to wholly right of and below
    // it, so each edge and corner clips at some point. The rectangles include one larger than the
    // source and two, 0 and -1 wide, that must draw nothing.
    for (int X = -4; X <= 6; ++X)
        for (int Y = -3; Y <= 4; ++Y)
            for (QSize rect : {QSize(3, 2), QSize(2, 1), QSize(9, 9), QSize(0, 2), QSize(-1, 5)})
                for (bool keyed : {false, true}) {
                    QImage target = original;
                    if (keyed)
                        bitmap.BlendKeyed(X, Y, rect.width(), rect.height(), target, key, 200);
                    else
                        bitmap.BlendPlain(X, Y, rect.width(), rect.height(), target, 200);
                    const QImage expected = referenceBlend(
                        source, X, Y, rect.width(), rect.height(), original, keyed, 200, key);
                    // The whole target is compared, so a write outside the clipped rectangle fails
                    // as surely as a wrong blend inside it.
                    ASSERT_TRUE(samePixels(target, expected))
                        << "at " << X << "," << Y << " rect " << rect.width() << "x"
                        << rect.height() << (keyed ? " keyed" : " plain");
                }
}

TEST(ABitmapBlend, LongRowsMatchThePixelRule) {
    // Rows long enough for the wide path of the blends, with odd lengths left over.
    QImage source = noise(37, 9, 4);
    // Puts 13 key pixels into rows 0, 3 and 6, nine columns apart within a row, among noise that
    // is drawn. A row therefore mixes skipped and blended pixels.
    for (int x = 0; x < 37; x += 3) { // a sprinkling of key pixels
        uchar* p = source.scanLine(x % 9) + 3 * x;
        p[0] = 7, p[1] = 8, p[2] = 9;
    }
    const quint32 key = 7 + 256 * 8 + 65536 * 9;
    const TABitmap bitmap(source);
    const QImage original = noise(61, 13, 5);
    // The offsets give a whole picture, one cut at the left, one cut at the right and top, and
    // another whole one that ends at the bottom row. At (-36, 12) just one pixel is left, source
    // column 36 of row 0, which is a key pixel.
    for (auto [X, Y] : {std::pair{0, 0}, {-5, 2}, {30, -3}, {-36, 12}, {11, 4}})
        for (int opacity : {0, 1, 128, 200, 255})
            for (bool keyed : {false, true}) {
                QImage target = original;
                if (keyed)
                    bitmap.BlendKeyed(X, Y, 37, 9, target, key, quint8(opacity));
                else
                    bitmap.BlendPlain(X, Y, 37, 9, target, quint16(opacity));
                const QImage expected =
                    referenceBlend(source, X, Y, 37, 9, original, keyed, opacity, key);
                ASSERT_TRUE(samePixels(target, expected))
                    << "at " << X << "," << Y << " opacity " << opacity
                    << (keyed ? " keyed" : " plain");
            }
}

TEST(ABitmapBlend, InstanceAtMinusOneStartsWithItsSecondColumn) {
    QImage source(3, 1, QImage::Format_BGR888);
    // Each column gets its own grey, 0, 100 or 200, so the result tells which source column landed
    // where.
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            source.scanLine(0)[3 * x + c] = uchar(100 * x);
    const TABitmap bitmap(source);
    QImage target = filled(2, 1, {0, 0, 0});
    bitmap.BlendPlain(-1, 0, 3, 1, target, 255);
    EXPECT_EQ(bytesAt(target, 0, 0), (Bytes{99, 99, 99}));    // (100 * 255) >> 8
    EXPECT_EQ(bytesAt(target, 1, 0), (Bytes{199, 199, 199})); // (200 * 255) >> 8
}

// ---------------------------------------------------------------------------
// Smooth text

struct BoxCase {
    int opacity;
    int boxValue; // white background where the coverage is 0
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << "opacity " << c.opacity;
}

class ABitmapTextBox : public ::testing::TestWithParam<BoxCase> {};

// Away from the glyphs the coverage is 0, yet the two truncating shifts leave a
// faint box: 253 on white for opacities 2 to 255, 254 for 0 and 1.
TEST_P(ABitmapTextBox, ShowsFaintlyOnWhite) {
    const BoxCase& c = GetParam();
    const QFont font = textFont(12);
    // Spaces have a width but no ink, so the box has its full size while the coverage is 0
    // throughout.
    const QString text = QStringLiteral("    ");
    const QSize box = textBox(font, text);
    // Without a usable font the box could be empty, and the loop below would then pass without
    // having looked at any box pixel.
    ASSERT_GT(box.width(), 2);
    ASSERT_GT(box.height(), 2);
    // The picture is 10 pixels larger each way, which leaves a white strip on all four sides of
    // the box at (4, 3). Any spill over an edge turns up there.
    QImage target = filled(box.width() + 10, box.height() + 10, {255, 255, 255});
    TABitmap::DrawSmoothText(target, 4, 3, font, 0x0000FF, text, quint8(c.opacity));
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const bool inBox = x >= 4 && y >= 3 && x < 4 + box.width() && y < 3 + box.height();
            const int v = inBox ? c.boxValue : 255;
            // All three channels are equal although the font colour is red: where there is no
            // coverage the box must not be tinted.
            ASSERT_EQ(bytesAt(target, x, y), (Bytes{v, v, v})) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Opacities, ABitmapTextBox,
                         ::testing::Values(BoxCase{0, 254}, BoxCase{1, 254}, BoxCase{2, 253},
                                           BoxCase{128, 253}, BoxCase{254, 253},
                                           BoxCase{255, 253}));

TEST(ABitmapText, OpacityZeroDarkensTheWholeBoxByOneStep) {
    // With t = 0 the font colour drops out: d' = (d * 255) div 256 wherever the box lies.
    const QFont font = textFont(14, true);
    const QString text = QStringLiteral("Tessarin ©");
    const QSize box = textBox(font, text);
    const QImage original = noise(box.width() + 7, box.height() + 5, 11);
    QImage target = original;
    // White is the colour that would show most if it leaked in, since every channel may only fall
    // here. A channel of 200 becomes 199, 1 becomes 0, and 0 stays 0.
    TABitmap::DrawSmoothText(target, 2, 1, font, 0x00FFFFFF, text, 0);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const bool inBox = x >= 2 && y >= 1 && x < 2 + box.width() && y < 1 + box.height();
            for (int c = 0; c < 3; ++c) {
                const int d = bytesAt(original, x, y)[size_t(c)];
                ASSERT_EQ(bytesAt(target, x, y)[size_t(c)], inBox ? (d * 255) >> 8 : d)
                    << x << "," << y;
            }
        }
}

TEST(ABitmapText, WhiteOnBlackPeaksAt253) {
    QImage target = filled(200, 60, {0, 0, 0});
    TABitmap::DrawSmoothText(target, 5, 5, textFont(24, true), 0x00FFFFFF, QStringLiteral("HIM"),
                             255);
    int highest = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < 3 * target.width(); ++x)
            highest = std::max(highest, int(target.constScanLine(y)[x]));
    // An exact match checks both sides: a higher value would mean other rounding, a lower one that
    // no pixel had full coverage. Bold strokes at 24 points are wide enough to have such pixels.
    EXPECT_EQ(highest, 253);
}

TEST(ABitmapText, FontColourHasRedInTheLowByte) {
    const QFont font = textFont(24, true);
    const QSize box = textBox(font, QStringLiteral("HIM"));
    QImage target = filled(200, 60, {255, 255, 255});
    TABitmap::DrawSmoothText(target, 5, 5, font, 0x0000FF, QStringLiteral("HIM"), 255);
    // The darkest green is where the coverage is full: pure red, one step short.
    Bytes darkest{255, 255, 255};
    int highest = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const Bytes b = bytesAt(target, x, y);
            EXPECT_EQ(b[0], b[1]) << "blue and green take the same path";
            if (b[1] < darkest[1])
                darkest = b;
            // Only pixels inside the box count, because the white around it stays at 255 and would
            // hide the limit of 254.
            if (x >= 5 && y >= 5 && x < 5 + box.width() && y < 5 + box.height())
                highest = std::max({highest, b[0], b[1], b[2]});
        }
    // In memory order blue, green, red this is red. A colour read with red in the high byte would
    // leave blue at 253 instead.
    EXPECT_EQ(darkest, (Bytes{0, 0, 253}));
    EXPECT_LE(highest, 254) << "no written channel exceeds 254";
}

// X and Y say where the visible part begins, measured from the text's top left corner: 7 cuts off
// the first seven columns, -2 leaves two columns of background in front of the text.
struct ClipCase {
    int points;
    int X, Y;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.points << " points at (" << c.X << ", " << c.Y << ")";
}

class ABitmapTextClip : public ::testing::TestWithParam<ClipCase> {};

// Text past an edge is clipped: the visible part is exactly what the same text
// draws on a larger picture with the same background.
TEST_P(ABitmapTextClip, MatchesTheUnclippedDrawing) {
    const ClipCase& c = GetParam();
    const QFont font = textFont(c.points);
    const QString text = QStringLiteral("Wasserzeichen");
    const QSize box = textBox(font, text);
    const int margin = 4;
    const QImage background = noise(box.width() + 2 * margin, box.height() + 2 * margin, 3);
    QImage whole = background;
    TABitmap::DrawSmoothText(whole, margin, margin, font, 0x3080F0, text, 200);

    // A window of the background whose origin lies at (-X, -Y) relative to the text.
    const int left = margin + c.X, top = margin + c.Y;
    // About half the box is shown, so the right side of the text is cut as well when the part
    // starts near its left. Close to the text's end, the minimum keeps the window within the
    // background.
    const int width = std::min(background.width() - std::max(left, 0), box.width() / 2 + 3);
    const int height = std::min(background.height() - std::max(top, 0), box.height() / 2 + 3);
    const int cropLeft = std::max(left, 0), cropTop = std::max(top, 0);
    // Another text in between, so that the part is rendered afresh, not reused.
    QImage elsewhere = background;
    TABitmap::DrawSmoothText(elsewhere, 0, 0, font, 0, QStringLiteral("anders"), 255);
    QImage part = crop(background, cropLeft, cropTop, width, height);
    // The text has to lie over the same background pixels as in the whole drawing. For X = 7 the
    // crop starts at column 11, so the text goes to 4 - 11 = -7.
    TABitmap::DrawSmoothText(part, margin - cropLeft, margin - cropTop, font, 0x3080F0, text, 200);
    EXPECT_TRUE(samePixels(part, crop(whole, cropLeft, cropTop, width, height)));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ABitmapTextClip,
    ::testing::Values(ClipCase{12, 7, 3},   // text starts left of and above the picture
                      ClipCase{12, -2, -2}, // text starts inside, runs past right and bottom
                      ClipCase{12, 30, 1},
                      ClipCase{100, 40, 57}, // tall enough to be rendered in bands
                      ClipCase{100, 3, 150}));

// The rendering of the last text is reused; a change of text or font must not
// see the old one.
TEST(ABitmapText, EachTextAndFontGetsItsOwnRendering) {
    QFont plain = textFont(16);
    QFont aliased = textFont(16);
    aliased.setStyleStrategy(QFont::NoAntialias);
    // Wasser comes four times, with a different size, smoothing or weight each time, so a
    // rendering told apart by its text alone would be caught. Zeichen covers the opposite case,
    // the same font with another text.
    const std::pair<QFont, QString> draws[] = {{plain, QStringLiteral("Wasser")},
                                               {plain, QStringLiteral("Zeichen")},
                                               {textFont(17), QStringLiteral("Wasser")},
                                               {aliased, QStringLiteral("Wasser")},
                                               {textFont(16, true), QStringLiteral("Wasser")}};
    const QImage background = filled(160, 40, {255, 255, 255});
    std::vector<QImage> first, again;
    // In the second round every draw again follows a different text or font, and the first one now
    // follows the bold draw. What was drawn before must not affect the result.
    for (int round = 0; round < 2; ++round)
        for (const auto& [font, text] : draws) {
            QImage target = background;
            TABitmap::DrawSmoothText(target, 2, 2, font, 0, text, 255);
            (round == 0 ? first : again).push_back(target);
        }
    QImage repeated = background; // the same text and font as the last draw
    // This draw directly follows one with the same text and font, so it is the case where the kept
    // rendering can be used.
    TABitmap::DrawSmoothText(repeated, 2, 2, draws[4].first, 0, draws[4].second, 255);
    EXPECT_TRUE(samePixels(repeated, first[4]));
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(samePixels(first[i], again[i])) << i;
        // All ten pairs must differ; otherwise two settings that look alike would hide a wrongly
        // reused rendering.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(samePixels(first[i], first[j])) << i << " looks like " << j;
    }
}

// A tall text is rendered in bands as its rows come into view; the bands of
// several clipped draws join up to the text drawn whole in one go.
TEST(ABitmapText, BandsRenderedOnDemandJoinUp) {
    const QFont font = textFont(120);
    const QString text = QStringLiteral("Hg");
    const QSize box = textBox(font, text);
    // Guards the purpose of the test: with a small substitute font the text might fit into one
    // band, and the comparisons would prove nothing about joining.
    ASSERT_GT(box.height(), 130) << "the text should need two bands";
    const QImage background = noise(box.width() + 4, box.height() + 4, 21);

    QImage fresh = background;
    TABitmap::DrawSmoothText(fresh, 2, 2, font, 0x00FF00, text, 180);

    QImage other = background; // forget the rendering of the text
    TABitmap::DrawSmoothText(other, 0, 0, font, 0, QStringLiteral("x"), 255);
    // The first and last 20 rows are drawn before the whole, so the middle is needed last and has
    // to fit between rows already rendered.
    QImage topOnly = crop(background, 0, 0, background.width(), 20);
    TABitmap::DrawSmoothText(topOnly, 2, 2, font, 0x00FF00, text, 180);
    QImage bottomOnly = crop(background, 0, background.height() - 20, background.width(), 20);
    // The crop starts at row height - 20 and the text at row 2, so the text begins at 2 - (height
    // - 20) = 22 - height. In a background 200 rows high that is -178.
    TABitmap::DrawSmoothText(bottomOnly, 2, 22 - background.height(), font, 0x00FF00, text, 180);
    QImage whole = background;
    TABitmap::DrawSmoothText(whole, 2, 2, font, 0x00FF00, text, 180);

    EXPECT_TRUE(samePixels(whole, fresh));
    EXPECT_TRUE(samePixels(topOnly, crop(fresh, 0, 0, fresh.width(), 20)));
    EXPECT_TRUE(samePixels(bottomOnly, crop(fresh, 0, fresh.height() - 20, fresh.width(), 20)));
}

TEST(ABitmapText, TextOutsideThePictureWritesNothing) {
    const QImage original = noise(20, 10, 8);
    // The first two positions touch the right and bottom edges from outside, the next two end
    // before column 0 and row 0. At 1 << 30 adding the text's size still fits an int, but three
    // times that, as for a byte offset, would not.
    for (auto [X, Y] : {std::pair{20, 0}, {0, 10}, {-500, 0}, {0, -200}, {1 << 30, 1 << 30}}) {
        QImage target = original;
        TABitmap::DrawSmoothText(target, X, Y, textFont(12), 0, QStringLiteral("Text"), 255);
        // Not even the faint box may appear, which the noise would show as channels one or two
        // steps darker.
        EXPECT_TRUE(samePixels(target, original)) << X << "," << Y;
    }
}
