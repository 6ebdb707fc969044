// Whole compositions into a 12-megapixel picture: the settings of a fresh start (one
// text line at the top left, the starting graphic at the bottom left, the frame), the
// same with a new text each time, and the text tiled over the whole picture. Run:
//   build/bench/tessarin_compose_bench --benchmark_repetitions=3
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;

namespace {

constexpr int kPictureWidth = 4000;
constexpr int kPictureHeight = 3000;

QImage photo() {
    std::mt19937 random(1);
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_BGR888);
    for (int y = 0; y < kPictureHeight; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < 3 * kPictureWidth; ++x)
            row[x] = uchar(random() >> 24);
    }
    return picture;
}

// Composes again and again into one picture: the watermarks stack, which costs the
// same as drawing them into a fresh copy without timing the copy.
void compose(benchmark::State& state, MemorySettings& settings) {
    Picture target(photo());
    const Picture graphic(StartingGraphic());
    std::unique_ptr<ImageMetadata> metadata;
    const ComposeHooks hooks;
    for (auto _ : state) {
        ComposeWatermark(QStringLiteral("/bilder/urlaub.jpg"), target, QSize(105, 105), false,
                         metadata, settings, graphic, hooks);
        benchmark::DoNotOptimize(target.bitmap().constBits());
    }
    state.SetItemsProcessed(state.iterations() * qint64(kPictureWidth) * kPictureHeight);
}

void BM_ComposeDefaults(benchmark::State& state) {
    MemorySettings settings;
    compose(state, settings);
}
BENCHMARK(BM_ComposeDefaults)->Unit(benchmark::kMillisecond);

// As the defaults, but the running number makes every text new, so the text is
// rendered afresh each time instead of coming from the per-thread cache.
void BM_ComposeDefaultsNewText(benchmark::State& state) {
    MemorySettings settings;
    settings.setValue(setting("text"),
                      QStringList{QStringLiteral("%(c)% 2003 by Mustermann, Nr. %LFDNR%")});
    compose(state, settings);
}
BENCHMARK(BM_ComposeDefaultsNewText)->Unit(benchmark::kMillisecond);

void BM_ComposeTiledText(benchmark::State& state) {
    MemorySettings settings;
    settings.setValue(setting("text.tile"), true);
    compose(state, settings);
}
BENCHMARK(BM_ComposeTiledText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Text needs a QGuiApplication; no display is needed for drawing into a QImage.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
