#pragma once

#include <QByteArray>
#include <QSize>

#include "picturefiles/HeifReader.h"

namespace tessarin {

// WebP decoding with libwebp, from memory: a still picture (lossy, lossless, with or
// without alpha) or, of an animation, the first frame as it shows on the canvas. The
// EXIF, XMP and ICCP chunks come along as they stand (an EXIF chunk that starts with the
// JPEG segment's "Exif\0\0" header loses it).
//
// The canvas size is checked against the bitmap limit (DecodeLimits) before anything is
// decoded. A damaged or truncated file raises tessarin::Error with a German text.
BlockPicture decodeWebp(const QByteArray& bytes);

// The canvas size from the first bytes of a WebP file (30 are enough); an invalid size
// when they do not start a WebP file.
QSize webpPictureSize(const QByteArray& head);

} // namespace tessarin
