/*
 * Builds in memory what picture tests need: one-colour images, pixels read back as bytes, and BMP
 * and TIFF files put together field by field. The file builders pass their numbers through le16
 * and le32, so the files come out little-endian on any machine. Nothing is kept between calls.
 */
#include "PictureTestSupport.h"

namespace tessarin::test {

QImage filled(int width, int height, Bytes bytes) {
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.scanLine(y)[3 * x + c] = uchar(bytes[size_t(c)]);
    return picture;
}

Bytes bytesAt(const QImage& picture, int x, int y) {
    // b points into p's pixels, so p has to stay alive until the three bytes are copied out.
    const QImage p = picture.format() == QImage::Format_BGR888
                         ? picture
                         : picture.convertToFormat(QImage::Format_BGR888);
    const uchar* b = p.constScanLine(y) + 3 * x;
    return {b[0], b[1], b[2]};
}

QByteArray le16(int value) {
    QByteArray b(2, '\0');
    b[0] = char(value & 0xff);
    b[1] = char((value >> 8) & 0xff);
    return b;
}

QByteArray le32(quint32 value) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((value >> (8 * i)) & 0xff);
    return b;
}

QByteArray bmpInfoHeader(int width, int height, int bitCount, quint32 compression,
                         quint32 colorsUsed) {
    // The cast keeps a negative height as two's complement: -2 is stored as 0xfffffffe.
    return le32(40) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(bitCount) +
           le32(compression) + le32(0) + le32(2835) + le32(2835) + le32(colorsUsed) + le32(0);
}

QByteArray bmpFile(const QByteArray& info, const QByteArray& palette, const QByteArray& pixels) {
    // A 40-byte header without a palette puts the pixels at 14 + 40 = 54.
    const quint32 offset = quint32(14 + info.size() + palette.size());
    return QByteArray("BM") + le32(offset + quint32(pixels.size())) + le32(0) + le32(offset) +
           info + palette + pixels;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied just for set bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray tiffFile(quint32 width, quint32 height, int compression, const QByteArray& strip) {
    // Header, then the strip at 8, then the bits-per-sample values, then the IFD.
    QByteArray out = QByteArray("II") + le16(42);
    const quint32 stripOffset = 8;
    const quint32 bpsOffset = stripOffset + quint32(strip.size());
    // A strip of 18 bytes puts the sample sizes at 26 and the directory at 32.
    const quint32 ifdOffset = bpsOffset + 6;
    out += le32(ifdOffset);
    out += strip;
    out += le16(8) + le16(8) + le16(8);
    struct Entry {
        int tag, type;
        quint32 count, value;
    };
    // TIFF wants ascending tags. 258 holds an offset, since three SHORTs don't fit the four-byte
    // value field.
    const Entry entries[] = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 3, bpsOffset},
        {259, 3, 1, quint32(compression)},
        {262, 3, 1, 2},
        {273, 4, 1, stripOffset},
        {277, 3, 1, 3},
        {278, 4, 1, height},
        {279, 4, 1, quint32(strip.size())},
    };
    out += le16(int(std::size(entries)));
    for (const Entry& e : entries) {
        out += le16(e.tag) + le16(e.type) + le32(e.count);
        out += e.type == 3 && e.count == 1 ? le16(int(e.value)) + le16(0) : le32(e.value);
    }
    out += le32(0);
    return out;
}

} // namespace tessarin::test
