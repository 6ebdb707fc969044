#include "picturefiles/jpeg/LosslessJpeg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// jerror.h after jpeglib.h (JpegLibrary.h): it needs its types.
#include <jerror.h>

#include <sys/stat.h>

#include <QFile>

#include "core/Error.h"
#include "core/Threads.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegLibrary.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanWriter.h"
#include "picturefiles/jpeg/TurnedJpeg.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

using jpeg::CoefficientBlock;
using jpeg::JpegHeader;
using jpeg::Recoding;
using jpeg::ScanIndex;
using jpeg::ScanReadOptions;

namespace {

// A sequential file holds a scan per component at most in practice; a file with
// hundreds is damaged or hostile and goes the usual road, where the reader limits it.
constexpr int kMaxScans = 100;
// Unchanged MCUs a band may span between two changed ones in its row.
constexpr int kRunGap = 4;

// The picture's MCUs and which of them the composition changed.
struct Grid {
    int unitWidth = 8;
    int unitHeight = 8;
    int columns = 0;
    int rows = 0;
    std::vector<unsigned char> changed;

    bool at(int column, int row) const { return changed[size_t(row) * columns + column]; }
    bool rowChanged(int row) const {
        const auto begin = changed.begin() + qsizetype(row) * columns;
        return std::find(begin, begin + columns, 1) != begin + columns;
    }
};

// Marks every MCU in which a pixel of composed differs from loaded (both BGR888, one
// size).
qint64 markChanges(const QImage& composed, const QImage& loaded, Grid& grid) {
    const int width = composed.width();
    const int height = composed.height();
    qint64 count = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* a = composed.constScanLine(y);
        const uchar* b = loaded.constScanLine(y);
        unsigned char* marks = grid.changed.data() + size_t(y / grid.unitHeight) * grid.columns;
        for (int column = 0; column < grid.columns; ++column) {
            if (marks[column])
                continue;
            const int x = column * grid.unitWidth;
            const int span = std::min(grid.unitWidth, width - x);
            if (std::memcmp(a + x * 3, b + x * 3, size_t(span) * 3) != 0) {
                marks[column] = 1;
                ++count;
            }
        }
    }
    return count;
}

// True when a changed MCU of a greyscale source holds a pixel with colour, which the
// source's single channel cannot keep.
bool colourInChangedGrey(const QImage& composed, const Grid& grid) {
    for (int y = 0; y < composed.height(); ++y) {
        const uchar* row = composed.constScanLine(y);
        const int gridRow = y / grid.unitHeight;
        for (int column = 0; column < grid.columns; ++column) {
            if (!grid.at(column, gridRow))
                continue;
            const int x0 = column * grid.unitWidth;
            const int x1 = std::min(x0 + grid.unitWidth, composed.width());
            for (int x = x0; x < x1; ++x) {
                const uchar* p = row + x * 3;
                if (p[0] != p[1] || p[1] != p[2])
                    return true;
            }
        }
    }
    return false;
}

struct Transcode {
    const QByteArray* source = nullptr;
    const uchar* pixels = nullptr; // the composed picture, BGR888
    qsizetype bytesPerLine = 0;
    const Grid* grid = nullptr;
    QByteArray band; // one band of changed MCUs as a stream of its own
    QByteArray out;  // the library's road: the whole stream
    qsizetype outRoom = 0;
    // The road that copies the source's codes: the scan as read by the caller, or its own.
    ScanIndex ownScan;
    ScanIndex* scan = &ownScan;
    ScanReadOptions scanOptions;           // for reading ownScan
    std::vector<std::int32_t> replacement; // per MCU: its slot in blocks, or -1
    std::vector<CoefficientBlock> blocks;
    QByteArray spliced;
};

// The blocks of the changed MCUs of one band of MCU rows (rows first to last, columns
// left to right of the band) from the band's coefficients into the source's.
void copyBandBlocks(jpeg_decompress_struct& src, jvirt_barray_ptr* target,
                    jpeg_decompress_struct& band, jvirt_barray_ptr* encoded, const Grid& grid,
                    int first, int last, int left, int right) {
    const bool single = src.num_components == 1;
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info& comp = src.comp_info[ci];
        const jpeg_component_info& bandComp = band.comp_info[ci];
        const int blocksAcross = single ? 1 : comp.h_samp_factor;
        const int blocksDown = single ? 1 : comp.v_samp_factor;
        for (int row = first; row <= last; ++row) {
            for (int down = 0; down < blocksDown; ++down) {
                const JDIMENSION srcRow = JDIMENSION(row * blocksDown + down);
                const JDIMENSION bandRow = JDIMENSION((row - first) * blocksDown + down);
                if (srcRow >= comp.height_in_blocks)
                    break;
                if (bandRow >= bandComp.height_in_blocks)
                    ERREXIT(&src, JERR_WIDTH_OVERFLOW);
                JBLOCKARRAY to = (*src.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&src), target[ci], srcRow, 1, TRUE);
                JBLOCKARRAY from = (*band.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&band), encoded[ci], bandRow, 1, FALSE);
                for (int column = left; column <= right; ++column) {
                    if (!grid.at(column, row))
                        continue;
                    for (int across = 0; across < blocksAcross; ++across) {
                        const JDIMENSION srcColumn = JDIMENSION(column * blocksAcross + across);
                        const JDIMENSION bandColumn =
                            JDIMENSION((column - left) * blocksAcross + across);
                        if (srcColumn >= comp.width_in_blocks)
                            break;
                        if (bandColumn >= bandComp.width_in_blocks)
                            ERREXIT(&src, JERR_WIDTH_OVERFLOW);
                        std::memcpy(to[0][srcColumn], from[0][bandColumn], sizeof(JBLOCK));
                    }
                }
            }
        }
    }
}

// Encodes MCU columns left to right of MCU rows top to bottom from the composed picture with
// the source's parameters and hands the band's coefficients to take(band, coefficients).
template <typename Take>
void encodeBand(Transcode& t, jpeg_decompress_struct& src, jpeg::Compressor& bandOut,
                jpeg::Decompressor& bandIn, int top, int bottom, int left, int right,
                const Take& take) {
    const Grid& grid = *t.grid;
    // The band starts on an MCU corner, so its blocks lie on the source's block grid;
    // where it reaches the picture's right or bottom edge it ends there too, so the
    // encoder pads its last MCUs as it pads the whole picture's.
    const int x0 = left * grid.unitWidth;
    const int y0 = top * grid.unitHeight;
    const int x1 = std::min<qint64>(qint64(right + 1) * grid.unitWidth, src.image_width);
    const int y1 = std::min<qint64>(qint64(bottom + 1) * grid.unitHeight, src.image_height);

    bandOut.create();
    bandOut.writeTo(t.band);
    jpeg_copy_critical_parameters(&src, &bandOut);
    bandOut.image_width = JDIMENSION(x1 - x0);
    bandOut.image_height = JDIMENSION(y1 - y0);
    bandOut.in_color_space = JCS_EXT_BGR;
    bandOut.input_components = 3;
    bandOut.write_JFIF_header = FALSE;
    bandOut.write_Adobe_marker = FALSE;
    jpeg_start_compress(&bandOut, TRUE);
    while (bandOut.next_scanline < bandOut.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(
            t.pixels + (qsizetype(y0) + bandOut.next_scanline) * t.bytesPerLine + x0 * 3);
        jpeg_write_scanlines(&bandOut, &line, 1);
    }
    jpeg_finish_compress(&bandOut);
    jpeg_destroy_compress(&bandOut);

    bandIn.create();
    bandIn.readFrom(t.band);
    jpeg_read_header(&bandIn, TRUE);
    jvirt_barray_ptr* encoded = jpeg_read_coefficients(&bandIn);
    take(bandIn, encoded);
    jpeg_destroy_decompress(&bandIn);
}

// Calls work(i) for every i below count, on up to four threads (the calling one among them)
// when there is more than one; what one throws is thrown here once all are done.
template <typename Work> void forEachOnThreads(std::size_t count, const Work& work) {
    const std::size_t threads =
        std::min<std::size_t>({count, 4, std::max(1u, std::thread::hardware_concurrency())});
    std::atomic<std::size_t> next{0};
    onThreads(int(threads), [&](int) {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    });
}

// Calls band(top, bottom, left, right) for every band of changed MCUs: one per run of
// changed MCUs in an MCU row, a run going on over a few unchanged MCUs (their blocks are
// encoded but not used), so that the letters of a text line make one band rather than one
// each; runs of the same columns in the rows below make one band with it, so that a frame's
// edge column is one narrow band down the picture rather than one per row, and not one band
// as wide as the picture.
template <typename Band> void forEachBand(const Grid& grid, const Band& band) {
    struct Open {
        int top, left, right;
    };
    std::vector<Open> open;
    std::vector<Open> continued;
    for (int row = 0; row < grid.rows; ++row) {
        continued.clear();
        for (int left = 0; left < grid.columns; ++left) {
            if (!grid.at(left, row))
                continue;
            int right = left;
            for (int column = left + 1; column < grid.columns && column <= right + kRunGap + 1;
                 ++column) {
                if (grid.at(column, row))
                    right = column;
            }
            Open run{row, left, right};
            for (Open& above : open) {
                if (above.left == left && above.right == right && above.top >= 0) {
                    run.top = above.top;
                    above.top = -1; // continued in this row
                    break;
                }
            }
            continued.push_back(run);
            left = right;
        }
        for (const Open& above : open)
            if (above.top >= 0)
                band(above.top, row - 1, above.left, above.right);
        std::swap(open, continued);
    }
    for (const Open& above : open)
        band(above.top, grid.rows - 1, above.left, above.right);
}

// The blocks of the changed MCUs of one band in the order the scan codes them, dummy
// blocks past the picture's edges included as the encoder made them, into t.replacement
// and t.blocks.
void collectBandBlocks(Transcode& t, jpeg_decompress_struct& band, jvirt_barray_ptr* encoded,
                       int top, int bottom, int left, int right) {
    const Grid& grid = *t.grid;
    const auto& places = t.scan->blockPlaces();
    const bool single = places.size() == 1;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (!grid.at(column, row))
                continue;
            const size_t mcu = size_t(row) * size_t(grid.columns) + size_t(column);
            t.replacement[mcu] = std::int32_t(t.blocks.size() / places.size());
            for (const ScanIndex::BlockPlace& place : places) {
                const int ci = place.component;
                const int across = single ? 1 : band.comp_info[ci].h_samp_factor;
                const int down = single ? 1 : band.comp_info[ci].v_samp_factor;
                JBLOCKARRAY from = (*band.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&band), encoded[ci],
                    JDIMENSION((row - top) * down + place.down), 1, FALSE);
                const JDIMENSION x = JDIMENSION((column - left) * across + place.across);
                t.blocks.emplace_back();
                std::memcpy(t.blocks.back().data(), from[0][x], sizeof(JBLOCK));
            }
        }
    }
}

// Within a library call on src: fails the call (a jump) when a coefficient of arrays lies
// beyond what an encoder for 8-bit samples codes (DC beyond -1024..1023, AC beyond 10
// bits), since the library would code it without complaint into data no decoder reads.
void requireCodable(jpeg_decompress_struct& src, jvirt_barray_ptr* arrays) {
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info& comp = src.comp_info[ci];
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY line = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src),
                                                              arrays[ci], row, 1, FALSE);
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
                const JCOEF* block = line[0][x];
                if (block[0] < -1024 || block[0] > 1023)
                    ERREXIT(&src, JERR_BAD_DCT_COEF);
                for (int k = 1; k < DCTSIZE2; ++k)
                    if (block[k] < -1023 || block[k] > 1023)
                        ERREXIT(&src, JERR_BAD_DCT_COEF);
            }
        }
    }
}

// Within a library call: fails it when the coefficients check read from the written
// stream are not those of src's arrays, block for block.
void requireSame(jpeg_decompress_struct& src, jvirt_barray_ptr* arrays,
                 jpeg_decompress_struct& check, jvirt_barray_ptr* written) {
    if (check.num_components != src.num_components)
        ERREXIT(&src, JERR_BAD_DCT_COEF);
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info& comp = src.comp_info[ci];
        const jpeg_component_info& back = check.comp_info[ci];
        if (back.width_in_blocks != comp.width_in_blocks ||
            back.height_in_blocks != comp.height_in_blocks)
            ERREXIT(&src, JERR_BAD_DCT_COEF);
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY a = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src),
                                                           arrays[ci], row, 1, FALSE);
            JBLOCKARRAY b = (*check.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&check),
                                                             written[ci], row, 1, FALSE);
            if (std::memcmp(a[0][0], b[0][0], sizeof(JBLOCK) * comp.width_in_blocks) != 0)
                ERREXIT(&src, JERR_BAD_DCT_COEF);
        }
    }
}

// Encodes every band of changed MCUs from the composed picture. For the scan (forScan) the
// changed MCUs' blocks go to t.replacement and t.blocks, which has room for all of them,
// so nothing allocates between the jump and its target. Otherwise they replace the
// source's coefficients, which are written as a new stream with the standard tables (a
// code for every value requireCodable lets through) into t.out and read back to compare. False when
// the library refuses the source or a band, a warning included, or a coefficient is beyond what
// 8-bit samples give, or the stream does not read back to the coefficients written.
bool encodeBands(Transcode& t, bool forScan) {
    jpeg::LibraryCall call(jpeg::WarningPolicy::FailOnAny, kMaxScans);
    jpeg::Decompressor src(call);
    jpeg::Compressor bandOut(call);
    jpeg::Decompressor bandIn(call);
    jpeg::Compressor dst(call);
    jpeg::Decompressor check(call);
    const Grid& grid = *t.grid;
    try {
        call.run([&] {
            src.create();
            src.readFrom(*t.source);
            jpeg_read_header(&src, TRUE);
            jvirt_barray_ptr* coefficients = forScan ? nullptr : jpeg_read_coefficients(&src);
            forEachBand(grid, [&](int top, int bottom, int left, int right) {
                encodeBand(t, src, bandOut, bandIn, top, bottom, left, right,
                           [&](jpeg_decompress_struct& band, jvirt_barray_ptr* encoded) {
                               if (forScan)
                                   collectBandBlocks(t, band, encoded, top, bottom, left, right);
                               else
                                   copyBandBlocks(src, coefficients, band, encoded, grid, top,
                                                  bottom, left, right);
                           });
            });
            if (!forScan) {
                requireCodable(src, coefficients);
                dst.create();
                dst.writeTo(t.out, t.outRoom);
                jpeg_copy_critical_parameters(&src, &dst);
                dst.restart_interval = src.restart_interval;
                jpeg_write_coefficients(&dst, coefficients);
                jpeg_finish_compress(&dst);
                check.create();
                check.readFrom(t.out);
                jpeg_read_header(&check, TRUE);
                requireSame(src, coefficients, check, jpeg_read_coefficients(&check));
                jpeg_finish_decompress(&check);
                jpeg_finish_decompress(&src);
            }
        });
    } catch (const Error&) {
        return false;
    }
    return true;
}

// The library's standard Huffman tables for a scan of components: the first pair for the
// first component, the second for the others.
bool standardTables(Recoding& standard, size_t components) {
    if (!jpeg::standardHuffmanTables(standard.dcTables, standard.acTables))
        return false;
    standard.tables.assign(components, {1, 1});
    if (components > 0)
        standard.tables[0] = {0, 0};
    return standard.dcTables[0].present && standard.acTables[0].present;
}

// What splice() made of the source: how the stream was coded, or None and why not; None
// with the road Taken: the source's scan is not one the scan index reads, which the
// library's road may take.
struct Spliced {
    LosslessCoding coding = LosslessCoding::None;
    LosslessRoad road = LosslessRoad::Taken;
};

// The road that reads the source's scan itself: its codes are copied for every MCU that
// stays and the changed MCUs are coded with its own Huffman tables (CodesCopied). When those
// tables (made for that picture) lack a code a changed block needs, they are extended by the
// codes they lack (TablesExtended) where extendTables allows it; where they cannot be, every
// MCU is coded again with tables made for the output (TablesMade) with makeTables, else with
// the standard tables (StandardTables) or, with extendTables, by the usual encoder. A value
// no encoder for 8-bit samples makes, or an output whose coded MCUs do not read back as coded
// leave the picture to the usual encoder.
Spliced splice(Transcode& t, const JpegHeader& header, qint64 changedMcus, bool scanRead,
               const LosslessOptions& lossless) {
    ScanIndex& scan = *t.scan;
    if (!header.layoutTaken)
        return {}; // scans the index does not read: the library's road
    // A single scan whose data the index refuses is damaged: no road copies from it.
    if ((!scanRead &&
         !scan.read(header.layout, reinterpret_cast<const unsigned char*>(t.source->constData()),
                    size_t(t.source->size()), t.scanOptions)) ||
        scan.mcuColumns() != t.grid->columns || scan.mcuRows() != t.grid->rows)
        return {LosslessCoding::None, LosslessRoad::Unreadable};
    if (!scan.valuesCodable())
        return {LosslessCoding::None, LosslessRoad::Unreadable};
    t.replacement.assign(size_t(scan.mcuCount()), -1);
    t.blocks.clear();
    t.blocks.reserve(size_t(changedMcus) * size_t(scan.blocksPerMcu()));
    if (!encodeBands(t, true))
        return {LosslessCoding::None, LosslessRoad::Unreadable};
    auto madeTables = [&]() -> Spliced {
        if (jpeg::writeStreamWithOwnTables(scan, t.replacement, t.blocks, t.spliced))
            return {LosslessCoding::TablesMade, LosslessRoad::Taken};
        return {LosslessCoding::None, LosslessRoad::Unreadable};
    };
    if (!lossless.extendTables) {
        if (jpeg::writeStream(scan, t.replacement, t.blocks, t.spliced))
            return {LosslessCoding::CodesCopied, LosslessRoad::Taken};
        if (lossless.makeTables)
            return madeTables();
        Recoding standard;
        if (standardTables(standard, header.layout.components.size()) &&
            jpeg::writeStream(scan, t.replacement, t.blocks, t.spliced, &standard))
            return {LosslessCoding::StandardTables, LosslessRoad::Taken};
        return {LosslessCoding::None, LosslessRoad::Unreadable};
    }
    Recoding extended;
    switch (jpeg::extendTables(scan, t.replacement, t.blocks, extended)) {
    case jpeg::Extension::NotNeeded:
        if (jpeg::writeStream(scan, t.replacement, t.blocks, t.spliced))
            return {LosslessCoding::CodesCopied, LosslessRoad::Taken};
        break;
    case jpeg::Extension::Extended:
        if (jpeg::writeStream(scan, t.replacement, t.blocks, t.spliced, &extended))
            return {LosslessCoding::TablesExtended, LosslessRoad::Taken};
        break;
    case jpeg::Extension::NoRoom:
        if (lossless.makeTables)
            return madeTables();
        return {LosslessCoding::None, LosslessRoad::TablesFull};
    case jpeg::Extension::Uncodable:
        break;
    }
    return {LosslessCoding::None, LosslessRoad::Unreadable};
}

QImage asBgr888(const QImage& image) {
    return image.format() == QImage::Format_BGR888 ? image
                                                   : image.convertToFormat(QImage::Format_BGR888);
}

Grid gridOf(const JpegHeader& header) {
    Grid grid;
    const bool grey = header.components == 1;
    grid.unitWidth = grey ? 8 : header.maxH * 8;
    grid.unitHeight = grey ? 8 : header.maxV * 8;
    grid.columns = int((qint64(header.width) + grid.unitWidth - 1) / grid.unitWidth);
    grid.rows = int((qint64(header.height) + grid.unitHeight - 1) / grid.unitHeight);
    grid.changed.assign(size_t(grid.columns) * size_t(grid.rows), 0);
    return grid;
}

bool isGrey(const JpegHeader& header) {
    return header.space == JCS_GRAYSCALE && header.components == 1;
}

// True when a Huffman table the scan codes with lacks symbols a block may need (DC: the
// categories 0 to 11; AC: the 162 symbols of blocks of 8-bit samples) and has no code left
// below 16 bits to append them with, as the tables made for a picture often are.
bool tablesLackRoom(const jpeg::ScanLayout& layout) {
    for (const auto& c : layout.components) {
        for (const bool dc : {true, false}) {
            const jpeg::HuffmanTable& table =
                dc ? layout.dcTables[size_t(c.dc)] : layout.acTables[size_t(c.ac)];
            jpeg::CanonicalCodes codes;
            if (!table.present || !jpeg::deriveCodes(table, codes))
                return true;
            std::array<bool, 256> has{};
            for (int i = 0; i < codes.count; ++i)
                has[table.values[size_t(i)]] = true;
            int lacking = 0;
            for (int run = 0; run < 16; ++run)
                for (int size = dc ? 0 : 1; size <= (dc ? 11 : 10); ++size)
                    lacking += (dc ? run == 0 : true) && !has[size_t(dc ? size : run << 4 | size)];
            if (!dc)
                lacking += !has[0x00] + !has[0xF0]; // end of block, a run of sixteen zeros
            jpeg::HuffmanTable probe = table;
            const std::uint8_t one = 0;
            if (lacking > 0 && !jpeg::extendTable(probe, &one, 1))
                return true;
        }
    }
    return false;
}

// Whether the source its header describes allows the perfect turn for orientation.
bool perfectlyTurned(const JpegHeader& header, int orientation) {
    const bool grey = header.components == 1;
    return jpeg::perfectTurn(orientation, header.width, header.height, grey ? 8 : header.maxH * 8,
                             grey ? 8 : header.maxV * 8);
}

// Taken when the road can write the source its header describes, else why not.
LosslessRoad headerRoad(const JpegHeader& header) {
    if (!header.sequentialHuffman || !header.eightBit)
        return LosslessRoad::Progressive;
    if (!header.quantUsable)
        return LosslessRoad::Unreadable;
    if (!isGrey(header) && !(header.space == JCS_YCbCr && header.components == 3))
        return LosslessRoad::ColourSpace;
    return LosslessRoad::Taken;
}

// The part of both roads after the changed MCUs are marked in grid: the stream written
// from the source's bytes and after (the composed picture, BGR888), with the scan the
// caller read already (or null to read it here with options).
LosslessResult writeChanged(const QByteArray& sourceBytes, const JpegHeader& header,
                            const Grid& grid, const QImage& after, ScanIndex* scanRead,
                            const ScanReadOptions& options, const LosslessOptions& lossless,
                            LosslessResult result) {
    if (double(result.changedMcus) > LosslessMostOfPicture * double(result.allMcus)) {
        result.road = LosslessRoad::WholePicture;
        return result;
    }
    if (isGrey(header) && colourInChangedGrey(after, grid)) {
        result.road = LosslessRoad::ColourOnGrey;
        return result;
    }

    Transcode t;
    t.source = &sourceBytes;
    t.pixels = after.constBits();
    t.bytesPerLine = after.bytesPerLine();
    t.grid = &grid;
    if (scanRead)
        t.scan = scanRead;
    t.scanOptions = options;
    const Spliced spliced = splice(t, header, result.changedMcus, scanRead != nullptr, lossless);
    result.coding = spliced.coding;
    if (result.coding != LosslessCoding::None) {
        result.jpeg = std::move(t.spliced);
        result.road = LosslessRoad::Taken;
        return result;
    }
    if (spliced.road != LosslessRoad::Taken) {
        result.road = spliced.road;
        return result;
    }
    t.ownScan = ScanIndex(); // its copy of the data is not needed any more
    t.spliced = QByteArray();
    t.outRoom = sourceBytes.size() + (qsizetype(1) << 16);
    const bool written = encodeBands(t, false);
    if (written) {
        result.coding = LosslessCoding::Library;
        result.jpeg = std::move(t.out);
    }
    result.road = written ? LosslessRoad::Taken : LosslessRoad::Unreadable;
    return result;
}

// The road for a source given by its bytes.
LosslessResult encodeLossless(const QByteArray& sourceBytes, const QImage& composed,
                              const QImage& loaded, const ScanReadOptions& options,
                              const LosslessOptions& lossless);

} // namespace

QImage keepLoadedBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return QImage();
    QImage copy = BitmapMemory::allocate(bitmap.size(), bitmap.format());
    if (copy.isNull())
        return QImage(); // no memory for it: the road decodes the source again instead
    const qsizetype bytes = std::min(copy.bytesPerLine(), bitmap.bytesPerLine());
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(copy.scanLine(y), bitmap.constScanLine(y), size_t(bytes));
    return copy;
}

FileStamp fileStamp(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.known = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.seconds = qint64(st.st_mtim.tv_sec);
    stamp.nanoseconds = qint64(st.st_mtim.tv_nsec);
    return stamp;
}

LosslessRoad losslessHeaderRoad(const QByteArray& bytes, int orientation,
                                const LosslessOptions& lossless) {
    JpegHeader header;
    if (!jpeg::readJpegHeader(bytes, header))
        return LosslessRoad::NotJpegSource;
    const bool turned = orientation >= 2 && orientation <= 8;
    if (turned && !(lossless.turn && perfectlyTurned(header, orientation)))
        return LosslessRoad::Orientation;
    const LosslessRoad road = headerRoad(header);
    if (road != LosslessRoad::Taken)
        return road;
    try {
        decoding::checkBitmapSize(header.width, header.height, 24, "JPEG");
    } catch (const Error&) {
        return LosslessRoad::Unreadable;
    }
    // A turned source is written anew with the standard tables, which have every code.
    if (!turned && lossless.extendTables && !lossless.makeTables && header.layoutTaken &&
        tablesLackRoom(header.layout))
        return LosslessRoad::TablesFull;
    return LosslessRoad::Taken;
}

const char* losslessJpegKey() {
    return "jpeg.lossless";
}

const char* losslessTablesKey() {
    return "jpeg.lossless.extendtables";
}

const char* losslessMakeTablesKey() {
    return "jpeg.lossless.maketables";
}

const char* losslessTurnKey() {
    return "jpeg.lossless.turn";
}

LosslessOptions losslessOptions(const WatermarkSettings& settings) {
    LosslessOptions options;
    options.extendTables = settings.boolean(losslessTablesKey());
    options.makeTables = settings.boolean(losslessMakeTablesKey());
    options.turn = settings.boolean(losslessTurnKey());
    return options;
}

LosslessRoad losslessSettingsRoad(const WatermarkSettings& settings) {
    if (!settings.boolean(losslessJpegKey()))
        return LosslessRoad::SwitchedOff;
    // The invisible mark changes every block.
    if (settings.boolean("mark.invisible"))
        return LosslessRoad::WholePicture;
    const bool text = settings.boolean("showtext");
    const bool graphic = settings.boolean("showpic");
    if ((text && settings.boolean("text.tile")) ||
        (graphic && (settings.boolean("pic.tile") || settings.boolean("adjustwatermarkSize"))))
        return LosslessRoad::WholePicture;
    // A resized or sharpened output keeps none of the source's blocks.
    if (settings.integer("resize.mode") != 0 || settings.integer("sharpen.amount") > 0)
        return LosslessRoad::WholePicture;
    return LosslessRoad::Taken;
}

LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded) {
    return encodeJpegLossless(sourceBytes, composed, loaded, ScanReadOptions());
}

LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded, const ScanReadOptions& options) {
    return encodeLossless(sourceBytes, composed, loaded, options, LosslessOptions());
}

LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded, const LosslessOptions& lossless) {
    return encodeLossless(sourceBytes, composed, loaded, ScanReadOptions(), lossless);
}

namespace {

LosslessResult encodeLossless(const QByteArray& sourceBytes, const QImage& composed,
                              const QImage& loaded, const ScanReadOptions& options,
                              const LosslessOptions& lossless) {
    LosslessResult result;
    JpegHeader header;
    if (composed.isNull() || !jpeg::readJpegHeader(sourceBytes, header)) {
        result.road = LosslessRoad::NotJpegSource;
        return result;
    }
    result.road = headerRoad(header);
    if (result.road != LosslessRoad::Taken)
        return result;
    if (composed.width() != int(header.width) || composed.height() != int(header.height)) {
        result.road = LosslessRoad::SizeChanged;
        return result;
    }
    const std::unique_ptr<ImageMetadata> metadata = ImageMetadata::readBytes(sourceBytes);
    const int orientation = metadata ? metadata->exifOrientation() : 0;
    if (orientation >= 2 && orientation <= 8) {
        result.road = LosslessRoad::Orientation;
        return result;
    }

    QImage before;
    if (loaded.isNull()) {
        try {
            before = decodeJpeg(sourceBytes, 1);
        } catch (const Error&) {
            result.road = LosslessRoad::Unreadable;
            return result;
        }
    } else {
        before = asBgr888(loaded);
    }
    const QImage after = asBgr888(composed);
    if (before.size() != after.size()) {
        result.road = LosslessRoad::SizeChanged;
        return result;
    }

    Grid grid = gridOf(header);
    result.allMcus = qint64(grid.columns) * grid.rows;
    result.changedMcus = markChanges(after, before, grid);
    before = QImage(); // the comparison is done; its memory is not needed for writing
    return writeChanged(sourceBytes, header, grid, after, nullptr, options, lossless,
                        std::move(result));
}

} // namespace

// ---- A source loaded in part ----

struct PartialJpeg::State {
    QByteArray bytes;
    JpegHeader header;
    ScanIndex scan;
    Recoding standard;
    Grid grid; // changed: unused; the MCUs' size and count
    int width = 0;
    int height = 0;
    // Per MCU: where its pixels as decoded are kept, or -1 while it is not decoded.
    std::vector<std::int32_t> kept;
    std::vector<uchar> keptPixels; // unitWidth x unitHeight x 3 bytes per decoded MCU
    qint64 decoded = 0;

    size_t slotBytes() const { return size_t(grid.unitWidth) * size_t(grid.unitHeight) * 3; }
    // The MCU's pixels on the picture.
    QRect mcuRect(int column, int row) const {
        const int x = column * grid.unitWidth;
        const int y = row * grid.unitHeight;
        return QRect(x, y, std::min(grid.unitWidth, width - x),
                     std::min(grid.unitHeight, height - y));
    }
};

PartialJpeg::PartialJpeg() : d(std::make_unique<State>()) {}
PartialJpeg::~PartialJpeg() = default;

std::shared_ptr<PartialJpeg> PartialJpeg::open(const QByteArray& bytes, int orientation) {
    return open(bytes, orientation, ScanReadOptions());
}

std::shared_ptr<PartialJpeg> PartialJpeg::open(const QByteArray& bytes, int orientation,
                                               const ScanReadOptions& options) {
    return open(bytes, orientation, options, LosslessOptions());
}

std::shared_ptr<PartialJpeg> PartialJpeg::open(const QByteArray& bytes, int orientation,
                                               const ScanReadOptions& options,
                                               const LosslessOptions& lossless) {
    // Decided from the headers before any of the coded data is read (or turned).
    if (losslessHeaderRoad(bytes, orientation, lossless) != LosslessRoad::Taken)
        return nullptr;
    std::shared_ptr<PartialJpeg> source(new PartialJpeg());
    State& s = *source->d;
    const bool turned = orientation >= 2 && orientation <= 8;
    // The index's road of the turn knows the turned stream's index as it writes it.
    jpeg::TurnedIndex turnedIndex;
    if (turned) {
        if (!lossless.turn || !jpeg::turnUpright(bytes, orientation, s.bytes, {}, &turnedIndex))
            return nullptr;
    } else {
        s.bytes = bytes;
    }
    if (!jpeg::readJpegHeader(s.bytes, s.header) || headerRoad(s.header) != LosslessRoad::Taken ||
        !s.header.layoutTaken)
        return nullptr;
    try {
        decoding::checkBitmapSize(s.header.width, s.header.height, 24, "JPEG");
    } catch (const Error&) {
        return nullptr; // the loader says why
    }
    if (turnedIndex.made)
        s.scan = std::move(turnedIndex.index);
    else if (!s.scan.read(s.header.layout,
                          reinterpret_cast<const unsigned char*>(s.bytes.constData()),
                          size_t(s.bytes.size()), options))
        return nullptr;
    if (!s.scan.valuesCodable() || !standardTables(s.standard, s.header.layout.components.size()))
        return nullptr;
    s.grid = gridOf(s.header);
    s.grid.changed.clear();
    if (s.scan.mcuColumns() != s.grid.columns || s.scan.mcuRows() != s.grid.rows)
        return nullptr;
    s.width = int(s.header.width);
    s.height = int(s.header.height);
    s.kept.assign(size_t(s.grid.columns) * size_t(s.grid.rows), -1);
    return source;
}

QImage PartialJpeg::newBitmap() const {
    // Decoded only under the watermark: memory for those parts only.
    return BitmapMemory::allocateSparse(QSize(d->width, d->height), QImage::Format_BGR888);
}

void PartialJpeg::prepare(QImage& canvas, const QRect& area) {
    prepare(canvas, std::vector<QRect>{area});
}

void PartialJpeg::prepare(QImage& canvas, const std::vector<QRect>& areas) {
    State& s = *d;
    if (canvas.size() != QSize(s.width, s.height) || canvas.format() != QImage::Format_BGR888)
        throw Error(ErrorKind::Failed, QStringLiteral("JPEG: the bitmap is not the one loaded"));
    const Grid& g = s.grid;
    // Per area with an MCU not decoded yet: its MCUs, and the region decoded for them, with
    // one MCU more on every side where the picture goes on.
    struct Part {
        int left, top, right, bottom;
        int regionLeft, regionTop, regionRight, regionBottom;
        QImage pixels;
        bool decoded = false;
    };
    std::vector<Part> parts;
    for (const QRect& area : areas) {
        const QRect on = area & QRect(0, 0, s.width, s.height);
        if (on.isEmpty())
            continue;
        Part p{};
        p.left = on.left() / g.unitWidth;
        p.right = on.right() / g.unitWidth;
        p.top = on.top() / g.unitHeight;
        p.bottom = on.bottom() / g.unitHeight;
        bool missing = false;
        for (int row = p.top; row <= p.bottom && !missing; ++row)
            for (int column = p.left; column <= p.right && !missing; ++column)
                missing = s.kept[size_t(row) * size_t(g.columns) + size_t(column)] < 0;
        if (!missing)
            continue;
        p.regionLeft = std::max(0, p.left - 1);
        p.regionTop = std::max(0, p.top - 1);
        p.regionRight = std::min(g.columns - 1, p.right + 1);
        p.regionBottom = std::min(g.rows - 1, p.bottom + 1);
        parts.push_back(std::move(p));
    }
    // The regions are read from the index and decoded apart (only read: any thread), then
    // copied in one after the other.
    auto decode = [&s](Part& p) {
        QByteArray region;
        if (!jpeg::writeRegion(s.scan, p.regionLeft, p.regionTop, p.regionRight, p.regionBottom,
                               s.standard, region))
            return;
        p.pixels = decodeJpeg(region, 1);
        const QRect regionRect =
            s.mcuRect(p.regionLeft, p.regionTop).united(s.mcuRect(p.regionRight, p.regionBottom));
        p.decoded = p.pixels.size() == regionRect.size();
    };
    forEachOnThreads(parts.size(), [&](std::size_t i) { decode(parts[i]); });
    uchar* bits = canvas.bits();
    const qsizetype stride = canvas.bytesPerLine();
    const size_t slot = s.slotBytes();
    for (const Part& p : parts) {
        if (!p.decoded)
            throw Error(ErrorKind::Damaged,
                        QStringLiteral("JPEG: a part of the picture cannot be decoded"));
        const QRect regionRect =
            s.mcuRect(p.regionLeft, p.regionTop).united(s.mcuRect(p.regionRight, p.regionBottom));
        for (int row = p.top; row <= p.bottom; ++row) {
            for (int column = p.left; column <= p.right; ++column) {
                std::int32_t& kept = s.kept[size_t(row) * size_t(g.columns) + size_t(column)];
                if (kept >= 0)
                    continue; // decoded before, and maybe drawn on since
                const QRect mcu = s.mcuRect(column, row);
                kept = std::int32_t(s.keptPixels.size() / slot);
                s.keptPixels.resize(s.keptPixels.size() + slot);
                uchar* keep = s.keptPixels.data() + size_t(kept) * slot;
                const size_t rowBytes = size_t(mcu.width()) * 3;
                for (int y = 0; y < mcu.height(); ++y) {
                    const uchar* from = p.pixels.constScanLine(mcu.y() - regionRect.y() + y) +
                                        (mcu.x() - regionRect.x()) * 3;
                    std::memcpy(bits + (mcu.y() + y) * stride + mcu.x() * 3, from, rowBytes);
                    std::memcpy(keep + size_t(y) * size_t(g.unitWidth) * 3, from, rowBytes);
                }
                ++s.decoded;
            }
        }
    }
}

QImage PartialJpeg::completed(const QImage& canvas) const {
    const State& s = *d;
    if (canvas.size() != QSize(s.width, s.height) || canvas.format() != QImage::Format_BGR888)
        throw Error(ErrorKind::Failed, QStringLiteral("JPEG: the bitmap is not the one loaded"));
    if (s.decoded == allMcus())
        return canvas;
    // The whole picture decoded, with the MCUs decoded before (and drawn on) over it.
    QImage whole = decodeJpeg(s.bytes, 1);
    const Grid& g = s.grid;
    for (int row = 0; row < g.rows; ++row) {
        for (int column = 0; column < g.columns; ++column) {
            if (s.kept[size_t(row) * size_t(g.columns) + size_t(column)] < 0)
                continue;
            const QRect mcu = s.mcuRect(column, row);
            for (int y = mcu.top(); y <= mcu.bottom(); ++y)
                std::memcpy(whole.scanLine(y) + mcu.x() * 3, canvas.constScanLine(y) + mcu.x() * 3,
                            size_t(mcu.width()) * 3);
        }
    }
    return whole;
}

const QByteArray& PartialJpeg::bytes() const {
    return d->bytes;
}

qint64 PartialJpeg::decodedMcus() const {
    return d->decoded;
}

qint64 PartialJpeg::allMcus() const {
    return qint64(d->grid.columns) * d->grid.rows;
}

LosslessResult encodeJpegLossless(PartialJpeg& source, const QImage& composed,
                                  const LosslessOptions& lossless) {
    PartialJpeg::State& s = *source.d;
    LosslessResult result;
    if (composed.size() != QSize(s.width, s.height) || composed.format() != QImage::Format_BGR888) {
        result.road = LosslessRoad::SizeChanged;
        return result;
    }
    Grid grid = s.grid;
    grid.changed.assign(size_t(grid.columns) * size_t(grid.rows), 0);
    const size_t slot = s.slotBytes();
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const size_t mcu = size_t(row) * size_t(grid.columns) + size_t(column);
            if (s.kept[mcu] < 0)
                continue;
            const QRect r = s.mcuRect(column, row);
            const uchar* keep = s.keptPixels.data() + size_t(s.kept[mcu]) * slot;
            for (int y = 0; y < r.height(); ++y) {
                if (std::memcmp(composed.constScanLine(r.y() + y) + r.x() * 3,
                                keep + size_t(y) * size_t(grid.unitWidth) * 3,
                                size_t(r.width()) * 3) != 0) {
                    grid.changed[mcu] = 1;
                    ++result.changedMcus;
                    break;
                }
            }
        }
    }
    result.allMcus = qint64(grid.columns) * grid.rows;
    result.road = LosslessRoad::Taken;
    return writeChanged(s.bytes, s.header, grid, composed, &s.scan, ScanReadOptions(), lossless,
                        std::move(result));
}

} // namespace tessarin
