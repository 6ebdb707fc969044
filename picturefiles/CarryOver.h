#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "picturefiles/ImageMetadata.h"

namespace tessarin {

// The header segment written when the source had neither EXIF nor APP0 data: JFIF 1.02,
// 300 dots per inch both ways, no thumbnail.
QByteArray standardJfifHeader();

// A freshly encoded JPEG with the source's segments put in front of the encoder's data:
// the start-of-image marker; the EXIF segment (its recorded picture size set to newSize
// when it records one that differs), else the APP0 segment, else the standard JFIF
// header; the IPTC segment; the comment segment. The encoder's own APP0, APP1, APP13 and
// COM segments are skipped when they stand right after the start of image in that
// order; the rest is copied unchanged. metadata is not changed. Raises an Error when
// jpeg does not start with the start-of-image marker or a skipped segment runs past the
// end.
QByteArray carryOverMetadata(const QByteArray& jpeg, const ImageMetadata& metadata, QSize newSize);

// The same on a file: reads target, writes the result back through a temporary file
// beside it and an atomic rename. No metadata: nothing happens. A target that cannot be
// read or is not a JPEG file raises an Error and stays untouched.
void CarryOverMetadata(const ImageMetadata* metadata, const QString& target, QSize newSize);

} // namespace tessarin
