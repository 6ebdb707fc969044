#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// JPEG decoding with libjpeg-turbo at full size into a 24-bit bitmap
// (QImage::Format_BGR888). Colour, greyscale and CMYK/YCCK files are read; a file that
// ends before its picture data does, or that the library cannot decode, raises
// tessarin::Error with the library's text.
QImage decodeJpeg(const QByteArray& bytes);
QImage readJpegFile(const QString& path);

} // namespace tessarin
