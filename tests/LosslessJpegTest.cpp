#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <jpeglib.h>

#include "JpegTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "output/ProtectRoad.h"
#include "output/SavePicture.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegLibrary.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanWriter.h"
#include "picturefiles/jpeg/TurnedJpeg.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"

using namespace tessarin;
using namespace tessarin::test;
using tessarin::test::composeWithSettings;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// --- Making source files with the library itself -----------------------------------

// The whole of composed encoded with the source's tables, sampling and restart interval:
// what a full encode of the composed picture with the source's own parameters gives.
QByteArray encodeLikeSource(const QByteArray& source, const QImage& composed) {
    Decompressor src(source);
    Compressor compressor;
    jpeg_compress_struct& cinfo = compressor.cinfo;
    jpeg_copy_critical_parameters(&src.cinfo, &cinfo);
    cinfo.in_color_space = JCS_EXT_BGR;
    cinfo.input_components = 3;
    const QImage bgr = composed.convertToFormat(QImage::Format_BGR888);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return compressor.bytes();
}

// --- Reading files back ------------------------------------------------------------

struct Block {
    JCOEF c[DCTSIZE2];
};

struct Component {
    int h = 1;
    int v = 1;
    int widthInBlocks = 0;
    int heightInBlocks = 0;
    std::vector<Block> blocks;
    const Block& at(int column, int row) const {
        return blocks[size_t(row) * widthInBlocks + column];
    }
};

struct Coefficients {
    int maxH = 1;
    int maxV = 1;
    unsigned restartInterval = 0;
    std::vector<std::vector<UINT16>> tables; // per component, its quantisation table
    std::vector<Component> components;
};

Coefficients readCoefficients(const QByteArray& bytes) {
    Coefficients result;
    Decompressor decompressor(bytes);
    jpeg_decompress_struct& cinfo = decompressor.cinfo;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    result.maxH = cinfo.max_h_samp_factor;
    result.maxV = cinfo.max_v_samp_factor;
    result.restartInterval = cinfo.restart_interval;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        Component c;
        c.h = comp.h_samp_factor;
        c.v = comp.v_samp_factor;
        c.widthInBlocks = int(comp.width_in_blocks);
        c.heightInBlocks = int(comp.height_in_blocks);
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY line = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], row, 1, FALSE);
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
                Block b;
                std::memcpy(b.c, line[0][x], sizeof b.c);
                c.blocks.push_back(b);
            }
        }
        result.components.push_back(std::move(c));
        const JQUANT_TBL* table = comp.quant_table;
        result.tables.emplace_back(table->quantval, table->quantval + DCTSIZE2);
    }
    jpeg_finish_decompress(&cinfo);
    return result;
}

// source with the DC coefficient of one block of its first component set to value, written
// again from the coefficients with the standard tables and its restart interval, in one
// scan or (separate, three components) one scan per component.
QByteArray withDc(const QByteArray& source, int blockX, int blockY, JCOEF value,
                  bool separate = false) {
    Decompressor src(source);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&src.cinfo);
    JBLOCKARRAY line = (*src.cinfo.mem->access_virt_barray)(
        reinterpret_cast<j_common_ptr>(&src.cinfo), arrays[0], JDIMENSION(blockY), 1, TRUE);
    line[0][blockX][0] = value;
    Compressor dst;
    jpeg_copy_critical_parameters(&src.cinfo, &dst.cinfo);
    dst.cinfo.restart_interval = src.cinfo.restart_interval;
    static const jpeg_scan_info scans[3] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (separate) {
        dst.cinfo.scan_info = scans;
        dst.cinfo.num_scans = 3;
    }
    jpeg_write_coefficients(&dst.cinfo, arrays);
    jpeg_finish_compress(&dst.cinfo);
    return dst.bytes();
}

// Decoded without fancy upsampling, so that a pixel depends on its own MCU only.
QImage decodePlain(const QByteArray& bytes) {
    Decompressor decompressor(bytes);
    jpeg_decompress_struct& cinfo = decompressor.cinfo;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    QImage image(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return image;
}

// --- The MCUs a drawing touches, from its rectangles --------------------------------

using McuSet = std::set<std::pair<int, int>>; // (column, row)

McuSet mcusOf(const std::vector<QRect>& rects, int mcuWidth, int mcuHeight) {
    McuSet set;
    for (const QRect& r : rects) {
        for (int row = r.top() / mcuHeight; row <= r.bottom() / mcuHeight; ++row)
            for (int column = r.left() / mcuWidth; column <= r.right() / mcuWidth; ++column)
                set.insert({column, row});
    }
    return set;
}

// The MCUs of set grown by one on every side: the reach of the decoder's fancy upsampling,
// which takes one colour sample from each neighbour.
McuSet grown(const McuSet& set) {
    McuSet result;
    for (const auto& [column, row] : set)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                result.insert({column + dx, row + dy});
    return result;
}

// Counts the pixels outside set (inside it, when inside) where a and b differ; reports
// the first.
int differencesOutside(const QImage& a, const QImage& b, const McuSet& set, int mcuWidth,
                       int mcuHeight, bool inside = false) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if ((set.count({x / mcuWidth, y / mcuHeight}) > 0) != inside)
                continue;
            if (std::memcmp(a.constScanLine(y) + x * 3, b.constScanLine(y) + x * 3, 3) != 0) {
                if (count == 0)
                    ADD_FAILURE() << "first differing pixel at " << x << "," << y;
                ++count;
            }
        }
    }
    return count;
}

bool sameBlock(const Block& a, const Block& b) {
    return std::memcmp(a.c, b.c, sizeof a.c) == 0;
}

// The blocks of component c that belong to MCU (column, row); one block per MCU for a
// file of one component.
template <class F> void forBlocksOf(const Coefficients& co, int ci, int column, int row, F f) {
    const Component& c = co.components[size_t(ci)];
    const bool single = co.components.size() == 1;
    const int across = single ? 1 : c.h;
    const int down = single ? 1 : c.v;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            const int x = column * across + bx;
            const int y = row * down + by;
            if (x < c.widthInBlocks && y < c.heightInBlocks)
                f(x, y);
        }
}

// after holds every table of before with its codes as they were: the same counts up to
// before's longest code, the same symbols first, and any more symbols after them with
// longer codes; when extended, at least one table gained symbols.
void expectTablesExtendedOnly(const std::map<int, DhtTable>& before,
                              const std::map<int, DhtTable>& after, bool extended) {
    ASSERT_EQ(after.size(), before.size());
    bool grew = false;
    for (const auto& [id, table] : before) {
        SCOPED_TRACE("table " + std::to_string(id));
        ASSERT_EQ(after.count(id), 1u);
        const DhtTable& out = after.at(id);
        int longest = 0;
        for (int l = 1; l <= 16; ++l)
            if (table.bits[size_t(l)])
                longest = l;
        for (int l = 1; l <= longest; ++l)
            EXPECT_EQ(out.bits[size_t(l)], table.bits[size_t(l)]) << "length " << l;
        ASSERT_GE(out.values.size(), table.values.size());
        EXPECT_TRUE(std::equal(table.values.begin(), table.values.end(), out.values.begin()));
        grew = grew || out.values.size() > table.values.size();
    }
    EXPECT_EQ(grew, extended);
}

// --- The road taken ---------------------------------------------------------------

struct SourceCase {
    const char* name;
    Recipe recipe;
    // The drawings whose new blocks need more codes than the source's tables (made for the
    // picture) have room for below 16 bits: with the tables to be extended, the usual
    // encoder takes them.
    const char* tablesFullIn = "";
};

class LosslessSources : public ::testing::TestWithParam<SourceCase> {};

// Every source kind the road takes: the untouched blocks keep their coefficients bit for
// bit and decode to the source's pixels; the changed MCUs hold exactly what a full encode
// of the composed picture with the source's tables gives.
TEST_P(LosslessSources, KeepsUntouchedBlocksAndEncodesTouchedOnesWithSourceTables) {
    const Recipe& recipe = GetParam().recipe;
    const QByteArray source = encodeWith(texture(recipe.width, recipe.height, recipe.grey), recipe);
    const QImage loaded = decodeJpeg(source);
    const int mcuWidth = recipe.grey ? 8 : recipe.h * 8;
    const int mcuHeight = recipe.grey ? 8 : recipe.v * 8;
    // A frame: one-pixel lines along the top and the left edge (every MCU row changed, one
    // band), with an unaligned block inside and a corner piece in the partial MCUs at the
    // right and bottom edges. Scattered: bands of MCU rows apart from each other, each
    // with its own first and last column.
    const int w = recipe.width;
    const int h = recipe.height;
    const std::vector<std::pair<const char*, std::vector<QRect>>> layouts = {
        {"frame",
         {QRect(13, 21, 30, 17), QRect(0, 0, w, 1), QRect(0, 0, 1, h), QRect(w - 5, h - 3, 5, 3)}},
        {"scattered",
         {QRect(w / 3, 0, 9, 2), QRect(w / 2, h / 2, 11, 19), QRect(3, h / 2 + 12, 4, 4),
          QRect(w - 5, h - 3, 5, 3)}}};
    struct Run {
        const char* layout;
        std::vector<QRect> rects;
        bool extend;
    };
    std::vector<Run> runs;
    for (const bool extend : {false, true})
        for (const auto& [layout, rects] : layouts)
            runs.push_back({layout, rects, extend});
    for (const auto& [layout, rects, extend] : runs) {
        SCOPED_TRACE(std::string(layout) + (extend ? ", tables extended" : ""));
        const LosslessOptions options{extend};
        const QImage composed = drawn(loaded, rects, recipe.grey ? Qt::white : QColor(255, 0, 255));

        const LosslessResult result = encodeJpegLossless(source, composed, loaded, options);
        if (extend && std::string(GetParam().tablesFullIn).find(layout) != std::string::npos) {
            EXPECT_EQ(result.road, LosslessRoad::TablesFull);
            EXPECT_TRUE(result.jpeg.isEmpty());
            continue;
        }
        ASSERT_EQ(result.road, LosslessRoad::Taken);
        const LosslessCoding coding =
            recipe.separateScans ? LosslessCoding::Library
            : std::string(recipe.codesCopiedIn).find(layout) != std::string::npos
                ? LosslessCoding::CodesCopied
            : extend ? LosslessCoding::TablesExtended
                     : LosslessCoding::StandardTables;
        EXPECT_EQ(result.coding, coding);
        // Tables kept or extended: every table the source has is there with every code it
        // had, followed at most by codes longer than its longest.
        if (coding == LosslessCoding::CodesCopied || coding == LosslessCoding::TablesExtended)
            expectTablesExtendedOnly(huffmanTables(source), huffmanTables(result.jpeg),
                                     coding == LosslessCoding::TablesExtended);
        const McuSet touched = mcusOf(rects, mcuWidth, mcuHeight);
        const int columns = (recipe.width + mcuWidth - 1) / mcuWidth;
        const int rows = (recipe.height + mcuHeight - 1) / mcuHeight;
        EXPECT_EQ(result.changedMcus, qint64(touched.size()));
        EXPECT_EQ(result.allMcus, qint64(columns) * rows);

        const Coefficients before = readCoefficients(source);
        const Coefficients after = readCoefficients(result.jpeg);
        const Coefficients full = readCoefficients(encodeLikeSource(source, composed));
        ASSERT_EQ(after.components.size(), before.components.size());
        EXPECT_EQ(after.tables, before.tables);
        EXPECT_EQ(after.maxH, before.maxH);
        EXPECT_EQ(after.maxV, before.maxV);
        EXPECT_EQ(after.restartInterval, unsigned(recipe.restartMcus));
        int changedBlocks = 0;
        for (size_t ci = 0; ci < before.components.size(); ++ci) {
            ASSERT_EQ(after.components[ci].widthInBlocks, before.components[ci].widthInBlocks);
            ASSERT_EQ(after.components[ci].heightInBlocks, before.components[ci].heightInBlocks);
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const bool isTouched = touched.count({column, row}) > 0;
                    forBlocksOf(before, int(ci), column, row, [&](int x, int y) {
                        const Block& out = after.components[ci].at(x, y);
                        if (isTouched) {
                            EXPECT_TRUE(sameBlock(out, full.components[ci].at(x, y)))
                                << "component " << ci << " block " << x << "," << y;
                            changedBlocks += !sameBlock(out, before.components[ci].at(x, y));
                        } else {
                            EXPECT_TRUE(sameBlock(out, before.components[ci].at(x, y)))
                                << "component " << ci << " block " << x << "," << y;
                        }
                    });
                }
            }
        }
        EXPECT_GT(changedBlocks, 0);

        // Without fancy upsampling a pixel depends on its own MCU only: outside the touched
        // MCUs every pixel is the source's. The program's own decoder (fancy upsampling)
        // reaches one colour sample into the neighbours, so there the pixels are the source's
        // outside the touched MCUs grown by one.
        EXPECT_EQ(differencesOutside(decodePlain(result.jpeg), decodePlain(source), touched,
                                     mcuWidth, mcuHeight),
                  0);
        EXPECT_EQ(differencesOutside(decodeJpeg(result.jpeg), loaded, grown(touched), mcuWidth,
                                     mcuHeight),
                  0);

        // Loaded only where drawn: the MCUs under each rectangle get the loader's pixels
        // before the drawing, and the file written is the same to the byte.
        const std::shared_ptr<PartialJpeg> partial = PartialJpeg::open(source, 1);
        if (recipe.separateScans) {
            EXPECT_EQ(partial, nullptr);
            continue;
        }
        ASSERT_NE(partial, nullptr);
        QImage canvas = partial->newBitmap();
        for (const QRect& r : rects)
            partial->prepare(canvas, r);
        EXPECT_EQ(partial->decodedMcus(), qint64(touched.size()));
        EXPECT_EQ(differencesOutside(canvas, loaded, touched, mcuWidth, mcuHeight, true), 0);
        canvas = drawn(canvas, rects, recipe.grey ? Qt::white : QColor(255, 0, 255));
        const LosslessResult fromPart = encodeJpegLossless(*partial, canvas, options);
        ASSERT_EQ(fromPart.road, LosslessRoad::Taken);
        EXPECT_EQ(fromPart.coding, result.coding);
        EXPECT_EQ(fromPart.changedMcus, result.changedMcus);
        EXPECT_TRUE(fromPart.jpeg == result.jpeg);
        EXPECT_TRUE(partial->completed(canvas) == composed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LosslessSources,
    ::testing::Values(
        SourceCase{"s444", {96, 64, 1, 1}}, SourceCase{"s422", {150, 99, 2, 1}},
        SourceCase{"s420", {203, 117, 2, 2}}, SourceCase{"s420Restart", {160, 120, 2, 2, false, 3}},
        SourceCase{"s444RestartOdd", {157, 93, 1, 1, false, 1}},
        SourceCase{"grey", {157, 93, 1, 1, true}}, SourceCase{"s420Tall", {33, 250, 2, 2}},
        SourceCase{"s420Optimized",
                   {203, 117, 2, 2, false, 0, false, false, 85, true, false, "scattered"}},
        SourceCase{"s422Optimized", {150, 99, 2, 1, false, 0, false, false, 85, true, false, ""}},
        SourceCase{"s444Optimized", {96, 64, 1, 1, false, 0, false, false, 85, true, false, ""}},
        SourceCase{"s420OptimizedRestart",
                   {160, 120, 2, 2, false, 3, false, false, 85, true, false, ""}},
        SourceCase{"greyOptimizedRestart",
                   {157, 93, 1, 1, true, 5, false, false, 85, true, false, ""},
                   "frame"},
        SourceCase{"s420SeparateScans", {203, 117, 2, 2, false, 0, false, false, 85, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LosslessJpeg, UnchangedPictureCopiesEveryBlock) {
    const Recipe recipe{120, 80, 2, 2};
    const QByteArray source = encodeWith(texture(120, 80, false), recipe);
    const QImage loaded = decodeJpeg(source);
    // Without the loaded picture the road decodes the source itself to compare.
    const LosslessResult result = encodeJpegLossless(source, loaded.copy());
    ASSERT_EQ(result.road, LosslessRoad::Taken);
    EXPECT_EQ(result.changedMcus, 0);
    const Coefficients a = readCoefficients(source);
    const Coefficients b = readCoefficients(result.jpeg);
    for (size_t ci = 0; ci < a.components.size(); ++ci)
        EXPECT_EQ(std::memcmp(a.components[ci].blocks.data(), b.components[ci].blocks.data(),
                              a.components[ci].blocks.size() * sizeof(Block)),
                  0);
}

// Camera files, whose Huffman tables are made for each picture: a mark in a colour those
// tables have no codes for is coded with the standard tables, and every block outside the
// mark keeps its coefficients.
TEST(LosslessJpeg, CameraFilesWithTheirOwnTablesKeepTheirBlocks) {
    for (const char* name : {"exif_Canon_40D.jpg", "makernote_Nikon_COOLPIX_P1.jpg",
                             "makernote_Panasonic_DMC-FZ30.jpg"}) {
        SCOPED_TRACE(name);
        const QByteArray source = readBytes(pathForTestFile(QString::fromLatin1(name)));
        const QImage loaded = decodeJpeg(source);
        const std::vector<QRect> rects = {QRect(0, 0, 1, loaded.height()), QRect(21, 30, 12, 9)};
        const QImage composed = drawn(loaded, rects, QColor(255, 0, 255));
        const LosslessResult result = encodeJpegLossless(source, composed, loaded);
        ASSERT_EQ(result.road, LosslessRoad::Taken);
        EXPECT_EQ(result.coding, LosslessCoding::StandardTables);
        const Coefficients before = readCoefficients(source);
        const Coefficients after = readCoefficients(result.jpeg);
        const McuSet touched = mcusOf(rects, before.maxH * 8, before.maxV * 8);
        int kept = 0;
        for (size_t ci = 0; ci < before.components.size(); ++ci) {
            for (int row = 0; row * before.maxV * 8 < loaded.height(); ++row) {
                for (int column = 0; column * before.maxH * 8 < loaded.width(); ++column) {
                    if (touched.count({column, row}))
                        continue;
                    forBlocksOf(before, int(ci), column, row, [&](int x, int y) {
                        EXPECT_TRUE(sameBlock(after.components[ci].at(x, y),
                                              before.components[ci].at(x, y)))
                            << "component " << ci << " block " << x << "," << y;
                        ++kept;
                    });
                }
            }
        }
        EXPECT_GT(kept, 0);
        EXPECT_EQ(differencesOutside(decodeJpeg(result.jpeg), loaded, grown(touched),
                                     before.maxH * 8, before.maxV * 8),
                  0);
    }
}

// The whole road as the batch and the command-line tool take it: a picture loaded only
// where the watermark (text with an outline, a graphic at two anchors, a frame) is drawn
// gives the file the picture loaded whole gives, and the same whole picture when another
// writer needs it.
TEST(LosslessJpeg, APictureLoadedOnlyWhereDrawnGivesTheSameFile) {
    QTemporaryDir dir;
    const QString camera = pathForTestFile(QStringLiteral("exif_Canon_40D.jpg"));
    const std::vector<std::pair<const char*, QByteArray>> sources = {
        {"s420", encodeWith(texture(641, 487, false), Recipe{641, 487, 2, 2})},
        {"greyRestart", encodeWith(texture(333, 251, true), Recipe{333, 251, 1, 1, true, 7})},
        {"camera", readBytes(camera)}};
    QImage logo(60, 30, QImage::Format_BGR888);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            std::memset(logo.scanLine(y) + 3 * x, (x * 7 + y * 3) & 0xFF, 3);
    const Picture large(logo);
    const Picture small(logo.copy(0, 0, 20, 10));
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        MemorySettings settings;
        const std::pair<const char*, QVariant> values[] = {
            {"jpeg.lossless", true},   {"showtext", true},
            {"textleft.top", false},   {"textright.bottom", true},
            {"text.outline", true},    {"font.color", 0xFFFFFF},
            {"showpic", true},         {"picleft.top", true},
            {"picright.middle", true}, {"pictransparency", 200},
            {"createframe", true},     {"frameborder", QStringLiteral("3")},
            {"framecolor", 0x404040},
        };
        for (const auto& [key, value] : values)
            settings.setValue(setting(key), value);
        settings.setValue(setting("text"), QStringList{QStringLiteral("© Tessarin %LFDNR%")});
        const Picture& graphic = bytes.size() < 10000 ? small : large;
        if (bytes.size() < 10000) {
            // The camera file is 100 pixels wide: a thin frame and a small graphic at one corner.
            for (const char* key : {"showtext", "picright.middle"})
                settings.setValue(setting(key), false);
            settings.setValue(setting("frameborder"), QStringLiteral("1"));
        }

        Picture whole;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        ASSERT_TRUE(LoadPicture(path, whole, format, metadata));
        const QImage loaded = keepLoadedBitmap(whole.bitmap());
        composeWithSettings(whole, path, metadata.get(), settings, graphic);
        const LosslessResult full = encodeJpegLossless(bytes, whole.bitmap(), loaded);

        settings.setValue(setting("lfdnr"), 0);
        Picture part;
        const std::shared_ptr<PartialJpeg> partial = LoadPartialJpeg(path, part, format, metadata);
        ASSERT_NE(partial, nullptr);
        EXPECT_EQ(format, QStringLiteral("JPG"));
        ComposeObserver observer;
        observer.beforeDrawing = [&](const QRect& area) { partial->prepare(part.bitmap(), area); };
        composeWithSettings(part, path, metadata.get(), settings, graphic, observer);
        EXPECT_LT(partial->decodedMcus(), partial->allMcus() / 2);
        const LosslessResult fromPart = encodeJpegLossless(*partial, part.bitmap());

        ASSERT_EQ(full.road, LosslessRoad::Taken);
        ASSERT_EQ(fromPart.road, LosslessRoad::Taken);
        EXPECT_GT(fromPart.changedMcus, 0);
        EXPECT_EQ(fromPart.changedMcus, full.changedMcus);
        EXPECT_TRUE(fromPart.jpeg == full.jpeg);
        EXPECT_TRUE(partial->completed(part.bitmap()) == whole.bitmap());
    }
}

// --- Sources and compositions the road leaves to the full encoder -------------------

// A JPEG with an EXIF segment holding only the orientation, put after the SOI marker.
struct FallbackCase {
    const char* name;
    std::function<QByteArray()> source;
    // The composed picture from the loaded one.
    std::function<QImage(const QImage&)> compose;
    LosslessRoad road;
};

class LosslessFallbacks : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(LosslessFallbacks, LeaveThePictureToTheFullEncoder) {
    const FallbackCase& c = GetParam();
    const QByteArray source = c.source();
    // What the loader makes of the source, for a PNG too.
    QImage loaded = QImage::fromData(source);
    if (source.startsWith("\xFF\xD8"))
        loaded = decodeJpeg(source);
    ASSERT_FALSE(loaded.isNull());
    const LosslessResult result = encodeJpegLossless(source, c.compose(loaded), loaded);
    EXPECT_EQ(result.road, c.road);
    EXPECT_TRUE(result.jpeg.isEmpty());
}

QByteArray pngBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    texture(40, 30, false).save(&buffer, "PNG");
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LosslessFallbacks,
    ::testing::Values(
        FallbackCase{"progressive",
                     [] {
                         return encodeWith(texture(64, 48, false), {64, 48, 2, 2, false, 0, true});
                     },
                     smallMark, LosslessRoad::Progressive},
        FallbackCase{
            "arithmetic",
            [] {
                return encodeWith(texture(64, 48, false), {64, 48, 2, 2, false, 0, false, true});
            },
            smallMark, LosslessRoad::Progressive},
        FallbackCase{"cmyk", [] { return readBytes(pathForTestFile(QStringLiteral("Cmyk.jpg"))); },
                     smallMark, LosslessRoad::ColourSpace},
        FallbackCase{"turnedUpright",
                     [] {
                         return withOrientation(encodeWith(texture(64, 48, false), {64, 48}), 3);
                     },
                     smallMark, LosslessRoad::Orientation},
        FallbackCase{"resized",
                     [] {
                         return encodeWith(texture(64, 48, false), {64, 48});
                     },
                     [](const QImage& l) { return l.scaled(32, 24); }, LosslessRoad::SizeChanged},
        FallbackCase{"mostOfPicture",
                     [] {
                         return encodeWith(texture(64, 48, false), {64, 48});
                     },
                     [](const QImage& l) { return drawn(l, {QRect(0, 0, 40, 48)}, Qt::black); },
                     LosslessRoad::WholePicture},
        FallbackCase{"colourOnGrey",
                     [] {
                         return encodeWith(texture(64, 48, true), {64, 48, 1, 1, true});
                     },
                     smallMark, LosslessRoad::ColourOnGrey},
        FallbackCase{"png", pngBytes, smallMark, LosslessRoad::NotJpegSource}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the entropy-coded data of a JPEG begins: after the scan header.
// Damaged picture data the library would only warn about, and a quantisation table no
// encoder can use: neither the copying of the codes nor the library's road takes it, and
// nothing is written.
TEST(LosslessJpeg, DamagedPictureDataIsLeftToTheFullEncoder) {
    const Recipe recipe{160, 120, 2, 2, false, 3};
    const QByteArray source = encodeWith(texture(160, 120, false), recipe);
    const QImage loaded = decodeJpeg(source);
    const QImage composed = smallMark(loaded);
    const qsizetype data = scanData(source);
    const qsizetype firstRestart = source.indexOf("\xFF\xD0", data);
    const qsizetype secondRestart = source.indexOf("\xFF\xD1", data);
    ASSERT_GT(firstRestart, data);
    ASSERT_GT(secondRestart, firstRestart);
    const std::pair<const char*, std::function<QByteArray()>> damages[] = {
        {"ends early", [&] { return source.left(data + (source.size() - data) / 2); }},
        {"restart out of order",
         [&] { return QByteArray(source).replace(firstRestart + 1, 1, "\xD3"); }},
        {"foreign marker",
         [&] { return QByteArray(source).replace(secondRestart + 1, 1, "\xC4"); }},
        {"no such code",
         [&] { return QByteArray(source).insert(data, QByteArray("\xFF\x00\xFF\x00", 4)); }},
        {"zero quantisation step",
         [&] {
             return QByteArray(source).replace(source.indexOf("\xFF\xDB") + 5 + 27, 1,
                                               QByteArray(1, 0));
         }},
        {"data after the last block",
         [&] { return QByteArray(source).insert(source.size() - 2, QByteArray(16, '\x55')); }},
        // The library reads fill bytes before a stuffed zero as a stuffed 0xFF or as the end
        // of the data, by how it is fed the file: the lossless road does not take them.
        {"fill bytes before a stuffed zero",
         [&] {
             const qsizetype stuffed = source.indexOf(QByteArray("\xFF\x00", 2), data);
             return stuffed < 0 ? QByteArray()
                                : QByteArray(source).insert(stuffed, QByteArray(3, '\xFF'));
         }},
    };
    for (const auto& [name, damaged] : damages) {
        SCOPED_TRACE(name);
        const LosslessResult result = encodeJpegLossless(damaged(), composed, loaded);
        EXPECT_EQ(result.road, LosslessRoad::Unreadable);
        EXPECT_EQ(result.coding, LosslessCoding::None);
        EXPECT_TRUE(result.jpeg.isEmpty());
    }
}

// A sequential scan whose header names spectral values or a successive approximation other
// than the whole block (as a progressive scan's does) is read by the library with a warning:
// neither the road nor the turn in the coefficients takes it, upright or turned.
TEST(LosslessJpeg, AScanHeaderOfPartOfTheBlocksIsNotTaken) {
    const QByteArray source = encodeWith(texture(160, 120, true), Recipe{160, 120, 1, 1, true, 3});
    const qsizetype sos = source.indexOf("\xFF\xDA");
    ASSERT_GT(sos, 0);
    // Marker, length, one component (count, id, tables), then Ss, Se, Ah << 4 | Al.
    const qsizetype spectral = sos + 2 + 2 + 1 + 2;
    ASSERT_EQ(uchar(source[spectral + 1]), 63);
    const QImage loaded = decodeJpeg(source);
    QImage composed = loaded.copy();
    for (int y = 40; y < 44; ++y)
        for (int x = 50; x < 60; ++x)
            composed.setPixel(x, y, qRgb(250, 250, 250));
    const std::pair<const char*, QByteArray> headers[] = {
        {"Se 38", QByteArray(source).replace(spectral + 1, 1, QByteArray(1, char(38)))},
        {"Ss 1", QByteArray(source).replace(spectral, 1, QByteArray(1, char(1)))},
        {"Ah 3 Al 15", QByteArray(source).replace(spectral + 2, 1, QByteArray(1, char(0x3F)))},
    };
    for (const auto& [name, file] : headers) {
        SCOPED_TRACE(name);
        EXPECT_NE(encodeJpegLossless(file, composed, loaded).road, LosslessRoad::Taken);
        EXPECT_EQ(PartialJpeg::open(file, 1), nullptr);
        QByteArray turned;
        EXPECT_FALSE(jpeg::turnUpright(file, 8, turned));
        EXPECT_EQ(PartialJpeg::open(file, 8, {}, LosslessOptions{false, true}), nullptr);
    }
    // The same file with the whole block named is taken.
    EXPECT_EQ(encodeJpegLossless(source, composed, loaded).road, LosslessRoad::Taken);
}

// What a partial load of source with a frame, a line down the middle and a mark drawn
// gives: null when the load does not take the source, else the file written and the whole
// picture as the load completes it (the MCUs decoded for the drawings among it).
struct PartialRoad {
    QByteArray jpeg;
    QImage picture;
};
std::optional<PartialRoad> partialRoad(const QByteArray& source,
                                       const jpeg::ScanReadOptions& options) {
    const std::shared_ptr<PartialJpeg> partial = PartialJpeg::open(source, 1, options);
    if (!partial)
        return std::nullopt;
    QImage canvas = partial->newBitmap();
    const int w = canvas.width();
    const int h = canvas.height();
    const std::vector<QRect> rects = {QRect(0, 0, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h),
                                      QRect(w / 2, 0, 1, h), QRect(w / 4, h * 3 / 4, 9, 5)};
    for (const QRect& r : rects)
        partial->prepare(canvas, r);
    canvas = drawn(canvas, rects, Qt::white);
    return PartialRoad{encodeJpegLossless(*partial, canvas).jpeg, partial->completed(canvas)};
}

// The index of the entropy-coded data made on two threads is the one a single thread makes:
// the same sources taken or refused, the same files written from them. Without restart
// markers the second thread starts at a guessed place in the middle; with them each takes
// half the intervals. Damage in the second half (where the guess reads) is found alike.
TEST(LosslessJpeg, TheIndexMadeOnTwoThreadsIsTheOneOneThreadMakes) {
    const std::pair<const char*, Recipe> recipes[] = {
        {"s420", {320, 240, 2, 2}},
        {"s444", {200, 150, 1, 1}},
        {"s422", {250, 130, 2, 1}},
        {"grey", {240, 160, 1, 1, true}},
        {"s420Optimized", {320, 240, 2, 2, false, 0, false, false, 85, true}},
        {"s420Restart", {320, 240, 2, 2, false, 7}},
        {"greyRestartEveryMcu", {120, 88, 1, 1, true, 1}},
    };
    for (const auto& [name, recipe] : recipes) {
        const QByteArray source =
            encodeWith(texture(recipe.width, recipe.height, recipe.grey), recipe);
        const qsizetype data = scanData(source);
        const qsizetype length = source.size() - 2 - data;
        auto at = [&](int percent) { return data + length * percent / 100; };
        const std::pair<const char*, std::function<QByteArray()>> variants[] = {
            {"whole", [&] { return source; }},
            {"ends early", [&] { return source.left(at(80)) + QByteArray("\xFF\xD9", 2); }},
            {"no such code",
             [&] { return QByteArray(source).insert(at(75), QByteArray("\xFF\x00\xFF\x00", 4)); }},
            {"bits changed at 60%", [&] { return QByteArray(source).replace(at(60), 1, "\x5A"); }},
            {"bits changed at 90%", [&] { return QByteArray(source).replace(at(90), 1, "\x3C"); }},
            {"data after the last block",
             [&] { return QByteArray(source).insert(source.size() - 2, QByteArray(16, '\x55')); }},
            // A DC value no 8-bit sample gives, three quarters down: refused either way.
            {"DC beyond 8-bit samples",
             [&] { return withDc(source, recipe.width / 16, recipe.height * 3 / 32, 1500); }},
        };
        for (const auto& [damage, make] : variants) {
            SCOPED_TRACE(std::string(name) + ", " + damage);
            const QByteArray file = make();
            const std::optional<PartialRoad> alone =
                partialRoad(file, {.splitFromBits = UINT64_MAX});
            const std::optional<PartialRoad> split = partialRoad(file, {.splitFromBits = 0});
            ASSERT_EQ(split.has_value(), alone.has_value());
            if (alone) {
                EXPECT_TRUE(split->jpeg == alone->jpeg);
                EXPECT_TRUE(split->picture == alone->picture);
            }
            if (std::string(damage) == "whole") {
                EXPECT_TRUE(alone.has_value());
            }
            if (std::string(damage) == "DC beyond 8-bit samples") {
                EXPECT_FALSE(alone.has_value());
            }
        }
    }
}

// source with the DC value of every block of its first component at value, coded in one
// scan with the standard tables, the luminance DC table given codes for differences of up
// to 15 bits: a file the library reads, with values no encoder for 8-bit samples makes.
QByteArray withEveryLumaDc(const QByteArray& source, int value) {
    jpeg::JpegHeader header;
    jpeg::ScanIndex scan;
    if (!jpeg::readJpegHeader(source, header) ||
        !scan.read(header.layout, reinterpret_cast<const unsigned char*>(source.constData()),
                   size_t(source.size())))
        return QByteArray();
    jpeg::Recoding wide;
    jpeg::standardHuffmanTables(wide.dcTables, wide.acTables);
    const std::uint8_t categories[] = {12, 13, 14, 15};
    if (!jpeg::extendTable(wide.dcTables[0], categories, 4))
        return QByteArray();
    wide.tables.assign(header.layout.components.size(), {1, 1});
    wide.tables[0] = {0, 0};
    const size_t perMcu = size_t(scan.blocksPerMcu());
    std::vector<std::int32_t> replacement(size_t(scan.mcuCount()));
    std::vector<jpeg::CoefficientBlock> blocks(size_t(scan.mcuCount()) * perMcu);
    for (std::int64_t m = 0; m < scan.mcuCount(); ++m) {
        replacement[size_t(m)] = std::int32_t(m);
        scan.decodeMcu(m, &blocks[size_t(m) * perMcu]);
        for (size_t b = 0; b < perMcu; ++b)
            if (scan.blockPlaces()[b].component == 0)
                blocks[size_t(m) * perMcu + b][0] = std::int16_t(value);
    }
    QByteArray out;
    return jpeg::writeStream(scan, replacement, blocks, out, &wide) ? out : QByteArray();
}

// Sources holding values beyond what 8-bit samples give, in one scan or one per component:
// the lossless road writes no file it cannot code (the standard tables have no code for a
// DC difference of 12 bits or more), and what it writes keeps every block outside the
// mark. A single scan of such values is left to the usual road whether it is loaded whole
// or in part.
TEST(LosslessJpeg, ValuesNoEncoderMakesGiveAnExactFileOrTheUsualRoad) {
    const Recipe one{160, 120, 2, 2};
    const Recipe separate{160, 120, 2, 2, false, 0, false, false, 85, false, true};
    const QByteArray plain = encodeWith(texture(160, 120, false), one);
    const QByteArray apart = encodeWith(texture(160, 120, false), separate);
    struct Case {
        const char* name;
        QByteArray file;
        bool refused; // the road leaves it to the usual encoder
    };
    const Case cases[] = {
        {"every luma DC at 32767, one scan", withEveryLumaDc(plain, 32767), true},
        {"every luma DC at -20000, one scan", withEveryLumaDc(plain, -20000), true},
        {"a luma DC at 1500, one scan", withDc(plain, 3, 1, 1500), false},
        {"a luma DC at 1500, a scan per component", withDc(apart, 3, 1, 1500, true), false},
        {"a luma DC at -1500 beside the mark, a scan per component",
         withDc(apart, 2, 0, -1500, true), false},
    };
    for (const Case& c : cases) {
        for (const bool extend : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (extend ? ", tables extended" : ""));
            ASSERT_FALSE(c.file.isEmpty());
            const QImage loaded = decodeJpeg(c.file);
            const QImage composed = smallMark(loaded);
            const LosslessResult result =
                encodeJpegLossless(c.file, composed, loaded, LosslessOptions{extend});
            EXPECT_EQ(PartialJpeg::open(c.file, 1), nullptr);
            if (result.road != LosslessRoad::Taken) {
                EXPECT_TRUE(result.jpeg.isEmpty());
                continue;
            }
            EXPECT_FALSE(c.refused) << "written with coding " << int(result.coding);
            const Coefficients before = readCoefficients(c.file);
            const Coefficients after = readCoefficients(result.jpeg);
            const McuSet touched = mcusOf({QRect(2, 2, 10, 6)}, 16, 16);
            ASSERT_EQ(after.components.size(), before.components.size());
            for (size_t ci = 0; ci < before.components.size(); ++ci)
                for (int row = 0; row < 8; ++row)
                    for (int column = 0; column < 10; ++column)
                        if (!touched.count({column, row}))
                            forBlocksOf(before, int(ci), column, row, [&](int x, int y) {
                                EXPECT_TRUE(sameBlock(after.components[ci].at(x, y),
                                                      before.components[ci].at(x, y)))
                                    << "component " << ci << " block " << x << "," << y;
                            });
        }
    }
}

// Sources the loader turns upright, every orientation, with the turn asked for: the source
// is turned in its coefficients and loaded in part from the turned stream; the file written
// keeps every block outside the drawing as the turned source has it, reads without a
// warning, and its changed MCUs hold what a full encode of the drawn picture with the
// turned source's parameters gives. A turn that is not perfect leaves the source to the
// usual road, as without the turn asked for.
TEST(LosslessJpeg, TurnedSourcesKeepTheTurnedBlocks) {
    const std::pair<const char*, Recipe> kinds[] = {
        {"s420", {64, 48, 2, 2}},
        {"s422", {80, 32, 2, 1}},
        {"s444Restart", {40, 24, 1, 1, false, 2}},
        {"grey", {40, 56, 1, 1, true}},
        {"s420Optimized", {64, 48, 2, 2, false, 0, false, false, 85, true}},
    };
    for (const auto& [name, recipe] : kinds) {
        const QByteArray source =
            encodeWith(texture(recipe.width, recipe.height, recipe.grey), recipe);
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(name) + ", orientation " + std::to_string(orientation));
            EXPECT_EQ(PartialJpeg::open(source, orientation, {}, LosslessOptions{}), nullptr);
            const std::shared_ptr<PartialJpeg> partial =
                PartialJpeg::open(source, orientation, {}, LosslessOptions{false, true});
            ASSERT_NE(partial, nullptr);
            QByteArray turned;
            ASSERT_TRUE(jpeg::turnUpright(source, orientation, turned));
            EXPECT_TRUE(partial->bytes() == turned);
            QImage canvas = partial->newBitmap();
            const std::vector<QRect> rects = {QRect(3, 2, 7, 5),
                                              QRect(canvas.width() - 4, 9, 4, 3)};
            for (const QRect& r : rects)
                partial->prepare(canvas, r);
            canvas = drawn(canvas, rects, recipe.grey ? Qt::white : QColor(255, 0, 255));
            const LosslessResult result =
                encodeJpegLossless(*partial, canvas, LosslessOptions{true, true});
            ASSERT_EQ(result.road, LosslessRoad::Taken);

            Decompressor reading(result.jpeg);
            jpeg_read_coefficients(&reading.cinfo);
            EXPECT_EQ(reading.err.num_warnings, 0);
            const Coefficients before = readCoefficients(turned);
            const Coefficients after = readCoefficients(result.jpeg);
            const Coefficients full =
                readCoefficients(encodeLikeSource(turned, partial->completed(canvas)));
            const int mcuWidth = recipe.grey ? 8 : before.maxH * 8;
            const int mcuHeight = recipe.grey ? 8 : before.maxV * 8;
            const McuSet touched = mcusOf(rects, mcuWidth, mcuHeight);
            ASSERT_EQ(after.components.size(), before.components.size());
            EXPECT_EQ(after.tables, before.tables);
            for (size_t ci = 0; ci < before.components.size(); ++ci) {
                ASSERT_EQ(after.components[ci].widthInBlocks, before.components[ci].widthInBlocks);
                for (int row = 0; row * mcuHeight < canvas.height(); ++row)
                    for (int column = 0; column * mcuWidth < canvas.width(); ++column)
                        forBlocksOf(before, int(ci), column, row, [&](int x, int y) {
                            const Coefficients& want = touched.count({column, row}) ? full : before;
                            EXPECT_TRUE(sameBlock(after.components[ci].at(x, y),
                                                  want.components[ci].at(x, y)))
                                << "component " << ci << " block " << x << "," << y;
                        });
            }
        }
    }
    // 65 pixels across end in a partial MCU, which a mirror across would put at the left.
    const Recipe partialColumn{65, 48, 2, 2};
    const QByteArray cut = encodeWith(texture(65, 48, false), partialColumn);
    EXPECT_EQ(PartialJpeg::open(cut, 2, {}, LosslessOptions{false, true}), nullptr);
    EXPECT_NE(PartialJpeg::open(cut, 4, {}, LosslessOptions{false, true}), nullptr);
}

// Tables made for a large picture use codes of all 16 bits and leave no room to append
// codes: with the tables to be extended, the headers alone send such a source to the usual
// road (a source with room, or with the standard tables, which have every code, is taken).
TEST(LosslessJpeg, TablesWithoutRoomAreFoundInTheHeaders) {
    const Recipe optimised{640, 480, 2, 2, false, 0, false, false, 90, true};
    const Recipe standard{640, 480, 2, 2, false, 0, false, false, 90, false};
    const Recipe small{96, 64, 2, 2, false, 0, false, false, 85, true};
    const QByteArray full = encodeWith(texture(640, 480, false), optimised);
    bool sixteen = false;
    for (const auto& [id, table] : huffmanTables(full))
        sixteen = sixteen || table.bits[16] > 0;
    ASSERT_TRUE(sixteen) << "the fixture's tables end below 16 bits";
    const LosslessOptions extend{true, false};
    EXPECT_EQ(losslessHeaderRoad(full, 1, extend), LosslessRoad::TablesFull);
    EXPECT_EQ(losslessHeaderRoad(full, 1), LosslessRoad::Taken);
    EXPECT_EQ(PartialJpeg::open(full, 1, {}, extend), nullptr);
    EXPECT_NE(PartialJpeg::open(full, 1, {}, LosslessOptions{}), nullptr);
    const QByteArray plain = encodeWith(texture(640, 480, false), standard);
    EXPECT_EQ(losslessHeaderRoad(plain, 1, extend), LosslessRoad::Taken);
    const QByteArray roomy = encodeWith(texture(96, 64, false), small);
    EXPECT_EQ(losslessHeaderRoad(roomy, 1, extend), LosslessRoad::Taken);
}

TEST(LosslessJpeg, SettingsThatChangeTheWholePictureTurnTheRoadDown) {
    struct Case {
        std::vector<std::pair<const char*, bool>> values;
        LosslessRoad road;
    };
    const Case cases[] = {
        {{}, LosslessRoad::SwitchedOff},
        {{{"jpeg.lossless", true}}, LosslessRoad::Taken},
        {{{"jpeg.lossless", true}, {"showtext", true}, {"text.tile", true}},
         LosslessRoad::WholePicture},
        {{{"jpeg.lossless", true}, {"showpic", true}, {"pic.tile", true}},
         LosslessRoad::WholePicture},
        {{{"jpeg.lossless", true}, {"showpic", true}, {"adjustwatermarkSize", true}},
         LosslessRoad::WholePicture},
        // A tiling switch of a watermark that is not shown changes nothing.
        {{{"jpeg.lossless", true}, {"showtext", false}, {"text.tile", true}}, LosslessRoad::Taken},
    };
    for (const Case& c : cases) {
        MemorySettings settings;
        for (const auto& [key, value] : c.values)
            settings.setValue(setting(key), value);
        EXPECT_EQ(losslessSettingsRoad(settings), c.road) << c.values.size();
    }
}

// --- Through the JPEG writer, with a camera file and the real composition ------------

// The application and comment segments of a file up to its picture data, in order: what
// carry-over, colour profile and comment put there.
QList<QByteArray> headerSegments(const QByteArray& jpeg) {
    QList<QByteArray> segments;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA) // start of scan
            break;
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
            segments << jpeg.mid(at, length + 2);
        at += length + 2;
    }
    return segments;
}

class LosslessWriter : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath(QStringLiteral("Kamera.jpg"));
        writeBytes(path, readBytes(pathForTestFile(QStringLiteral("exif_Canon_40D.jpg"))));
        stamp = fileStamp(path);
        ASSERT_TRUE(LoadPicture(path, picture, format, metadata));
        settings.setValue(setting("showpic"), false);
        settings.setValue(setting("createframe"), true);
        settings.setValue(setting("frameborder"), QStringLiteral("1"));
        settings.setValue(setting("usejpegcomment"), true);
        settings.setValue(setting("preserveiptc"), true);
        loaded = picture.bitmap();
        composeWithSettings(picture, path, metadata.get(), settings, Picture());
    }
    QByteArray bytes(bool lossless) {
        settings.setValue(setting("jpeg.lossless"), lossless);
        qint32 number = 0;
        LosslessSource source;
        source.path = path;
        source.loaded = loaded;
        source.stamp = stamp;
        return JpegFileBytes(picture, metadata.get(), format, readWriterOptions(settings),
                             QStringLiteral("Kamera"), number, &source);
    }

    QTemporaryDir dir;
    QString path;
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    MemorySettings settings;
    QImage loaded;
    FileStamp stamp;
};

TEST_F(LosslessWriter, CarriesTheSameSegmentsAsTheNormalRoad) {
    const QByteArray normal = bytes(false);
    const QByteArray lossless = bytes(true);
    ASSERT_NE(normal, lossless);
    EXPECT_EQ(headerSegments(lossless), headerSegments(normal));
    // The segments are there: the carried EXIF block and the comment.
    const QByteArray segments = headerSegments(lossless).join();
    EXPECT_TRUE(segments.contains("Exif"));
    EXPECT_TRUE(segments.contains("Copyright by Mustermann"));
    // The watermark is in the file: it decodes near the composed picture.
    const QImage decoded = decodeJpeg(lossless);
    ASSERT_EQ(decoded.size(), picture.size());
    const QImage source = decodeJpeg(readBytes(path));
    const Coefficients a = readCoefficients(readBytes(path));
    const Coefficients b = readCoefficients(lossless);
    ASSERT_EQ(a.components.size(), b.components.size());
    EXPECT_EQ(a.tables, b.tables);
    // The frame's line along the top row differs from the source there.
    EXPECT_NE(decoded.pixel(decoded.width() / 2, 0), source.pixel(source.width() / 2, 0));
}

TEST_F(LosslessWriter, FallsBackSilentlyToTheBytesOfTheNormalRoad) {
    const QByteArray normal = bytes(false);
    settings.setValue(setting("showtext"), true);
    settings.setValue(setting("text.tile"), true);
    EXPECT_EQ(bytes(true), normal);
    settings.setValue(setting("text.tile"), false);
    // A source that has gone since loading: the full encoder needs none.
    QFile::remove(path);
    EXPECT_EQ(bytes(true), normal);
}

// The source file changed between loading and writing: another picture of the size renamed
// over it, or the same bytes written again in place. The lossless road would take the new
// file's blocks beside the watermark drawn on the old one; it is not taken, and the file
// written is the one of the normal road.
TEST_F(LosslessWriter, ASourceChangedSinceLoadingIsNotCopiedFrom) {
    const QByteArray normal = bytes(false);
    ASSERT_NE(bytes(true), normal);
    const QByteArray original = readBytes(path);
    const QString other = dir.filePath(QStringLiteral("Anders.jpg"));
    writeBytes(other, encodeWith(texture(loaded.width(), loaded.height(), false),
                                 {loaded.width(), loaded.height(), 2, 1}));
    ASSERT_EQ(
        std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(bytes(true), normal);
    // Its own bytes again, but written anew: another modification time.
    writeBytes(path, original);
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp.seconds + 1, stamp.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(bytes(true), normal);
    // Loaded again, the stamp is the file's: the road is taken.
    stamp = fileStamp(path);
    EXPECT_NE(bytes(true), normal);
}

// The protect road's load of a JPEG source for JPEG outputs reads the file once: a source
// the partial load refuses is loaded whole from the bytes read, the lossless road decided
// from its headers, and those bytes are the ones copied, whatever the file holds by the
// time the picture is written.
TEST(LosslessJpeg, TheProtectRoadCopiesFromTheBytesItLoaded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Getrennt.jpg"));
    const Recipe separate{160, 120, 2, 2, false, 0, false, false, 85, false, true};
    const Recipe progressive{160, 120, 2, 2, false, 0, true};
    MemorySettings settings;
    settings.setValue(setting("jpeg.lossless"), true);
    const WriterOptions options = readWriterOptions(settings);
    struct Case {
        const char* name;
        Recipe recipe;
        LosslessRoad road;
    };
    for (const Case& c : {Case{"a scan per component", separate, LosslessRoad::Taken},
                          Case{"progressive", progressive, LosslessRoad::Progressive}}) {
        SCOPED_TRACE(c.name);
        const QByteArray original = encodeWith(texture(160, 120, false), c.recipe);
        writeBytes(path, original);
        ProtectedPicture protection = loadProtection(path, {true, true, {}, {}});
        EXPECT_EQ(protection.partial, nullptr);
        EXPECT_EQ(protection.sourceRoad, c.road);
        EXPECT_TRUE(protection.picture.bitmap() == decodeJpeg(original));
        protection.loaded = c.road == LosslessRoad::Taken
                                ? keepLoadedBitmap(protection.picture.bitmap())
                                : QImage();
        protection.picture.setBitmap(smallMark(protection.picture.bitmap()), 24);
        auto write = [&] {
            qint32 number = 0;
            const LosslessSource source = protection.losslessSource();
            return JpegFileBytes(protection.picture, protection.metadata.get(), protection.format,
                                 options, QStringLiteral("Getrennt"), number, &source);
        };
        const QByteArray before = write();
        // Another picture renamed over the source: the file written is the same.
        const QString other = dir.filePath(QStringLiteral("Anders.jpg"));
        writeBytes(other, encodeWith(texture(160, 120, true), c.recipe));
        ASSERT_EQ(
            std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
            0);
        EXPECT_TRUE(write() == before);
        // The road taken where the headers allow it: the blocks outside the mark are the
        // source's.
        const Coefficients a = readCoefficients(original);
        const Coefficients b = readCoefficients(before);
        ASSERT_EQ(b.components.size(), a.components.size());
        EXPECT_EQ(sameBlock(a.components[0].at(9, 7), b.components[0].at(9, 7)),
                  c.road == LosslessRoad::Taken);
    }
}

} // namespace
