// The picture writers on camera-sized pictures: WriteJpegFile of 24 megapixels at quality
// 70 beside a bare libjpeg-turbo encode of the same rows into memory, writePng with the
// Paeth filter, and reduceTo256Colours of 12 megapixels. Run:
//   build/bench/tessarin_write_bench --benchmark_repetitions=3
#include <algorithm>
#include <cstdlib>
#include <random>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "picturefiles/GifWriter.h"
#include "picturefiles/JPEG_IO.h"
#include "picturefiles/PngWriter.h"

namespace {

// Smooth light and shade with fine noise, so that the coders have work similar to a
// photograph's.
QImage photoLike(int width, int height) {
    QImage picture(width, height, QImage::Format_BGR888);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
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

void BM_WriteJpegFile_24Mp_Q70(benchmark::State& state) {
    const QImage& picture = picture24Mp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jpg"));
    for (auto _ : state)
        tessarin::WriteJpegFile(picture, file, 70);
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_WriteJpegFile_24Mp_Q70)->Unit(benchmark::kMillisecond);

// The same rows through libjpeg-turbo alone, with its own memory destination.
void BM_BareLibjpegEncode_24Mp_Q70(benchmark::State& state) {
    const QImage& picture = picture24Mp();
    for (auto _ : state) {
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
        jpeg_set_quality(&cinfo, 70, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(size);
        std::free(out);
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_BareLibjpegEncode_24Mp_Q70)->Unit(benchmark::kMillisecond);

void BM_WritePng_24Mp_Paeth(benchmark::State& state) {
    const QImage& picture = picture24Mp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.png"));
    for (auto _ : state)
        tessarin::writePng(picture, file, 4);
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_WritePng_24Mp_Paeth)->Unit(benchmark::kMillisecond);

void BM_ReduceTo256Colours_12Mp(benchmark::State& state) {
    const QImage& picture = picture12Mp();
    for (auto _ : state) {
        QImage reduced = tessarin::reduceTo256Colours(picture);
        benchmark::DoNotOptimize(reduced.constBits());
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_ReduceTo256Colours_12Mp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
