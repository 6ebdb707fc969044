/*
 * Names, sizes and writes thumbnails. MakeThumbnail() loads the source, takes the target size from
 * thumbnailSize(), scales the bitmap in one step and hands the sRGB result to the JPEG writer.
 * thumbnailName() is not called by it, so the caller joins folder and name into the target
 * beforehand. No state is kept between calls.
 */
#include "output/ThumbnailMaker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QFileInfo>

#include "core/Error.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "watermark/GraphicWatermark.h"

namespace tessarin {

namespace {

constexpr int kThumbnailQuality = 60;

bool isBlankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// For example 2.5 gives 2, 3.5 gives 4 and 0.3 gives 1, so a very narrow picture keeps a row or
// column.
int roundedSide(double value) {
    // std::nearbyint follows the default rounding mode: to nearest, halves to even.
    return std::max(1, int(std::nearbyint(value)));
}

} // namespace

QString thumbnailName(const QString& expandedPattern, const QString& sourcePath,
                      ThumbnailCaller caller) {
    if (caller == ThumbnailCaller::MainWindow) {
        const QString trimmed = expandedPattern.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    } else if (!std::all_of(expandedPattern.begin(), expandedPattern.end(), isBlankOrControl)) {
        // An empty expansion does not get here: all_of is true for an empty range, so it falls
        // through to the source's name.
        return expandedPattern;
    }
    // Only the last extension goes: "a.b.jpg" gives "a.b_TH" for the main window.
    return QFileInfo(sourcePath).completeBaseName() + (caller == ThumbnailCaller::MainWindow
                                                           ? QStringLiteral("_TH")
                                                           : QStringLiteral("_Thumbnail"));
}

QSize thumbnailSize(int width, int height, int maxWidth, int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1)
        throw Error(ErrorKind::Failed,
                    QStringLiteral("Festgelegte Breite oder Höhe für Thumbnails ist nicht "
                                   "korrekt (%1 x %2).")
                        .arg(maxWidth)
                        .arg(maxHeight));
    // roundedSide() never gives less than 1, so an empty picture must leave here to keep its 0.
    if (width == 0 || height == 0)
        return QSize(width, height);
    double w = width;
    double h = height;
    FitSize(w, h, maxWidth, maxHeight);
    return QSize(roundedSide(w), roundedSide(h));
}

QString MakeThumbnail(const QString& sourceFile, const QString& target, int maxWidth, int maxHeight,
                      BusyMessage* busy) {
    const LoadedPicture loaded = loadPicture(sourceFile, busy);
    if (!loaded.loaded() || loaded.picture.isEmpty())
        throw notLoadedError(loaded);
    const Picture& picture = loaded.picture;
    const QSize size = thumbnailSize(picture.width(), picture.height(), maxWidth, maxHeight);
    // FastTransformation picks the nearest source row and column: no averaging.
    // Thumbnails carry no colour profile: their colours are converted to sRGB, which every
    // viewer assumes for a file without one.
    const QImage small = ColourProfile::toSrgb(
        picture.bitmap().scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation),
        picture.iccProfile());
    // The extension is appended, not exchanged, so a dot in the target's name survives.
    const QString file = target + QStringLiteral(".jpg");
    WriteJpegFile(small, file, kThumbnailQuality);
    return file;
}

} // namespace tessarin
