#include "picturefiles/HeifReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "core/FileNames.h"
#include "picturefiles/AvifReader.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/CodecLibraries.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

// Colour times alpha plus white times (1 - alpha), rounded.
inline uchar onWhite(int colour, int alpha) {
    return uchar((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

struct ContextFree {
    void operator()(heif_context* c) const { libheif().heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { libheif().heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { libheif().heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { libheif().heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

QString libraryText(const heif_error& error) {
    return error.message ? decoding::codecText(error.message) : QString();
}

[[noreturn]] void fail(const char* format, const QString& what, const heif_error& error,
                       ErrorKind kind = ErrorKind::Damaged) {
    QString text = QStringLiteral("%1-Datei: %2").arg(QLatin1String(format), what);
    const QString detail = libraryText(error);
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    throw Error(kind, text);
}

// A metadata block of the picture; empty when there is none or it is larger than a
// decoder keeps (kMaxChunkBytes).
QByteArray metadataBlock(const heif_image_handle* handle, heif_item_id id) {
    const size_t size = libheif().heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > size_t(decoding::kMaxChunkBytes))
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    const heif_error error = libheif().heif_image_handle_get_metadata(handle, id, data.data());
    return error.code == heif_error_Ok ? data : QByteArray();
}

QByteArray exifOf(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (libheif().heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    return tiffOfExifItem(metadataBlock(handle, id));
}

QByteArray xmpOf(const heif_image_handle* handle) {
    const int count = libheif().heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(size_t(qMin(count, 64)));
    const int listed = libheif().heif_image_handle_get_list_of_metadata_block_IDs(
        handle, "mime", ids.data(), int(ids.size()));
    for (int i = 0; i < listed; ++i) {
        const char* type =
            libheif().heif_image_handle_get_metadata_content_type(handle, ids[size_t(i)]);
        if (type && std::strcmp(type, "application/rdf+xml") == 0)
            return metadataBlock(handle, ids[size_t(i)]);
    }
    return {};
}

QByteArray iccOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = libheif().heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = libheif().heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > size_t(decoding::kMaxChunkBytes))
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    const heif_error error =
        libheif().heif_image_handle_get_raw_color_profile(handle, profile.data());
    return error.code == heif_error_Ok ? profile : QByteArray();
}

heif_compression_format compressionOf(const char* format) {
    return std::strcmp(format, "AVIF") == 0 ? heif_compression_AV1 : heif_compression_HEVC;
}

// The chroma layout the HEVC streams of a file state in their configuration boxes
// (meta / iprp / ipco / hvcC, byte 16), so that the picture can be asked for as it is
// stored: libheif, asked for Y'CbCr of no particular layout, spreads 4:2:0 chroma over
// every pixel first. Monochrome streams (alpha and depth pictures) count only when no
// other is there. heif_chroma_undefined when the boxes cannot be walked or the colour
// streams disagree.
heif_chroma storedChroma(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    auto be32 = [&](qint64 at) {
        return quint32(data[at]) << 24 | quint32(data[at + 1]) << 16 | quint32(data[at + 2]) << 8 |
               data[at + 3];
    };
    // Calls visit(type, payloadStart, payloadEnd) for each box in [begin, end); false when a
    // box runs past end.
    auto walk = [&](qint64 begin, qint64 end, auto&& visit) {
        qint64 at = begin;
        while (at + 8 <= end) {
            qint64 length = be32(at);
            qint64 header = 8;
            if (length == 1) {
                if (at + 16 > end)
                    return false;
                length = qint64(quint64(be32(at + 8)) << 32 | be32(at + 12));
                header = 16;
            } else if (length == 0) {
                length = end - at;
            }
            if (length < header || length > end - at)
                return false;
            visit(QByteArrayView(bytes).sliced(at + 4, 4), at + header, at + length);
            at += length;
        }
        return true;
    };
    heif_chroma found = heif_chroma_undefined;
    bool monochrome = false;
    bool agreed = true;
    auto inIpco = [&](QByteArrayView type, qint64 from, qint64 to) {
        if (type != "hvcC")
            return;
        if (to - from < 23) {
            agreed = false;
            return;
        }
        static constexpr heif_chroma kLayouts[4] = {heif_chroma_monochrome, heif_chroma_420,
                                                    heif_chroma_422, heif_chroma_444};
        const heif_chroma layout = kLayouts[data[from + 16] & 3];
        // An alpha or depth picture is a monochrome stream of its own.
        if (layout == heif_chroma_monochrome) {
            monochrome = true;
            return;
        }
        if (found != heif_chroma_undefined && found != layout)
            agreed = false;
        found = layout;
    };
    auto inIprp = [&](QByteArrayView type, qint64 from, qint64 to) {
        if (type == "ipco" && !walk(from, to, inIpco))
            agreed = false;
    };
    auto inMeta = [&](QByteArrayView type, qint64 from, qint64 to) {
        if (type == "iprp" && !walk(from, to, inIprp))
            agreed = false;
    };
    auto top = [&](QByteArrayView type, qint64 from, qint64 to) {
        // meta is a full box: version and flags come first.
        if (type == "meta" && (to - from < 4 || !walk(from + 4, to, inMeta)))
            agreed = false;
    };
    if (!walk(0, size, top) || !agreed)
        return heif_chroma_undefined;
    return found == heif_chroma_undefined && monochrome ? heif_chroma_monochrome : found;
}

// The colour matrix and range of a decoded picture: the picture's own colour box, else the
// one of its file, else what libheif assumes (BT.601, full range).
struct Matrix {
    int coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    bool fullRange = true;
};

// libheif hands out the colour box also with an error (unknown primaries or transfer); it
// is freed whichever answer came, and used only with a clean one.
bool readNclx(heif_error error, heif_color_profile_nclx* nclx, Matrix& matrix) {
    const bool ok = error.code == heif_error_Ok && nclx;
    if (ok) {
        matrix.coefficients = int(nclx->matrix_coefficients);
        matrix.fullRange = nclx->full_range_flag != 0;
    }
    if (nclx)
        libheif().heif_nclx_color_profile_free(nclx);
    return ok;
}

Matrix matrixOf(const heif_image* image, const heif_image_handle* handle) {
    Matrix matrix;
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error own = libheif().heif_image_get_nclx_color_profile(image, &nclx);
    if (readNclx(own, nclx, matrix))
        return matrix;
    nclx = nullptr;
    const heif_error file = libheif().heif_image_handle_get_nclx_color_profile(handle, &nclx);
    readNclx(file, nclx, matrix);
    return matrix;
}

// libyuv's constants for a matrix; none for the matrices it converts less exactly than
// one or two steps of a channel (limited-range BT.709 and BT.2020, whose blue factor its
// tables cannot hold, are off by up to 15) or has no table for.
const libyuv::YuvConstants* yuvConstants(const Matrix& matrix) {
    switch (matrix.coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
        return matrix.fullRange ? libyuvFunctions().kYuvF709Constants : nullptr;
    case heif_matrix_coefficients_unspecified:
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
        return matrix.fullRange ? libyuvFunctions().kYuvJPEGConstants
                                : libyuvFunctions().kYuvI601Constants;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        return matrix.fullRange ? libyuvFunctions().kYuvV2020Constants : nullptr;
    default:
        return nullptr;
    }
}

// The luma factors of red and blue (H.273) of the linear colour matrices; false for the
// others (identity, YCgCo, constant luminance, chroma-derived), which libheif converts.
bool lumaFactors(int coefficients, double& kr, double& kb) {
    switch (coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
        kr = 0.2126, kb = 0.0722;
        return true;
    case heif_matrix_coefficients_US_FCC_T47:
        kr = 0.30, kb = 0.11;
        return true;
    case heif_matrix_coefficients_unspecified:
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
        kr = 0.299, kb = 0.114;
        return true;
    case heif_matrix_coefficients_SMPTE_240M:
        kr = 0.212, kb = 0.087;
        return true;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        kr = 0.2627, kb = 0.0593;
        return true;
    default:
        return false;
    }
}

// 8-bit Y'CbCr to B, G, R by tables of the exact factors in 16.16 fixed point, chroma from
// the nearest sample (as libheif and libyuv take it): for the matrices libyuv has no exact
// table for. libheif's own conversion of these (limited-range BT.709, BT.2020, SMPTE 240M)
// is off by up to 30 steps in version 1.15.
struct ExactTables {
    int32_t luma[256];
    int32_t redFromCr[256];
    int32_t greenFromCb[256];
    int32_t greenFromCr[256];
    int32_t blueFromCb[256];

    ExactTables(double kr, double kb, bool fullRange) {
        const double kg = 1 - kr - kb;
        const double yZero = fullRange ? 0 : 16;
        const double yScale = 255.0 / (fullRange ? 255 : 219);
        const double cScale = 255.0 / (fullRange ? 255 : 224);
        constexpr double one = 65536;
        for (int v = 0; v < 256; ++v) {
            const double c = (v - 128) * cScale;
            // Half a step added once, in the luma table, rounds the sum.
            luma[v] = int32_t(std::lround(((v - yZero) * yScale + 0.5) * one));
            redFromCr[v] = int32_t(std::lround(2 * (1 - kr) * c * one));
            blueFromCb[v] = int32_t(std::lround(2 * (1 - kb) * c * one));
            greenFromCb[v] = int32_t(std::lround(-2 * kb * (1 - kb) / kg * c * one));
            greenFromCr[v] = int32_t(std::lround(-2 * kr * (1 - kr) / kg * c * one));
        }
    }
};

inline uchar clampedChannel(int32_t fixed) {
    return uchar(std::clamp(fixed >> 16, 0, 255));
}

void convertExactly(const uint8_t* y, int strideY, const uint8_t* cb, int strideCb,
                    const uint8_t* cr, int strideCr, int shiftX, int shiftY, const ExactTables& t,
                    QImage& bitmap) {
    const int w = bitmap.width();
    for (int row = 0; row < bitmap.height(); ++row) {
        const uint8_t* yRow = y + qsizetype(row) * strideY;
        const uint8_t* cbRow = cb + qsizetype(row >> shiftY) * strideCb;
        const uint8_t* crRow = cr + qsizetype(row >> shiftY) * strideCr;
        uchar* out = bitmap.scanLine(row);
        for (int x = 0; x < w; ++x, out += 3) {
            const int32_t luma = t.luma[yRow[x]];
            const int u = cbRow[x >> shiftX];
            const int v = crRow[x >> shiftX];
            out[0] = clampedChannel(luma + t.blueFromCb[u]);
            out[1] = clampedChannel(luma + t.greenFromCb[u] + t.greenFromCr[v]);
            out[2] = clampedChannel(luma + t.redFromCr[v]);
        }
    }
}

// The decoded 8-bit Y'CbCr planes of an opaque picture turned into the bitmap with
// libyuv, which converts several times faster than libheif and needs no buffer of its
// own; a null bitmap when the picture's layout or matrix is not one converted here.
QImage convertedPlanes(const heif_image* image, const heif_image_handle* handle, const char* format,
                       QImage& alphaPlane) {
    if (libheif().heif_image_get_colorspace(image) != heif_colorspace_YCbCr)
        return {};
    const heif_chroma chroma = libheif().heif_image_get_chroma_format(image);
    if (chroma != heif_chroma_420 && chroma != heif_chroma_422 && chroma != heif_chroma_444)
        return {};
    // Eight bits stored and used (the decoder leaves the range of its planes unset, so the
    // stream's depth comes from the file).
    if (libheif().heif_image_handle_get_luma_bits_per_pixel(handle) != 8 ||
        libheif().heif_image_handle_get_chroma_bits_per_pixel(handle) != 8)
        return {};
    for (const heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr})
        if (libheif().heif_image_get_bits_per_pixel(image, channel) != 8)
            return {};
    const Matrix matrix = matrixOf(image, handle);
    const libyuv::YuvConstants* constants = yuvConstants(matrix);
    double kr = 0;
    double kb = 0;
    if (!constants && !lumaFactors(matrix.coefficients, kr, kb))
        return {};
    const int w = libheif().heif_image_get_width(image, heif_channel_Y);
    const int h = libheif().heif_image_get_height(image, heif_channel_Y);
    int strideY = 0;
    int strideCb = 0;
    int strideCr = 0;
    const uint8_t* y = libheif().heif_image_get_plane_readonly(image, heif_channel_Y, &strideY);
    const uint8_t* cb = libheif().heif_image_get_plane_readonly(image, heif_channel_Cb, &strideCb);
    const uint8_t* cr = libheif().heif_image_get_plane_readonly(image, heif_channel_Cr, &strideCr);
    if (!y || !cb || !cr || w <= 0 || h <= 0)
        return {};
    // The chroma planes must cover the picture as the layout says.
    const int chromaW = chroma == heif_chroma_444 ? w : (w + 1) / 2;
    const int chromaH = chroma == heif_chroma_420 ? (h + 1) / 2 : h;
    for (const heif_channel channel : {heif_channel_Cb, heif_channel_Cr})
        if (libheif().heif_image_get_width(image, channel) < chromaW ||
            libheif().heif_image_get_height(image, channel) < chromaH)
            return {};
    decoding::checkBitmapSize(w, h, 32, format);
    QImage bitmap = BitmapMemory::allocate(QSize(w, h), QImage::Format_BGR888);
    if (bitmap.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("%1-Datei: nicht genug Speicher für das Bild").arg(format));
    // A picture with alpha brings its alpha plane along, of the picture's size and depth.
    const uint8_t* alpha = nullptr;
    int strideAlpha = 0;
    if (libheif().heif_image_handle_has_alpha_channel(handle)) {
        if (!libheif().heif_image_has_channel(image, heif_channel_Alpha) ||
            libheif().heif_image_get_bits_per_pixel(image, heif_channel_Alpha) != 8 ||
            libheif().heif_image_get_width(image, heif_channel_Alpha) != w ||
            libheif().heif_image_get_height(image, heif_channel_Alpha) != h)
            return {};
        alpha = libheif().heif_image_get_plane_readonly(image, heif_channel_Alpha, &strideAlpha);
        if (!alpha)
            return {};
    }
    if (!constants) {
        const ExactTables tables(kr, kb, matrix.fullRange);
        convertExactly(y, strideY, cb, strideCb, cr, strideCr, chroma == heif_chroma_444 ? 0 : 1,
                       chroma == heif_chroma_420 ? 1 : 0, tables, bitmap);
    } else {
        // libyuv's "RGB24" is the byte order B, G, R of Format_BGR888.
        const auto convert = chroma == heif_chroma_420   ? libyuvFunctions().I420ToRGB24Matrix
                             : chroma == heif_chroma_422 ? libyuvFunctions().I422ToRGB24Matrix
                                                         : libyuvFunctions().I444ToRGB24Matrix;
        if (convert(y, strideY, cb, strideCb, cr, strideCr, bitmap.bits(),
                    int(bitmap.bytesPerLine()), constants, w, h) != 0)
            return {};
    }
    if (alpha)
        alphaPlane = flattenOntoWhite(bitmap, alpha, strideAlpha);
    return bitmap;
}

} // namespace

QByteArray tiffOfExifItem(const QByteArray& item) {
    if (item.startsWith("II*\0") || item.startsWith(QByteArray("MM\0*", 4)))
        return item;
    if (item.size() < 4)
        return {};
    const auto* d = reinterpret_cast<const uchar*>(item.constData());
    const quint32 offset = quint32(d[0]) << 24 | quint32(d[1]) << 16 | quint32(d[2]) << 8 | d[3];
    if (offset > quint32(item.size() - 4))
        return {};
    return item.mid(4 + qsizetype(offset));
}

QImage flattenOntoWhite(QImage& bitmap, const uint8_t* alpha, int alphaStride) {
    QImage plane(bitmap.size(), QImage::Format_Alpha8);
    bool transparent = false;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t* a = alpha + qsizetype(y) * alphaStride;
        uchar* out = bitmap.scanLine(y);
        uchar* kept = plane.isNull() ? nullptr : plane.scanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, out += 3) {
            const int k = a[x];
            if (k == 255)
                continue;
            transparent = true;
            out[0] = onWhite(out[0], k);
            out[1] = onWhite(out[1], k);
            out[2] = onWhite(out[2], k);
        }
        if (kept)
            std::memcpy(kept, a, size_t(bitmap.width()));
    }
    return transparent ? plane : QImage();
}

bool heifCanDecode(const char* format) {
    const LibheifFunctions* heif = libheifOrNone();
    return heif && heif->heif_have_decoder_for_format(compressionOf(format)) != 0;
}

bool heifCanEncode(const char* format) {
    const LibheifFunctions* heif = libheifOrNone();
    return heif && heif->heif_have_encoder_for_format(compressionOf(format)) != 0;
}

BlockPicture decodeHeif(const QByteArray& bytes, const char* format, HeifConversion conversion) {
    if (conversion == HeifConversion::Fast && std::strcmp(format, "AVIF") == 0) {
        if (std::optional<BlockPicture> direct = decodeAvifDirect(bytes))
            return std::move(*direct);
    }
    Context context(libheif().heif_context_alloc());
    if (!context)
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("%1-Datei: kein Speicher für den Decoder").arg(format));
    heif_error error = libheif().heif_context_read_from_memory_without_copy(
        context.get(), bytes.constData(), size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok) {
        // The boxes name no primary picture, or one that is not there.
        if (error.subcode == heif_suberror_No_pitm_box ||
            error.subcode == heif_suberror_No_or_invalid_primary_item ||
            error.subcode == heif_suberror_Nonexisting_item_referenced)
            fail(format, QStringLiteral("die Datei enthält kein Hauptbild"), error);
        fail(format, QStringLiteral("die Datei ist beschädigt oder unvollständig"), error);
    }

    heif_image_handle* raw = nullptr;
    error = libheif().heif_context_get_primary_image_handle(context.get(), &raw);
    Handle handle(raw);
    if (error.code != heif_error_Ok || !handle)
        fail(format, QStringLiteral("die Datei enthält kein Hauptbild"), error);

    // The size after the transformations; a rotation does not change the pixel count, so
    // the limit holds either way. Decoding needs the RGBA buffer at most.
    const int width = libheif().heif_image_handle_get_width(handle.get());
    const int height = libheif().heif_image_handle_get_height(handle.get());
    decoding::checkBitmapSize(width, height, 32, format);

    // A picture whose codec configuration is missing or damaged states no bit depth;
    // libheif would still go on and fill buffers sized by whatever the stream claims.
    const int lumaBits = libheif().heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const int chromaBits = libheif().heif_image_handle_get_chroma_bits_per_pixel(handle.get());
    if (lumaBits < 1 || lumaBits > 16 || chromaBits > 16)
        fail(format, QStringLiteral("das Bild nennt keine gültige Bittiefe"), heif_error{});

    // The coded stream states a size of its own, which libheif decodes at whatever the
    // boxes say; a tiny file can so ask for gigabytes. The library refuses a stream larger
    // than its limit before it allocates, so the limit is the size the boxes state (with
    // room for the coding blocks a stream may round up to).
    const int statedSide =
        std::max({width, height, libheif().heif_image_handle_get_ispe_width(handle.get()),
                  libheif().heif_image_handle_get_ispe_height(handle.get())});
    libheif().heif_context_set_maximum_image_size_limit(context.get(), statedSide + 128);

    BlockPicture result;
    result.exif = exifOf(handle.get());
    result.xmp = xmpOf(handle.get());
    result.icc = iccOf(handle.get());

    const bool hasAlpha = libheif().heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(
        libheif().heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decodedRaw = nullptr;
    // An opaque picture is decoded as its stream stores it (Y'CbCr, 4:2:0, 4:2:2 or 4:4:4)
    // and converted here.
    const heif_chroma stored =
        std::strcmp(format, "HEIC") == 0 ? storedChroma(bytes) : heif_chroma_undefined;
    // Premultiplied colours are left to libheif.
    const bool premultiplied =
        hasAlpha && libheif().heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    if (!premultiplied && conversion == HeifConversion::Fast && stored != heif_chroma_monochrome) {
        error = libheif().heif_decode_image(handle.get(), &decodedRaw, heif_colorspace_YCbCr,
                                            stored, options.get());
        Image planes(decodedRaw);
        decodedRaw = nullptr;
        if (error.code == heif_error_Ok && planes) {
            result.bitmap = convertedPlanes(planes.get(), handle.get(), format, result.alpha);
            if (!result.bitmap.isNull())
                return result;
        }
    }
    error = libheif().heif_decode_image(
        handle.get(), &decodedRaw, heif_colorspace_RGB,
        hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    Image decoded(decodedRaw);
    if (error.code != heif_error_Ok || !decoded) {
        if (error.code == heif_error_Unsupported_feature &&
            error.subcode == heif_suberror_Unsupported_codec)
            fail(format, QStringLiteral("für diese Bilder fehlt auf diesem System der Decoder"),
                 error, ErrorKind::Unsupported);
        fail(format, QStringLiteral("das Bild kann nicht dekodiert werden"), error);
    }

    const int w = libheif().heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int h = libheif().heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        libheif().heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int bits =
        libheif().heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || bits != 8)
        fail(format, QStringLiteral("das Bild kann nicht dekodiert werden"), heif_error{});
    decoding::checkBitmapSize(w, h, 32, format);

    QImage bitmap = BitmapMemory::allocate(QSize(w, h), QImage::Format_BGR888);
    if (bitmap.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("%1-Datei: nicht genug Speicher für das Bild").arg(format));
    QImage alpha;
    bool transparent = false;
    if (hasAlpha)
        alpha = QImage(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = plane + qsizetype(y) * stride;
        uchar* out = bitmap.scanLine(y);
        if (!hasAlpha) {
            for (int x = 0; x < w; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            continue;
        }
        uchar* a = alpha.isNull() ? nullptr : alpha.scanLine(y);
        for (int x = 0; x < w; ++x, in += 4, out += 3) {
            const int k = in[3];
            out[0] = onWhite(in[2], k);
            out[1] = onWhite(in[1], k);
            out[2] = onWhite(in[0], k);
            if (a)
                a[x] = uchar(k);
            transparent |= k != 255;
        }
    }
    result.bitmap = std::move(bitmap);
    if (transparent)
        result.alpha = std::move(alpha);
    return result;
}

QSize heifPictureSize(const QString& path) {
    if (!libheifOrNone())
        return {};
    Context context(libheif().heif_context_alloc());
    if (!context)
        return {};
    const QByteArray name = encodeFileName(path);
    if (libheif().heif_context_read_from_file(context.get(), name.constData(), nullptr).code !=
        heif_error_Ok)
        return {};
    heif_image_handle* raw = nullptr;
    if (libheif().heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return {};
    Handle handle(raw);
    return QSize(libheif().heif_image_handle_get_width(handle.get()),
                 libheif().heif_image_handle_get_height(handle.get()));
}

} // namespace tessarin
