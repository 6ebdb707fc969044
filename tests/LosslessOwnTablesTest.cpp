#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <jpeglib.h>

#include "JpegTestSupport.h"
#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanWriter.h"

// The library's own table maker (jchuff.c), exported by libjpeg-turbo though no header names
// it: what the tables made here are compared with.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

using namespace tessarin;
using namespace tessarin::test;

namespace {

// --- The tables made from symbol counts ------------------------------------------------

// The table the library makes from counts.
jpeg::HuffmanTable libraryTable(const std::array<std::uint64_t, 256>& counts) {
    Compressor compressor; // only for the error handler the library's function may call
    std::array<long, 257> frequency{};
    for (size_t i = 0; i < 256; ++i)
        frequency[i] = long(counts[i]);
    JHUFF_TBL table{};
    jpeg_gen_optimal_table(&compressor.cinfo, &table, frequency.data());
    jpeg::HuffmanTable result;
    result.present = true;
    int count = 0;
    for (int l = 1; l <= 16; ++l) {
        result.bits[size_t(l)] = table.bits[l];
        count += table.bits[l];
    }
    for (int i = 0; i < count; ++i)
        result.values[size_t(i)] = table.huffval[i];
    return result;
}

// A table a decoder takes: codes of 16 bits at most, the sum of 2^-length below one (so the
// all-ones code of the longest length stays free), every symbol once. Symbols listed: has.
void expectValidTable(const jpeg::HuffmanTable& table, std::array<bool, 256>* has = nullptr) {
    std::uint64_t kraft = 0; // in units of 2^-16
    int count = 0;
    for (int l = 1; l <= 16; ++l) {
        kraft += std::uint64_t(table.bits[size_t(l)]) << (16 - l);
        count += table.bits[size_t(l)];
    }
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 256);
    EXPECT_LT(kraft, std::uint64_t(1) << 16);
    std::array<bool, 256> seen{};
    for (int i = 0; i < count && i < 256; ++i) {
        EXPECT_FALSE(seen[table.values[size_t(i)]]) << "symbol listed twice";
        seen[table.values[size_t(i)]] = true;
    }
    jpeg::CanonicalCodes codes;
    EXPECT_TRUE(jpeg::deriveCodes(table, codes));
    if (has)
        *has = seen;
}

TEST(OwnHuffmanTables, AreTheTablesTheLibraryMakes) {
    struct Case {
        const char* name;
        std::map<int, std::uint64_t> counts;
    };
    std::vector<Case> cases = {
        {"one symbol", {{0, 5}}},
        {"two symbols", {{0x11, 3}, {0xF0, 1}}},
        {"even counts", {}},
        {"ties everywhere", {}},
        {"lengths beyond 16 bits", {}},
        {"a table of an AC kind", {}},
    };
    for (int s = 0; s < 40; ++s)
        cases[2].counts[s] = 1000;
    for (int s = 0; s < 256; ++s)
        cases[3].counts[s] = 1 + s % 3;
    // Counts like Fibonacci numbers give a code one bit longer per symbol.
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (int s = 0; s < 30; ++s) {
        cases[4].counts[s * 7] = a;
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size)
            cases[5].counts[run << 4 | size] = std::uint64_t(100000 >> (run + size)) + 1;
    cases[5].counts[0] = 200000;
    cases[5].counts[0xF0] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint64_t, 256> counts{};
        for (const auto& [symbol, n] : c.counts)
            counts[size_t(symbol)] = n;
        const jpeg::HuffmanTable made = jpeg::optimalTable(counts);
        std::array<bool, 256> has{};
        expectValidTable(made, &has);
        for (int s = 0; s < 256; ++s)
            EXPECT_EQ(has[size_t(s)], counts[size_t(s)] > 0) << "symbol " << s;
        const jpeg::HuffmanTable library = libraryTable(counts);
        EXPECT_EQ(made.bits, library.bits);
        EXPECT_EQ(made.values, library.values);
    }
}

TEST(OwnHuffmanTables, GiveATableWithNoSymbolACode) {
    const jpeg::HuffmanTable made = jpeg::optimalTable({});
    expectValidTable(made);
    EXPECT_EQ(made.symbolCount(), 1);
    // Counts beyond what a long of the library holds still make a valid table.
    std::array<std::uint64_t, 256> huge{};
    huge[0] = std::uint64_t(1) << 62;
    huge[1] = std::uint64_t(1) << 61;
    huge[2] = 1;
    expectValidTable(jpeg::optimalTable(huge));
}

// --- The road with tables of its own ---------------------------------------------------

// The quantised coefficients of a file, component by component in the library's order,
// read without a single warning.
struct Read {
    std::vector<std::vector<std::array<JCOEF, DCTSIZE2>>> components;
    std::vector<int> widthInBlocks;
    unsigned restartInterval = 0;
    long warnings = 0;
};

Read readBlocks(const QByteArray& bytes) {
    Read result;
    Decompressor decompressor(bytes);
    jpeg_decompress_struct& cinfo = decompressor.cinfo;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    result.restartInterval = cinfo.restart_interval;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        result.widthInBlocks.push_back(int(comp.width_in_blocks));
        auto& blocks = result.components.emplace_back();
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY line = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], row, 1, FALSE);
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
                auto& block = blocks.emplace_back();
                std::memcpy(block.data(), line[0][x], sizeof(JBLOCK));
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    result.warnings = decompressor.err.num_warnings;
    return result;
}

struct FullCase {
    const char* name;
    Recipe recipe;
};

class FullTables : public ::testing::TestWithParam<FullCase> {};

// Sources whose tables (made for them) use codes of 16 bits and lack what the watermark's
// blocks need: with tables of its own the road keeps every untouched block's coefficients,
// the changed MCUs hold what the road with the standard tables gives them, and the file is
// about the source's size with tables a decoder takes.
TEST_P(FullTables, KeepEveryBlockWithTablesMadeForTheOutput) {
    const Recipe& recipe = GetParam().recipe;
    const QByteArray source = encodeWith(texture(recipe.width, recipe.height, recipe.grey), recipe);
    bool sixteen = false;
    for (const auto& [id, table] : huffmanTables(source))
        sixteen = sixteen || table.bits[16] > 0;
    ASSERT_TRUE(sixteen) << "the fixture's tables end below 16 bits";
    const LosslessOptions extendOnly{true, false, false};
    const LosslessOptions own{true, false, true};
    ASSERT_EQ(losslessHeaderRoad(source, 1, extendOnly), LosslessRoad::TablesFull);
    EXPECT_EQ(losslessHeaderRoad(source, 1, own), LosslessRoad::Taken);

    const QImage loaded = decodeJpeg(source);
    const int w = recipe.width;
    const int h = recipe.height;
    // A frame, a text-like band in the middle and a corner piece in the partial edge MCUs.
    const std::vector<QRect> rects = {QRect(0, 0, w, 1), QRect(0, 0, 1, h),
                                      QRect(w / 4, h / 2, w / 2, 13), QRect(w - 5, h - 3, 5, 3)};
    const QImage composed = drawn(loaded, rects, recipe.grey ? Qt::white : QColor(255, 0, 255));

    const LosslessResult result = encodeJpegLossless(source, composed, loaded, own);
    ASSERT_EQ(result.road, LosslessRoad::Taken);
    EXPECT_EQ(result.coding, LosslessCoding::TablesMade);
    EXPECT_EQ(encodeJpegLossless(source, composed, loaded, extendOnly).road,
              LosslessRoad::TablesFull);
    // Without extending, the same blocks written with the standard tables.
    const LosslessResult standard = encodeJpegLossless(source, composed, loaded, LosslessOptions{});
    ASSERT_EQ(standard.coding, LosslessCoding::StandardTables);
    EXPECT_EQ(
        encodeJpegLossless(source, composed, loaded, LosslessOptions{false, false, true}).jpeg,
        result.jpeg);

    const Read before = readBlocks(source);
    const Read after = readBlocks(result.jpeg);
    const Read expected = readBlocks(standard.jpeg);
    EXPECT_EQ(after.warnings, 0);
    EXPECT_EQ(after.restartInterval, unsigned(recipe.restartMcus));
    ASSERT_EQ(after.components.size(), before.components.size());
    // Every block the one the standard tables' road writes; the touched ones only differ from
    // the source's.
    int changed = 0;
    int kept = 0;
    for (size_t ci = 0; ci < before.components.size(); ++ci) {
        ASSERT_EQ(after.components[ci].size(), before.components[ci].size());
        for (size_t b = 0; b < before.components[ci].size(); ++b) {
            EXPECT_EQ(after.components[ci][b], expected.components[ci][b])
                << "component " << ci << " block " << b;
            (after.components[ci][b] == before.components[ci][b] ? kept : changed) += 1;
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_GT(kept, 10 * changed);

    // The tables written: valid, and each a table of the output (made, not the source's).
    const auto tables = huffmanTables(result.jpeg);
    EXPECT_EQ(tables.size(), huffmanTables(source).size());
    for (const auto& [id, table] : tables) {
        SCOPED_TRACE("table " + std::to_string(id));
        jpeg::HuffmanTable t;
        t.present = true;
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            t.bits[size_t(l)] = std::uint8_t(table.bits[size_t(l)]);
            count += table.bits[size_t(l)];
        }
        ASSERT_EQ(size_t(count), table.values.size());
        for (int i = 0; i < count; ++i)
            t.values[size_t(i)] = std::uint8_t(table.values[size_t(i)]);
        expectValidTable(t);
    }
    // About the source's size (the watermark's blocks added), well below the standard
    // tables' result.
    EXPECT_LT(double(result.jpeg.size()), 1.03 * double(source.size()));
    EXPECT_GT(double(result.jpeg.size()), 0.97 * double(source.size()));
    EXPECT_LT(result.jpeg.size(), standard.jpeg.size());

    // Loaded only where drawn: the same file.
    const std::shared_ptr<PartialJpeg> partial = PartialJpeg::open(source, 1, {}, own);
    ASSERT_NE(partial, nullptr);
    QImage canvas = partial->newBitmap();
    for (const QRect& r : rects)
        partial->prepare(canvas, r);
    canvas = drawn(canvas, rects, recipe.grey ? Qt::white : QColor(255, 0, 255));
    const LosslessResult fromPart = encodeJpegLossless(*partial, canvas, own);
    EXPECT_EQ(fromPart.coding, LosslessCoding::TablesMade);
    EXPECT_TRUE(fromPart.jpeg == result.jpeg);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FullTables,
    ::testing::Values(FullCase{"s420", {640, 480, 2, 2, false, 0, false, false, 90, true}},
                      FullCase{"s422", {640, 480, 2, 1, false, 0, false, false, 90, true}},
                      FullCase{"s444", {480, 360, 1, 1, false, 0, false, false, 90, true}},
                      FullCase{"grey", {800, 600, 1, 1, true, 0, false, false, 95, true}},
                      FullCase{"s420Restart", {640, 480, 2, 2, false, 7, false, false, 90, true}},
                      FullCase{"s420RestartOdd",
                               {651, 483, 2, 2, false, 40, false, false, 90, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bands a picture is coded in are joined bit for bit: on one to five threads the same
// stream, with and without restart markers (intervals across band edges, more bands than
// intervals), whether MCUs are read from their codes or given as blocks, and it holds the
// source's coefficients.
TEST(OwnHuffmanTables, TheBandsJoinToTheStreamOneThreadWrites) {
    struct Case {
        const char* name;
        Recipe recipe;
    };
    const std::vector<Case> cases = {
        {"no restart markers", {203, 117, 2, 2, false, 0, false, false, 90, true}},
        {"an interval of 3", {203, 117, 2, 2, false, 3, false, false, 90, true}},
        {"one interval of all", {64, 48, 1, 1, false, 1000, false, false, 90, true}},
        {"two intervals", {64, 48, 2, 1, false, 10, false, false, 90, true}},
        {"grey", {99, 57, 1, 1, true, 0, false, false, 90, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray source =
            encodeWith(texture(c.recipe.width, c.recipe.height, c.recipe.grey), c.recipe);
        jpeg::JpegHeader header;
        ASSERT_TRUE(jpeg::readJpegHeader(source, header));
        ASSERT_TRUE(header.layoutTaken);
        jpeg::ScanIndex index;
        ASSERT_TRUE(index.read(header.layout,
                               reinterpret_cast<const unsigned char*>(source.constData()),
                               size_t(source.size())));
        const jpeg::McuBlocks blocksOf = [&](std::int64_t m, jpeg::CoefficientBlock* blocks) {
            index.decodeMcu(m, blocks);
        };
        QByteArray one;
        ASSERT_TRUE(
            jpeg::writeWithOwnTables(index.layout(), index.blockPlaces(), blocksOf, 1, one));
        for (int threads = 2; threads <= 5; ++threads) {
            QByteArray more;
            ASSERT_TRUE(jpeg::writeWithOwnTables(index.layout(), index.blockPlaces(), blocksOf,
                                                 threads, more));
            EXPECT_TRUE(more == one) << threads << " threads";
        }
        // Read from the source's codes where they stand: the same stream.
        std::array<jpeg::HuffmanDecoder, 8> decoders{};
        jpeg::CodedMcus coded;
        coded.data = index.data();
        for (size_t ci = 0; ci < header.layout.components.size(); ++ci) {
            const auto& component = header.layout.components[ci];
            jpeg::CanonicalCodes codes;
            ASSERT_TRUE(jpeg::deriveCodes(header.layout.dcTables[size_t(component.dc)], codes));
            decoders[size_t(component.dc)] =
                jpeg::decoderOf(header.layout.dcTables[size_t(component.dc)], codes);
            ASSERT_TRUE(jpeg::deriveCodes(header.layout.acTables[size_t(component.ac)], codes));
            decoders[size_t(4 + component.ac)] =
                jpeg::decoderOf(header.layout.acTables[size_t(component.ac)], codes);
            coded.dc[ci] = &decoders[size_t(component.dc)];
            coded.ac[ci] = &decoders[size_t(4 + component.ac)];
        }
        // Every other MCU from its codes, the rest from their blocks.
        coded.at = [&](std::int64_t m, std::uint64_t& bit) {
            bit = index.mcuStart(m).bit;
            return m % 2 == 0;
        };
        for (const int threads : {1, 3}) {
            QByteArray fromCodes;
            ASSERT_TRUE(jpeg::writeWithOwnTables(index.layout(), index.blockPlaces(), blocksOf,
                                                 threads, fromCodes, &coded));
            EXPECT_TRUE(fromCodes == one) << threads << " threads, from the codes";
        }
        const Read before = readBlocks(source);
        const Read after = readBlocks(one);
        EXPECT_EQ(after.warnings, 0);
        EXPECT_EQ(after.components, before.components);
        EXPECT_EQ(after.restartInterval, unsigned(c.recipe.restartMcus));

        // The road's writer: every third MCU replaced by blocks of its own (DC and one AC value
        // moved), the others from the source's codes where the MCU before stays too. On one
        // thread and on four the same stream, holding the replaced blocks and the source's.
        std::vector<std::int32_t> replacement(size_t(index.mcuCount()), -1);
        std::vector<jpeg::CoefficientBlock> blocks;
        const size_t perMcu = size_t(index.blocksPerMcu());
        for (std::int64_t m = 1; m < index.mcuCount(); m += 3) {
            replacement[size_t(m)] = std::int32_t(blocks.size() / perMcu);
            blocks.resize(blocks.size() + perMcu);
            jpeg::CoefficientBlock* mcu = &blocks[blocks.size() - perMcu];
            index.decodeMcu(m, mcu);
            mcu[0][0] = std::int16_t(mcu[0][0] + 5);
            mcu[0][1] = std::int16_t(mcu[0][1] - 3);
        }
        QByteArray road;
        ASSERT_TRUE(jpeg::writeStreamWithOwnTables(index, replacement, blocks, road, 1));
        QByteArray roadOnFour;
        ASSERT_TRUE(jpeg::writeStreamWithOwnTables(index, replacement, blocks, roadOnFour, 4));
        EXPECT_TRUE(roadOnFour == road);
        jpeg::JpegHeader written;
        ASSERT_TRUE(jpeg::readJpegHeader(road, written));
        jpeg::ScanIndex back;
        ASSERT_TRUE(back.read(written.layout,
                              reinterpret_cast<const unsigned char*>(road.constData()),
                              size_t(road.size())));
        EXPECT_EQ(readBlocks(road).warnings, 0);
        std::array<jpeg::CoefficientBlock, jpeg::kMaxBlocksPerMcu> got{};
        std::array<jpeg::CoefficientBlock, jpeg::kMaxBlocksPerMcu> want{};
        int wrong = 0;
        for (std::int64_t m = 0; m < index.mcuCount(); ++m) {
            back.decodeMcu(m, got.data());
            const std::int32_t slot = replacement[size_t(m)];
            if (slot >= 0)
                std::copy_n(blocks.begin() + std::ptrdiff_t(size_t(slot) * perMcu), perMcu,
                            want.begin());
            else
                index.decodeMcu(m, want.data());
            wrong += !std::equal(want.begin(), want.begin() + std::ptrdiff_t(perMcu), got.begin());
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A value no encoder for 8-bit samples makes (a DC difference of 12 bits) has no symbol: the
// coder refuses it rather than write a stream no decoder reads.
TEST(OwnHuffmanTables, RefuseValuesBeyondEightBitSamples) {
    const Recipe recipe{64, 48, 1, 1, false, 0, false, false, 90, true};
    const QByteArray source = encodeWith(texture(64, 48, false), recipe);
    jpeg::JpegHeader header;
    ASSERT_TRUE(jpeg::readJpegHeader(source, header));
    jpeg::ScanIndex index;
    ASSERT_TRUE(index.read(header.layout,
                           reinterpret_cast<const unsigned char*>(source.constData()),
                           size_t(source.size())));
    // A DC difference of 12 bits (2047 after -2048) and an AC value of 11 bits.
    for (const bool dc : {true, false}) {
        const jpeg::McuBlocks blocksOf = [&](std::int64_t m, jpeg::CoefficientBlock* blocks) {
            index.decodeMcu(m, blocks);
            if (dc && (m == 5 || m == 6))
                blocks[0][0] = std::int16_t(m == 5 ? -2048 : 2047);
            if (!dc && m == 9)
                blocks[0][1] = 1500;
        };
        QByteArray out;
        EXPECT_FALSE(
            jpeg::writeWithOwnTables(index.layout(), index.blockPlaces(), blocksOf, 2, out));
    }
}

} // namespace
