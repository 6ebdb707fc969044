#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Baseline JPEG output: three YCbCr channels, the standard tables scaled to the quality
// (1 to 100; values outside are taken as the nearest end); the colour channels at full
// resolution (4:4:4) from quality 90 on, halved both ways (4:2:0) below.
// 24-bit (BGR888) and 32-bit bitmaps are encoded straight from their rows, the fourth
// byte of a 32-bit pixel ignored; every other pixel format, 8-bit palette pictures
// included, is converted to 24 bits through its colours first, so the file shows what
// the bitmap shows. The bitmap is not changed.
//
// Both raise Error("Fehler beim Schreiben der JPEG-Datei") when the encoder fails, for a
// null bitmap, and for a side longer than the 65500 pixels JPEG allows. No global state;
// any thread.
namespace tessarin {

QByteArray encodeJpeg(const QImage& bitmap, int quality);

// Writes encodeJpeg(bitmap, quality) into fileName through a temporary file beside it
// and a rename; an encoder failure leaves an existing file untouched, a refused write
// raises Error("Unable to write to <path>").
void WriteJpegFile(const QImage& bitmap, const QString& fileName, int quality);

} // namespace tessarin
