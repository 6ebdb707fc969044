#include "picturefiles/PngReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "core/Error.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/DecodeLimits.h"

namespace tessarin {

namespace {

// Everything the decode changes lives here, in the caller's frame, so that a longjmp
// out of libpng leaves nothing half-destroyed and nothing lives in registers.
struct DecodeState {
    const png_byte* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<png_byte> buffer;
    QImage image;
    int fileBitDepth = 0;
    bool indexed = false;
    bool greyAlpha = false;
    bool direct = false;
    size_t rowBytes = 0;
    // The alpha of each palette entry (from the tRNS chunk); empty without one.
    std::vector<uchar> paletteAlpha;
    // The bytes of all IDAT chunks of the file.
    qint64 compressedBytes = 0;

    ~DecodeState() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void readData(png_structp png, png_bytep out, size_t length) {
    auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
    if (length > state->size - state->pos)
        png_error(png, "PNG file is truncated");
    std::memcpy(out, state->data + state->pos, length);
    state->pos += length;
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

uchar overWhite(int value, int alpha) {
    return static_cast<uchar>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Reads header and rows into s.image (raw: indexed, grey+alpha pairs in s.buffer, or
// B, G, R, A). Returns false with s.message set.
bool decodeRows(DecodeState& s) {
    png_structp png = s.png;
    png_infop info = s.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &s, readData);
    // Ancillary chunks with a bad checksum are skipped rather than fatal.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
    // Width and height alone are not limited here: the bitmap budget below bounds their
    // product. Chunks are: an ancillary chunk that claims more than the budget is refused
    // before libpng allocates (and clears) a buffer of the claimed size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, png_alloc_size_t(decoding::kMaxChunkBytes));
    png_set_chunk_cache_max(png, png_uint_32(decoding::kMaxChunkCount));
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    s.fileBitDepth = bitDepth * png_get_channels(png, info);

    const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY && !hasTrns;
    s.greyAlpha = colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    s.indexed = palette || grey || s.greyAlpha;
    // Opaque colour pictures decode straight into the 24-bit bitmap.
    s.direct = colorType == PNG_COLOR_TYPE_RGB && !hasTrns;
    const qint64 bytesPerPixel = s.indexed ? 1 : s.direct ? 3 : 4;
    if (width == 0 || height == 0 ||
        qint64(width) * height > decoding::kMaxBitmapBytes / bytesPerPixel ||
        qint64(width) * height > decoding::maxPixels())
        return false; // the caller phrases the size message
    // Pixels that the compressed data present could never inflate to: the file lies
    // about its size or was cut short, and is refused before the bitmap is allocated.
    const qint64 fileRowBytes = (qint64(width) * png_get_channels(png, info) * bitDepth + 7) / 8;
    if (fileRowBytes * height > s.compressedBytes * decoding::kMostInflatedPerByte + 4096)
        png_error(png, "The picture data is too short for the picture's size");

    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (!s.indexed) {
        if (colorType == PNG_COLOR_TYPE_GRAY)
            png_set_gray_to_rgb(png);
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        png_set_bgr(png);
        if (!s.direct)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    s.image = QImage(w, h,
                     s.indexed  ? QImage::Format_Indexed8
                     : s.direct ? QImage::Format_BGR888
                                : QImage::Format_ARGB32);
    if (s.image.isNull())
        png_error(png, "Not enough memory for the picture");
    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (hasTrns)
            png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        // Indices beyond the palette can occur in a damaged file; they show black.
        QList<QRgb> table(1 << qMin(bitDepth, 8), qRgb(0, 0, 0));
        if (alphaCount > 0)
            s.paletteAlpha.assign(256, 255);
        for (int i = 0; i < alphaCount && i < 256; ++i)
            s.paletteAlpha[size_t(i)] = alpha[i];
        for (int i = 0; i < count && i < table.size(); ++i) {
            const int a = i < alphaCount ? alpha[i] : 255;
            table[i] = qRgb(overWhite(entries[i].red, a), overWhite(entries[i].green, a),
                            overWhite(entries[i].blue, a));
        }
        s.image.setColorTable(table);
    } else if (s.indexed) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
        s.image.setColorTable(table);
    }

    s.rowBytes = png_get_rowbytes(png, info);
    s.rows.resize(static_cast<size_t>(h));
    if (s.greyAlpha) {
        s.buffer.resize(s.rowBytes * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            s.rows[static_cast<size_t>(y)] = s.buffer.data() + s.rowBytes * static_cast<size_t>(y);
    } else {
        for (int y = 0; y < h; ++y)
            s.rows[static_cast<size_t>(y)] = s.image.scanLine(y);
    }
    png_read_image(png, s.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// An alpha plane for a picture of width x height, filled by alphaOf(x, y); null when
// every pixel is opaque (or no memory is left for it: the flattened bitmap still
// stands).
template <class AlphaOf> QImage alphaPlane(int width, int height, AlphaOf alphaOf) {
    QImage plane(width, height, QImage::Format_Alpha8);
    if (plane.isNull())
        return {};
    bool transparent = false;
    for (int y = 0; y < height; ++y) {
        uchar* out = plane.scanLine(y);
        for (int x = 0; x < width; ++x) {
            out[x] = alphaOf(x, y);
            transparent |= out[x] != 255;
        }
    }
    return transparent ? plane : QImage();
}

// The colour profile (iCCP) of a decoded file; libpng has already set aside one it finds
// damaged.
QByteArray iccProfileOf(const DecodeState& s) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (!png_get_iCCP(s.png, s.info, &name, &compression, &profile, &length) || !profile ||
        length == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
}

// The bytes of the IDAT chunks, from the chunk headers alone. Raises Error for an
// ancillary chunk before IEND that claims more than kMaxChunkBytes: libpng would allocate
// and clear a buffer of the claimed size before it found the file too short (a 141-byte
// file whose text chunk claims 2 GB).
qint64 idatBytes(const QByteArray& bytes) {
    qint64 total = 0;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    for (qint64 pos = 8; pos + 8 <= bytes.size();) {
        const qint64 length =
            qint64(d[pos]) << 24 | d[pos + 1] << 16 | d[pos + 2] << 8 | d[pos + 3];
        const uchar* type = d + pos + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        const bool ancillary = (type[0] & 0x20) != 0;
        if (ancillary && length > decoding::kMaxChunkBytes)
            throw Error(ErrorKind::TooLarge,
                        QStringLiteral("PNG error: a chunk of %1 bytes is larger than %2 MiB")
                            .arg(length)
                            .arg(decoding::kMaxChunkBytes >> 20));
        if (std::memcmp(type, "IDAT", 4) == 0)
            total += qMin<qint64>(length, bytes.size() - pos - 8);
        pos += 12 + length;
    }
    return total;
}

} // namespace

PngPicture decodePng(const QByteArray& bytes) {
    DecodeState s;
    s.data = reinterpret_cast<const png_byte*>(bytes.constData());
    s.size = static_cast<size_t>(bytes.size());
    s.compressedBytes = idatBytes(bytes);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        throw Error(ErrorKind::Failed, QStringLiteral("PNG error: cannot start the decoder"));
    // After every row: a stop request gives the picture up (libpng's own error road).
    png_set_read_status_fn(s.png, [](png_structp png, png_uint_32, int) {
        if (decoding::stopRequested())
            png_error(png, "Stopped");
    });
    if (!decodeRows(s)) {
        if (decoding::stopRequested())
            throw Error(ErrorKind::Cancelled, QStringLiteral("PNG: Stopped"));
        if (s.message[0] == '\0') {
            // The size test returned without a libpng message.
            decoding::checkBitmapSize(png_get_image_width(s.png, s.info),
                                      png_get_image_height(s.png, s.info),
                                      s.indexed  ? 8
                                      : s.direct ? 24
                                                 : 32,
                                      "PNG");
        }
        throw Error(ErrorKind::Damaged,
                    QStringLiteral("PNG error: %1").arg(decoding::codecText(s.message)));
    }

    const int w = s.image.width();
    const int h = s.image.height();
    PngPicture result;
    result.fileBitDepth = s.fileBitDepth;
    result.iccProfile = ColourProfile::usable(iccProfileOf(s));
    if (s.greyAlpha) {
        result.alpha = alphaPlane(w, h, [&](int x, int y) {
            return s.buffer[s.rowBytes * static_cast<size_t>(y) + 2 * size_t(x) + 1];
        });
        for (int y = 0; y < h; ++y) {
            const png_byte* src = s.buffer.data() + s.rowBytes * static_cast<size_t>(y);
            uchar* dst = s.image.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = overWhite(src[2 * x], src[2 * x + 1]);
        }
        result.bitmap = std::move(s.image);
    } else if (!s.indexed && !s.direct) {
        QImage flat(w, h, QImage::Format_BGR888);
        if (flat.isNull())
            throw Error(ErrorKind::TooLarge,
                        QStringLiteral("PNG error: not enough memory for the picture"));
        result.alpha =
            alphaPlane(w, h, [&](int x, int y) { return s.image.constScanLine(y)[4 * x + 3]; });
        for (int y = 0; y < h; ++y) {
            const uchar* src = s.image.constScanLine(y);
            uchar* dst = flat.scanLine(y);
            for (int x = 0; x < w; ++x, src += 4, dst += 3) {
                const int a = src[3];
                dst[0] = overWhite(src[0], a);
                dst[1] = overWhite(src[1], a);
                dst[2] = overWhite(src[2], a);
            }
        }
        result.bitmap = std::move(flat);
    } else {
        if (!s.paletteAlpha.empty()) {
            result.alpha = alphaPlane(
                w, h, [&](int x, int y) { return s.paletteAlpha[s.image.constScanLine(y)[x]]; });
        }
        result.bitmap = std::move(s.image);
    }
    return result;
}

PngPicture readPngFile(const QString& path) {
    return decodePng(decoding::readWholeFile(path));
}

} // namespace tessarin
