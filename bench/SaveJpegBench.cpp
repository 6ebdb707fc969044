// SaveAsJpeg of a 24-megapixel picture with the EXIF, IPTC and comment carry-over of a
// camera JPEG and the invisible comment, beside a bare libjpeg-turbo encode of the same
// rows at the same quality. Run:
//   build/bench/tessarin_save_jpeg_bench --benchmark_repetitions=3
#include <memory>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/SavePicture.h"
#include "settings/WatermarkSettings.h"

namespace {

constexpr int kQuality = 70;

using tessarin::bench::picture24Mp;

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
    for (auto _ : state)
        benchmark::DoNotOptimize(tessarin::bench::bareJpegEncode(picture, kQuality).size());
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}
BENCHMARK(BM_BareLibjpegEncode_24Mp_Q70)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
