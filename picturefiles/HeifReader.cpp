#include "picturefiles/HeifReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

#include "core/Error.h"
#include "core/FileNames.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/DecodeLimits.h"

namespace tessarin {

namespace {

void initialiseLibheif() {
    // Reference counted by the library; the program keeps it for its whole run.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

QString libraryText(const heif_error& error) {
    return error.message ? decoding::codecText(error.message) : QString();
}

[[noreturn]] void fail(const char* format, const QString& what, const heif_error& error) {
    QString text = QStringLiteral("%1-Datei: %2").arg(QLatin1String(format), what);
    const QString detail = libraryText(error);
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    throw Error(text);
}

// A metadata block of the picture; empty when there is none or it is larger than a
// decoder keeps (kMaxChunkBytes).
QByteArray metadataBlock(const heif_image_handle* handle, heif_item_id id) {
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > size_t(decoding::kMaxChunkBytes))
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    const heif_error error = heif_image_handle_get_metadata(handle, id, data.data());
    return error.code == heif_error_Ok ? data : QByteArray();
}

// The EXIF block starts with the offset of the TIFF header behind its first four bytes
// (big-endian); the TIFF structure is what the metadata slot takes.
QByteArray exifOf(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const QByteArray block = metadataBlock(handle, id);
    if (block.size() < 4)
        return {};
    const auto* d = reinterpret_cast<const uchar*>(block.constData());
    const quint32 offset = quint32(d[0]) << 24 | quint32(d[1]) << 16 | quint32(d[2]) << 8 | d[3];
    if (offset > quint32(block.size() - 4))
        return {};
    return block.mid(4 + qsizetype(offset));
}

QByteArray xmpOf(const heif_image_handle* handle) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(size_t(qMin(count, 64)));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(),
                                                                        int(ids.size()));
    for (int i = 0; i < listed; ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(handle, ids[size_t(i)]);
        if (type && std::strcmp(type, "application/rdf+xml") == 0)
            return metadataBlock(handle, ids[size_t(i)]);
    }
    return {};
}

QByteArray iccOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > size_t(decoding::kMaxChunkBytes))
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    const heif_error error = heif_image_handle_get_raw_color_profile(handle, profile.data());
    return error.code == heif_error_Ok ? profile : QByteArray();
}

heif_compression_format compressionOf(const char* format) {
    return std::strcmp(format, "AVIF") == 0 ? heif_compression_AV1 : heif_compression_HEVC;
}

} // namespace

bool heifCanDecode(const char* format) {
    initialiseLibheif();
    return heif_have_decoder_for_format(compressionOf(format)) != 0;
}

bool heifCanEncode(const char* format) {
    initialiseLibheif();
    return heif_have_encoder_for_format(compressionOf(format)) != 0;
}

BlockPicture decodeHeif(const QByteArray& bytes, const char* format) {
    initialiseLibheif();
    Context context(heif_context_alloc());
    if (!context)
        throw Error(QStringLiteral("%1-Datei: kein Speicher für den Decoder").arg(format));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok) {
        // The boxes name no primary picture, or one that is not there.
        if (error.subcode == heif_suberror_No_pitm_box ||
            error.subcode == heif_suberror_No_or_invalid_primary_item ||
            error.subcode == heif_suberror_Nonexisting_item_referenced)
            fail(format, QStringLiteral("die Datei enthält kein Hauptbild"), error);
        fail(format, QStringLiteral("die Datei ist beschädigt oder unvollständig"), error);
    }

    heif_image_handle* raw = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw);
    Handle handle(raw);
    if (error.code != heif_error_Ok || !handle)
        fail(format, QStringLiteral("die Datei enthält kein Hauptbild"), error);

    // The size after the transformations; a rotation does not change the pixel count, so
    // the limit holds either way. Decoding needs the RGBA buffer at most.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    decoding::checkBitmapSize(width, height, 32, format);

    // A picture whose codec configuration is missing or damaged states no bit depth;
    // libheif would still go on and fill buffers sized by whatever the stream claims.
    const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const int chromaBits = heif_image_handle_get_chroma_bits_per_pixel(handle.get());
    if (lumaBits < 1 || lumaBits > 16 || chromaBits > 16)
        fail(format, QStringLiteral("das Bild nennt keine gültige Bittiefe"), heif_error{});

    // The coded stream states a size of its own, which libheif decodes at whatever the
    // boxes say; a tiny file can so ask for gigabytes. The library refuses a stream larger
    // than its limit before it allocates, so the limit is the size the boxes state (with
    // room for the coding blocks a stream may round up to).
    const int statedSide = std::max({width, height, heif_image_handle_get_ispe_width(handle.get()),
                                     heif_image_handle_get_ispe_height(handle.get())});
    heif_context_set_maximum_image_size_limit(context.get(), statedSide + 128);

    BlockPicture result;
    result.exif = exifOf(handle.get());
    result.xmp = xmpOf(handle.get());
    result.icc = iccOf(handle.get());

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decodedRaw = nullptr;
    error = heif_decode_image(handle.get(), &decodedRaw, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    Image decoded(decodedRaw);
    if (error.code != heif_error_Ok || !decoded) {
        if (error.code == heif_error_Unsupported_feature &&
            error.subcode == heif_suberror_Unsupported_codec)
            fail(format, QStringLiteral("für diese Bilder fehlt auf diesem System der Decoder"),
                 error);
        fail(format, QStringLiteral("das Bild kann nicht dekodiert werden"), error);
    }

    const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || bits != 8)
        fail(format, QStringLiteral("das Bild kann nicht dekodiert werden"), heif_error{});
    decoding::checkBitmapSize(w, h, 32, format);

    QImage bitmap = BitmapMemory::allocate(QSize(w, h), QImage::Format_BGR888);
    if (bitmap.isNull())
        throw Error(QStringLiteral("%1-Datei: nicht genug Speicher für das Bild").arg(format));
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
            // colour x alpha + white x (1 - alpha), rounded
            out[0] = uchar((in[2] * k + 255 * (255 - k) + 127) / 255);
            out[1] = uchar((in[1] * k + 255 * (255 - k) + 127) / 255);
            out[2] = uchar((in[0] * k + 255 * (255 - k) + 127) / 255);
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
    initialiseLibheif();
    Context context(heif_context_alloc());
    if (!context)
        return {};
    const QByteArray name = encodeFileName(path);
    if (heif_context_read_from_file(context.get(), name.constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return {};
    Handle handle(raw);
    return QSize(heif_image_handle_get_width(handle.get()),
                 heif_image_handle_get_height(handle.get()));
}

} // namespace tessarin
