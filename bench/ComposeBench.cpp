// Whole compositions into a 24-megapixel picture (BenchSupport.h), beside a bare libjpeg-turbo
// decode and encode of the same picture (what every protected JPEG costs at least):
// - one text line and a 400 x 150 logo keyed at one anchor (the usual single picture),
// - the same text with a new running number each time (no cached text rendering),
// - the text tiled over the whole picture,
// - the logo keyed at one anchor, and tiled over the whole picture,
// - the logo resized to the picture with Lanczos3,
// and the watermarks that follow the picture (targets: the first two under 5 % of the bare
// decode and encode, the tiling under 0.5 s):
// - text 4 % of the shorter side with outline and shadow, plus a logo with its own alpha
//   20 % of the shorter side wide, each at one anchor,
// - text along the diagonal, 80 % of it long, plain and with an outline,
// - text 3 % of the shorter side, turned by 30 degrees and tiled over the whole picture
//   with gaps of 2 % and every other row offset by half a step.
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

// The logo with an alpha channel, as the loader gives it: the colours flattened onto
// white and the alpha beside them.
Picture alphaLogo() {
    QImage image(400, 150, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(20, 60, 140));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(10, 10, 130, 130));
        painter.setPen(QColor(20, 20, 20));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(QRect(150, 40, 240, 70), Qt::AlignCenter, QStringLiteral("Tessarin"));
    }
    QImage flat(image.size(), QImage::Format_BGR888);
    QImage alpha(image.size(), QImage::Format_Alpha8);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* f = flat.scanLine(y);
        uchar* a = alpha.scanLine(y);
        for (int x = 0; x < image.width(); ++x, f += 3) {
            const int al = qAlpha(in[x]);
            auto over = [al](int c) { return uchar((c * al + 255 * (255 - al) + 127) / 255); };
            f[0] = over(qBlue(in[x]));
            f[1] = over(qGreen(in[x]));
            f[2] = over(qRed(in[x]));
            a[x] = uchar(al);
        }
    }
    Picture picture(flat);
    picture.setAlpha(alpha);
    return picture;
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
    const ComposeContext context{QStringLiteral("/bilder/urlaub.jpg"), nullptr, &graphic};
    qint32 number = 0;
    // One run outside the timing: the font database, the per-thread text cache and the
    // picture's own copy of the shared pixels are made once per program, not per picture.
    composeInto(target, readComposeOptions(settings), context, number);
    for (auto _ : state) {
        // The options are read for every picture, as the batch reads them.
        composeInto(target, readComposeOptions(settings), context, number);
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

void BM_RelativeTextOutlineShadowAndAlphaLogo(benchmark::State& state) {
    MemorySettings settings = textAndLogo();
    settings.setValue(setting("text.relativesize"), true);
    settings.setValue(setting("text.sizepermille"), 40);
    settings.setValue(setting("text.outline"), true);
    settings.setValue(setting("text.shadow"), true);
    settings.setValue(setting("text.relativemargins"), true);
    settings.setValue(setting("textleft.add"), 3);
    settings.setValue(setting("texttop.add"), 3);
    settings.setValue(setting("pic.usealpha"), true);
    settings.setValue(setting("pic.relativesize"), true);
    settings.setValue(setting("pic.sizepermille"), 200);
    settings.setValue(setting("stretchfilter"), int(Lanczos3Filter));
    compose(state, settings, alphaLogo());
}
BENCHMARK(BM_RelativeTextOutlineShadowAndAlphaLogo)->Unit(benchmark::kMillisecond);

void diagonalText(benchmark::State& state, bool outline) {
    MemorySettings settings;
    settings.setValue(setting("showpic"), false);
    settings.setValue(setting("createframe"), false);
    settings.setValue(setting("text.diagonal"), true);
    settings.setValue(setting("text.diagonalshare"), 80);
    settings.setValue(setting("text.outline"), outline);
    compose(state, settings, Picture());
}

void BM_DiagonalText(benchmark::State& state) {
    diagonalText(state, false);
}
BENCHMARK(BM_DiagonalText)->Unit(benchmark::kMillisecond);

void BM_DiagonalTextWithOutline(benchmark::State& state) {
    diagonalText(state, true);
}
BENCHMARK(BM_DiagonalTextWithOutline)->Unit(benchmark::kMillisecond);

void BM_TurnedSpacedTiledText(benchmark::State& state) {
    MemorySettings settings;
    settings.setValue(setting("showpic"), false);
    settings.setValue(setting("createframe"), false);
    settings.setValue(setting("text.tile"), true);
    settings.setValue(setting("text.relativesize"), true);
    settings.setValue(setting("text.sizepermille"), 30);
    settings.setValue(setting("text.angle"), 30);
    settings.setValue(setting("text.tilegaprelative"), true);
    settings.setValue(setting("text.tilegapx"), 2);
    settings.setValue(setting("text.tilegapy"), 2);
    settings.setValue(setting("text.tilestagger"), true);
    compose(state, settings, Picture());
}
BENCHMARK(BM_TurnedSpacedTiledText)->Unit(benchmark::kMillisecond);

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
