#pragma once

#include <functional>
#include <memory>

#include <QSize>

#include <QString>

#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/jpeg/LosslessJpeg.h"

namespace tessarin {

class BusyMessage;
class PartialJpeg;
namespace jpeg {
struct ScanReadOptions;
}

// Loading a picture file: the one road from a file to a Picture.
//
// The reader is chosen by the texts the upper-cased path contains anywhere (the format table,
// PictureFormats.h): the first of ".TIF", ".JP", ".GIF", ".BMP"; then ".WMF", ".EMF" and
// ".PNG" each on their own; then, for a path that contains none of these, the first of
// ".HEIC" or ".HEIF", ".AVIF", ".WEBP". A path with the texts of several formats is read by
// each in turn, the last picture staying. The format texts are "TIF", "JPG", "GIF", "BMP",
// "PNG", "HEIC", "AVIF", "WEBP"; "JPG" for a metafile.
//
// A JPEG file gives its EXIF, IPTC and XMP data, a HEIC, AVIF or WebP file its EXIF, XMP and
// colour profile (ImageMetadata::fromBlocks). The picture comes out upright, as a viewer
// shows it: a JPEG is turned by its EXIF orientation and a TIFF by its Orientation tag (values
// 1 to 8; any other value leaves the picture as stored); HEIC and AVIF turn by their own boxes
// and their EXIF orientation is not applied a second time (HeifReader.h). The metadata keeps
// the EXIF data as the file states it, the orientation included. The colour profile of a
// JPEG, PNG or TIFF file goes with the picture (Picture::iccProfile); a damaged one is left
// out and the picture loads.
//
// Pixel formats: JPEG, TIFF, HEIC, AVIF and WebP Format_BGR888; GIF Format_Indexed8; BMP its
// own depth; PNG its own (palette pictures keep the palette); metafiles Format_RGB32.
// Transparency of a PNG, TIFF, GIF, HEIC, AVIF or WebP file is flattened onto white in the
// bitmap and kept as the picture's alpha plane (Picture::alpha()).
//
// A damaged JPEG, GIF, BMP, metafile or PNG file, a file that cannot be read and a picture
// over the size limit raise tessarin::Error. The busy message "<file name> wird geladen..."
// is shown in busy meanwhile and closed at the end, also when a decoder raises; without busy
// nothing shows. Any thread.

// What the program tells of a file no reader takes, or takes without a picture.
QString unreadablePictureText();
// What the program tells of a picture that loaded with lost or corrupt data: "Das Bild ist
// beschädigt: <file> (<the decoder's words>)".
QString damagedPictureText(const QString& fileName, const QString& damage);
// What the desktop program tells of a picture file that cannot be loaded: "Das Bild <file>
// kann nicht geladen werden (<the reader's words>)", the words on one line (line breaks,
// also written out as "\n", become blanks).
QString pictureLoadFailedText(const QString& fileName, const QString& detail);
// The same words after the file's name was given: "Das Bild kann nicht geladen werden (<the
// reader's words>)".
QString pictureNotLoadedText(const QString& detail);

// What loading gives.
struct LoadedPicture {
    enum Outcome {
        Loaded,
        UnknownType, // no known text in the path
        NotAPicture, // a TIFF file that is not one or holds no picture
        Undecodable, // a TIFF whose first picture cannot be decoded
    };
    Outcome outcome = UnknownType;
    Picture picture;
    // The format text of the reader that took the path (also of a TIFF file that gave no
    // picture); empty for an unknown type.
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    // The decoder's words for what it read past in a damaged file (the picture is shown as
    // far as it could be read); empty for a whole picture.
    QString damage;

    bool loaded() const { return outcome == Loaded; }
};

// The error of a load that gave no picture: unreadablePictureText() for a file no reader
// takes, "Die Bilddaten sind beschädigt oder unvollständig." (Damaged) for one whose reader
// knew the file but could not decode its picture.
Error notLoadedError(const LoadedPicture& loaded);
LoadedPicture loadPicture(const QString& fileName, BusyMessage* busy = nullptr);

// A JPEG file loaded as loadPicture loads it, but decoded smaller where scaleFor asks
// (decodeJpegScaled: 1/2, 1/4 or 1/8 of each side, for the picture's upright full size);
// fullSize gets that size. A path that loadPicture would not read with the JPEG decoder
// alone gives outcome UnknownType and nothing else: the caller loads it with loadPicture.
// Raises what loadPicture raises.
LoadedPicture loadScaledJpeg(const QString& fileName, const std::function<int(QSize)>& scaleFor,
                             QSize& fullSize, BusyMessage* busy = nullptr);

// loadPicture into the slots of a display control and the main window: the metadata slot
// is released first; true when a format was recognised and the picture taken over. False:
// no known text in the path (picture and format unchanged), or a TIFF file that is not one
// or holds no picture (picture unchanged), or a TIFF whose first picture cannot be decoded
// (picture emptied). When an error is raised, the picture and the format keep what they had.
// damage, when given, gets LoadedPicture::damage of a picture taken over (else is emptied).
bool LoadPicture(const QString& fileName, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata, BusyMessage* busy = nullptr,
                 QString* damage = nullptr);

// A JPEG file loaded as loadPicture loads it, but decoded only in part for the lossless road
// (PartialJpeg, jpeg/LosslessJpeg.h): the bitmap holds the picture's pixels only where the
// PartialJpeg decodes them (ComposeObserver::beforeDrawing to it), and the metadata and
// colour profile are those loadPicture gives.
struct PartialLoad {
    // Null when loadPicture would not read the path as a JPEG file alone or the road cannot
    // take the file. Then, when whole is false, nothing else is set, and the caller loads it
    // with loadPicture; when whole is true, the file was read and the road refused it: the
    // picture, format and metadata are what loadPicture gives, made from the bytes read once.
    std::shared_ptr<PartialJpeg> partial;
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    bool whole = false;
    // With whole: what the file's headers say of the lossless road (losslessHeaderRoad),
    // and when they allow it (another scan layout than the partial load takes, values it
    // refuses), the bytes read, for the lossless road to copy from.
    LosslessRoad headerRoad = LosslessRoad::Taken;
    QByteArray bytes;
    // With whole: the decoder's words for what it read past (LoadedPicture::damage).
    QString damage;
};
// Raises what loadPicture raises for a file it cannot read.
PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy = nullptr);
// The same, the file's scan read with options (jpeg/ScanIndex.h).
PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy,
                            const jpeg::ScanReadOptions& options);
// The same with the settings' options of the road (PartialJpeg::open).
PartialLoad loadPartialJpeg(const QString& fileName, BusyMessage* busy,
                            const jpeg::ScanReadOptions& options, const LosslessOptions& lossless);

// loadPartialJpeg into the caller's slots, which stay unchanged when it gives null.
std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy = nullptr);
// The same, the file's scan read with options.
std::shared_ptr<PartialJpeg> LoadPartialJpeg(const QString& fileName, Picture& picture,
                                             QString& format,
                                             std::unique_ptr<ImageMetadata>& metadata,
                                             BusyMessage* busy,
                                             const jpeg::ScanReadOptions& options);

} // namespace tessarin
