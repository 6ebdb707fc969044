// The invisible mark's speed on a 24-megapixel photo (6000 x 4000 by bareJpegMake, decoded):
// embedding it (BM_EmbedMark), reading it from the bitmap (BM_DetectMark) and from the file,
// decoding included (BM_DetectMarkFile), beside the floor it is measured against, the bare
// libjpeg-turbo decode and encode at quality 70 in-process (BM_BareJpegRoad, BareRoad.h).
// Interleave them on a shared machine:
//   build/bench/tessarin_mark_bench --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "BareRoad.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "watermark/InvisibleMark.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString photo, marked;
    QImage bitmap;
    QImage markedBitmap;

    Fixture() {
        photo = dir.filePath(QStringLiteral("Foto.jpg"));
        marked = dir.filePath(QStringLiteral("Marked.jpg"));
        if (bareJpegMake(QFile::encodeName(photo).constData(), 6000, 4000))
            std::abort();
        bitmap = tessarin::readJpegFile(photo);
        markedBitmap = bitmap.copy();
        tessarin::embedInvisibleMark(markedBitmap, QStringLiteral("TS-12345"),
                                     tessarin::MarkStrengthDefault);
        if (!markedBitmap.save(marked, "JPG", 85))
            std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_EmbedMark(benchmark::State& state) {
    Fixture& f = fixture();
    QImage work = f.bitmap.copy();
    for (auto _ : state) {
        // The picture as decoded again, in the same memory, outside the time.
        state.PauseTiming();
        std::memcpy(work.bits(), f.bitmap.constBits(), std::size_t(f.bitmap.sizeInBytes()));
        state.ResumeTiming();
        tessarin::embedInvisibleMark(work, QStringLiteral("TS-12345"),
                                     tessarin::MarkStrengthDefault);
        benchmark::DoNotOptimize(work.constBits());
    }
}
BENCHMARK(BM_EmbedMark)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectMark(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const tessarin::MarkReading r = tessarin::detectInvisibleMark(f.markedBitmap);
        if (r.identifier != QLatin1String("TS-12345"))
            state.SkipWithError("the mark was not read");
    }
}
BENCHMARK(BM_DetectMark)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectMarkFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const tessarin::LoadedPicture loaded = tessarin::loadPicture(f.marked);
        const tessarin::MarkReading r = tessarin::detectInvisibleMark(loaded.picture.bitmap());
        if (r.identifier != QLatin1String("TS-12345"))
            state.SkipWithError("the mark was not read");
    }
}
BENCHMARK(BM_DetectMarkFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareJpegRoad(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray in = QFile::encodeName(f.photo);
    const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("Bare.jpg")));
    for (auto _ : state) {
        if (bareJpegRoad(in.constData(), target.constData(), 70) != 0) {
            state.SkipWithError("the bare road failed");
            break;
        }
    }
}
BENCHMARK(BM_BareJpegRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
