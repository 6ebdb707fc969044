/*
 * Turns a QImage into the bytes of an uncompressed Windows bitmap and writes them to a file. The
 * depth from pictureBitDepth steers what follows: the layout rowSource converts to, the palette
 * size, the header fields and how writeRow packs a row. Sizes are worked out first, in 64 bits, so
 * that one zero-filled buffer can be allocated and then filled front to back through a single
 * moving pointer. A null or oversized picture raises an Error before that buffer exists.
 */
#include "picturefiles/BmpWriter.h"

#include <cstring>
#include <limits>

#include <QtEndian>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/Bmp2Tiff.h"

namespace tessarin {

namespace {

constexpr quint32 kFileHeaderSize = 14;
constexpr quint32 kInfoHeaderSize = 40;
constexpr quint32 kRgb = 0;
constexpr quint32 kBitFields = 3;

// p refers to the caller's own pointer, so successive calls lay the fields one behind the other.
void put16(uchar*& p, quint16 v) {
    qToLittleEndian(v, p);
    p += 2;
}

void put32(uchar*& p, quint32 v) {
    qToLittleEndian(v, p);
    p += 4;
}

// The bitmap in the layout its rows are copied from for the given depth.
QImage rowSource(const QImage& bitmap, int bits) {
    // Except at 16 bits, a bitmap in another layout is converted, because writeRow reads the scan
    // line with a pixel size fixed by bits.
    switch (bits) {
    case 1:
        return bitmap.format() == QImage::Format_Mono ? bitmap
                                                      : bitmap.convertToFormat(QImage::Format_Mono);
    // 4 bits share the 8-bit layout, one index per byte; writeRow does the packing.
    case 4:
    case 8:
        return bitmap.format() == QImage::Format_Indexed8
                   ? bitmap
                   : bitmap.convertToFormat(QImage::Format_Indexed8);
    case 16:
        return bitmap; // RGB555 or RGB16, both taken as they are
    case 24:
        return bitmap.format() == QImage::Format_BGR888
                   ? bitmap
                   : bitmap.convertToFormat(QImage::Format_BGR888);
    default:
        switch (bitmap.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            return bitmap;
        default:
            return bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                   : QImage::Format_RGB32);
        }
    }
}

void writeRow(const QImage& image, int bits, int y, uchar* dst) {
    const int width = image.width();
    const uchar* src = image.constScanLine(y);
    switch (bits) {
    case 1: {
        // Rounded up to whole bytes: 10 pixels take 2 bytes, and the mask below is then 0xC0,
        // which keeps the two used bits of the last one.
        const int bytes = (width + 7) / 8;
        std::memcpy(dst, src, static_cast<size_t>(bytes));
        // The bits past the width are undefined in the bitmap.
        if (width % 8 != 0)
            dst[bytes - 1] &= static_cast<uchar>(0xFF << (8 - width % 8));
        break;
    }
    // Two indexes share a byte, the left one in the high half: 1, 2, 3 become 0x12, 0x30. The OR
    // needs dst to hold zeros beforehand.
    case 4:
        for (int x = 0; x < width; ++x)
            dst[x / 2] |= static_cast<uchar>(x % 2 == 0 ? (src[x] & 0x0F) << 4 : src[x] & 0x0F);
        break;
    case 8:
        std::memcpy(dst, src, static_cast<size_t>(width));
        break;
    case 16: {
        const auto* pixels = reinterpret_cast<const quint16*>(src);
        for (int x = 0; x < width; ++x, dst += 2)
            qToLittleEndian(pixels[x], dst);
        break;
    }
    case 24:
        std::memcpy(dst, src, static_cast<size_t>(width) * 3);
        break;
    default: {
        // Bytes blue, green, red and the fourth byte (alpha, or 0xff for RGB32).
        const auto* pixels = reinterpret_cast<const quint32*>(src);
        for (int x = 0; x < width; ++x, dst += 4)
            qToLittleEndian(pixels[x], dst);
        break;
    }
    }
}

} // namespace

QByteArray encodeBmp(const QImage& bitmap, int fileBitDepth) {
    if (bitmap.isNull())
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("The picture is empty and cannot be written"));
    const int bits = pictureBitDepth(bitmap, fileBitDepth);
    const QImage image = rowSource(bitmap, bits);
    const bool fiveSixFive = bits == 16 && image.format() == QImage::Format_RGB16;
    const int width = image.width();
    const int height = image.height();

    // Bits rounded up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4
    // = 16 bytes, one of them padding.
    const quint64 stride = (quint64(width) * quint64(bits) + 31) / 32 * 4;
    const quint64 imageSize = stride * quint64(height);
    const quint32 paletteEntries = bits <= 8 ? 1u << bits : 0;
    // Pixel data starts at 54 for 24 bits, at 66 for 5-6-5 and at 54 + 1024 = 1078 for 8 bits. The
    // fields written below must add up to exactly this.
    const quint32 offset =
        kFileHeaderSize + kInfoHeaderSize + (fiveSixFive ? 12 : 0) + 4 * paletteEntries;
    const quint64 fileSize = offset + imageSize;
    if (fileSize > std::numeric_limits<quint32>::max())
        throw Error(ErrorKind::TooLarge, QStringLiteral("The picture is too large for a BMP file"));

    // The zeros serve as row padding, which writeRow never touches, and as the start value for its
    // 4-bit packing.
    QByteArray bytes(static_cast<qsizetype>(fileSize), '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    *p++ = 'B';
    *p++ = 'M';
    put32(p, static_cast<quint32>(fileSize));
    put32(p, 0); // two reserved words
    put32(p, offset);

    put32(p, kInfoHeaderSize);
    put32(p, static_cast<quint32>(width));
    put32(p, static_cast<quint32>(height)); // positive: the bottom row comes first
    put16(p, 1);
    put16(p, static_cast<quint16>(bits));
    // Bit fields announce the three masks written behind the header; without them 16 bits mean
    // 5-5-5.
    put32(p, fiveSixFive ? kBitFields : kRgb);
    put32(p, static_cast<quint32>(imageSize));
    put32(p, static_cast<quint32>(qMax(0, image.dotsPerMeterX())));
    put32(p, static_cast<quint32>(qMax(0, image.dotsPerMeterY())));
    put32(p, 0); // every palette entry is used
    put32(p, 0);
    if (fiveSixFive) {
        put32(p, 0xF800);
        put32(p, 0x07E0);
        put32(p, 0x001F);
    }
    // The palette has its full size whatever the bitmap holds: with 3 colours at 8 bits, entries 3
    // to 255 are black.
    for (quint32 i = 0; i < paletteEntries; ++i) {
        const QRgb c = int(i) < image.colorCount() ? image.color(int(i)) : qRgb(0, 0, 0);
        *p++ = static_cast<uchar>(qBlue(c));
        *p++ = static_cast<uchar>(qGreen(c));
        *p++ = static_cast<uchar>(qRed(c));
        *p++ = 0;
    }
    // p now stands at offset. It moves by the whole stride, so the padding behind each row is
    // stepped over.
    for (int y = height - 1; y >= 0; --y, p += stride)
        writeRow(image, bits, y, p);
    return bytes;
}

// The encoding is finished before the file is touched, so an Error from encodeBmp leaves an
// existing file as it was.
void writeBmp(const QImage& bitmap, int fileBitDepth, const QString& file) {
    writeFileAtomically(file, encodeBmp(bitmap, fileBitDepth));
}

} // namespace tessarin
