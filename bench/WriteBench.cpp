// The picture writers on camera-sized pictures: WriteJpegFile of 24 megapixels at quality
// 70 beside a bare libjpeg-turbo encode of the same rows into memory, writePng with the
// Paeth filter, and reduceTo256Colours of 12 megapixels. Run:
//   build/bench/tessarin_write_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "picturefiles/GifWriter.h"
#include "picturefiles/PngWriter.h"
#include "picturefiles/jpeg/JPEG_IO.h"

namespace {

using tessarin::bench::picture12Mp;
using tessarin::bench::picture24Mp;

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
    for (auto _ : state)
        benchmark::DoNotOptimize(tessarin::bench::bareJpegEncode(picture, 70).size());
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
