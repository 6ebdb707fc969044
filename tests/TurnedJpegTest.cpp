#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QImage>

#include "JpegTestSupport.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanWriter.h"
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

// The scan index of a source; false when the index does not take it.
bool indexOf(const QByteArray& source, jpeg::ScanIndex& index) {
    jpeg::JpegHeader header;
    return jpeg::readJpegHeader(source, header) && header.layoutTaken &&
           index.read(header.layout, reinterpret_cast<const unsigned char*>(source.constData()),
                      size_t(source.size()));
}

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

// The index made while the turned stream is written is the one read from the stream: every
// MCU's start and predictions, the intervals' ends, the data and the range of DC values.
void expectSameIndex(const jpeg::ScanIndex& made, const jpeg::ScanIndex& read) {
    ASSERT_EQ(made.mcuCount(), read.mcuCount());
    ASSERT_EQ(made.intervalCount(), read.intervalCount());
    ASSERT_EQ(made.dataBytes(), read.dataBytes());
    EXPECT_EQ(std::memcmp(made.data(), read.data(), read.dataBytes()), 0);
    int differentStarts = 0;
    for (std::int64_t m = 0; m < read.mcuCount(); ++m)
        differentStarts += made.mcuStart(m).bit != read.mcuStart(m).bit ||
                           made.mcuStart(m).prediction != read.mcuStart(m).prediction;
    EXPECT_EQ(differentStarts, 0);
    for (std::size_t n = 0; n < read.intervalCount(); ++n)
        EXPECT_EQ(made.intervalEnd(n), read.intervalEnd(n)) << "interval " << n;
    EXPECT_EQ(made.valueRange().widestAc, read.valueRange().widestAc);
    EXPECT_EQ(made.valueRange().dcLow, read.valueRange().dcLow);
    EXPECT_EQ(made.valueRange().dcHigh, read.valueRange().dcHigh);
}

// The index's road writes, on one thread or in bands on several, the very stream libjpeg's
// road writes, for every orientation of every kind of source it reads: the sampling factors
// (whose blocks change places within an MCU and whose MCUs change shape), restart intervals
// of whole and of part rows (the bands split intervals), tables made for the picture, and
// pictures with partial MCUs along an axis the turn does not mirror, whose dummy blocks the
// library writes as its own; and the index it makes of the stream as it writes it is the one
// read from the stream.
TEST(TurnedJpeg, IndexRoadWritesTheLibrarysStream) {
    const Kind kinds[] = {
        {"s420", {64, 48, 2, 2}},
        {"s422", {80, 32, 2, 1}},
        {"s440", {48, 64, 1, 2}},
        {"s444", {40, 24, 1, 1}},
        {"grey", {40, 56, 1, 1, true}},
        {"s420RestartEvery3", {96, 64, 2, 2, false, 3}},
        {"s422RestartEveryRow", {80, 48, 2, 1, false, 5}},
        {"greyRestartEvery7", {72, 40, 1, 1, true, 7}},
        {"s420Optimized", {64, 48, 2, 2, false, 0, false, false, 85, true}},
        {"s444OptimizedRestart", {48, 40, 1, 1, false, 4, false, false, 92, true}},
        // Partial MCUs at the right or bottom edge: only the turns that mirror no such axis.
        {"s420PartialBottom", {64, 40, 2, 2}},
        {"s420PartialRight", {70, 48, 2, 2}},
        {"s422PartialBoth", {75, 21, 2, 1, false, 2}},
        {"greyPartialBoth", {45, 51, 1, 1, true}},
    };
    for (const Kind& kind : kinds) {
        const Recipe& r = kind.recipe;
        const QByteArray source = encodeWith(texture(r.width, r.height, r.grey), r);
        jpeg::ScanIndex index;
        ASSERT_TRUE(indexOf(source, index)) << kind.name;
        int turned = 0;
        for (int orientation = 2; orientation <= 8; ++orientation) {
            if (!jpeg::perfectTurn(orientation, unsigned(r.width), unsigned(r.height),
                                   index.mcuWidth(), index.mcuHeight()))
                continue;
            ++turned;
            QByteArray library;
            ASSERT_TRUE(jpeg::turnUprightByLibrary(source, orientation, library));
            for (const int threads : {1, 2, 3}) {
                SCOPED_TRACE(std::string(kind.name) + ", orientation " +
                             std::to_string(orientation) + ", " + std::to_string(threads) +
                             " threads");
                QByteArray fromIndex;
                ASSERT_TRUE(jpeg::turnFromIndex(index, orientation, fromIndex, {threads}));
                EXPECT_TRUE(fromIndex == library);
                QByteArray indexed;
                jpeg::TurnedIndex made;
                ASSERT_TRUE(jpeg::turnFromIndex(index, orientation, indexed, {threads}, &made));
                EXPECT_TRUE(indexed == library);
                ASSERT_TRUE(made.made);
                jpeg::ScanIndex read;
                ASSERT_TRUE(indexOf(library, read));
                expectSameIndex(made.index, read);
            }
            QByteArray upright;
            ASSERT_TRUE(jpeg::turnUpright(source, orientation, upright));
            EXPECT_TRUE(upright == library) << kind.name << ", orientation " << orientation;
        }
        EXPECT_GE(turned, 1) << kind.name;
    }
}

// What the index's road does not turn: a turn that is not perfect, which neither road takes;
// a value beyond what 8-bit samples give (a DC value of 1500, codable with the standard
// tables), which neither takes either; a scan per component, which the index does not read
// and the library's road turns.
TEST(TurnedJpeg, IndexRoadRefusesWhatTheLibrarysRoadRefuses) {
    const Recipe r{64, 48, 2, 2};
    const QByteArray source = encodeWith(texture(r.width, r.height, false), r);
    QByteArray out;

    const Recipe partial{65, 48, 2, 2};
    const QByteArray cut = encodeWith(texture(partial.width, partial.height, false), partial);
    jpeg::ScanIndex cutIndex;
    ASSERT_TRUE(indexOf(cut, cutIndex));
    EXPECT_FALSE(jpeg::turnFromIndex(cutIndex, 2, out));
    EXPECT_FALSE(jpeg::turnUpright(cut, 2, out));

    jpeg::ScanIndex index;
    ASSERT_TRUE(indexOf(source, index));
    const size_t perMcu = size_t(index.blocksPerMcu());
    std::vector<jpeg::CoefficientBlock> blocks(perMcu);
    index.decodeMcu(5, blocks.data());
    blocks[0][0] = 1500;
    std::vector<std::int32_t> replacement(size_t(index.mcuCount()), -1);
    replacement[5] = 0;
    QByteArray wide;
    ASSERT_TRUE(jpeg::writeStream(index, replacement, blocks, wide));
    jpeg::ScanIndex wideIndex;
    ASSERT_TRUE(indexOf(wide, wideIndex));
    EXPECT_FALSE(wideIndex.valuesCodable());
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        EXPECT_FALSE(jpeg::turnFromIndex(wideIndex, orientation, out));
        EXPECT_FALSE(jpeg::turnUpright(wide, orientation, out));
        EXPECT_FALSE(jpeg::turnUprightByLibrary(wide, orientation, out));
    }

    const Recipe separate{64, 48, 2, 2, false, 0, false, false, 85, false, true};
    const QByteArray apart = encodeWith(texture(64, 48, false), separate);
    jpeg::ScanIndex apartIndex;
    EXPECT_FALSE(indexOf(apart, apartIndex));
    QByteArray library;
    ASSERT_TRUE(jpeg::turnUprightByLibrary(apart, 6, library));
    ASSERT_TRUE(jpeg::turnUpright(apart, 6, out));
    EXPECT_TRUE(out == library);
}

// An index given its starts takes only starts and ends that lie in order within their
// intervals' data (decodeMcu reads from there): those read from the stream, not those moved
// out of order, past the data or into another interval.
TEST(TurnedJpeg, AdoptedIndexTakesOnlyStartsInOrder) {
    const Recipe r{64, 48, 2, 2, false, 3};
    const QByteArray source = encodeWith(texture(r.width, r.height, false), r);
    jpeg::JpegHeader header;
    ASSERT_TRUE(jpeg::readJpegHeader(source, header));
    jpeg::ScanIndex read;
    ASSERT_TRUE(indexOf(source, read));
    std::vector<jpeg::ScanIndex::McuStart> starts;
    for (std::int64_t m = 0; m < read.mcuCount(); ++m)
        starts.push_back(read.mcuStart(m));
    std::vector<std::uint64_t> ends;
    for (std::size_t n = 0; n < read.intervalCount(); ++n)
        ends.push_back(read.intervalEnd(n));
    const auto* file = reinterpret_cast<const unsigned char*>(source.constData());
    auto adopts = [&](std::vector<jpeg::ScanIndex::McuStart> s, std::vector<std::uint64_t> e) {
        jpeg::ScanIndex index;
        return index.adopt(header.layout, file, size_t(source.size()), std::move(s), std::move(e),
                           read.valueRange().dcLow, read.valueRange().dcHigh);
    };
    EXPECT_TRUE(adopts(starts, ends));
    auto swapped = starts;
    std::swap(swapped[1], swapped[2]);
    EXPECT_FALSE(adopts(swapped, ends));
    auto beyond = starts;
    beyond.back().bit = read.dataBytes() * 8 + 64;
    EXPECT_FALSE(adopts(beyond, ends));
    auto early = starts;
    early[3].bit = starts[2].bit + 1; // the first MCU of the second interval, in the first
    EXPECT_FALSE(adopts(early, ends));
    auto endBefore = ends;
    endBefore[0] = starts[2].bit;
    EXPECT_FALSE(adopts(starts, endBefore));
    EXPECT_FALSE(
        adopts(std::vector<jpeg::ScanIndex::McuStart>(starts.begin(), starts.end() - 1), ends));
}

} // namespace
