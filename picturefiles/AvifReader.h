#pragma once

#include <optional>

#include <QByteArray>

#include "picturefiles/HeifReader.h"

namespace tessarin {

// AVIF decoding with libavif (dav1d on several threads, its colour conversion through
// libyuv or its own exact one): the road for the usual AVIF picture, about twice as fast as
// libheif's and with a third of its memory. It takes pictures whose transformations are a
// rotation and a mirroring, opaque or with 8-bit alpha that is not premultiplied (flattened
// onto white and kept beside, as decodeHeif() does); a picture with other alpha or a
// cropping box, and any file libavif cannot read or decode, gives no result, and the caller
// decodes with libheif, which also words the error for a damaged file.
//
// The size is checked against the bitmap limit before decoding, and the AV1 stream may not
// state a larger frame than the boxes do (the decoder's frame limit is the stated size);
// a picture over the limit raises tessarin::Error as decodeHeif() does.
std::optional<BlockPicture> decodeAvifDirect(const QByteArray& bytes);

} // namespace tessarin
