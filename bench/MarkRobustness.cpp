// The invisible mark's robustness table, its invisibility and its false identifiers, from one
// run (slow: a few minutes):
//   build/bench/tessarin_mark_robustness [photos] [unmarked] [strength]
// Marks every photo (the camera fixtures' real photos and their largest ones' quarters,
// then scene pictures made by a fixed recipe, larger ones included) at the default strength,
// gives its PSNR against the picture without the mark, runs every single attack and every
// combination of two on the marked picture and reads the identifier back; then reads
// unmarked pictures (photos and attacked photos, noise, flat colours, gradients) and counts
// what they give. photos limits the scene pictures (default 16), unmarked the unmarked
// pictures (default 1000); strength is the mark's (default MarkStrengthDefault).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QGuiApplication>
#include <QImage>

#include "../tests/MarkTestSupport.h"
#include "watermark/InvisibleMark.h"

using namespace tessarin;
using namespace tessarin::marktest;

namespace {

QImage unmarkedPicture(int i, const std::vector<std::pair<QString, QImage>>& photos) {
    const int kind = i % 5;
    const int w = 300 + (i * 37) % 900, h = 300 + (i * 53) % 700;
    QImage img(w, h, QImage::Format_BGR888);
    unsigned s = unsigned(i) * 2654435761u + 1;
    auto rnd = [&s] {
        s = s * 1664525u + 1013904223u;
        return int(s >> 24);
    };
    switch (kind) {
    case 0: // noise
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                img.scanLine(y)[x] = uchar(rnd());
        return img;
    case 1: // flat colour
        img.fill(QColor(rnd(), rnd(), rnd()));
        return img;
    case 2: { // gradient
        const int a = rnd(), b = rnd();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uchar* p = img.scanLine(y) + x * 3;
                p[0] = uchar(a * x / w);
                p[1] = uchar(b * y / h);
                p[2] = uchar((x + y) * 255 / (w + h));
            }
        return img;
    }
    case 3: { // a camera photo, attacked
        const QImage& photo = photos[std::size_t(i / 5) % photos.size()].second;
        const auto attacks = singleAttacks();
        return attacks[std::size_t(i / 5) % attacks.size()].apply(photo);
    }
    default:
        return scenePicture(w * 2, h * 2, unsigned(10000 + i));
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int scenes = argc > 1 ? std::atoi(argv[1]) : 16;
    const int unmarked = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int strength = argc > 3 ? std::atoi(argv[3]) : MarkStrengthDefault;

    std::vector<std::pair<QString, QImage>> photos = cameraPhotos();
    const std::vector<std::pair<QString, QImage>> camera = photos;
    const int sizes[][2] = {{6000, 4000}, {4000, 2667}, {3000, 2000}, {2400, 1600},
                            {1600, 1067}, {1200, 800},  {2000, 3000}, {5000, 3333}};
    for (int i = 0; i < scenes; ++i)
        photos.emplace_back(QStringLiteral("scene %1").arg(i + 1),
                            scenePicture(sizes[i % 8][0], sizes[i % 8][1], unsigned(i + 1)));

    std::vector<Attack> attacks = singleAttacks();
    for (Attack& a : pairedAttacks())
        attacks.push_back(std::move(a));
    std::map<std::string, int> read;
    int unmarkedRead = 0;
    double lowestPsnr = 99, psnrSum = 0;
    std::printf("%-40s %11s %6s  %s\n", "photo", "size", "PSNR", "attacks failed");
    int n = 0;
    for (const auto& [name, photo] : photos) {
        const QString id = QStringLiteral("TS-%1").arg(n + 1, 4, 10, QLatin1Char('0'));
        QImage marked = photo;
        embedInvisibleMark(marked, id, strength);
        const double p = psnr(photo, marked);
        lowestPsnr = std::min(lowestPsnr, p);
        psnrSum += p;
        if (detectInvisibleMark(marked).identifier == id)
            ++unmarkedRead; // counted apart below: the marked picture itself
        QString failed;
        for (const Attack& a : attacks) {
            const MarkReading r = detectInvisibleMark(a.apply(marked));
            if (r.identifier == id)
                ++read[a.name];
            else
                failed += QStringLiteral("%1%2").arg(failed.isEmpty() ? "" : ", ", a.name) +
                          (r.found() ? QStringLiteral(" (WRONG %1)").arg(r.identifier) : QString());
        }
        std::printf("%-40s %5dx%-5d %6.2f  %s\n", qPrintable(name), photo.width(), photo.height(),
                    p, failed.isEmpty() ? "-" : qPrintable(failed));
        std::fflush(stdout);
        ++n;
    }
    std::printf("\nmarked pictures read as written: %d of %d\n", unmarkedRead, n);
    std::printf("PSNR: lowest %.2f dB, mean %.2f dB\n\n", lowestPsnr, psnrSum / n);
    std::printf("%-24s %8s\n", "attack", "read");
    for (const Attack& a : attacks)
        std::printf("%-24s %3d/%-3d %5.1f %%\n", a.name, read[a.name], n, 100.0 * read[a.name] / n);

    int falseIds = 0;
    double worst = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < unmarked; ++i) {
        const MarkReading r = detectInvisibleMark(unmarkedPicture(i, camera));
        if (r.found()) {
            ++falseIds;
            std::printf("false identifier in unmarked picture %d: %s\n", i,
                        qPrintable(r.identifier));
        }
        worst = std::max(worst, r.confidence);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nunmarked pictures: %d, false identifiers: %d (%.1f s)\n", unmarked, falseIds,
                seconds);
    return 0;
}
