#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "TestSupport.h"
#include "core/Error.h"
#include "picturefiles/Bmp2Tiff.h"
#include "picturefiles/BmpWriter.h"
#include "picturefiles/GifWriter.h"
#include "picturefiles/JPGComment.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// ---------------------------------------------------------------------------
// Pictures

QImage::Format formatNamed(const std::string& name) {
    static const std::vector<std::pair<std::string, QImage::Format>> formats = {
        {"Mono", QImage::Format_Mono},
        {"MonoLSB", QImage::Format_MonoLSB},
        {"Indexed8", QImage::Format_Indexed8},
        {"Grayscale8", QImage::Format_Grayscale8},
        {"RGB555", QImage::Format_RGB555},
        {"RGB16", QImage::Format_RGB16},
        {"BGR888", QImage::Format_BGR888},
        {"RGB888", QImage::Format_RGB888},
        {"RGB32", QImage::Format_RGB32},
        {"ARGB32", QImage::Format_ARGB32},
        {"ARGB32PM", QImage::Format_ARGB32_Premultiplied}};
    for (const auto& [n, f] : formats) {
        if (n == name)
            return f;
    }
    ADD_FAILURE() << "unknown format " << name;
    return QImage::Format_Invalid;
}

// A picture whose every pixel differs from its neighbours, so that row order, column
// order, byte order and padding mistakes all show.
QImage varied(QImage::Format format, int width, int height) {
    QImage rgb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.setPixel(x, y,
                         qRgba((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF,
                               (255 - x * 23 - y * 3) & 0xFF, (x * 50 + y * 30) & 0xFF));
        }
    }
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        QImage mono(width, height, format);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                mono.setPixel(x, y, ((x * 7 + y * 3) % 5) < 2 ? 1 : 0);
        }
        return mono;
    }
    case QImage::Format_Indexed8: {
        QImage indexed(width, height, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb((i * 53) & 0xFF, (i * 97 + 13) & 0xFF, (255 - i * 29) & 0xFF));
        indexed.setColorTable(table);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                indexed.setPixel(x, y, (x * 31 + y * 17) & 0xFF);
        }
        return indexed;
    }
    case QImage::Format_ARGB32:
        return rgb;
    default:
        return rgb.convertToFormat(format);
    }
}

QImage indexedWith(int colours, int width, int height) {
    QImage indexed(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(qRgb((i * 53) & 0xFF, (i * 97 + 13) & 0xFF, (255 - i * 29) & 0xFF));
    indexed.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            indexed.setPixel(x, y, (x + 3 * y) % colours);
    }
    return indexed;
}

QRgb opaque(QRgb c) {
    return c | 0xFF000000;
}

// The colours a writer is expected to keep: premultiplied pixels are compared in their
// straight form, since QImage::pixel() gives them premultiplied.
QImage reference(const QImage& picture) {
    return picture.format() == QImage::Format_ARGB32_Premultiplied
               ? picture.convertToFormat(QImage::Format_ARGB32)
               : picture;
}

quint16 le16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(static_cast<uchar>(b[at]) | (static_cast<uchar>(b[at + 1]) << 8));
}

quint32 le32(const QByteArray& b, qsizetype at) {
    return le16(b, at) | (quint32(le16(b, at + 2)) << 16);
}

int be16(const QByteArray& b, qsizetype at) {
    return (static_cast<uchar>(b[at]) << 8) | static_cast<uchar>(b[at + 1]);
}

quint32 be32(const QByteArray& b, qsizetype at) {
    return (quint32(be16(b, at)) << 16) | quint32(be16(b, at + 2));
}

// ---------------------------------------------------------------------------
// TIFF

struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value;
};

// The directory as written: entries in file order, values of single SHORTs unpacked.
std::vector<TiffEntry> tiffDirectory(const QByteArray& file) {
    const quint32 at = le32(file, 4);
    std::vector<TiffEntry> entries;
    const int count = le16(file, at);
    for (int i = 0; i < count; ++i) {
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
    ADD_FAILURE() << "no tag " << tag;
    return {};
}

QStringList g_tiffMessages;

void collectTiffMessage(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffMessages << QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : ""),
                                                   QString::fromUtf8(text));
}

struct TiffPicture {
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int photometric = -1;
    std::vector<uint32_t> raster; // ABGR as libtiff packs it, top row first
};

// Reads a TIFF file with libtiff; every warning and error libtiff reports fails the test.
TiffPicture readTiff(const QString& path) {
    g_tiffMessages.clear();
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(collectTiffMessage);
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(collectTiffMessage);
    TiffPicture picture;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r")) {
        uint32_t w = 0, h = 0;
        uint16_t bps = 0, spp = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        picture = {int(w), int(h), bps, spp, photometric, {}};
        picture.raster.resize(size_t(w) * h);
        if (!TIFFReadRGBAImageOriented(tif, w, h, picture.raster.data(), ORIENTATION_TOPLEFT, 0))
            picture.raster.clear();
        TIFFClose(tif);
    }
    TIFFSetWarningHandler(oldWarning);
    TIFFSetErrorHandler(oldError);
    EXPECT_TRUE(g_tiffMessages.isEmpty()) << g_tiffMessages.join(QLatin1Char('\n')).toStdString();
    return picture;
}

struct TiffCase {
    const char* name;
    std::function<QImage()> picture;
    int fileBitDepth;
    int bitsPerSample;
    int samplesPerPixel;
    int photometric;
};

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
    EXPECT_EQ(readBytes(path), encodeTiff(picture, c.fileBitDepth));

    const TiffPicture read = readTiff(path);
    ASSERT_EQ(read.width, picture.width());
    ASSERT_EQ(read.height, picture.height());
    EXPECT_EQ(read.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(read.samplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(read.photometric, c.photometric);
    ASSERT_EQ(read.raster.size(), size_t(picture.width()) * size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t p = read.raster[size_t(y) * picture.width() + x];
            const QRgb got = qRgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
            ASSERT_EQ(got, opaque(picture.pixel(x, y))) << x << "," << y;
        }
    }
    const auto entries = tiffDirectory(encodeTiff(picture, c.fileBitDepth));
    EXPECT_EQ(le32(encodeTiff(picture, c.fileBitDepth), 4) % 2, 0u) << "directory on a word";
    EXPECT_EQ(entryOf(entries, 305).count, 9u); // "Tessarin" and its zero
}

QImage monoWithColours(QRgb zero, QRgb one) {
    QImage mono = varied(QImage::Format_Mono, 13, 5);
    mono.setColorTable({zero, one});
    return mono;
}

QImage indexedWithHighIndex() {
    QImage indexed = indexedWith(16, 7, 3);
    indexed.setColor(200, qRgb(1, 2, 3)); // grows the table
    indexed.setPixel(3, 1, 200);
    return indexed;
}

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
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, qRgb(10 * x + 1, 100 + y, 200 + x + 3 * y));
    }
    const QByteArray file = encodeTiff(picture);
    EXPECT_EQ(file.left(4), QByteArray("II\x2a\x00", 4));
    EXPECT_EQ(le32(file, 8), 877u); // X resolution
    EXPECT_EQ(le32(file, 12), 10u);
    EXPECT_EQ(le32(file, 16), 877u); // Y resolution
    EXPECT_EQ(le32(file, 20), 10u);
    EXPECT_EQ(file.mid(24, 6), QByteArray("\x08\x00\x08\x00\x08\x00", 6));
    EXPECT_EQ(file.mid(30, 9), QByteArray("Tessarin\0", 9));
    const qsizetype pixels = 39;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const qsizetype at = pixels + 9 * y + 3 * x;
            EXPECT_EQ(static_cast<uchar>(file[at]), 10 * x + 1);
            EXPECT_EQ(static_cast<uchar>(file[at + 1]), 100 + y);
            EXPECT_EQ(static_cast<uchar>(file[at + 2]), 200 + x + 3 * y);
        }
    }
    // 18 bytes of pixels end at 57; the directory follows on the next even offset.
    const quint32 directory = le32(file, 4);
    EXPECT_EQ(directory, 58u);
    EXPECT_EQ(file[57], '\0');
    EXPECT_EQ(file.size(), 58 + 2 + 15 * 12 + 4);
    EXPECT_EQ(le32(file, file.size() - 4), 0u);

    const auto entries = tiffDirectory(file);
    std::vector<int> tags;
    for (const auto& e : entries)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<int>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283,
                                      284, 296, 305}));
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
    int colourMapBytes;
    quint32 colourMapCount;
};

class TiffPaletteBytes : public ::testing::TestWithParam<PaletteLayoutCase> {};

TEST_P(TiffPaletteBytes, ColourMapFollowsTheHeaderWithComponentsInTheHighByte) {
    const auto& c = GetParam();
    const QImage picture = indexedWith(16, 4, 3);
    const QByteArray file = encodeTiff(picture, c.fileBitDepth);
    const int entries = c.colourMapBytes / 6;
    for (int i = 0; i < entries; ++i) {
        const QRgb colour = i < picture.colorCount() ? picture.color(i) : 0;
        EXPECT_EQ(le16(file, 8 + 2 * i), qRed(colour) << 8) << i;
        EXPECT_EQ(le16(file, 8 + 2 * (entries + i)), qGreen(colour) << 8) << i;
        EXPECT_EQ(le16(file, 8 + 2 * (2 * entries + i)), qBlue(colour) << 8) << i;
    }
    const qsizetype xres = 8 + c.colourMapBytes;
    EXPECT_EQ(le32(file, xres), 877u);
    EXPECT_EQ(file.mid(xres + 16, 9), QByteArray("Tessarin\0", 9));

    const auto entriesRead = tiffDirectory(file);
    std::vector<int> tags;
    for (const auto& e : entriesRead)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<int>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283,
                                      296, 305, 320}));
    EXPECT_EQ(entryOf(entriesRead, 320).count, c.colourMapCount);
    EXPECT_EQ(entryOf(entriesRead, 320).value, 8u);
    EXPECT_EQ(entryOf(entriesRead, 258).value, quint32(c.fileBitDepth));
    EXPECT_EQ(entryOf(entriesRead, 262).value, 3u);
    EXPECT_EQ(entryOf(entriesRead, 273).value, quint32(xres + 16 + 9));
    const quint32 rowBytes = (4 * c.fileBitDepth + 7) / 8;
    EXPECT_EQ(entryOf(entriesRead, 279).value, 3 * rowBytes);
}

INSTANTIATE_TEST_SUITE_P(Depths, TiffPaletteBytes,
                         ::testing::Values(PaletteLayoutCase{8, 1536, 768},
                                           PaletteLayoutCase{4, 96, 48}));

TEST(TiffBytes, SidesBeyondSixteenBitsAreWrittenAsLong) {
    const auto entries = tiffDirectory(encodeTiff(QImage(70000, 1, QImage::Format_BGR888)));
    EXPECT_EQ(entryOf(entries, 256).type, 4);
    EXPECT_EQ(entryOf(entries, 256).value, 70000u);
    EXPECT_EQ(entryOf(entries, 257).type, 3);
    EXPECT_EQ(entryOf(entries, 257).value, 1u);
}

// ---------------------------------------------------------------------------
// JPEG

struct DecodedJpeg {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    bool progressive = false;
    std::vector<uchar> rgb;
    std::vector<std::vector<uchar>> comments;
};

struct TestJpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void testJpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestJpegErrors*>(cinfo->err)->jump, 1);
}

bool decodeInto(const QByteArray& bytes, DecodedJpeg* out) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    TestJpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = testJpegErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // Plain replication of the subsampled chroma, so flat blocks come back flat.
    cinfo.do_fancy_upsampling = FALSE;
    out->width = int(cinfo.image_width);
    out->height = int(cinfo.image_height);
    out->components = cinfo.num_components;
    out->colourSpace = cinfo.jpeg_color_space;
    out->progressive = cinfo.progressive_mode;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        out->comments.emplace_back(m->data, m->data + m->data_length);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->rgb.resize(size_t(out->width) * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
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
QImage blocks(QImage::Format format) {
    QImage picture = varied(format, 4, 3);
    return picture.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

double meanError(const QImage& bitmap, const DecodedJpeg& d) {
    const QImage picture = reference(bitmap);
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y);
            const uchar* got = &d.rgb[(size_t(y) * d.width + x) * 3];
            sum += std::abs(qRed(want) - got[0]) + std::abs(qGreen(want) - got[1]) +
                   std::abs(qBlue(want) - got[2]);
        }
    }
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
    EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xC0", 2))) << "baseline frame header";
    EXPECT_LT(meanError(picture, d), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegFormatTest,
                         ::testing::Values("BGR888", "RGB888", "RGB32", "ARGB32", "ARGB32PM",
                                           "Indexed8", "Mono", "Grayscale8", "RGB555", "RGB16"));

// The first value of the luminance quantisation table: libjpeg's standard table (16 at
// quality 50) scaled by the quality, limited to baseline values.
int firstLuminanceQuantiser(const QByteArray& jpeg) {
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

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQualityTest,
                         ::testing::Values(QualityCase{1, 255}, QualityCase{10, 80},
                                           QualityCase{50, 16}, QualityCase{70, 10},
                                           QualityCase{100, 1}, QualityCase{0, 255},
                                           QualityCase{250, 1}));

TEST(JpegErrors, EncoderFailuresGiveTheProgramsMessage) {
    const QString message = QStringLiteral("Fehler beim Schreiben der JPEG-Datei");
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
    int marker;
    QByteArray payload; // without marker and length
};

// The segments up to and including the start of scan.
std::vector<Segment> segmentsOf(const QByteArray& jpeg, qsizetype* scanData = nullptr) {
    std::vector<Segment> segments;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        EXPECT_EQ(static_cast<uchar>(jpeg[pos]), 0xFF) << "at " << pos;
        const int marker = static_cast<uchar>(jpeg[pos + 1]);
        const int length = be16(jpeg, pos + 2);
        segments.push_back({marker, jpeg.mid(pos + 4, length - 2)});
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    if (scanData)
        *scanData = pos;
    return segments;
}

QByteArray commentSegment(const QByteArray& text) {
    QByteArray s("\xFF\xFE", 2);
    s.append(static_cast<char>((text.size() + 2) >> 8));
    s.append(static_cast<char>((text.size() + 2) & 0xFF));
    return s + text;
}

// A JPEG with old comments: one after the JFIF header and one before the frame header.
QByteArray jpegWithComments() {
    QByteArray jpeg = encodeJpeg(blocks(QImage::Format_BGR888), 80);
    const qsizetype afterApp0 = 2 + 2 + be16(jpeg, 4);
    jpeg.insert(afterApp0, commentSegment("alt eins"));
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg.insert(frame, commentSegment("alt zwei"));
    return jpeg;
}

struct CommentCase {
    const char* name;
    bool oldComments;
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
    bool inserted = c.comment.isEmpty();
    for (const Segment& s : before) {
        if (!inserted && s.marker >= 0xC0 && s.marker <= 0xCF) {
            expected.push_back({0xFE, c.comment});
            inserted = true;
        }
        if (s.marker != 0xFE)
            expected.push_back(s);
    }
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].marker, expected[i].marker) << i;
        EXPECT_EQ(after[i].payload, expected[i].payload) << i;
    }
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
    for (qsizetype cut = 2; cut < scan + 16; ++cut) {
        const QByteArray part = full.left(cut);
        QByteArray result;
        ASSERT_NO_THROW(result = insertJpegComment(part, "neu")) << cut;
        EXPECT_EQ(result.left(2), QByteArray("\xFF\xD8", 2));
        EXPECT_LE(result.size(), part.size() + 7) << cut;
        if (cut > scan) {
            EXPECT_TRUE(result.endsWith(full.mid(scan, cut - scan))) << cut;
        }
    }
}

TEST(JpegComment, DataThatIsNoJpegIsRefused) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xFF"), QByteArray("\x89PNG")})
        EXPECT_THROW(insertJpegComment(bytes, "x"), Error);
}

class JpegCommentFileTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files); }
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
    ASSERT_EQ(d.comments.size(), 1u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.comments[0].data()),
                         qsizetype(d.comments[0].size())),
              QByteArray("\xA9 \xA9Haus"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("©Haus.jpg")});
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
    EXPECT_TRUE(entries().isEmpty());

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
    EXPECT_EQ(readBytes(png), pngBytes);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("bild.jpg")});
}

// ---------------------------------------------------------------------------
// PNG

struct PngChunks {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = -1;
    QByteArray idat;
};

PngChunks pngChunks(const QByteArray& png) {
    PngChunks c;
    EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const quint32 length = be32(png, pos);
        const QByteArray type = png.mid(pos + 4, 4);
        const QByteArray data = png.mid(pos + 8, length);
        if (type == "IHDR") {
            c.width = int(be32(data, 0));
            c.height = int(be32(data, 4));
            c.bitDepth = static_cast<uchar>(data[8]);
            c.colourType = static_cast<uchar>(data[9]);
        } else if (type == "IDAT") {
            c.idat += data;
        }
        pos += 12 + length;
    }
    return c;
}

struct PngFormatCase {
    const char* format;
    int colourType;
    int bitDepth;
    int channels;
};

void PrintTo(const PngFormatCase& c, std::ostream* os) {
    *os << c.format;
}

class PngFilterTest : public ::testing::TestWithParam<std::tuple<PngFormatCase, int>> {};

TEST_P(PngFilterTest, EveryRowCarriesTheChosenFilterAndLibpngReadsItBack) {
    const auto& [c, filter] = GetParam();
    const QImage picture = varied(formatNamed(c.format), 13, 9);
    const QByteArray png = encodePng(picture, filter);

    const PngChunks chunks = pngChunks(png);
    EXPECT_EQ(chunks.width, 13);
    EXPECT_EQ(chunks.height, 9);
    EXPECT_EQ(chunks.colourType, c.colourType);
    EXPECT_EQ(chunks.bitDepth, c.bitDepth);
    const uLong rowBytes = (13 * c.bitDepth * c.channels + 7) / 8;
    std::vector<Bytef> raw((rowBytes + 1) * 9);
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                         uLong(chunks.idat.size())),
              Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(raw[y * (rowBytes + 1)], filter) << "row " << y;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())));
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const bool alpha = picture.hasAlphaChannel();
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            const png_byte* p = &pixels[(size_t(y) * 13 + x) * 4];
            const QRgb want = picture.pixel(x, y);
            ASSERT_EQ(qRgba(p[0], p[1], p[2], p[3]), alpha ? want : opaque(want)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndFilters, PngFilterTest,
                         ::testing::Combine(::testing::Values(PngFormatCase{"Indexed8", 3, 8, 1},
                                                              PngFormatCase{"Mono", 3, 1, 1},
                                                              PngFormatCase{"MonoLSB", 3, 1, 1},
                                                              PngFormatCase{"Grayscale8", 0, 8, 1},
                                                              PngFormatCase{"BGR888", 2, 8, 3},
                                                              PngFormatCase{"RGB888", 2, 8, 3},
                                                              PngFormatCase{"RGB32", 2, 8, 3},
                                                              PngFormatCase{"ARGB32", 6, 8, 4},
                                                              PngFormatCase{"RGB16", 2, 8, 3}),
                                            ::testing::Values(0, 1, 2, 3, 4)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).format) + "_filter" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(PngErrors, FilterOutsideTheChoiceIsRefused) {
    for (int filter : {-1, 5})
        EXPECT_THROW(encodePng(varied(QImage::Format_BGR888, 2, 2), filter), Error) << filter;
}

TEST(PngPalette, TransparentPaletteEntriesKeepTheirAlpha) {
    QImage picture = indexedWith(4, 4, 2);
    picture.setColor(2, qRgba(10, 20, 30, 40));
    const QByteArray png = encodePng(picture, 0);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())));
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const png_byte* p = &pixels[(size_t(y) * 4 + x) * 4];
            EXPECT_EQ(qRgba(p[0], p[1], p[2], p[3]), picture.pixel(x, y));
        }
    }
}

// ---------------------------------------------------------------------------
// GIF

std::set<QRgb> coloursOf(const QImage& picture) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(opaque(picture.pixel(x, y)));
    }
    return colours;
}

// Smooth light and shade with fine noise, the way a photograph has many colours.
QImage photoLike(int width, int height) {
    QImage picture(width, height, QImage::Format_BGR888);
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) % 9) - 4;
            const int r = std::clamp(x * 255 / width + n, 0, 255);
            const int g = std::clamp(y * 255 / height + n, 0, 255);
            const int b = std::clamp(128 + (x - y) * 127 / (width + height) + n, 0, 255);
            row[3 * x] = uchar(b);
            row[3 * x + 1] = uchar(g);
            row[3 * x + 2] = uchar(r);
        }
    }
    return picture;
}

void expectValidIndexed(const QImage& reduced) {
    ASSERT_EQ(reduced.format(), QImage::Format_Indexed8);
    EXPECT_LE(reduced.colorCount(), 256);
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x)
            ASSERT_LT(reduced.pixelIndex(x, y), reduced.colorCount());
    }
}

struct ExactCase {
    const char* name;
    std::function<QImage()> picture;
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class GifExactColoursTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(GifExactColoursTest, PicturesWithFewColoursKeepEveryPixel) {
    const QImage picture = GetParam().picture();
    const QImage reduced = reduceTo256Colours(picture);
    expectValidIndexed(reduced);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(reduced.pixel(x, y), opaque(picture.pixel(x, y))) << x << "," << y;
    }
}

QImage distinctColours(int count) {
    QImage picture(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int i = (x + 40 * y) % count;
            picture.setPixel(x, y, qRgb(i & 0xFF, (i * 7) & 0xFF, i < 256 ? 1 : 200));
        }
    }
    return picture;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifExactColoursTest,
    ::testing::Values(ExactCase{"twoHundred", [] { return distinctColours(200); }},
                      ExactCase{"exactly256", [] { return distinctColours(256); }},
                      ExactCase{"bgr888", [] { return blocks(QImage::Format_BGR888); }},
                      ExactCase{"mono", [] { return varied(QImage::Format_Mono, 11, 3); }},
                      ExactCase{"rgb16", [] { return blocks(QImage::Format_RGB16); }},
                      ExactCase{"alphaDropped", [] { return blocks(QImage::Format_ARGB32); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifReduce, ManyColoursBecomeAtMost256) {
    for (const QImage& picture : {distinctColours(257), photoLike(320, 240)}) {
        ASSERT_GT(coloursOf(picture).size(), 256u);
        const QImage reduced = reduceTo256Colours(picture);
        expectValidIndexed(reduced);
        EXPECT_GE(reduced.colorCount(), 200) << "the palette is used";
    }
}

TEST(GifReduce, AGradientIsDitheredSoItsLocalMeansStay) {
    // Thousands of colours in smooth steps: far more than fit a palette. The values keep
    // clear of 0 and 255, where the mean colours of a palette cannot reach.
    QImage gradient(512, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 512; ++x)
            gradient.setPixel(x, y, qRgb(24 + x * 200 / 512, 24 + (x + 4 * y) / 4, 230 - y * 3));
    }
    const QImage reduced = reduceTo256Colours(gradient);
    expectValidIndexed(reduced);

    // Error diffusion keeps the mean of every neighbourhood, so 8x8 blocks average out
    // to the colours they replace. Only along the picture's edges, which hold the
    // extremes of the colours, may a block fall short: no mean of a palette cell reaches
    // the extreme of its cell.
    double pixelError = 0;
    double blockError = 0;
    double worstInnerBlock = 0;
    const int blocksAcross = 512 / 8, blocksDown = 64 / 8;
    for (int by = 0; by < blocksDown; ++by) {
        for (int bx = 0; bx < blocksAcross; ++bx) {
            double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
            for (int y = 8 * by; y < 8 * by + 8; ++y) {
                for (int x = 8 * bx; x < 8 * bx + 8; ++x) {
                    const QRgb a = gradient.pixel(x, y), b = reduced.pixel(x, y);
                    want[0] += qRed(a), want[1] += qGreen(a), want[2] += qBlue(a);
                    got[0] += qRed(b), got[1] += qGreen(b), got[2] += qBlue(b);
                    pixelError += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                  std::abs(qBlue(a) - qBlue(b));
                }
            }
            const bool inner = bx > 0 && by > 0 && bx < blocksAcross - 1 && by < blocksDown - 1;
            for (int k = 0; k < 3; ++k) {
                const double error = std::abs(want[k] - got[k]) / 64;
                blockError += error;
                if (inner)
                    worstInnerBlock = std::max(worstInnerBlock, error);
            }
        }
    }
    EXPECT_LT(pixelError / (512.0 * 64 * 3), 6.0);
    EXPECT_LT(blockError / (blocksAcross * blocksDown * 3), 1.0);
    EXPECT_LT(worstInnerBlock, 2.5);
}

struct GifReadBuffer {
    QByteArray bytes;
    qsizetype pos = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* data, int length) {
    auto* in = static_cast<GifReadBuffer*>(gif->UserData);
    const int n = int(std::min<qsizetype>(length, in->bytes.size() - in->pos));
    std::memcpy(data, in->bytes.constData() + in->pos, size_t(n));
    in->pos += n;
    return n;
}

TEST(GifWrite, GiflibReadsTheOnePictureBackIndexForIndex) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.gif"));
    const QImage reduced = reduceTo256Colours(photoLike(97, 61));
    writeGif(reduced, path);

    GifReadBuffer in{readBytes(path)};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, readGifBytes, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_EQ(gif->SWidth, 97);
    EXPECT_EQ(gif->SHeight, 61);
    const SavedImage& image = gif->SavedImages[0];
    EXPECT_EQ(image.ImageDesc.Width, 97);
    EXPECT_EQ(image.ImageDesc.Height, 61);
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    EXPECT_LE(map->ColorCount, 256);
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 97; ++x) {
            const int index = image.RasterBits[y * 97 + x];
            ASSERT_EQ(index, reduced.pixelIndex(x, y));
            const GifColorType c = map->Colors[index];
            ASSERT_EQ(qRgb(c.Red, c.Green, c.Blue), reduced.pixel(x, y));
        }
    }
    DGifCloseFile(gif, &error);
}

TEST(GifWrite, APictureThatIsNotIndexedIsReducedFirst) {
    const QImage picture = photoLike(50, 30);
    EXPECT_EQ(encodeGif(picture), encodeGif(reduceTo256Colours(picture)));
    EXPECT_THROW(encodeGif(QImage(70000, 1, QImage::Format_Indexed8)), Error);
}

// ---------------------------------------------------------------------------
// BMP

struct BmpCase {
    const char* format;
    int fileBitDepth;
    int bitCount;
    int compression;
};

void PrintTo(const BmpCase& c, std::ostream* os) {
    *os << c.format << "/" << c.fileBitDepth;
}

class BmpFormatTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFormatTest, WritesTheCurrentPixelFormatBottomUpAndPadded) {
    const BmpCase& c = GetParam();
    const QImage picture =
        c.fileBitDepth == 4 ? indexedWith(16, 7, 5) : varied(formatNamed(c.format), 7, 5);
    const QByteArray bmp = encodeBmp(picture, c.fileBitDepth);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(bmp, 2), quint32(bmp.size()));
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 7u);
    EXPECT_EQ(le32(bmp, 22), 5u);
    EXPECT_EQ(le16(bmp, 28), c.bitCount);
    EXPECT_EQ(le32(bmp, 30), quint32(c.compression));
    const quint32 stride = (7 * c.bitCount + 31) / 32 * 4;
    EXPECT_EQ(le32(bmp, 34), 5 * stride);
    EXPECT_EQ(le32(bmp, 10) + 5 * stride, quint32(bmp.size()));

    QImage read = QImage::fromData(bmp, "BMP");
    ASSERT_FALSE(read.isNull());
    // Qt's reader widens 5-bit values by a shift and Qt's pixel() by repeating the high
    // bits, so 16-bit pictures are compared in their own format.
    if (c.bitCount == 16)
        read = read.convertToFormat(picture.format());
    const QImage want = reference(picture);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(opaque(read.pixel(x, y)), opaque(want.pixel(x, y))) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpFormatTest,
                         ::testing::Values(BmpCase{"Mono", 0, 1, 0}, BmpCase{"MonoLSB", 0, 1, 0},
                                           BmpCase{"Indexed8", 4, 4, 0},
                                           BmpCase{"Indexed8", 0, 8, 0},
                                           BmpCase{"Grayscale8", 0, 8, 0},
                                           BmpCase{"RGB555", 0, 16, 0}, BmpCase{"RGB16", 0, 16, 3},
                                           BmpCase{"BGR888", 0, 24, 0}, BmpCase{"RGB888", 0, 24, 0},
                                           BmpCase{"RGB32", 0, 32, 0}, BmpCase{"ARGB32", 0, 32, 0},
                                           BmpCase{"ARGB32PM", 0, 32, 0}));

TEST(BmpBytes, FourBitRowsPackTwoPixelsPerByteFromTheBottomRow) {
    const QImage picture = indexedWith(16, 3, 2); // rows 0 1 2 / 3 4 5
    const QByteArray bmp = encodeBmp(picture, 4);
    const quint32 pixels = le32(bmp, 10);
    EXPECT_EQ(pixels, 14u + 40 + 16 * 4);
    EXPECT_EQ(bmp.mid(pixels, 8), QByteArray("\x34\x50\x00\x00\x01\x20\x00\x00", 8));
}

// ---------------------------------------------------------------------------
// What every writer shares: failures leave the target as it was.

struct WriterCase {
    const char* name;
    std::function<void(const QImage&, const QString&)> write;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterFailureTest : public ::testing::TestWithParam<WriterCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(WriterFailureTest, AMissingFolderGivesThePlatformTextAndCreatesNothing) {
    const QString target = m_dir.filePath(QStringLiteral("fehlt/bild.x"));
    try {
        GetParam().write(varied(QImage::Format_BGR888, 4, 3), target);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(),
                  QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
    }
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_P(WriterFailureTest, AFolderInTheWayIsNotReplaced) {
    const QString target = m_dir.filePath(QStringLiteral("ordner"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("ordner")));
    EXPECT_THROW(GetParam().write(varied(QImage::Format_BGR888, 4, 3), target), Error);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_P(WriterFailureTest, AnEncoderFailureLeavesAnExistingFileUntouched) {
    const QString target = m_dir.filePath(QStringLiteral("bild.x"));
    writeBytes(target, "alter Inhalt");
    EXPECT_THROW(GetParam().write(QImage(), target), Error);
    EXPECT_EQ(readBytes(target), QByteArray("alter Inhalt"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bild.x")});
}

TEST_P(WriterFailureTest, SuccessReplacesTheFileAndLeavesNoTemporaryFile) {
    const QString target = m_dir.filePath(QStringLiteral("bild.x"));
    writeBytes(target, "alter Inhalt");
    GetParam().write(varied(QImage::Format_BGR888, 4, 3), target);
    EXPECT_NE(readBytes(target), QByteArray("alter Inhalt"));
    EXPECT_GT(readBytes(target).size(), 20);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("bild.x")});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterFailureTest,
    ::testing::Values(
        WriterCase{"tiff", [](const QImage& p, const QString& f) { WriteTiff(f, p); }},
        WriterCase{"jpeg", [](const QImage& p, const QString& f) { WriteJpegFile(p, f, 70); }},
        WriterCase{"png", [](const QImage& p, const QString& f) { writePng(p, f, 4); }},
        WriterCase{"gif", [](const QImage& p, const QString& f) { writeGif(p, f); }},
        WriterCase{"bmp", [](const QImage& p, const QString& f) { writeBmp(p, 0, f); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
