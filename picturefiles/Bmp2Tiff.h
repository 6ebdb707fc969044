#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// The picture writers share these rules: they read the bitmap and never change it; a
// file is written through a temporary file beside the target and an atomic rename, so a
// failure leaves an existing target exactly as it was and leaves no stray file; failures
// raise tessarin::Error ("Unable to write to <path>" when the file system refuses). The
// encode* variants build the whole file in memory and touch no file. All run on the
// calling thread.

// Bits per pixel with which a bitmap is written: Mono 1; Indexed8 8, or 4 when the file
// it came from had 4 bits (fileBitDepth) and every index fits into 4 bits; RGB555 and
// RGB16 16; BGR888 24; RGB32 and the ARGB32 formats 32. Grayscale8 counts as 8 bits,
// any other format as 32 when it has an alpha channel and as 24 when not.
int pictureBitDepth(const QImage& bitmap, int fileBitDepth = 0);

// An uncompressed little-endian TIFF file with one strip and the directory at its end.
// 4 and 8 bits give a palette picture, 15 to 32 bits an RGB picture with 8 bits per
// sample (the fourth byte of 32-bit pixels is dropped). A black-and-white 1-bit bitmap
// gives a bilevel picture, any other 1-bit bitmap a 4-bit palette picture. Raises an
// Error for a null bitmap or one too large for the 32-bit offsets of the format.
//
// An XMP packet (tag 700, BYTE) and a colour profile (tag 34675, UNDEFINED) are written
// as blocks between the software name and the pixel data, each on an even offset, with
// their entries at the end of the directory. Without them the file is the plain one.
QByteArray encodeTiff(const QImage& bitmap, int fileBitDepth = 0, const QByteArray& iccProfile = {},
                      const QByteArray& xmp = {});

// Writes encodeTiff(bitmap, fileBitDepth, iccProfile, xmp) into file.
void WriteTiff(const QString& file, const QImage& bitmap, int fileBitDepth = 0,
               const QByteArray& iccProfile = {}, const QByteArray& xmp = {});

} // namespace tessarin
