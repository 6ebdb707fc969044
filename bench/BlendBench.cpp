// The pixel work of the watermark: blending a graphic, drawing smooth text and
// resizing the graphic with each filter. Run:
//   build/bench/tessarin_blend_bench --benchmark_repetitions=3
#include <random>

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include "watermark/ABitmap.h"
#include "watermark/Resample.h"

using namespace tessarin;

namespace {

constexpr int kPictureWidth = 6000;
constexpr int kPictureHeight = 4000;

// Fills every colour byte with the top eight bits of a random number. The same size and seed give
// the same picture, so runs stay comparable.
QImage noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = uchar(random() >> 24);
    }
    return picture;
}

// Built on the first call, which the benchmarks make before their timed loops.
const QImage& photo() {
    static const QImage picture = noise(kPictureWidth, kPictureHeight, 1);
    return picture;
}

const TABitmap& graphic() {
    static const TABitmap bitmap(noise(400, 300, 2));
    return bitmap;
}

void BM_BlendPlain(benchmark::State& state) {
    // The copy shares its pixels with photo() until it is first written to, so the blending leaves
    // the shared picture unchanged for the other benchmarks. The passes then stack on this one
    // target.
    QImage target = photo();
    for (auto _ : state) {
        graphic().BlendPlain(2800, 1800, 400, 300, target, 160);
        // Keeps the compiler from dropping the work as unused. constBits() is used because bits()
        // could detach the image and copy it.
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_BlendPlain)->Unit(benchmark::kMicrosecond);

void BM_BlendKeyed(benchmark::State& state) {
    QImage target = photo();
    // In random noise an exact 24-bit colour turns up about once in 16.7 million pixels. Among the
    // graphic's 120,000, the pixel the key is read from is therefore almost surely the only exact
    // match.
    const quint32 key = graphic().GetPixelKey(2, 2);
    for (auto _ : state) {
        graphic().BlendKeyed(2800, 1800, 400, 300, target, key, 160);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_BlendKeyed)->Unit(benchmark::kMicrosecond);

// The graphic tiled over the whole 24-megapixel picture, as with tiling switched on.
void BM_BlendPlainTiled(benchmark::State& state) {
    QImage target = photo();
    for (auto _ : state) {
        // Rows start at 0 to 3900 and columns at 0 to 5600, so 14 x 15 = 210 calls make one pass.
        // The last row of tiles has just 100 picture rows left and reaches past the bottom edge.
        for (int y = 0; y < kPictureHeight; y += 300)
            for (int x = 0; x < kPictureWidth; x += 400)
                graphic().BlendPlain(x, y, 400, 300, target, 160);
        benchmark::DoNotOptimize(target.constBits());
    }
    // Counts the 24 million pixels of the picture, not the 25.2 million of all tiles including the
    // part beyond the edge.
    state.SetItemsProcessed(state.iterations() * kPictureWidth * kPictureHeight);
}
BENCHMARK(BM_BlendPlainTiled)->Unit(benchmark::kMillisecond);

void BM_BlendKeyedTiled(benchmark::State& state) {
    QImage target = photo();
    const quint32 key = graphic().GetPixelKey(2, 2);
    for (auto _ : state) {
        for (int y = 0; y < kPictureHeight; y += 300)
            for (int x = 0; x < kPictureWidth; x += 400)
                graphic().BlendKeyed(x, y, 400, 300, target, key, 160);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPictureWidth * kPictureHeight);
}
BENCHMARK(BM_BlendKeyedTiled)->Unit(benchmark::kMillisecond);

void BM_DrawSmoothText40pt(benchmark::State& state) {
    QImage target = photo();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(40);
    const QString text = QStringLiteral("© 2024 Tessarin – Wasserzeichen");
    // The text stays the same in every pass, so a rendering kept from an earlier one can serve
    // again; the next benchmark is the counterpart.
    for (auto _ : state) {
        TABitmap::DrawSmoothText(target, 500, 1500, font, 0x00FFFFFF, text, 200);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawSmoothText40pt)->Unit(benchmark::kMillisecond);

// A different text every time, so nothing of the rendering can be reused.
void BM_DrawSmoothText40ptFresh(benchmark::State& state) {
    QImage target = photo();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(40);
    int number = 0;
    for (auto _ : state) {
        // The field width of 6 pads the number with spaces, so the text keeps its length in
        // characters while its content changes. Building the string is part of the measured time.
        const QString text = QStringLiteral("© 2024 Tessarin – Bild %1").arg(++number, 6);
        TABitmap::DrawSmoothText(target, 500, 1500, font, 0x00FFFFFF, text, 200);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawSmoothText40ptFresh)->Unit(benchmark::kMillisecond);

// The same line tiled over the whole picture, as with text tiling switched on.
void BM_DrawSmoothText40ptTiled(benchmark::State& state) {
    QImage target = photo();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(40);
    const QString text = QStringLiteral("© 2024 Tessarin – Wasserzeichen");
    for (auto _ : state) {
        for (int y = 0; y < kPictureHeight; y += 62)
            for (int x = 0; x < kPictureWidth; x += 830)
                TABitmap::DrawSmoothText(target, x, y, font, 0x00FFFFFF, text, 200);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawSmoothText40ptTiled)->Unit(benchmark::kMillisecond);

void BM_Resample300To1200(benchmark::State& state) {
    const int filter = int(state.range(0));
    // The graphic is 400 x 300, so this cuts out its left 300 columns to get a square, which is
    // then enlarged four times in each direction.
    const QImage source = graphic().image().copy(0, 0, 300, 300);
    QImage destination(1200, 1200, QImage::Format_BGR888);
    for (auto _ : state) {
        ResampleBitmap(source, destination, filter);
        benchmark::DoNotOptimize(destination.constBits());
    }
    // Indexed by the filter number, so the order has to follow the numbering of the filters. A
    // name too many does not compile, but a missing one leaves a null pointer for SetLabel.
    static const char* const names[ResampleFilterCount] = {
        "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
    state.SetLabel(names[filter]);
    state.SetItemsProcessed(state.iterations() * 1200 * 1200);
}
// DenseRange includes both ends, hence the - 1: each filter runs once as its own benchmark.
BENCHMARK(BM_Resample300To1200)
    ->DenseRange(0, ResampleFilterCount - 1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Text needs a QGuiApplication; no display is needed for drawing into a QImage.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any text is drawn. It also takes Qt's own options out of argv, and
    // Initialize then takes those of the benchmark library, so whatever is left is reported as
    // unknown and ends the program with 1.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
