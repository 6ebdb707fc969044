#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/RightsTemplate.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

// The writers of the protected picture, one per output format, the one choice among them
// by format text, and the rule that names their target file.
//
// Every writer writes its target through a temporary file beside it and an atomic rename
// and gives the path written. An existing file is replaced; a failure leaves it as it was.
// Failures raise tessarin::Error: "Unable to write to <path>" for a folder that does not
// exist or a file the system refuses, the encoder's own text otherwise. All run on the
// calling thread.
//
// The picture's colour profile goes into every JPEG, PNG, TIFF, WebP and AVIF file; GIF and
// BMP files get the pixels converted to sRGB instead (ColourProfile). From a source with
// metadata (JPEG, TIFF, HEIC, AVIF, WebP) and the carry-over on, JPEG files get the carried EXIF,
// XMP, IPTC and comment segments, WebP and AVIF files the EXIF data and the XMP packet, PNG
// and TIFF files the XMP packet; removeGps leaves the GPS data out of what is carried.

// What the writers take from the settings, read once.
struct WriterOptions {
    int jpegQuality = 70;      // "jpegcomression": JPEG, and WebP and AVIF
    int pngFilter = 4;         // "pngfilter"
    bool webpLossless = false; // "webplossless"
    bool carryOver = true;     // "preserveiptc"
    bool removeGps = false;    // "removegps"
    // "jpeg.lossless" with nothing that changes the whole picture (losslessSettingsRoad).
    bool lossless = false;
    // The road's further choices ("jpeg.lossless.extendtables", "jpeg.lossless.maketables",
    // "jpeg.lossless.turn").
    LosslessOptions losslessOptions;
    // The JPEG comment before its placeholders are expanded: the memo "jpegcomment" with
    // "usejpegcomment"; none for an empty memo.
    std::optional<QString> commentPattern;
    // The rights template with "rights.write" on, its values before their placeholders
    // are expanded ("%AUTOR%" already put in); none with the switch off.
    std::optional<RightsValues> rightsPatterns;
    int metadataPolicy = 0; // "metadata.policy" (MetadataPolicy of CarryOver.h)
    // "metadata.completeexif": a JPEG file from a HEIC, AVIF or WebP source gets the EXIF
    // tags JPEG requires that the source lacks.
    bool completeExif = false;
    // The invisible mark's identifier before its placeholders are expanded: "mark.id" with
    // "mark.invisible"; none without the mark. Its strength "mark.strength".
    std::optional<QString> markPattern;
    int markStrength = 4;
    // The publication log's file (publicationLogFile of "mark.log"); empty for none.
    QString publicationLog;
};

// The rights template's values for a picture: the placeholders expanded with the picture's
// metadata (no file name; "%LFDNR%" shows the next number without using it). None when
// the template is off or states nothing.
std::optional<RightsValues> expandedRights(const WriterOptions& options,
                                           const ImageMetadata* metadata);
WriterOptions readWriterOptions(const WatermarkSettings& settings);

// The target of a writer: the folder part of location (up to and including its last
// "/"), then name, then the file-name part of location with its extension replaced by
// extension (given with its dot, in small letters). A location ending in "/" gives
// folder + name + extension.
QString targetFileName(const QString& location, const QString& name, const QString& extension);

// The small-letter extension of the writer of a format text ("BMP" -> ".bmp", "WEBP" ->
// ".webp"); empty for a format text no writer has.
QString writerExtension(const QString& format);

// The writer of a picture saved in its own format: "JPG" for a HEIC source (there is no
// HEIC writer), the source's format text otherwise.
QString ownFormatWriter(const QString& sourceFormat);

// True for the source formats whose metadata the writers carry over ("JPG", "TIF",
// "HEIC", "AVIF", "WEBP").
bool keepsMetadataBlocks(const QString& sourceFormat);

// The JPEG comment a file gets: none, and the file keeps the comment it carries over; or the
// bytes (jpegCommentBytes) that replace every comment of the file, none written when they
// are empty.
using JpegComment = std::optional<QByteArray>;

// The comment pattern expanded with name as the file name, each "%LFDNR%" advancing
// runningNumber; none without a pattern (then no number is used).
JpegComment expandedJpegComment(const WriterOptions& options, const QString& name,
                                const ImageMetadata* metadata, qint32& runningNumber);

// The identifier of the invisible mark: the pattern expanded with name as the file name (each
// "%LFDNR%" advancing runningNumber) and put in capitals; none without a pattern. Raises
// Error (Failed, markIdentifierText) for an identifier that is not 1 to 10 of A-Z, 0-9, "-".
std::optional<QString> expandedMarkIdentifier(const WriterOptions& options, const QString& name,
                                              const ImageMetadata* metadata, qint32& runningNumber);
QString markIdentifierText(const QString& identifier);

// A copy of picture with the invisible mark (embedInvisibleMark) of identifier: a picture
// loaded in part is completed from its source first. Colour profile, alpha and transparent
// colour stay; a palette picture becomes 24-bit.
Picture markedPicture(const Picture& picture, const LosslessSource* lossless,
                      const QString& identifier, int strength);

// The bytes of a JPEG file: the picture encoded at the quality set, the carry-over, the
// colour profile and the comment. The whole file is put together in memory, so a failure of any
// step writes nothing.
//
// With a lossless source, options.lossless and the source format "JPG", the picture's data
// comes from encodeJpegLossless when that takes the source (the quality does not apply
// then), else from the encoder as usual; carry-over, colour profile and comment are the same
// on both roads. A picture loaded in part (lossless->partial) is decoded whole for the
// encoder when the lossless road does not take it.
QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WriterOptions& options,
                         const JpegComment& comment, const LosslessSource* lossless = nullptr);
// The same with the comment expanded (expandedJpegComment) once the picture is encoded: a
// picture the encoder refuses uses no number.
QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const WriterOptions& options,
                         const QString& name, qint32& runningNumber,
                         const LosslessSource* lossless = nullptr);
// A JPEG file as JpegFileBytes gives it, in two parts: the headers with what was put into
// them, and the coded data after them as the encoder gave it (empty when the headers could
// not be told apart). A large file is then written without being put together first.
struct JpegFileParts {
    QByteArray head;
    QByteArray rest;
    QByteArray joined() const;
};
JpegFileParts jpegFileParts(const Picture& picture, const ImageMetadata* metadata,
                            const QString& sourceFormat, const WriterOptions& options,
                            const QString& name, qint32& runningNumber,
                            const LosslessSource* lossless = nullptr);

// The writer of format ("BMP", "GIF", "JPG", "PNG", "TIF", "WEBP", "AVIF"; case matters)
// into exactly file, whatever its extension; comment goes into a JPEG file only. A format
// text outside the table writes nothing and gives false. Writing GIF reduces the colours of
// picture itself (so a later save in another format writes those colours); any other writer
// than JPEG takes a picture loaded in part whole first (lossless->partial).
bool writeFormat(const QString& format, Picture& picture, const ImageMetadata* metadata,
                 const QString& sourceFormat, const QString& file, const WriterOptions& options,
                 const JpegComment& comment, const LosslessSource* lossless = nullptr);

// The road's output step (ProtectRoad.h: prepareOutput and writeOutput) into exactly file
// with the writer options of the settings at the moment of use: the invisible mark, the JPEG
// comment expanded with name as the file name (each "%LFDNR%" advancing runningNumber), the
// publication log. Gives file, or an empty path for a format text outside the table (nothing
// written).
QString writePictureFile(const QString& format, Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& file, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless = nullptr);

// writePictureFile into the file targetFileName() names.
QString SavePictureAs(const QString& format, Picture& picture, const ImageMetadata* metadata,
                      const QString& sourceFormat, const QString& location, const QString& name,
                      const WatermarkSettings& settings, qint32& runningNumber,
                      const LosslessSource* lossless = nullptr);

// The writers by their own names, each writePictureFile of its format into
// targetFileName(location, name, its extension).
// PNG with the row filter of "pngfilter" on every row; the pixel format decides the PNG
// colour type.
QString SaveAsPng(const Picture& picture, const QString& name, const QString& location,
                  const WatermarkSettings& settings);
// Converts the picture to sRGB and reduces it to at most 256 colours, puts the result into
// picture, then writes the GIF.
QString SaveAsGif(Picture& picture, const QString& name, const QString& location);
// A Windows bitmap in the picture's current pixel format (4-bit pictures stay 4-bit).
QString SaveAsBmp(const Picture& picture, const QString& name, const QString& location);
// An uncompressed TIFF file (WriteTiff).
QString SaveAsTif(const Picture& picture, const QString& name, const QString& location);
// A JPEG file (JpegFileBytes) with the settings' quality, carry-over and comment.
QString SaveAsJpeg(const Picture& picture, const ImageMetadata* metadata,
                   const QString& sourceFormat, const QString& location, const QString& name,
                   const WatermarkSettings& settings, qint32& runningNumber);

} // namespace tessarin
