/*
 * Encodes a bitmap in memory as a WebP or AVIF file with its EXIF, XMP and ICC blocks. Both
 * encoders bring the pixels to BGR888 first. encodeWebp() encodes the bare picture and lets
 * withChunks() wrap the finished bytes, while encodeAvif() must give the profile to the image
 * before encoding and EXIF and XMP to the encoded item afterwards, before the file is written out.
 * The libraries' C objects are mostly held by unique_ptr with the deleters below, so an Error
 * thrown midway releases them.
 */
#include "picturefiles/BlockWriters.h"

#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "core/Error.h"
#include "picturefiles/CodecLibraries.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

// A bitmap already in this format is returned as a QImage copy that shares its pixels, so only
// other formats cost a conversion.
QImage asBgr888(const QImage& bitmap) {
    return bitmap.format() == QImage::Format_BGR888 ? bitmap
                                                    : bitmap.convertToFormat(QImage::Format_BGR888);
}

// Releases the buffers a WebPPicture owns, not the struct itself, which is a local variable of
// encodeWebp().
struct PictureFree {
    void operator()(WebPPicture* p) const { libwebp().WebPPictureFree(p); }
};
struct MuxFree {
    void operator()(WebPMux* m) const { libwebpmux().WebPMuxDelete(m); }
};

// Without blocks the encoder's bytes pass through unchanged; otherwise they become the image of a
// new container that also holds the blocks.
QByteArray withChunks(const QByteArray& webp, const MetadataBlocks& metadata) {
    if (metadata.exif.isEmpty() && metadata.xmp.isEmpty() && metadata.icc.isEmpty())
        return webp;
    const WebPData image{reinterpret_cast<const uint8_t*>(webp.constData()), size_t(webp.size())};
    // The 0 means the mux refers to the bytes of webp instead of copying them, so webp must
    // outlive it.
    std::unique_ptr<WebPMux, MuxFree> mux(webpMuxCreate(&image, 0));
    if (!mux)
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("WEBP-Datei: die Metadaten können nicht eingefügt werden"));
    // Adds one block under its four-character code and skips an empty one. The blank in "XMP "
    // belongs to the code.
    auto set = [&](const char* fourcc, const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes.constData()),
                             size_t(bytes.size())};
        // Not copied here either: the metadata's bytes must stay unchanged until WebPMuxAssemble()
        // has run.
        if (libwebpmux().WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK)
            throw Error(ErrorKind::WriteFailed,
                        QStringLiteral("WEBP-Datei: die Metadaten können nicht eingefügt werden"));
    };
    set("ICCP", metadata.icc);
    set("EXIF", metadata.exif);
    set("XMP ", metadata.xmp);
    WebPData assembled;
    assembled = WebPData{nullptr, 0};
    if (libwebpmux().WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("WEBP-Datei: die Metadaten können nicht eingefügt werden"));
    // The assembled file lies in memory of the library, so it is copied into the QByteArray before
    // it is cleared.
    QByteArray out(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    webpDataClear(&assembled);
    return out;
}

struct ContextFree {
    void operator()(heif_context* c) const { libheif().heif_context_free(c); }
};
struct ImageFree {
    void operator()(heif_image* i) const { libheif().heif_image_release(i); }
};
struct EncoderFree {
    void operator()(heif_encoder* e) const { libheif().heif_encoder_release(e); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { libheif().heif_image_handle_release(h); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* o) const { libheif().heif_encoding_options_free(o); }
};

// Being noreturn, it lets callers go on after their error check without an else branch. The
// library's message is added in brackets when there is one, and is copied into the text before
// unwinding releases the libheif objects.
[[noreturn]] void avifFailure(const QString& what, const heif_error& error,
                              ErrorKind kind = ErrorKind::WriteFailed) {
    QString text = QStringLiteral("AVIF-Datei: %1").arg(what);
    if (error.message && *error.message)
        text += QStringLiteral(" (%1)").arg(decoding::codecText(error.message));
    throw Error(kind, text);
}

// The write callback of heif_context_write(): userdata is the QByteArray given there. It appends,
// so the file may arrive in several pieces.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

QByteArray encodeWebp(const QImage& bitmap, int quality, bool lossless,
                      const MetadataBlocks& metadata) {
    // Checked before the conversion, so an oversized picture costs no second bitmap.
    if (bitmap.width() > WEBP_MAX_DIMENSION || bitmap.height() > WEBP_MAX_DIMENSION)
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("WEBP-Datei: ein WebP-Bild kann höchstens %1 × %1 Pixel groß "
                                   "sein, dieses hat %2 × %3")
                        .arg(WEBP_MAX_DIMENSION)
                        .arg(bitmap.width())
                        .arg(bitmap.height()));
    const QImage bgr = asBgr888(bitmap);
    WebPConfig config;
    if (!webpConfigInit(&config))
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("WEBP-Datei: der Encoder kann nicht starten"));
    // Values outside the range are clamped, so 120 counts as 100. In lossless mode libwebp takes
    // quality as compression effort, not as fidelity.
    config.quality = float(qBound(0, quality, 100));
    config.lossless = lossless ? 1 : 0;
    WebPPicture picture;
    if (!webpPictureInit(&picture))
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("WEBP-Datei: der Encoder kann nicht starten"));
    // Declared after picture, so its deleter runs while the struct still exists, on each way out
    // from here.
    std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
    picture.width = bgr.width();
    picture.height = bgr.height();
    // Must be set before the import, which by this flag either keeps the pixels as ARGB or
    // converts them to YUV; lossless encoding needs ARGB.
    picture.use_argb = lossless ? 1 : 0;
    if (!libwebp().WebPPictureImportBGR(&picture, bgr.constBits(), int(bgr.bytesPerLine())))
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("WEBP-Datei: nicht genug Speicher für das Bild"));
    WebPMemoryWriter writer;
    libwebp().WebPMemoryWriterInit(&writer);
    picture.writer = libwebp().WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The result is only noted here, because the writer's buffer has no owner of its own and must
    // be cleared on success and on failure before anything is thrown.
    const bool ok = libwebp().WebPEncode(&config, &picture) != 0;
    QByteArray out;
    if (ok)
        out = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    libwebp().WebPMemoryWriterClear(&writer);
    if (!ok)
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("WEBP-Datei: das Bild kann nicht kodiert werden (Fehler %1)")
                        .arg(int(picture.error_code)));
    return withChunks(out, metadata);
}

QByteArray encodeAvif(const QImage& bitmap, int quality, const MetadataBlocks& metadata) {
    // Asked through the variant that may give null, so a missing library ends in the same
    // Unsupported error as a libheif without an AV1 encoder.
    const LibheifFunctions* heif = libheifOrNone();
    if (!heif || !heif->heif_have_encoder_for_format(heif_compression_AV1))
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("AVIF-Datei: auf diesem System fehlt der AV1-Encoder"));
    const QImage bgr = asBgr888(bitmap);
    const int w = bgr.width();
    const int h = bgr.height();

    heif_image* rawImage = nullptr;
    heif_error error = libheif().heif_image_create(w, h, heif_colorspace_RGB,
                                                   heif_chroma_interleaved_RGB, &rawImage);
    // Ownership is taken before the error check. After a failed creation the pointer is still
    // null, and unique_ptr calls no deleter for null.
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    if (error.code != heif_error_Ok)
        avifFailure(QStringLiteral("nicht genug Speicher für das Bild"), error,
                    ErrorKind::TooLarge);
    error = libheif().heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8);
    if (error.code != heif_error_Ok)
        avifFailure(QStringLiteral("nicht genug Speicher für das Bild"), error,
                    ErrorKind::TooLarge);
    int stride = 0;
    // libheif chooses the row length, which may exceed 3 * w: rows of 5 pixels hold 15 bytes but
    // may lie 16 apart. Rows are therefore addressed by stride.
    uint8_t* plane = libheif().heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y) {
        const uchar* in = bgr.constScanLine(y);
        // Widened before multiplying, since 30000 rows of 90000 bytes make 2.7 billion, more than
        // an int holds.
        uint8_t* out = plane + qsizetype(y) * stride;
        for (int x = 0; x < w; ++x, in += 3, out += 3) {
            // The source stores blue first and the plane red first, so the outer two bytes change
            // places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    if (!metadata.icc.isEmpty())
        libheif().heif_image_set_raw_color_profile(image.get(), "prof", metadata.icc.constData(),
                                                   size_t(metadata.icc.size()));

    // Declared before encoder and handle, so it is destroyed after them.
    std::unique_ptr<heif_context, ContextFree> context(libheif().heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    error = libheif().heif_context_get_encoder_for_format(context.get(), heif_compression_AV1,
                                                          &rawEncoder);
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    if (error.code != heif_error_Ok)
        avifFailure(QStringLiteral("der AV1-Encoder kann nicht starten"), error);
    libheif().heif_encoder_set_lossy_quality(encoder.get(), qBound(0, quality, 100));
    std::unique_ptr<heif_encoding_options, OptionsFree> options(
        libheif().heif_encoding_options_alloc());
    // The handle names the encoded picture inside the context; the EXIF and XMP blocks are
    // attached to it.
    heif_image_handle* rawHandle = nullptr;
    error = libheif().heif_context_encode_image(context.get(), image.get(), encoder.get(),
                                                options.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    if (error.code != heif_error_Ok)
        avifFailure(QStringLiteral("das Bild kann nicht kodiert werden"), error);
    if (!metadata.exif.isEmpty()) {
        error = libheif().heif_context_add_exif_metadata(
            context.get(), handle.get(), metadata.exif.constData(), int(metadata.exif.size()));
        if (error.code != heif_error_Ok)
            avifFailure(QStringLiteral("die EXIF-Daten können nicht eingefügt werden"), error);
    }
    if (!metadata.xmp.isEmpty()) {
        error = libheif().heif_context_add_XMP_metadata(
            context.get(), handle.get(), metadata.xmp.constData(), int(metadata.xmp.size()));
        if (error.code != heif_error_Ok)
            avifFailure(QStringLiteral("die XMP-Daten können nicht eingefügt werden"), error);
    }
    QByteArray out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendBytes;
    // Only now is the file put together, so the metadata has to be in the context already. The
    // address of out reaches appendBytes() as its userdata.
    error = libheif().heif_context_write(context.get(), &writer, &out);
    if (error.code != heif_error_Ok)
        avifFailure(QStringLiteral("die Datei kann nicht zusammengesetzt werden"), error);
    return out;
}

} // namespace tessarin
