#include "picturefiles/jpeg/JPEG_IO.h"

#include <algorithm>

#include <QtEndian>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/jpeg/JpegLibrary.h"

namespace tessarin {

namespace {

// From this quality on the colour planes keep their full resolution (4:4:4); below, they
// are halved both ways (4:2:0).
constexpr int kFullChromaQuality = 90;

QString jpegWriteError() {
    return QStringLiteral("Fehler beim Schreiben der JPEG-Datei");
}

struct Input {
    const uchar* bits;
    qsizetype bytesPerLine;
    int width;
    int height;
    int components;
    J_COLOR_SPACE space;
};

// The encoder's stream from in into out; Error when the library fails.
void compress(const Input& in, int quality, QByteArray& out) {
    jpeg::LibraryCall call(jpeg::WarningPolicy::Ignore);
    jpeg::Compressor cinfo(call);
    call.run([&] {
        cinfo.create();
        cinfo.writeTo(out);
        cinfo.image_width = static_cast<JDIMENSION>(in.width);
        cinfo.image_height = static_cast<JDIMENSION>(in.height);
        cinfo.input_components = in.components;
        cinfo.in_color_space = in.space;
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        jpeg_set_quality(&cinfo, quality, TRUE); // TRUE: tables limited to baseline values
        if (quality >= kFullChromaQuality) {
            // Full colour resolution: at these qualities halving the colour planes would be
            // the largest loss left, visible on red text and fine coloured lines.
            cinfo.comp_info[0].h_samp_factor = 1;
            cinfo.comp_info[0].v_samp_factor = 1;
        }
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(
                in.bits + static_cast<qsizetype>(cinfo.next_scanline) * in.bytesPerLine);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    });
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
        throw Error(ErrorKind::WriteFailed, jpegWriteError());
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int components = 0;
    const QImage image = encoderImage(bitmap, space, components);
    if (image.isNull())
        throw Error(ErrorKind::WriteFailed, jpegWriteError());

    QByteArray out;
    // A photograph at a middle quality takes about a tenth of its raw size.
    out.reserve(static_cast<qsizetype>(
        std::min<qint64>(qint64(image.width()) * image.height() * 3 / 8 + 1024, qint64(1) << 28)));
    BitmapMemory::adviseLargePages(out.data(), out.capacity());
    const Input in{image.constBits(), image.bytesPerLine(), image.width(),
                   image.height(),    components,           space};
    try {
        compress(in, std::clamp(quality, 1, 100), out);
    } catch (const Error&) {
        throw Error(ErrorKind::WriteFailed,
                    jpegWriteError()); // the library's text means nothing to the user here
    }
    return out;
}

void WriteJpegFile(const QImage& bitmap, const QString& fileName, int quality) {
    writeFileAtomically(fileName, encodeJpeg(bitmap, quality));
}

} // namespace tessarin
