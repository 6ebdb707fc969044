#pragma once

#include <memory>

#include <QString>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"

namespace tessarin {

class BusyMessage;
class PartialJpeg;
namespace jpeg {
struct ScanReadOptions;
}

// Loads a picture file into a picture by the texts its upper-cased path contains
// anywhere (".TIF", ".JP", ".GIF", ".BMP" in that order, the first match only; then
// ".WMF", ".EMF" and ".PNG" each on their own; then, for a path that contains none of
// these, the first of ".HEIC" or ".HEIF", ".AVIF", ".WEBP"), sets the format text ("TIF",
// "JPG", "GIF", "BMP", "PNG", "HEIC", "AVIF", "WEBP"; "JPG" for a metafile) and gives true
// when a format was recognised and the picture taken over.
//
// The metadata slot is released first; a JPEG file gets a new one with its EXIF, IPTC
// and XMP data, a HEIC, AVIF or WebP file one with its EXIF, XMP and colour profile
// (ImageMetadata::fromBlocks). Those come out upright as their own transformations say
// (HeifReader.h); their EXIF orientation is not applied a second time.
//
// The picture comes out upright, as a viewer shows it: a JPEG is turned by its EXIF
// orientation and a TIFF by its Orientation tag (values 1 to 8; any other value leaves
// the picture as stored). The slot keeps the EXIF data as the file states it, the
// orientation included. The colour profile of a JPEG, PNG or TIFF file goes with the
// picture (Picture::iccProfile); a damaged one is left out and the picture loads. The busy message
// "<file name> wird geladen..." is shown in busy meanwhile and closed at the end, also when a
// decoder raises; without busy nothing shows.
//
// False: no known text in the path (picture and format unchanged), or a TIFF file that
// is not one or holds no picture (picture unchanged), or a TIFF whose first picture
// cannot be decoded (picture emptied). A damaged JPEG, GIF, BMP, metafile or PNG file,
// a file that cannot be read and a picture over the size limit raise tessarin::Error;
// the picture then keeps what it had.
//
// Pixel formats: JPEG, TIFF, HEIC, AVIF and WebP Format_BGR888; GIF Format_Indexed8; BMP its own
// depth; PNG its own (palette pictures keep the palette); metafiles Format_RGB32. Transparency of a
// PNG, TIFF, GIF, HEIC, AVIF or WebP file is flattened onto white in the bitmap and kept as the
// picture's alpha plane (Picture::alpha()).
// True when an upper-cased path contains a text of the formats the loader knew first
// (".TIF", ".JP", ".GIF", ".BMP", ".WMF", ".EMF", ".PNG").
bool claimedByOlderFormat(const QString& upperPath);
// The format text of the newer formats an upper-cased path names ("HEIC" for ".HEIC" and
// ".HEIF", "AVIF", "WEBP", tested in that order); null for none. The loader asks only when
// claimedByOlderFormat() is false.
const char* newerFormat(const QString& upperPath);

bool LoadPicture(const QString& fileName, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata, BusyMessage* busy = nullptr);

// Loads a JPEG file as LoadPicture does, but decoded only in part for the lossless road
// (PartialJpeg, jpeg/LosslessJpeg.h): the bitmap holds the picture's pixels only where the
// PartialJpeg returned decodes them (ComposeHooks::beforeDrawing to it), and the metadata
// and colour profile are those LoadPicture gives. Null, with picture, format and metadata
// unchanged, when LoadPicture would not read the path as a JPEG file alone or the road
// cannot take the file; the caller then loads it with LoadPicture. Raises what
// LoadPicture raises for a file it cannot read.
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
