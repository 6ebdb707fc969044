// The writers of TIFF and JPEG files and the JPEG comment, byte for byte and read back by
// the codec libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include "TestSupport.h"
#include "WriterTestSupport.h"
#include "core/Error.h"
#include "picturefiles/Bmp2Tiff.h"
#include "picturefiles/JPGComment.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// ---------------------------------------------------------------------------
// TIFF

struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    // The value itself if it fits into four bytes, otherwise the file offset where the values lie.
    quint32 value;
};

// The directory as written: entries in file order, values of single SHORTs unpacked.
std::vector<TiffEntry> tiffDirectory(const QByteArray& file) {
    const quint32 at = le32(file, 4);
    std::vector<TiffEntry> entries;
    const int count = le16(file, at);
    for (int i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count. With the directory at 58, entry 1 starts
        // at 58 + 2 + 12 = 72.
        const qsizetype e = at + 2 + 12 * i;
        TiffEntry entry{le16(file, e), le16(file, e + 2), le32(file, e + 4), le32(file, e + 8)};
        if (entry.type == 3 && entry.count == 1)
            entry.value = le16(file, e + 8);
        entries.push_back(entry);
    }
    return entries;
}

TiffEntry entryOf(const std::vector<TiffEntry>& entries, quint16 tag) {
    for (const TiffEntry& e : entries) {
        if (e.tag == tag)
            return e;
    }
    // The failure is recorded but the test goes on with a zeroed entry, so the caller's own
    // comparison may fail as well.
    ADD_FAILURE() << "no tag " << tag;
    return {};
}

// libtiff's plain message handlers get no user pointer, so collectTiffMessage has to hand its
// texts to readTiff through a global.
QStringList g_tiffMessages;

void collectTiffMessage(const char* module, const char* format, va_list args) {
    char text[512];
    // Longer messages are cut to fit the buffer, including the closing zero.
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffMessages << QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : ""),
                                                   QString::fromUtf8(text));
}

struct TiffPicture {
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    // -1 marks "not read", because 0 is a valid value here (white is zero).
    int photometric = -1;
    std::vector<uint32_t> raster; // ABGR as libtiff packs it, top row first
};

// Reads a TIFF file with libtiff; every warning and error libtiff reports fails the test.
TiffPicture readTiff(const QString& path) {
    g_tiffMessages.clear();
    // The handlers are global to libtiff. Both old ones are put back below, so a return added in
    // between would leave the collector installed for later tests.
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(collectTiffMessage);
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(collectTiffMessage);
    TiffPicture picture;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r")) {
        uint32_t w = 0, h = 0;
        uint16_t bps = 0, spp = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // Bits per sample and samples per pixel may be left out of a bilevel file; the defaulted
        // call then gives 1 for each.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        picture = {int(w), int(h), bps, spp, photometric, {}};
        picture.raster.resize(size_t(w) * h);
        // Asking for top-left makes row 0 the top one; libtiff's plain call starts at the bottom.
        // On failure the raster is emptied, so the size check in the test stops before any pixel
        // is compared.
        if (!TIFFReadRGBAImageOriented(tif, w, h, picture.raster.data(), ORIENTATION_TOPLEFT, 0))
            picture.raster.clear();
        TIFFClose(tif);
    }
    TIFFSetWarningHandler(oldWarning);
    TIFFSetErrorHandler(oldError);
    // Checked last, when the file is closed and the handlers are restored. If TIFFOpen failed, the
    // picture still has its zero size and the caller's size checks fail too.
    EXPECT_TRUE(g_tiffMessages.isEmpty()) << g_tiffMessages.join(QLatin1Char('\n')).toStdString();
    return picture;
}

struct TiffCase {
    const char* name;
    // A function, so that a picture is built when its own test runs and not while the table of
    // cases is set up.
    std::function<QImage()> picture;
    // The depth asked of the writer. The three fields after it are what the file must really
    // contain, which can differ: palette4IndexTooHigh asks for 4 bits and expects 8.
    int fileBitDepth;
    int bitsPerSample;
    int samplesPerPixel;
    int photometric;
};

// GoogleTest finds this overload by the argument's type and shows the case's name instead of a
// dump of the struct's bytes.
void PrintTo(const TiffCase& c, std::ostream* os) {
    *os << c.name;
}

class TiffLayoutTest : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffLayoutTest, LibtiffReadsEveryPixelBackWithoutComplaint) {
    const TiffCase& c = GetParam();
    const QImage picture = c.picture();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    WriteTiff(path, picture, c.fileBitDepth);
    // Ties the file to the in-memory encoder, so the layout tests below, which look at encodeTiff
    // alone, hold for written files as well.
    EXPECT_EQ(readBytes(path), encodeTiff(picture, c.fileBitDepth));

    const TiffPicture read = readTiff(path);
    // Size mismatches end the test here, because the loops below index the raster with the source
    // picture's width and height.
    ASSERT_EQ(read.width, picture.width());
    ASSERT_EQ(read.height, picture.height());
    EXPECT_EQ(read.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(read.samplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(read.photometric, c.photometric);
    ASSERT_EQ(read.raster.size(), size_t(picture.width()) * size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t p = read.raster[size_t(y) * picture.width() + x];
            // qRgb sets alpha to 255, so the alpha libtiff delivers plays no part in the
            // comparison.
            const QRgb got = qRgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
            ASSERT_EQ(got, opaque(picture.pixel(x, y))) << x << "," << y;
        }
    }
    const auto entries = tiffDirectory(encodeTiff(picture, c.fileBitDepth));
    EXPECT_EQ(le32(encodeTiff(picture, c.fileBitDepth), 4) % 2, 0u) << "directory on a word";
    EXPECT_EQ(entryOf(entries, 305).count, 9u); // "Tessarin" and its zero
}

QImage monoWithColours(QRgb zero, QRgb one) {
    // 13 pixels take two bytes with three bits left over, so the end of each row is tested with a
    // partly used byte. The colour table set next decides which kind of file is expected: white
    // and black give a bilevel one, two other colours a palette.
    QImage mono = varied(QImage::Format_Mono, 13, 5);
    mono.setColorTable({zero, one});
    return mono;
}

QImage indexedWithHighIndex() {
    QImage indexed = indexedWith(16, 7, 3);
    indexed.setColor(200, qRgb(1, 2, 3)); // grows the table
    // Four bits reach index 15 at most, so a single pixel with index 200 must turn the requested
    // 4-bit file into an 8-bit one.
    indexed.setPixel(3, 1, 200);
    return indexed;
}

// The numbers in a case are the requested depth, then the expected bits per sample, samples per
// pixel and photometric code: 0 white is zero, 1 black is zero, 2 RGB, 3 palette. A coloured
// one-bit picture is expected as a 4-bit palette, since baseline TIFF has palettes of 4 or 8 bits
// only. The odd widths in the 4-bit cases leave half a byte at the end of each row, and 70000
// pixels exceed what a SHORT can hold.
INSTANTIATE_TEST_SUITE_P(
    Formats, TiffLayoutTest,
    ::testing::Values(
        TiffCase{"bilevel", [] { return varied(QImage::Format_Mono, 13, 5); }, 0, 1, 1, 1},
        TiffCase{"bilevelLsb", [] { return varied(QImage::Format_MonoLSB, 13, 5); }, 0, 1, 1, 1},
        TiffCase{"bilevelWhiteIsZero",
                 [] { return monoWithColours(qRgb(255, 255, 255), qRgb(0, 0, 0)); }, 0, 1, 1, 0},
        TiffCase{"oneBitColoured",
                 [] { return monoWithColours(qRgb(200, 10, 10), qRgb(10, 10, 200)); }, 0, 4, 1, 3},
        TiffCase{"palette8", [] { return varied(QImage::Format_Indexed8, 9, 4); }, 0, 8, 1, 3},
        TiffCase{"palette8ShortTable", [] { return indexedWith(5, 6, 3); }, 0, 8, 1, 3},
        TiffCase{"palette4OddWidth", [] { return indexedWith(16, 7, 3); }, 4, 4, 1, 3},
        TiffCase{"palette4WidthFive", [] { return indexedWith(11, 5, 2); }, 4, 4, 1, 3},
        TiffCase{"palette4IndexTooHigh", indexedWithHighIndex, 4, 8, 1, 3},
        TiffCase{"grayscale8", [] { return varied(QImage::Format_Grayscale8, 6, 3); }, 0, 8, 1, 3},
        TiffCase{"rgb555", [] { return varied(QImage::Format_RGB555, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"rgb565", [] { return varied(QImage::Format_RGB16, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"bgr888", [] { return varied(QImage::Format_BGR888, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"rgb888", [] { return varied(QImage::Format_RGB888, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"rgb32", [] { return varied(QImage::Format_RGB32, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"argb32", [] { return varied(QImage::Format_ARGB32, 5, 3); }, 0, 8, 3, 2},
        TiffCase{"wide", [] { return varied(QImage::Format_BGR888, 70000, 2); }, 0, 8, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffBytes, RgbPictureOfThreeByTwoIsLaidOutBlockByBlock) {
    QImage picture(3, 2, QImage::Format_BGR888);
    // Red changes with the column, green with the row and blue with both, so swapped channels,
    // rows or columns show up. Pixel (2, 1), for example, is (21, 101, 205).
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, qRgb(10 * x + 1, 100 + y, 200 + x + 3 * y));
    }
    const QByteArray file = encodeTiff(picture);
    EXPECT_EQ(file.left(4), QByteArray("II\x2a\x00", 4));
    // Resolutions are stored as a numerator and a denominator: 877 / 10 is 87.7 pixels per inch,
    // the inch coming from tag 296 with value 2.
    EXPECT_EQ(le32(file, 8), 877u); // X resolution
    EXPECT_EQ(le32(file, 12), 10u);
    EXPECT_EQ(le32(file, 16), 877u); // Y resolution
    EXPECT_EQ(le32(file, 20), 10u);
    EXPECT_EQ(file.mid(24, 6), QByteArray("\x08\x00\x08\x00\x08\x00", 6));
    EXPECT_EQ(file.mid(30, 9), QByteArray("Tessarin\0", 9));
    // 8 bytes of header, 16 for two resolutions, 6 for the sample sizes and 9 for the name: 39.
    const qsizetype pixels = 39;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Rows follow each other without a gap: 3 pixels take 9 bytes, while a QImage scan
            // line is padded to 12. The file has red first, the BGR888 picture blue first.
            const qsizetype at = pixels + 9 * y + 3 * x;
            EXPECT_EQ(static_cast<uchar>(file[at]), 10 * x + 1);
            EXPECT_EQ(static_cast<uchar>(file[at + 1]), 100 + y);
            EXPECT_EQ(static_cast<uchar>(file[at + 2]), 200 + x + 3 * y);
        }
    }
    // 18 bytes of pixels end at 57; the directory follows on the next even offset.
    const quint32 directory = le32(file, 4);
    EXPECT_EQ(directory, 58u);
    // The filler byte between the pixels and the directory has to be zero.
    EXPECT_EQ(file[57], '\0');
    // The directory is a two-byte count, 15 entries of 12 bytes and a four-byte link, so the file
    // ends at 58 + 2 + 180 + 4 = 244. The link is zero because no further directory follows.
    EXPECT_EQ(file.size(), 58 + 2 + 15 * 12 + 4);
    EXPECT_EQ(le32(file, file.size() - 4), 0u);

    const auto entries = tiffDirectory(file);
    std::vector<int> tags;
    for (const auto& e : entries)
        tags.push_back(e.tag);
    // The exact list also fixes the ascending order of tags that TIFF demands; a new tag has to be
    // added at its sorted place.
    EXPECT_EQ(tags, (std::vector<int>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283,
                                      284, 296, 305}));
    // Tags 258, 282, 283 and 305 have values too long for the entry, so they hold offsets. These
    // must lead to the blocks checked above, at 24, 8, 16 and 30.
    EXPECT_EQ(entryOf(entries, 256).value, 3u);
    EXPECT_EQ(entryOf(entries, 257).value, 2u);
    EXPECT_EQ(entryOf(entries, 258).count, 3u);
    EXPECT_EQ(entryOf(entries, 258).value, 24u);
    EXPECT_EQ(entryOf(entries, 262).value, 2u);
    EXPECT_EQ(entryOf(entries, 273).value, 39u);
    EXPECT_EQ(entryOf(entries, 277).value, 3u);
    EXPECT_EQ(entryOf(entries, 278).value, 2u);
    EXPECT_EQ(entryOf(entries, 279).value, 18u);
    EXPECT_EQ(entryOf(entries, 282).value, 8u);
    EXPECT_EQ(entryOf(entries, 283).value, 16u);
    EXPECT_EQ(entryOf(entries, 284).value, 1u);
    EXPECT_EQ(entryOf(entries, 296).value, 2u);
    EXPECT_EQ(entryOf(entries, 305).value, 30u);
}

struct PaletteLayoutCase {
    int fileBitDepth;
    // Three components of two bytes for each possible index: 3 * 2 * 256 = 1536 bytes at 8 bits
    // and 3 * 2 * 16 = 96 at 4 bits. The count is in SHORTs, so it is half of that.
    int colourMapBytes;
    quint32 colourMapCount;
};

class TiffPaletteBytes : public ::testing::TestWithParam<PaletteLayoutCase> {};

TEST_P(TiffPaletteBytes, ColourMapFollowsTheHeaderWithComponentsInTheHighByte) {
    const auto& c = GetParam();
    const QImage picture = indexedWith(16, 4, 3);
    const QByteArray file = encodeTiff(picture, c.fileBitDepth);
    // One colour takes six bytes, so 1536 bytes make 256 entries and 96 bytes make 16.
    const int entries = c.colourMapBytes / 6;
    for (int i = 0; i < entries; ++i) {
        // The map has its full length whatever the picture's own table holds; entries beyond that
        // table are expected to be black.
        const QRgb colour = i < picture.colorCount() ? picture.color(i) : 0;
        // The map is three runs, first the reds, then the greens, then the blues. A component goes
        // into the high byte with a zero low byte, so 255 is stored as 0xFF00.
        EXPECT_EQ(le16(file, 8 + 2 * i), qRed(colour) << 8) << i;
        EXPECT_EQ(le16(file, 8 + 2 * (entries + i)), qGreen(colour) << 8) << i;
        EXPECT_EQ(le16(file, 8 + 2 * (2 * entries + i)), qBlue(colour) << 8) << i;
    }
    // After the map come two resolutions of 8 bytes each, the name with its zero, then the pixels.
    // With the 8-bit map xres is 1544 and the strip starts at 1544 + 16 + 9 = 1569.
    const qsizetype xres = 8 + c.colourMapBytes;
    EXPECT_EQ(le32(file, xres), 877u);
    EXPECT_EQ(file.mid(xres + 16, 9), QByteArray("Tessarin\0", 9));

    const auto entriesRead = tiffDirectory(file);
    std::vector<int> tags;
    for (const auto& e : entriesRead)
        tags.push_back(e.tag);
    // Compared with the RGB file, 284 is gone and 320, the colour map, has come in at the end.
    EXPECT_EQ(tags, (std::vector<int>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283,
                                      296, 305, 320}));
    EXPECT_EQ(entryOf(entriesRead, 320).count, c.colourMapCount);
    EXPECT_EQ(entryOf(entriesRead, 320).value, 8u);
    EXPECT_EQ(entryOf(entriesRead, 258).value, quint32(c.fileBitDepth));
    EXPECT_EQ(entryOf(entriesRead, 262).value, 3u);
    EXPECT_EQ(entryOf(entriesRead, 273).value, quint32(xres + 16 + 9));
    // Rounded up to whole bytes: four pixels take (16 + 7) / 8 = 2 bytes at 4 bits and (32 + 7) /
    // 8 = 4 at 8 bits, giving strips of 6 and 12 bytes for three rows.
    const quint32 rowBytes = (4 * c.fileBitDepth + 7) / 8;
    EXPECT_EQ(entryOf(entriesRead, 279).value, 3 * rowBytes);
}

INSTANTIATE_TEST_SUITE_P(Depths, TiffPaletteBytes,
                         ::testing::Values(PaletteLayoutCase{8, 1536, 768},
                                           PaletteLayoutCase{4, 96, 48}));

TEST(TiffBytes, SidesBeyondSixteenBitsAreWrittenAsLong) {
    // The picture's pixels are never set, which does no harm because just the directory is looked
    // at.
    const auto entries = tiffDirectory(encodeTiff(QImage(70000, 1, QImage::Format_BGR888)));
    // Type 4 is LONG and type 3 is SHORT. The type is chosen for each side separately: 70000 is
    // above 65535, while the height of 1 stays a SHORT.
    EXPECT_EQ(entryOf(entries, 256).type, 4);
    EXPECT_EQ(entryOf(entries, 256).value, 70000u);
    EXPECT_EQ(entryOf(entries, 257).type, 3);
    EXPECT_EQ(entryOf(entries, 257).value, 1u);
}

// ---------------------------------------------------------------------------
// JPEG

struct DecodedJpeg {
    // Becomes true only when the whole picture was decoded. The other fields may be partly filled
    // if libjpeg gave up halfway, so check this one first.
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    // The colour space stored in the file, not that of rgb, which is always converted to RGB.
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    bool progressive = false;
    std::vector<uchar> rgb;
    std::vector<std::vector<uchar>> comments;
};

struct TestJpegErrors {
    // Has to stay the first member: libjpeg only knows a pointer to this part, and
    // testJpegErrorExit casts it back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library. The
// jump lands at the setjmp in decodeInto.
[[noreturn]] void testJpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestJpegErrors*>(cinfo->err)->jump, 1);
}

bool decodeInto(const QByteArray& bytes, DecodedJpeg* out) {
    jpeg_decompress_struct cinfo;
    // Zeroed first, because an error while the decoder is being created already jumps to
    // jpeg_destroy_decompress, which must not find stray pointers.
    std::memset(&cinfo, 0, sizeof cinfo);
    TestJpegErrors errors;
    // jpeg_std_error fills in the whole handler table, so the replacement for error_exit has to be
    // set after it.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = testJpegErrorExit;
    // Has to come before the first libjpeg call that can fail; otherwise the error exit would jump
    // into a buffer that was not filled yet.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    // Without this call, made before the header is read, libjpeg skips comments instead of keeping
    // them. The limit of 0xFFFF is high enough for the longest possible segment.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    // Reading the header also sets the decoding defaults, so changes to upsampling and output
    // colours must come after it and before jpeg_start_decompress.
    jpeg_read_header(&cinfo, TRUE);
    // Plain replication of the subsampled chroma, so flat blocks come back flat.
    cinfo.do_fancy_upsampling = FALSE;
    out->width = int(cinfo.image_width);
    out->height = int(cinfo.image_height);
    out->components = cinfo.num_components;
    out->colourSpace = cinfo.jpeg_color_space;
    out->progressive = cinfo.progressive_mode;
    // The marker list belongs to the decoder and goes away with it, so the bytes are copied here.
    // Just comment markers were asked for, hence no check of the marker type.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        out->comments.emplace_back(m->data, m->data + m->data_length);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->rgb.resize(size_t(out->width) * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are packed without padding, and output_scanline moves on by one with each row read,
        // so it gives the place for the next one.
        JSAMPROW row = out->rgb.data() + size_t(cinfo.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

DecodedJpeg decodeJpeg(const QByteArray& bytes) {
    DecodedJpeg d;
    d.ok = decodeInto(bytes, &d);
    return d;
}

// Flat 16x16 blocks (one colour per chroma-subsampled unit) survive JPEG almost exactly.
double meanError(const QImage& bitmap, const DecodedJpeg& d) {
    const QImage picture = reference(bitmap);
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y);
            // d must have been decoded and be at least as large as the picture, as nothing is
            // checked here.
            const uchar* got = &d.rgb[(size_t(y) * d.width + x) * 3];
            sum += std::abs(qRed(want) - got[0]) + std::abs(qGreen(want) - got[1]) +
                   std::abs(qBlue(want) - got[2]);
        }
    }
    // The mean is per colour component, in levels from 0 to 255. If each pixel were off by 1 in
    // red and 2 in blue, the result would be (1 + 0 + 2) / 3 = 1.
    return sum / (3.0 * picture.width() * picture.height());
}

class JpegFormatTest : public ::testing::TestWithParam<std::string> {};

TEST_P(JpegFormatTest, EncodesBaselineYCbCrThatShowsTheBitmapsColours) {
    const QImage picture = blocks(formatNamed(GetParam()));
    const QByteArray jpeg = encodeJpeg(picture, 95);
    const DecodedJpeg d = decodeJpeg(jpeg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 48);
    EXPECT_EQ(d.components, 3);
    EXPECT_EQ(d.colourSpace, JCS_YCbCr);
    EXPECT_FALSE(d.progressive);
    // A progressive file would have FF C2 here. The coded picture data cannot imitate the marker,
    // since a data byte of FF is followed by a zero there.
    EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xC0", 2))) << "baseline frame header";
    // JPEG loses detail, so equality can't be asked for; swapped channels or wrong colours would
    // push the mean far above this limit.
    EXPECT_LT(meanError(picture, d), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegFormatTest,
                         ::testing::Values("BGR888", "RGB888", "RGB32", "ARGB32", "ARGB32PM",
                                           "Indexed8", "Mono", "Grayscale8", "RGB555", "RGB16"));

// The first value of the luminance quantisation table: libjpeg's standard table (16 at
// quality 50) scaled by the quality, limited to baseline values.
int firstLuminanceQuantiser(const QByteArray& jpeg) {
    // After the two marker bytes come two for the length and one for precision and table number,
    // so the first value is at offset 5. This relies on the luminance table being the first one in
    // the file.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    if (at < 0)
        return -1;
    return static_cast<uchar>(jpeg[at + 5]);
}

struct QualityCase {
    int quality;
    int firstQuantiser;
};

class JpegQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(JpegQualityTest, QualityScalesTheTables) {
    const QByteArray jpeg = encodeJpeg(blocks(QImage::Format_BGR888), GetParam().quality);
    EXPECT_EQ(firstLuminanceQuantiser(jpeg), GetParam().firstQuantiser);
}

// libjpeg scales by 5000 / quality percent below 50 and by 200 - 2 * quality from there on.
// Quality 10 gives 500 percent, 16 * 5 = 80; quality 70 gives 60 percent, 9.6 rounded to 10.
// Results are kept within 1 and 255, which shows at 100 and 1. Qualities outside 1 to 100 count as
// the nearer end, so 0 acts like 1 and 250 like 100.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegQualityTest,
                         ::testing::Values(QualityCase{1, 255}, QualityCase{10, 80},
                                           QualityCase{50, 16}, QualityCase{70, 10},
                                           QualityCase{100, 1}, QualityCase{0, 255},
                                           QualityCase{250, 1}));

TEST(JpegErrors, EncoderFailuresGiveTheProgramsMessage) {
    const QString message = QStringLiteral("Fehler beim Schreiben der JPEG-Datei");
    // A null picture has no width or height, and the other is too wide for libjpeg. Both must
    // arrive as the same Error, with no trace of the library's own text.
    for (const QImage& picture :
         {QImage(), QImage(70000, 1, QImage::Format_BGR888) /* beyond JPEG's 65500 */}) {
        try {
            encodeJpeg(picture, 70);
            ADD_FAILURE() << "no error for " << picture.width();
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), message);
        }
    }
}

// ---------------------------------------------------------------------------
// JPEG comment

struct Segment {
    // The second marker byte alone, for example 0xFE for a comment.
    int marker;
    QByteArray payload; // without marker and length
};

// The segments up to and including the start of scan.
std::vector<Segment> segmentsOf(const QByteArray& jpeg, qsizetype* scanData = nullptr) {
    std::vector<Segment> segments;
    // Starts behind the two bytes FF D8, which have no length field.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        EXPECT_EQ(static_cast<uchar>(jpeg[pos]), 0xFF) << "at " << pos;
        const int marker = static_cast<uchar>(jpeg[pos + 1]);
        const int length = be16(jpeg, pos + 2);
        segments.push_back({marker, jpeg.mid(pos + 4, length - 2)});
        // The length counts its own two bytes but not the marker. A comment "Hallo" has length 7
        // and a payload of 5, and the next segment starts 9 bytes on.
        pos += 2 + length;
        // Coded picture data follow the start of scan and have no segment structure, so the walk
        // must end here. pos is then at their first byte, which is what scanData reports.
        if (marker == 0xDA)
            break;
    }
    if (scanData)
        *scanData = pos;
    return segments;
}

QByteArray commentSegment(const QByteArray& text) {
    QByteArray s("\xFF\xFE", 2);
    // The length is stored high byte first and includes itself: "alt eins" with 8 bytes gives 00
    // 0A. A text can therefore have 65535 - 2 = 65533 bytes at most.
    s.append(static_cast<char>((text.size() + 2) >> 8));
    s.append(static_cast<char>((text.size() + 2) & 0xFF));
    return s + text;
}

// A JPEG with old comments: one after the JFIF header and one before the frame header.
QByteArray jpegWithComments() {
    QByteArray jpeg = encodeJpeg(blocks(QImage::Format_BGR888), 80);
    // FF D8 and the APP0 marker take two bytes each, so the length is at 4. It is added to those
    // four bytes to reach the end of the segment.
    const qsizetype afterApp0 = 2 + 2 + be16(jpeg, 4);
    jpeg.insert(afterApp0, commentSegment("alt eins"));
    // Searched only after the first insertion, which has moved the frame header back.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg.insert(frame, commentSegment("alt zwei"));
    return jpeg;
}

struct CommentCase {
    const char* name;
    bool oldComments;
    // The bytes as they go into the file; an empty value asks for the removal of comments.
    QByteArray comment;
};

void PrintTo(const CommentCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegCommentInsertTest : public ::testing::TestWithParam<CommentCase> {};

TEST_P(JpegCommentInsertTest, OneNewCommentRightBeforeTheFrameHeader) {
    const CommentCase& c = GetParam();
    const QByteArray source =
        c.oldComments ? jpegWithComments() : encodeJpeg(blocks(QImage::Format_BGR888), 80);
    const QByteArray result = insertJpegComment(source, c.comment);

    qsizetype sourceScan = 0, resultScan = 0;
    const auto before = segmentsOf(source, &sourceScan);
    const auto after = segmentsOf(result, &resultScan);
    EXPECT_EQ(result.left(2), QByteArray("\xFF\xD8", 2));
    // Everything after the start-of-scan header is the source's, byte for byte.
    EXPECT_EQ(result.mid(resultScan), source.mid(sourceScan));

    std::vector<Segment> expected;
    // An empty comment counts as already inserted, so no empty segment is expected.
    bool inserted = c.comment.isEmpty();
    for (const Segment& s : before) {
        // The expected list is made from the source: old comments are dropped, and the new one
        // goes before the first marker from C0 to CF. The range includes C4, the Huffman tables,
        // as well as the frame headers.
        if (!inserted && s.marker >= 0xC0 && s.marker <= 0xCF) {
            expected.push_back({0xFE, c.comment});
            inserted = true;
        }
        if (s.marker != 0xFE)
            expected.push_back(s);
    }
    // The loop below indexes both lists, so different lengths have to stop the test.
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].marker, expected[i].marker) << i;
        EXPECT_EQ(after[i].payload, expected[i].payload) << i;
    }
    // libjpeg reads the result as well, so the check doesn't rest on segmentsOf alone.
    const DecodedJpeg d = decodeJpeg(result);
    ASSERT_TRUE(d.ok);
    std::vector<std::vector<uchar>> comments;
    if (!c.comment.isEmpty())
        comments.emplace_back(c.comment.begin(), c.comment.end());
    EXPECT_EQ(d.comments, comments);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegCommentInsertTest,
                         ::testing::Values(CommentCase{"intoFileWithout", false, "Hallo"},
                                           CommentCase{"replacesOldOnes", true, "neu"},
                                           CommentCase{"emptyRemovesOldOnes", true, ""},
                                           CommentCase{"emptyIntoFileWithout", false, ""},
                                           CommentCase{"lineBreaksStay", true,
                                                       "Zeile 1\r\nZeile 2"},
                                           CommentCase{"longest", true, QByteArray(65533, 'x')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegComment, ACommentLongerThanASegmentIsCut) {
    // 70000 + 2 doesn't fit the 16-bit length field. Without the cut the length would wrap, and a
    // reader would look for the next segment in the middle of the text.
    const QByteArray result =
        insertJpegComment(encodeJpeg(blocks(QImage::Format_BGR888), 80), QByteArray(70000, 'y'));
    const auto segments = segmentsOf(result);
    const auto comment = std::find_if(segments.begin(), segments.end(),
                                      [](const Segment& s) { return s.marker == 0xFE; });
    ASSERT_NE(comment, segments.end());
    EXPECT_EQ(comment->payload, QByteArray(65533, 'y'));
    EXPECT_TRUE(decodeJpeg(result).ok);
}

struct CommentTextCase {
    QString text;
    QByteArray bytes;
};

class JpegCommentBytesTest : public ::testing::TestWithParam<CommentTextCase> {};

TEST_P(JpegCommentBytesTest, WindowsCodePageWithQuestionMarks) {
    EXPECT_EQ(jpegCommentBytes(GetParam().text), GetParam().bytes);
}

// The expected bytes are Windows-1252, for example 80 for the euro sign. A character it lacks
// becomes one question mark, even if it takes two UTF-16 units like the one before "!". The
// literals are split after some escapes because a hex escape swallows hex digits that follow, here
// "e" and "5".
INSTANTIATE_TEST_SUITE_P(
    Texts, JpegCommentBytesTest,
    ::testing::Values(CommentTextCase{QStringLiteral("© ©Haus"), "\xA9 \xA9Haus"},
                      CommentTextCase{QStringLiteral("Grüße €5"), "Gr\xFC\xDF"
                                                                  "e \x80"
                                                                  "5"},
                      CommentTextCase{QStringLiteral("a\r\nb"), "a\r\nb"},
                      CommentTextCase{QStringLiteral("Ω漢x"), "??x"},
                      CommentTextCase{QString::fromUtf8("\xF0\x9F\x98\x80!"), "?!"},
                      CommentTextCase{QString(70000, QLatin1Char('z')), QByteArray(65533, 'z')},
                      CommentTextCase{QString(), QByteArray()}));

TEST(JpegComment, ATruncatedFileIsCopiedAsFarAsItGoes) {
    const QByteArray full = jpegWithComments();
    qsizetype scan = 0;
    segmentsOf(full, &scan);
    // Starts at 2, the shortest piece that still has the JPEG signature, and runs through all the
    // headers into the first 15 bytes of picture data.
    for (qsizetype cut = 2; cut < scan + 16; ++cut) {
        const QByteArray part = full.left(cut);
        QByteArray result;
        ASSERT_NO_THROW(result = insertJpegComment(part, "neu")) << cut;
        EXPECT_EQ(result.left(2), QByteArray("\xFF\xD8", 2));
        // The comment "neu" adds two marker bytes, two length bytes and three letters, 7 in all.
        EXPECT_LE(result.size(), part.size() + 7) << cut;
        // Once the scan header is complete, whatever picture data are there must stand unchanged
        // at the end of the result.
        if (cut > scan) {
            EXPECT_TRUE(result.endsWith(full.mid(scan, cut - scan))) << cut;
        }
    }
}

TEST(JpegComment, DataThatIsNoJpegIsRefused) {
    // No data, half a signature, and the start of a PNG file.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xFF"), QByteArray("\x89PNG")})
        EXPECT_THROW(insertJpegComment(bytes, "x"), Error);
}

class JpegCommentFileTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files); }
    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // directory that is removed afterwards.
    QTemporaryDir m_dir;
};

TEST_F(JpegCommentFileTest, WriteCommentReplacesTheFileAndLeavesNothingElse) {
    const QString target = file(QStringLiteral("©Haus.jpg"));
    writeBytes(target, jpegWithComments());
    TJPGComment comment;
    comment.setFileName(target);
    comment.setComment(QStringLiteral("© ©Haus"));
    comment.WriteComment();
    const DecodedJpeg d = decodeJpeg(readBytes(target));
    ASSERT_TRUE(d.ok);
    // Both old comments in the file must be gone, leaving just the new one.
    ASSERT_EQ(d.comments.size(), 1u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.comments[0].data()),
                         qsizetype(d.comments[0].size())),
              QByteArray("\xA9 \xA9Haus"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("©Haus.jpg")});
    // A relative name, so this looks in the working directory, which entries() doesn't cover.
    EXPECT_FALSE(QFile::exists(QStringLiteral("~tmppig.jpg")));
}

TEST_F(JpegCommentFileTest, WriteCommentToLeavesTheSourceAsItWas) {
    const QString source = file(QStringLiteral("a.jpg"));
    const QByteArray original = jpegWithComments();
    writeBytes(source, original);
    TJPGComment comment;
    comment.setFileName(source);
    comment.setComment(QStringLiteral("x"));
    comment.WriteCommentTo(file(QStringLiteral("b.jpg")));
    // The source keeps its two old comments; the copy must equal what the in-memory function makes
    // of the same bytes.
    EXPECT_EQ(readBytes(source), original);
    EXPECT_EQ(readBytes(file(QStringLiteral("b.jpg"))), insertJpegComment(original, "x"));
}

TEST_F(JpegCommentFileTest, FailuresLeaveTheTargetAsItWas) {
    TJPGComment missing;
    missing.setFileName(file(QStringLiteral("fehlt.jpg")));
    missing.setComment(QStringLiteral("x"));
    try {
        missing.WriteComment();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Unable to read"))) << e.what();
    }
    // A failed read must not leave an empty target or a temporary file behind.
    EXPECT_TRUE(entries().isEmpty());

    // PNG data under a .jpg name: the content has to decide, not the extension.
    const QString png = file(QStringLiteral("bild.jpg"));
    const QByteArray pngBytes = encodePng(varied(QImage::Format_BGR888, 4, 4), 0);
    writeBytes(png, pngBytes);
    TJPGComment notJpeg;
    notJpeg.setFileName(png);
    notJpeg.setComment(QStringLiteral("x"));
    try {
        notJpeg.WriteComment();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().endsWith(QStringLiteral("is not a JPEG file"))) << e.what();
    }
    // The refusal must come before the target is touched, so its bytes are compared as well as the
    // directory listing.
    EXPECT_EQ(readBytes(png), pngBytes);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("bild.jpg")});
}

} // namespace
