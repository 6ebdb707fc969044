// Loading a 24-megapixel JPEG through LoadPicture, beside a bare libjpeg-turbo decode of
// the same file into the same 24-bit layout (into fresh memory, and into memory as the
// loader allocates it); and the same file with the EXIF orientation 6 (a portrait photo
// stored sideways), which the loader turns upright while decoding. On a shared machine,
// interleave them so that changing load hits all alike:
//   build/bench/tessarin_load_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line). BM_OpenPartialJpeg opens it for a load only where drawn, BM_TurnUpright
// turns it in its coefficients, BM_WriteWithOwnTables writes it (made with -optimize) again
// with tables made for the output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "picturefiles/BitmapMemory.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanWriter.h"
#include "picturefiles/jpeg/TurnedJpeg.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth gradients with fine noise, so the entropy coder has work
// similar to a camera file. Quality 90, 4:2:0, as cameras write.
QByteArray makeJpeg(bool optimised = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.optimize_coding = optimised ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(kWidth * 3);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-12, 12);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] =
                static_cast<unsigned char>(std::clamp(x * 255 / kWidth + noise(random), 0, 255));
            row[3 * x + 1] =
                static_cast<unsigned char>(std::clamp(y * 255 / kHeight + noise(random), 0, 255));
            row[3 * x + 2] = static_cast<unsigned char>(
                std::clamp(((x / 200 + y / 200) % 2) * 180 + noise(random), 0, 255));
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// An EXIF segment whose IFD0 holds only the orientation (little-endian TIFF structure).
QByteArray exifOrientation(int orientation) {
    const char tiff[] = {'I',
                         'I',
                         42,
                         0,
                         8,
                         0,
                         0,
                         0, // header, IFD0 at 8
                         1,
                         0, // one entry
                         0x12,
                         0x01,
                         3,
                         0,
                         1,
                         0,
                         0,
                         0, // Orientation, SHORT, 1
                         char(orientation),
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0}; // value, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    QString turnedPath;
    Fixture() {
        path = dir.filePath(QStringLiteral("Foto24MP.jpg"));
        turnedPath = dir.filePath(QStringLiteral("Hochformat24MP.jpg"));
        const QByteArray jpeg = makeJpeg();
        QByteArray turned = jpeg;
        turned.insert(2, exifOrientation(6));
        QFile file(path);
        QFile turnedFile(turnedPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) < 0 ||
            !turnedFile.open(QIODevice::WriteOnly) || turnedFile.write(turned) < 0)
            std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BareLibjpegDecode(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        // A new output buffer each time, as every load makes a new picture.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(kWidth) * kHeight * 3]);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 3;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_BareLibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bare decode into a bitmap from BitmapMemory, as the loader allocates it (on 2 MiB
// pages where the system offers them): the yardstick that leaves out what the memory costs
// and shows what decoding and turning cost.
void BM_BareLibjpegDecodeIntoLoaderMemory(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        QImage pixels =
            tessarin::BitmapMemory::allocate(QSize(kWidth, kHeight), QImage::Format_BGR888);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.scanLine(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.constBits());
    }
}
BENCHMARK(BM_BareLibjpegDecodeIntoLoaderMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPicture(benchmark::State& state) {
    const QString path = fixture().path;
    tessarin::Picture picture;
    QString format;
    std::unique_ptr<tessarin::ImageMetadata> metadata;
    for (auto _ : state) {
        tessarin::LoadPicture(path, picture, format, metadata);
        benchmark::DoNotOptimize(picture.bitmap().constBits());
    }
    if (picture.width() != kWidth || format != QLatin1String("JPG"))
        state.SkipWithError("the picture did not load");
}
BENCHMARK(BM_LoadPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture comes out 4000 x 6000: every stored row becomes a column.
void BM_LoadPicture_Orientation6(benchmark::State& state) {
    const QString path = fixture().turnedPath;
    tessarin::Picture picture;
    QString format;
    std::unique_ptr<tessarin::ImageMetadata> metadata;
    for (auto _ : state) {
        tessarin::LoadPicture(path, picture, format, metadata);
        benchmark::DoNotOptimize(picture.bitmap().constBits());
    }
    if (picture.width() != kHeight || picture.height() != kWidth)
        state.SkipWithError("the picture did not come out upright");
}
BENCHMARK(BM_LoadPicture_Orientation6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the same file for a load only where drawn: reading it, its metadata and the index
// of its entropy-coded data (no pixel decoded), with the index made on one thread (range(0)
// 0) and on two (1).
void BM_OpenPartialJpeg(benchmark::State& state) {
    const QString path = fixture().path;
    const tessarin::jpeg::ScanReadOptions options{.splitFromBits = state.range(0) ? 0 : UINT64_MAX};
    bool opened = true;
    for (auto _ : state) {
        tessarin::Picture picture;
        QString format;
        std::unique_ptr<tessarin::ImageMetadata> metadata;
        opened = opened && tessarin::LoadPartialJpeg(path, picture, format, metadata, nullptr,
                                                     options) != nullptr;
    }
    if (!opened)
        state.SkipWithError("the file was not taken");
}
BENCHMARK(BM_OpenPartialJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file turned for orientation 6 in its coefficients (jpeg::turnUpright: the source's
// scan index read, each MCU decoded from it, transposed and mirrored and written with the
// standard tables on the turn's threads), the first step of a turned source on the lossless
// road; and that step followed by the partial load's opening of the turned stream (reading
// its headers; the index of its data is the one the turn made as it wrote it).
void BM_TurnUpright(benchmark::State& state) {
    QFile file(fixture().path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    bool turned = true;
    for (auto _ : state) {
        if (state.range(0)) {
            turned = turned && tessarin::PartialJpeg::open(bytes, 6, {},
                                                           tessarin::LosslessOptions{false, true});
        } else {
            QByteArray out;
            turned = turned && tessarin::jpeg::turnUpright(bytes, 6, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    if (!turned)
        state.SkipWithError("the file was not turned");
}
BENCHMARK(BM_TurnUpright)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same photo with tables made for it (-optimize: codes of 16 bits, no room to extend)
// written again with tables made for the output (jpeg::writeStreamWithOwnTables), a band
// of MCUs across the picture replaced (by their own blocks), on range(0) threads.
void BM_WriteWithOwnTables(benchmark::State& state) {
    static const QByteArray bytes = makeJpeg(true);
    tessarin::jpeg::JpegHeader header;
    tessarin::jpeg::ScanIndex index;
    if (!tessarin::jpeg::readJpegHeader(bytes, header) || !header.layoutTaken ||
        !index.read(header.layout, reinterpret_cast<const unsigned char*>(bytes.constData()),
                    size_t(bytes.size()))) {
        state.SkipWithError("the file was not read");
        return;
    }
    // Three MCU rows in the middle, as a line of text would change them.
    std::vector<std::int32_t> replacement(size_t(index.mcuCount()), -1);
    std::vector<tessarin::jpeg::CoefficientBlock> blocks;
    const std::int64_t first = std::int64_t(index.mcuRows() / 2) * index.mcuColumns();
    for (std::int64_t m = first; m < first + 3 * index.mcuColumns(); ++m) {
        replacement[size_t(m)] = std::int32_t(blocks.size() / size_t(index.blocksPerMcu()));
        blocks.resize(blocks.size() + size_t(index.blocksPerMcu()));
        index.decodeMcu(m, &blocks[blocks.size() - size_t(index.blocksPerMcu())]);
    }
    bool written = true;
    for (auto _ : state) {
        QByteArray out;
        written = written && tessarin::jpeg::writeStreamWithOwnTables(index, replacement, blocks,
                                                                      out, int(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    if (!written)
        state.SkipWithError("the stream was not written");
}
BENCHMARK(BM_WriteWithOwnTables)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
