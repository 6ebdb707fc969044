#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// A decoded BMP and the bits per pixel of its file.
struct BmpPicture {
    QImage bitmap;
    int fileBitDepth = 0;
};

// BMP decoding. The bitmap keeps the file's depth as closely as QImage can:
//   1 bit  -> Format_Mono with the file's two colours
//   4 bits -> Format_Indexed8 with the file's 16 colours (fileBitDepth 4)
//   8 bits -> Format_Indexed8 with the file's palette
//   16     -> Format_RGB555 (5-5-5 masks, the default) or Format_RGB16 (5-6-5 masks);
//             other masks -> Format_RGB32 (fileBitDepth 16)
//   24     -> Format_BGR888
//   32     -> Format_RGB32 (an alpha channel is dropped)
// Headers: Windows (40, 52, 56, 108, 124 bytes), OS/2 1.x core (12 bytes) and OS/2 2.x
// (16 to 64 bytes). Compression: none, RLE8, RLE4 and bit fields. Top-down files
// (negative height) are read as well. Damaged files raise tessarin::Error.
BmpPicture decodeBmp(const QByteArray& bytes);
BmpPicture readBmpFile(const QString& path);

} // namespace tessarin
