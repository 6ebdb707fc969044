#include "picturefiles/AvifReader.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/CodecLibraries.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/UprightRows.h"

namespace tessarin {

namespace {

struct DecoderFree {
    void operator()(avifDecoder* d) const { libavif().avifDecoderDestroy(d); }
};

QByteArray blockOf(const avifRWData& data) {
    if (!data.data || data.size == 0 || data.size > size_t(decoding::kMaxChunkBytes))
        return {};
    return QByteArray(reinterpret_cast<const char*>(data.data), qsizetype(data.size));
}

// The rotation box (anti-clockwise quarter turns) followed by the mirror box (mode 0
// exchanges top and bottom, 1 left and right), as the EXIF orientation that turns the
// stored picture the same way (UprightRows.h).
int orientationOf(const avifImage& image) {
    const bool rotated = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0;
    const bool mirrored = (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0;
    const int turn = rotated ? image.irot.angle & 3 : 0;
    if (!mirrored) {
        static constexpr int kTurned[4] = {1, 8, 3, 6};
        return kTurned[turn];
    }
    // Rows: the quarter turns; columns: mirror top-bottom (mode 0), left-right (mode 1).
    static constexpr int kTurnedAndMirrored[4][2] = {{4, 2}, {5, 7}, {2, 4}, {7, 5}};
    return kTurnedAndMirrored[turn][image.imir.mode ? 1 : 0];
}

int decoderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

} // namespace

std::optional<BlockPicture> decodeAvifDirect(const QByteArray& bytes) {
    if (!libavifOrNone())
        return std::nullopt;
    std::unique_ptr<avifDecoder, DecoderFree> decoder(libavif().avifDecoderCreate());
    if (!decoder)
        return std::nullopt;
    decoder->maxThreads = decoderThreads();
    decoder->codecChoice = AVIF_CODEC_CHOICE_AUTO;
    // Parsing reads the boxes only; the stream is decoded below.
    if (libavif().avifDecoderSetIOMemory(decoder.get(),
                                         reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         size_t(bytes.size())) != AVIF_RESULT_OK ||
        libavif().avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return std::nullopt;
    const avifImage* image = decoder->image;
    if ((image->transformFlags & AVIF_TRANSFORM_CLAP) || image->width == 0 || image->height == 0)
        return std::nullopt;
    const qint64 width = image->width;
    const qint64 height = image->height;
    decoding::checkBitmapSize(width, height, 32, "AVIF");
    // The AV1 stream states a frame size of its own; the decoder refuses one larger than
    // the boxes state (with room for the coding blocks it may round up to).
    decoder->imageSizeLimit = uint32_t(
        std::min<qint64>((width + 128) * (height + 128), qint64(AVIF_DEFAULT_IMAGE_SIZE_LIMIT)));
    if (libavif().avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return std::nullopt;
    image = decoder->image;
    if (image->width != width || image->height != height || image->yuvPlanes[0] == nullptr)
        return std::nullopt;
    // Alpha of 8 bits, not premultiplied, is flattened here; other alpha is left to libheif.
    const bool hasAlpha = image->alphaPlane != nullptr;
    if (decoder->alphaPresent != hasAlpha ||
        (hasAlpha && (image->depth != 8 || image->alphaPremultiplied)))
        return std::nullopt;

    QImage stored = BitmapMemory::allocate(QSize(int(width), int(height)), QImage::Format_BGR888);
    if (stored.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("AVIF-Datei: nicht genug Speicher für das Bild"));
    avifRGBImage rgb;
    libavif().avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    // Nearest chroma, as libheif converts: a picture decodes alike on either road.
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_NEAREST;
    // libyuv's tables cannot hold the blue factor of limited-range BT.709 and BT.2020 (its
    // blue is off by up to 15 there); libavif's own conversion is exact.
    const bool limited = image->yuvRange == AVIF_RANGE_LIMITED;
    rgb.avoidLibYUV = limited && (image->matrixCoefficients == AVIF_MATRIX_COEFFICIENTS_BT709 ||
                                  image->matrixCoefficients == AVIF_MATRIX_COEFFICIENTS_BT2020_NCL)
                          ? AVIF_TRUE
                          : AVIF_FALSE;
    rgb.pixels = stored.bits();
    rgb.rowBytes = uint32_t(stored.bytesPerLine());
    // The colour without the alpha (libavif blends a picture with alpha onto black when the
    // RGB format has none); the alpha is flattened onto white below. A shallow view that owns
    // nothing.
    avifImage colour = *image;
    colour.alphaPlane = nullptr;
    colour.alphaRowBytes = 0;
    if (libavif().avifImageYUVToRGB(&colour, &rgb) != AVIF_RESULT_OK)
        return std::nullopt;

    BlockPicture result;
    QImage alpha;
    if (hasAlpha)
        alpha = flattenOntoWhite(stored, image->alphaPlane, int(image->alphaRowBytes));
    const int orientation = orientationOf(*image);
    if (orientation == 1) {
        result.bitmap = std::move(stored);
        result.alpha = std::move(alpha);
    } else {
        result.bitmap = uprightPicture(stored, orientation);
        if (result.bitmap.isNull())
            throw Error(ErrorKind::TooLarge,
                        QStringLiteral("AVIF-Datei: nicht genug Speicher für das Bild"));
        if (!alpha.isNull()) {
            result.alpha = uprightAlpha(alpha, orientation);
            if (result.alpha.isNull())
                throw Error(ErrorKind::TooLarge,
                            QStringLiteral("AVIF-Datei: nicht genug Speicher für das Bild"));
        }
    }
    result.exif = tiffOfExifItem(blockOf(image->exif));
    result.xmp = blockOf(image->xmp);
    result.icc = blockOf(image->icc);
    return result;
}

} // namespace tessarin
