#include "output/SavePicture.h"

#include <QStringList>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/BlockWriters.h"
#include "picturefiles/Bmp2Tiff.h"
#include "picturefiles/BmpWriter.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/GifWriter.h"
#include "picturefiles/JPGComment.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "watermark/Placeholders.h"

namespace tessarin {

QString targetFileName(const QString& location, const QString& name, const QString& extension) {
    const qsizetype cut = location.lastIndexOf(QLatin1Char('/')) + 1;
    QString fileNamePart = location.mid(cut);
    const qsizetype dot = fileNamePart.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        fileNamePart.truncate(dot);
    return location.left(cut) + name + fileNamePart + extension;
}

QString writerExtension(const QString& format) {
    static const QStringList formats = {
        QStringLiteral("BMP"), QStringLiteral("GIF"),  QStringLiteral("JPG"), QStringLiteral("PNG"),
        QStringLiteral("TIF"), QStringLiteral("WEBP"), QStringLiteral("AVIF")};
    if (!formats.contains(format))
        return QString();
    return QLatin1Char('.') + format.toLower();
}

QString ownFormatWriter(const QString& sourceFormat) {
    return sourceFormat == QLatin1String("HEIC") ? QStringLiteral("JPG") : sourceFormat;
}

bool keepsMetadataBlocks(const QString& sourceFormat) {
    return sourceFormat == QLatin1String("JPG") || sourceFormat == QLatin1String("HEIC") ||
           sourceFormat == QLatin1String("AVIF") || sourceFormat == QLatin1String("WEBP");
}

namespace {

// The writers of the formats other than JPEG, each into exactly the file given. PNG and
// TIFF carry the picture's colour profile and, from a JPEG source with the carry-over on,
// its XMP packet; GIF and BMP cannot carry a profile, so their pixels are converted to
// sRGB, which every viewer assumes for them.

void writePngFile(const Picture& picture, const QString& file, const WatermarkSettings& settings,
                  const QByteArray& xmp) {
    writePng(picture.bitmap(), file, settings.integer("pngfilter"), picture.iccProfile(), xmp);
}

void writeGifFile(Picture& picture, const QString& file) {
    // The conversion goes into the held picture, as the colour reduction does, so that a
    // later save in another format writes what the GIF shows.
    const QImage srgb = ColourProfile::toSrgb(picture.bitmap(), picture.iccProfile());
    if (srgb.cacheKey() != picture.bitmap().cacheKey())
        picture.setBitmap(srgb, picture.fileBitDepth());
    // A palette picture has at most 256 colours already and is written as it is.
    if (picture.bitmap().format() != QImage::Format_Indexed8)
        picture.setBitmap(reduceTo256Colours(picture.bitmap()), 8);
    writeGif(picture.bitmap(), file);
}

void writeBmpFile(const Picture& picture, const QString& file) {
    writeBmp(ColourProfile::toSrgb(picture.bitmap(), picture.iccProfile()), picture.fileBitDepth(),
             file);
}

void writeTifFile(const Picture& picture, const QString& file, const QByteArray& xmp) {
    WriteTiff(file, picture.bitmap(), picture.fileBitDepth(), picture.iccProfile(), xmp);
}

bool carriesMetadata(const ImageMetadata* metadata, const QString& sourceFormat,
                     const WatermarkSettings& settings) {
    return metadata && settings.boolean("preserveiptc") && keepsMetadataBlocks(sourceFormat);
}

// What a WebP or AVIF file carries: the colour profile always, EXIF and XMP from a source
// that has them with the carry-over on.
MetadataBlocks blocksFor(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WatermarkSettings& settings) {
    MetadataBlocks blocks;
    blocks.icc = picture.iccProfile();
    if (carriesMetadata(metadata, sourceFormat, settings)) {
        const bool removeGps = settings.boolean("removegps");
        blocks.exif = carriedExif(*metadata, picture.size(), removeGps);
        blocks.xmp = carriedXmp(*metadata, picture.size(), removeGps);
    }
    return blocks;
}

// The XMP packet a PNG or TIFF file carries over from a JPEG source.
QByteArray carriedXmpFor(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WatermarkSettings& settings) {
    if (!carriesMetadata(metadata, sourceFormat, settings))
        return QByteArray();
    return carriedXmp(*metadata, picture.size(), settings.boolean("removegps"));
}

// The picture's JPEG stream before any segment is added: the lossless road when the
// settings and the source allow it, else the encoder at the quality set.
QByteArray pictureStream(const Picture& picture, const QString& sourceFormat,
                         const WatermarkSettings& settings, const LosslessSource* lossless) {
    if (lossless && lossless->partial) {
        // A picture loaded in part: the lossless road, or else the whole picture decoded
        // now, with what was drawn on it, for the encoder.
        if (sourceFormat == QLatin1String("JPG") &&
            losslessSettingsRoad(settings) == LosslessRoad::Taken) {
            LosslessResult road = encodeJpegLossless(*lossless->partial, picture.bitmap());
            if (road.road == LosslessRoad::Taken)
                return std::move(road.jpeg);
        }
        return encodeJpeg(lossless->partial->completed(picture.bitmap()),
                          settings.integer("jpegcomression"));
    }
    if (lossless && sourceFormat == QLatin1String("JPG") &&
        losslessSettingsRoad(settings) == LosslessRoad::Taken) {
        QByteArray source;
        try {
            source = decoding::readWholeFile(lossless->path);
        } catch (const Error&) {
            // A source gone or unreadable since it was loaded: the usual road needs none.
        }
        if (!source.isEmpty()) {
            LosslessResult road = encodeJpegLossless(source, picture.bitmap(), lossless->loaded);
            if (road.road == LosslessRoad::Taken)
                return std::move(road.jpeg);
        }
    }
    return encodeJpeg(picture.bitmap(), settings.integer("jpegcomression"));
}

} // namespace

QString SaveAsPng(const Picture& picture, const QString& name, const QString& location,
                  const WatermarkSettings& settings) {
    const QString target = targetFileName(location, name, QStringLiteral(".png"));
    writePngFile(picture, target, settings, QByteArray());
    return target;
}

QString SaveAsGif(Picture& picture, const QString& name, const QString& location) {
    const QString target = targetFileName(location, name, QStringLiteral(".gif"));
    writeGifFile(picture, target);
    return target;
}

QString SaveAsBmp(const Picture& picture, const QString& name, const QString& location) {
    const QString target = targetFileName(location, name, QStringLiteral(".bmp"));
    writeBmpFile(picture, target);
    return target;
}

QString SaveAsTif(const Picture& picture, const QString& name, const QString& location) {
    const QString target = targetFileName(location, name, QStringLiteral(".tif"));
    writeTifFile(picture, target, QByteArray());
    return target;
}

QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless) {
    // Encoding, carry-over and comment work on the bytes in memory and the file is
    // written once: a failing step leaves no half-finished file behind, and the picture
    // is not read back from the disk twice.
    QByteArray jpeg = pictureStream(picture, sourceFormat, settings, lossless);
    if (carriesMetadata(metadata, sourceFormat, settings))
        jpeg = carryOverMetadata(jpeg, *metadata, picture.size(), settings.boolean("removegps"));
    // The colour profile belongs to the pixels and goes with them whatever the carry-over.
    jpeg = insertIccProfile(jpeg, picture.iccProfile());
    if (settings.boolean("usejpegcomment")) {
        const QString memo = settings.lines("jpegcomment").join(QStringLiteral("\r\n"));
        if (!memo.isEmpty()) {
            const QString comment = ExpandPlaceholders(memo, name, metadata, runningNumber);
            jpeg = insertJpegComment(jpeg, jpegCommentBytes(comment));
        }
    }
    return jpeg;
}

QString SaveAsJpeg(const Picture& picture, const ImageMetadata* metadata,
                   const QString& sourceFormat, const QString& location, const QString& name,
                   const WatermarkSettings& settings, qint32& runningNumber) {
    const QString target = targetFileName(location, name, QStringLiteral(".jpg"));
    writeFileAtomically(
        target, JpegFileBytes(picture, metadata, sourceFormat, name, settings, runningNumber));
    return target;
}

QString writePictureFile(const QString& format, Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& file, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless) {
    // A picture loaded in part is written whole by any other writer.
    if (lossless && lossless->partial && format != QLatin1String("JPG"))
        picture.setBitmap(lossless->partial->completed(picture.bitmap()), picture.fileBitDepth());
    if (format == QLatin1String("JPG"))
        writeFileAtomically(file, JpegFileBytes(picture, metadata, sourceFormat, name, settings,
                                                runningNumber, lossless));
    else if (format == QLatin1String("GIF"))
        writeGifFile(picture, file);
    else if (format == QLatin1String("BMP"))
        writeBmpFile(picture, file);
    else if (format == QLatin1String("PNG"))
        writePngFile(picture, file, settings,
                     carriedXmpFor(picture, metadata, sourceFormat, settings));
    else if (format == QLatin1String("TIF"))
        writeTifFile(picture, file, carriedXmpFor(picture, metadata, sourceFormat, settings));
    else if (format == QLatin1String("WEBP"))
        writeFileAtomically(file, encodeWebp(picture.bitmap(), settings.integer("jpegcomression"),
                                             settings.boolean("webplossless"),
                                             blocksFor(picture, metadata, sourceFormat, settings)));
    else if (format == QLatin1String("AVIF"))
        writeFileAtomically(file, encodeAvif(picture.bitmap(), settings.integer("jpegcomression"),
                                             blocksFor(picture, metadata, sourceFormat, settings)));
    else
        return QString();
    return file;
}

QString SavePictureAs(const QString& format, Picture& picture, const ImageMetadata* metadata,
                      const QString& sourceFormat, const QString& location, const QString& name,
                      const WatermarkSettings& settings, qint32& runningNumber,
                      const LosslessSource* lossless) {
    const QString extension = writerExtension(format);
    if (extension.isEmpty())
        return QString();
    return writePictureFile(format, picture, metadata, sourceFormat,
                            targetFileName(location, name, extension), name, settings,
                            runningNumber, lossless);
}

} // namespace tessarin
