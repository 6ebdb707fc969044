/*
 * Decodes a WebP held in memory into a 24-bit BGR bitmap blended onto white, with an alpha plane
 * where the picture is not opaque and copies of its metadata chunks. The demuxer runs first and
 * gives the canvas size and the feature flags; the size is checked before any pixel memory is
 * taken. The flags then choose between the animation decoder, which renders the first frame, and
 * the plain decoder, which writes into memory provided here. Pixels with alpha pass through
 * flatten() on both ways, and failures leave through fail() as an Error. The size query for a
 * file's first bytes stands apart and decodes nothing.
 */
#include "picturefiles/WebpReader.h"

#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

constexpr char kFormat[] = "WEBP";

[[noreturn]] void fail(const QString& what, ErrorKind kind = ErrorKind::Damaged) {
    throw Error(kind, QStringLiteral("WEBP-Datei: %1").arg(what));
}

// These deleters let unique_ptr hand the library's objects back on every way out of decodeWebp(),
// including the exceptions fail() raises.
struct DemuxFree {
    void operator()(WebPDemuxer* d) const { libwebpdemux().WebPDemuxDelete(d); }
};
struct AnimFree {
    void operator()(WebPAnimDecoder* d) const { libwebpdemux().WebPAnimDecoderDelete(d); }
};

// Fetches the first chunk of that name; the library counts them from 1. A missing chunk and one
// above kMaxChunkBytes both give an empty array, so oversized metadata does not stop the picture
// from loading.
QByteArray chunk(const WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    if (!libwebpdemux().WebPDemuxGetChunk(demux, fourcc, 1, &it))
        return {};
    QByteArray data;
    if (it.chunk.size <= size_t(decoding::kMaxChunkBytes))
        data = QByteArray(reinterpret_cast<const char*>(it.chunk.bytes), qsizetype(it.chunk.size));
    // Released only after the payload has been copied, and only when the lookup succeeded; the
    // returned array no longer depends on the demuxer.
    libwebpdemux().WebPDemuxReleaseChunkIterator(&it);
    return data;
}

// BGRA rows (not premultiplied) into the flattened bitmap and the alpha plane.
void flatten(const uchar* bgra, qsizetype stride, BlockPicture& out) {
    // The loop takes its size from out.bitmap, so the bitmap must be allocated first and bgra must
    // hold as many rows and columns.
    const int w = out.bitmap.width();
    const int h = out.bitmap.height();
    // Allocated before it is known whether a pixel needs it. If memory runs out here, the colours
    // are still flattened and out.alpha stays null.
    QImage alpha(w, h, QImage::Format_Alpha8);
    bool transparent = false;
    for (int y = 0; y < h; ++y) {
        const uchar* in = bgra + qsizetype(y) * stride;
        uchar* o = out.bitmap.scanLine(y);
        uchar* a = alpha.isNull() ? nullptr : alpha.scanLine(y);
        for (int x = 0; x < w; ++x, in += 4, o += 3) {
            const int k = in[3];
            // Blends over white, with 127 added to round to the nearest value: 100 at alpha 128
            // gives (12800 + 32385 + 127) / 255 = 177. Alpha 255 gives the colour unchanged, alpha
            // 0 gives 255.
            o[0] = uchar((in[0] * k + 255 * (255 - k) + 127) / 255);
            o[1] = uchar((in[1] * k + 255 * (255 - k) + 127) / 255);
            o[2] = uchar((in[2] * k + 255 * (255 - k) + 127) / 255);
            if (a)
                a[x] = uchar(k);
            transparent |= k != 255;
        }
    }
    // An alpha channel that is 255 throughout is dropped, so a non-null plane means that at least
    // one pixel shows the background.
    if (transparent)
        out.alpha = std::move(alpha);
}

} // namespace

BlockPicture decodeWebp(const QByteArray& bytes) {
    // Borrows the memory of bytes without a copy; the demuxer and the animation decoder both read
    // from it until they are deleted.
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
    // The demuxer only indexes the chunks; it refuses a file that ends inside one.
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(webpDemux(&data));
    if (!demux)
        fail(QStringLiteral("die Datei ist beschädigt oder unvollständig"));
    const quint32 width = libwebpdemux().WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const quint32 height = libwebpdemux().WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const quint32 flags = libwebpdemux().WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    // Has to precede the allocations and the conversions of width and height to int further down.
    decoding::checkBitmapSize(width, height, 32, kFormat);

    BlockPicture result;
    // The header flags decide what is looked up: a metadata chunk that the flags do not announce
    // is left out.
    if (flags & ICCP_FLAG)
        result.icc = chunk(demux.get(), "ICCP");
    if (flags & EXIF_FLAG) {
        result.exif = chunk(demux.get(), "EXIF");
        // The length 6 is given because the header ends in two NUL bytes, at which a plain C
        // string would stop.
        if (result.exif.startsWith(QByteArray("Exif\0\0", 6)))
            result.exif.remove(0, 6);
    }
    if (flags & XMP_FLAG)
        result.xmp = chunk(demux.get(), "XMP ");

    result.bitmap = BitmapMemory::allocate(QSize(int(width), int(height)), QImage::Format_BGR888);
    if (result.bitmap.isNull())
        fail(QStringLiteral("nicht genug Speicher für das Bild"), ErrorKind::TooLarge);

    if (flags & ANIMATION_FLAG) {
        // The first frame as the canvas shows it (blending and offsets done by the library).
        WebPAnimDecoderOptions options;
        if (!webpAnimDecoderOptionsInit(&options))
            fail(QStringLiteral("der Decoder kann nicht starten"), ErrorKind::Failed);
        // Straight alpha, as flatten() multiplies the colours by alpha itself; a premultiplied
        // mode would darken half-transparent pixels twice.
        options.color_mode = MODE_BGRA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, AnimFree> anim(webpAnimDecoderNew(&data, &options));
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!anim || !libwebpdemux().WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) ||
            !canvas)
            fail(QStringLiteral("das erste Bild der Animation kann nicht dekodiert werden"));
        // The canvas belongs to the animation decoder, so it is read while anim is alive. Its rows
        // are width * 4 bytes without padding.
        flatten(canvas, qsizetype(width) * 4, result);
        return result;
    }

    WebPDecoderConfig config;
    if (!webpInitDecoderConfig(&config))
        fail(QStringLiteral("der Decoder kann nicht starten"), ErrorKind::Failed);
    if (webpGetFeatures(data.bytes, data.size, &config.input) != VP8_STATUS_OK)
        fail(QStringLiteral("die Datei ist beschädigt oder unvollständig"));
    // The output buffers are sized from the canvas, so a still picture of another size is refused
    // before the decoder writes into them.
    if (config.input.width != int(width) || config.input.height != int(height))
        fail(QStringLiteral("das Bild passt nicht in seine Fläche"));
    const bool hasAlpha = config.input.has_alpha != 0;
    QImage bgra;
    WebPRGBABuffer& buffer = config.output.u.RGBA;
    // Makes the decoder write into the buffer named below, and keeps WebPFreeDecBuffer() from
    // freeing that memory, which a QImage owns.
    config.output.is_external_memory = 1;
    if (hasAlpha) {
        bgra = QImage(int(width), int(height), QImage::Format_ARGB32);
        if (bgra.isNull())
            fail(QStringLiteral("nicht genug Speicher für das Bild"), ErrorKind::TooLarge);
        config.output.colorspace = MODE_BGRA;
        buffer.rgba = bgra.bits();
        buffer.stride = int(bgra.bytesPerLine());
        buffer.size = size_t(bgra.sizeInBytes());
    } else {
        // Straight into the bitmap: BGR is the byte order of Format_BGR888.
        config.output.colorspace = MODE_BGR;
        buffer.rgba = result.bitmap.bits();
        buffer.stride = int(result.bitmap.bytesPerLine());
        buffer.size = size_t(result.bitmap.sizeInBytes());
    }
    const VP8StatusCode status = libwebp().WebPDecode(data.bytes, data.size, &config);
    // Called before the status is tested, so that the decoder's output is also released when
    // fail() raises.
    libwebp().WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        fail(status == VP8_STATUS_NOT_ENOUGH_DATA
                 ? QStringLiteral("die Datei ist unvollständig")
                 : QStringLiteral("das Bild kann nicht dekodiert werden (Fehler %1)")
                       .arg(int(status)));
    if (hasAlpha)
        flatten(bgra.constBits(), bgra.bytesPerLine(), result);
    return result;
}

QSize webpPictureSize(const QByteArray& head) {
    int width = 0;
    int height = 0;
    // Enough for the RIFF header and the first chunk's header (VP8, VP8L or VP8X).
    if (!libwebp().WebPGetInfo(reinterpret_cast<const uint8_t*>(head.constData()),
                               size_t(head.size()), &width, &height))
        return {};
    return QSize(width, height);
}

} // namespace tessarin
