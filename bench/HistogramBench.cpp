// The histogram is drawn anew on every activation of the preview window while the
// histogram window is open, so counting a large photograph must stay well below what
// the eye notices. Run:
//   build/bench/tessarin_histogram_bench --benchmark_repetitions=3
#include <random>

#include <benchmark/benchmark.h>

#include <QImage>

#include "viewing/Histogram.h"

using namespace tessarin;

namespace {

QImage noise(QImage::Format format) {
    std::mt19937 random(1);
    QImage picture(6000, 4000, format);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (qsizetype x = 0; x < picture.bytesPerLine(); ++x)
            row[x] = uchar(random() >> 24);
    }
    return picture;
}

// A 24-megapixel photograph as JPEG files load (BGR888), and one in a format that is
// converted strip by strip.
void BM_CountBrightness(benchmark::State& state) {
    const QImage picture =
        noise(state.range(0) == 0 ? QImage::Format_BGR888 : QImage::Format_RGBA64);
    for (auto _ : state)
        benchmark::DoNotOptimize(countBrightness(picture));
}
BENCHMARK(BM_CountBrightness)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawHistogramBitmap(benchmark::State& state) {
    std::array<int, 256> heights{};
    for (int i = 0; i < 256; ++i)
        heights[size_t(i)] = (i * 37) % 171;
    for (auto _ : state)
        benchmark::DoNotOptimize(histogramBitmap(heights));
}
BENCHMARK(BM_DrawHistogramBitmap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
