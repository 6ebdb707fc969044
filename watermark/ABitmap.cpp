#include "watermark/ABitmap.h"
#include "core/GuiApplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "core/Error.h"

namespace tessarin {

namespace {

constexpr QImage::Format kFormat = QImage::Format_BGR888;

void to24Bits(QImage& picture) {
    if (!picture.isNull() && picture.format() != kFormat)
        picture.convertTo(kFormat);
}

// The part of a width x height rectangle placed at (X, Y) that lies inside the
// target (and, for the blends, inside the source), as target columns [left, right)
// and rows [top, bottom). 64-bit so that X + width cannot overflow.
struct Clip {
    qint64 left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

Clip clipTo(qint64 X, qint64 Y, qint64 width, qint64 height, const QImage& target) {
    return Clip{std::max<qint64>(X, 0), std::max<qint64>(Y, 0),
                std::min<qint64>(X + width, target.width()),
                std::min<qint64>(Y + height, target.height())};
}

// Sixteen bytes at a time in 16-bit lanes (GCC and Clang vector extensions, which
// lower to whatever the target has: SSE2 on any x86-64). Every product and sum
// stays below 65536, so the lanes are exact and give the scalar results.
typedef uchar Bytes16 __attribute__((vector_size(16)));
typedef quint16 Words16 __attribute__((vector_size(32)));

// One row of BlendPlain as a single run of bytes: (s * a + d * na) div 256, which
// is at most 255 * 256.
void blendRunPlain(const uchar* s, uchar* d, qint64 count, quint16 a, quint16 na) {
    qint64 k = 0;
    for (; k + 16 <= count; k += 16) {
        Bytes16 sv, dv;
        std::memcpy(&sv, s + k, sizeof sv);
        std::memcpy(&dv, d + k, sizeof dv);
        const Words16 r = (__builtin_convertvector(sv, Words16) * a +
                           __builtin_convertvector(dv, Words16) * na) >>
                          8;
        dv = __builtin_convertvector(r, Bytes16);
        std::memcpy(d + k, &dv, sizeof dv);
    }
    for (; k < count; ++k)
        d[k] = static_cast<uchar>((s[k] * a + d[k] * na) >> 8);
}

// The keyed formula for every byte of a run, into out; the key test follows.
void blendBytesKeyed(const uchar* s, const uchar* d, uchar* out, qint64 count, quint16 a,
                     quint16 ia) {
    qint64 k = 0;
    for (; k + 16 <= count; k += 16) {
        Bytes16 sv, dv;
        std::memcpy(&sv, s + k, sizeof sv);
        std::memcpy(&dv, d + k, sizeof dv);
        const Words16 r = ((__builtin_convertvector(sv, Words16) * a) >> 8) +
                          ((__builtin_convertvector(dv, Words16) * ia) >> 8);
        dv = __builtin_convertvector(r, Bytes16);
        std::memcpy(out + k, &dv, sizeof dv);
    }
    for (; k < count; ++k)
        out[k] = static_cast<uchar>(((s[k] * a) >> 8) + ((d[k] * ia) >> 8));
}

void blendRunKeyed(const uchar* s, uchar* d, qint64 pixels, const uchar key[3], quint16 a,
                   quint16 ia, uchar* scratch) {
    blendBytesKeyed(s, d, scratch, 3 * pixels, a, ia);
    for (qint64 p = 0; p < pixels; ++p, s += 3, d += 3, scratch += 3) {
        if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2])
            continue;
        d[0] = scratch[0];
        d[1] = scratch[1];
        d[2] = scratch[2];
    }
}

// The font at three times its size, in pixels. Point sizes are taken at 96 pixels
// per inch, so three times p points is 4p pixels. Subpixel (coloured)
// antialiasing is switched off because only one channel of the rendering is read:
// every channel must carry the same coverage.
QFont enlargedFont(const QFont& font) {
    QFont big(font);
    if (font.pixelSize() > 0) {
        big.setPixelSize(3 * font.pixelSize());
    } else {
        const double pixels = std::nearbyint(font.pointSizeF() * 3.0 * 96.0 / 72.0);
        big.setPixelSize(std::max(1, static_cast<int>(pixels)));
    }
    big.setStyleStrategy(QFont::StyleStrategy(big.styleStrategy() | QFont::NoSubpixelAntialias));
    return big;
}

// The coverage of one text in one font: for every pixel (p, q) of the box of
// (w - 1) x (h - 1) pixels, round(sum / 9) of the 3 x 3 mask pixels over mask
// columns 3p + 2 .. 3p + 4 and rows 3q + 2 .. 3q + 4, where the mask is the text
// drawn at three times the size with its top-left corner at (3, 3).
//
// It is rendered in bands of kBandRows box rows, each band the full width of the
// text and placed relative to the text, never to the target: the rasteriser does
// not give bit-identical coverage for a glyph at every integer offset, and this
// way a text looks the same wherever it lands and however much of it is clipped.
// Bands are rendered when first needed, so a text mostly outside the picture
// costs only its visible rows. The last text drawn is kept per thread, because
// tiling draws one text at hundreds of places and rendering a large font is by
// far the dearest step.
constexpr qint64 kBandRows = 128;

// Holds no QFont: the cache of the main thread outlives the application object.
struct TextCoverage {
    QString key;
    int ascent = 0;
    qint64 w = 0, h = 0;
    std::vector<uchar> coverage; // (w - 1) x (h - 1), row by row
    std::vector<bool> bandReady;

    qint64 columns() const { return w - 1; }
};

[[noreturn]] void outOfMemoryForText() {
    throw Error(ErrorKind::TooLarge, QStringLiteral("Not enough memory to draw the text"));
}

// The coverage's w and h: the text's advance and height in the enlarged font, a third
// of each rounded, plus one.
std::pair<qint64, qint64> coverageSize(const QFontMetrics& big, const QString& text) {
    const qint64 cx = std::max(0, big.horizontalAdvance(text));
    const qint64 cy = std::max(0, big.height());
    // round(c / 3) for c >= 0; a half cannot occur.
    return {(cx + 1) / 3 + 1, (cy + 1) / 3 + 1};
}

TextCoverage& coverageFor(const QFont& big, const QString& text) {
    thread_local TextCoverage cache;
    const QString key = big.toString() + QLatin1Char('|') +
                        QString::number(int(big.styleStrategy())) + QLatin1Char('|') +
                        QString::number(int(big.hintingPreference())) + QLatin1Char('|') + text;
    if (cache.key == key)
        return cache;

    cache = TextCoverage();
    const QFontMetrics metrics(big);
    const auto [w, h] = coverageSize(metrics, text);
    // A mask band is 3 (w - 1) pixels of 4 bytes wide.
    constexpr qint64 kMostBytes = qint64(1) << 30;
    if ((w - 1) * (h - 1) > kMostBytes || 12 * (w - 1) > std::numeric_limits<int>::max())
        outOfMemoryForText();
    try {
        cache.coverage.assign(size_t((w - 1) * (h - 1)), 0);
        cache.bandReady.assign(size_t((h - 1 + kBandRows - 1) / kBandRows), false);
    } catch (const std::bad_alloc&) {
        cache = TextCoverage();
        outOfMemoryForText();
    }
    cache.ascent = metrics.ascent();
    cache.w = w;
    cache.h = h;
    cache.key = key;
    return cache;
}

// Renders band number `band` of the coverage of text in the enlarged font big.
void renderBand(TextCoverage& c, qint64 band, const QFont& big, const QString& text) {
    const qint64 first = band * kBandRows;
    const qint64 last = std::min(c.h - 2, first + kBandRows - 1);
    const qint64 maskWidth = 3 * c.columns();
    const qint64 maskHeight = 3 * (last - first + 1);
    QImage mask(int(maskWidth), int(maskHeight), QImage::Format_RGB32);
    if (mask.isNull())
        outOfMemoryForText();
    mask.fill(Qt::black);
    {
        // The band starts at column 2 and row 3 * first + 2 of the whole mask.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(Qt::white);
        painter.setFont(big);
        painter.drawText(QPointF(1.0, double(1 - 3 * first + c.ascent)), text);
    }
    std::vector<unsigned> columnSums(static_cast<size_t>(maskWidth));
    for (qint64 q = first; q <= last; ++q) {
        const int maskRow = int(3 * (q - first));
        const auto* r0 = reinterpret_cast<const QRgb*>(mask.constScanLine(maskRow));
        const auto* r1 = reinterpret_cast<const QRgb*>(mask.constScanLine(maskRow + 1));
        const auto* r2 = reinterpret_cast<const QRgb*>(mask.constScanLine(maskRow + 2));
        for (qint64 x = 0; x < maskWidth; ++x)
            columnSums[size_t(x)] =
                unsigned(qBlue(r0[x])) + unsigned(qBlue(r1[x])) + unsigned(qBlue(r2[x]));
        uchar* out = c.coverage.data() + q * c.columns();
        const unsigned* sums = columnSums.data();
        // round(sum / 9); a half cannot occur.
        for (qint64 p = 0; p < c.columns(); ++p, sums += 3)
            out[p] = static_cast<uchar>((sums[0] + sums[1] + sums[2] + 4) / 9);
    }
    c.bandReady[size_t(band)] = true;
}

} // namespace

TABitmap::TABitmap(const QImage& picture) : m_image(picture) {
    to24Bits(m_image);
}

TABitmap::TABitmap(int width, int height) : m_image(width, height, kFormat) {
    if (!m_image.isNull())
        m_image.fill(0);
}

TABitmap& TABitmap::operator=(const QImage& picture) {
    m_image = picture;
    to24Bits(m_image);
    return *this;
}

void TABitmap::LoadFromFile(const QString& fileName) {
    QImage picture;
    if (!picture.load(fileName))
        throw Error(ErrorKind::NotReadable, QStringLiteral("Cannot read the picture file %1")
                                                .arg(QDir::toNativeSeparators(fileName)));
    *this = picture;
}

std::array<quint8, 3> TABitmap::GetPixelBytes(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        throw Error(ErrorKind::Failed,
                    QStringLiteral("Pixel (%1, %2) lies outside the bitmap of %3 x %4 pixels")
                        .arg(x)
                        .arg(y)
                        .arg(m_image.width())
                        .arg(m_image.height()));
    const uchar* p = m_image.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

quint32 TABitmap::GetPixelKey(int x, int y) const {
    const auto b = GetPixelBytes(x, y);
    return b[0] + 256u * b[1] + 65536u * b[2];
}

void TABitmap::BlendPlain(int X, int Y, int width, int height, QImage& target,
                          quint16 opacity) const {
    to24Bits(target);
    if (opacity == 0)
        return;
    const Clip c =
        clipTo(X, Y, std::min(width, m_image.width()), std::min(height, m_image.height()), target);
    if (c.empty())
        return;
    const quint16 a = std::min<quint16>(opacity, 255);
    const quint16 na = 256 - a;
    const qsizetype sourceStride = m_image.bytesPerLine();
    const qsizetype targetStride = target.bytesPerLine();
    const uchar* source = m_image.constBits() + (c.top - Y) * sourceStride + 3 * (c.left - X);
    uchar* dest = target.bits() + c.top * targetStride + 3 * c.left;
    const qint64 run = 3 * (c.right - c.left);
    for (qint64 r = c.top; r < c.bottom; ++r, source += sourceStride, dest += targetStride)
        blendRunPlain(source, dest, run, a, na);
}

void TABitmap::BlendKeyed(int X, int Y, int width, int height, QImage& target, quint32 key,
                          quint8 opacity) const {
    to24Bits(target);
    const Clip c =
        clipTo(X, Y, std::min(width, m_image.width()), std::min(height, m_image.height()), target);
    if (c.empty())
        return;
    const uchar keyBytes[3] = {static_cast<uchar>(key & 0xFF),
                               static_cast<uchar>((key >> 8) & 0xFF),
                               static_cast<uchar>((key >> 16) & 0xFF)};
    const quint16 a = opacity;
    const quint16 ia = 255 - a;
    const qsizetype sourceStride = m_image.bytesPerLine();
    const qsizetype targetStride = target.bytesPerLine();
    const uchar* source = m_image.constBits() + (c.top - Y) * sourceStride + 3 * (c.left - X);
    uchar* dest = target.bits() + c.top * targetStride + 3 * c.left;
    const qint64 pixels = c.right - c.left;
    std::vector<uchar> scratch(size_t(3 * pixels));
    for (qint64 r = c.top; r < c.bottom; ++r, source += sourceStride, dest += targetStride)
        blendRunKeyed(source, dest, pixels, keyBytes, a, ia, scratch.data());
}

QRect TABitmap::SmoothTextArea(int X, int Y, const QFont& font, const QString& text) {
    if (text.isEmpty())
        return QRect();
    const auto [w, h] = coverageSize(QFontMetrics(enlargedFont(font)), text);
    return QRect(X, Y, int(std::min<qint64>(w - 1, std::numeric_limits<int>::max())),
                 int(std::min<qint64>(h - 1, std::numeric_limits<int>::max())));
}

void TABitmap::DrawSmoothText(QImage& target, int X, int Y, const QFont& font, quint32 colour,
                              const QString& text, quint8 opacity) {
    to24Bits(target);
    if (text.isEmpty() || target.isNull())
        return;
    // Fonts need a QGuiApplication; without one Qt would abort the program.
    if (!fontsReady())
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Text cannot be drawn without a graphical application"));

    const QFont big = enlargedFont(font);
    TextCoverage& c = coverageFor(big, text);

    // Box pixel (p, q) lands on target pixel (X + p, Y + q); only those inside the
    // target are worked on.
    const qint64 p0 = std::max<qint64>(0, -qint64(X));
    const qint64 p1 = std::min<qint64>(c.w - 2, qint64(target.width()) - 1 - X);
    const qint64 q0 = std::max<qint64>(0, -qint64(Y));
    const qint64 q1 = std::min<qint64>(c.h - 2, qint64(target.height()) - 1 - Y);
    if (p0 > p1 || q0 > q1)
        return;
    for (qint64 band = q0 / kBandRows; band <= q1 / kBandRows; ++band)
        if (!c.bandReady[size_t(band)])
            renderBand(c, band, big, text);

    const unsigned t = opacity;
    const unsigned it = 255 - t;
    // Font bytes in the memory order of a pixel: blue, green, red.
    const unsigned f[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    const qsizetype targetStride = target.bytesPerLine();
    for (qint64 q = q0; q <= q1; ++q) {
        const uchar* cov = c.coverage.data() + q * c.columns() + p0;
        uchar* d = target.bits() + (Y + q) * targetStride + 3 * (X + p0);
        for (qint64 p = p0; p <= p1; ++p, ++cov, d += 3) {
            const unsigned ncov = 255 - *cov;
            for (int k = 0; k < 3; ++k) {
                // Both weights are taken against 255 but divided by 256.
                const unsigned m = (d[k] * ncov + f[k] * *cov) >> 8;
                d[k] = static_cast<uchar>((m * t + d[k] * it) >> 8);
            }
        }
    }
}

} // namespace tessarin
