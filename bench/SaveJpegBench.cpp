// SaveAsJpeg of a 24-megapixel picture carrying over the EXIF, XMP, IPTC and comment
// segments of a camera JPEG and its colour profile, with the invisible comment, beside a
// bare libjpeg-turbo encode of the same rows at the same quality and chroma sampling
// (4:2:0 below quality 90, 4:4:4 from 90 on). Run:
//   build/bench/tessarin_save_jpeg_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "output/SavePicture.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"

namespace {

using tessarin::bench::picture24Mp;

QByteArray segment(int marker, const QByteArray& payload) {
    const int length = int(payload.size()) + 2;
    return QByteArray(1, '\xff') + char(marker) + char(length >> 8) + char(length & 0xff) + payload;
}

// The Nikon D70's file (EXIF with maker notes, XMP, an sRGB profile, a comment) with an
// IPTC block added: everything the carry-over carries.
std::unique_ptr<tessarin::ImageMetadata> cameraMetadata() {
    QFile file(QStringLiteral(TESSARIN_TEST_DATA "/comment_Nikon_D70.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray bytes = file.readAll();
    QByteArray iptc;
    for (const auto& [number, value] : {std::pair<int, QByteArray>{80, "Max Mustermann"},
                                        {116, "(c) 2024 Max Mustermann"},
                                        {25, "Berg"},
                                        {25, "See"},
                                        {120, "Blick vom Gipfel"}})
        iptc += QByteArray("\x1c\x02", 2) + char(number) + char(value.size() >> 8) +
                char(value.size() & 0xff) + value;
    QByteArray block = QByteArray("8BIM\x04\x04\0\0", 8) + char(0) + char(0) +
                       char(iptc.size() >> 8) + char(iptc.size() & 0xff) + iptc;
    if (block.size() % 2)
        block += '\0';
    bytes.insert(2, segment(0xED, QByteArray("Photoshop 3.0\0", 14) + block));
    return tessarin::ImageMetadata::readBytes(bytes);
}

// toFile: SaveAsJpeg, written through a temporary file and a rename; otherwise
// JpegFileBytes, the same bytes in memory, which shows the encoder and the carry-over
// without the disk.
void saveAsJpeg(benchmark::State& state, int quality, bool toFile = true) {
    tessarin::Picture picture(picture24Mp());
    const auto metadata = cameraMetadata();
    if (!metadata || !metadata->hasExif() || !metadata->hasIptc() ||
        metadata->xmpPacket().isEmpty() || metadata->iccProfile().isEmpty()) {
        state.SkipWithError("the camera JPEG lacks EXIF, IPTC, XMP or a colour profile");
        return;
    }
    picture.setIccProfile(metadata->iccProfile());
    tessarin::MemorySettings settings;
    settings.setValue(tessarin::setting("jpegcomression"), quality);
    QTemporaryDir dir;
    qint32 number = 0;
    for (auto _ : state) {
        if (toFile)
            benchmark::DoNotOptimize(tessarin::SaveAsJpeg(
                picture, metadata.get(), QStringLiteral("JPG"), dir.path() + QLatin1Char('/'),
                QStringLiteral("©Foto"), settings, number));
        else
            benchmark::DoNotOptimize(tessarin::JpegFileBytes(picture, metadata.get(),
                                                             QStringLiteral("JPG"),
                                                             tessarin::readWriterOptions(settings),
                                                             QStringLiteral("©Foto"), number)
                                         .size());
    }
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}

void bareEncode(benchmark::State& state, int quality) {
    const QImage& picture = picture24Mp();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tessarin::bench::bareJpegEncode(picture, quality, quality >= 90).size());
    state.SetItemsProcessed(state.iterations() * picture.width() * picture.height());
}

void BM_SaveAsJpegWithCarryOver_24Mp_Q70(benchmark::State& state) {
    saveAsJpeg(state, 70);
}
BENCHMARK(BM_SaveAsJpegWithCarryOver_24Mp_Q70)->Unit(benchmark::kMillisecond);

void BM_JpegFileBytesWithCarryOver_24Mp_Q70(benchmark::State& state) {
    saveAsJpeg(state, 70, false);
}
BENCHMARK(BM_JpegFileBytesWithCarryOver_24Mp_Q70)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegEncode_24Mp_Q70(benchmark::State& state) {
    bareEncode(state, 70);
}
BENCHMARK(BM_BareLibjpegEncode_24Mp_Q70)->Unit(benchmark::kMillisecond);

void BM_SaveAsJpegWithCarryOver_24Mp_Q90(benchmark::State& state) {
    saveAsJpeg(state, 90);
}
BENCHMARK(BM_SaveAsJpegWithCarryOver_24Mp_Q90)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegEncode444_24Mp_Q90(benchmark::State& state) {
    bareEncode(state, 90);
}
BENCHMARK(BM_BareLibjpegEncode444_24Mp_Q90)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
