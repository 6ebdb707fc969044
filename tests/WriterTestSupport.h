#pragma once

#include <string>

#include <QByteArray>
#include <QImage>
#include <QRgb>

namespace tessarin::test {

// What the writers' tests share: pictures that show every mistake of row order, column
// order, byte order and padding, and the little- and big-endian numbers of file headers.

// The QImage format of a test's name for it ("Mono", "Indexed8", "BGR888", "ARGB32PM", ...).
QImage::Format formatNamed(const std::string& name);
// A picture whose every pixel differs from its neighbours.
QImage varied(QImage::Format format, int width, int height);
// A palette picture of that many colours, each used.
QImage indexedWith(int colours, int width, int height);
// varied() at 4 x 3, each pixel grown to a block of 16 x 16.
QImage blocks(QImage::Format format);
QRgb opaque(QRgb c);
// The colours a writer is expected to keep: premultiplied pixels are compared in their
// straight form, since QImage::pixel() gives them premultiplied.
QImage reference(const QImage& picture);

quint16 le16(const QByteArray& b, qsizetype at);
quint32 le32(const QByteArray& b, qsizetype at);
int be16(const QByteArray& b, qsizetype at);
quint32 be32(const QByteArray& b, qsizetype at);

} // namespace tessarin::test
