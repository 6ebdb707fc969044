/*
 * Counts how often each of 256 values occurs in a picture and draws the counts as a small filled
 * curve. The data runs through separate steps: counting by brightness or by one channel, scaling
 * to pixel heights, drawing in black and, for a channel, recolouring the black. The steps hand
 * their results on by value and share nothing but constants, so each can be called alone. They
 * report failed allocations as std::bad_alloc; the DrawHistogram overloads join them, catch
 * whatever is thrown and put a white bitmap into the target instead.
 */
#include "viewing/Histogram.h"

#include <algorithm>
#include <new>
#include <vector>

#include <QPainter>
#include <QPen>
#include <QPolygon>

namespace tessarin {

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 200;
// The tallest bin has its point at row 198 - 170 = 28, so the 3 pixel wide line stays inside the
// canvas.
constexpr int kBaseline = 198;
constexpr int kPeak = 170;
// Formats other than the common ones are converted this many rows at a time, so a
// large picture is never copied whole.
constexpr int kStripRows = 64;

// qRgb sets the alpha byte to 255, as Format_RGB32 pixels have it, so whole 32-bit pixels can be
// compared with this value.
const QRgb kBlack = qRgb(0, 0, 0);

// Fills, from (x, y), every pixel that is not black and is reached through pixels that
// are not black (left, right, up, down), with black.
void floodFillBlack(QImage& canvas, int x, int y) {
    auto isBlack = [&](int px, int py) {
        return reinterpret_cast<const QRgb*>(canvas.constScanLine(py))[px] == kBlack;
    };
    if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height() || isBlack(x, y))
        return;
    // An explicit stack instead of recursion, so a large area cannot exhaust the call stack.
    std::vector<QPoint> stack{QPoint(x, y)};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(p.y()));
        // A point may have been filled as part of another run after it was pushed.
        if (row[p.x()] == kBlack)
            continue;
        // One run of the row at a time, then the rows above and below it.
        int left = p.x();
        while (left > 0 && row[left - 1] != kBlack)
            --left;
        int right = p.x();
        while (right + 1 < canvas.width() && row[right + 1] != kBlack)
            ++right;
        // Filled before the neighbours are looked at: black also marks a pixel as done, which is
        // what ends the loop.
        std::fill(row + left, row + right + 1, kBlack);
        for (int ny : {p.y() - 1, p.y() + 1}) {
            if (ny < 0 || ny >= canvas.height())
                continue;
            // Only the first pixel of each open stretch is pushed, as the run search above finds
            // the rest. With columns 3, 4, 5 and 8 open, 3 and 8 go onto the stack.
            bool inRun = false;
            for (int nx = left; nx <= right; ++nx) {
                const bool open = !isBlack(nx, ny);
                if (open && !inRun)
                    stack.emplace_back(nx, ny);
                inRun = open;
            }
        }
    }
}

// redAt, greenAt and blueAt are byte offsets within one pixel, so one loop serves both channel
// orders.
void countRgbRows(const QImage& image, int firstRow, int rows, int redAt, int greenAt, int blueAt,
                  int bytesPerPixel, HistogramCounts& counts) {
    const int width = image.width();
    for (int y = firstRow; y < firstRow + rows; ++y) {
        const uchar* p = image.constScanLine(y);
        for (int x = 0; x < width; ++x, p += bytesPerPixel)
            ++counts[size_t(pixelBrightness(p[redAt], p[greenAt], p[blueAt]))];
    }
}

void countArgb32Rows(const QImage& image, int firstRow, int rows, HistogramCounts& counts) {
    const int width = image.width();
    for (int y = firstRow; y < firstRow + rows; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            ++counts[size_t(pixelBrightness(qRed(p[x]), qGreen(p[x]), qBlue(p[x])))];
    }
}

} // namespace

int pixelBrightness(int red, int green, int blue) {
    // The factors add up to 256 and 128 rounds to the nearest. Pure red gives (77 * 255 + 128) >>
    // 8 = 77 and white gives 255, so channels from 0 to 255 always yield a valid counter index.
    return (77 * red + 150 * green + 29 * blue + 128) >> 8;
}

HistogramCounts countBrightness(const QImage& picture) {
    HistogramCounts counts{};
    if (picture.isNull())
        return counts;
    const int width = picture.width();
    const int height = picture.height();
    switch (picture.format()) {
    case QImage::Format_BGR888:
        countRgbRows(picture, 0, height, 2, 1, 0, 3, counts);
        return counts;
    case QImage::Format_RGB888:
        countRgbRows(picture, 0, height, 0, 1, 2, 3, counts);
        return counts;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        countArgb32Rows(picture, 0, height, counts);
        return counts;
    case QImage::Format_Grayscale8:
        for (int y = 0; y < height; ++y) {
            const uchar* p = picture.constScanLine(y);
            for (int x = 0; x < width; ++x)
                ++counts[p[x]];
        }
        return counts;
    // The brightness is worked out once per table entry, not once per pixel. Entries past the end
    // of a short table keep their initial 0.
    case QImage::Format_Indexed8: {
        // An index without a colour in the table shows as black, as the display does.
        std::array<uchar, 256> brightness{};
        const QList<QRgb> table = picture.colorTable();
        for (qsizetype i = 0; i < table.size() && i < 256; ++i)
            brightness[size_t(i)] =
                uchar(pixelBrightness(qRed(table[i]), qGreen(table[i]), qBlue(table[i])));
        for (int y = 0; y < height; ++y) {
            const uchar* p = picture.constScanLine(y);
            for (int x = 0; x < width; ++x)
                ++counts[brightness[p[x]]];
        }
        return counts;
    }
    default:
        // Un-premultiplied, so a half-transparent pixel counts with its own colour.
        for (int y = 0; y < height; y += kStripRows) {
            const int rows = std::min(kStripRows, height - y);
            // The strip is cut out before it is converted, so only its rows are held twice. A
            // height of 150 gives strips of 64, 64 and 22 rows.
            const QImage strip =
                picture.copy(0, y, width, rows).convertToFormat(QImage::Format_ARGB32);
            if (strip.isNull())
                throw std::bad_alloc();
            countArgb32Rows(strip, 0, rows, counts);
        }
        return counts;
    }
}

std::array<int, 256> scaleHistogram(const HistogramCounts& counts) {
    std::array<int, 256> heights{};
    // Scaling starts at a largest count of 170, which also rules out a division by zero for an
    // empty picture. With a largest count of 1000, 500 becomes 85 and 5 becomes 0; with a largest
    // count of 100 all counts stay as they are.
    const qint64 largest = *std::max_element(counts.begin(), counts.end());
    for (size_t i = 0; i < counts.size(); ++i) {
        // A count is at most the largest, so count * 170 / largest is at most 170, and
        // count * 170 stays far inside 64 bits for any picture that fits in memory.
        heights[i] = largest >= kPeak ? int(counts[i] * kPeak / largest) : int(counts[i]);
    }
    return heights;
}

QImage histogramBitmap(const std::array<int, 256>& heights) {
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    if (canvas.isNull())
        throw std::bad_alloc();
    canvas.fill(Qt::white);
    QPolygon curve;
    curve << QPoint(0, kHeight);
    // Bin 0 is not drawn; its column only holds the start of the curve, just below the canvas.
    for (int i = 1; i < kWidth; ++i) {
        // A bin scaled down to 0 is raised as well as an empty one. At height 2 the line covers
        // rows 195 to 197 and leaves row 198 free for the fill to start in.
        const int v = heights[size_t(i)] < 1 ? 2 : heights[size_t(i)];
        curve << QPoint(i, kBaseline - v);
    }
    {
        // The block ends the painter before the fill writes to the same pixels directly.
        QPainter painter(&canvas);
        // Smoothed edges would be grey. The fill takes grey for open ground and could leak through
        // the curve, and the recolouring for a channel would miss it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(curve);
    }
    // One start per column, since the curve may cut the area below it into separate pockets. A
    // start on a pixel that is already black returns at once.
    for (int i = 1; i < kWidth; ++i)
        floodFillBlack(canvas, i, kBaseline);
    QImage grey = canvas.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        throw std::bad_alloc();
    return grey;
}

namespace {

// An empty drawing rather than the last picture's histogram; the next activation of the
// preview draws again.
void drawWhite(Picture& target) noexcept {
    // Nothing may leave a noexcept function, or the program ends. If even this small bitmap fails,
    // the target is left as it is.
    try {
        QImage white(kWidth, kHeight, QImage::Format_Grayscale8);
        white.fill(255);
        target.setBitmap(white);
    } catch (...) {
    }
}

} // namespace

HistogramCounts countChannel(const QImage& picture, HistogramChannel channel) {
    if (channel == HistogramChannel::Brightness)
        return countBrightness(picture);
    HistogramCounts counts{};
    if (picture.isNull())
        return counts;
    // The default branch stands for blue; brightness has already returned above.
    auto value = [channel](QRgb p) {
        switch (channel) {
        case HistogramChannel::Red:
            return qRed(p);
        case HistogramChannel::Green:
            return qGreen(p);
        default:
            return qBlue(p);
        }
    };
    const int width = picture.width();
    const int height = picture.height();
    // A strip at a time in one known format, so no picture is copied whole.
    for (int y = 0; y < height; y += kStripRows) {
        const int rows = std::min(kStripRows, height - y);
        const QImage strip = picture.copy(0, y, width, rows).convertToFormat(QImage::Format_ARGB32);
        if (strip.isNull())
            throw std::bad_alloc();
        for (int row = 0; row < rows; ++row) {
            const auto* p = reinterpret_cast<const QRgb*>(strip.constScanLine(row));
            for (int x = 0; x < width; ++x)
                ++counts[size_t(value(p[x]))];
        }
    }
    return counts;
}

QImage channelHistogramBitmap(const std::array<int, 256>& heights, HistogramChannel channel) {
    // The grey bitmap cannot hold a colour, hence the conversion before the black pixels are
    // replaced.
    QImage drawn = histogramBitmap(heights).convertToFormat(QImage::Format_RGB32);
    if (drawn.isNull())
        throw std::bad_alloc();
    // Brightness keeps this value, so the loop below then replaces black with black.
    QRgb colour = kBlack;
    if (channel == HistogramChannel::Red)
        colour = qRgb(200, 0, 0);
    else if (channel == HistogramChannel::Green)
        colour = qRgb(0, 150, 0);
    else if (channel == HistogramChannel::Blue)
        colour = qRgb(0, 0, 220);
    for (int y = 0; y < drawn.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if (row[x] == kBlack)
                row[x] = colour;
    }
    return drawn;
}

void DrawHistogram(const Picture& source, Picture& target, HistogramChannel channel) noexcept {
    if (channel == HistogramChannel::Brightness) {
        // Handed to the other overload, so the target receives the Format_Grayscale8 bitmap rather
        // than an RGB32 copy.
        DrawHistogram(source, target);
        return;
    }
    try {
        // The target is touched only once the whole drawing is finished, so a failure in counting
        // or drawing never leaves it half done.
        target.setBitmap(channelHistogramBitmap(
            scaleHistogram(countChannel(source.bitmap(), channel)), channel));
    } catch (...) {
        drawWhite(target);
    }
}

void DrawHistogram(const Picture& source, Picture& target) noexcept {
    try {
        target.setBitmap(histogramBitmap(scaleHistogram(countBrightness(source.bitmap()))));
    } catch (...) {
        drawWhite(target);
    }
}

} // namespace tessarin
