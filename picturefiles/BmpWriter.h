#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// A Windows bitmap file in the bitmap's own pixel format (pictureBitDepth): 1, 4 and
// 8 bits with a full palette of 2, 16 or 256 entries; 16 bits as 5-5-5 (RGB555) or as
// 5-6-5 with bit fields (RGB16); 24 bits; 32 bits with the alpha, if any, in the fourth
// byte. Rows run from the bottom row up, each padded to a multiple of 4 bytes; the
// resolution is the bitmap's own. Grayscale8 is written as 8 bits with a grey palette;
// other formats as 24 bits, or as 32 when they have an alpha channel. Raises an Error
// for a null bitmap or one too large for the format's 32-bit sizes.
QByteArray encodeBmp(const QImage& bitmap, int fileBitDepth = 0);

// Writes encodeBmp(bitmap, fileBitDepth) into file.
void writeBmp(const QImage& bitmap, int fileBitDepth, const QString& file);

} // namespace tessarin
