#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/RightsTemplate.h"

namespace tessarin {

// The header segment written when the source had neither EXIF nor APP0 data: JFIF 1.02,
// 300 dots per inch both ways, no thumbnail.
QByteArray standardJfifHeader();

// What of the source's metadata is carried ("metadata.policy"); the GPS data goes with 1
// and 2 whatever removeGps says.
enum class MetadataPolicy {
    // 0: everything as it stands, but what is made true or left out below.
    Keep = 0,
    // 1: without personal data: GPS, serial numbers of body and lens, owner names
    // (CameraOwnerName), ImageUniqueID, the maker note; in XMP the same and the editing
    // history, document IDs, face and person regions and location names
    // (XmpPacket::Changes::removePersonal); in IPTC the location names. Camera, exposure,
    // date taken, rights and colour profile stay.
    WithoutPersonalData = 1,
    // 2: only the rights (EXIF Artist and Copyright, XMP and IPTC rights, see
    // XmpPacket::Changes::onlyRights and IptcCut) and the colour profile; the comment
    // segment of the source goes too.
    OnlyRights = 2,
};

// The header segment a carried JPEG starts with when the source has no EXIF data: the
// source's JFIF header without its thumbnail (an APP0 "JFIF" of 16 bytes after the marker
// and with a thumbnail size of 0 x 0), or the standard JFIF header when the source's APP0
// is anything else (a JFXX thumbnail segment, a damaged header) or absent.
QByteArray carriedHeaderSegment(const QByteArray& app0);

// A freshly encoded JPEG with the source's segments put in front of the encoder's data:
// the start-of-image marker; the EXIF segment, else the header segment
// (carriedHeaderSegment); the XMP packet (standard segment, then the extension's chunks); the IPTC
// segment; the comment segment. The encoder's own APP0, APP1, APP13 and COM segments are
// skipped when they stand right after the start of image in that order; the rest is
// copied unchanged. metadata is not changed. Raises an Error when jpeg does not start with
// the start-of-image marker or a skipped segment runs past the end.
//
// What the carried data states is made to agree with the protected picture, which the
// loader turned upright and which is newSize large:
// - EXIF: the recorded picture size becomes newSize (when it records one that differs),
//   the orientation 1; the embedded thumbnail (IFD1 and its picture), the previews and
//   every other JPEG stream inside are left out (with a maker note that holds one), and
//   with removeGps the GPS directory too. Nothing else moves (ExifEdit).
// - XMP: tiff:Orientation becomes 1, the pixel sizes newSize; the pictures it holds go
//   (XmpPacket::Changes::removePictures); with removeGps the GPS properties go. A damaged extension
//   is left out with the standard packet's link to it; an edited extension gets its new name (the
//   MD5 of its bytes) in both places. A packet that no longer fits its segment is left out.
// - IPTC: the thumbnail resources of the Photoshop block (1033, 1036) are left out, and
//   a damaged rest of the block after the last resource that can be read.
//
// rights, when given, are added to the EXIF, XMP and IPTC data (RightsTemplate.h), each
// block made new when the source has none.
QByteArray carryOverMetadata(const QByteArray& jpeg, const ImageMetadata& metadata, QSize newSize,
                             bool removeGps = false, const RightsValues* rights = nullptr,
                             MetadataPolicy policy = MetadataPolicy::Keep,
                             bool completeExif = false);

// The same on a file: reads target, writes the result back through a temporary file
// beside it and an atomic rename. No metadata: nothing happens. A target that cannot be
// read or is not a JPEG file raises an Error and stays untouched.
void CarryOverMetadata(const ImageMetadata* metadata, const QString& target, QSize newSize,
                       bool removeGps = false);

// The source's EXIF segment as the JPEG carry-over writes it (size, orientation 1, no
// thumbnail, GPS as removeGps says); empty when the source has none.
// completeExif: the EXIF data gets what a JPEG file's must hold and it lacks
// (exifCompletedForJpeg, for EXIF from HEIF, AVIF and WebP files).
QByteArray carriedExifSegment(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                              const RightsValues* rights = nullptr,
                              MetadataPolicy policy = MetadataPolicy::Keep,
                              bool completeExif = false);
// The same as a bare TIFF structure, for files that keep EXIF in a block of its own (WebP,
// AVIF).
QByteArray carriedExif(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                       const RightsValues* rights = nullptr,
                       MetadataPolicy policy = MetadataPolicy::Keep);

// The source's XMP as one packet for files that carry it whole (PNG, TIFF): the standard
// packet joined with its extension, edited as for the JPEG carry-over. Empty when the
// source has none.
QByteArray carriedXmp(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                      const RightsValues* rights = nullptr,
                      MetadataPolicy policy = MetadataPolicy::Keep);

// A JPEG with a colour profile added as APP2 "ICC_PROFILE" chunks (at most 65519 bytes
// each, numbered from 1) right after the leading APP0 and APP1 segments, so that a JFIF
// or EXIF header stays first. An empty profile gives jpeg unchanged.
QByteArray insertIccProfile(const QByteArray& jpeg, const QByteArray& profile);

// An APP13 segment without the Photoshop thumbnail resources; the segment unchanged when
// it holds none (and for anything that is not a Photoshop block).
QByteArray withoutThumbnailResources(const QByteArray& app13);

} // namespace tessarin
