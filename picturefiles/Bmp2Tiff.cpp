/*
 * Turns a bitmap into an uncompressed TIFF file built in one memory buffer: header, auxiliary
 * values, optional XMP and ICC blocks, the pixels as one strip, and the directory last.
 * encodeTiff() picks the layout from pictureBitDepth() and hands over to the bilevel, palette or
 * RGB encoder. Each encoder checks the expected size first, then appends the blocks in file order
 * and notes their offsets, because the directory entries point back at them. writeDirectory()
 * closes the file and patches its own position into the header. WriteTiff() passes the finished
 * bytes on to be stored.
 */
#include "picturefiles/Bmp2Tiff.h"

#include <cstring>
#include <limits>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Error.h"

namespace tessarin {

namespace {

constexpr char kSoftware[] = "Tessarin"; // written with its terminating zero
constexpr quint32 kSoftwareSize = sizeof(kSoftware);
// The resolution is written as the fraction 877/10, that is 87.7 pixels per unit; entry 296 with
// value 2 makes the unit an inch.
constexpr quint32 kResolutionNumerator = 877;
constexpr quint32 kResolutionDenominator = 10;
constexpr quint32 kHeaderSize = 8;
constexpr quint32 kRationalSize = 8;
// Two bytes of tag, two of type, four of count and four of value, as writeDirectory() emits them.
constexpr quint32 kEntrySize = 12;

enum TiffType : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

// Tags of the blocks a picture may carry beside its pixels.
constexpr quint16 kXmpTag = 700;
constexpr quint16 kIccTag = 34675;

enum Photometric : quint16 {
    WhiteIsZero = 0,
    BlackIsZero = 1,
    Rgb = 2,
    Palette = 3,
};

// One directory entry. value holds the number itself when it fits into 4 bytes; otherwise it holds
// the file offset of the data, as for the rationals, the software name and the three-element bits
// per sample.
struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value;
};

// Append-only buffer that becomes the file. It starts with the TIFF header at position 0, so a
// position in it is also the offset in the file.
class LittleEndianBuffer {
public:
    explicit LittleEndianBuffer(qsizetype reserve) { m_bytes.reserve(reserve); }

    void u8(quint8 v) { m_bytes.append(static_cast<char>(v)); }
    void u16(quint16 v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(quint32 v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void rational(quint32 numerator, quint32 denominator) {
        u32(numerator);
        u32(denominator);
    }
    void raw(const char* data, qsizetype size) { m_bytes.append(data, size); }
    // Space for bytes filled in afterwards through data().
    char* grow(qsizetype size) {
        // The new bytes are not initialised, so the caller must fill or clear all of them. The
        // returned pointer holds only until the next append, which may move the buffer.
        const qsizetype at = m_bytes.size();
        m_bytes.resize(at + size);
        return m_bytes.data() + at;
    }
    // Overwrites four bytes that are already in the buffer, lowest byte first; it does not extend
    // it, so at + 3 must lie inside.
    void patchU32(qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // The cast to 32 bits loses nothing as long as the encoder has called checkSize() before it
    // writes.
    quint32 offset() const { return static_cast<quint32>(m_bytes.size()); }
    // Moves the bytes out, so this is the last call on a buffer.
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// The SHORT type of the directory's size entries holds at most 65535; a larger side
// is written as LONG, which every reader accepts for these two tags.
Entry sizeEntry(quint16 tag, int value) {
    const auto v = static_cast<quint32>(value);
    // 65535 still goes out as SHORT, 65536 as LONG. Both fit into the entry, so no offset is
    // needed.
    return {tag, v > 0xFFFF ? quint16(Long) : quint16(Short), 1, v};
}

// TIFF requires the directory to start on a word boundary; the pixel data before it
// may end on an odd offset, so one pad byte may stand between them.
// The extra entries (XMP, colour profile) have the highest tags and go last, so that the
// directory stays sorted by tag.
void writeDirectory(LittleEndianBuffer& out, const std::vector<Entry>& extraEntries,
                    std::vector<Entry> entries) {
    // The extra entries must be merged before the count is written below, since the count covers
    // them too.
    entries.insert(entries.end(), extraEntries.begin(), extraEntries.end());
    if (out.offset() % 2 != 0)
        out.u8(0);
    const quint32 directory = out.offset();
    out.u16(static_cast<quint16>(entries.size()));
    for (const Entry& e : entries) {
        out.u16(e.tag);
        out.u16(e.type);
        out.u32(e.count);
        // A single SHORT stands in the first two bytes of the four-byte value field, and the rest
        // is zero. A SHORT entry with count 3 takes the other branch, because its value is an
        // offset.
        if (e.type == Short && e.count == 1) {
            out.u16(static_cast<quint16>(e.value));
            out.u16(0);
        } else {
            out.u32(e.value);
        }
    }
    out.u32(0); // no further directory
    // Bytes 4 to 7 of the header hold the directory offset, for which writeHeader() left a zero.
    out.patchU32(4, directory);
}

// Writes the 8 bytes of kHeaderSize. "II" announces little-endian numbers and 42 is the TIFF
// signature. It must be the first write, because patchU32(4, ...) and all offsets count from here.
void writeHeader(LittleEndianBuffer& out) {
    out.u8('I');
    out.u8('I');
    out.u16(42);
    out.u32(0); // the directory offset, patched once the directory is written
}

// The XMP packet and the colour profile, written as blocks between the software name and
// the pixels. Without them the layout is exactly the plain one.
struct Extras {
    // Pointers to the caller's arrays, not copies; both must be non-null and outlive this object.
    // An absent block is an empty array.
    const QByteArray* icc;
    const QByteArray* xmp;

    // Bytes the blocks take, with a pad byte before each to keep it on a word boundary.
    quint64 size() const { return quint64(icc->size()) + quint64(xmp->size()) + 2; }
    // Together with size() this gives an upper bound for checkSize(): a block of 1 to 4 bytes is
    // counted although write() skips it, and the two pad bytes are counted even if none is needed.
    quint64 entries() const { return quint64(!icc->isEmpty()) + quint64(!xmp->isEmpty()); }

    // Writes the blocks and adds their directory entries (which sort after every other
    // tag the writer uses). A block of 4 bytes or fewer would belong into the entry
    // itself; no profile or packet is that small, so such a block is left out.
    void write(LittleEndianBuffer& out, std::vector<Entry>& entries) const {
        auto block = [&](const QByteArray& bytes, quint16 tag, quint16 type) {
            if (bytes.size() <= 4)
                return;
            // In a bilevel file the software name ends at 8 + 16 + 9 = 33, so one pad byte is
            // written and the first block starts at 34. The offset is taken after the pad for that
            // reason.
            if (out.offset() % 2 != 0)
                out.u8(0);
            const quint32 at = out.offset();
            out.raw(bytes.constData(), bytes.size());
            entries.push_back({tag, type, static_cast<quint32>(bytes.size()), at});
        };
        // XMP goes before the profile because tag 700 sorts before 34675 and the entries are
        // appended in this order.
        block(*xmp, kXmpTag, Byte);
        block(*icc, kIccTag, Undefined);
    }
};

// Offsets are 32 bits; refuse rather than write a file whose offsets wrap.
void checkSize(quint64 before, quint64 pixelBytes, quint64 entries) {
    // Beside the data this counts the pad byte before the directory, its 2-byte entry count, 12
    // bytes per entry and the closing 4-byte zero. For 14 entries that is 1 + 2 + 168 + 4 = 175
    // bytes. The sum is made in 64 bits so that it can exceed the limit it is compared with.
    const quint64 total = before + pixelBytes + 1 + 2 + entries * kEntrySize + 4;
    if (total > std::numeric_limits<quint32>::max())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("The picture is too large for a TIFF file"));
}

// Entries past the end of the colour table read as black. encodePalette() relies on this, since it
// asks for 16 or 256 colours however short the table is.
QRgb paletteColour(const QImage& bitmap, int index) {
    return index < bitmap.colorCount() ? bitmap.color(index) : qRgb(0, 0, 0);
}

// Tells whether the two colours are exactly black and white, in either order, and sets photometric
// to match. On false photometric is left as it was, and the caller has to keep the colours in a
// palette.
bool isBlackAndWhite(const QImage& mono, Photometric& photometric) {
    // The mask removes the alpha byte, so only red, green and blue are compared.
    const QRgb c0 = paletteColour(mono, 0) & RGB_MASK;
    // A missing second colour counts as white, not black as in paletteColour(), so a bitmap
    // without a colour table is taken as bit 0 black and bit 1 white.
    const QRgb c1 = (mono.colorCount() > 1 ? mono.color(1) : qRgb(255, 255, 255)) & RGB_MASK;
    const QRgb black = qRgb(0, 0, 0) & RGB_MASK;
    const QRgb white = qRgb(255, 255, 255) & RGB_MASK;
    if (c0 == black && c1 == white) {
        photometric = BlackIsZero;
        return true;
    }
    if (c0 == white && c1 == black) {
        photometric = WhiteIsZero;
        return true;
    }
    return false;
}

// Expects Format_Mono, whose leftmost pixel is the highest bit, as TIFF has it by default. The
// bits are copied as they are; photometric alone tells a reader which value is black.
QByteArray encodeBilevel(const QImage& mono, Photometric photometric, const Extras& extras) {
    const int width = mono.width();
    const int height = mono.height();
    // Rows are padded to whole bytes here, while QImage pads its scan lines to 4 bytes. A width of
    // 9 gives 2 bytes, and this is why rows are copied one by one.
    const quint32 rowBytes = static_cast<quint32>((width + 7) / 8);
    const quint64 pixelBytes = quint64(rowBytes) * quint64(height);
    const quint64 before = kHeaderSize + 2 * kRationalSize + kSoftwareSize + extras.size();
    checkSize(before, pixelBytes, 14 + extras.entries());

    // The 200 bytes are room for the directory. They are only a reservation; the buffer still
    // grows if more is needed.
    LittleEndianBuffer out(static_cast<qsizetype>(before + pixelBytes + 200));
    writeHeader(out);
    const quint32 xres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 yres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 software = out.offset();
    out.raw(kSoftware, kSoftwareSize);
    std::vector<Entry> extraEntries;
    extras.write(out, extraEntries);
    const quint32 pixels = out.offset();
    // The bits past the width in the last byte of a row are undefined in the bitmap.
    const int tailBits = width % 8;
    // For a width of 10, tailBits is 2 and the mask becomes 0xC0, which keeps the two used bits.
    // Clearing the others makes the same picture give the same file.
    const auto tailMask = static_cast<uchar>(tailBits == 0 ? 0xFF : (0xFF << (8 - tailBits)));
    for (int y = 0; y < height; ++y) {
        char* row = out.grow(rowBytes);
        std::memcpy(row, mono.constScanLine(y), rowBytes);
        row[rowBytes - 1] = static_cast<char>(static_cast<uchar>(row[rowBytes - 1]) & tailMask);
    }
    // The list must stay sorted by tag, and its length must match the 14 passed to checkSize().
    // The pixels form one strip: 273 is its offset, 278 its rows, 279 its bytes.
    writeDirectory(out, extraEntries,
                   {
                       {254, Long, 1, 0},
                       sizeEntry(256, width),
                       sizeEntry(257, height),
                       {258, Short, 1, 1},
                       {259, Short, 1, 1},
                       {262, Short, 1, photometric},
                       {273, Long, 1, pixels},
                       {277, Short, 1, 1},
                       {278, Long, 1, static_cast<quint32>(height)},
                       {279, Long, 1, static_cast<quint32>(pixelBytes)},
                       {282, Rational, 1, xres},
                       {283, Rational, 1, yres},
                       {296, Short, 1, 2},
                       {305, Ascii, kSoftwareSize, software},
                   });
    return out.take();
}

// Expects an Indexed8 bitmap and 4 or 8 bits. With 4 bits the caller must have made sure that no
// index is above 15, because the high half of each byte is cut off.
QByteArray encodePalette(const QImage& indexed, int bits, const Extras& extras) {
    const int width = indexed.width();
    const int height = indexed.height();
    const int entries = 1 << bits;
    // A 4-bit row ends on a byte boundary: an odd width leaves the last low nibble 0.
    const quint32 rowBytes = static_cast<quint32>((quint64(width) * quint64(bits) + 7) / 8);
    const quint64 pixelBytes = quint64(rowBytes) * quint64(height);
    // Each colour takes three 16-bit values, so the map has 96 bytes for 4 bits and 1536 for 8
    // bits.
    const quint32 colourMapSize = 6u * static_cast<quint32>(entries);
    const quint64 before =
        kHeaderSize + colourMapSize + 2 * kRationalSize + kSoftwareSize + extras.size();
    checkSize(before, pixelBytes, 15 + extras.entries());

    LittleEndianBuffer out(static_cast<qsizetype>(before + pixelBytes + 200));
    writeHeader(out);
    // TIFF wants all reds first, then all greens, then all blues, hence three loops instead of
    // one. A component of 0xFF is stored as 0xFF00.
    const quint32 colourMap = out.offset();
    // The components stand in the high byte of each 16-bit value.
    for (int i = 0; i < entries; ++i)
        out.u16(static_cast<quint16>(qRed(paletteColour(indexed, i)) << 8));
    for (int i = 0; i < entries; ++i)
        out.u16(static_cast<quint16>(qGreen(paletteColour(indexed, i)) << 8));
    for (int i = 0; i < entries; ++i)
        out.u16(static_cast<quint16>(qBlue(paletteColour(indexed, i)) << 8));
    const quint32 xres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 yres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 software = out.offset();
    out.raw(kSoftware, kSoftwareSize);
    std::vector<Entry> extraEntries;
    extras.write(out, extraEntries);
    const quint32 pixels = out.offset();
    for (int y = 0; y < height; ++y) {
        const uchar* src = indexed.constScanLine(y);
        char* row = out.grow(rowBytes);
        if (bits == 8) {
            std::memcpy(row, src, rowBytes);
            continue;
        }
        // grow() leaves the bytes undefined and the nibbles are joined with OR, so the row has to
        // be zero first.
        std::memset(row, 0, rowBytes);
        for (int x = 0; x < width; ++x) {
            const auto nibble = static_cast<uchar>(src[x] & 0x0F);
            // The left pixel of a pair goes into the high nibble: indexes 3 and 10 give the byte
            // 0x3A.
            row[x / 2] = static_cast<char>(static_cast<uchar>(row[x / 2]) |
                                           (x % 2 == 0 ? nibble << 4 : nibble));
        }
    }
    writeDirectory(out, extraEntries,
                   {
                       {254, Long, 1, 0},
                       sizeEntry(256, width),
                       sizeEntry(257, height),
                       {258, Short, 1, static_cast<quint32>(bits)},
                       {259, Short, 1, 1},
                       {262, Short, 1, Palette},
                       {273, Long, 1, pixels},
                       {277, Short, 1, 1},
                       {278, Long, 1, static_cast<quint32>(height)},
                       {279, Long, 1, static_cast<quint32>(pixelBytes)},
                       {282, Rational, 1, xres},
                       {283, Rational, 1, yres},
                       {296, Short, 1, 2},
                       {305, Ascii, kSoftwareSize, software},
                       {320, Short, 3u * static_cast<quint32>(entries), colourMap},
                   });
    return out.take();
}

// Writes one row as bytes red, green, blue.
void rgbRow(const QImage& image, int y, char* row) {
    const int width = image.width();
    auto* dst = reinterpret_cast<uchar*>(row);
    // encodeRgb() converts other formats beforehand. The default branch reads each pixel as a
    // 32-bit QRgb, so a format with another pixel size must not get here.
    switch (image.format()) {
    case QImage::Format_BGR888: {
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        break;
    }
    // Only width * 3 bytes are taken, which leaves out the padding at the end of the scan line.
    case QImage::Format_RGB888:
        std::memcpy(dst, image.constScanLine(y), static_cast<size_t>(width) * 3);
        break;
    default: { // RGB32 and ARGB32: the alpha byte is dropped
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x, dst += 3) {
            dst[0] = static_cast<uchar>(qRed(src[x]));
            dst[1] = static_cast<uchar>(qGreen(src[x]));
            dst[2] = static_cast<uchar>(qBlue(src[x]));
        }
        break;
    }
    }
}

QByteArray encodeRgb(const QImage& bitmap, const Extras& extras) {
    // Shares the caller's pixels; convertToFormat() returns a new image, so the bitmap passed in
    // stays unchanged.
    QImage image = bitmap;
    // These formats are the ones rgbRow() can read, so the two lists must be changed together.
    // Alpha is dropped, not blended: a transparent ARGB32 pixel is written with its stored colour.
    switch (image.format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    default:
        // 15/16-bit pixels widen to 8 bits per sample, premultiplied ones are
        // unpremultiplied first so the colours are those a viewer shows.
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB888);
        break;
    }
    const int width = image.width();
    const int height = image.height();
    const quint64 rowBytes = quint64(width) * 3;
    const quint64 pixelBytes = rowBytes * quint64(height);
    // The 6 bytes are the three 16-bit values for bits per sample, which do not fit into a
    // directory entry and are written as a block.
    const quint64 before = kHeaderSize + 2 * kRationalSize + 6 + kSoftwareSize + extras.size();
    checkSize(before, pixelBytes, 15 + extras.entries());

    LittleEndianBuffer out(static_cast<qsizetype>(before + pixelBytes + 200));
    writeHeader(out);
    const quint32 xres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 yres = out.offset();
    out.rational(kResolutionNumerator, kResolutionDenominator);
    const quint32 bitsPerSample = out.offset();
    out.u16(8);
    out.u16(8);
    out.u16(8);
    const quint32 software = out.offset();
    out.raw(kSoftware, kSoftwareSize);
    std::vector<Entry> extraEntries;
    extras.write(out, extraEntries);
    const quint32 pixels = out.offset();
    for (int y = 0; y < height; ++y)
        rgbRow(image, y, out.grow(static_cast<qsizetype>(rowBytes)));
    // Same rules as in the bilevel list, here with 15 entries. 258 points to the three sample
    // depths, and 284 with value 1 says that red, green and blue of a pixel stand together.
    writeDirectory(out, extraEntries,
                   {
                       {254, Long, 1, 0},
                       sizeEntry(256, width),
                       sizeEntry(257, height),
                       {258, Short, 3, bitsPerSample},
                       {259, Short, 1, 1},
                       {262, Short, 1, Rgb},
                       {273, Long, 1, pixels},
                       {277, Short, 1, 3},
                       {278, Long, 1, static_cast<quint32>(height)},
                       {279, Long, 1, static_cast<quint32>(pixelBytes)},
                       {282, Rational, 1, xres},
                       {283, Rational, 1, yres},
                       {284, Short, 1, 1},
                       {296, Short, 1, 2},
                       {305, Ascii, kSoftwareSize, software},
                   });
    return out.take();
}

// Reads one byte per pixel and so suits only 8-bit formats. It stops at the first index above 15.
bool indexesFitFourBits(const QImage& indexed) {
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            if (row[x] > 15)
                return false;
        }
    }
    return true;
}

} // namespace

int pictureBitDepth(const QImage& bitmap, int fileBitDepth) {
    switch (bitmap.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
        // The 4 bits of the source file are only a hint: one index of 16 or more makes it 8. The
        // pixels are scanned only when the hint is 4.
        return fileBitDepth == 4 && indexesFitFourBits(bitmap) ? 4 : 8;
    case QImage::Format_Grayscale8:
        return 8;
    case QImage::Format_RGB555:
    case QImage::Format_RGB16:
        return 16;
    case QImage::Format_BGR888:
        return 24;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return 32;
    default:
        return bitmap.hasAlphaChannel() ? 32 : 24;
    }
}

QByteArray encodeTiff(const QImage& bitmap, int fileBitDepth, const QByteArray& iccProfile,
                      const QByteArray& xmp) {
    if (bitmap.isNull())
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("The picture is empty and cannot be written"));
    // Refers to the two parameters, which live until the encoder has returned.
    const Extras extras{&iccProfile, &xmp};
    switch (pictureBitDepth(bitmap, fileBitDepth)) {
    case 1: {
        // MonoLSB has its leftmost pixel in the lowest bit and is converted, because
        // encodeBilevel() copies the bytes unchanged.
        const QImage mono = bitmap.format() == QImage::Format_Mono
                                ? bitmap
                                : bitmap.convertToFormat(QImage::Format_Mono);
        Photometric photometric = BlackIsZero;
        if (isBlackAndWhite(mono, photometric))
            return encodeBilevel(mono, photometric, extras);
        // Baseline palette pictures have 4 or 8 bits; two colours fit the smaller.
        return encodePalette(mono.convertToFormat(QImage::Format_Indexed8), 4, extras);
    }
    case 4:
        return encodePalette(bitmap, 4, extras);
    // Grayscale8 arrives here too. It has no colour table, so it is converted to a format that
    // encodePalette() can read.
    case 8:
        return encodePalette(bitmap.format() == QImage::Format_Indexed8
                                 ? bitmap
                                 : bitmap.convertToFormat(QImage::Format_Indexed8),
                             8, extras);
    // Depths 16, 24 and 32 all end up as 8 bits per sample.
    default:
        return encodeRgb(bitmap, extras);
    }
}

void WriteTiff(const QString& file, const QImage& bitmap, int fileBitDepth,
               const QByteArray& iccProfile, const QByteArray& xmp) {
    // The whole file is encoded before the write starts, so an Error from encodeTiff() leaves the
    // target untouched.
    writeFileAtomically(file, encodeTiff(bitmap, fileBitDepth, iccProfile, xmp));
}

} // namespace tessarin
