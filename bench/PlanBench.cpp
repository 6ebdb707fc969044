// Planning a batch for many machines: TESSARIN_PLAN_FILES empty files (default 100,000;
// empty pictures are enough, the plan loads none) in folders of 1,000, made at start in a
// temporary folder, searched and planned with the default naming and thumbnails on, the
// plan written to a file. Each run is one pass. Reported: the time, "entries/s", the
// process's peak resident memory while planning above what it held before
// ("peak_bytes"), that per entry ("bytes_per_entry") and the plan's size.
//   build/bench/tessarin_plan_bench
//   TESSARIN_PLAN_FILES=1000000 build/bench/tessarin_plan_bench
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "batch/BatchPlan.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;

namespace {

int fileCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TESSARIN_PLAN_FILES", &ok);
    return ok && n > 0 ? n : 100000;
}

struct Fixture {
    QTemporaryDir temporary;
    QString search;
    int files = 0;
};

const Fixture& fixture() {
    static const std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        made->search = made->temporary.filePath("Bilder");
        made->files = fileCount();
        for (int i = 0; i < made->files; ++i) {
            const QString folder =
                made->search + QStringLiteral("/Ordner%1").arg(i / 1000, 4, 10, QLatin1Char('0'));
            if (i % 1000 == 0)
                QDir().mkpath(folder);
            const QByteArray path = QFile::encodeName(
                folder + QStringLiteral("/IMG_%1.jpg").arg(i, 7, 10, QLatin1Char('0')));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        return made;
    }();
    return *f;
}

// A field of /proc/self/status in bytes.
qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// Sets the peak resident memory back to the memory resident now.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_Plan(benchmark::State& state) {
    const Fixture& f = fixture();
    const QString plan = f.temporary.filePath("plan.txt");
    qint64 peak = 0;
    qint64 entries = 0;
    for (auto _ : state) {
        MemorySettings settings;
        settings.setValue(setting(WizardSection, "searchpath"), f.search);
        settings.setValue(setting(WizardSection, "savefolder"), f.temporary.filePath("Ausgabe"));
        settings.setValue(setting(WizardSection, "createthumbnails"), true);
        resetPeak();
        const qint64 before = statusBytes("VmRSS");
        const PlanSummary summary = writeBatchPlan(plan, settings, Picture());
        peak = statusBytes("VmHWM") - before;
        entries = summary.entries;
    }
    state.counters["entries"] = double(entries);
    state.counters["entries/s"] =
        benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_bytes"] = double(peak);
    state.counters["bytes_per_entry"] = entries > 0 ? double(peak) / double(entries) : 0.0;
    state.counters["plan_bytes"] = double(QFileInfo(plan).size());
}

BENCHMARK(BM_Plan)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
