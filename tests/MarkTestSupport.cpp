/*
 * Makes pictures for tests, alters them the way a published picture may be altered, and measures
 * how far two pictures differ. Pictures are either drawn from a seeded number generator or read
 * from a fixed fixture folder. Each alteration takes a picture and returns a new one, with JPEG
 * and WebP round trips done in memory. The two attack lists wrap these functions, alone or nested,
 * as named lambdas a caller can loop over.
 */
#include "MarkTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <webp/decode.h>
#include <webp/encode.h>

#include "picturefiles/jpeg/JPEG_IO.h"
#include "picturefiles/jpeg/JpegReader.h"

namespace tessarin::marktest {

namespace {

// Linear congruential generator: the multiplication wraps modulo 2^64, which unsigned arithmetic
// allows. The top 53 bits divided by 2^53 give a double from 0 up to, but not including, 1.
struct Random {
    std::uint64_t s;
    double next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(s >> 11) / double(1ull << 53);
    }
};

// Value noise on a grid of cell pixels, smooth between its points.
float valueNoise(const std::vector<float>& grid, int gw, double x, double y) {
    // Truncation equals rounding down only because x and y are not negative. The point to the
    // right and the one below are read too, so the grid must reach one past x0 and y0.
    const int x0 = int(x), y0 = int(y);
    const double fx = x - x0, fy = y - y0;
    auto g = [&](int xx, int yy) { return grid[std::size_t(yy) * gw + xx]; };
    // The weights flatten out at 0 and 1, so no crease shows along the grid lines: 0.25 becomes
    // 0.156, 0.5 stays 0.5.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    return float((1 - sy) * ((1 - sx) * g(x0, y0) + sx * g(x0 + 1, y0)) +
                 sy * ((1 - sx) * g(x0, y0 + 1) + sx * g(x0 + 1, y0 + 1)));
}

} // namespace

// Sky, hills, objects, texture and grain all draw from the one generator, so adding or removing a
// single draw changes everything that comes after it.
QImage scenePicture(int width, int height, unsigned seed) {
    Random rnd{seed * 7919ull + 17};
    QImage img(width, height, QImage::Format_RGB32);
    const QColor skyTop =
        QColor::fromHsvF(0.55 + 0.1 * rnd.next(), 0.5 + 0.4 * rnd.next(), 0.5 + 0.4 * rnd.next());
    const QColor skyLow = QColor::fromHsvF(0.1 * rnd.next(), 0.2 * rnd.next(), 0.9);
    {
        // The enclosing block ends the painter before the pixel loop further down writes to the
        // image directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height * 0.6);
        sky.setColorAt(0, skyTop);
        sky.setColorAt(1, skyLow);
        p.fillRect(img.rect(), sky);
        for (int hill = 0; hill < 3; ++hill) {
            QPainterPath path;
            // Each hill starts lower than the one before (from 0.45, 0.57 and 0.69 of the height)
            // and is painted over it, so the nearest comes last.
            const double base = height * (0.45 + 0.12 * hill + 0.05 * rnd.next());
            path.moveTo(0, height);
            const int steps = 12;
            for (int i = 0; i <= steps; ++i)
                path.lineTo(width * i / double(steps),
                            base - height * 0.12 * std::sin(i * 0.7 + rnd.next() * 3));
            path.lineTo(width, height);
            path.closeSubpath();
            p.fillPath(path, QColor::fromHsvF(0.2 + 0.15 * rnd.next(), 0.4 + 0.4 * rnd.next(),
                                              0.25 + 0.35 * rnd.next()));
        }
        // Gives 6 to 13 objects, as next() never reaches 1.
        const int objects = 6 + int(rnd.next() * 8);
        for (int i = 0; i < objects; ++i) {
            const QRectF r(width * rnd.next(), height * (0.3 + 0.6 * rnd.next()),
                           width * (0.03 + 0.15 * rnd.next()), height * (0.03 + 0.2 * rnd.next()));
            p.setBrush(
                QColor::fromHsvF(rnd.next(), 0.3 + 0.6 * rnd.next(), 0.2 + 0.7 * rnd.next()));
            p.setPen(QPen(QColor::fromHsvF(rnd.next(), 0.5, 0.2), std::max(1, width / 800)));
            if (i % 2)
                p.drawEllipse(r);
            else
                p.drawRect(r);
        }
    }
    // Texture at two scales below the horizon line, grain everywhere.
    const int cell1 = std::max(4, width / 60), cell2 = std::max(2, width / 400);
    // Two extra points per side cover the right and lower neighbours valueNoise reads. At width
    // 1000 and cell 16 there are 62 + 2 = 64 columns; the last pixel, 999 / 16 = 62.4, reads
    // columns 62 and 63.
    auto makeGrid = [&](int cell, int& gw) {
        gw = width / cell + 2;
        const int gh = height / cell + 2;
        std::vector<float> g(std::size_t(gw) * gh);
        for (float& v : g)
            v = float(rnd.next() * 2 - 1);
        return g;
    };
    int gw1 = 0, gw2 = 0;
    const std::vector<float> g1 = makeGrid(cell1, gw1), g2 = makeGrid(cell2, gw2);
    const double texture = 10 + 25 * rnd.next();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // 0 down to 45% of the height, then rising to 1 at 65%: at height 1000, row 550 gives 0.5.
        const double ground = std::clamp((y - height * 0.45) / (height * 0.2), 0.0, 1.0);
        for (int x = 0; x < width; ++x) {
            // The weights 0.6 and 0.4 keep the ground texture within plus or minus texture. The
            // grain of up to 2 levels is added outside the ground factor and so reaches the sky as
            // well.
            const double t = ground * texture *
                                 (0.6 * valueNoise(g1, gw1, double(x) / cell1, double(y) / cell1) +
                                  0.4 * valueNoise(g2, gw2, double(x) / cell2, double(y) / cell2)) +
                             (rnd.next() - 0.5) * 4;
            const QRgb c = line[x];
            // One offset serves all three channels, so mainly lightness changes. Without the
            // clamp, qRgb would keep only the low 8 bits and 262 would turn into 6.
            auto ch = [t](int v) { return std::clamp(int(std::lround(v + t)), 0, 255); };
            line[x] = qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
        }
    }
    return img.convertToFormat(QImage::Format_BGR888);
}

std::vector<std::pair<QString, QImage>> cameraPhotos() {
    std::vector<std::pair<QString, QImage>> photos;
    const QDir dir(QStringLiteral("/work/shared/fixtures/camera"));
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QImage img = readJpegFile(dir.filePath(name));
        // Skipped only when both sides are short: 480 by 300 stays. A null image measures 0 by 0
        // and drops out here too.
        if (img.width() < 480 && img.height() < 480)
            continue;
        if (img.width() >= 2000) {
            const int w = img.width() / 2, h = img.height() / 2;
            // q % 2 picks the column and q / 2 the row, so q = 2 is the lower left. The quarters
            // must be cut before img is moved away below.
            for (int q = 0; q < 4; ++q)
                photos.emplace_back(name + QStringLiteral(" quarter %1").arg(q + 1),
                                    img.copy((q % 2) * w, (q / 2) * h, w, h));
        }
        photos.emplace_back(name, std::move(img));
    }
    return photos;
}

QImage jpegAgain(const QImage& picture, int quality) {
    return decodeJpeg(encodeJpeg(picture, quality));
}

QImage webpAgain(const QImage& picture, int quality) {
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    uint8_t* out = nullptr;
    // QImage pads its rows to 4 bytes, so the real stride is passed: 101 pixels take 303 bytes in
    // a row of 304.
    const size_t size = WebPEncodeBGR(bgr.constBits(), bgr.width(), bgr.height(),
                                      int(bgr.bytesPerLine()), float(quality), &out);
    QImage result;
    if (size) {
        int w = 0, h = 0;
        uint8_t* pixels = WebPDecodeBGR(out, size, &w, &h);
        if (pixels) {
            // This QImage only borrows the decoder's buffer; copy() gives the result its own
            // pixels before the buffer is freed.
            result = QImage(pixels, w, h, w * 3, QImage::Format_BGR888).copy();
            WebPFree(pixels);
        }
    }
    // Reached on failure as well, in which case the result is a null image.
    WebPFree(out);
    return result;
}

QImage scaledToWidth(const QImage& picture, int width) {
    return picture.scaledToWidth(width, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_BGR888);
}

QImage brighter(const QImage& picture, double factor) {
    QImage img = picture.convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < img.height(); ++y) {
        // scanLine detaches shared pixels, so the caller's picture stays as it was.
        uchar* line = img.scanLine(y);
        for (int x = 0; x < img.width() * 3; ++x)
            line[x] = uchar(std::min(255L, std::lround(line[x] * factor)));
    }
    return img;
}

QImage croppedEachSide(const QImage& picture, double share) {
    // share must stay below 0.5. With 0.05, a width of 1001 loses 50 on each side and keeps 901.
    const int dx = int(std::lround(picture.width() * share));
    const int dy = int(std::lround(picture.height() * share));
    return picture.copy(dx, dy, picture.width() - 2 * dx, picture.height() - 2 * dy);
}

// The 1200 wide entry never enlarges: a picture 900 wide keeps its width.
std::vector<Attack> singleAttacks() {
    return {
        {"JPEG 75", [](const QImage& i) { return jpegAgain(i, 75); }},
        {"JPEG 50", [](const QImage& i) { return jpegAgain(i, 50); }},
        {"WebP 75", [](const QImage& i) { return webpAgain(i, 75); }},
        {"half size", [](const QImage& i) { return scaledToWidth(i, i.width() / 2); }},
        {"1200 wide", [](const QImage& i) { return scaledToWidth(i, std::min(1200, i.width())); }},
        {"brightness +15%", [](const QImage& i) { return brighter(i, 1.15); }},
        {"crop 5% each side", [](const QImage& i) { return croppedEachSide(i, 0.05); }},
    };
}

// In pairs with JPEG or WebP the compression comes last, so it acts on pixels already altered.
std::vector<Attack> pairedAttacks() {
    return {
        {"half + JPEG 75",
         [](const QImage& i) { return jpegAgain(scaledToWidth(i, i.width() / 2), 75); }},
        {"1200 wide + JPEG 75",
         [](const QImage& i) {
             return jpegAgain(scaledToWidth(i, std::min(1200, i.width())), 75);
         }},
        {"crop + JPEG 75", [](const QImage& i) { return jpegAgain(croppedEachSide(i, 0.05), 75); }},
        {"brightness + JPEG 75", [](const QImage& i) { return jpegAgain(brighter(i, 1.15), 75); }},
        {"crop + half",
         [](const QImage& i) {
             // The crop is kept in a variable because half is meant of its width, not of the
             // source's: 4000 becomes 3600, then 1800.
             const QImage c = croppedEachSide(i, 0.05);
             return scaledToWidth(c, c.width() / 2);
         }},
        {"crop + 1200 wide",
         [](const QImage& i) {
             const QImage c = croppedEachSide(i, 0.05);
             return scaledToWidth(c, std::min(1200, c.width()));
         }},
        {"brightness + half",
         [](const QImage& i) { return brighter(scaledToWidth(i, i.width() / 2), 1.15); }},
        {"half + WebP 75",
         [](const QImage& i) { return webpAgain(scaledToWidth(i, i.width() / 2), 75); }},
        {"crop + JPEG 50", [](const QImage& i) { return jpegAgain(croppedEachSide(i, 0.05), 50); }},
        {"brightness + crop",
         [](const QImage& i) { return croppedEachSide(brighter(i, 1.15), 0.05); }},
    };
}

// The loops follow the size of a, so b must be at least as wide and as high.
double psnr(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_BGR888);
    const QImage y = b.convertToFormat(QImage::Format_BGR888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 3; ++i) {
            const double d = double(p[i]) - q[i];
            sum += d * d;
        }
    }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    // Equal pictures have no error to divide by and get 99. An mse of 1 gives about 48.1 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

} // namespace tessarin::marktest
