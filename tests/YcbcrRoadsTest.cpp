// The HEIC and AVIF loaders' roads from Y'CbCr to RGB (libyuv, exact tables, libavif): for
// each colour matrix, range, chroma layout, bit depth and with alpha, the colours within a
// few steps of the exact conversion of the decoded planes (flattened onto white by their
// alpha) and the alpha plane kept; turns, mirrors and metadata as libheif's own decoding
// has them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <avif/avif.h>
#include <libheif/heif.h>

#include "TestSupport.h"
#include "picturefiles/HeifReader.h"

namespace {

using tessarin::BlockPicture;
using tessarin::decodeHeif;
using tessarin::HeifConversion;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;

// The largest difference of one channel between two bitmaps of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
    }
    return largest;
}

// Decoded Y'CbCr planes and how to read them: chroma sample (x >> shiftX, y >> shiftY).
struct Planes {
    int width = 0;
    int height = 0;
    int depth = 8;
    int shiftX = 0;
    int shiftY = 0;
    const uint8_t* plane[3] = {};
    int stride[3] = {};
    // 8-bit alpha of the picture's size, or none.
    const uint8_t* alpha = nullptr;
    int alphaStride = 0;
    int sample(int p, int x, int y) const {
        const uint8_t* row = plane[p] + qsizetype(y) * stride[p];
        return depth == 8 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
    }
};

// The colour matrix's luma factors of red and blue (H.273); 0 for a matrix not listed.
std::pair<double, double> lumaFactors(int matrix) {
    switch (matrix) {
    case 1:
        return {0.2126, 0.0722};
    case 2: // unspecified: taken as BT.601
    case 5:
    case 6:
        return {0.299, 0.114};
    case 7:
        return {0.212, 0.087};
    case 9:
        return {0.2627, 0.0593};
    default:
        return {0, 0};
    }
}

// The largest difference between bitmap (Format_BGR888, the planes' size) and the exact
// conversion of the planes in the given matrix and range, chroma taken from the nearest
// sample.
double differenceFromExact(const QImage& bitmap, const Planes& p, int matrix, bool fullRange) {
    const auto [kr, kb] = lumaFactors(matrix);
    const double top = (1 << p.depth) - 1;
    const double scale = top / 255.0;
    const double yZero = fullRange ? 0 : 16 * scale;
    const double yRange = fullRange ? top : 219 * scale;
    const double cRange = fullRange ? top : 224 * scale;
    const double cZero = 128 * scale;
    double largest = 0;
    for (int y = 0; y < p.height; ++y) {
        const uchar* out = bitmap.constScanLine(y);
        for (int x = 0; x < p.width; ++x, out += 3) {
            const double luma = (p.sample(0, x, y) - yZero) / yRange;
            const double pb = (p.sample(1, x >> p.shiftX, y >> p.shiftY) - cZero) / cRange;
            const double pr = (p.sample(2, x >> p.shiftX, y >> p.shiftY) - cZero) / cRange;
            const double r = luma + 2 * (1 - kr) * pr;
            const double b = luma + 2 * (1 - kb) * pb;
            const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
            const double exact[3] = {b, g, r};
            // On white by the alpha, where there is one.
            const double a = p.alpha ? p.alpha[qsizetype(y) * p.alphaStride + x] / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double colour = std::clamp(exact[c] * 255.0, 0.0, 255.0);
                largest = std::max(largest, std::abs(out[c] - (colour * a + 255.0 * (1 - a))));
            }
        }
    }
    return largest;
}

struct Coded {
    heif_chroma chroma;
    heif_matrix_coefficients matrix;
    bool fullRange;
    bool alpha = false;
};

// A 64 x 48 HEIC whose Y'CbCr planes are filled directly (luma rising to the right, Cb
// downwards, Cr along the diagonal: colours from every corner of the gamut, some outside
// it), with the colour box of the given matrix and range. heif-enc writes no colour box
// for pictures it reads from PNG, so the test makes its own.
QByteArray codedHeic(const Coded& c) {
    const int w = 64;
    const int h = 48;
    heif_image* raw = nullptr;
    if (heif_image_create(w, h, heif_colorspace_YCbCr, c.chroma, &raw).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
    const int cw = c.chroma == heif_chroma_444 ? w : w / 2;
    const int ch = c.chroma == heif_chroma_420 ? h / 2 : h;
    heif_image_add_plane(image.get(), heif_channel_Y, w, h, 8);
    heif_image_add_plane(image.get(), heif_channel_Cb, cw, ch, 8);
    heif_image_add_plane(image.get(), heif_channel_Cr, cw, ch, 8);
    int stride = 0;
    uint8_t* y = heif_image_get_plane(image.get(), heif_channel_Y, &stride);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            y[r * stride + x] = uint8_t(20 + x * 215 / (w - 1));
    uint8_t* cb = heif_image_get_plane(image.get(), heif_channel_Cb, &stride);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x)
            cb[r * stride + x] = uint8_t(30 + r * 196 / (ch - 1));
    uint8_t* cr = heif_image_get_plane(image.get(), heif_channel_Cr, &stride);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x)
            cr[r * stride + x] = uint8_t(226 - (x + r) * 196 / (cw + ch - 2));
    if (c.alpha) {
        // Opaque at the left, clear at the right.
        heif_image_add_plane(image.get(), heif_channel_Alpha, w, h, 8);
        uint8_t* a = heif_image_get_plane(image.get(), heif_channel_Alpha, &stride);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                a[r * stride + x] = uint8_t(x < 8 ? 255 : 255 - (x - 8) * 255 / (w - 9));
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->matrix_coefficients = c.matrix;
    nclx->full_range_flag = c.fullRange ? 1 : 0;
    heif_image_set_nclx_color_profile(image.get(), nclx);
    heif_nclx_color_profile_free(nclx);

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code !=
        heif_error_Ok)
        return {};
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoder_set_parameter(encoder, "chroma",
                               c.chroma == heif_chroma_444   ? "444"
                               : c.chroma == heif_chroma_422 ? "422"
                                                             : "420");
    // libheif leaves the colour box out unless told otherwise.
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    const heif_error encoded =
        heif_context_encode_image(context.get(), image.get(), encoder, options, nullptr);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    if (encoded.code != heif_error_Ok)
        return {};
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

// The libheif decoding of a HEIC as Y'CbCr planes of the given layout.
struct HeifPlanes {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{nullptr, heif_context_free};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle{
        nullptr, heif_image_handle_release};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image{nullptr, heif_image_release};
    Planes planes;
};

void decodePlanes(const QByteArray& bytes, heif_chroma chroma, HeifPlanes& out) {
    out.context.reset(heif_context_alloc());
    ASSERT_EQ(heif_context_read_from_memory_without_copy(out.context.get(), bytes.constData(),
                                                         size_t(bytes.size()), nullptr)
                  .code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(out.context.get(), &handle).code,
              heif_error_Ok);
    out.handle.reset(handle);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_YCbCr, chroma, nullptr).code,
              heif_error_Ok);
    out.image.reset(image);
    Planes& p = out.planes;
    p.width = heif_image_get_width(image, heif_channel_Y);
    p.height = heif_image_get_height(image, heif_channel_Y);
    p.shiftX = chroma == heif_chroma_444 ? 0 : 1;
    p.shiftY = chroma == heif_chroma_420 ? 1 : 0;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int i = 0; i < 3; ++i)
        p.plane[i] = heif_image_get_plane_readonly(image, channels[i], &p.stride[i]);
    if (heif_image_has_channel(image, heif_channel_Alpha))
        p.alpha = heif_image_get_plane_readonly(image, heif_channel_Alpha, &p.alphaStride);
}

// The alpha plane the picture keeps beside its bitmap: the decoded one, or none for an
// opaque picture.
void expectAlphaKept(const BlockPicture& read, const Planes& p, const char* what) {
    if (!p.alpha) {
        EXPECT_TRUE(read.alpha.isNull()) << what;
        return;
    }
    ASSERT_EQ(read.alpha.size(), QSize(p.width, p.height)) << what;
    ASSERT_EQ(read.alpha.format(), QImage::Format_Alpha8) << what;
    for (int y = 0; y < p.height; ++y)
        ASSERT_EQ(std::memcmp(read.alpha.constScanLine(y), p.alpha + qsizetype(y) * p.alphaStride,
                              size_t(p.width)),
                  0)
            << what << ", row " << y;
}

TEST(YcbcrRoadsTest, HeicInEveryMatrixRangeAndLayoutComesOutInItsExactColours) {
    const struct {
        const char* what;
        Coded coded;
    } cases[] = {
        {"4:2:0 BT.601 full", {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_601_6, true}},
        {"4:2:0 BT.601 limited", {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_601_6, false}},
        {"4:2:0 BT.709 full", {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_709_5, true}},
        {"4:2:0 BT.709 limited", {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_709_5, false}},
        {"4:2:2 BT.601 limited", {heif_chroma_422, heif_matrix_coefficients_ITU_R_BT_601_6, false}},
        {"4:4:4 BT.2020 full",
         {heif_chroma_444, heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance, true}},
        {"4:2:0 BT.2020 limited",
         {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance, false}},
        {"4:2:0 unspecified", {heif_chroma_420, heif_matrix_coefficients_unspecified, true}},
        {"4:2:0 SMPTE 240M", {heif_chroma_420, heif_matrix_coefficients_SMPTE_240M, false}},
        // Alpha: flattened onto white and kept beside.
        {"4:2:0 BT.601 full, alpha",
         {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_601_6, true, true}},
        {"4:2:0 BT.709 limited, alpha",
         {heif_chroma_420, heif_matrix_coefficients_ITU_R_BT_709_5, false, true}},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = codedHeic(c.coded);
        ASSERT_FALSE(bytes.isEmpty()) << c.what;
        HeifPlanes decoded;
        decodePlanes(bytes, c.coded.chroma, decoded);
        const BlockPicture fast = decodeHeif(bytes, "HEIC");
        ASSERT_EQ(fast.bitmap.size(), QSize(decoded.planes.width, decoded.planes.height)) << c.what;
        ASSERT_EQ(fast.bitmap.format(), QImage::Format_BGR888) << c.what;
        // The conversions round in steps of their own; a wrong matrix, range, layout or
        // channel order is off by tens.
        EXPECT_LE(
            differenceFromExact(fast.bitmap, decoded.planes, c.coded.matrix, c.coded.fullRange),
            3.5)
            << c.what;
        expectAlphaKept(fast, decoded.planes, c.what);
    }
}

TEST(YcbcrRoadsTest, AvifTakenByLibavifComesOutInItsExactColours) {
    // avifenc's files: 4:2:2 BT.709 limited; 4:4:4 BT.2020 full at 10 bits; 4:2:0 BT.709
    // limited with alpha.
    for (const char* name :
         {"avif_709_limited_422.avif", "avif_2020_444_10bit.avif", "avif_709_limited_alpha.avif"}) {
        const QByteArray bytes = readBytes(pathForTestFile(name));
        std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(),
                                                                            avifDecoderDestroy);
        ASSERT_EQ(avifDecoderSetIOMemory(decoder.get(),
                                         reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         size_t(bytes.size())),
                  AVIF_RESULT_OK);
        ASSERT_EQ(avifDecoderParse(decoder.get()), AVIF_RESULT_OK) << name;
        ASSERT_EQ(avifDecoderNextImage(decoder.get()), AVIF_RESULT_OK) << name;
        const avifImage& image = *decoder->image;
        Planes p;
        p.width = int(image.width);
        p.height = int(image.height);
        p.depth = int(image.depth);
        p.shiftX = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV444 ? 0 : 1;
        p.shiftY = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 1 : 0;
        for (int i = 0; i < 3; ++i) {
            p.plane[i] = image.yuvPlanes[i];
            p.stride[i] = int(image.yuvRowBytes[i]);
        }
        p.alpha = image.alphaPlane;
        p.alphaStride = int(image.alphaRowBytes);
        const BlockPicture fast = decodeHeif(bytes, "AVIF");
        ASSERT_EQ(fast.bitmap.size(), QSize(p.width, p.height)) << name;
        EXPECT_LE(differenceFromExact(fast.bitmap, p, int(image.matrixCoefficients),
                                      image.yuvRange == AVIF_RANGE_FULL),
                  3.5)
            << name;
        expectAlphaKept(fast, p, name);
    }
}

TEST(YcbcrRoadsTest, TheFastRoadsTurnAndCarryAsLibheifDoes) {
    // A quarter turn with a left-right mirror, and the EXIF and XMP fixture turned by 270
    // degrees (AVIF, libavif); the camera-like HEIC without a colour box, EXIF and XMP.
    const std::pair<const char*, const char*> files[] = {
        {"avif_irot_imir.avif", "AVIF"}, {"avif_irot.avif", "AVIF"}, {"heic_exif6.heic", "HEIC"}};
    for (const auto& [name, format] : files) {
        const QByteArray bytes = readBytes(pathForTestFile(name));
        const BlockPicture fast = decodeHeif(bytes, format);
        const BlockPicture reference = decodeHeif(bytes, format, HeifConversion::Library);
        ASSERT_EQ(fast.bitmap.size(), reference.bitmap.size()) << name;
        // The ramp's corners are far apart; a wrong turn or mirror is off by a hundred.
        EXPECT_LE(largestDifference(fast.bitmap, reference.bitmap), 12) << name;
        EXPECT_EQ(fast.exif, reference.exif) << name;
        EXPECT_EQ(fast.xmp, reference.xmp) << name;
        EXPECT_EQ(fast.icc, reference.icc) << name;
    }
}

// An AV1 picture whose colour box names an unknown transfer curve (found by the fuzzer):
// libheif reports the box as an error and still hands it out; it is read as no box (BT.601
// full range) and freed (the sanitizer build reports a leak otherwise). A file of this kind
// named .heic takes the HEIC road.
TEST(YcbcrRoadsTest, AColourBoxLibheifCallsBrokenIsFreedAndLeftAside) {
    const QByteArray bytes = readBytes(pathForTestFile("avif_odd_nclx.avif"));
    for (const char* format : {"HEIC", "AVIF"}) {
        const BlockPicture read = decodeHeif(bytes, format);
        EXPECT_EQ(read.bitmap.size(), QSize(64, 48)) << format;
    }
}

} // namespace
