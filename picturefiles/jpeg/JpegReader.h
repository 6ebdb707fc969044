#pragma once

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QString>

// JPEG decoding with libjpeg-turbo at full size into a 24-bit bitmap
// (QImage::Format_BGR888); colour, greyscale and CMYK/YCCK files are read. A file that
// ends before its picture data does, or that the library cannot decode, raises
// tessarin::Error("JPEG error: <the library's text>"); other damage the library reads past
// is decoded as it stands, as viewers show it. The decoders' rules hold (DecodeLimits.h:
// the size limit, no global state, any thread); the bitmap is the caller's.
namespace tessarin {

// orientation is the EXIF Orientation of the file (see UprightRows.h): the rows are put
// upright while they are decoded, so the bitmap is the picture as a viewer shows it. A
// value outside 1 to 8 leaves the rows as stored.
// damage, when given, gets the library's text of the first fault it read past (corrupt
// data, a segment that ends early before an end marker), empty for a whole picture.
QImage decodeJpeg(const QByteArray& bytes, int orientation = 1, QString* damage = nullptr);
// The same decoded smaller by libjpeg's scaled decode: the library's DCT scaling to 1/2,
// 1/4 or 1/8 of each side (rounded up), whichever scaleFor gives for the picture's upright
// full size (1, or any other value: full size). The size limit is that of the picture
// decoded.
QImage decodeJpegScaled(const QByteArray& bytes, int orientation,
                        const std::function<int(QSize)>& scaleFor, QString* damage = nullptr);
// The file at path read whole (decoding::readWholeFile, whose Errors it raises too), its rows
// as stored.
QImage readJpegFile(const QString& path);

} // namespace tessarin
