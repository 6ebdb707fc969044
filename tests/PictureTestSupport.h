#pragma once

#include <array>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

namespace tessarin::test {

// A pixel's three bytes in memory order: blue, green, red.
using Bytes = std::array<int, 3>;
// A 24-bit picture (QImage::Format_BGR888) of one colour.
QImage filled(int width, int height, Bytes bytes);
// The bytes of a pixel, the picture taken as 24-bit.
Bytes bytesAt(const QImage& picture, int x, int y);

// Hand-made picture files for tests of the decoders' corner cases.

// A BMP file: a 14-byte file header, then `info` (the DIB header as given), `palette`
// (B, G, R, 0 per entry, or 3 bytes for OS/2 core headers: pass them as bytes) and
// `pixels`. The pixel offset is set to where the pixels start.
QByteArray bmpFile(const QByteArray& info, const QByteArray& palette, const QByteArray& pixels);
// A 40-byte Windows DIB header; height < 0 means top-down.
QByteArray bmpInfoHeader(int width, int height, int bitCount, quint32 compression = 0,
                         quint32 colorsUsed = 0);
// Little-endian helpers.
QByteArray le16(int value);
QByteArray le32(quint32 value);

// CRC-32 as PNG chunks use it.
quint32 crc32(const QByteArray& bytes);

// A minimal baseline TIFF of width x height with one strip of `strip` bytes, RGB
// 8 bits per sample, the given compression code.
QByteArray tiffFile(quint32 width, quint32 height, int compression, const QByteArray& strip);

} // namespace tessarin::test
