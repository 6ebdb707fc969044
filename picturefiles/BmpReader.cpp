/*
 * Decodes a BMP file held in memory into a QImage and reports the bit depth the file had.
 * decodeBmp() reads the header, checks the size, loads the palette for up to 8 bits, locates the
 * pixel data and then either unpacks RLE or converts the rows one by one. Later steps rely on the
 * header having been normalised: the height is positive, the row order is in topDown and the masks
 * are filled in for 16 and 32 bits. Bad input ends in an Error raised through fail().
 */
#include "picturefiles/BmpReader.h"

#include <bit>
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "picturefiles/DecodeLimits.h"

namespace tessarin {

namespace {

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// Damaged is the default kind; callers pass Unsupported for valid but unhandled variants and
// TooLarge when the image cannot be allocated.
[[noreturn]] void fail(const QString& what, ErrorKind kind = ErrorKind::Damaged) {
    throw Error(kind, QStringLiteral("BMP error: %1").arg(what));
}

[[noreturn]] void truncated() {
    fail(QStringLiteral("the file is truncated"));
}

// Bounds-checked view of the file's bytes with little-endian access. It does not own them, so the
// QByteArray must outlive it. u16() and u32() check for themselves, but at() does not: call has()
// for the whole range first.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size()) {}
    qsizetype size() const { return m_size; }
    // Compares with m_size - n instead of adding pos and n, so a huge pos cannot overflow the sum.
    bool has(qsizetype pos, qsizetype n) const { return pos >= 0 && n >= 0 && pos <= m_size - n; }
    quint16 u16(qsizetype pos) const {
        if (!has(pos, 2))
            truncated();
        return quint16(m_data[pos] | m_data[pos + 1] << 8);
    }
    quint32 u32(qsizetype pos) const {
        if (!has(pos, 4))
            truncated();
        // Each byte is widened to unsigned before the shift; as a plain int, a high byte of 0x80
        // or more would be shifted into the sign bit.
        return quint32(m_data[pos]) | quint32(m_data[pos + 1]) << 8 |
               quint32(m_data[pos + 2]) << 16 | quint32(m_data[pos + 3]) << 24;
    }
    const uchar* at(qsizetype pos) const { return m_data + pos; }

private:
    const uchar* m_data;
    qsizetype m_size;
};

// One colour channel given by a bit mask, scaled to 8 bits.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    int bits = 0;
    // For 0x07e0 this gives shift 5 and bits 6. Only the lowest unbroken run of ones counts
    // towards bits; a zero mask leaves both at 0.
    explicit Channel(quint32 m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::countr_one(m >> shift);
        }
    }
    int value(quint32 pixel) const {
        // A colour without a mask is 0; this also keeps the division below from dividing by zero.
        if (!bits)
            return 0;
        const quint32 v = (pixel & mask) >> shift;
        // Wide channels keep their top 8 bits: ten bits of 0x3FF become 0x3FF >> 2 = 255.
        if (bits >= 8)
            return int(v >> (bits - 8)) & 0xff;
        // Narrow channels are stretched so that the highest value reaches 255: with 5 bits, 31
        // gives 255 and 16 gives 16 * 255 / 31 = 131.
        return int((v & ((1u << bits) - 1)) * 255 / ((1u << bits) - 1));
    }
};

struct Header {
    qint64 width = 0;
    qint64 height = 0; // positive: rows stored bottom-up
    // Set when the file gives a negative height; height itself then holds the positive number of
    // rows.
    bool topDown = false;
    int bpp = 0;
    quint32 compression = Rgb;
    quint32 colorsUsed = 0;
    // Red, green and blue, in this order.
    quint32 masks[3] = {0, 0, 0};
    // The 12-byte header, whose palette entries have 3 bytes instead of 4.
    bool core = false;
    qsizetype paletteOffset = 0;
};

Header readHeader(const Reader& r) {
    // The size is tested first because at() does not check it.
    if (r.size() < 2 || std::memcmp(r.at(0), "BM", 2) != 0)
        fail(QStringLiteral("not a BMP file"));
    Header h;
    const quint32 headerSize = r.u32(14);
    if (headerSize == 12) {
        h.core = true;
        h.width = r.u16(18);
        h.height = r.u16(20);
        h.bpp = r.u16(24);
    } else if (headerSize >= 16 && headerSize <= 0x10000) {
        // OS/2 2.x headers may stop after any field; what is missing counts as 0.
        auto field = [&](quint32 offset, int size) -> quint32 {
            // With a 16-byte header the bit depth at 14 is still read, while compression at 16
            // would end at 20 and so counts as 0, uncompressed.
            if (offset + size > headerSize)
                return 0;
            return size == 2 ? r.u16(14 + offset) : r.u32(14 + offset);
        };
        h.width = static_cast<qint32>(field(4, 4));
        const qint32 height = static_cast<qint32>(field(8, 4));
        // Its positive counterpart, 2147483648, does not fit into the int that decodeBmp() uses
        // for the rows.
        if (height == std::numeric_limits<qint32>::min())
            fail(QStringLiteral("invalid height"));
        h.topDown = height < 0;
        h.height = height < 0 ? -qint64(height) : height;
        h.bpp = field(14, 2);
        h.compression = field(16, 4);
        h.colorsUsed = field(32, 4);
        // In a 64-byte header 3 stands for Huffman, not for bit masks, so this test must come
        // before the one for BitFields.
        if (headerSize == 64 && (h.compression == 3 || h.compression == 4))
            fail(QStringLiteral("OS/2 Huffman and RLE24 compression are not supported"),
                 ErrorKind::Unsupported);
        if (h.compression == BitFields || h.compression == AlphaBitFields) {
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i)
                    h.masks[i] = r.u32(14 + 40 + 4 * i);
            } else {
                // A plain 40-byte header: the masks follow it.
                for (int i = 0; i < 3; ++i)
                    h.masks[i] = r.u32(14 + qsizetype(headerSize) + 4 * i);
            }
        }
    } else {
        fail(QStringLiteral("unknown header size %1").arg(headerSize));
    }
    h.paletteOffset = 14 + qsizetype(headerSize);
    // Masks that follow the header push the palette, and the assumed start of the pixels, further
    // back: 12 bytes for three masks, 16 for four. A 40-byte header with BitFields gives 54 + 12 =
    // 66.
    if ((h.compression == BitFields && headerSize < 52) ||
        (h.compression == AlphaBitFields && headerSize < 56))
        h.paletteOffset += h.compression == BitFields ? 12 : 16;

    switch (h.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        fail(QStringLiteral("unsupported bit depth %1").arg(h.bpp), ErrorKind::Unsupported);
    }
    const bool ok = h.compression == Rgb || (h.compression == Rle8 && h.bpp == 8) ||
                    (h.compression == Rle4 && h.bpp == 4) ||
                    ((h.compression == BitFields || h.compression == AlphaBitFields) &&
                     (h.bpp == 16 || h.bpp == 32));
    if (!ok)
        fail(QStringLiteral("unsupported compression %1 at %2 bits").arg(h.compression).arg(h.bpp),
             ErrorKind::Unsupported);
    // Uncompressed files carry no masks, so the standard 5-5-5 and 8-8-8 layouts are filled in.
    // decodeBmp() compares against these values to choose its direct paths.
    if (h.compression == Rgb && h.bpp == 16) {
        h.masks[0] = 0x7c00;
        h.masks[1] = 0x03e0;
        h.masks[2] = 0x001f;
    } else if (h.compression == Rgb && h.bpp == 32) {
        h.masks[0] = 0xff0000;
        h.masks[1] = 0x00ff00;
        h.masks[2] = 0x0000ff;
    }
    return h;
}

QList<QRgb> readPalette(const Reader& r, const Header& h) {
    const int full = 1 << h.bpp;
    // 0 or a number beyond the bit depth means a full table: at 4 bits, 10 reads 10 entries, while
    // 0 and 300 read 16.
    const int count = h.colorsUsed > 0 && h.colorsUsed < quint32(full) ? int(h.colorsUsed) : full;
    const int entry = h.core ? 3 : 4;
    // Pixels may name entries the file does not have; they show black.
    QList<QRgb> table(h.bpp == 1 ? 2 : (h.bpp == 4 ? 16 : 256), qRgb(0, 0, 0));
    for (int i = 0; i < count; ++i) {
        const qsizetype pos = h.paletteOffset + qsizetype(i) * entry;
        if (!r.has(pos, entry))
            truncated();
        const uchar* p = r.at(pos);
        // The file stores blue, green, red; a fourth byte is ignored.
        table[i] = qRgb(p[2], p[1], p[0]);
    }
    return table;
}

// Decodes RLE8 or RLE4 into one byte per pixel, rows in file order (bottom-up).
std::vector<uchar> decodeRle(const Reader& r, qsizetype pos, const Header& h) {
    const qint64 w = h.width;
    const qint64 rows = h.height;
    // Pixels that the data skips keep index 0.
    std::vector<uchar> pixels(size_t(w * rows), 0);
    qint64 x = 0;
    qint64 y = 0;
    // Pixels outside the picture are dropped, but x still advances, so an overlong run does not
    // spill into the next row.
    auto put = [&](uchar index) {
        if (x < w && y < rows)
            pixels[size_t(y * w + x)] = index;
        ++x;
    };
    const bool four = h.compression == Rle4;
    for (;;) {
        // Enough rows end the decoding even without an end mark. This test also catches a delta
        // that jumps past the last row.
        if (y >= rows)
            return pixels;
        if (!r.has(pos, 2))
            truncated();
        const uchar count = *r.at(pos);
        const uchar value = *r.at(pos + 1);
        pos += 2;
        if (count > 0) {
            // An RLE4 run alternates between the two nibbles: count 5 with value 0x3A gives 3, 10,
            // 3, 10, 3.
            for (int i = 0; i < count; ++i)
                put(four ? uchar(i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return pixels;
        case 2: // delta
            if (!r.has(pos, 2))
                truncated();
            x += *r.at(pos);
            y += *r.at(pos + 1);
            pos += 2;
            break;
        default: { // absolute run of `value` pixels, padded to a 16-bit boundary
            // Five RLE4 pixels take 3 bytes, and the odd byte count adds one pad byte below, so
            // pos moves by 4.
            const qsizetype bytes = four ? (value + 1) / 2 : value;
            if (!r.has(pos, bytes))
                truncated();
            for (int i = 0; i < value; ++i) {
                const uchar b = *r.at(pos + (four ? i / 2 : i));
                put(four ? uchar(i % 2 == 0 ? b >> 4 : b & 0x0f) : b);
            }
            pos += bytes + (bytes & 1);
            break;
        }
        }
    }
}

} // namespace

BmpPicture decodeBmp(const QByteArray& bytes) {
    const Reader r(bytes);
    const Header h = readHeader(r);
    // Bits of the decoded bitmap, not of the file: 4-bit pixels become one byte each, and 16-bit
    // ones may need 32 bits if their masks fit no 16-bit format.
    const int targetBits = h.bpp == 4 ? 8 : (h.bpp == 16 ? 32 : h.bpp);
    decoding::checkBitmapSize(h.width, h.height, targetBits, "BMP");
    const int w = int(h.width);
    const int rows = int(h.height);

    QList<QRgb> palette;
    if (h.bpp <= 8)
        palette = readPalette(r, h);
    qsizetype dataOffset = r.u32(10);
    // Without a usable offset the pixels are assumed to follow the palette. For 8 bits and a
    // 40-byte header that is 54 + 256 * 4 = 1078.
    if (dataOffset == 0 || dataOffset >= r.size())
        dataOffset = h.paletteOffset + (h.bpp <= 8 ? palette.size() * (h.core ? 3 : 4) : 0);
    // Row index in the file -> row index in the bitmap.
    auto target = [&](int fileRow) { return h.topDown ? fileRow : rows - 1 - fileRow; };

    BmpPicture out;
    out.fileBitDepth = h.bpp;
    if (h.compression == Rle8 || h.compression == Rle4) {
        const std::vector<uchar> pixels = decodeRle(r, dataOffset, h);
        QImage image(w, rows, QImage::Format_Indexed8);
        if (image.isNull())
            fail(QStringLiteral("not enough memory for the picture"), ErrorKind::TooLarge);
        image.setColorTable(palette);
        // Copied row by row, since QImage may pad its scan lines and the rows may have to be
        // turned over.
        for (int y = 0; y < rows; ++y)
            std::memcpy(image.scanLine(target(y)), pixels.data() + size_t(y) * size_t(w),
                        size_t(w));
        out.bitmap = std::move(image);
        return out;
    }

    // File rows are padded to 4 bytes: 10 pixels at 24 bits need 30 bytes and take 32.
    const qsizetype stride = ((qsizetype(w) * h.bpp + 31) / 32) * 4;
    const qsizetype lastRow = (qsizetype(w) * h.bpp + 7) / 8;
    // The last row's padding is often missing from files; its pixels are not.
    if (!r.has(dataOffset, stride * (rows - 1) + lastRow))
        truncated();
    auto row = [&](int y) { return r.at(dataOffset + stride * y); };

    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    QImage::Format format = QImage::Format_RGB32;
    switch (h.bpp) {
    case 1:
        format = QImage::Format_Mono;
        break;
    case 4:
    case 8:
        format = QImage::Format_Indexed8;
        break;
    // 5-5-5 and 5-6-5 have a matching QImage format and are copied; other masks stay at RGB32 and
    // go through Channel.
    case 16:
        if (h.masks[0] == 0x7c00 && h.masks[1] == 0x03e0 && h.masks[2] == 0x001f)
            format = QImage::Format_RGB555;
        else if (h.masks[0] == 0xf800 && h.masks[1] == 0x07e0 && h.masks[2] == 0x001f)
            format = QImage::Format_RGB16;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    default:
        break;
    }
    QImage image(w, rows, format);
    if (image.isNull())
        fail(QStringLiteral("not enough memory for the picture"), ErrorKind::TooLarge);
    if (h.bpp <= 8)
        image.setColorTable(palette);
    const bool plain32 =
        h.bpp == 32 && h.masks[0] == 0xff0000 && h.masks[1] == 0xff00 && h.masks[2] == 0xff;

    for (int y = 0; y < rows; ++y) {
        const uchar* src = row(y);
        uchar* dst = image.scanLine(target(y));
        if (h.bpp == 4) {
            // The left pixel of each pair is in the high nibble.
            for (int x = 0; x < w; ++x)
                dst[x] = (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0x0f;
        } else if (format == QImage::Format_Mono || format == QImage::Format_Indexed8 ||
                   format == QImage::Format_BGR888 || format == QImage::Format_RGB555 ||
                   format == QImage::Format_RGB16) {
            // The file's byte layout is the bitmap's (little-endian 16-bit pixels).
            std::memcpy(dst, src, size_t(lastRow));
            if (format == QImage::Format_RGB555) {
                // The unused top bit must be zero in this format.
                for (int x = 0; x < w; ++x)
                    dst[2 * x + 1] &= 0x7f;
            }
        } else if (plain32) {
            // The fourth byte of each pixel is ignored; qRgb() makes the pixel opaque.
            auto* d = reinterpret_cast<QRgb*>(dst);
            for (int x = 0; x < w; ++x)
                d[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        } else {
            auto* d = reinterpret_cast<QRgb*>(dst);
            for (int x = 0; x < w; ++x) {
                // The pixel is put together as a little-endian number first, because the masks
                // apply to the whole value and not to single bytes.
                const quint32 p = h.bpp == 16 ? quint32(src[2 * x] | src[2 * x + 1] << 8)
                                              : quint32(src[4 * x]) | quint32(src[4 * x + 1]) << 8 |
                                                    quint32(src[4 * x + 2]) << 16 |
                                                    quint32(src[4 * x + 3]) << 24;
                d[x] = qRgb(red.value(p), green.value(p), blue.value(p));
            }
        }
    }
    out.bitmap = std::move(image);
    return out;
}

BmpPicture readBmpFile(const QString& path) {
    return decodeBmp(decoding::readWholeFile(path));
}

} // namespace tessarin
