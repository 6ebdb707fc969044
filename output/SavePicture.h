#pragma once

#include <QByteArray>
#include <QString>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

// The writers of the protected picture, one per output format, and the rule that names
// their target file.
//
// Every writer builds its target from a location (a folder ending in "/", or a whole
// file name) and a name (without folder and extension, possibly empty) with
// targetFileName(), writes it through a temporary file beside it and an atomic rename,
// and gives the path written. An existing file is replaced; a failure leaves it as it
// was. Failures raise tessarin::Error: "Unable to write to <path>" for a folder that
// does not exist or a file the system refuses, the encoder's own text otherwise.
// Settings are read at the moment of use. All run on the calling thread.

// The target of a writer: the folder part of location (up to and including its last
// "/"), then name, then the file-name part of location with its extension replaced by
// extension (given with its dot, in small letters). A location ending in "/" gives
// folder + name + extension.
QString targetFileName(const QString& location, const QString& name, const QString& extension);

// The small-letter extension of the writer of a format text ("BMP" -> ".bmp", "WEBP" ->
// ".webp"); empty
// for a format text no writer has.
QString writerExtension(const QString& format);

// The picture's colour profile goes into every JPEG, PNG, TIFF, WebP and AVIF file; GIF and
// BMP files get the pixels converted to sRGB instead (ColourProfile). From a source with
// metadata (JPEG, HEIC, AVIF, WebP) and "preserveiptc", JPEG files get the carried EXIF,
// XMP, IPTC and comment segments, WebP and AVIF files (through writePictureFile and
// SavePictureAs) the EXIF data and the XMP packet, PNG and TIFF files the XMP packet;
// "removegps" leaves the GPS data out of what is carried. WebP is written at the quality
// "jpegcomression", or lossless with "webplossless"; AVIF at the quality "jpegcomression".

// The writer of a picture saved in its own format: "JPG" for a HEIC source (there is no
// HEIC writer), the source's format text otherwise.
QString ownFormatWriter(const QString& sourceFormat);

// True for the source formats whose metadata the writers carry over ("JPG", "HEIC",
// "AVIF", "WEBP").
bool keepsMetadataBlocks(const QString& sourceFormat);

// PNG with the row filter of "pngfilter" on every row; the pixel format decides the
// PNG colour type.
QString SaveAsPng(const Picture& picture, const QString& name, const QString& location,
                  const WatermarkSettings& settings);
// Converts the picture to sRGB and reduces it to at most 256 colours, puts the result
// into picture (so a later save in another format writes those colours), then writes the
// GIF.
QString SaveAsGif(Picture& picture, const QString& name, const QString& location);
// A Windows bitmap in the picture's current pixel format (4-bit pictures stay 4-bit).
QString SaveAsBmp(const Picture& picture, const QString& name, const QString& location);
// An uncompressed TIFF file (WriteTiff).
QString SaveAsTif(const Picture& picture, const QString& name, const QString& location);

// A JPEG file at the quality "jpegcomression"; with "preserveiptc" and the source format
// text "JPG" the source's EXIF, IPTC and comment segments are carried over
// (CarryOverMetadata); with "usejpegcomment" and a memo "jpegcomment" that is not empty,
// the memo expanded with name as the file name (each "%LFDNR%" advancing
// runningNumber) replaces every comment of the file. The whole file is put together in
// memory and written once, so a failure of any step writes nothing.
//
// With a lossless source, the switch "jpeg.lossless" on and the source format "JPG", the
// picture's data comes from encodeJpegLossless when that takes the source (the quality
// does not apply then), else from the encoder as usual; carry-over, colour profile and
// comment are the same on both roads.
QString SaveAsJpeg(const Picture& picture, const ImageMetadata* metadata,
                   const QString& sourceFormat, const QString& location, const QString& name,
                   const WatermarkSettings& settings, qint32& runningNumber);

// The bytes SaveAsJpeg writes, without writing them: the same encoding, carry-over and
// comment, the comment's "%LFDNR%" advancing runningNumber alike.
QByteArray JpegFileBytes(const Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless = nullptr);

// The writer of format ("BMP", "GIF", "JPG", "PNG", "TIF", "WEBP", "AVIF"; case matters) with its
// arguments, into the file targetFileName() names. A format text outside the table writes
// nothing and gives an empty path.
QString SavePictureAs(const QString& format, Picture& picture, const ImageMetadata* metadata,
                      const QString& sourceFormat, const QString& location, const QString& name,
                      const WatermarkSettings& settings, qint32& runningNumber,
                      const LosslessSource* lossless = nullptr);

// The writer of format as SavePictureAs chooses it, into exactly file, whatever its
// extension; name is the file name the JPEG comment's placeholders see. Gives file, or an
// empty path for a format text outside the table (nothing written). lossless goes to
// JpegFileBytes.
QString writePictureFile(const QString& format, Picture& picture, const ImageMetadata* metadata,
                         const QString& sourceFormat, const QString& file, const QString& name,
                         const WatermarkSettings& settings, qint32& runningNumber,
                         const LosslessSource* lossless = nullptr);

} // namespace tessarin
