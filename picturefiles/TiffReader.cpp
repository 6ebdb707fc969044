#include "picturefiles/TiffReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

#include "core/Error.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"
#include "picturefiles/UprightRows.h"

namespace tessarin {

namespace {

struct MemoryFile {
    const char* data;
    toff_t size;
    toff_t pos;
    QString firstError;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->pos >= f->size)
        return 0;
    const toff_t n = qMin<toff_t>(static_cast<toff_t>(size), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    // Offsets are unsigned: a "negative" one wraps, and is refused like one past any
    // sensible size.
    if (off > (toff_t(1) << 62) || base + off > (toff_t(1) << 62))
        return static_cast<toff_t>(-1);
    f->pos = base + off;
    return f->pos;
}

int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}

int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->firstError.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->firstError = module && *module
                            ? QStringLiteral("%1: %2").arg(QString::fromLatin1(module),
                                                           decoding::codecText(text))
                            : decoding::codecText(text);
    }
    return 1; // handled: the process-wide handler (stderr) is not called
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    TIFF* tif = nullptr;
    TIFFOpenOptions* options = nullptr;
    ~TiffCloser() {
        if (tif)
            libtiff().TIFFClose(tif);
        if (options)
            libtiff().TIFFOpenOptionsFree(options);
    }
};

QString describe(const MemoryFile& file, const char* fallback) {
    return file.firstError.isEmpty() ? QString::fromLatin1(fallback) : file.firstError;
}

} // namespace

TiffPicture decodeTiff(const QByteArray& bytes) {
    MemoryFile file{bytes.constData(), static_cast<toff_t>(bytes.size()), 0, {}};
    TiffCloser closer;
    closer.options = libtiff().TIFFOpenOptionsAlloc();
    libtiff().TIFFOpenOptionsSetErrorHandlerExtR(closer.options, onError, &file);
    libtiff().TIFFOpenOptionsSetWarningHandlerExtR(closer.options, onWarning, &file);
    // No single allocation inside libtiff may exceed the bitmap budget either.
    libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(closer.options,
                                                  static_cast<tmsize_t>(decoding::kMaxBitmapBytes));
    // "m": never memory-map; there is no file behind the handle.
    closer.tif =
        libtiff().TIFFClientOpenExt("TIFF", "rm", &file, readProc, writeProc, seekProc, closeProc,
                                    sizeProc, mapProc, unmapProc, closer.options);
    TiffPicture out;
    if (!closer.tif) {
        out.problem = describe(file, "Not a TIFF file");
        // A file that starts as a TIFF file does but whose first directory cannot be read
        // (cut short, damaged) is a TIFF file the reader cannot decode.
        const QByteArray head = bytes.left(4);
        if (head == QByteArrayLiteral("II*\0") || head == QByteArrayLiteral("MM\0*") ||
            head == QByteArrayLiteral("II+\0") || head == QByteArrayLiteral("MM\0+"))
            out.result = TiffPicture::Undecodable;
        return out;
    }
    TIFF* tif = closer.tif;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!libtiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !libtiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        out.problem = describe(file, "The TIFF file holds no picture");
        return out;
    }
    out.result = TiffPicture::Undecodable;
    char message[1024] = {};
    if (!libtiff().TIFFRGBAImageOK(tif, message)) {
        out.problem = decoding::codecText(message);
        return out;
    }
    decoding::checkBitmapSize(width, height, 32, "TIFF");

    // The stored rows as they are: libtiff itself would only mirror, and takes the
    // orientations that turn by 90 degrees for mirrored ones, so the reader asks for the
    // stored order and turns the picture upright itself.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Left uninitialised: the decoder writes every pixel it delivers, and a file that
    // promises more than it holds fails before it has touched (and so cost) the rest.
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[size_t(width) * height]);
    if (!raster) {
        out.problem = QStringLiteral("Not enough memory for the picture");
        return out;
    }
    TIFFRGBAImage reading;
    if (!libtiff().TIFFRGBAImageBegin(&reading, tif, 1, message)) {
        out.problem = decoding::codecText(message);
        return out;
    }
    reading.orientation = ORIENTATION_TOPLEFT;
    reading.req_orientation = ORIENTATION_TOPLEFT;
    const int got = libtiff().TIFFRGBAImageGet(&reading, raster.get(), width, height);
    libtiff().TIFFRGBAImageEnd(&reading);
    if (!got) {
        out.problem = describe(file, "The TIFF picture cannot be decoded");
        return out;
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_BGR888);
    if (image.isNull()) {
        out.problem = QStringLiteral("Not enough memory for the picture");
        return out;
    }
    // libtiff delivers premultiplied R, G, B, A; over white that is c + (255 - a).
    bool transparent = false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = raster.get() + size_t(y) * width;
        uchar* dst = image.scanLine(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x, dst += 3) {
            const uint32_t p = src[x];
            transparent |= TIFFGetA(p) != 255;
            const int white = 255 - static_cast<int>(TIFFGetA(p));
            dst[0] = static_cast<uchar>(qMin(255, static_cast<int>(TIFFGetB(p)) + white));
            dst[1] = static_cast<uchar>(qMin(255, static_cast<int>(TIFFGetG(p)) + white));
            dst[2] = static_cast<uchar>(qMin(255, static_cast<int>(TIFFGetR(p)) + white));
        }
    }
    if (transparent) {
        // Without memory for it the flattened bitmap still stands.
        QImage alpha(static_cast<int>(width), static_cast<int>(height), QImage::Format_Alpha8);
        for (uint32_t y = 0; y < height && !alpha.isNull(); ++y) {
            const uint32_t* src = raster.get() + size_t(y) * width;
            uchar* dst = alpha.scanLine(static_cast<int>(y));
            for (uint32_t x = 0; x < width; ++x)
                dst[x] = static_cast<uchar>(TIFFGetA(src[x]));
        }
        out.alpha = std::move(alpha);
    }
    raster = {};
    if (isOrientation(orientation) && orientation != ORIENTATION_TOPLEFT) {
        image = uprightPicture(image, orientation);
        // Without memory for a turned plane the picture stands without its transparency.
        out.alpha = uprightAlpha(out.alpha, orientation);
        if (image.isNull()) {
            out.problem = QStringLiteral("Not enough memory for the picture");
            return out;
        }
    }
    // The colour profile, when it is one the held picture can use.
    uint32_t profileSize = 0;
    void* profile = nullptr;
    if (libtiff().TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile &&
        profileSize > 0 && profileSize < (1u << 30))
        out.iccProfile = ColourProfile::usable(
            QByteArray(static_cast<const char*>(profile), qsizetype(profileSize)));
    out.result = TiffPicture::Decoded;
    out.bitmap = std::move(image);
    return out;
}

TiffPicture readTiffFile(const QString& path) {
    return decodeTiff(decoding::readWholeFile(path));
}

} // namespace tessarin
