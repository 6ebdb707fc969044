/*
 * Supplies benchmarks with synthetic pictures and with a plain libjpeg-turbo encoder and decoder
 * that work in memory. The pictures come from one generator with a fixed seed, and the two
 * standard sizes are built on first use and then kept until the program ends. Encoder and decoder
 * both handle rows in blue, green, red order, so what one returns can go straight into the other.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

namespace tessarin::bench {

QImage photoLike(int width, int height) {
    QImage picture(width, height, QImage::Format_BGR888);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The second term adds bands 97 rows high: 0 for rows 0 to 96, 10 up to row 193, 20 up
            // to row 290, then 0 again.
            const int r = 40 + 170 * x / width + (y / 97 % 3) * 10;
            const int g = 30 + 190 * y / height;
            const int b = 200 - 120 * (x + y) / (width + height);
            row[3 * x] = uchar(std::clamp(b + noise(random), 0, 255));
            row[3 * x + 1] = uchar(std::clamp(g + noise(random), 0, 255));
            row[3 * x + 2] = uchar(std::clamp(r + noise(random), 0, 255));
        }
    }
    return picture;
}

const QImage& picture24Mp() {
    static const QImage picture = photoLike(6000, 4000);
    return picture;
}

const QImage& picture12Mp() {
    static const QImage picture = photoLike(4000, 3000);
    return picture;
}

std::vector<unsigned char> bareJpegEncode(const QImage& picture, int quality, bool fullChroma) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(picture.width());
    cinfo.image_height = JDIMENSION(picture.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The defaults sample luma 2 x 2 against chroma 1 x 1, which is 4:2:0. Lowering luma to 1 x 1
    // makes them equal, hence 4:4:4; this must follow jpeg_set_defaults, which would overwrite it.
    if (fullChroma) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is not const, but the compressor only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> file(out, out + size);
    std::free(out);
    return file;
}

QImage bareJpegDecode(const std::vector<unsigned char>& file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    QImage picture(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Asking for each row's address allows for QImage's padding to four bytes: 4001 pixels
        // take 12,003 bytes in a row of 12,004.
        JSAMPROW row = picture.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return picture;
}

} // namespace tessarin::bench
