/*
 * Loads a picture file by running each reader the format table names for its path and gathering
 * the results in one value. The JPEG roads, scaled and partial, first check that the JPEG row is
 * the path's sole reader and otherwise hand back an empty result. The functions with output slots
 * are thin layers over the ones returning a value: they load into a local and move it into the
 * caller's slots afterwards. Decoder errors pass through uncaught, so the busy message is closed
 * by a destructor.
 */
#include "picturefiles/PictureLoader.h"

#include <QDir>
#include <QFileInfo>

#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"

namespace tessarin {

namespace {

// "<file name> wird geladen..." while it lives.
class LoadingMessage {
public:
    // The member order matters: m_none must exist before m_message may bind to it, and m_closer,
    // declared last, is destroyed first, while the message it closes is still alive. A busy object
    // passed in has to outlive this one.
    LoadingMessage(const QString& fileName, BusyMessage* busy)
        : m_message(busy ? *busy : m_none), m_closer(m_message) {
        m_message.ShowBusyMessage(QFileInfo(fileName).fileName() +
                                  QStringLiteral(" wird geladen..."));
    }

private:
    SilentBusyMessage m_none;
    BusyMessage& m_message;
    BusyMessageCloser m_closer;
};

} // namespace

QString unreadablePictureText() {
    return QStringLiteral("Diese Datei kann nicht gelesen werden, unbekannter Dateityp!");
}

QString damagedPictureText(const QString& fileName, const QString& damage) {
    QString text = QStringLiteral("Das Bild ist beschädigt: ") + QDir::toNativeSeparators(fileName);
    // Folds line breaks and runs of blanks into single blanks, so a detail of nothing but
    // whitespace counts as empty and gets no brackets.
    const QString detail = damage.simplified();
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text;
}

namespace {

// Puts the reader's words in brackets behind the subject, or leaves the brackets out when no words
// remain.
QString notLoadedText(const QString& subject, const QString& detail) {
    QString words = detail;
    // This is the two-character sequence of backslash and n, which simplified() would not see as
    // whitespace. Replacing it first lets simplified() also merge the blanks this leaves: "Kopf \n
    // fehlt" becomes "Kopf fehlt".
    words.replace(QLatin1String("\\n"), QLatin1String(" "));
    words = words.simplified();
    QString text = subject + QStringLiteral(" kann nicht geladen werden");
    if (!words.isEmpty())
        text += QStringLiteral(" (") + words + QLatin1Char(')');
    return text;
}

} // namespace

// Meant for a load that failed: every outcome but Undecodable, Loaded included, gives the
// Unsupported error.
Error notLoadedError(const LoadedPicture& loaded) {
    if (loaded.outcome == LoadedPicture::Undecodable)
        return Error(ErrorKind::Damaged,
                     QStringLiteral("Die Bilddaten sind beschädigt oder unvollständig."));
    return Error(ErrorKind::Unsupported, unreadablePictureText());
}

QString pictureLoadFailedText(const QString& fileName, const QString& detail) {
    return notLoadedText(QStringLiteral("Das Bild ") + QDir::toNativeSeparators(fileName), detail);
}

QString pictureNotLoadedText(const QString& detail) {
    return notLoadedText(QStringLiteral("Das Bild"), detail);
}

// With no reader for the path the loop does not run and the outcome stays UnknownType. An error
// from a later reader also discards what an earlier one had loaded.
LoadedPicture loadPicture(const QString& fileName, BusyMessage* busy) {
    const LoadingMessage message(fileName, busy);
    LoadedPicture loaded;
    for (const PictureFormat* format : readersOfPath(fileName)) {
        ReadPicture read = format->read(fileName);
        // Set before the result is looked at, so that a file its reader rejects still reports
        // which format took it.
        loaded.format = QLatin1String(format->text);
        if (read.result == ReadPicture::NotOfThisFormat) {
            // A failure must not hide a picture already loaded, while a later success replaces a
            // failure: for "a.tif.png" a rejected TIFF sets NotAPicture, then the PNG reader sets
            // Loaded.
            if (loaded.outcome != LoadedPicture::Loaded)
                loaded.outcome = LoadedPicture::NotAPicture;
            continue;
        }
        if (read.result == ReadPicture::Undecodable) {
            loaded.picture.clear();
            if (loaded.outcome != LoadedPicture::Loaded)
                loaded.outcome = LoadedPicture::Undecodable;
            continue;
        }
        // Bitmap, alpha, profile and damage are replaced together, so none of them lingers from an
        // earlier reader of the same path.
        loaded.picture.setBitmap(std::move(read.bitmap), read.fileBitDepth);
        loaded.picture.setAlpha(std::move(read.alpha));
        loaded.picture.setIccProfile(std::move(read.iccProfile));
        loaded.damage = std::move(read.damage);
        // For "bild.jpg.png" the JPEG row fills the metadata and the PNG row, which keeps none,
        // leaves that slot alone.
        if (format->keepsMetadata)
            loaded.metadata = std::move(read.metadata);
        loaded.outcome = LoadedPicture::Loaded;
    }
    return loaded;
}

LoadedPicture loadScaledJpeg(const QString& fileName, const std::function<int(QSize)>& scaleFor,
                             QSize& fullSize, BusyMessage* busy) {
    LoadedPicture loaded;
    const std::vector<const PictureFormat*> readers = readersOfPath(fileName);
    // Compares rows, not texts: the metafile rows also carry the text "JPG", but formatOfText
    // returns the first match, which is the JPEG row as long as it precedes them in the table. The
    // size test also guards front() against an empty list.
    if (readers.size() != 1 || readers.front() != formatOfText(QStringLiteral("JPG")))
        return loaded;
    const LoadingMessage message(fileName, busy);
    const QByteArray bytes = decoding::readWholeFile(fileName);
    std::unique_ptr<ImageMetadata> metadata = jpegFileMetadata(fileName, bytes);
    QImage bitmap = decodeJpegScaled(
        bytes, metadata ? metadata->exifOrientation() : 0,
        [&](QSize full) {
            // The full size is recorded before scaleFor is asked; an empty scaleFor means scale 1.
            // On the early return above, fullSize is left untouched.
            fullSize = full;
            return scaleFor ? scaleFor(full) : 1;
        },
        &loaded.damage);
    loaded.picture.setBitmap(std::move(bitmap), 24);
    // The profile has to be taken before the metadata is moved away below.
    if (metadata)
        loaded.picture.setIccProfile(metadata->iccProfile());
    loaded.metadata = std::move(metadata);
    loaded.format = QStringLiteral("JPG");
    loaded.outcome = LoadedPicture::Loaded;
    return loaded;
}

bool LoadPicture(const QString& fileName, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata, BusyMessage* busy, QString* damage) {
    // Released before loading starts, so the slot is empty after a failure or a raised error too,
    // unlike picture and format.
    metadata.reset();
    if (damage)
        damage->clear();
    LoadedPicture loaded = loadPicture(fileName, busy);
    switch (loaded.outcome) {
    case LoadedPicture::UnknownType:
        return false;
    case LoadedPicture::NotAPicture:
        format = loaded.format;
        return false;
    case LoadedPicture::Undecodable:
        format = loaded.format;
        picture.clear();
        return false;
    case LoadedPicture::Loaded:
        break;
    }
    format = loaded.format;
    picture = std::move(loaded.picture);
    metadata = std::move(loaded.metadata);
    if (damage)
        *damage = std::move(loaded.damage);
    return true;
}

PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy) {
    return loadPartialJpeg(fileName, busy, jpeg::ScanReadOptions());
}

PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy,
                            const jpeg::ScanReadOptions& options) {
    return loadPartialJpeg(fileName, busy, options, LosslessOptions());
}

// Tries the partial road first and falls back to a whole decode of the same bytes, so the file is
// read only once.
PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy,
                            const jpeg::ScanReadOptions& options, const LosslessOptions& lossless) {
    PartialLoad load;
    // Only a path loadPicture reads with the JPEG decoder and nothing else.
    const std::vector<const PictureFormat*> readers = readersOfPath(fileName);
    if (readers.size() != 1 || readers.front() != formatOfText(QStringLiteral("JPG")))
        return load;
    const LoadingMessage message(fileName, busy);
    const QByteArray bytes = decoding::readWholeFile(fileName);
    std::unique_ptr<ImageMetadata> read = jpegFileMetadata(fileName, bytes);
    const int orientation = read ? read->exifOrientation() : 0;
    std::shared_ptr<PartialJpeg> partial = PartialJpeg::open(bytes, orientation, options, lossless);
    // A refused file and a bitmap that could not be made both end as a null image and take the
    // same fallback; load.partial then stays null.
    QImage bitmap = partial ? partial->newBitmap() : QImage();
    if (bitmap.isNull()) {
        // Loaded whole as loadPicture loads it, from the bytes and metadata read already.
        load.headerRoad = losslessHeaderRoad(bytes, orientation, lossless);
        // This moves the metadata out of read, so from here on it is reached only through whole.
        ReadPicture whole = readJpegBytes(bytes, std::move(read));
        load.picture.setBitmap(std::move(whole.bitmap), whole.fileBitDepth);
        load.picture.setIccProfile(std::move(whole.iccProfile));
        load.metadata = std::move(whole.metadata);
        load.damage = std::move(whole.damage);
        load.format = QStringLiteral("JPG");
        load.whole = true;
        // The bytes are kept only when the headers allow the lossless road; otherwise they are
        // released on return.
        if (load.headerRoad == LosslessRoad::Taken)
            load.bytes = bytes;
        return load;
    }
    load.partial = std::move(partial);
    load.format = QStringLiteral("JPG");
    load.picture.setBitmap(std::move(bitmap), 24);
    if (read)
        load.picture.setIccProfile(read->iccProfile());
    load.metadata = std::move(read);
    return load;
}

namespace {

std::shared_ptr<PartialJpeg> intoSlots(PartialLoad load, Picture& picture, QString& format,
                                       std::unique_ptr<ImageMetadata>& metadata) {
    // A load that fell back to a whole decode has no partial either, so its picture is dropped
    // here and the caller's slots stay as they were.
    if (!load.partial)
        return nullptr;
    picture = std::move(load.picture);
    format = load.format;
    metadata = std::move(load.metadata);
    return load.partial;
}

} // namespace

std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy) {
    return intoSlots(loadPartialJpeg(fileName, busy), picture, format, metadata);
}

std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy,
                                             const jpeg::ScanReadOptions& options) {
    return intoSlots(loadPartialJpeg(fileName, busy, options), picture, format, metadata);
}

} // namespace tessarin
