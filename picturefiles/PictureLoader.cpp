#include "picturefiles/PictureLoader.h"

#include <cstring>

#include <QFileInfo>

#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/BmpReader.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/GifReader.h"
#include "picturefiles/HeifReader.h"
#include "picturefiles/MetafileReader.h"
#include "picturefiles/PngReader.h"
#include "picturefiles/TiffReader.h"
#include "picturefiles/UprightRows.h"
#include "picturefiles/WebpReader.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"

namespace tessarin {

namespace {

// Only ASCII letters change: a Unicode upper-casing would turn "ı" into "I" and find
// extensions that are not there.
QString asciiUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

std::unique_ptr<ImageMetadata> jpegMetadata(const QString& fileName, const QByteArray& bytes) {
    return ImageMetadata::readsFile(fileName) ? ImageMetadata::readBytes(bytes)
                                              : std::make_unique<ImageMetadata>();
}

} // namespace

bool claimedByOlderFormat(const QString& upperPath) {
    for (const char* text : {".TIF", ".JP", ".GIF", ".BMP", ".WMF", ".EMF", ".PNG"})
        if (upperPath.contains(QLatin1String(text)))
            return true;
    return false;
}

const char* newerFormat(const QString& upperPath) {
    if (upperPath.contains(QLatin1String(".HEIC")) || upperPath.contains(QLatin1String(".HEIF")))
        return "HEIC";
    if (upperPath.contains(QLatin1String(".AVIF")))
        return "AVIF";
    if (upperPath.contains(QLatin1String(".WEBP")))
        return "WEBP";
    return nullptr;
}

bool LoadPicture(const QString& fileName, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata, BusyMessage* busy) {
    metadata.reset();
    SilentBusyMessage none;
    BusyMessage& message = busy ? *busy : none;
    message.ShowBusyMessage(QFileInfo(fileName).fileName() + QStringLiteral(" wird geladen..."));
    const BusyMessageCloser closer(message);

    const QString path = asciiUpper(fileName);
    auto contains = [&](const char* text) { return path.contains(QLatin1String(text)); };
    bool result = false;

    if (contains(".TIF")) {
        format = QStringLiteral("TIF");
        TiffPicture tiff = decodeTiff(decoding::readWholeFile(fileName));
        if (tiff.result == TiffPicture::Decoded) {
            picture.setBitmap(std::move(tiff.bitmap), 24);
            picture.setAlpha(std::move(tiff.alpha));
            picture.setIccProfile(std::move(tiff.iccProfile));
            result = true;
        } else if (tiff.result == TiffPicture::Undecodable) {
            picture.clear();
        }
    } else if (contains(".JP")) {
        const QByteArray bytes = decoding::readWholeFile(fileName);
        // The metadata first: its orientation turns the rows upright while they are
        // decoded, and its colour profile goes with the pixels.
        std::unique_ptr<ImageMetadata> read = jpegMetadata(fileName, bytes);
        const int orientation = read ? read->exifOrientation() : 0;
        QImage bitmap = decodeJpeg(bytes, orientation);
        format = QStringLiteral("JPG");
        picture.setBitmap(std::move(bitmap), 24);
        if (read)
            picture.setIccProfile(read->iccProfile());
        result = true;
        metadata = std::move(read);
    } else if (contains(".GIF")) {
        QImage alpha;
        QImage bitmap = readGifFile(fileName, &alpha);
        format = QStringLiteral("GIF");
        picture.setBitmap(std::move(bitmap), 8);
        picture.setAlpha(std::move(alpha));
        result = true;
    } else if (contains(".BMP")) {
        BmpPicture bmp = readBmpFile(fileName);
        format = QStringLiteral("BMP");
        picture.setBitmap(std::move(bmp.bitmap), bmp.fileBitDepth);
        result = true;
    }

    for (const char* text : {".WMF", ".EMF"}) {
        if (contains(text)) {
            QImage bitmap = readMetafile(fileName);
            format = QStringLiteral("JPG");
            picture.setBitmap(std::move(bitmap), 32);
            result = true;
        }
    }

    if (contains(".PNG")) {
        PngPicture png = readPngFile(fileName);
        format = QStringLiteral("PNG");
        picture.setBitmap(std::move(png.bitmap));
        picture.setAlpha(std::move(png.alpha));
        picture.setIccProfile(std::move(png.iccProfile));
        result = true;
    }

    // The newer formats only for a path that none of the texts above claims, so that no
    // path that loaded before changes its decoder.
    if (!claimedByOlderFormat(path)) {
        const char* newer = newerFormat(path);
        if (newer) {
            const QByteArray bytes = decoding::readWholeFile(fileName);
            BlockPicture read =
                std::strcmp(newer, "WEBP") == 0 ? decodeWebp(bytes) : decodeHeif(bytes, newer);
            std::unique_ptr<ImageMetadata> slot =
                ImageMetadata::fromBlocks(read.exif, read.xmp, read.icc);
            // A WebP file has no turn of its own: its EXIF orientation says how it is
            // shown, as for a JPEG. HEIF and AVIF turn by their own boxes (done already).
            const bool webp = QLatin1String(newer) == QLatin1String("WEBP");
            const int orientation = webp && slot ? slot->exifOrientation() : 0;
            if (isOrientation(orientation) && orientation != 1) {
                QImage upright = uprightPicture(read.bitmap, orientation);
                if (upright.isNull())
                    throw Error(QStringLiteral("WEBP-Datei: nicht genug Speicher für das Bild"));
                read.alpha = uprightAlpha(read.alpha, orientation);
                read.bitmap = std::move(upright);
            }
            format = QLatin1String(newer);
            picture.setBitmap(std::move(read.bitmap), 24);
            picture.setAlpha(std::move(read.alpha));
            if (slot)
                picture.setIccProfile(slot->iccProfile());
            metadata = std::move(slot);
            result = true;
        }
    }
    return result;
}

std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy) {
    return LoadPartialJpeg(fileName, picture, format, metadata, busy, jpeg::ScanReadOptions());
}

std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy,
                                             const jpeg::ScanReadOptions& options) {
    // Only a path LoadPicture reads with the JPEG decoder and nothing else.
    const QString path = asciiUpper(fileName);
    auto contains = [&](const char* text) { return path.contains(QLatin1String(text)); };
    if (!contains(".JP") || contains(".TIF") || contains(".WMF") || contains(".EMF") ||
        contains(".PNG"))
        return nullptr;
    SilentBusyMessage none;
    BusyMessage& message = busy ? *busy : none;
    message.ShowBusyMessage(QFileInfo(fileName).fileName() + QStringLiteral(" wird geladen..."));
    const BusyMessageCloser closer(message);

    const QByteArray bytes = decoding::readWholeFile(fileName);
    std::unique_ptr<ImageMetadata> read = jpegMetadata(fileName, bytes);
    std::shared_ptr<PartialJpeg> partial =
        PartialJpeg::open(bytes, read ? read->exifOrientation() : 0, options);
    if (!partial)
        return nullptr;
    QImage bitmap = partial->newBitmap();
    if (bitmap.isNull())
        return nullptr;
    format = QStringLiteral("JPG");
    picture.setBitmap(std::move(bitmap), 24);
    if (read)
        picture.setIccProfile(read->iccProfile());
    metadata = std::move(read);
    return partial;
}

} // namespace tessarin
