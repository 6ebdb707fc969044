// SaveAsJpeg of a 24-megapixel picture with the EXIF, IPTC and comment carry-over of a
// camera JPEG and the invisible comment, beside a bare libjpeg-turbo encode of the same
// rows at the same quality. Run:
//   build/bench/tessarin_save_jpeg_bench --benchmark_repetitions=3
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/SavePicture.h"
#include "settings/WatermarkSettings.h"

namespace {

constexpr int kQuality = 70;

// Smooth light and shade with fine noise, so that the coder has work similar to a
// photograph's.
const QImage& picture24Mp() {
    static const QImage picture = [] {
        const int width = 6000;
        const int height = 4000;
        QImage p(width, height, QImage::Format_BGR888);
        std::mt19937 random(42);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < height; ++y) {
            uchar* row = p.scanLine(y);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = uchar(
                    std::clamp(200 - 120 * (x + y) / (width + height) + noise(random), 0, 255));
                row[3 * x + 1] = uchar(std::clamp(30 + 190 * y / height + noise(random), 0, 255));
                row[3 * x + 2] = uchar(std::clamp(40 + 170 * x / width + noise(random), 0, 255));
            }
        }
        return p;
    }();
    return picture;
}

void BM_SaveAsJpegWithCarryOver_24Mp_Q70(benchmark::State& state) {
    tessarin::Picture picture(picture24Mp());
    const auto metadata = tessarin::ImageMetadata::readFile(
        QStringLiteral(TESSARIN_TEST_DATA "/comment_Nikon_D70.jpg"));
    if (!metadata->hasExif()) {
        state.SkipWithError("the camera JPEG has no EXIF data");
        return;
    }
    tessarin::MemorySettings settings;
    settings.setValue(tessarin::setting("jpegcomression"), kQuality);
    QTemporaryDir dir;
    qint32 number = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessarin::SaveAsJpeg(
            picture, metadata.get(), QStringLiteral("JPG"), dir.path() + QLatin1Char('/'),
            QStringLiteral("©Foto"), settings, number));
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_SaveAsJpegWithCarryOver_24Mp_Q70)->Unit(benchmark::kMillisecond);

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
        jpeg_set_quality(&cinfo, kQuality, TRUE);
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

} // namespace

BENCHMARK_MAIN();
