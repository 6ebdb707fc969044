/*
 * Makes the pictures that the writers' tests save and reads numbers back out of the bytes written.
 * Pixels and palettes come from arithmetic on column, row and index, so a picture is the same in
 * each run. The 32-bit readers are put together from the 16-bit ones; the readers check no bounds,
 * so the caller must make sure that the bytes from the offset on exist.
 */
#include "WriterTestSupport.h"

#include <utility>
#include <vector>

#include <QList>

#include <gtest/gtest.h>

namespace tessarin::test {

QImage::Format formatNamed(const std::string& name) {
    static const std::vector<std::pair<std::string, QImage::Format>> formats = {
        {"Mono", QImage::Format_Mono},
        {"MonoLSB", QImage::Format_MonoLSB},
        {"Indexed8", QImage::Format_Indexed8},
        {"Grayscale8", QImage::Format_Grayscale8},
        {"RGB555", QImage::Format_RGB555},
        {"RGB16", QImage::Format_RGB16},
        {"BGR888", QImage::Format_BGR888},
        {"RGB888", QImage::Format_RGB888},
        {"RGB32", QImage::Format_RGB32},
        {"ARGB32", QImage::Format_ARGB32},
        {"ARGB32PM", QImage::Format_ARGB32_Premultiplied}};
    for (const auto& [n, f] : formats) {
        if (n == name)
            return f;
    }
    // Marks the running test as failed without stopping it, so the caller goes on with an invalid
    // format.
    ADD_FAILURE() << "unknown format " << name;
    return QImage::Format_Invalid;
}

QImage varied(QImage::Format format, int width, int height) {
    QImage rgb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The mask wraps values into a byte, negative ones too. Pixel (1, 0) gets red 37,
            // green 5, blue 232 and alpha 50.
            rgb.setPixel(x, y,
                         qRgba((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF,
                               (255 - x * 23 - y * 3) & 0xFF, (x * 50 + y * 30) & 0xFF));
        }
    }
    switch (format) {
    case QImage::Format_Mono:
    // Set bit by bit, since Qt's conversion to one bit would dither. Row 0 begins 1, 0, 0, 1, 0
    // and repeats.
    case QImage::Format_MonoLSB: {
        QImage mono(width, height, format);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                mono.setPixel(x, y, ((x * 7 + y * 3) % 5) < 2 ? 1 : 0);
        }
        return mono;
    }
    case QImage::Format_Indexed8: {
        QImage indexed(width, height, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb((i * 53) & 0xFF, (i * 97 + 13) & 0xFF, (255 - i * 29) & 0xFF));
        // The table must be in place first: setPixel() refuses an index that has no entry.
        indexed.setColorTable(table);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                indexed.setPixel(x, y, (x * 31 + y * 17) & 0xFF);
        }
        return indexed;
    }
    case QImage::Format_ARGB32:
        return rgb;
    default:
        return rgb.convertToFormat(format);
    }
}

QImage blocks(QImage::Format format) {
    QImage picture = varied(format, 4, 3);
    // The fast transformation repeats pixels without blending, so no new colours arise.
    return picture.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// `colours` must lie between 1 and 256. The picture must also be large enough for the last index
// to occur: 4 x 5 pixels reach 3 + 3 * 4 = 15, enough for 16 colours.
QImage indexedWith(int colours, int width, int height) {
    QImage indexed(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(qRgb((i * 53) & 0xFF, (i * 97 + 13) & 0xFF, (255 - i * 29) & 0xFF));
    indexed.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            indexed.setPixel(x, y, (x + 3 * y) % colours);
    }
    return indexed;
}

QRgb opaque(QRgb c) {
    return c | 0xFF000000;
}

QImage reference(const QImage& picture) {
    return picture.format() == QImage::Format_ARGB32_Premultiplied
               ? picture.convertToFormat(QImage::Format_ARGB32)
               : picture;
}

quint16 le16(const QByteArray& b, qsizetype at) {
    // Without the casts a byte from 0x80 on could be negative and fill the upper bits.
    return static_cast<quint16>(static_cast<uchar>(b[at]) | (static_cast<uchar>(b[at + 1]) << 8));
}

quint32 le32(const QByteArray& b, qsizetype at) {
    // Widened before the shift, since a 16-bit value would be promoted to a signed int and could
    // overflow.
    return le16(b, at) | (quint32(le16(b, at + 2)) << 16);
}

int be16(const QByteArray& b, qsizetype at) {
    return (static_cast<uchar>(b[at]) << 8) | static_cast<uchar>(b[at + 1]);
}

quint32 be32(const QByteArray& b, qsizetype at) {
    // The bytes 12 34 56 78 in hexadecimal give 0x12345678.
    return (quint32(be16(b, at)) << 16) | quint32(be16(b, at + 2));
}

} // namespace tessarin::test
