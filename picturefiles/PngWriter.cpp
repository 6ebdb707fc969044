#include "picturefiles/PngWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "core/AtomicFile.h"
#include "core/Error.h"

namespace tessarin {

namespace {

constexpr int kFilterMasks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                PNG_FILTER_PAETH};

// How the rows of the bitmap are handed to libpng.
struct Layout {
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool bgr = false;         // rows hold blue before red
    bool filler = false;      // rows hold a fourth byte that the file does not carry
    bool fillerFirst = false; // that byte, or the alpha byte, comes first
    int paletteSize = 0;
    png_color palette[256];
    png_byte alpha[256];
    int alphaSize = 0; // entries of the palette that are written with their alpha
};

struct Sink {
    QByteArray* out;
    char message[256];
};

// The ancillary chunks beside the pixels: the colour profile (iCCP) and the XMP packet
// (iTXt "XML:com.adobe.xmp", uncompressed, as XMP readers expect it).
struct Extras {
    const QByteArray* icc;
    const QByteArray* xmp;
};

constexpr char kIccName[] = "ICC profile";
constexpr char kXmpKey[] = "XML:com.adobe.xmp";

void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, message ? message : "", sizeof sink->message - 1);
    png_longjmp(png, 1);
}

// Warnings do not stop the encoder and would go to stderr.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        sink->out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    } catch (...) {
        ok = false;
    }
    if (!ok)
        png_error(png, "out of memory");
}

void onFlush(png_structp) {}

// Between setjmp and the end, this frame holds only plain data, so libpng's longjmp
// skips no destructor.
bool compress(const QImage& image, const Layout& layout, int filterMask, const Extras& extras,
              Sink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, onError, onWarning);
    if (!png) {
        std::strncpy(sink->message, "out of memory", sizeof sink->message - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::strncpy(sink->message, "out of memory", sizeof sink->message - 1);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), layout.bitDepth, layout.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, layout.palette, layout.paletteSize);
        if (layout.alphaSize > 0)
            png_set_tRNS(png, info, layout.alpha, layout.alphaSize, nullptr);
    }
    // libpng checks a profile against the colour type once more; one it does not take is
    // left out with a warning rather than failing the file.
    png_set_benign_errors(png, 1);
    if (!extras.icc->isEmpty() && layout.colourType != PNG_COLOR_TYPE_GRAY)
        png_set_iCCP(png, info, kIccName, PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(extras.icc->constData()),
                     static_cast<png_uint_32>(extras.icc->size()));
    if (!extras.xmp->isEmpty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(kXmpKey);
        text.text = const_cast<png_charp>(extras.xmp->constData());
        text.itxt_length = static_cast<size_t>(extras.xmp->size());
        text.lang = nullptr;
        text.lang_key = nullptr;
        png_set_text(png, info, &text, 1);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filterMask);
    png_write_info(png, info);
    if (layout.bgr)
        png_set_bgr(png);
    if (layout.filler)
        png_set_filler(png, 0, layout.fillerFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    else if (layout.fillerFirst)
        png_set_swap_alpha(png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void setPalette(Layout& layout, const QImage& image, int entries) {
    layout.colourType = PNG_COLOR_TYPE_PALETTE;
    layout.paletteSize = entries;
    for (int i = 0; i < entries; ++i) {
        const QRgb c = i < image.colorCount() ? image.color(i) : qRgb(0, 0, 0);
        layout.palette[i] = {static_cast<png_byte>(qRed(c)), static_cast<png_byte>(qGreen(c)),
                             static_cast<png_byte>(qBlue(c))};
        layout.alpha[i] = static_cast<png_byte>(qAlpha(c));
        if (qAlpha(c) != 255)
            layout.alphaSize = i + 1;
    }
}

// A palette must cover every index that occurs, even where the colour table is short.
int paletteEntries(const QImage& indexed) {
    int highest = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        highest = std::max<int>(highest, *std::max_element(row, row + indexed.width()));
    }
    return std::clamp(std::max(indexed.colorCount(), highest + 1), 1, 256);
}

QImage prepare(const QImage& bitmap, Layout& layout) {
    constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (bitmap.format()) {
    case QImage::Format_Indexed8:
        layout.bitDepth = 8;
        setPalette(layout, bitmap, paletteEntries(bitmap));
        return bitmap;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        // PNG packs the leftmost pixel into the high bit, as Format_Mono does.
        QImage mono = bitmap.convertToFormat(QImage::Format_Mono);
        layout.bitDepth = 1;
        setPalette(layout, mono, 2);
        return mono;
    }
    case QImage::Format_Grayscale8:
        layout.colourType = PNG_COLOR_TYPE_GRAY;
        return bitmap;
    case QImage::Format_BGR888:
        layout.bgr = true;
        return bitmap;
    case QImage::Format_RGB888:
        return bitmap;
    case QImage::Format_RGB32:
        // A 32-bit pixel is the number 0xffRRGGBB in the machine's byte order.
        layout.bgr = littleEndian;
        layout.filler = true;
        layout.fillerFirst = !littleEndian;
        return bitmap;
    case QImage::Format_ARGB32:
        layout.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        layout.bgr = littleEndian;
        layout.fillerFirst = !littleEndian;
        return bitmap;
    default:
        if (bitmap.hasAlphaChannel()) {
            Layout argb;
            QImage converted = prepare(bitmap.convertToFormat(QImage::Format_ARGB32), argb);
            layout = argb;
            return converted;
        }
        return bitmap.convertToFormat(QImage::Format_RGB888);
    }
}

} // namespace

QByteArray encodePng(const QImage& bitmap, int filterIndex, const QByteArray& iccProfile,
                     const QByteArray& xmp) {
    if (filterIndex < 0 || filterIndex > 4)
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Invalid PNG row filter %1").arg(filterIndex));
    if (bitmap.isNull())
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("The picture is empty and cannot be written"));
    Layout layout;
    const QImage image = prepare(bitmap, layout);
    QByteArray out;
    Sink sink{&out, {}};
    if (!compress(image, layout, kFilterMasks[filterIndex], Extras{&iccProfile, &xmp}, &sink))
        throw Error(
            ErrorKind::WriteFailed,
            QStringLiteral("The PNG encoder failed: %1").arg(QString::fromUtf8(sink.message)));
    return out;
}

void writePng(const QImage& bitmap, const QString& file, int filterIndex,
              const QByteArray& iccProfile, const QByteArray& xmp) {
    writeFileAtomically(file, encodePng(bitmap, filterIndex, iccProfile, xmp));
}

} // namespace tessarin
