// Batch throughput: camera-size JPEGs (12 megapixels, made at start in a temporary
// folder, or in TESSARIN_BENCH_DIR when set, which is then kept) protected with the
// default watermark and written as JPEG, with one job and with two. The number of
// files is TESSARIN_BENCH_FILES (default 200). Each run is one pass over all files;
// "files/s" is the figure to compare. Run through scripts/bench-batch, which also
// times ImageMagick's mogrify on the same files, or alone:
//   TESSARIN_BENCH_FILES=40 build/bench/tessarin_batch_bench
#include <cstdlib>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "batch/BatchRun.h"
#include "output/SavePicture.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A picture with smooth areas and fine noise, so that it compresses about as a photo
// does rather than to almost nothing.
QImage photo(int seed) {
    std::mt19937 random{unsigned(seed)};
    QImage picture(kWidth, kHeight, QImage::Format_BGR888);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int noise = int(random() >> 28);
            row[3 * x] = uchar((x * 255 / kWidth + seed * 7 + noise) & 0xFF);
            row[3 * x + 1] = uchar((y * 255 / kHeight + noise) & 0xFF);
            row[3 * x + 2] = uchar(((x + y) * 255 / (kWidth + kHeight) + noise) & 0xFF);
        }
    }
    return picture;
}

struct Fixture {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    QStringList files;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture made;
        made.folder = qEnvironmentVariable("TESSARIN_BENCH_DIR");
        if (made.folder.isEmpty()) {
            made.temporary = std::make_unique<QTemporaryDir>();
            made.folder = made.temporary->path();
        }
        QDir().mkpath(made.folder + QStringLiteral("/Bilder"));
        bool ok = false;
        int count = qEnvironmentVariableIntValue("TESSARIN_BENCH_FILES", &ok);
        if (!ok || count < 1)
            count = 200;
        MemorySettings settings;
        // A handful of different pictures, repeated: making 200 distinct ones would
        // take longer than the measurement.
        std::vector<Picture> pictures;
        for (int i = 0; i < 4; ++i)
            pictures.emplace_back(photo(i));
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Foto%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString path = made.folder + QStringLiteral("/Bilder/") + name + ".jpg";
            if (!QFileInfo::exists(path)) {
                qint32 number = 0;
                SaveAsJpeg(pictures[size_t(i) % pictures.size()], nullptr, QString(),
                           made.folder + QStringLiteral("/Bilder/"), name, settings, number);
            }
            made.files << path;
        }
        return made;
    }();
    return f;
}

void BM_Batch(benchmark::State& state) {
    const Fixture& f = fixture();
    const int jobs = int(state.range(0));
    MemorySettings settings;
    settings.setValue(setting(WizardSection, "savefolder"),
                      f.folder + QStringLiteral("/Ausgabe%1").arg(jobs));
    settings.setValue(setting(WizardSection, "useorgstructure"), false);
    QDir().mkpath(f.folder + QStringLiteral("/Ausgabe%1").arg(jobs));
    const Picture graphic(StartingGraphic());
    BatchProgress progress;
    const BatchEntryList entries(f.files);
    for (auto _ : state) {
        BatchHost host{settings, graphic, {}, {}};
        const BatchResult result = RunBatch(entries, host, progress, jobs);
        if (result.failures != 0)
            state.SkipWithError("a file failed");
    }
    state.counters["files/s"] = benchmark::Counter(
        double(f.files.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As tessarin-cli does.
    ReusePictureMemory();
    QGuiApplication app(argc, argv);
    fixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
