#pragma once

#include <array>
#include <map>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>

#include <jpeglib.h>

namespace tessarin::test {

// JPEG sources made with the library itself, for the tests of the lossless road and the
// library's glue.

struct Recipe {
    int width = 0;
    int height = 0;
    int h = 2; // luma sampling factors; the colour planes have 1 x 1
    int v = 2;
    bool grey = false;
    int restartMcus = 0;
    bool progressive = false;
    bool arithmetic = false;
    int quality = 85;
    bool optimized = false;     // Huffman tables made for the picture
    bool separateScans = false; // sequential, one scan per component
    // The drawings for which the lossless road can keep the source's codes: all with the
    // standard tables; with tables made for the picture, only those whose new blocks need
    // no code the tables lack (the others are coded again with the standard tables).
    const char* codesCopiedIn = "frame scattered";
};

// A picture with detail in every block, its channels kept between 30 and 220 so that no
// decoded pixel comes near the watermark colours the tests draw with.
QImage texture(int width, int height, bool grey);

// The library's decompressor on bytes, the header read; the bytes outlive it.
struct Decompressor {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    explicit Decompressor(const QByteArray& bytes);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// The library's compressor into memory; bytes() once it has finished.
struct Compressor {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    QByteArray bytes() const;
};

// bgr by recipe r through cinfo, created and given its destination.
void compressWith(jpeg_compress_struct& cinfo, const QImage& bgr, const Recipe& r);
QByteArray encodeWith(const QImage& bgr, const Recipe& r);

// A copy of loaded with the rectangles filled in colour.
QImage drawn(const QImage& loaded, const std::vector<QRect>& rects, QColor colour);
// A small mark near the top left corner.
QImage smallMark(const QImage& loaded);

// The Huffman tables of a file's DHT segments before its first scan, by class and number
// (0x00-0x03 DC, 0x10-0x13 AC): the count of codes of each length, then the symbols.
struct DhtTable {
    std::array<int, 17> bits{};
    std::vector<int> values;
};
std::map<int, DhtTable> huffmanTables(const QByteArray& jpeg);

// jpeg with an EXIF segment of one entry, the orientation, after its SOI.
QByteArray withOrientation(const QByteArray& jpeg, int orientation);

// Where the entropy-coded data of a JPEG begins: after the first scan header.
qsizetype scanData(const QByteArray& jpeg);

} // namespace tessarin::test
