#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// JPEG decoding with libjpeg-turbo at full size into a 24-bit bitmap
// (QImage::Format_BGR888). Colour, greyscale and CMYK/YCCK files are read; a file that
// ends before its picture data does, or that the library cannot decode, raises
// tessarin::Error with the library's text.
//
// orientation is the EXIF Orientation of the file (see UprightRows.h): the rows are put
// upright while they are decoded, so the bitmap is the picture as a viewer shows it. A
// value outside 1 to 8 leaves the rows as stored.
QImage decodeJpeg(const QByteArray& bytes, int orientation = 1);
QImage readJpegFile(const QString& path);

} // namespace tessarin
