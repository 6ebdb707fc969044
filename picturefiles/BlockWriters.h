#pragma once

#include <QByteArray>
#include <QImage>

namespace tessarin {

// The metadata a WebP or AVIF file carries in blocks of its own: EXIF as a bare TIFF
// structure, the XMP packet and the ICC profile; each empty when there is none.
struct MetadataBlocks {
    QByteArray exif;
    QByteArray xmp;
    QByteArray icc;
};

// A WebP file of bitmap (any pixel format; written as 24-bit colour) with libwebp: lossy
// at quality (1 to 100, as the JPEG quality) or lossless, at libwebp's default effort
// (method 4), with the metadata blocks as EXIF, XMP and ICCP chunks. Raises
// tessarin::Error with a German text for a picture larger than WebP allows (16383 pixels
// a side) and when the library fails.
QByteArray encodeWebp(const QImage& bitmap, int quality, bool lossless,
                      const MetadataBlocks& metadata);

// An AVIF file of bitmap with libheif's AV1 encoder: lossy at quality (1 to 100), 4:2:0,
// libheif's default speed (6) and threads (4), with the metadata blocks. Raises
// tessarin::Error with a German text when no AV1 encoder is there or encoding fails.
QByteArray encodeAvif(const QImage& bitmap, int quality, const MetadataBlocks& metadata);

} // namespace tessarin
