/*
 * Builds JPEG sources from computed pictures and reads back parts of their structure. A picture
 * from texture goes through encodeWith, which lends its Compressor's cinfo to compressWith; a
 * caller with another destination can use compressWith directly. Compressor and Decompressor tie
 * libjpeg's objects to a scope, with the standard error manager, which ends the process on a fatal
 * error. scanData and huffmanTables walk the bytes without the library.
 */
#include "JpegTestSupport.h"

#include <cstdlib>

#include <QPainter>

namespace tessarin::test {

QImage texture(int width, int height, bool grey) {
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int a = 30 + (x * 7 + y * 3 + ((x * y) >> 3)) % 190;
            const int b = 30 + (x * 2 + y * 9) % 190;
            const int c = 30 + ((x ^ y) * 5) % 190;
            row[x * 3] = uchar(grey ? a : c);
            row[x * 3 + 1] = uchar(grey ? a : b);
            row[x * 3 + 2] = uchar(a);
        }
    }
    return image;
}

Decompressor::Decompressor(const QByteArray& bytes) {
    // Set before the object is created, since creation already reports errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
}

Decompressor::~Decompressor() {
    jpeg_destroy_decompress(&cinfo);
}

Compressor::Compressor() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // With buffer null and size 0 the library allocates the memory itself; both hold their final
    // values only once compression has finished, and destroying cinfo leaves buffer to be freed
    // separately.
    jpeg_mem_dest(&cinfo, &buffer, &size);
}

Compressor::~Compressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
}

QByteArray Compressor::bytes() const {
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
}

void compressWith(jpeg_compress_struct& cinfo, const QImage& bgr, const Recipe& r) {
    cinfo.image_width = JDIMENSION(bgr.width());
    cinfo.image_height = JDIMENSION(bgr.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // Reads in_color_space and resets quality, sampling and scans, so the recipe's choices must
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, r.quality, TRUE);
    if (r.grey) {
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    } else {
        cinfo.comp_info[0].h_samp_factor = r.h;
        cinfo.comp_info[0].v_samp_factor = r.v;
    }
    cinfo.restart_interval = JDIMENSION(r.restartMcus);
    cinfo.arith_code = r.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = r.optimized ? TRUE : FALSE;
    // Static because cinfo keeps only a pointer to the script. It names components 0 to 2, so it
    // does not fit a grey recipe.
    static const jpeg_scan_info separate[3] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (r.separateScans) {
        cinfo.scan_info = separate;
        cinfo.num_scans = 3;
    }
    // Installs a scan script of its own, replacing separate if a recipe asks for both.
    if (r.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

QByteArray encodeWith(const QImage& bgr, const Recipe& r) {
    Compressor compressor;
    compressWith(compressor.cinfo, bgr, r);
    return compressor.bytes();
}

QImage drawn(const QImage& loaded, const std::vector<QRect>& rects, QColor colour) {
    QImage composed = loaded.copy();
    QPainter painter(&composed);
    for (const QRect& r : rects)
        painter.fillRect(r, colour);
    return composed;
}

QImage smallMark(const QImage& loaded) {
    return drawn(loaded, {QRect(2, 2, 10, 6)}, QColor(255, 0, 255));
}

qsizetype scanData(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // The big-endian length counts its own two bytes but not the marker: with three components it
    // is 12, so the data begins at sos + 14.
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

std::map<int, DhtTable> huffmanTables(const QByteArray& jpeg) {
    std::map<int, DhtTable> tables;
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    for (qsizetype i = 2; i + 4 <= jpeg.size() && p[i] == 0xFF && p[i + 1] != 0xDA;) {
        const int length = p[i + 2] << 8 | p[i + 3];
        if (p[i + 1] == 0xC4) {
            // One segment may hold several tables, each an id byte, 16 counts and the symbols: 12
            // symbols take 17 + 12 = 29 bytes. A table defined again replaces the earlier one.
            for (qsizetype j = i + 4; j < i + 2 + length;) {
                DhtTable& t = tables[p[j]];
                int count = 0;
                for (int l = 1; l <= 16; ++l)
                    count += t.bits[size_t(l)] = p[j + l];
                t.values.assign(p + j + 17, p + j + 17 + count);
                j += 17 + count;
            }
        }
        i += 2 + length;
    }
    return tables;
}

QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                     // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);   // 0x0112 SHORT, count 1
    tiff += char(orientation) + QByteArray("\0\0\0", 3); // the value
    tiff += QByteArray("\0\0\0\0", 4);                   // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length includes its own two bytes: 6 of Exif header and 26 of TIFF give 32, written as
    // 34.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace tessarin::test
