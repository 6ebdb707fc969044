#pragma once

#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace tessarin {

// A picture from a file that keeps its metadata in blocks of its own (HEIF, AVIF, WebP):
// the bitmap (Format_BGR888) with transparency flattened onto white, the alpha plane
// beside it (Format_Alpha8; null when every pixel is opaque), and the raw metadata the
// file holds: the EXIF data as a TIFF structure, the XMP packet and the ICC profile, each
// empty when the file has none. The metadata is not checked here (ImageMetadata::fromBlocks
// does that).
struct BlockPicture {
    QImage bitmap;
    QImage alpha;
    QByteArray exif;
    QByteArray xmp;
    QByteArray icc;
};

// HEIF (HEIC) and AVIF decoding with libheif: the primary picture, upright as its
// transformations (rotation, mirroring, cropping) say. The EXIF orientation inside such a
// file only repeats what the transformations did and is not applied again. Pictures with
// more than 8 bits a sample come out at 8 bits.
//
// The picture's size is checked against the bitmap limit (DecodeLimits) before anything is
// decoded, and libheif's own limits stand. A file without a primary picture, a damaged or
// truncated file, and a picture whose codec is missing raise tessarin::Error with a German
// text that names format ("HEIC" or "AVIF").
//
// A picture of 8 bits a sample in one of the linear colour matrices (BT.601, BT.709, BT.2020,
// SMPTE 240M, FCC) is converted from Y'CbCr here (libyuv where its tables are exact, exact
// tables otherwise), its alpha (not premultiplied) flattened here too; an AVIF picture that
// libavif takes is decoded there (AvifReader.h). HeifConversion::Library leaves everything
// to libheif.
enum class HeifConversion { Fast, Library };
BlockPicture decodeHeif(const QByteArray& bytes, const char* format,
                        HeifConversion conversion = HeifConversion::Fast);

// The TIFF structure of a HEIF EXIF item, which starts with the offset of the TIFF header
// behind its first four bytes (big-endian); an item that starts with a TIFF header itself
// (as some versions of libavif hand it over) is taken whole. Empty when the offset points
// outside the item.
QByteArray tiffOfExifItem(const QByteArray& item);

// Puts the pixels of bitmap (Format_BGR888) onto white by their alpha (one byte a pixel,
// rows of alphaStride bytes, the bitmap's size, not premultiplied) and gives the alpha plane
// (Format_Alpha8) the picture keeps beside it: null when every pixel is opaque.
QImage flattenOntoWhite(QImage& bitmap, const uint8_t* alpha, int alphaStride);

// The size of the primary picture of a HEIF or AVIF file from its boxes alone, without
// decoding anything; an invalid size when the file cannot be read that far.
QSize heifPictureSize(const QString& path);

// True when libheif on this machine can decode (encode) HEVC and AV1 pictures.
bool heifCanDecode(const char* format);
bool heifCanEncode(const char* format);

} // namespace tessarin
