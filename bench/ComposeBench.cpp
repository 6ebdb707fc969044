// Whole compositions into a 24-megapixel picture (BenchSupport.h), beside a bare libjpeg-turbo
// decode and encode of the same picture (what every protected JPEG costs at least):
// - one text line and a 400 x 150 logo keyed at one anchor (the usual single picture),
// - the same text with a new running number each time (no cached text rendering),
// - the text tiled over the whole picture,
// - the logo keyed at one anchor, and tiled over the whole picture,
// - the logo resized to the picture with Lanczos3.
// Run: scripts/bench compose (or build/bench/tessarin_compose_bench).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include "BenchSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"
#include "watermark/Resample.h"

using namespace tessarin;

namespace {

constexpr int kQuality = 70;

const QImage& photo() {
    return tessarin::bench::picture24Mp();
}

// A 400 x 150 logo: white ground (the key colour at column 2, row 2), a dark shape and
// lettering.
QImage logo() {
    QImage image(400, 150, QImage::Format_BGR888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(QColor(20, 60, 140));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(10, 10, 130, 130));
    painter.setPen(QColor(20, 20, 20));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(QRect(150, 40, 240, 70), Qt::AlignCenter, QStringLiteral("Tessarin"));
    return image;
}

void BM_BareJpegDecodeEncode(benchmark::State& state) {
    using tessarin::bench::bareJpegDecode;
    using tessarin::bench::bareJpegEncode;
    static const std::vector<unsigned char> file = bareJpegEncode(photo(), kQuality);
    for (auto _ : state) {
        const QImage picture = bareJpegDecode(file);
        benchmark::DoNotOptimize(bareJpegEncode(picture, kQuality).size());
    }
}
BENCHMARK(BM_BareJpegDecodeEncode)->Unit(benchmark::kMillisecond);

// Composes again and again into one picture: the watermarks stack, which costs the
// same as drawing them into a fresh copy without timing the copy.
void compose(benchmark::State& state, MemorySettings& settings, const Picture& graphic) {
    Picture target(photo());
    std::unique_ptr<ImageMetadata> metadata;
    const ComposeHooks hooks;
    // One run outside the timing: the font database, the per-thread text cache and the
    // picture's own copy of the shared pixels are made once per program, not per picture.
    ComposeWatermark(QStringLiteral("/bilder/urlaub.jpg"), target, QSize(105, 105), false, metadata,
                     settings, graphic, hooks);
    for (auto _ : state) {
        ComposeWatermark(QStringLiteral("/bilder/urlaub.jpg"), target, QSize(105, 105), false,
                         metadata, settings, graphic, hooks);
        benchmark::DoNotOptimize(target.bitmap().constBits());
    }
    state.SetItemsProcessed(state.iterations() * qint64(photo().width()) * photo().height());
}

// The settings of a fresh start with the frame off: one text line at the top left, the
// graphic at the bottom left, keyed.
MemorySettings textAndLogo() {
    MemorySettings settings;
    settings.setValue(setting("createframe"), false);
    return settings;
}

void BM_TextLineAndLogo(benchmark::State& state) {
    MemorySettings settings = textAndLogo();
    compose(state, settings, Picture(logo()));
}
BENCHMARK(BM_TextLineAndLogo)->Unit(benchmark::kMillisecond);

void BM_TextLineAndLogoNewText(benchmark::State& state) {
    MemorySettings settings = textAndLogo();
    settings.setValue(setting("text"),
                      QStringList{QStringLiteral("%(c)% 2003 by Mustermann, Nr. %LFDNR%")});
    compose(state, settings, Picture(logo()));
}
BENCHMARK(BM_TextLineAndLogoNewText)->Unit(benchmark::kMillisecond);

void BM_TiledText(benchmark::State& state) {
    MemorySettings settings;
    settings.setValue(setting("showpic"), false);
    settings.setValue(setting("text.tile"), true);
    compose(state, settings, Picture());
}
BENCHMARK(BM_TiledText)->Unit(benchmark::kMillisecond);

MemorySettings logoOnly() {
    MemorySettings settings;
    settings.setValue(setting("showtext"), false);
    settings.setValue(setting("createframe"), false);
    return settings;
}

void BM_LogoKeyedAtOneAnchor(benchmark::State& state) {
    MemorySettings settings = logoOnly();
    compose(state, settings, Picture(logo()));
}
BENCHMARK(BM_LogoKeyedAtOneAnchor)->Unit(benchmark::kMillisecond);

void BM_LogoTiled(benchmark::State& state) {
    MemorySettings settings = logoOnly();
    settings.setValue(setting("pic.tile"), true);
    compose(state, settings, Picture(logo()));
}
BENCHMARK(BM_LogoTiled)->Unit(benchmark::kMillisecond);

void BM_LogoResizedToThePictureLanczos3(benchmark::State& state) {
    MemorySettings settings = logoOnly();
    settings.setValue(setting("adjustwatermarkSize"), true);
    settings.setValue(setting("adjustwatermarkSizeProp"), true);
    settings.setValue(setting("stretchfilter"), int(Lanczos3Filter));
    compose(state, settings, Picture(logo()));
}
BENCHMARK(BM_LogoResizedToThePictureLanczos3)->Unit(benchmark::kMillisecond);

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
