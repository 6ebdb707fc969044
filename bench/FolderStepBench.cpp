// Stepping through the pictures of a folder in the preview window, for folders of 200
// and 2000 tiny pictures. A step should cost the same whatever the folder's size: the
// folder is read once and a step looks the new picture up in the sorted list.
//   build-dir/bench/tessarin_folder_step_bench
// BM_FolderStep: one previous/next step, with the decoding of a 1 x 1 PNG.
// BM_FolderStepLookup: the part of a step apart from decoding (the folder list).
// BM_FolderListing: reading and sorting the whole folder, as on every showing.
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "viewing/ui/PicForm.h"

namespace {

// One folder per size, made once and kept for the whole run.
const QTemporaryDir& folderOf(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::blue);
        const QString first = dir->filePath(QStringLiteral("Bild00000.png"));
        pixel.save(first, "PNG");
        for (int i = 1; i < count; ++i)
            QFile::copy(
                first, dir->filePath(QStringLiteral("Bild%1.png").arg(i, 5, 10, QLatin1Char('0'))));
    }
    return *dir;
}

void BM_FolderStep(benchmark::State& state) {
    const QTemporaryDir& dir = folderOf(int(state.range(0)));
    TForm2 form;
    form.BuildFolderList(dir.filePath(QStringLiteral("Bild00000.png")));
    bool forward = true;
    for (auto _ : state) {
        const int last = int(form.folderList().size()) - 1;
        if (form.currentIndex() == last)
            forward = false;
        else if (form.currentIndex() == 0)
            forward = true;
        if (forward)
            form.NextClick();
        else
            form.PreviousClick();
    }
    state.counters["files"] = double(form.folderList().size());
}
BENCHMARK(BM_FolderStep)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_FolderStepLookup(benchmark::State& state) {
    const QTemporaryDir& dir = folderOf(int(state.range(0)));
    TForm2 form;
    form.BuildFolderList(dir.filePath(QStringLiteral("Bild00000.png")));
    const QStringList list = form.folderList();
    qsizetype i = 0;
    for (auto _ : state) {
        form.BuildFolderList(list[i]);
        i = (i + 1) % list.size();
    }
}
BENCHMARK(BM_FolderStepLookup)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_FolderListing(benchmark::State& state) {
    const QTemporaryDir& dir = folderOf(int(state.range(0)));
    const QString path = dir.filePath(QStringLiteral("Bild00000.png"));
    TForm2 form;
    for (auto _ : state) {
        // Closing drops the list, so the next listing reads the folder again.
        form.close();
        form.BuildFolderList(path);
    }
}
BENCHMARK(BM_FolderListing)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
