/*
 * Lays lines of text out into positioned glyphs and bars, rasterises them to 8-bit coverage masks
 * for letters, outline and shadow, and blends these onto a picture or into a premultiplied stamp.
 * The constructor does the layout once, without rendering a bitmap, and settles the scale at which
 * huge letters are rasterised. draw() and stamp() both go through render(), which builds the masks
 * for a rectangle, and compose(), which reads them through a placement and hands coloured pixels
 * to a callback. Three coordinate systems meet here: layer pixels, own pixels (layer pixels times
 * m_scale) and picture pixels (own pixels after the placement).
 */
#include "watermark/StyledText.h"
#include "core/GuiApplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "core/Error.h"
#include "watermark/Compositor.h"
#include "watermark/PlacedSampler.h"
#include "watermark/WatermarkGeometry.h"

namespace tessarin {

namespace {

// Compared with an estimate of the bytes needed before large images are allocated: in render() for
// the masks, in stamp() for the finished picture at 4 bytes a pixel.
constexpr qint64 kMostLayerBytes = qint64(1) << 30;
constexpr int kBlurPasses = 3;      // three box blurs come close to a Gaussian
constexpr double kFarthest = 1.0e8; // own coordinates beyond this are refused
// Letters larger than this many pixels are rendered at a fraction of their size and
// shown enlarged, so that no glyph of a huge text costs more than a million pixels.
constexpr int kLargestRenderedFont = 1024;

[[noreturn]] void outOfMemory() {
    throw Error(ErrorKind::TooLarge, QStringLiteral("Not enough memory to draw the text"));
}

// A new QImage holds undefined bytes, and render() adds glyph coverage to what is already in the
// mask, so the zero fill is required.
QImage newMask(QSize size) {
    QImage mask(size, QImage::Format_Alpha8);
    if (mask.isNull())
        outOfMemory();
    mask.fill(0);
    return mask;
}

int roundToPixel(double value) {
    return int(std::nearbyint(std::clamp(value, -kFarthest, kFarthest)));
}

// A mask as one block of bytes, rows one after the other, without the padding of a
// QImage's rows; not initialised.
struct Plane {
    qint64 width = 0;
    qint64 height = 0;
    std::unique_ptr<uchar[]> bytes;

    // The bytes start undefined, so whoever makes a plane must write all of it before reading. The
    // unique_ptr makes planes move-only, which is why std::swap between passes exchanges pointers
    // and copies no pixels.
    Plane(qint64 w, qint64 h) : width(w), height(h), bytes(new uchar[size_t(w * h)]) {}
    uchar* row(qint64 y) { return bytes.get() + y * width; }
    const uchar* row(qint64 y) const { return bytes.get() + y * width; }
};

Plane planeOf(const QImage& mask) {
    Plane plane(mask.width(), mask.height());
    for (qint64 y = 0; y < plane.height; ++y)
        std::memcpy(plane.row(y), mask.constScanLine(int(y)), size_t(plane.width));
    return plane;
}

void copyInto(QImage& mask, const Plane& plane) {
    for (qint64 y = 0; y < plane.height; ++y)
        std::memcpy(mask.scanLine(int(y)), plane.row(y), size_t(plane.width));
}

// out[x] = max(a[x], b[x], c[x]) for n bytes, sixteen at a time where SSE2 is there.
void max3(const uchar* a, const uchar* b, const uchar* c, uchar* out, qint64 n) {
    // The inputs may overlap one another and need no alignment: grow() passes the same row shifted
    // by 0, 1 and 2 bytes. For n = 35 the vector loop takes 32 bytes and the plain loop below the
    // last 3.
    qint64 x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_max_epu8(_mm_max_epu8(va, vb), vc));
    }
#endif
    for (; x < n; ++x)
        out[x] = std::max(std::max(a[x], b[x]), c[x]);
}

// Grows a mask by radius pixels, keeping its soft edges: radius steps of a 3 x 3
// maximum, every other step over the square and over the cross between, which together
// grow an octagon close to a circle.
void grow(QImage& mask, int radius) {
    // Nothing grows past the mask's border, so the caller has to leave radius empty pixels around
    // the ink; padding() reserves them. The test for at least 2 columns protects the reads of s[1]
    // and s[w - 2] below.
    const qint64 w = mask.width();
    const qint64 h = mask.height();
    if (radius <= 0 || w < 2 || h < 2)
        return;
    Plane source = planeOf(mask);
    Plane across(w, h);
    Plane out(w, h);
    for (int step = 0; step < radius; ++step) {
        // The square comes first, so radius 1 gives the full 3 x 3 block. With radius 2 a single
        // dot reaches 2 pixels along the axes and (2, 1) or (1, 2) diagonally, but not (2, 2).
        const bool square = step % 2 == 0;
        // Each row's maximum over the pixel and its left and right neighbours.
        for (qint64 y = 0; y < h; ++y) {
            const uchar* s = source.row(y);
            uchar* a = across.row(y);
            a[0] = std::max(s[0], s[1]);
            max3(s, s + 1, s + 2, a + 1, w - 2);
            a[w - 1] = std::max(s[w - 2], s[w - 1]);
        }
        // Square: the row maxima of the rows above and below too; cross: only the
        // pixels straight above and below.
        const Plane& vertical = square ? across : source;
        // At the first and last row the missing neighbour is replaced by the row itself, which
        // across already covers, so the border adds nothing to the maximum.
        for (qint64 y = 0; y < h; ++y)
            max3(vertical.row(std::max<qint64>(y - 1, 0)), across.row(y),
                 vertical.row(std::min<qint64>(y + 1, h - 1)), out.row(y), w);
        // The result of this step is the input of the next; after the last step it is therefore in
        // source, not in out.
        std::swap(source, out);
    }
    copyInto(mask, source);
}

// The mean over 2r + 1 values along each column (zeros beyond the ends), every row at
// once: running sums of the columns. The mean is taken as (sum + r) x floor(65536 /
// (2r + 1)) / 65536, which never exceeds the exact mean.
void blurColumns(const Plane& in, Plane& out, int r) {
    // in and out must be different planes, since a row is read a second time when it leaves the
    // window. r must be at least 1: for r = 0 the factor would be 65536, which does not fit the
    // 16-bit lanes. Example for r = 1: factor 21845, and one full pixel among zeros gives (255 +
    // 1) x 21845 >> 16 = 85.
    const qint64 w = in.width;
    const qint64 h = in.height;
    const unsigned width = unsigned(2 * r + 1);
    const unsigned factor = 65536u / width;
    const auto mean = [&](unsigned sum) { return uchar(((sum + unsigned(r)) * factor) >> 16); };
    // Sums of up to 2r + 1 bytes fit 16 bits while 255 (2r + 1) + r < 65536.
    std::vector<quint16> sums(size_t(w), 0);
    // Adds a row to the column sums or takes it away. The unpacking widens sixteen bytes to two
    // groups of eight 16-bit values, matching sums[x] to sums[x + 7] and sums[x + 8] to sums[x +
    // 15].
    auto add = [&](const uchar* row, bool subtract) {
        qint64 x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            auto* s = reinterpret_cast<__m128i*>(sums.data() + x);
            const __m128i low = _mm_unpacklo_epi8(bytes, zero);
            const __m128i high = _mm_unpackhi_epi8(bytes, zero);
            __m128i s0 = _mm_loadu_si128(s);
            __m128i s1 = _mm_loadu_si128(s + 1);
            s0 = subtract ? _mm_sub_epi16(s0, low) : _mm_add_epi16(s0, low);
            s1 = subtract ? _mm_sub_epi16(s1, high) : _mm_add_epi16(s1, high);
            _mm_storeu_si128(s, s0);
            _mm_storeu_si128(s + 1, s1);
        }
#endif
        for (; x < w; ++x)
            sums[size_t(x)] =
                quint16(subtract ? sums[size_t(x)] - row[x] : sums[size_t(x)] + row[x]);
    };
    // Loads rows 0 to r - 1 only; the main loop adds row r at y = 0, which completes the first
    // window. Rows past the end are left out and so count as zeros.
    for (qint64 y = 0; y < std::min<qint64>(r, h); ++y)
        add(in.row(y), false);
    for (qint64 y = 0; y < h; ++y) {
        // Moves the window to rows y - r to y + r. With r = 2, y = 3 adds row 5 and drops row 0,
        // leaving rows 1 to 5. Between the two calls a sum may hold 2r + 2 rows, which at r = 127
        // is 256 x 255 = 65280 and still fits.
        if (y + r < h)
            add(in.row(y + r), false);
        if (y - r - 1 >= 0)
            add(in.row(y - r - 1), true);
        uchar* o = out.row(y);
        qint64 x = 0;
#if defined(__SSE2__)
        // The same arithmetic as mean(): the unsigned high half of a 16 x 16 bit product is the
        // shift by 16. The results are at most 255, so the saturating pack changes none of them,
        // and vector and plain columns agree.
        const __m128i bias = _mm_set1_epi16(short(r));
        const __m128i scale = _mm_set1_epi16(short(factor));
        for (; x + 16 <= w; x += 16) {
            const auto* s = reinterpret_cast<const __m128i*>(sums.data() + x);
            const __m128i m0 = _mm_mulhi_epu16(_mm_add_epi16(_mm_loadu_si128(s), bias), scale);
            const __m128i m1 = _mm_mulhi_epu16(_mm_add_epi16(_mm_loadu_si128(s + 1), bias), scale);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(m0, m1));
        }
#endif
        for (; x < w; ++x)
            o[x] = mean(sums[size_t(x)]);
    }
}

// Works in 32 x 32 blocks so that the column-wise writes touch a small set of rows at a time,
// which is kinder to the cache than crossing the whole plane for each source row. The std::min
// bounds handle the partial blocks at the right and bottom.
Plane transposed(const Plane& in) {
    Plane out(in.height, in.width);
    constexpr qint64 block = 32;
    for (qint64 y0 = 0; y0 < in.height; y0 += block)
        for (qint64 x0 = 0; x0 < in.width; x0 += block)
            for (qint64 y = y0; y < std::min(y0 + block, in.height); ++y) {
                const uchar* s = in.row(y);
                for (qint64 x = x0; x < std::min(x0 + block, in.width); ++x)
                    out.row(x)[y] = s[x];
            }
    return out;
}

// Three box blurs of radius r over the columns, then over the rows (through the
// transposed mask, so that both run along whole rows).
void blur(QImage& mask, int r) {
    const qint64 w = mask.width();
    const qint64 h = mask.height();
    // The largest radius the 16-bit sums of blurColumns() can hold: 255 x 255 + 127 = 65152 fits,
    // while r = 128 would need 257 x 255 + 128 = 65663.
    r = std::min(r, 127);
    if (r <= 0 || w == 0 || h == 0)
        return;
    Plane a = planeOf(mask);
    for (int turn = 0; turn < 2; ++turn) {
        // Made anew for each turn, because after the first transposition width and height are
        // exchanged. The second transposition restores the mask's own shape, which copyInto()
        // relies on.
        Plane b(a.width, a.height);
        for (int pass = 0; pass < kBlurPasses; ++pass) {
            blurColumns(a, b, r);
            std::swap(a, b);
        }
        a = transposed(a);
    }
    copyInto(mask, a);
}

int colourByte(quint32 colour, int shift) {
    return int((colour >> shift) & 0xFF);
}

// The letters over their outline, both over the shadow, as one premultiplied pixel;
// f, o, s are the coverages of the three layers (0..255).
struct Mixer {
    // Colour components in the range 0..255, not premultiplied; shadowShare is the shadow's
    // opacity as a fraction of 1.
    float fill[3], outline[3], shadow[3]; // blue, green, red
    float shadowShare;

    // Each lower layer gets the share that the layers above leave free. With f = 128 and o = 255,
    // ff is about 0.502 and oo about 0.498, so together they are opaque and the shadow contributes
    // nothing. With f = o = 0, s = 255 and a shadow opacity of 128, alpha is 128.
    QRgb operator()(unsigned f, unsigned o, unsigned s) const {
        const float ff = float(f) * (1.0f / 255.0f);
        const float oo = float(o) * (1.0f / 255.0f) * (1.0f - ff);
        const float a1 = ff + oo;
        const float ss = float(s) * (1.0f / 255.0f) * shadowShare * (1.0f - a1);
        const int alpha = std::min(255, int((a1 + ss) * 255.0f + 0.5f));
        int c[3];
        // Colour and alpha are rounded separately; the cap at alpha keeps the pixel valid as a
        // premultiplied one, where no channel may exceed alpha.
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(alpha, int(fill[k] * ff + outline[k] * oo + shadow[k] * ss + 0.5f));
        return qRgba(c[2], c[1], c[0], alpha);
    }
};

// Which 4 x 4 blocks of a mask hold anything a bilinear reading can reach: a block
// counts when it or one of its eight neighbours holds a pixel other than 0. A turned
// text is mostly empty between and around its letters; this skips those pixels with one
// look-up each.
class Occupancy {
public:
    // Sizes are rounded up, so a mask 10 pixels wide has 3 blocks, the last one partial. The
    // blocks are first marked by their own pixels in a separate array and then spread to their
    // neighbours; spreading in place would let a mark travel on from block to block.
    explicit Occupancy(const QImage& mask)
        : m_width((qint64(mask.width()) + 3) / 4), m_height((qint64(mask.height()) + 3) / 4),
          m_blocks(size_t(m_width * m_height), 0) {
        std::vector<uchar> any(m_blocks.size(), 0);
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* row = mask.constScanLine(y);
            uchar* blocks = any.data() + (y / 4) * m_width;
            for (qint64 b = 0; b < m_width; ++b) {
                const qint64 from = b * 4;
                const qint64 to = std::min<qint64>(from + 4, mask.width());
                uchar seen = 0;
                for (qint64 x = from; x < to; ++x)
                    seen |= row[x];
                blocks[b] |= seen;
            }
        }
        for (qint64 by = 0; by < m_height; ++by)
            for (qint64 bx = 0; bx < m_width; ++bx) {
                if (!any[size_t(by * m_width + bx)])
                    continue;
                for (qint64 ny = std::max<qint64>(by - 1, 0); ny <= std::min(by + 1, m_height - 1);
                     ++ny)
                    for (qint64 nx = std::max<qint64>(bx - 1, 0);
                         nx <= std::min(bx + 1, m_width - 1); ++nx)
                        m_blocks[size_t(ny * m_width + nx)] = 1;
            }
    }

    // False only where the reading at the cursor is certainly 0.
    bool at(const PlacedSampler::Cursor& c) const {
        // The cursor has 32 fractional bits, so column 9.5 falls into block 2. The shift keeps the
        // sign, so positions left of or above the mask stay negative; outside the grid the answer
        // is true, which leaves the decision to the sampler.
        const qint64 x = c.u >> 34; // whole pixels (>> 32), then blocks of 4 (>> 2)
        const qint64 y = c.v >> 34;
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return true;
        return m_blocks[size_t(y * m_width + x)] != 0;
    }

private:
    // Declared before m_blocks because members are initialised in this order and the size of
    // m_blocks is computed from both.
    qint64 m_width;
    qint64 m_height;
    std::vector<uchar> m_blocks;
};

} // namespace

StyledText::StyledText(const QFont& font, const QStringList& lines, qint64 lineHeight,
                       quint32 colour, const TextStyle& style)
    : m_colour(colour), m_style(style) {
    if (!fontsReady())
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Text cannot be drawn without a graphical application"));
    // The limits keep the later sums of widths, offsets and padding well inside int.
    m_style.outlineWidth = std::clamp(m_style.outlineWidth, 1, 10000);
    m_style.shadowSoftness = std::clamp(m_style.shadowSoftness, 0, 10000);
    m_style.shadowOffset = std::clamp(m_style.shadowOffset, -10000, 10000);
    m_style.shadowOpacity = std::clamp(m_style.shadowOpacity, 0, 255);

    QFont pixelFont = MeasuringFont(font);
    // QFont::pixelSize() is -1 for a font set in points; the lower bound keeps the size and the
    // scale derived from it at 1 or more.
    const int pixels = std::max(1, pixelFont.pixelSize());
    // Division rounded up. A font of 1024 pixels keeps scale 1; one of 2500 pixels gets (2500 +
    // 1023) / 1024 = 3 and is laid out at 833 pixels.
    m_scale = (pixels + kLargestRenderedFont - 1) / kLargestRenderedFont;
    if (m_scale > 1)
        pixelFont.setPixelSize(std::max(1, int(std::lround(double(pixels) / m_scale))));
    // Lengths given in own pixels are brought to layer pixels. An outline never shrinks to
    // nothing: width 1 at scale 3 would round to 0 and stays 1. The softness may become 0, which
    // means a hard shadow. The shadow offset is not divided, as it is applied outside the layers.
    m_outlineWidth = std::max(1, int(std::lround(double(m_style.outlineWidth) / m_scale)));
    m_softness = int(std::lround(double(m_style.shadowSoftness) / m_scale));
    const QFontMetricsF metrics(pixelFont);
    const double barHeight = std::max(1.0, std::round(metrics.lineWidth()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& text = lines.at(i);
        // An empty line draws nothing but keeps its place, because the position of a line comes
        // from its index i and not from the lines laid out before it.
        if (text.isEmpty())
            continue;
        QTextLayout layout(text, pixelFont);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            continue;
        // The layers' own pixels: one for every m_scale pixels of the block.
        const double top = std::round(double(i) * double(lineHeight) / m_scale);
        // Written as a negation so that a NaN is refused too. Leaving the loop is enough, since
        // with a fixed line height later lines lie at least as far away.
        if (!(std::abs(top) < kFarthest))
            break;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                // The glyph's bitmap box; the bitmap itself is rendered when a drawing
                // needs it.
                const QRectF box = raw.boundingRect(indexes.at(g));
                // Glyphs without a visible box, such as spaces, are dropped here and take up
                // neither a record nor ink.
                if (!(box.width() > 0 && box.height() > 0))
                    continue;
                // box is relative to the glyph's origin on the baseline. The baseline is rounded
                // by itself before box.y() is added, so glyphs of different heights keep a common
                // baseline instead of being rounded apart.
                const QPoint at(roundToPixel(positions.at(g).x() + box.x()),
                                roundToPixel(top + std::round(positions.at(g).y()) + box.y()));
                const QSize size(int(std::ceil(std::min(box.width(), kFarthest))),
                                 int(std::ceil(std::min(box.height(), kFarthest))));
                m_glyphs.push_back({raw, indexes.at(g), at});
                // A bitmap may come out a pixel larger than its box.
                m_ink |= QRect(at, size + QSize(1, 1));
            }
        }
        // Underline and strikeout over the line's width.
        const double baseline = top + std::round(line.ascent());
        const int width = int(std::ceil(std::min(line.naturalTextWidth(), kFarthest)));
        // Records a bar both for render() and in m_ink; without the latter, frame() could cut the
        // bar off. The bar is at least 1 pixel wide and starts at the line's left edge.
        auto bar = [&](double barTop) {
            const QRect r(0, roundToPixel(barTop), std::max(width, 1), int(barHeight));
            m_bars.push_back(r);
            m_ink |= r;
        };
        if (pixelFont.underline())
            bar(baseline + metrics.underlinePos());
        // strikeOutPos() is measured upwards from the baseline, hence the minus; half the bar's
        // height centres it there.
        if (pixelFont.strikeOut())
            bar(baseline - metrics.strikeOutPos() - barHeight / 2);
    }
}

int StyledText::percentOfFont(int fontPixels, int percent) {
    return int(ShareOf(fontPixels, percent, 100));
}

// The radius is in layer pixels, and 0 means no blur. Softness 10 gives 11 / 3 = 3, a spread of
// about 9 pixels; softness 1 would give 0 and is raised to 1.
int StyledText::blurRadius() const {
    if (!m_style.shadow || m_softness <= 0)
        return 0;
    // Three passes of radius r spread an edge over about 3r pixels.
    return std::max(1, (m_softness + 1) / kBlurPasses);
}

// In layer pixels on each side. An outline of 2 with a shadow of softness 6 (blur radius 2) takes
// 3 + 3 x 2 + 2 = 11.
int StyledText::padding() const {
    // Room for the outline, the blur, and a transparent border for the turned reading.
    return (m_style.outline ? m_outlineWidth + 1 : 0) + kBlurPasses * blurRadius() + 2;
}

// The ink with its padding, in layer pixels: the largest rectangle render() is asked for. Text
// without ink gives an empty rectangle, which the callers take as nothing to draw.
QRect StyledText::frame() const {
    if (m_ink.isEmpty())
        return {};
    const int pad = padding();
    return m_ink.adjusted(-pad, -pad, pad, pad);
}

// From layer pixels to own pixels: at scale 3 the rectangle (-10, 0, 200 x 50) becomes (-30, 0,
// 600 x 150).
QRectF StyledText::ownRect(const QRect& layerRect) const {
    const double s = m_scale;
    return QRectF(layerRect.x() * s, layerRect.y() * s, layerRect.width() * s,
                  layerRect.height() * s);
}

QRectF StyledText::reach() const {
    const QRect f = frame();
    if (f.isEmpty())
        return {};
    QRectF r = ownRect(f);
    if (m_style.shadow) {
        // Applied after ownRect(), because the offset is kept in unscaled pixels.
        const double d = m_style.shadowOffset;
        r = r.united(r.translated(d, d));
    }
    return r;
}

QRect StyledText::regionFor(const QRectF& area, const Placement& placement) const {
    // The letters and outline where the area lies, the shadow's source where the area
    // lies less the offset; with room for growing, blurring and interpolating.
    QRectF needed = placement.ownBounds(area);
    if (m_style.shadow) {
        // The area is shifted before the placement is undone: a picture pixel p shows the shadow
        // belonging to p - d, so the letters that cast it may lie outside the area itself.
        const double d = m_style.shadowOffset;
        needed = needed.united(placement.ownBounds(area.translated(-d, -d)));
    }
    const double s = m_scale;
    needed = QRectF(needed.x() / s, needed.y() / s, needed.width() / s, needed.height() / s);
    const double margin = padding() + 2;
    needed.adjust(-margin, -margin, margin, margin);
    const QRect full = frame();
    // The clipping to the frame is done in double, so that the casts to int below work on values
    // already inside the frame even when the area maps to something enormous. Right and bottom are
    // inclusive, as in QRect, hence the <= in the test.
    const double left = std::max<double>(std::floor(needed.left()), full.left());
    const double top = std::max<double>(std::floor(needed.top()), full.top());
    const double right = std::min<double>(std::ceil(needed.right()), full.right());
    const double bottom = std::min<double>(std::ceil(needed.bottom()), full.bottom());
    if (!(left <= right && top <= bottom))
        return {};
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

// Builds the masks for a non-empty region in layer pixels, all of the region's size, with mask
// pixel (0, 0) at layers.origin. The order matters: glyphs and bars make the fill, the outline
// grows from the finished fill, and the shadow is blurred from the finished outline or, without
// one, from the fill.
StyledText::Layers StyledText::render(const QRect& region) const {
    Layers layers;
    layers.origin = region.topLeft();
    const int masks = 1 + (m_style.outline ? 1 : 0) + (m_style.shadow ? 1 : 0);
    // Computed in 64 bits and checked before anything is allocated; two bytes a pixel are counted
    // on top of the masks. With outline and shadow, 16000 x 16000 pixels count as 1.28 thousand
    // million bytes and are refused.
    if (qint64(region.width()) * region.height() * (masks + 2) > kMostLayerBytes)
        outOfMemory();
    layers.fill = newMask(region.size());
    const qsizetype stride = layers.fill.bytesPerLine();
    uchar* bits = layers.fill.bits();
    for (const Glyph& g : m_glyphs) {
        const QRectF box = g.font.boundingRect(g.index);
        // A cheap test that spares rendering glyphs outside the region. The extra pixel is the
        // same allowance the constructor makes for m_ink, so a bitmap slightly larger than its box
        // is not missed.
        if (!QRect(g.at, QSize(int(std::ceil(box.width())) + 1, int(std::ceil(box.height())) + 1))
                 .intersects(region))
            continue;
        QImage map = g.font.alphaMapForGlyph(g.index, QRawFont::PixelAntialiasing);
        if (map.isNull())
            continue;
        if (map.format() != QImage::Format_Alpha8)
            map.convertTo(QImage::Format_Alpha8);
        // Clipped to both the bitmap and the region, which keeps the two row pointers in bounds.
        // Where they do not meet, the rectangle is empty and the loop runs over no row.
        const QRect part = QRect(g.at, map.size()).intersected(region);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const uchar* s = map.constScanLine(y - g.at.y()) + (part.left() - g.at.x());
            uchar* d = bits + (y - region.top()) * stride + (part.left() - region.left());
            // Coverages are added and capped, so soft edges that meet close up: 100 and 100 give
            // 200, 200 and 100 give 255.
            for (int x = 0; x < part.width(); ++x)
                d[x] = uchar(std::min(255, d[x] + s[x]));
        }
    }
    for (const QRect& bar : m_bars) {
        const QRect part = bar.intersected(region);
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memset(bits + (y - region.top()) * stride + (part.left() - region.left()), 255,
                        size_t(part.width()));
    }
    if (m_style.outline) {
        layers.outline = layers.fill.copy();
        if (layers.outline.isNull())
            outOfMemory();
        // Growing takes maxima that include the pixel itself, so the outline is nowhere weaker
        // than the fill. compose() depends on this when it tests the outline's blocks for both.
        grow(layers.outline, m_outlineWidth);
    }
    if (m_style.shadow) {
        layers.shadow = (m_style.outline ? layers.outline : layers.fill).copy();
        if (layers.shadow.isNull())
            outOfMemory();
        blur(layers.shadow, blurRadius());
    }
    return layers;
}

// Calls sink(x, y, pixel) with a premultiplied colour for the pixels of area that have some
// coverage, row by row and at most once each; pixels without coverage are not reported. area is in
// picture pixels with inclusive edges. The sink gets no coordinates outside area, so the caller
// must choose an area that fits its buffer.
template <class Sink>
void StyledText::compose(const Layers& layers, const Placement& placement, const QRect& area,
                         Sink&& sink) const {
    // The packed colours have red in the lowest byte and blue in bits 16 to 23, so 0x0000FF is
    // pure red; the Mixer's arrays start with blue.
    const Mixer mix{
        {float(colourByte(m_colour, 16)), float(colourByte(m_colour, 8)),
         float(colourByte(m_colour, 0))},
        {float(colourByte(m_style.outlineColour, 16)), float(colourByte(m_style.outlineColour, 8)),
         float(colourByte(m_style.outlineColour, 0))},
        {float(colourByte(m_style.shadowColour, 16)), float(colourByte(m_style.shadowColour, 8)),
         float(colourByte(m_style.shadowColour, 0))},
        float(m_style.shadowOpacity) / 255.0f};
    const bool outline = m_style.outline;
    const bool shadow = m_style.shadow;
    const int d = m_style.shadowOffset;

    // Unturned at a whole-pixel offset every target pixel is one layer pixel: read
    // straight, as the interpolation would give it.
    const QPointF ownOrigin = ownRect(QRect(layers.origin, QSize(1, 1))).topLeft();
    const QPointF corner = placement.toPicture(ownOrigin);
    if (m_scale == 1 && placement.unrotated() && corner.x() == std::floor(corner.x()) &&
        corner.y() == std::floor(corner.y())) {
        const QRect layerRect(QPoint(int(corner.x()), int(corner.y())), layers.fill.size());
        const QRect shadowRect = layerRect.translated(d, d);
        // One stride serves all three masks, since outline and shadow are copies of the fill with
        // the same size and format.
        const qsizetype stride = layers.fill.bytesPerLine();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const bool inRows = y >= layerRect.top() && y <= layerRect.bottom();
            const bool inShadowRows = shadow && y >= shadowRect.top() && y <= shadowRect.bottom();
            if (!inRows && !inShadowRows)
                continue;
            // A null pointer stands for a layer that is switched off or does not reach this row;
            // the column tests below check it before reading. The shadow has its own row range
            // because it is shifted by d.
            const uchar* f =
                inRows ? layers.fill.constBits() + (y - layerRect.top()) * stride : nullptr;
            const uchar* o = inRows && outline
                                 ? layers.outline.constBits() + (y - layerRect.top()) * stride
                                 : nullptr;
            const uchar* s = inShadowRows
                                 ? layers.shadow.constBits() + (y - shadowRect.top()) * stride
                                 : nullptr;
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool inColumns = f && x >= layerRect.left() && x <= layerRect.right();
                const unsigned fv = inColumns ? f[x - layerRect.left()] : 0;
                const unsigned ov = inColumns && o ? o[x - layerRect.left()] : 0;
                const unsigned sv = s && x >= shadowRect.left() && x <= shadowRect.right()
                                        ? s[x - shadowRect.left()]
                                        : 0;
                if ((fv | ov | sv) != 0)
                    sink(x, y, mix(fv, ov, sv));
            }
        }
        return;
    }

    const double scale = m_scale;
    const PlacedSampler fill(layers.fill, ownOrigin, placement, {}, scale);
    // The outline holds the letters, so its blocks stand for both.
    const Occupancy occupied(outline ? layers.outline : layers.fill);
    if (!outline && !shadow) {
        // The letters alone: one reading and one colour per coverage.
        QRgb colours[256];
        for (unsigned f = 0; f < 256; ++f)
            colours[f] = mix(f, 0, 0);
        for (qint64 y = area.top(); y <= area.bottom(); ++y) {
            qint64 first = 0, last = -1;
            if (!fill.span(y, area.left(), area.right(), first, last))
                continue;
            PlacedSampler::Cursor c = fill.cursor(first, y);
            // The cursor moves on in the loop header, so it stays in step with x when an empty
            // block is skipped.
            for (qint64 x = first; x <= last; ++x, c.next()) {
                if (!occupied.at(c))
                    continue;
                const unsigned f = fill.alphaAt(c);
                if (f != 0)
                    sink(x, y, colours[f]);
            }
        }
        return;
    }
    std::optional<PlacedSampler> outlineSampler;
    if (outline)
        outlineSampler.emplace(layers.outline, ownOrigin, placement, QPointF(), scale);
    std::optional<PlacedSampler> shadowSampler;
    if (shadow)
        shadowSampler.emplace(layers.shadow, ownOrigin, placement, QPointF(d, d), scale);
    for (qint64 y = area.top(); y <= area.bottom(); ++y) {
        qint64 f1 = 0, f2 = -1, s1 = 0, s2 = -1;
        const bool hasFill = fill.span(y, area.left(), area.right(), f1, f2);
        const bool hasShadow =
            shadowSampler && shadowSampler->span(y, area.left(), area.right(), s1, s2);
        if (!hasFill && !hasShadow)
            continue;
        // The union of both spans. Where they do not overlap, the pixels between them are visited
        // too, but the tests on f1..f2 and s1..s2 give them no coverage.
        const qint64 first = hasFill ? (hasShadow ? std::min(f1, s1) : f1) : s1;
        const qint64 last = hasFill ? (hasShadow ? std::max(f2, s2) : f2) : s2;
        // Both cursors start at the common first column, which may lie outside a layer's own span;
        // they are advanced there but not read. Without a shadow, cs is a mere placeholder.
        PlacedSampler::Cursor cf = fill.cursor(first, y);
        PlacedSampler::Cursor cs =
            shadowSampler ? shadowSampler->cursor(first, y) : PlacedSampler::Cursor();
        for (qint64 x = first; x <= last; ++x, cf.next(), cs.next()) {
            const bool inFill = hasFill && x >= f1 && x <= f2 && occupied.at(cf);
            const unsigned fv = inFill ? fill.alphaAt(cf) : 0;
            // The fill's cursor is valid for the outline as well: both samplers have the same
            // origin, placement, scale and zero offset, and their masks have the same size. The
            // shadow is shifted and needs a cursor of its own.
            const unsigned ov = inFill && outlineSampler ? outlineSampler->alphaAt(cf) : 0;
            const unsigned sv = hasShadow && x >= s1 && x <= s2 ? shadowSampler->alphaAt(cs) : 0;
            if ((fv | ov | sv) != 0)
                sink(x, y, mix(fv, ov, sv));
        }
    }
}

void StyledText::draw(QImage& target, const Placement& placement, quint8 opacity) const {
    // Done before the early returns, so the picture is converted to the 24-bit format even when
    // nothing is drawn; the sink below writes 3 bytes a pixel.
    if (!target.isNull() && target.format() != QImage::Format_BGR888)
        target.convertTo(QImage::Format_BGR888);
    if (target.isNull() || m_ink.isEmpty() || opacity == 0)
        return;
    // Only what can land on the picture is built.
    const QRect region =
        regionFor(QRectF(-2, -2, target.width() + 4.0, target.height() + 4.0), placement);
    if (region.isEmpty())
        return;
    const Layers layers = render(region);
    QRect area = placement.pictureBounds(ownRect(region));
    if (m_style.shadow)
        area = area.united(area.translated(m_style.shadowOffset, m_style.shadowOffset));
    // This clipping is what allows the sink to write without a bounds check.
    area = area.intersected(target.rect());
    if (area.isEmpty())
        return;
    const unsigned t = opacity;
    const qsizetype stride = target.bytesPerLine();
    // Fetched once before the loop, since bits() on a shared QImage first makes a private copy.
    uchar* bits = target.bits();
    compose(layers, placement, area, [&](qint64 x, qint64 y, QRgb p) {
        uchar* px = bits + y * stride + 3 * x;
        const unsigned a = qAlpha(p);
        px[0] = BlendPremultipliedChannel(qBlue(p), a, px[0], t);
        px[1] = BlendPremultipliedChannel(qGreen(p), a, px[1], t);
        px[2] = BlendPremultipliedChannel(qRed(p), a, px[2], t);
    });
}

// Renders the whole text rather than a visible part. The placement is moved to (0, 0), so the
// returned corner is relative to the placement's position and the stamp does not depend on where
// it will be used. Text without ink gives an empty stamp.
WatermarkStamp StyledText::stamp(const Placement& placement) const {
    const QRect full = frame();
    if (full.isEmpty())
        return {};
    const Placement origin = placement.movedTo(QPointF(0, 0));
    QRect area = origin.pictureBounds(ownRect(full));
    if (m_style.shadow)
        area = area.united(area.translated(m_style.shadowOffset, m_style.shadowOffset));
    // At 4 bytes a pixel the limit is reached exactly by 16384 x 16384 pixels, which still passes.
    if (qint64(area.width()) * area.height() * 4 > kMostLayerBytes)
        outOfMemory();
    const Layers layers = render(full);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        outOfMemory();
    // compose() skips pixels without coverage, so they have to be transparent beforehand.
    image.fill(0);
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // Stores the mixed pixel as it is, because the Mixer's result is already premultiplied like
    // the image. area may begin at negative coordinates, so its corner is subtracted to get image
    // positions.
    compose(layers, origin, area, [&](qint64 x, qint64 y, QRgb p) {
        reinterpret_cast<QRgb*>(bits + (y - area.top()) * stride)[x - area.left()] = p;
    });
    return WatermarkStamp(std::move(image), area.topLeft());
}

} // namespace tessarin
