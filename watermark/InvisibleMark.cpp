#include "watermark/InvisibleMark.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessarin {

namespace {

// --- The code ------------------------------------------------------------------------

constexpr int Cells = 32;                // cells along a side of the tile
constexpr int CellCount = Cells * Cells; // 1024
constexpr int CharBits = 6;
constexpr int IdBits = MarkIdentifierMaximum * CharBits; // 60
constexpr int CrcBits = 24;
constexpr int PayloadBits = IdBits + CrcBits; // 84
constexpr int Memory = 6;                     // constraint length 7
constexpr int Rate = 3;
constexpr int CodedBits = (PayloadBits + Memory) * Rate; // 270
constexpr unsigned Polynomials[Rate] = {0133, 0171, 0165};
constexpr double SyncWeight = 0.6;
constexpr double PayloadWeight = 0.8;

const char CharSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"; // codes 1..37, 0 ends

int charCode(QChar c) {
    for (int i = 0; CharSet[i]; ++i)
        if (c == QLatin1Char(CharSet[i]))
            return i + 1;
    return -1;
}

std::uint32_t crc24(const std::vector<int>& bits, int count) {
    std::uint32_t crc = 0xB704CE;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t in = std::uint32_t(bits[i] & 1) << 23;
        crc ^= in;
        crc <<= 1;
        if (crc & 0x1000000)
            crc ^= 0x1864CFB;
    }
    return crc & 0xFFFFFF;
}

std::vector<int> payloadBits(const QString& identifier) {
    std::vector<int> bits(PayloadBits, 0);
    for (int i = 0; i < identifier.size(); ++i) {
        const int code = charCode(identifier.at(i));
        for (int b = 0; b < CharBits; ++b)
            bits[i * CharBits + b] = (code >> (CharBits - 1 - b)) & 1;
    }
    const std::uint32_t crc = crc24(bits, IdBits);
    for (int b = 0; b < CrcBits; ++b)
        bits[IdBits + b] = int((crc >> (CrcBits - 1 - b)) & 1);
    return bits;
}

int parity(unsigned v) {
    return __builtin_parity(v);
}

std::vector<int> encodeBits(const std::vector<int>& payload) {
    std::vector<int> coded;
    coded.reserve(CodedBits);
    unsigned state = 0;
    for (int i = 0; i < PayloadBits + Memory; ++i) {
        const int bit = i < PayloadBits ? payload[i] : 0;
        state = ((state << 1) | unsigned(bit)) & 0x7F;
        for (unsigned p : Polynomials)
            coded.push_back(parity(state & p));
    }
    return coded;
}

// Soft-decision Viterbi decoding (correlation metric: soft > 0 says bit 1).
std::vector<int> decodeBits(const std::vector<double>& soft) {
    constexpr int States = 1 << Memory;
    const int steps = PayloadBits + Memory;
    std::vector<double> metric(States, -1e300), next(States);
    metric[0] = 0;
    std::vector<std::array<std::uint8_t, States>> from(steps);
    for (int t = 0; t < steps; ++t) {
        std::fill(next.begin(), next.end(), -1e300);
        for (int s = 0; s < States; ++s) {
            if (metric[s] <= -1e299)
                continue;
            for (int bit = 0; bit < 2; ++bit) {
                if (t >= PayloadBits && bit)
                    continue;
                const unsigned reg = ((unsigned(s) << 1) | unsigned(bit)) & 0x7F;
                double m = metric[s];
                for (int k = 0; k < Rate; ++k)
                    m += parity(reg & Polynomials[k]) ? soft[t * Rate + k] : -soft[t * Rate + k];
                const int ns = int(reg & (States - 1));
                if (m > next[ns]) {
                    next[ns] = m;
                    from[t][ns] = std::uint8_t(s);
                }
            }
        }
        metric.swap(next);
    }
    std::vector<int> bits(steps);
    int s = 0;
    for (int t = steps - 1; t >= 0; --t) {
        bits[t] = s & 1;
        s = from[t][s];
    }
    bits.resize(PayloadBits);
    return bits;
}

// The identifier of decoded bits, empty unless the CRC holds and the form is valid.
QString identifierOf(const std::vector<int>& bits) {
    std::uint32_t crc = 0;
    for (int b = 0; b < CrcBits; ++b)
        crc = (crc << 1) | std::uint32_t(bits[IdBits + b]);
    if (crc != crc24(bits, IdBits))
        return QString();
    QString id;
    bool ended = false;
    for (int i = 0; i < MarkIdentifierMaximum; ++i) {
        int code = 0;
        for (int b = 0; b < CharBits; ++b)
            code = (code << 1) | bits[i * CharBits + b];
        if (code == 0) {
            ended = true;
            continue;
        }
        if (ended || code > 37)
            return QString();
        id += QLatin1Char(CharSet[code - 1]);
    }
    return id;
}

// --- The tile ------------------------------------------------------------------------

// A fixed pseudo-random sequence (splitmix64), the same on every system.
struct Sequence {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

struct Layout {
    std::array<float, CellCount> sync;   // +-1
    std::array<float, CellCount> sign;   // +-1
    std::array<int, CellCount> codedBit; // which coded bit a cell carries
};

const Layout& layout() {
    static const Layout l = [] {
        Layout l{};
        Sequence seq{0x54455353'4D41524Bull};
        for (int c = 0; c < CellCount; ++c) {
            l.sync[c] = (seq.next() >> 63) ? 1.f : -1.f;
            l.sign[c] = (seq.next() >> 63) ? 1.f : -1.f;
        }
        std::array<int, CellCount> order;
        for (int c = 0; c < CellCount; ++c)
            order[c] = c;
        for (int c = CellCount - 1; c > 0; --c)
            std::swap(order[c], order[int(seq.next() % std::uint64_t(c + 1))]);
        for (int j = 0; j < CellCount; ++j)
            l.codedBit[order[j]] = j % CodedBits;
        return l;
    }();
    return l;
}

std::array<float, CellCount> cellValues(const QString& identifier) {
    const Layout& l = layout();
    const std::vector<int> coded = encodeBits(payloadBits(identifier));
    std::array<float, CellCount> cells;
    for (int c = 0; c < CellCount; ++c)
        cells[c] = float(SyncWeight * l.sync[c] +
                         PayloadWeight * l.sign[c] * (coded[l.codedBit[c]] ? 1 : -1));
    return cells;
}

// The smooth pattern at tile position (tx, ty) in cells: bilinear between the cell values
// at the integer positions, wrapping around.
float patternAt(const float* cells, double tx, double ty) {
    const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
    const double fx = tx - x0, fy = ty - y0;
    auto at = [cells](int x, int y) {
        return cells[((y % Cells + Cells) % Cells) * Cells + ((x % Cells + Cells) % Cells)];
    };
    return float((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)));
}

// Odd, so that the tile never lines up with the 8 x 8 blocks of a JPEG coder, whose edges
// would otherwise fold into the reading as one strong false pattern.
int tilePixels(int width, int height) {
    const double cell = std::max(4.0, std::max(width, height) / 400.0);
    return int(std::lround(Cells * cell)) | 1;
}

// --- Pixels --------------------------------------------------------------------------

// Bytes a pixel and where its colour bytes are: 1 (grey), 3 or 4 (the 4th alpha or unused).
bool directFormat(QImage::Format f) {
    return f == QImage::Format_BGR888 || f == QImage::Format_RGB888 || f == QImage::Format_RGB32 ||
           f == QImage::Format_ARGB32 || f == QImage::Format_Grayscale8;
}

void makeDirect(QImage& bitmap) {
    if (directFormat(bitmap.format()))
        return;
    bitmap = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_BGR888);
}

int bytesPerPixel(QImage::Format f) {
    switch (f) {
    case QImage::Format_Grayscale8:
        return 1;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
        return 3;
    default:
        return 4;
    }
}

// Lightness of one pixel (weights 77/150/29 of 256; order-free for the green's middle).
inline int lightnessAt(const uchar* p, int bpp, bool rgbOrder) {
    if (bpp == 1)
        return p[0];
    const int b = rgbOrder ? p[2] : p[0];
    const int r = rgbOrder ? p[0] : p[2];
    return (r * 77 + p[1] * 150 + b * 29) >> 8;
}

constexpr int MaskBlock = 8;
// A band of at least this many pixels for each thread, at most MaxBands threads.
constexpr std::size_t BandPixels = 4'000'000;
constexpr int MaxBands = 4;
// Below MaskFlat (levels between quarters of a block) a block is flat or a clean gradient,
// where even one level would show as a pattern: the mark fades out to nothing there; up to
// MaskQuiet it grows to MaskFloor, up to MaskActivity to the full amplitude.
constexpr double MaskFloor = 0.45;
constexpr double MaskFlat = 0.2;
constexpr double MaskQuiet = 1.0;
constexpr double MaskActivity = 6.0;

// The activity of every 8 x 8 block at the scale of the mark's cells, where a pattern would
// be seen: the differences of the means of its four 4 x 4 quarters (of the green or grey
// bytes, every second column), in levels. Pixel noise averages out; texture, edges and
// detail stay. Rows of blocks y0 to y1.
void blockActivity(const QImage& bitmap, int bpp, int blocksX, int by0, int by1, float* act) {
    const int w = bitmap.width(), h = bitmap.height();
    const int g = bpp == 1 ? 0 : 1;
    std::vector<int> sums(std::size_t(blocksX) * 4);
    for (int by = by0; by < by1; ++by) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < MaskBlock; ++r) {
            const uchar* line = bitmap.constScanLine(std::min(h - 1, by * MaskBlock + r)) + g;
            const int half = r < MaskBlock / 2 ? 0 : 2;
            // Whole blocks straight, the last one with its columns kept inside the row.
            const int whole = w / MaskBlock;
            const std::size_t step = std::size_t(bpp) * 2;
            int* q = sums.data() + half;
            const uchar* p = line;
            for (int bx = 0; bx < whole; ++bx, q += 4, p += step * 4) {
                q[0] += p[0] + p[step];
                q[1] += p[2 * step] + p[3 * step];
            }
            for (int bx = whole; bx < blocksX; ++bx, q += 4) {
                const int x0 = bx * MaskBlock;
                for (int k = 0; k < 4; k += 2) {
                    q[0] += line[std::size_t(std::min(w - 1, x0 + k)) * bpp];
                    q[1] += line[std::size_t(std::min(w - 1, x0 + 4 + k)) * bpp];
                }
            }
        }
        for (int bx = 0; bx < blocksX; ++bx) {
            const int* q = sums.data() + std::size_t(bx) * 4; // 8 samples a quarter
            const int d = std::abs(q[0] - q[1]) + std::abs(q[2] - q[3]) + std::abs(q[0] - q[2]) +
                          std::abs(q[1] - q[3]);
            act[std::size_t(by) * blocksX + bx] = float(d) / 16.f;
        }
    }
}

// The masking of every block, 0..16 (16 = full amplitude) from its activity, the smaller
// of its own and its neighbours' mean (a busy block beside a flat one stays gentle):
// nothing on flat areas and clean gradients, a fraction on quiet ones (a sky with noise),
// full on busy ones.
std::vector<int> blockMask(const std::vector<float>& act, int blocksX, int blocksY) {
    // The neighbours' mean by a separable 3 x 3 sum (fewer at the edges).
    std::vector<float> across(act.size());
    for (int by = 0; by < blocksY; ++by) {
        const float* a = act.data() + std::size_t(by) * blocksX;
        float* o = across.data() + std::size_t(by) * blocksX;
        for (int bx = 0; bx < blocksX; ++bx)
            o[bx] = a[bx] + (bx > 0 ? a[bx - 1] : 0.f) + (bx + 1 < blocksX ? a[bx + 1] : 0.f);
    }
    std::vector<int> mask(act.size());
    for (int by = 0; by < blocksY; ++by) {
        const float* up = across.data() + std::size_t(std::max(0, by - 1)) * blocksX;
        const float* mid = across.data() + std::size_t(by) * blocksX;
        const float* down = across.data() + std::size_t(std::min(blocksY - 1, by + 1)) * blocksX;
        const int rows = 1 + (by > 0) + (by + 1 < blocksY);
        const float* own = act.data() + std::size_t(by) * blocksX;
        int* out = mask.data() + std::size_t(by) * blocksX;
        for (int bx = 0; bx < blocksX; ++bx) {
            const int columns = 1 + (bx > 0) + (bx + 1 < blocksX);
            const float sum =
                mid[bx] + (by > 0 ? up[bx] : 0.f) + (by + 1 < blocksY ? down[bx] : 0.f);
            const double a = std::min(own[bx], sum / float(rows * columns));
            const double m =
                a < MaskQuiet
                    ? MaskFloor * std::clamp((a - MaskFlat) / (MaskQuiet - MaskFlat), 0.0, 1.0)
                    : std::min(1.0, MaskFloor + (1 - MaskFloor) * (a - MaskQuiet) /
                                                    (MaskActivity - MaskQuiet));
            out[bx] = int(m * 16 + 0.5);
        }
    }
    return mask;
}

// line[i] += round(rep[i] * wt[i] / 1024), saturated; |rep * wt| stays below 2^15.
void addRow(uchar* line, const std::int16_t* rep, const std::int16_t* wt, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(512);
    for (; i + 16 <= n; i += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + i));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rep + i + 8));
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + i));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + i + 8));
        const __m128i d0 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(r0, w0), half), 10);
        const __m128i d1 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(r1, w1), half), 10);
        const __m128i p0 = _mm_add_epi16(_mm_unpacklo_epi8(px, zero), d0);
        const __m128i p1 = _mm_add_epi16(_mm_unpackhi_epi8(px, zero), d1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packus_epi16(p0, p1));
    }
#endif
    for (; i < n; ++i) {
        const int v = line[i] + ((rep[i] * wt[i] + 512) >> 10);
        line[i] = uchar(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// --- Fourier transform ---------------------------------------------------------------

using Complex = std::complex<float>;

void fft(Complex* a, int n, bool inverse) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / len * (inverse ? 1 : -1);
        const Complex wl(float(std::cos(angle)), float(std::sin(angle)));
        for (int i = 0; i < n; i += len) {
            Complex w(1, 0);
            for (int k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

void fft2(std::vector<Complex>& a, int w, int h, bool inverse) {
    for (int y = 0; y < h; ++y)
        fft(a.data() + std::size_t(y) * w, w, inverse);
    std::vector<Complex> col(h);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            col[y] = a[std::size_t(y) * w + x];
        fft(col.data(), h, inverse);
        for (int y = 0; y < h; ++y)
            a[std::size_t(y) * w + x] = col[y];
    }
}

int powerOfTwoBelow(int n) {
    int p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

// --- Detection -----------------------------------------------------------------------

constexpr int Bins = Cells * 4; // fold resolution: four bins a cell

struct Plane {
    int w = 0, h = 0;
    std::vector<float> v;
    float& at(int x, int y) { return v[std::size_t(y) * w + x]; }
    float at(int x, int y) const { return v[std::size_t(y) * w + x]; }
};

// The lightness averaged over factor x factor blocks.
Plane lightnessPlane(const QImage& bitmap, int factor) {
    const int bpp = bytesPerPixel(bitmap.format());
    const bool rgbOrder = bitmap.format() == QImage::Format_RGB888;
    Plane p;
    p.w = bitmap.width() / factor;
    p.h = bitmap.height() / factor;
    p.v.assign(std::size_t(p.w) * p.h, 0.f);
    std::vector<int> sum(p.w);
    for (int y = 0; y < p.h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int k = 0; k < factor; ++k) {
            const uchar* line = bitmap.constScanLine(y * factor + k);
            for (int x = 0; x < p.w; ++x) {
                const uchar* q = line + std::size_t(x) * factor * bpp;
                int s = 0;
                for (int j = 0; j < factor; ++j, q += bpp)
                    s += lightnessAt(q, bpp, rgbOrder);
                sum[x] += s;
            }
        }
        const float scale = 1.f / float(factor * factor);
        for (int x = 0; x < p.w; ++x)
            p.at(x, y) = float(sum[x]) * scale;
    }
    return p;
}

// Box mean of radius r (separable, edges clamped).
Plane boxMean(const Plane& in, int r) {
    Plane tmp = in, out = in;
    std::vector<double> acc;
    for (int y = 0; y < in.h; ++y) {
        double s = 0;
        auto v = [&](int x) { return in.at(std::clamp(x, 0, in.w - 1), y); };
        for (int x = -r; x <= r; ++x)
            s += v(x);
        for (int x = 0; x < in.w; ++x) {
            tmp.at(x, y) = float(s / (2 * r + 1));
            s += v(x + r + 1) - v(x - r);
        }
    }
    for (int x = 0; x < in.w; ++x) {
        double s = 0;
        auto v = [&](int y) { return tmp.at(x, std::clamp(y, 0, in.h - 1)); };
        for (int y = -r; y <= r; ++y)
            s += v(y);
        for (int y = 0; y < in.h; ++y) {
            out.at(x, y) = float(s / (2 * r + 1));
            s += v(y + r + 1) - v(y - r);
        }
    }
    return out;
}

// The fine residual of the lightness, normalised by its local strength.
Plane whitenedResidual(const Plane& y) {
    Plane mean = boxMean(y, 4);
    Plane r = y;
    for (std::size_t i = 0; i < r.v.size(); ++i)
        r.v[i] -= mean.v[i];
    Plane sq = r;
    for (float& v : sq.v)
        v *= v;
    sq = boxMean(sq, 8);
    for (std::size_t i = 0; i < r.v.size(); ++i)
        r.v[i] = std::clamp(r.v[i] / std::sqrt(sq.v[i] + 1.f), -3.f, 3.f);
    return r;
}

struct Autocorrelation {
    int w = 0, h = 0;
    std::vector<float> a; // normalised: a(0,0) = 1
    float at(double lx, double ly) const {
        const int x0 = int(std::floor(lx)), y0 = int(std::floor(ly));
        const double fx = lx - x0, fy = ly - y0;
        auto v = [this](int x, int y) {
            return a[std::size_t((y % h + h) % h) * w + std::size_t((x % w + w) % w)];
        };
        return float((1 - fy) * ((1 - fx) * v(x0, y0) + fx * v(x0 + 1, y0)) +
                     fy * ((1 - fx) * v(x0, y0 + 1) + fx * v(x0 + 1, y0 + 1)));
    }
};

Autocorrelation autocorrelation(const Plane& r) {
    Autocorrelation ac;
    ac.w = powerOfTwoBelow(std::min(r.w, 1024));
    ac.h = powerOfTwoBelow(std::min(r.h, 1024));
    const int ox = (r.w - ac.w) / 2, oy = (r.h - ac.h) / 2;
    std::vector<Complex> f(std::size_t(ac.w) * ac.h);
    for (int y = 0; y < ac.h; ++y)
        for (int x = 0; x < ac.w; ++x)
            f[std::size_t(y) * ac.w + x] = r.at(ox + x, oy + y);
    fft2(f, ac.w, ac.h, false);
    for (Complex& c : f)
        c = std::norm(c);
    fft2(f, ac.w, ac.h, true);
    ac.a.resize(f.size());
    const float zero = std::max(1e-9f, f[0].real());
    for (std::size_t i = 0; i < f.size(); ++i)
        ac.a[i] = f[i].real() / zero;
    return ac;
}

// The strength of a square period p in the autocorrelation.
double periodScore(const Autocorrelation& ac, double p) {
    double s = 0;
    int n = 0;
    const double hx = ac.w / 2.0 - 1, hy = ac.h / 2.0 - 1;
    const std::pair<double, double> lags[] = {{p, 0}, {0, p}, {p, p}, {p, -p}};
    for (auto [lx, ly] : lags)
        if (std::abs(lx) <= hx && std::abs(ly) <= hy) {
            s += ac.at(lx, ly);
            ++n;
        }
    return n ? s / n : 0;
}

// The folded residual: its mean in each of Bins x Bins positions of the tile.
std::vector<float> fold(const Plane& r, double period, int step) {
    std::vector<double> sum(Bins * Bins, 0.0);
    std::vector<int> count(Bins * Bins, 0);
    std::vector<int> bx(r.w);
    for (int x = 0; x < r.w; ++x) {
        const double t = (x + 0.5) / period;
        bx[x] = std::min(Bins - 1, int((t - std::floor(t)) * Bins));
    }
    for (int y = 0; y < r.h; y += step) {
        const double t = (y + 0.5) / period;
        const int by = std::min(Bins - 1, int((t - std::floor(t)) * Bins));
        const float* row = r.v.data() + std::size_t(y) * r.w;
        double* srow = sum.data() + by * Bins;
        int* crow = count.data() + by * Bins;
        for (int x = 0; x < r.w; x += step) {
            srow[bx[x]] += row[x];
            ++crow[bx[x]];
        }
    }
    std::vector<float> folded(Bins * Bins);
    for (int i = 0; i < Bins * Bins; ++i)
        folded[i] = count[i] ? float(sum[i] / count[i]) : 0.f;
    return folded;
}

const std::vector<Complex>& syncSpectrum() {
    static const std::vector<Complex> spectrum = [] {
        std::vector<Complex> t(Bins * Bins);
        const Layout& l = layout();
        double mean = 0;
        for (int y = 0; y < Bins; ++y)
            for (int x = 0; x < Bins; ++x) {
                const float v = patternAt(l.sync.data(), x / 4.0, y / 4.0);
                t[y * Bins + x] = v;
                mean += v;
            }
        mean /= Bins * Bins;
        for (Complex& c : t)
            c -= float(mean);
        fft2(t, Bins, Bins, false);
        for (Complex& c : t)
            c = std::conj(c);
        return t;
    }();
    return spectrum;
}

struct Alignment {
    int ox = 0, oy = 0;
    double sharpness = 0; // the correlation peak over the spread of the rest
};

Alignment align(const std::vector<float>& folded) {
    std::vector<Complex> f(folded.begin(), folded.end());
    fft2(f, Bins, Bins, false);
    const std::vector<Complex>& s = syncSpectrum();
    for (int i = 0; i < Bins * Bins; ++i)
        f[i] *= s[i];
    fft2(f, Bins, Bins, true);
    double sum = 0, sq = 0, best = -1e300;
    Alignment a;
    for (int i = 0; i < Bins * Bins; ++i) {
        const double v = f[i].real();
        sum += v;
        sq += v * v;
        if (v > best) {
            best = v;
            a.ox = i % Bins;
            a.oy = i / Bins;
        }
    }
    const double n = Bins * Bins, mean = sum / n;
    const double sd = std::sqrt(std::max(1e-30, sq / n - mean * mean));
    a.sharpness = (best - mean) / sd;
    return a;
}

// The identifier the folded residual holds at the alignment, and its confidence.
MarkReading readFolded(const std::vector<float>& folded, const Alignment& a) {
    const Layout& l = layout();
    std::array<double, CellCount> cell;
    for (int cy = 0; cy < Cells; ++cy)
        for (int cx = 0; cx < Cells; ++cx) {
            double s = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int bx = ((cx * 4 + a.ox + dx) % Bins + Bins) % Bins;
                    const int by = ((cy * 4 + a.oy + dy) % Bins + Bins) % Bins;
                    s += (4 - std::abs(dx)) * (4 - std::abs(dy)) * folded[by * Bins + bx];
                }
            cell[cy * Cells + cx] = s;
        }
    // The synchronisation chips' share taken out, what is left weighs the code bits.
    double syncGain = 0;
    for (int c = 0; c < CellCount; ++c)
        syncGain += cell[c] * l.sync[c];
    syncGain /= CellCount;
    std::vector<double> soft(CodedBits, 0.0);
    for (int c = 0; c < CellCount; ++c)
        soft[l.codedBit[c]] += (cell[c] - syncGain * l.sync[c]) * l.sign[c];
    MarkReading reading;
    const std::vector<int> bits = decodeBits(soft);
    const QString id = identifierOf(bits);
    if (id.isEmpty())
        return reading;
    const std::vector<int> coded = encodeBits(bits);
    double dot = 0, norm = 0;
    for (int k = 0; k < CodedBits; ++k) {
        dot += soft[k] * (coded[k] ? 1 : -1);
        norm += soft[k] * soft[k];
    }
    reading.identifier = id;
    reading.confidence = norm > 0 ? std::clamp(dot / std::sqrt(norm * CodedBits), 0.0, 1.0) : 0;
    return reading;
}

constexpr int MaxAttempts = 5;

} // namespace

bool isMarkIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.size() > MarkIdentifierMaximum)
        return false;
    for (QChar c : identifier)
        if (charCode(c) < 0)
            return false;
    return true;
}

double markAmplitude(int strength) {
    return 0.6 * std::clamp(strength, MarkStrengthMinimum, MarkStrengthMaximum) + 0.6;
}

void embedInvisibleMark(QImage& bitmap, const QString& identifier, int strength) {
    if (!isMarkIdentifier(identifier))
        throw std::invalid_argument("not a mark identifier");
    if (bitmap.isNull())
        return;
    makeDirect(bitmap);
    const int w = bitmap.width(), h = bitmap.height();
    const int bpp = bytesPerPixel(bitmap.format());
    const int colours = bpp == 1 ? 1 : 3;

    // The tile in 1/64 levels of the unit amplitude, one entry a byte of a pixel (0 for an
    // alpha or unused byte); only as far as the picture reaches, so a long narrow picture
    // costs no whole tile of its long side squared.
    const std::array<float, CellCount> cells = cellValues(identifier);
    const int tile = tilePixels(w, h);
    const int tileW = std::min(tile, w), tileH = std::min(tile, h);
    const double amplitude = markAmplitude(strength);
    const std::size_t tileBytes = std::size_t(tileW) * bpp;
    std::vector<std::int16_t> pattern(tileBytes * tileH, 0);
    // Bilinear is separable: the cell rows interpolated along x once, then mixed per row.
    std::vector<int> cellOf(tile);
    std::vector<float> fraction(tile);
    for (int i = 0; i < tile; ++i) {
        const double t = (i + 0.5) * Cells / tile;
        cellOf[i] = int(t) % Cells;
        fraction[i] = float(t - std::floor(t));
    }
    std::vector<float> along(std::size_t(Cells) * tileW);
    for (int cy = 0; cy < Cells; ++cy)
        for (int x = 0; x < tileW; ++x) {
            const float* row = cells.data() + cy * Cells;
            along[std::size_t(cy) * tileW + x] =
                (1 - fraction[x]) * row[cellOf[x]] + fraction[x] * row[(cellOf[x] + 1) % Cells];
        }
    const float scale = float(64 * amplitude);
    for (int y = 0; y < tileH; ++y) {
        const float* a = along.data() + std::size_t(cellOf[y]) * tileW;
        const float* b = along.data() + std::size_t((cellOf[y] + 1) % Cells) * tileW;
        const float fy = fraction[y];
        std::int16_t* out = pattern.data() + std::size_t(y) * tileBytes;
        for (int x = 0; x < tileW; ++x) {
            const auto v = std::int16_t(std::lround(scale * ((1 - fy) * a[x] + fy * b[x])));
            for (int c = 0; c < colours; ++c)
                out[std::size_t(x) * bpp + c] = v;
        }
    }

    const int blocksX = (w + MaskBlock - 1) / MaskBlock;
    const int blocksY = (h + MaskBlock - 1) / MaskBlock;
    const int bands =
        std::min(MaxBands, std::clamp(int(std::size_t(w) * h / BandPixels), 1,
                                      int(std::max(1u, std::thread::hardware_concurrency()))));
    auto inBands = [bands](int count, const std::function<void(int, int)>& work) {
        std::vector<std::thread> helpers;
        for (int b = 1; b < bands; ++b)
            helpers.emplace_back(work, count * b / bands, count * (b + 1) / bands);
        work(0, count / bands);
        for (std::thread& t : helpers)
            t.join();
    };
    std::vector<float> activity(std::size_t(blocksX) * blocksY);
    inBands(blocksY,
            [&](int b0, int b1) { blockActivity(bitmap, bpp, blocksX, b0, b1, activity.data()); });
    const std::vector<int> mask = blockMask(activity, blocksX, blocksY);

    // Each row: the pattern, tile after tile, times the mask of its block (0..16), added with
    // saturation. A large picture is done in bands on a few threads of its own, each band
    // its rows; the bitmap is detached once before.
    const std::size_t rowBytes = std::size_t(w) * bpp;
    uchar* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    auto band = [&](int y0, int y1) {
        std::vector<std::int16_t> weight(rowBytes, 0);
        for (int y = y0; y < y1; ++y) {
            if (y % MaskBlock == 0 || y == y0) {
                const int* m = mask.data() + std::size_t(y / MaskBlock) * blocksX;
                const std::size_t blockBytes = std::size_t(MaskBlock) * bpp;
                for (std::size_t i = 0, b = 0; i < rowBytes; i += blockBytes, ++b)
                    std::fill_n(weight.begin() + i, std::min(blockBytes, rowBytes - i),
                                std::int16_t(m[b]));
            }
            const std::int16_t* prow = pattern.data() + std::size_t(y % tile) * tileBytes;
            uchar* line = bits + stride * y;
            for (std::size_t i = 0; i < rowBytes; i += std::size_t(tile) * bpp)
                addRow(line + i, prow, weight.data() + i, std::min(tileBytes, rowBytes - i));
        }
    };
    inBands(h, band);
}

MarkReading detectInvisibleMark(const QImage& source) {
    MarkReading none;
    if (source.isNull() || source.width() < 32 || source.height() < 32)
        return none;
    QImage bitmap = source;
    makeDirect(bitmap);
    const int longSide = std::max(bitmap.width(), bitmap.height());
    const int factor = std::max(1, longSide / 1024);
    const Plane residual = whitenedResidual(lightnessPlane(bitmap, factor));
    if (residual.w < 32 || residual.h < 32)
        return none;
    const Autocorrelation ac = autocorrelation(residual);

    // Candidate periods: the tile as written (no scale) first, then the strongest local
    // maxima of the autocorrelation's period score.
    std::vector<double> candidates;
    candidates.push_back(double(tilePixels(bitmap.width(), bitmap.height())) / factor);
    const double longDet = std::max(residual.w, residual.h);
    const double lowest = std::max(16.0, longDet / 16);
    const double highest = std::max(ac.w, ac.h) / 2.0 - 2;
    std::vector<std::pair<double, double>> peaks; // score, period
    double previous = -1e9, current = -1e9;
    for (double p = lowest; p <= highest + 0.25; p += 0.25) {
        const double next = periodScore(ac, p);
        if (current > previous && current >= next && p - 0.25 >= lowest)
            peaks.push_back({current, p - 0.25});
        previous = current;
        current = next;
    }
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    for (const auto& peak : peaks) {
        if (int(candidates.size()) >= MaxAttempts)
            break;
        bool near = false;
        for (double c : candidates)
            near = near || std::abs(c - peak.second) < 0.01 * c;
        if (!near)
            candidates.push_back(peak.second);
    }

    for (double candidate : candidates) {
        // The period refined where the synchronisation lines up best (a subsample), then
        // the whole residual folded for the reading.
        double best = candidate, bestSharpness = -1;
        for (int j = -8; j <= 8; ++j) {
            const double p = candidate * (1 + j * 0.001);
            const Alignment a = align(fold(residual, p, 2));
            if (a.sharpness > bestSharpness) {
                bestSharpness = a.sharpness;
                best = p;
            }
        }
        const std::vector<float> folded = fold(residual, best, 1);
        const MarkReading reading = readFolded(folded, align(folded));
        if (reading.found())
            return reading;
    }
    return none;
}

} // namespace tessarin
