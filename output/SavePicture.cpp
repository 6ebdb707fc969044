/*
 * Turns a picture into the bytes of its output file and hands them to the writer of its format.
 * Settings are first read into WriterOptions, whose patterns are expanded later for the picture at
 * hand. For a JPEG, pictureStream makes the coded picture, by the lossless road or the encoder,
 * and jpegFileAround puts metadata, colour profile and comment into its headers; for other formats
 * writeFormat collects the same data as MetadataBlocks. The saving functions by settings go
 * through prepareOutput and writeOutput, and the running number travels through them by reference.
 */
#include "output/SavePicture.h"
#include "picturefiles/BitmapMemory.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "output/ProtectRoad.h"
#include "output/PublicationLog.h"
#include "picturefiles/BlockWriters.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/JPGComment.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "watermark/InvisibleMark.h"
#include "watermark/Placeholders.h"

namespace tessarin {

// Location lends its folder and the stem of its file name: "/fotos/Hafen.jpg" with the name "©"
// and the extension ".png" gives "/fotos/©Hafen.png". Only the last dot counts, so "a.b.jpg" keeps
// "a.b". Without a slash, lastIndexOf gives -1, cut becomes 0 and the whole location is the file
// name. No dot is added, so the extension has to bring its own.
QString targetFileName(const QString& location, const QString& name, const QString& extension) {
    const qsizetype cut = location.lastIndexOf(QLatin1Char('/')) + 1;
    QString fileNamePart = location.mid(cut);
    const qsizetype dot = fileNamePart.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        fileNamePart.truncate(dot);
    return location.left(cut) + name + fileNamePart + extension;
}

QString writerExtension(const QString& format) {
    const PictureFormat* writer = writerOfText(format);
    return writer ? QLatin1String(writer->extension) : QString();
}

// A format text the table does not know is given back unchanged, so the caller must still be ready
// to find no writer for it.
QString ownFormatWriter(const QString& sourceFormat) {
    const PictureFormat* format = formatOfText(sourceFormat);
    return format ? QLatin1String(format->ownWriter) : sourceFormat;
}

bool keepsMetadataBlocks(const QString& sourceFormat) {
    const PictureFormat* format = formatOfText(sourceFormat);
    return format && format->keepsMetadata;
}

namespace {

// The setting is a plain integer, and a value other than 1 or 2 counts as Keep.
MetadataPolicy policyOf(const WriterOptions& options) {
    switch (options.metadataPolicy) {
    case 1:
        return MetadataPolicy::WithoutPersonalData;
    case 2:
        return MetadataPolicy::OnlyRights;
    default:
        return MetadataPolicy::Keep;
    }
}

// Asked by the JPEG road and by blocksFor alike, so both decide in the same way whether the
// source's metadata goes along.
bool carriesMetadata(const ImageMetadata* metadata, const QString& sourceFormat,
                     const WriterOptions& options) {
    return metadata && options.carryOver && keepsMetadataBlocks(sourceFormat);
}

// What a file of the writer's format carries: the colour profile always, EXIF and XMP
// from a source that has them with the carry-over on, as far as the format takes them.
MetadataBlocks blocksFor(const PictureFormat& writer, const Picture& picture,
                         const ImageMetadata* metadata, const QString& sourceFormat,
                         const WriterOptions& options) {
    MetadataBlocks blocks;
    blocks.icc = picture.iccProfile();
    const bool carries = carriesMetadata(metadata, sourceFormat, options);
    const std::optional<RightsValues> rights = expandedRights(options, metadata);
    // Points into the local optional above, so it must not outlive this function; null means that
    // there are no rights to write.
    const RightsValues* written = rights ? &*rights : nullptr;
    if (carries) {
        // A block the writer's format cannot take stays empty, and no work is spent on making it.
        if (writer.carriesExif)
            blocks.exif = carriedExif(*metadata, picture.size(), options.removeGps, written,
                                      policyOf(options));
        if (writer.carriesXmp)
            blocks.xmp = carriedXmp(*metadata, picture.size(), options.removeGps, written,
                                    policyOf(options));
    } else if (written) {
        // Nothing carried: the rights alone.
        if (writer.carriesExif)
            blocks.exif = exifWithRights(QByteArray(), *written, picture.size());
        if (writer.carriesXmp)
            blocks.xmp = xmpWithRights(QByteArray(), *written);
    }
    return blocks;
}

// The picture's JPEG stream before any segment is added: the lossless road when the
// settings and the source allow it, else the encoder at the quality set.
QByteArray pictureStream(const Picture& picture, const QString& sourceFormat,
                         const WriterOptions& options, const LosslessSource* lossless) {
    // This case has to come first: the bitmap of a picture loaded in part is not the whole
    // picture, and must not reach the plain encoder at the end of the function.
    if (lossless && lossless->partial) {
        // A picture loaded in part: the lossless road, or else the whole picture decoded
        // now, with what was drawn on it, for the encoder.
        if (sourceFormat == QLatin1String("JPG") && options.lossless) {
            LosslessResult road =
                encodeJpegLossless(*lossless->partial, picture.bitmap(), options.losslessOptions);
            if (road.road == LosslessRoad::Taken)
                return std::move(road.jpeg);
        }
        return encodeJpeg(lossless->partial->completed(picture.bitmap()), options.jpegQuality);
    }
    if (lossless && sourceFormat == QLatin1String("JPG") && options.lossless &&
        lossless->headerRoad == LosslessRoad::Taken) {
        // The file is read again. Compared with the pixels loaded before, it must be the file
        // they came from: the same stamp before and after this reading.
        const bool compared = !lossless->loaded.isNull();
        // Bytes kept since loading are used as they are; the file is read only when there are
        // none.
        QByteArray source = lossless->bytes;
        // With pixels to compare, an unknown stamp rules the file out at once: nothing could then
        // show that the pixels came from the file as it is now.
        if (source.isEmpty() && (!compared || (lossless->stamp.known &&
                                               fileStamp(lossless->path) == lossless->stamp))) {
            try {
                source = decoding::readWholeFile(lossless->path);
            } catch (const Error&) {
                // A source gone or unreadable since it was loaded: the usual road needs none.
            }
            // The file may have been replaced between the first look at its stamp and the end of
            // the reading. Coefficients copied from another picture would not match the loaded
            // pixels, so these bytes are dropped and the encoder takes over.
            if (compared && !(fileStamp(lossless->path) == lossless->stamp))
                source.clear();
        }
        if (!source.isEmpty()) {
            LosslessResult road = encodeJpegLossless(source, picture.bitmap(), lossless->loaded,
                                                     options.losslessOptions);
            if (road.road == LosslessRoad::Taken)
                return std::move(road.jpeg);
        }
    }
    // Reached whenever the lossless road is not wanted, has no usable source or refuses the
    // picture: a refusal is not an error here, it only costs a new encoding.
    return encodeJpeg(picture.bitmap(), options.jpegQuality);
}

} // namespace

// Reads the settings once into plain values, so the later steps need no settings. The comment,
// rights and mark patterns are optionals: one left unset means that the feature is off, and the
// matching expanded function then returns nothing. Placeholders stay unexpanded here, because they
// depend on the picture and on the running number.
WriterOptions readWriterOptions(const WatermarkSettings& settings) {
    WriterOptions options;
    options.jpegQuality = settings.integer("jpegcomression");
    options.pngFilter = settings.integer("pngfilter");
    options.webpLossless = settings.boolean("webplossless");
    options.carryOver = settings.boolean("preserveiptc");
    options.removeGps = settings.boolean("removegps");
    options.metadataPolicy = settings.integer("metadata.policy");
    options.completeExif = settings.boolean("metadata.completeexif");
    options.lossless = losslessSettingsRoad(settings) == LosslessRoad::Taken;
    options.losslessOptions = losslessOptions(settings);
    if (settings.boolean("usejpegcomment")) {
        // The lines are joined with CR LF between them and none at the end: "A" and "B" give
        // "A\r\nB". If the result is empty the pattern stays unset, so no empty comment segment is
        // written.
        const QString memo = settings.lines("jpegcomment").join(QStringLiteral("\r\n"));
        if (!memo.isEmpty())
            options.commentPattern = withAuthor(memo, settings.text("rights.creator"));
    }
    if (settings.boolean("rights.write")) {
        const QString author = settings.text("rights.creator");
        // The creator's text is handed to withAuthor for each rights field, the creator field
        // itself included.
        auto pattern = [&](const char* key) { return withAuthor(settings.text(key), author); };
        RightsValues r;
        r.creator = pattern("rights.creator");
        r.copyright = pattern("rights.copyright");
        r.credit = pattern("rights.credit");
        r.usageTerms = pattern("rights.usageterms");
        r.webStatement = pattern("rights.webstatement");
        r.licensorUrl = pattern("rights.licensorurl");
        r.email = pattern("rights.email");
        r.dataMining = settings.integer("rights.datamining");
        r.otherConstraints = pattern("rights.otherconstraints");
        r.keepSource = settings.boolean("rights.keepsource");
        options.rightsPatterns = r;
    }
    // Strength is read only together with the pattern; without a pattern expandedMarkIdentifier
    // gives no identifier.
    if (settings.boolean("mark.invisible")) {
        options.markPattern = settings.text("mark.id");
        options.markStrength = settings.integer("mark.strength");
    }
    options.publicationLog = publicationLogFile(settings.text("mark.log"));
    return options;
}

std::optional<RightsValues> expandedRights(const WriterOptions& options,
                                           const ImageMetadata* metadata) {
    if (!options.rightsPatterns)
        return std::nullopt;
    // Works on a copy, so the patterns in options stay intact for the next picture.
    RightsValues r = *options.rightsPatterns;
    for (QString* value : {&r.creator, &r.copyright, &r.credit, &r.usageTerms, &r.webStatement,
                           &r.licensorUrl, &r.email, &r.otherConstraints}) {
        // Each field counts on a number of its own that starts at 0 and is thrown away. Rights are
        // expanded again for each output, and the caller's running number must not move because of
        // that.
        qint32 scratch = 0;
        *value = ExpandPlaceholders(*value, QString(), metadata, scratch).trimmed();
    }
    // Fields can turn out empty once their placeholders are expanded and trimmed. If nothing is
    // left, the result is the same as with the rights switched off.
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

// Upper case is made before the check, so an expanded "ts-17" is accepted as "TS-17". Without a
// pattern the running number is left alone. An identifier that fails the check raises an error
// instead of being shortened or altered, since the mark in the file and the identifier in the log
// have to agree.
std::optional<QString> expandedMarkIdentifier(const WriterOptions& options, const QString& name,
                                              const ImageMetadata* metadata,
                                              qint32& runningNumber) {
    if (!options.markPattern)
        return std::nullopt;
    const QString id =
        ExpandPlaceholders(*options.markPattern, name, metadata, runningNumber).toUpper();
    if (!isMarkIdentifier(id))
        throw Error(ErrorKind::Failed, markIdentifierText(id));
    return id;
}

QString markIdentifierText(const QString& identifier) {
    return QStringLiteral("Die unsichtbare Kennung \"%1\" ist nicht verwendbar: erlaubt sind 1 "
                          "bis 10 Zeichen aus A-Z, 0-9 und \"-\"")
        .arg(identifier);
}

Picture markedPicture(const Picture& picture, const LosslessSource* lossless,
                      const QString& identifier, int strength) {
    // The caller's picture is const and stays unmarked; the mark goes into a bitmap that replaces
    // the one in this copy.
    Picture marked = picture;
    // For a source loaded in part the missing areas are decoded first, so that the mark is
    // embedded in the whole picture.
    QImage bitmap = lossless && lossless->partial ? lossless->partial->completed(picture.bitmap())
                                                  : picture.bitmap();
    const QImage::Format before = bitmap.format();
    embedInvisibleMark(bitmap, identifier, strength);
    // With the format unchanged, only the pixels are exchanged, and all else the copy took over
    // from the picture still holds.
    if (bitmap.format() == before) {
        marked.bitmap() = std::move(bitmap);
        return marked;
    }
    // A palette picture made 24-bit: its file's bit depth no longer applies.
    const QByteArray icc = picture.iccProfile();
    const QImage alpha = picture.alpha();
    const auto transparent = picture.transparentColor();
    // The new bitmap goes in first, then the profile, alpha and transparent colour read from the
    // original, so that they hold whatever setBitmap does to them.
    marked.setBitmap(std::move(bitmap));
    marked.setIccProfile(icc);
    marked.setAlpha(alpha);
    marked.setTransparentColor(transparent);
    return marked;
}

// Without a pattern the running number does not move. With one, each call expands it anew and may
// advance the number, so it should be called once for each output.
JpegComment expandedJpegComment(const WriterOptions& options, const QString& name,
                                const ImageMetadata* metadata, qint32& runningNumber) {
    if (!options.commentPattern)
        return std::nullopt;
    return jpegCommentBytes(
        ExpandPlaceholders(*options.commentPattern, name, metadata, runningNumber));
}

namespace {

// Where the headers of a stream end: behind the first scan's header, after which carry-over,
// colour profile and comment change nothing. 0 for segments that cannot be walked.
qsizetype headersEnd(const QByteArray& jpeg) {
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    // A stream must begin with the SOI marker, FF D8; the segments are walked from the byte after
    // it.
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return 0;
    qsizetype pos = 2;
    // Marker and length together take four bytes, so the loop never reads beyond the end of the
    // data.
    while (pos + 4 <= size) {
        const uchar marker = d[pos + 1];
        // Fill bytes or a marker without a length: left to the whole stream's reading.
        if (d[pos] != 0xFF || marker == 0xFF || marker == 0x00 || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD9))
            return 0;
        // The length is big-endian and counts its own two bytes but not the marker's. A first
        // segment at 2 with the length bytes 00 10 is 16 long, so the next one is looked for at 2
        // + 2 + 16 = 20.
        const qsizetype length = (qsizetype(d[pos + 2]) << 8) | d[pos + 3];
        // A length below 2 could not even cover itself, and one that runs past the end belongs to
        // a cut stream; both give 0.
        if (length < 2 || pos + 2 + length > size)
            return 0;
        pos += 2 + length;
        // DA is the start of scan. Coded data follows its header and has no segment structure, so
        // the walk has to stop here.
        if (marker == 0xDA)
            return pos;
    }
    return 0;
}

// The file around the picture's stream: carry-over, colour profile and comment, done on the
// stream's headers alone, the coded data after them taken over as it is.
JpegFileParts jpegFileAround(QByteArray jpeg, const Picture& picture, const ImageMetadata* metadata,
                             const QString& sourceFormat, const WriterOptions& options,
                             const JpegComment& comment) {
    JpegFileParts file;
    const qsizetype end = headersEnd(jpeg);
    if (end > 0) {
        // The head has to be copied out before the same bytes are removed from the stream.
        file.head = jpeg.left(end);
        // The data is the stream's own: taking its beginning away moves no byte.
        jpeg.remove(0, end);
        file.rest = std::move(jpeg);
    } else {
        // When the headers could not be walked, the whole stream serves as the head and rest stays
        // empty: the steps below work the same, only on more bytes.
        file.head = std::move(jpeg);
    }
    QByteArray& head = file.head;
    const bool carries = carriesMetadata(metadata, sourceFormat, options);
    const std::optional<RightsValues> rights = expandedRights(options, metadata);
    if (carries) {
        // These sources deliver their metadata as blocks rather than as JPEG segments; completing
        // the EXIF is asked for only with them, even when the option is on.
        const bool blockSource = sourceFormat == QLatin1String("HEIC") ||
                                 sourceFormat == QLatin1String("AVIF") ||
                                 sourceFormat == QLatin1String("WEBP");
        head = carryOverMetadata(head, *metadata, picture.size(), options.removeGps,
                                 rights ? &*rights : nullptr, policyOf(options),
                                 options.completeExif && blockSource);
    } else if (rights) {
        // Nothing carried: the rights alone.
        const auto none = ImageMetadata::fromBlocks(QByteArray(), QByteArray(), QByteArray());
        // The source's metadata is not wanted here, so empty blocks stand in for it. With no EXIF
        // in them there is no position to remove, hence the false.
        head = carryOverMetadata(head, *none, picture.size(), false, &*rights);
    }
    // The colour profile belongs to the pixels and goes with them whatever the carry-over.
    head = insertIccProfile(head, picture.iccProfile());
    // An unset comment leaves the headers as they are. The insertions follow one another on the
    // same head, each working on the result of the one before.
    if (comment)
        head = insertJpegComment(head, *comment);
    return file;
}

} // namespace

// Encoding, carry-over and comment work on the bytes in memory and the file is written
// once: a failing step leaves no half-finished file behind, and the picture is not read
// back from the disk twice.
QByteArray JpegFileParts::joined() const {
    // Returning the head shares its data, so a file that was never split is not copied.
    if (rest.isEmpty())
        return head;
    QByteArray file;
    // The full size is reserved first so that the two appends do not reallocate: the advice on the
    // next line applies to this very block, and has to come before the data fills it.
    file.reserve(head.size() + rest.size());
    BitmapMemory::adviseLargePages(file.data(), file.capacity());
    file.append(head);
    file.append(rest);
    return file;
}

// Takes a comment that is already expanded and so touches no running number; the overload with a
// name expands the pattern itself.
QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WriterOptions& options,
                         const JpegComment& comment, const LosslessSource* lossless) {
    return jpegFileAround(pictureStream(picture, sourceFormat, options, lossless), picture,
                          metadata, sourceFormat, options, comment)
        .joined();
}

JpegFileParts jpegFileParts(const Picture& picture, const ImageMetadata* metadata,
                            const QString& sourceFormat, const WriterOptions& options,
                            const QString& name, qint32& runningNumber,
                            const LosslessSource* lossless) {
    QByteArray stream = pictureStream(picture, sourceFormat, options, lossless);
    // The comment's numbers are used once the picture is encoded, not for a picture the
    // encoder refused.
    const JpegComment comment = expandedJpegComment(options, name, metadata, runningNumber);
    return jpegFileAround(std::move(stream), picture, metadata, sourceFormat, options, comment);
}

QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WriterOptions& options,
                         const QString& name, qint32& runningNumber,
                         const LosslessSource* lossless) {
    return jpegFileParts(picture, metadata, sourceFormat, options, name, runningNumber, lossless)
        .joined();
}

// Gives false for a format without a writer, before anything is encoded or written. The picture is
// not const because a partly loaded one is completed in place for the other formats; a JPEG is
// left as it is, since pictureStream needs the partial source for the lossless road.
bool writeFormat(const QString& format, Picture& picture, const ImageMetadata* metadata,
                 const QString& sourceFormat, const QString& file, const WriterOptions& options,
                 const JpegComment& comment, const LosslessSource* lossless) {
    const bool jpeg = format == QLatin1String("JPG");
    // A picture loaded in part is written whole by any other writer.
    if (lossless && lossless->partial && !jpeg)
        picture.setBitmap(lossless->partial->completed(picture.bitmap()), picture.fileBitDepth());
    const PictureFormat* writer = writerOfText(format);
    if (!writer)
        return false;
    // A JPEG gets empty blocks, because its metadata, profile and comment are already inside the
    // bytes made here. The other writers get the blocks and no bytes. The settings for quality,
    // filter and WebP go along for whichever writer uses them.
    const PictureWrite job{
        picture,
        file,
        options.jpegQuality,
        options.pngFilter,
        options.webpLossless,
        jpeg ? MetadataBlocks() : blocksFor(*writer, picture, metadata, sourceFormat, options),
        jpeg ? JpegFileBytes(picture, metadata, sourceFormat, options, comment, lossless)
             : QByteArray()};
    writer->write(job);
    return true;
}

// Reads the settings afresh on each call and then takes both halves of the road's third step in
// one go. The path written comes back, empty if nothing was.
QString writePictureFile(const QString& format, Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& file, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless) {
    const WriterOptions options = readWriterOptions(settings);
    // Holds a reference to the picture and the bare metadata pointer, so both have to live until
    // writeOutput returns.
    const OutputSource source{picture, metadata, sourceFormat,
                              lossless ? *lossless : LosslessSource()};
    return writeOutput(prepareOutput(source, {file, format, name}, options, runningNumber), source,
                       options);
}

QString SavePictureAs(const QString& format, Picture& picture, const ImageMetadata* metadata,
                      const QString& sourceFormat, const QString& location, const QString& name,
                      const WatermarkSettings& settings, qint32& runningNumber,
                      const LosslessSource* lossless) {
    // An empty extension stands for a format that cannot be written. Leaving here keeps the
    // running number unused and avoids a target name without an extension.
    const QString extension = writerExtension(format);
    if (extension.isEmpty())
        return QString();
    return writePictureFile(format, picture, metadata, sourceFormat,
                            targetFileName(location, name, extension), name, settings,
                            runningNumber, lossless);
}

namespace {

// The writers by their own names: none of them changes the caller's picture but the GIF
// writer, and none but the JPEG writer reads metadata.
QString saveAs(const char* format, const Picture& picture, const QString& name,
               const QString& location, const WatermarkSettings& settings) {
    // SavePictureAs wants a picture it may change, so the caller's const one is copied. The number
    // serves only this call and is then dropped.
    Picture copy(picture);
    qint32 noNumber = 0;
    return SavePictureAs(QLatin1String(format), copy, nullptr, QString(), location, name, settings,
                         noNumber);
}

} // namespace

QString SaveAsPng(const Picture& picture, const QString& name, const QString& location,
                  const WatermarkSettings& settings) {
    return saveAs("PNG", picture, name, location, settings);
}

// Passes the caller's own picture instead of a copy, so what the GIF writer changes in it is
// visible to the caller afterwards.
QString SaveAsGif(Picture& picture, const QString& name, const QString& location) {
    const MemorySettings defaults;
    qint32 noNumber = 0;
    return SavePictureAs(QStringLiteral("GIF"), picture, nullptr, QString(), location, name,
                         defaults, noNumber);
}

QString SaveAsBmp(const Picture& picture, const QString& name, const QString& location) {
    return saveAs("BMP", picture, name, location, MemorySettings());
}

QString SaveAsTif(const Picture& picture, const QString& name, const QString& location) {
    return saveAs("TIF", picture, name, location, MemorySettings());
}

// Unlike the other named writers, this one passes on metadata, source format and the caller's
// running number, which placeholders can advance. The picture is still copied, so the caller's
// stays as it was.
QString SaveAsJpeg(const Picture& picture, const ImageMetadata* metadata,
                   const QString& sourceFormat, const QString& location, const QString& name,
                   const WatermarkSettings& settings, qint32& runningNumber) {
    Picture copy(picture);
    return SavePictureAs(QStringLiteral("JPG"), copy, metadata, sourceFormat, location, name,
                         settings, runningNumber);
}

} // namespace tessarin
