#include "picturefiles/jpeg/JPEG_IO.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QtEndian>

#include <jerror.h>
#include <jpeglib.h>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"

namespace tessarin {

namespace {

constexpr size_t kChunkSize = 1 << 16;
// From this quality on the colour planes keep their full resolution (4:4:4); below, they
// are halved both ways (4:2:0).
constexpr int kFullChromaQuality = 90;

QString jpegWriteError() {
    return QStringLiteral("Fehler beim Schreiben der JPEG-Datei");
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's own error exit ends the process; this one returns to the setjmp in
// compress(), whose frame holds no object with a destructor.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings would go to stderr; the encoder's result is all the caller needs.
void ignoreMessage(j_common_ptr) {}

// Collects the compressed bytes in a QByteArray in chunks.
struct ByteArrayDestination {
    jpeg_destination_mgr pub;
    QByteArray* out;
    JOCTET buffer[kChunkSize];
};

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kChunkSize;
}

bool appendChunk(ByteArrayDestination* dest, size_t size) {
    try {
        dest->out->append(reinterpret_cast<const char*>(dest->buffer),
                          static_cast<qsizetype>(size));
        return true;
    } catch (...) {
        return false;
    }
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    if (!appendChunk(dest, kChunkSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kChunkSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
    if (!appendChunk(dest, kChunkSize - dest->pub.free_in_buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct Input {
    const uchar* bits;
    qsizetype bytesPerLine;
    int width;
    int height;
    int components;
    J_COLOR_SPACE space;
};

// Everything between setjmp and the last libjpeg call is plain data, so the longjmp
// of an error skips no destructor.
bool compress(const Input& in, int quality, ByteArrayDestination* dest) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.output_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    cinfo.dest = &dest->pub;

    cinfo.image_width = static_cast<JDIMENSION>(in.width);
    cinfo.image_height = static_cast<JDIMENSION>(in.height);
    cinfo.input_components = in.components;
    cinfo.in_color_space = in.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, quality, TRUE); // TRUE: tables limited to baseline values
    if (quality >= kFullChromaQuality) {
        // Full colour resolution: at these qualities halving the colour planes would be the
        // largest loss left, visible on red text and fine coloured lines.
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(in.bits + static_cast<qsizetype>(cinfo.next_scanline) *
                                                          in.bytesPerLine);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The form in which the bitmap goes to the encoder: its own rows when libjpeg can read
// them, else a 24-bit copy.
QImage encoderImage(const QImage& bitmap, J_COLOR_SPACE& space, int& components) {
    constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (bitmap.format()) {
    case QImage::Format_BGR888:
        space = JCS_EXT_BGR;
        components = 3;
        return bitmap;
    case QImage::Format_RGB888:
        space = JCS_RGB;
        components = 3;
        return bitmap;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // A 32-bit pixel is the number 0xAARRGGBB in the machine's byte order.
        space = littleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        components = 4;
        return bitmap;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        space = JCS_EXT_RGBX;
        components = 4;
        return bitmap;
    case QImage::Format_ARGB32_Premultiplied:
        space = littleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        components = 4;
        return bitmap.convertToFormat(QImage::Format_ARGB32);
    default:
        if (bitmap.hasAlphaChannel()) {
            space = littleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
            components = 4;
            return bitmap.convertToFormat(QImage::Format_ARGB32);
        }
        // Palette pictures go through their colours, not their indexes.
        space = JCS_EXT_BGR;
        components = 3;
        return bitmap.convertToFormat(QImage::Format_BGR888);
    }
}

} // namespace

QByteArray encodeJpeg(const QImage& bitmap, int quality) {
    if (bitmap.isNull())
        throw Error(jpegWriteError());
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int components = 0;
    const QImage image = encoderImage(bitmap, space, components);
    if (image.isNull())
        throw Error(jpegWriteError());

    QByteArray out;
    // A photograph at a middle quality takes about a tenth of its raw size.
    out.reserve(static_cast<qsizetype>(
        std::min<qint64>(qint64(image.width()) * image.height() * 3 / 8 + 1024, qint64(1) << 28)));
    BitmapMemory::adviseLargePages(out.data(), out.capacity());
    auto dest = std::make_unique<ByteArrayDestination>();
    dest->out = &out;
    const Input in{image.constBits(), image.bytesPerLine(), image.width(),
                   image.height(),    components,           space};
    if (!compress(in, std::clamp(quality, 1, 100), dest.get()))
        throw Error(jpegWriteError());
    return out;
}

void WriteJpegFile(const QImage& bitmap, const QString& fileName, int quality) {
    writeFileAtomically(fileName, encodeJpeg(bitmap, quality));
}

} // namespace tessarin
