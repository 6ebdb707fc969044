// The compositor and the graphic watermark's geometry: fitting, placement, key
// colour, anchors, tiling, the frame, and whole compositions into small pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"
#include "watermark/ABitmap.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;
using tessarin::test::Bytes;
using tessarin::test::bytesAt;
using tessarin::test::filled;
using tessarin::test::QuietSettings;

namespace {

// Bytes holds a pixel in memory order, blue first, so red is {0, 0, 255} throughout these tests.
constexpr Bytes White{255, 255, 255};
constexpr Bytes Black{0, 0, 0};

std::string str(const QString& s) {
    return s.toStdString();
}

} // namespace

// --- FitSize and the adjusted placement ----------------------------------------------

TEST(FitSizeTest, ShrinksOrGrowsInStepsOfTheProportion) {
    struct Case {
        double w, h, maxW, maxH;
        double expectedW, expectedH;
    };
    // 300 by 100 grows by 3 and 1 at a time: 999 by 333 is still inside the limits, so one more
    // step gives 1002 by 334. 3 by 2 grows by 1.5 and 1, and five steps give 10.5 by 7. Growing
    // may therefore pass a limit by less than a step, while shrinking goes on until both sides
    // fit.
    const Case cases[] = {
        {300, 100, 1000, 1000, 1002, 334}, // grows past the width by less than a step
        {100, 50, 1000, 1000, 1000, 500},  // lands exactly on the limit
        {2000, 1000, 800, 600, 800, 400},  // shrinks until both fit
        {90, 90, 79, 79, 79, 79},
        {3, 2, 10, 10, 10.5, 7},      // the width passes its limit by half a step
        {10, 10, 10, 20, 10, 10},     // touching a limit is not growing
        {0, 50, 1000, 1000, 0, 50},   // zero width: unchanged
        {50, 0, 1000, 1000, 50, 0},   // zero height: unchanged
        {10, 5, 10, 5, 10, 5},        // already exactly fitting
        {40, 400, 100, 100, 10, 100}, // too high: height decides
    };
    for (const Case& c : cases) {
        // FitSize changes its first two arguments in place, so it gets copies and the case keeps
        // the originals for the messages.
        double w = c.w;
        double h = c.h;
        FitSize(w, h, c.maxW, c.maxH);
        EXPECT_NEAR(w, c.expectedW, 1e-9) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
        EXPECT_NEAR(h, c.expectedH, 1e-9) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(FitSizeTest, InputsNoPictureCanGiveLeaveTheSizeUnchangedInsteadOfLoopingAway) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double w, h, maxW, maxH;
    };
    // Stepping towards an infinite limit would not end, a negative one can't be reached by a
    // positive size, and comparisons with NaN are false. The last two cases are finite but would
    // take an enormous number of steps.
    const Case cases[] = {
        {10, 10, inf, inf},  {10, 10, inf, 100},   {10, 10, -5, 100},
        {10, 10, 100, -inf}, {10, 10, nan, 100},   {nan, 10, 100, 100},
        {-5, 10, 100, 100},  {10, 10, 1e12, 1e12}, {1e15, 1e15, 10, 10},
    };
    for (const Case& c : cases) {
        double w = c.w;
        double h = c.h;
        FitSize(w, h, c.maxW, c.maxH);
        // NaN is unequal to itself, so the unchanged width has to be recognised by isnan. No case
        // has a NaN height, which is why the height below is compared directly.
        if (std::isnan(c.w)) {
            EXPECT_TRUE(std::isnan(w));
        } else {
            EXPECT_EQ(w, c.w) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
        }
        EXPECT_EQ(h, c.h) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

TEST(AdjustedGraphicPlacementTest, SizesAndCentresTheSingleInstance) {
    struct Case {
        QSize picture, graphic;
        bool proportional;
        QPoint position;
        QSize size;
    };
    // The expected position is the gap between picture and fitted graphic, rounded and then halved
    // without remainder. For 1002 by 334 in 1000 by 1000 the gaps are -2 and 666, giving -1 and
    // 333; for a height of 7 in 10 the gap of 3 gives 1. Without proportion the graphic simply
    // covers the picture.
    const Case cases[] = {
        {{1000, 1000}, {300, 100}, true, {-1, 333}, {1002, 334}},
        {{1000, 1000}, {300, 100}, false, {0, 0}, {1000, 1000}},
        {{1000, 1000}, {100, 50}, true, {0, 250}, {1000, 500}},
        {{800, 600}, {2000, 1000}, true, {0, 100}, {800, 400}},
        // 10.5 x 7: round(10.5) and round(-0.5) go to the even neighbours 10 and 0.
        {{10, 10}, {3, 2}, true, {0, 1}, {10, 7}},
        {{8, 8}, {7, 2}, true, {-1, 2}, {10, 3}}, // 10.5 x 3: round(-2.5) = -2
    };
    for (const Case& c : cases) {
        const GraphicPlacement p = AdjustedGraphicPlacement(c.picture, c.graphic, c.proportional);
        EXPECT_EQ(p.position, c.position) << c.graphic.width() << "x" << c.graphic.height();
        EXPECT_EQ(p.size, c.size) << c.graphic.width() << "x" << c.graphic.height();
    }
}

// --- The key colour and the probe ---------------------------------------------------

TEST(GraphicKeyTest, KeyPixelIsColumnTwoRowTwoOrTheLastOfASmallerGraphic) {
    struct Case {
        QSize graphic;
        QPoint pixel;
    };
    // Each coordinate is the smaller of 2 and the last index of that side, taken separately: a
    // graphic 2 wide and 7 high gives column 1, row 2.
    const Case cases[] = {
        {{5, 5}, {2, 2}}, {{3, 3}, {2, 2}}, {{1, 1}, {0, 0}},
        {{2, 7}, {1, 2}}, {{9, 2}, {2, 1}}, {{3, 1}, {2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicKeyPixel(c.graphic), c.pixel)
            << c.graphic.width() << "x" << c.graphic.height();
}

TEST(GraphicKeyTest, KeyComesFromTheInstanceOrFromTheUsersColour) {
    QImage graphic = filled(4, 4, {10, 20, 30});
    // Three different bytes at column 2, row 2 show both which pixel is read and in which order:
    // blue 1, green 2 and red 3 must come out as 0x030201, with red in the high byte.
    graphic.scanLine(2)[3 * 2 + 0] = 1;
    graphic.scanLine(2)[3 * 2 + 1] = 2;
    graphic.scanLine(2)[3 * 2 + 2] = 3;
    const TABitmap instance(graphic);
    EXPECT_EQ(GraphicKeyColour(instance, false, 0x123456), 0x030201u);
    EXPECT_EQ(GraphicKeyColour(instance, true, 0x123456), 0x123456u);
    // Without a user's colour the key must come from a pixel, and an empty instance has none. With
    // a user's colour the instance isn't needed, so the same empty one is accepted on the next
    // line.
    EXPECT_THROW(GraphicKeyColour(TABitmap(), false, 0), Error);
    EXPECT_EQ(GraphicKeyColour(TABitmap(), true, 7), 7u);
}

TEST(GraphicKeyTest, ProbeMapsTheMouseWithHalvesToEvenAndStaysInsideTheGraphic) {
    struct Case {
        QPoint mouse;
        QSize control, graphic;
        QPoint pixel;
    };
    // The mouse position is scaled by graphic size over control size, rounded, and then kept
    // between 0 and the last pixel. Without that last step the right edge would name a column that
    // doesn't exist.
    const Case cases[] = {
        {{5, 5}, {180, 180}, {90, 90}, {2, 2}},    // 2.5 -> 2
        {{7, 3}, {180, 180}, {90, 90}, {4, 2}},    // 3.5 -> 4, 1.5 -> 2
        {{179, 0}, {180, 180}, {90, 90}, {89, 0}}, // 89.5 -> 90, brought back to 89
        {{78, 78}, {79, 79}, {2, 2}, {1, 1}},      // enlarged: 1.97 -> 2, clamped
        {{19, 20}, {79, 79}, {2, 2}, {0, 1}},      // 0.48 -> 0, 0.506 -> 1
        {{-3, 200}, {79, 79}, {2, 2}, {0, 1}},     // outside the control
    };
    for (const Case& c : cases) {
        const auto pixel = ProbePixel(c.mouse, c.control, c.graphic);
        ASSERT_TRUE(pixel.has_value());
        EXPECT_EQ(*pixel, c.pixel) << c.mouse.x() << "," << c.mouse.y();
    }
    // A control without width would mean a division by zero, and a graphic without pixels has none
    // to name, so both give no value instead of a clamped one.
    EXPECT_FALSE(ProbePixel({1, 1}, {0, 79}, {2, 2}).has_value());
    EXPECT_FALSE(ProbePixel({1, 1}, {79, 79}, {0, 0}).has_value());
}

// A key has red in its high byte and a colour value has it in the low one. 16711680 is 0xFF0000,
// which becomes 0x0000FF, 255. The two functions undo each other, and the green byte in the middle
// stays put.
TEST(GraphicKeyTest, KeyValuesAndColourValuesSwapTheirOuterBytes) {
    EXPECT_EQ(colourValueFromKey(16711680), 255); // pure red
    EXPECT_EQ(keyFromColourValue(255), 16711680u);
    EXPECT_EQ(colourValueFromKey(0x123456), 0x563412);
    EXPECT_EQ(keyFromColourValue(0x563412), 0x123456u);
}

TEST(StartingGraphicTest, IsANinetyPixelSquareInBlackAndWhite) {
    const QImage graphic = StartingGraphic();
    ASSERT_EQ(graphic.size(), QSize(90, 90));
    EXPECT_EQ(graphic.size(), StartingGraphicSize);
    int black = 0;
    int white = 0;
    for (int y = 0; y < graphic.height(); ++y)
        for (int x = 0; x < graphic.width(); ++x) {
            // The mask removes the alpha byte, so that opaque black counts as 0 and white as
            // 0xFFFFFF.
            const QRgb p = graphic.pixel(x, y) & 0xFFFFFF;
            black += p == 0;
            white += p == 0xFFFFFF;
        }
    // The two counts add up to all 8100 pixels just when there is no third colour, smoothed edges
    // included.
    EXPECT_EQ(black + white, 90 * 90);
    EXPECT_GT(black, 200); // it carries a message
    EXPECT_GT(white, black);
}

// --- Anchors and tiling -----------------------------------------------------------

TEST(TextAnchorTest, EachAnchorPlacesEveryLineOfTheBlock) {
    struct Case {
        const char* name;
        // One number serves for both kinds of setting: 1 switches an anchor on, other keys take it
        // as a margin in pixels.
        std::vector<std::pair<const char*, int>> settings; // anchors on, margins
        QSize picture;
        int lines;
        // The width may be negative, because small fonts have 5 pixels taken off their measured
        // width; TheBlockIsMeasuredOnTheLongestLineWithTheScratchRunningNumber shows this.
        qint64 lineHeight, blockWidth;
        std::vector<TextPlacement> expected;
    };
    // Left middle: half of 300 less half of the block of 3 times 20 is 150 - 30 = 120, and each
    // further line lies 20 lower. Left bottom: 200 - 2 * 16 - 10 = 158. Right top: 400 - 100 - 7 =
    // 293. In the case named order the result follows the table and not the order in which the
    // case switches the anchors on.
    const std::vector<Case> cases = {
        {"left middle",
         {{"textleft.middle", 1}, {"textleft.add", 5}},
         {400, 300},
         3,
         20,
         100,
         {{5, 120, 0}, {5, 140, 1}, {5, 160, 2}}},
        {"left bottom",
         {{"textleft.bottom", 1}, {"textbottom.add", 10}},
         {400, 200},
         2,
         16,
         50,
         {{0, 158, 0}, {0, 174, 1}}},
        {"left top",
         {{"textleft.top", 1}, {"texttop.add", 7}, {"textleft.add", 3}},
         {400, 200},
         2,
         16,
         50,
         {{3, 7, 0}, {3, 23, 1}}},
        {"right top",
         {{"textright.top", 1}, {"textright.add", 7}},
         {400, 200},
         1,
         16,
         100,
         {{293, 0, 0}}},
        {"right middle", {{"textright.middle", 1}}, {400, 201}, 1, 21, 100, {{300, 90, 0}}},
        {"right bottom",
         {{"textright.bottom", 1}, {"textbottom.add", 4}},
         {400, 200},
         2,
         10,
         30,
         {{370, 176, 0}, {370, 186, 1}}},
        // Odd sizes: W div 2 - TW div 2, H div 2 - (N * LH) div 2.
        {"centre", {{"text.center", 1}}, {401, 301}, 1, 21, 101, {{150, 140, 0}}},
        {"middle bottom", {{"textmiddle.bottom", 1}}, {100, 100}, 1, 10, 20, {{40, 90, 0}}},
        {"middle top",
         {{"textmiddle.top", 1}, {"texttop.add", 2}},
         {100, 100},
         1,
         10,
         20,
         {{40, 2, 0}}},
        // A block wider than the picture reaches past the left edge.
        {"right top, wide block", {{"textright.top", 1}}, {100, 100}, 1, 10, 130, {{-30, 0, 0}}},
        // A negative width: div truncates toward zero, -5 div 2 = -2.
        {"negative width",
         {{"textright.top", 1}, {"text.center", 1}},
         {100, 100},
         1,
         10,
         -5,
         {{105, 0, 0}, {52, 45, 0}}},
        // Several anchors draw one block each, in the order of the table.
        {"order",
         {{"textmiddle.top", 1}, {"text.center", 1}, {"textleft.top", 1}},
         {100, 100},
         2,
         10,
         20,
         {{0, 0, 0}, {0, 10, 1}, {40, 40, 0}, {40, 50, 1}, {40, 0, 0}, {40, 10, 1}}},
        {"no anchor", {}, {100, 100}, 2, 10, 20, {}},
    };
    for (const Case& c : cases) {
        QuietSettings s;
        // The type in the settings table decides whether the number goes in as a boolean or as an
        // integer.
        for (const auto& [key, value] : c.settings)
            s.setValue(setting(key), setting(key).type == SettingType::Boolean
                                         ? QVariant(value != 0)
                                         : QVariant(value));
        // The anchors go through readComposeOptions, so a key that is read into the wrong option
        // shows up here as well.
        EXPECT_EQ(TextAnchorPlacements(readComposeOptions(s).text, c.picture, c.lines, c.lineHeight,
                                       c.blockWidth),
                  c.expected)
            << c.name;
    }
}

TEST(GraphicAnchorTest, AnchorsRunInTheirOwnOrderWithTheCentreLast) {
    QuietSettings s;
    // Switched on in a different order from the expected one, centre first, so the result can't
    // come from the order of setting.
    for (const char* key :
         {"pic.center", "picleft.top", "picleft.middle", "picleft.bottom", "picright.top",
          "picright.middle", "picright.bottom", "picmiddle.bottom", "picmiddle.top"})
        s.set(key, true);
    s.set("picleft.add", 3);
    s.set("picright.add", 4);
    s.set("pictop.add", 5);
    s.set("picbottom.add", 6);
    // W = 101, H = 81, gw = 21, gh = 11.
    const std::vector<GraphicPoint> expected = {
        {3, 5}, {3, 35}, {3, 64}, {76, 5}, {76, 35}, {76, 64}, {40, 64}, {40, 5}, {40, 35},
    };
    EXPECT_EQ(GraphicAnchorPlacements(readComposeOptions(s).graphic, {101, 81}, {21, 11}),
              expected);

    QuietSettings one;
    one.set("picright.bottom", true);
    // A graphic wider than the picture keeps its right edge on the picture's: 100 - 130 = -30. The
    // position isn't clamped to 0.
    EXPECT_EQ(GraphicAnchorPlacements(readComposeOptions(one).graphic, {100, 100}, {130, 20}),
              (std::vector<GraphicPoint>{{-30, 80}}));
}

namespace {

// What one call of TileText reported: each copy in the order of drawing, and how often the pause
// callback ran.
struct Tiled {
    std::vector<TextPlacement> copies;
    int pauses = 0;
};

// TileText draws nothing itself but calls back for each copy and each pause, so its order can be
// tested with plain numbers and no picture.
Tiled tileText(qint64 W, qint64 H, int N, qint64 LH, qint64 TW) {
    Tiled t;
    TileText(
        W, H, N, LH, TW,
        [&](qint64 x, qint64 y, int line) {
            t.copies.push_back({x, y, line});
        },
        [&] { ++t.pauses; });
    return t;
}

} // namespace

TEST(TextTilingTest, RowsRepeatTheLineAcrossAndPassesRunOverAllLines) {
    struct Case {
        const char* name;
        qint64 W, H;
        int N;
        qint64 LH, TW;
        std::vector<TextPlacement> expected;
    };
    // A copy is placed as long as its left edge lies inside the picture: at width 100 and step 30
    // the last one starts at 90 and runs out. Steps of zero would not advance, so a zero width or
    // line height must draw nothing at all.
    const std::vector<Case> cases = {
        {"across", 100, 10, 1, 10, 30, {{0, 0, 0}, {30, 0, 0}, {60, 0, 0}, {90, 0, 0}}},
        {"one pass of three lines", 10, 50, 3, 20, 20, {{0, 0, 0}, {0, 20, 1}, {0, 40, 2}}},
        // The height is tested before each pass only: the second pass starts at 40
        // and its second line lies below the picture.
        {"last pass runs below",
         10,
         50,
         2,
         20,
         20,
         {{0, 0, 0}, {0, 20, 1}, {0, 40, 0}, {0, 60, 1}}},
        {"negative width: one copy a row", 100, 25, 1, 10, -5, {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}},
        {"zero width", 100, 100, 1, 10, 0, {}},
        {"zero line height", 100, 100, 1, 0, 10, {}},
        {"no lines", 100, 100, 0, 10, 10, {}},
        {"empty picture", 0, 0, 1, 10, 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileText(c.W, c.H, c.N, c.LH, c.TW).copies, c.expected) << c.name;
}

TEST(TextTilingTest, PausesAfterEveryFourthRow) {
    // A text width of 20 in a picture 10 wide gives one copy a row, so rows are easy to count. Ten
    // rows pause after the fourth and the eighth.
    EXPECT_EQ(tileText(10, 10, 1, 1, 20).pauses, 2); // 10 rows
    // A pass has three rows here, so the count must run on from pass to pass; started afresh each
    // time it would not reach four.
    EXPECT_EQ(tileText(10, 12, 3, 1, 20).pauses, 3); // 12 rows in four passes
    EXPECT_EQ(tileText(10, 3, 1, 1, 20).pauses, 0);
}

TEST(TextTilingTest, PicturesBeyondSixteenBitCoordinatesTileWithoutWrappingOrLoopingForever) {
    // 16-bit coordinates would wrap 60000 + 30000 to 24464 and draw again.
    const Tiled wide = tileText(70000, 1, 1, 10, 30000);
    EXPECT_EQ(wide.copies, (std::vector<TextPlacement>{{0, 0, 0}, {30000, 0, 0}, {60000, 0, 0}}));
    // 0, 32768, 0, 32768, ... for ever in 16 bits.
    const Tiled cycle = tileText(40000, 1, 1, 10, 32768);
    EXPECT_EQ(cycle.copies, (std::vector<TextPlacement>{{0, 0, 0}, {32768, 0, 0}}));
    // A negative width still ends each row after its first copy.
    const Tiled tall = tileText(70000, 70000, 1, 35000, -3);
    // The third row would start at 70000, which is no longer inside a height of 70000, so two rows
    // remain.
    EXPECT_EQ(tall.copies, (std::vector<TextPlacement>{{0, 0, 0}, {0, 35000, 0}}));
}

TEST(GraphicTilingTest, TilesInStepsOfTheGraphicAndSkipsAnEmptyOne) {
    std::vector<GraphicPoint> points;
    auto record = [&](qint64 x, qint64 y) { points.push_back({x, y}); };
    TileGraphic(25, 15, 10, 10, record);
    // Columns run inside rows, and a tile that starts inside the picture is placed although it
    // sticks out: 20 is below 25, but 30 is not.
    EXPECT_EQ(points,
              (std::vector<GraphicPoint>{{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}}));
    points.clear();
    // A zero in either direction alone is enough to place nothing; the list was cleared before, so
    // a single call would show.
    TileGraphic(25, 15, 0, 10, record);
    TileGraphic(25, 15, 10, 0, record);
    EXPECT_TRUE(points.empty());
    // The second tile starts at 40000, beyond what a signed 16-bit number holds; the next would
    // start at 80000, outside the width.
    TileGraphic(70000, 1, 40000, 1, record);
    EXPECT_EQ(points, (std::vector<GraphicPoint>{{0, 0}, {40000, 0}}));
}

// --- The frame ----------------------------------------------------------------------

TEST(PictureFrameTest, PenCentredOnThePathPutsTheLargerHalfAtTopAndLeft) {
    struct Case {
        int width;
        std::vector<const char*> rows; // '#' frame, '.' untouched
    };
    // The path runs along column 0, row 0, column 8 and row 6, so its right and bottom sides lie
    // just outside this 8 by 6 picture. Width 1 therefore shows at top and left alone. Width 3
    // covers one pixel on either side of the path: rows 0 and 1 at the top, but just row 5 at the
    // bottom. Width 0 draws like 1.
    const std::vector<Case> cases = {
        {0, {"########", "#.......", "#.......", "#.......", "#.......", "#......."}},
        {1, {"########", "#.......", "#.......", "#.......", "#.......", "#......."}},
        {2, {"########", "#......#", "#......#", "#......#", "#......#", "########"}},
        {3, {"########", "########", "##.....#", "##.....#", "##.....#", "########"}},
        {4, {"########", "########", "##....##", "##....##", "########", "########"}},
        {7, {"########", "########", "########", "########", "########", "########"}},
        {1000, {"########", "########", "########", "########", "########", "########"}},
    };
    for (const Case& c : cases) {
        QImage picture = filled(8, 6, White);
        DrawPictureFrame(picture, c.width, 0x0000FF); // red
        for (int y = 0; y < 6; ++y) {
            std::string row;
            for (int x = 0; x < 8; ++x) {
                const Bytes b = bytesAt(picture, x, y);
                // A question mark stands for a pixel that is neither frame nor background, such as
                // a blended one, and makes its row fail.
                row += b == Bytes{0, 0, 255} ? '#' : b == White ? '.' : '?';
            }
            EXPECT_EQ(row, c.rows[size_t(y)]) << "width " << c.width << ", row " << y;
        }
    }
}

TEST(PictureFrameTest, ThePictureBecomesTwentyFourBitAndTheColourIsRedInTheLowByte) {
    // An indexed picture can't hold a new colour outside its table, so drawing has to convert it
    // first.
    QImage picture(5, 5, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(255, 255, 255)});
    picture.fill(0);
    DrawPictureFrame(picture, 1, 0x123456);
    EXPECT_EQ(picture.format(), QImage::Format_BGR888);
    // 0x123456 read with red in the low byte is red 0x56, green 0x34 and blue 0x12, and memory has
    // blue first.
    EXPECT_EQ(bytesAt(picture, 0, 0), (Bytes{0x12, 0x34, 0x56}));
    // A frame one pixel wide leaves the bottom right corner alone, so this pixel shows that the
    // white of the colour table survived the conversion.
    EXPECT_EQ(bytesAt(picture, 4, 4), White);

    // A picture without pixels must come back as it was, still null, and not as a new empty
    // bitmap.
    QImage empty;
    DrawPictureFrame(empty, 3, 0);
    EXPECT_TRUE(empty.isNull());
}

// --- The longest line -------------------------------------------------------------

TEST(LongestLineIndexTest, ComparesExpandedLengthsAndTheFirstLongestWins) {
    struct Case {
        QStringList lines;
        // The running number before the first line; each placeholder raises it by one and then
        // prints it, so 9998 shows as 9999.
        qint32 number;
        int expected;
    };
    // An empty list gives 0 like a list whose first line is longest, so the result is an index
    // just when there are lines.
    const Case cases[] = {
        {{}, 0, 0},
        {{QStringLiteral("only")}, 0, 0},
        {{QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("abc")}, 0, 1},
        {{QStringLiteral("abc"), QStringLiteral("ab")}, 0, 0},
        {{QStringLiteral("%LFDNR%"), QStringLiteral("12345")}, 9998, 1}, // "9999"
        {{QStringLiteral("x%LFDNR%"), QStringLiteral("%LFDNR%")}, 9, 0}, // "x10", "11"
        // One scratch copy runs through the lines: "99", then "100".
        {{QStringLiteral("%LFDNR%"), QStringLiteral("%LFDNR%")}, 98, 1},
        {{QStringLiteral("%LFDNR%"), QStringLiteral("%LFDNR%")}, 9, 0}, // "10", "11"
        {{QStringLiteral("%(c)%"), QStringLiteral("ab")}, 0, 1},        // "©" is one
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongestLineIndex(QStringLiteral("/x/Bild.jpg"), c.lines, nullptr, c.number),
                  c.expected)
            << str(c.lines.join(QLatin1Char('|')));
}

// --- Whole compositions ---------------------------------------------------------------

namespace {

// Shared ground for whole compositions: a test changes settings and graphic, calls compose, and
// reads what the observer recorded. The records pile up over several calls, so a test that
// composes in a loop clears them itself. A test may also replace an observer callback, and then
// the matching record is no longer filled by the fixture.
class ComposeTest : public ::testing::Test {
protected:
    // Composes into target with the recording observer, the running number of the
    // settings advancing.
    void compose(const QString& file, Picture& target) {
        // Built from the settings for this one run; tests read lfdnr after compose has returned to
        // see how far the number went.
        RunningNumber number(settings);
        // The options are read anew on each call, so a setting changed between two calls takes
        // effect. If composeInto throws, result keeps its earlier value.
        result = composeInto(target, readComposeOptions(settings), {file, metadata.get(), &graphic},
                             number.value(), observer);
    }

    ComposeTest() {
        // The callbacks hold this, so the records they fill are those of the same test object.
        observer.textLineDrawn = [this](int x, int y, const QString& text) {
            textLines.push_back({x, y, text});
        };
        observer.graphicDrawn = [this](const QRect& area) { graphics.push_back(area); };
        observer.afterTiledRows = [this] { ++pauses; };
    }

    struct Line {
        int x, y;
        QString text;
    };

    QuietSettings settings;
    Picture graphic;
    // Stays null unless a test sets it, and composeInto is then called without metadata.
    std::unique_ptr<ImageMetadata> metadata;
    ComposeObserver observer;
    ComposeResult result;
    std::vector<Line> textLines;
    std::vector<QRect> graphics;
    int pauses = 0;
};

} // namespace

// Two placeholders and a start of 7 must give 8 and 9 in every drawn copy and leave 9 in the
// settings. Three anchors draw nine lines, but the text is expanded once for the run and not once
// per anchor.
TEST_F(ComposeTest, TheRunningNumberAdvancesOncePerPlaceholderWhateverAnchorsOrTilingDo) {
    settings.set("showtext", true);
    settings.set("lfdnr", 7);
    settings.set("text", QStringList{QStringLiteral("Bild %LFDNR%"), QStringLiteral("ohne"),
                                     QStringLiteral("Nr. %lfdnr%")});
    struct Case {
        const char* name;
        std::vector<const char*> switches;
        // 0 stands for the tiled case, where the number of copies depends on the font and is just
        // required to be more than 3.
        size_t linesDrawn;
    };
    const Case cases[] = {
        {"one anchor", {"textleft.top"}, 3},
        {"three anchors", {"textleft.top", "textright.bottom", "text.center"}, 9},
        {"tiled", {"text.tile"}, 0},
    };
    for (const Case& c : cases) {
        // The run before has advanced the number, so each case starts again from 7.
        settings.set("lfdnr", 7);
        // Settings outlive a case, so all four switches go off before the case turns on its own.
        for (const char* key : {"textleft.top", "textright.bottom", "text.center", "text.tile"})
            settings.set(key, false);
        for (const char* key : c.switches)
            settings.set(key, true);
        textLines.clear();
        Picture target(filled(300, 200, White));
        compose(QStringLiteral("/bilder/urlaub.png"), target);
        EXPECT_EQ(settings.integer("lfdnr"), 9) << c.name;
        if (c.linesDrawn)
            EXPECT_EQ(textLines.size(), c.linesDrawn) << c.name;
        else
            EXPECT_GT(textLines.size(), 3u) << c.name;
        for (const Line& line : textLines)
            EXPECT_TRUE(line.text == QStringLiteral("Bild 8") ||
                        line.text == QStringLiteral("ohne") || line.text == QStringLiteral("Nr. 9"))
                << c.name << ": " << str(line.text);
    }
}

TEST_F(ComposeTest, TextAtAnAnchorLandsOnItsPixels) {
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("textleft.add", 5);
    settings.set("texttop.add", 7);
    settings.set("texttransparency", 255);
    settings.set("text", QStringList{QStringLiteral("Test")});
    Picture target(filled(200, 100, White));
    compose(QStringLiteral("/x/bild.png"), target);
    ASSERT_EQ(textLines.size(), 1u);
    // Empty space on the left and top is exactly the two margins, 5 and 7.
    EXPECT_EQ(textLines[0].x, 5);
    EXPECT_EQ(textLines[0].y, 7);
    // The text box starts at the anchor; away from the glyphs it shows as 253.
    EXPECT_EQ(bytesAt(target.bitmap(), 5, 7), (Bytes{253, 253, 253}));
    // One pixel to the left of the box and one above it are untouched, which fixes both edges of
    // the box.
    EXPECT_EQ(bytesAt(target.bitmap(), 4, 7), White);
    EXPECT_EQ(bytesAt(target.bitmap(), 5, 6), White);
    // The glyphs are drawn in the font colour, red by default.
    bool red = false;
    // Glyph edges are smoothed and their place depends on the font, so any one clearly red pixel
    // in the area will do; b[2] is the red byte.
    for (int y = 7; y < 40 && !red; ++y)
        for (int x = 5; x < 60 && !red; ++x) {
            const Bytes b = bytesAt(target.bitmap(), x, y);
            red = b[2] > 200 && b[0] < 80 && b[1] < 80;
        }
    EXPECT_TRUE(red);
}

TEST_F(ComposeTest, TiledTextRepaintsAfterEveryFourthRowWithThePictureMarkedChanged) {
    settings.set("showtext", true);
    settings.set("text.tile", true);
    settings.set("text", QStringList{QStringLiteral("Kachel")});
    Picture target(filled(120, 200, White));
    int changes = 0;
    // -1 means that no pause has come yet, so that just the first one notes the count of changes.
    int changesAtFirstPause = -1;
    target.setOnChange([&] { ++changes; });
    // Takes the place of the fixture's callback and so has to count the pauses itself.
    observer.afterTiledRows = [&] {
        if (changesAtFirstPause < 0)
            changesAtFirstPause = changes;
        ++pauses;
    };
    compose(QStringLiteral("/x/bild.png"), target);
    std::vector<int> rows;
    // Copies in one row share their y, so comparing with the last entry leaves one entry per row.
    for (const Line& line : textLines)
        if (rows.empty() || rows.back() != line.y)
            rows.push_back(line.y);
    // Eight rows guarantee at least two pauses, so the pause count below isn't tested on a picture
    // too small to show a pattern.
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(pauses, int(rows.size()) / 4);
    // The picture has reported one change by the first pause, not one for each copy or each of the
    // four rows. It must have reported by then, or a repaint in the pause would show nothing new.
    EXPECT_EQ(changesAtFirstPause, 1);
    // Each row starts at the left edge and repeats the line at one step.
    const int step = textLines.at(1).x;
    // The second entry is the second copy of the first row. If the row held one copy, it would be
    // the next row's at x 0, and this check stops before the division by zero below.
    ASSERT_GT(step, 0);
    for (const Line& line : textLines)
        EXPECT_EQ(line.x % step, 0);
}

TEST_F(ComposeTest, ShownTextWithoutLinesStillLetsTheGraphicPhaseRun) {
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("text", QStringList());
    settings.set("showpic", true);
    settings.set("picleft.top", true);
    settings.set("usealphakey", false);
    settings.set("pictransparency", 255);
    graphic = Picture(filled(4, 4, {0, 0, 255}));
    Picture target(filled(40, 40, White));
    compose(QStringLiteral("/x/bild.png"), target);
    EXPECT_TRUE(textLines.empty());
    // The graphic is placed although the text phase had nothing to draw; showtext without lines
    // must not end the run early.
    EXPECT_EQ(graphics, (std::vector<QRect>{QRect(0, 0, 4, 4)}));
    // Without a key colour full opacity leaves 255 as it is, while the keyed drawing in a later
    // test brings it down to 254.
    EXPECT_EQ(bytesAt(target.bitmap(), 3, 3), (Bytes{0, 0, 255}));
    EXPECT_EQ(bytesAt(target.bitmap(), 4, 4), White);
}

TEST_F(ComposeTest, ATinyPictureGetsAGraphicOnlyWhenItIsSizedAutomatically) {
    settings.set("showpic", true);
    settings.set("picleft.top", true);
    settings.set("usealphakey", false);
    settings.set("pictransparency", 255);
    graphic = Picture(filled(4, 4, {0, 0, 255}));
    struct Case {
        QSize picture;
        bool adjust;
        bool drawn;
    };
    // One side of 10 is enough to keep the graphic out, whichever it is, and 11 on both lets it
    // in. With automatic sizing the limit doesn't apply, even at 10 by 10.
    const Case cases[] = {
        {{10, 100}, false, false}, {{100, 10}, false, false}, {{11, 11}, false, true},
        {{10, 100}, true, true},   {{10, 10}, true, true},
    };
    for (const Case& c : cases) {
        settings.set("adjustwatermarkSize", c.adjust);
        graphics.clear();
        Picture target(filled(c.picture.width(), c.picture.height(), White));
        compose(QStringLiteral("/x/bild.png"), target);
        const QImage untouched = filled(c.picture.width(), c.picture.height(), White);
        if (c.drawn) {
            // Asserted and not just expected, because the next line takes the first entry.
            ASSERT_EQ(graphics.size(), 1u) << c.picture.width() << "x" << c.picture.height();
            // A fitted graphic may start outside the picture, so the middle of its area is looked
            // at and not a corner.
            const QPoint centre = graphics[0].center();
            EXPECT_EQ(bytesAt(target.bitmap(), centre.x(), centre.y()), (Bytes{0, 0, 255}));
        } else {
            EXPECT_TRUE(graphics.empty()) << c.picture.width() << "x" << c.picture.height();
            EXPECT_EQ(target.bitmap(), untouched);
        }
    }
}

TEST_F(ComposeTest, AnAutomaticallySizedGraphicIsFittedCentredAndClipped) {
    settings.set("showpic", true);
    settings.set("adjustwatermarkSize", true);
    settings.set("usealphakey", false);
    settings.set("pictransparency", 255);
    settings.set("stretchfilter", 0); // box: no mixing of pixels
    graphic = Picture(filled(300, 100, {0, 0, 255}));

    Picture target(filled(1000, 1000, White));
    compose(QStringLiteral("/x/bild.png"), target);
    // The same numbers as in the placement test: 1002 by 334 at -1, 333. The drawing is clipped,
    // but the observer is told the whole area, including the columns outside the picture.
    EXPECT_EQ(graphics, (std::vector<QRect>{QRect(-1, 333, 1002, 334)}));
    EXPECT_EQ(bytesAt(target.bitmap(), 0, 333), (Bytes{0, 0, 255}));
    // The last row is 333 + 334 - 1 = 666, so 332 and 667 must still be white.
    EXPECT_EQ(bytesAt(target.bitmap(), 999, 666), (Bytes{0, 0, 255}));
    EXPECT_EQ(bytesAt(target.bitmap(), 0, 332), White);
    EXPECT_EQ(bytesAt(target.bitmap(), 500, 667), White);

    // "gleiche Größe": stretched over the whole picture.
    settings.set("adjustwatermarkSizeProp", false);
    // Without this the first area would still be in the list and the comparison below would fail.
    graphics.clear();
    Picture whole(filled(400, 300, White));
    compose(QStringLiteral("/x/bild.png"), whole);
    EXPECT_EQ(graphics, (std::vector<QRect>{QRect(0, 0, 400, 300)}));
    EXPECT_EQ(bytesAt(whole.bitmap(), 0, 0), (Bytes{0, 0, 255}));
    EXPECT_EQ(bytesAt(whole.bitmap(), 399, 299), (Bytes{0, 0, 255}));
}

TEST_F(ComposeTest, TheKeyColourAtColumnTwoRowTwoIsLeftOutWhereverItOccurs) {
    // A one-pixel border of colour A around an area of colour B.
    const Bytes A{10, 20, 200};
    const Bytes B{0, 255, 0};
    // Colour B fills the inside, so column 2, row 2 has B and makes it the key. The border in A is
    // what should remain.
    QImage logo = filled(6, 5, B);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 4)
                for (int c = 0; c < 3; ++c)
                    logo.scanLine(y)[3 * x + c] = uchar(A[size_t(c)]);
    graphic = Picture(logo);
    settings.set("showpic", true);
    settings.set("picleft.top", true);
    settings.set("usealphakey", true);
    settings.set("pictransparency", 255);

    Picture target(filled(20, 20, Black));
    compose(QStringLiteral("/x/bild.png"), target);
    // The keyed drawing multiplies by 255 and shifts by 8, which costs up to one step even at full
    // opacity: 10, 20 and 200 become 9, 19 and 199.
    const Bytes blendedA{A[0] * 255 >> 8, A[1] * 255 >> 8, A[2] * 255 >> 8};
    EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), blendedA);
    EXPECT_EQ(bytesAt(target.bitmap(), 5, 4), blendedA);
    // These pixels lie away from the one the key was taken from, so the key works by colour and
    // not by place.
    EXPECT_EQ(bytesAt(target.bitmap(), 1, 1), Black); // B removed
    EXPECT_EQ(bytesAt(target.bitmap(), 4, 3), Black);

    // The user's colour instead: A removed, B stays.
    settings.set("usetransparentcolor", true);
    // Built like a key, with blue in the low byte and red in the high one: 10 + 256 * 20 + 65536 *
    // 200 = 13112330.
    settings.set("transparentcolorV", int(A[0] + 256 * A[1] + 65536 * A[2]));
    Picture other(filled(20, 20, Black));
    compose(QStringLiteral("/x/bild.png"), other);
    EXPECT_EQ(bytesAt(other.bitmap(), 0, 0), Black);
    EXPECT_EQ(bytesAt(other.bitmap(), 1, 1), (Bytes{0, 254, 0}));
}

TEST_F(ComposeTest, TheFrameWidthIsReadAsANumberAndZeroOrTextDrawsOnePixel) {
    settings.set("createframe", true);
    settings.set("framecolor", 0x0000FF);
    struct Case {
        const char* border;
        int topRows;
    };
    // Width 3 shows two rows at the top, as the larger half of the pen lies there. Text that is no
    // number draws like 0, one pixel, and 5000 fills all ten rows.
    const Case cases[] = {{"0", 1}, {"1", 1}, {"3", 2}, {"abc", 1}, {"5000", 10}};
    for (const Case& c : cases) {
        settings.set("frameborder", QString::fromLatin1(c.border));
        Picture target(filled(10, 10, White));
        compose(QStringLiteral("/x/bild.png"), target);
        int rows = 0;
        // Column 5 is clear of the side frames at the small widths, so just the top edge is
        // counted. The limit of 10 ends the loop when the frame fills the picture.
        while (rows < 10 && bytesAt(target.bitmap(), 5, rows) == Bytes{0, 0, 255})
            ++rows;
        EXPECT_EQ(rows, c.topRows) << c.border;
    }
}

TEST_F(ComposeTest, AFailingGraphicPhaseIsToldInTheResultAndTheTextAndFrameStay) {
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("texttransparency", 255);
    settings.set("showpic", true);
    settings.set("createframe", true);
    // Width 2 is the smallest that also reaches the bottom right corner, which is checked below.
    settings.set("frameborder", QStringLiteral("2"));
    settings.set("framecolor", 0x00FF00);
    struct Case {
        const char* name;
        std::vector<const char*> switches;
        bool fails;
    };
    // An empty graphic has no key pixel, and fitted it is too small to resample; tiled it
    // tiles nothing, which is no error.
    const Case cases[] = {
        {"anchored", {"picleft.top", "usealphakey"}, true},
        {"adjusted", {"adjustwatermarkSize"}, true},
        {"tiled", {"pic.tile"}, false},
    };
    graphic = Picture();
    for (const Case& c : cases) {
        for (const char* key : {"picleft.top", "usealphakey", "adjustwatermarkSize", "pic.tile"})
            settings.set(key, false);
        for (const char* key : c.switches)
            settings.set(key, true);
        textLines.clear();
        Picture target(filled(80, 80, White));
        // A failing graphic must not leave composeInto as an exception, because text and frame
        // would be lost with it; it comes back in graphicFailure.
        EXPECT_NO_THROW(compose(QStringLiteral("/x/bild.png"), target)) << c.name;
        EXPECT_EQ(result.graphicFailure.has_value(), c.fails) << c.name;
        EXPECT_TRUE(graphics.empty()) << c.name;
        EXPECT_EQ(textLines.size(), 1u) << c.name;
        // The frame is still drawn after the graphic has failed, and it covers both corners.
        EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), (Bytes{0, 255, 0})) << c.name;
        EXPECT_EQ(bytesAt(target.bitmap(), 79, 79), (Bytes{0, 255, 0})) << c.name;
    }
}

TEST_F(ComposeTest, APictureWithoutBitmapIsRefusedAndNothingIsCounted) {
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("text", QStringList{QStringLiteral("%LFDNR%")});
    Picture empty;
    EXPECT_THROW(compose(QStringLiteral("/x/bild.png"), empty), Error);
    EXPECT_TRUE(empty.isEmpty());
    // Checked after the exception: the placeholder in the text would have raised the number to 1
    // if the run had got as far as expanding it.
    EXPECT_EQ(settings.integer("lfdnr"), 0);
    // The mark of a running composition must be gone after the exception too, or the next run on
    // this thread would be refused.
    EXPECT_FALSE(isComposing());
}

TEST_F(ComposeTest, ASecondRunCannotStartInsideARunningOneButAnotherThreadComposesItsOwn) {
    settings.set("showtext", true);
    settings.set("text.tile", true);
    settings.set("lfdnr", 1);
    settings.set("text", QStringList{QStringLiteral("%LFDNR%")});
    Picture target(filled(60, 100, White));
    // -1 means not tried yet; it keeps the attempt to the first pause, and the checks at the end
    // fail if no pause came.
    int nestedLines = -1;
    int threadLines = -1;
    bool composingInside = false;
    observer.afterTiledRows = [&] {
        if (nestedLines >= 0)
            return;
        composingInside = isComposing();
        const size_t before = textLines.size();
        Picture other(filled(60, 60, White));
        qint32 number = 0;
        // Runs while the outer composition is in its pause. It has its own picture and number but
        // the same observer, so any line it drew would appear in textLines.
        EXPECT_THROW(composeInto(other, readComposeOptions(settings), {QStringLiteral("/x/b.png")},
                                 number, observer),
                     Error);
        nestedLines = int(textLines.size() - before);
        EXPECT_EQ(other.bitmap(), filled(60, 60, White));

        // Settings, picture, number and observer all belong to the thread, and the outer run is
        // still in progress while it composes. The refusal above therefore goes by thread and not
        // by process.
        std::thread worker([&] {
            QuietSettings own;
            own.set("showtext", true);
            own.set("textleft.top", true);
            Picture picture(filled(80, 80, White));
            int lines = 0;
            ComposeObserver counting;
            counting.textLineDrawn = [&](int, int, const QString&) { ++lines; };
            qint32 number = 0;
            composeInto(picture, readComposeOptions(own), {QStringLiteral("/x/c.png")}, number,
                        counting);
            threadLines = lines;
        });
        // The thread writes to threadLines by reference, so it has to end before the callback
        // returns and the result is read.
        worker.join();
    };
    compose(QStringLiteral("/x/bild.png"), target);
    EXPECT_TRUE(composingInside);
    EXPECT_EQ(nestedLines, 0);
    EXPECT_EQ(threadLines, 1);
    // One placeholder counted once: neither the refused run nor the thread touched the number of
    // the outer one.
    EXPECT_EQ(settings.integer("lfdnr"), 2);
    EXPECT_FALSE(isComposing());
}

TEST_F(ComposeTest, TheBlockIsMeasuredOnTheLongestLineWithTheScratchRunningNumber) {
    settings.set("showtext", true);
    settings.set("textright.top", true);
    settings.set("texttop.add", 0);
    const int W = 300;
    // Composes and gives the x of the first line drawn. With no right margin this is the picture
    // width less the block width, so it shows what width the block was given.
    auto rightAnchorX = [&](int fontSize, const QStringList& lines, qint32 number) {
        settings.set("font.size", fontSize);
        settings.set("text", lines);
        settings.set("lfdnr", number);
        textLines.clear();
        Picture target(filled(W, 100, White));
        compose(QStringLiteral("/x/bild.png"), target);
        EXPECT_EQ(textLines.size(), size_t(lines.size()));
        return textLines.empty() ? -1 : textLines.front().x;
    };
    // Measures with the same font the compositor derives from the settings, so the test doesn't
    // depend on which font is installed. It leaves font.size changed, which is harmless because
    // rightAnchorX sets its own.
    auto width = [&](int fontSize, const QString& text) {
        settings.set("font.size", fontSize);
        return QFontMetrics(MeasuringFont(TextWatermarkFont(readComposeOptions(settings).text)))
            .horizontalAdvance(text);
    };
    const QStringList word{QStringLiteral("Breite")};
    // Below 10 points the block counts 5 pixels narrower, so the line ends 5 pixels
    // past the right edge.
    EXPECT_EQ(rightAnchorX(10, word, 0), W - width(10, word[0]));
    // At 9 points the line starts 5 pixels further right than its width asks for; at 10 points,
    // tested above, the correction is gone.
    EXPECT_EQ(rightAnchorX(9, word, 0), W - (width(9, word[0]) - 5));
    EXPECT_EQ(rightAnchorX(8, word, 0), W - (width(8, word[0]) - 5));

    // The whole text has advanced the scratch number to 9 before the longest line is
    // measured as "10", while the drawing shows 9.
    const QStringList numbered{QStringLiteral("%LFDNR%"), QStringLiteral("x")};
    // With 8 stored, expanding the text gives 9, and measuring goes on from there to 10. The block
    // is thus as wide as two digits while one is drawn.
    EXPECT_EQ(rightAnchorX(10, numbered, 8), W - width(10, QStringLiteral("10")));
    EXPECT_EQ(textLines.front().text, QStringLiteral("9"));
    // The number used for measuring is thrown away; the settings get the 9 that was drawn.
    EXPECT_EQ(settings.integer("lfdnr"), 9);
}

namespace {

// Pixels of after that differ from before and lie outside every area.
qint64 changesOutside(const QImage& before, const QImage& after, const std::vector<QRect>& areas) {
    // Both pictures need the same size and three bytes a pixel, as the rows are compared bytewise.
    // With an empty list of areas the count covers every changed pixel.
    qint64 count = 0;
    for (int y = 0; y < after.height(); ++y) {
        const uchar* a = after.constScanLine(y);
        const uchar* b = before.constScanLine(y);
        for (int x = 0; x < after.width(); ++x) {
            if (std::memcmp(a + 3 * x, b + 3 * x, 3) == 0)
                continue;
            const bool inside = std::any_of(areas.begin(), areas.end(),
                                            [&](const QRect& r) { return r.contains(x, y); });
            count += inside ? 0 : 1;
        }
    }
    return count;
}

} // namespace

// Every drawing names the area it may change before it draws: at each announcement and at
// the end, no pixel has changed outside the areas named before.
TEST_F(ComposeTest, EveryDrawingAnnouncesTheAreaItChangesBeforeDrawing) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> values;
    };
    // Chosen for drawings that reach beyond the plain box of text or graphic: slanted glyphs,
    // outline, a shadow with negative offset, turning, and a frame drawn over the edges.
    const std::vector<Case> cases = {
        {"plain text at two anchors",
         {{"showtext", true}, {"textleft.top", true}, {"textright.bottom", true}}},
        {"italic bold text with outline and soft shadow",
         {{"showtext", true},
          {"textmiddle.bottom", true},
          {"font.style.italic", true},
          {"font.style.bold", true},
          {"text.outline", true},
          {"text.outlinewidth", 20},
          {"text.shadow", true},
          {"text.shadowoffset", -30},
          {"text.shadowsoftness", 25}}},
        {"turned text", {{"showtext", true}, {"textleft.middle", true}, {"text.angle", 33}}},
        {"diagonal text", {{"showtext", true}, {"text.diagonal", true}}},
        {"tiled text", {{"showtext", true}, {"text.tile", true}}},
        {"keyed graphic at two anchors",
         {{"showpic", true}, {"picleft.top", true}, {"picright.bottom", true}}},
        {"plain graphic half opaque",
         {{"showpic", true},
          {"usealphakey", false},
          {"pictransparency", 128},
          {"picmiddle.top", true}}},
        {"turned graphic sized to the picture",
         {{"showpic", true},
          {"pic.angle", -25},
          {"pic.relativesize", true},
          {"pic.sizepermille", 300},
          {"picright.middle", true}}},
        {"frame", {{"createframe", true}, {"frameborder", QStringLiteral("7")}}},
    };
    // A pattern that changes from pixel to pixel makes nearly any drawing visible; on a plain
    // surface a stray pixel of the same colour would go unnoticed.
    QImage noise(240, 180, QImage::Format_BGR888);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.bytesPerLine(); ++x)
            noise.scanLine(y)[x] = uchar((x * 37 + y * 91 + (x * y) % 13) & 0xFF);
    QImage logo = filled(50, 30, {0, 200, 0});
    // Every third column from 0 becomes grey, so column 2 keeps the green and green becomes the
    // key. The keyed case then still has the grey stripes to draw.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; x += 3)
            std::memset(logo.scanLine(y) + 3 * x, 40 + x, 3);
    graphic = Picture(logo);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case, so that no switch of an earlier one adds a drawing.
        QuietSettings own;
        own.set("text", QStringList{QStringLiteral("Wasserzeichen"), QStringLiteral("Äg|")});
        own.set("font.size", 14);
        for (const auto& [key, value] : c.values)
            own.set(key, value);
        Picture target(noise);
        std::vector<QRect> areas;
        qint64 early = 0;
        // Looks back before the new area joins the list: whatever has changed by now must lie in
        // areas named earlier. A drawing that came before its own announcement is caught here.
        observer.beforeDrawing = [&](const QRect& area) {
            // Added up over all announcements, so a stray pixel at any of them is still seen at
            // the end.
            early += changesOutside(noise, target.bitmap(), areas);
            areas.push_back(area);
        };
        qint32 number = 0;
        composeInto(target, readComposeOptions(own),
                    {QStringLiteral("/x/bild.png"), nullptr, &graphic}, number, observer);
        EXPECT_FALSE(areas.empty());
        // An empty list of areas counts every change; without this check a case that draws nothing
        // would pass the two below.
        EXPECT_NE(changesOutside(noise, target.bitmap(), {}), 0) << "nothing was drawn";
        EXPECT_EQ(early, 0);
        // The last drawing has no announcement after it, so its pixels are checked here.
        EXPECT_EQ(changesOutside(noise, target.bitmap(), areas), 0);
    }
}
