// The writers of PNG, GIF and BMP files, read back by the codec libraries, and what every
// writer does when it fails.

#include <gtest/gtest.h>

#include <algorithm>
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
#include <png.h>
#include <zlib.h>

#include "TestSupport.h"
#include "WriterTestSupport.h"
#include "core/Error.h"
#include "picturefiles/Bmp2Tiff.h"
#include "picturefiles/BmpWriter.h"
#include "picturefiles/GifWriter.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// ---------------------------------------------------------------------------
// PNG

struct PngChunks {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    // Starts at -1 because 0 is a valid colour type, grey, so a missing IHDR chunk cannot pass for
    // one.
    int colourType = -1;
    // The data of the IDAT chunks joined in file order, which makes one zlib stream.
    QByteArray idat;
};

// Walks the chunks by hand, so the tests see the stored header and the filtered rows that libpng
// would hide. The checksums are stepped over.
PngChunks pngChunks(const QByteArray& png) {
    PngChunks c;
    EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    qsizetype pos = 8;
    // A chunk has 12 bytes besides its data: length, type and checksum with four each. Fewer bytes
    // than that at the end stop the walk.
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
            // A writer may cut the zlib stream between IDAT chunks at any byte, so the parts can
            // only be unpacked together.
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
    // Samples per pixel in the file, needed for the row length; a palette picture has one.
    int channels;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; otherwise it would show raw bytes.
void PrintTo(const PngFormatCase& c, std::ostream* os) {
    *os << c.format;
}

class PngFilterTest : public ::testing::TestWithParam<std::tuple<PngFormatCase, int>> {};

// Looks at each picture twice: first at the unpacked rows, to see that the asked filter was used,
// then at the pixels libpng decodes, to see that the filter was applied correctly.
TEST_P(PngFilterTest, EveryRowCarriesTheChosenFilterAndLibpngReadsItBack) {
    const auto& [c, filter] = GetParam();
    // A width of 13 is no multiple of 8, so one-bit rows end in a partly used byte.
    const QImage picture = varied(formatNamed(c.format), 13, 9);
    const QByteArray png = encodePng(picture, filter);

    const PngChunks chunks = pngChunks(png);
    EXPECT_EQ(chunks.width, 13);
    EXPECT_EQ(chunks.height, 9);
    EXPECT_EQ(chunks.colourType, c.colourType);
    EXPECT_EQ(chunks.bitDepth, c.bitDepth);
    // Bits per row rounded up to whole bytes: 13 one-bit pixels give (13 + 7) / 8 = 2, and 13 RGB
    // pixels give (312 + 7) / 8 = 39.
    const uLong rowBytes = (13 * c.bitDepth * c.channels + 7) / 8;
    // Each row has one filter byte in front, so an RGB picture unpacks to 9 * 40 = 360 bytes.
    std::vector<Bytef> raw((rowBytes + 1) * 9);
    uLongf rawSize = raw.size();
    // More data than expected makes uncompress fail for lack of room; less data shows in rawSize,
    // which it sets to the bytes really written.
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                         uLong(chunks.idat.size())),
              Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    // The filter byte is the first of its row, and its value is the PNG filter type from 0 to 4.
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(raw[y * (rowBytes + 1)], filter) << "row " << y;

    png_image image;
    // The simplified libpng interface wants the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())));
    // Opening filled in the file's own format. Setting RGBA asks for a conversion, and it has to
    // come before PNG_IMAGE_SIZE, which works from this field.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // A stride of 0 means rows without gaps, which the index computation below relies on.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    // Alpha is compared only where the source can carry it; for other pictures the file must read
    // back as fully opaque.
    const bool alpha = picture.hasAlphaChannel();
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            const png_byte* p = &pixels[(size_t(y) * 13 + x) * 4];
            const QRgb want = picture.pixel(x, y);
            ASSERT_EQ(qRgba(p[0], p[1], p[2], p[3]), alpha ? want : opaque(want)) << x << "," << y;
        }
    }
}

// Nine formats with five filters make 45 tests. Colour type 0 is grey, 2 is RGB, 3 is palette and
// 6 is RGB with alpha. One-bit pictures are expected as palette pictures, which keeps their two
// colours whatever they are.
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
                             // Test names may hold only letters, digits and underscores, and must
                             // differ, so both parameters go in, as in Mono_filter2.
                             return std::string(std::get<0>(info.param).format) + "_filter" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Tries the values just outside 0 to 4 on either side.
TEST(PngErrors, FilterOutsideTheChoiceIsRefused) {
    for (int filter : {-1, 5})
        EXPECT_THROW(encodePng(varied(QImage::Format_BGR888, 2, 2), filter), Error) << filter;
}

TEST(PngPalette, TransparentPaletteEntriesKeepTheirAlpha) {
    QImage picture = indexedWith(4, 4, 2);
    // The PNG palette chunk holds only red, green and blue, so the alpha of 40 has to travel in a
    // separate tRNS chunk. The other entries keep the alpha they had.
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
    // Alpha is dropped before counting, so one colour with two alpha values counts once.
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
    // A fixed seed gives the same picture in every run, so a failure can be repeated.
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, which this kind of generator relies on.
            noise = noise * 1103515245u + 12345u;
            // Takes the upper half, as the low bits of such a generator repeat quickly. The
            // remainder less 4 lies between -4 and 4, and one value shifts all three channels of a
            // pixel.
            const int n = int((noise >> 16) % 9) - 4;
            const int r = std::clamp(x * 255 / width + n, 0, 255);
            const int g = std::clamp(y * 255 / height + n, 0, 255);
            const int b = std::clamp(128 + (x - y) * 127 / (width + height) + n, 0, 255);
            // Format_BGR888 stores blue first.
            row[3 * x] = uchar(b);
            row[3 * x + 1] = uchar(g);
            row[3 * x + 2] = uchar(r);
        }
    }
    return picture;
}

void expectValidIndexed(const QImage& reduced) {
    // A failed ASSERT leaves only this helper and the caller goes on. The format has to be checked
    // first, since pixelIndex makes sense only for indexed pictures.
    ASSERT_EQ(reduced.format(), QImage::Format_Indexed8);
    EXPECT_LE(reduced.colorCount(), 256);
    // An index at or above colorCount would name a colour that the table does not have.
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x)
            ASSERT_LT(reduced.pixelIndex(x, y), reduced.colorCount());
    }
}

struct ExactCase {
    const char* name;
    // A function instead of a picture, so that the picture is made when the test runs and not
    // while the tests are registered.
    std::function<QImage()> picture;
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class GifExactColoursTest : public ::testing::TestWithParam<ExactCase> {};

// With up to 256 colours nothing may be approximated or dithered, so each pixel has to come back
// exactly, apart from its alpha.
TEST_P(GifExactColoursTest, PicturesWithFewColoursKeepEveryPixel) {
    const QImage picture = GetParam().picture();
    const QImage reduced = reduceTo256Colours(picture);
    expectValidIndexed(reduced);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(reduced.pixel(x, y), opaque(picture.pixel(x, y))) << x << "," << y;
    }
}

// Numbers the pixels row by row and repeats after count. Red tells apart the numbers within one
// run of 256 and blue tells 0 to 255 from 256 upwards, so 256 gives (0, 0, 200) where 0 gives (0,
// 0, 1). The colours are distinct only up to a count of 512, as green depends on the same low bits
// as red.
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

// exactly256 is the largest count that must still be exact; ManyColoursBecomeAtMost256 starts at
// 257.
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
        // Makes sure the source really has too many colours, or the test would prove nothing.
        ASSERT_GT(coloursOf(picture).size(), 256u);
        const QImage reduced = reduceTo256Colours(picture);
        expectValidIndexed(reduced);
        // A lower bound as well, since a reduction to a handful of colours would also pass the
        // upper limit of 256.
        EXPECT_GE(reduced.colorCount(), 200) << "the palette is used";
    }
}

TEST(GifReduce, AGradientIsDitheredSoItsLocalMeansStay) {
    // Thousands of colours in smooth steps: far more than fit a palette. The values keep
    // clear of 0 and 255, where the mean colours of a palette cannot reach.
    QImage gradient(512, 64, QImage::Format_RGB32);
    // Red runs from 24 to 223, green from 24 to 214 and blue from 230 down to 41.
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
    // Sums the errors of the block means, while pixelError sums those of single pixels. Comparing
    // the two is what shows dithering.
    double blockError = 0;
    double worstInnerBlock = 0;
    const int blocksAcross = 512 / 8, blocksDown = 64 / 8;
    for (int by = 0; by < blocksDown; ++by) {
        for (int bx = 0; bx < blocksAcross; ++bx) {
            // Sums of red, green and blue over the 64 pixels of one block, before and after the
            // reduction.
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
            // Leaves out the outermost ring of blocks, so 62 * 6 = 372 of the 512 blocks count
            // towards the worst case.
            const bool inner = bx > 0 && by > 0 && bx < blocksAcross - 1 && by < blocksDown - 1;
            for (int k = 0; k < 3; ++k) {
                // The sums cover 64 pixels, so this is the difference of the two block means.
                // Errors of opposite sign have already cancelled out in them.
                const double error = std::abs(want[k] - got[k]) / 64;
                blockError += error;
                if (inner)
                    worstInnerBlock = std::max(worstInnerBlock, error);
            }
        }
    }
    // The limits are per channel. A single pixel may be off by nearly 6 on average, but a block
    // mean by less than 1; matching each pixel to its nearest colour alone would not cancel errors
    // that way.
    EXPECT_LT(pixelError / (512.0 * 64 * 3), 6.0);
    EXPECT_LT(blockError / (blocksAcross * blocksDown * 3), 1.0);
    EXPECT_LT(worstInnerBlock, 2.5);
}

struct GifReadBuffer {
    QByteArray bytes;
    qsizetype pos = 0;
};

// giflib calls this for each piece it needs and finds the buffer through UserData, the first
// argument given to DGifOpen. At the end it returns fewer bytes than asked, down to 0, which
// giflib takes as a failed read.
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

    // giflib keeps a pointer to this buffer, so it has to live until the file is closed.
    GifReadBuffer in{readBytes(path)};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, readGifBytes, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    // Reads the whole file at once and fills SavedImages, which is empty before this call.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_EQ(gif->SWidth, 97);
    EXPECT_EQ(gif->SHeight, 61);
    const SavedImage& image = gif->SavedImages[0];
    EXPECT_EQ(image.ImageDesc.Width, 97);
    EXPECT_EQ(image.ImageDesc.Height, 61);
    // A colour table of the picture itself takes precedence over the global one, and a file may
    // carry either.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    EXPECT_LE(map->ColorCount, 256);
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 97; ++x) {
            // RasterBits has one byte per pixel, row after row without padding.
            const int index = image.RasterBits[y * 97 + x];
            // Equal colours would not be enough: the writer has to keep the order of the palette
            // too.
            ASSERT_EQ(index, reduced.pixelIndex(x, y));
            const GifColorType c = map->Colors[index];
            ASSERT_EQ(qRgb(c.Red, c.Green, c.Blue), reduced.pixel(x, y));
        }
    }
    DGifCloseFile(gif, &error);
}

TEST(GifWrite, APictureThatIsNotIndexedIsReducedFirst) {
    const QImage picture = photoLike(50, 30);
    // Equal bytes show that encodeGif uses the same reduction and that the reduction gives the
    // same result each time.
    EXPECT_EQ(encodeGif(picture), encodeGif(reduceTo256Colours(picture)));
    // GIF stores its width in 16 bits, so 65535 is the largest it can hold.
    EXPECT_THROW(encodeGif(QImage(70000, 1, QImage::Format_Indexed8)), Error);
}

// ---------------------------------------------------------------------------
// BMP

struct BmpCase {
    const char* format;
    // Passed on to encodeBmp: 0 keeps the depth that belongs to the picture's format, 4 asks for
    // sixteen colours.
    int fileBitDepth;
    int bitCount;
    // The compression field of the header: 0 for plain pixels, 3 for pixels described by colour
    // masks.
    int compression;
};

void PrintTo(const BmpCase& c, std::ostream* os) {
    *os << c.format << "/" << c.fileBitDepth;
}

class BmpFormatTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFormatTest, WritesTheCurrentPixelFormatBottomUpAndPadded) {
    const BmpCase& c = GetParam();
    // Four bits can name only 16 colours, so that case gets a picture with a palette of 16 instead
    // of the varied one.
    const QImage picture =
        c.fileBitDepth == 4 ? indexedWith(16, 7, 5) : varied(formatNamed(c.format), 7, 5);
    const QByteArray bmp = encodeBmp(picture, c.fileBitDepth);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    // Fixed places in the headers: file size at 2, start of the pixels at 10, header size at 14,
    // width at 18, height at 22, bits per pixel at 28, compression at 30 and size of the pixel
    // data at 34.
    EXPECT_EQ(le32(bmp, 2), quint32(bmp.size()));
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 7u);
    // A positive height means that the bottom row is stored first.
    EXPECT_EQ(le32(bmp, 22), 5u);
    EXPECT_EQ(le16(bmp, 28), c.bitCount);
    EXPECT_EQ(le32(bmp, 30), quint32(c.compression));
    // Rows are filled up to a multiple of four bytes: at 24 bits, (168 + 31) / 32 * 4 = 24 bytes
    // for 21 bytes of pixels, and at one bit, 38 / 32 * 4 = 4.
    const quint32 stride = (7 * c.bitCount + 31) / 32 * 4;
    EXPECT_EQ(le32(bmp, 34), 5 * stride);
    // The pixels have to end exactly at the end of the file, with nothing after them.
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

// RGB16 has six bits of green, which a plain 16-bit BMP cannot express, as its layout is 5-5-5. It
// therefore needs the colour masks of compression 3, while RGB555 does not.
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
    // The file header has 14 bytes, the info header 40 and the 16 palette entries four each, so
    // the pixels start at 118.
    EXPECT_EQ(pixels, 14u + 40 + 16 * 4);
    // The bottom row 3 4 5 comes first as 34 50: the left pixel sits in the high half of a byte
    // and the unused half stays 0. Two zero bytes fill the row to four, then the top row 0 1 2
    // follows as 01 20.
    EXPECT_EQ(bmp.mid(pixels, 8), QByteArray("\x34\x50\x00\x00\x01\x20\x00\x00", 8));
}

// ---------------------------------------------------------------------------
// What every writer shares: failures leave the target as it was.

struct WriterCase {
    const char* name;
    // Gives the writers one common signature, although their own parameters differ in number and
    // order.
    std::function<void(const QImage&, const QString&)> write;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterFailureTest : public ::testing::TestWithParam<WriterCase> {
protected:
    // GoogleTest makes a new fixture for each test, so each one starts with an empty folder that
    // is removed afterwards.
    QTemporaryDir m_dir;
};

TEST_P(WriterFailureTest, AMissingFolderGivesThePlatformTextAndCreatesNothing) {
    // The parent folder does not exist, so the target cannot be created.
    const QString target = m_dir.filePath(QStringLiteral("fehlt/bild.x"));
    try {
        GetParam().write(varied(QImage::Format_BGR888, 4, 3), target);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The message has to name the target itself, with the platform's separators, and not some
        // temporary file.
        EXPECT_EQ(e.text(),
                  QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
    }
    // The missing folder must not be created either.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_P(WriterFailureTest, AFolderInTheWayIsNotReplaced) {
    // A folder already has the target's name; writing must fail without removing it.
    const QString target = m_dir.filePath(QStringLiteral("ordner"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("ordner")));
    EXPECT_THROW(GetParam().write(varied(QImage::Format_BGR888, 4, 3), target), Error);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_P(WriterFailureTest, AnEncoderFailureLeavesAnExistingFileUntouched) {
    const QString target = m_dir.filePath(QStringLiteral("bild.x"));
    writeBytes(target, "alter Inhalt");
    // A null picture has nothing to encode, so the failure comes from the encoder although the
    // target could be written.
    EXPECT_THROW(GetParam().write(QImage(), target), Error);
    EXPECT_EQ(readBytes(target), QByteArray("alter Inhalt"));
    // Also catches a half-written temporary file left beside the target.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bild.x")});
}

TEST_P(WriterFailureTest, SuccessReplacesTheFileAndLeavesNoTemporaryFile) {
    const QString target = m_dir.filePath(QStringLiteral("bild.x"));
    writeBytes(target, "alter Inhalt");
    GetParam().write(varied(QImage::Format_BGR888, 4, 3), target);
    EXPECT_NE(readBytes(target), QByteArray("alter Inhalt"));
    // The old content has 12 bytes, so a size above 20 rules out an empty or barely started file.
    EXPECT_GT(readBytes(target).size(), 20);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("bild.x")});
}

// Five writers with four tests each make 20. The extra arguments, quality 70, filter 4 and depth
// 0, only need to be valid ones.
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
