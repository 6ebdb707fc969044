// "protect" of one 24-megapixel JPEG in-process, as tessarin-cli runs it but without starting
// the program (its configuration read, the picture loaded, the watermark drawn, the file
// written safely and made durable), on the lossless road (range 1) and the normal road at
// quality 70 (range 0), beside the floor of bench/bare_jpeg_road.c in-process (BareRoad.h:
// the file read, decoded, encoded at quality 70 and written). The photo and the watermark
// are those of scripts/bench-jpeg-lossless (6000 x 4000 at quality 90 by bareJpegMake, no
// metadata here; one text line, a 400 x 150 logo at two anchors, a frame of width 1 and the
// invisible comment). Interleave them on a shared machine:
//   build/bench/tessarin_protect_bench --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include "BareRoad.h"
#include "batch/BatchRun.h"
#include "cli/Commands.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString photo;
    QString out;

    Fixture() {
        photo = dir.filePath(QStringLiteral("Foto.jpg"));
        out = dir.filePath(QStringLiteral("out"));
        if (!QDir().mkpath(out) || bareJpegMake(QFile::encodeName(photo).constData(), 6000, 4000))
            std::abort();
        // The logo: an opaque red ground with a dark bar.
        QImage logo(400, 150, QImage::Format_RGB888);
        logo.fill(QColor(200, 30, 30));
        QPainter(&logo).fillRect(QRect(20, 50, 360, 50), QColor(40, 40, 40));
        if (!logo.save(dir.filePath(QStringLiteral("Logo.png"))))
            std::abort();
        for (const bool lossless : {false, true}) {
            QFile ini(configuration(lossless));
            if (!ini.open(QIODevice::WriteOnly))
                std::abort();
            QTextStream(&ini) << "[Settings]\n"
                              << "text=%(c)% 2024 by Mustermann\nshowtext=1\n"
                              << "textleft.top=0\ntextmiddle.bottom=1\n"
                              << "picfile.name=" << dir.filePath(QStringLiteral("Logo.png"))
                              << "\nshowpic=1\npicleft.bottom=0\npicright.top=1\npicleft.top=1\n"
                              << "createframe=1\nframeborder=1\n"
                              << "usejpegcomment=1\njpegcomment=Geschuetzt mit Tessarin\n"
                              << "preserveiptc=1\nsaveasorg=0\nsaveformat=2\njpegcomression=70\n"
                              << "createthumbnails.single=0\nuseoutputpath=1\n"
                              << "outputpath=" << out << "\njpeg.lossless=" << int(lossless)
                              << "\n";
        }
    }
    QString configuration(bool lossless) const {
        return dir.filePath(lossless ? QStringLiteral("Lossless.ini")
                                     : QStringLiteral("Normal.ini"));
    }
    // Removes what the last run wrote, so that each run writes a new file.
    void clearOutput() const {
        QDir folder(out);
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            folder.remove(name);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Protect(benchmark::State& state) {
    const Fixture& f = fixture();
    const QStringList arguments = {QStringLiteral("protect"), QStringLiteral("--config"),
                                   f.configuration(state.range(0) != 0),
                                   QStringLiteral("--keep-number"), f.photo};
    QString printed;
    QString errors;
    QTextStream out(&printed);
    QTextStream err(&errors);
    for (auto _ : state) {
        if (tessarin::cli::run(arguments, out, err) != 0) {
            state.SkipWithError(errors.toStdString().c_str());
            break;
        }
        state.PauseTiming();
        if (QDir(f.out).entryList(QDir::Files).size() != 1) {
            state.SkipWithError("no protected file was written");
            break;
        }
        f.clearOutput();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Protect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareJpegRoad(benchmark::State& state) {
    const Fixture& f = fixture();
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
    // The text watermark needs fonts, which Qt loads only for a QGuiApplication.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As tessarin-cli starts: the memory of one picture is kept for the next.
    tessarin::ReusePictureMemory();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
