#include "picturefiles/GifWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <gif_lib.h>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

constexpr int kMaxColours = 256;

// The quantiser gathers colours in cells of 6 bits per channel; the leaves of the
// octree are these cells, and each palette colour is the mean of the exact colours of
// the pixels that fall into it.
constexpr int kCellBits = 6;
constexpr int kCells = 1 << (3 * kCellBits);

// Reads rows of a bitmap as red, green, blue without converting the whole picture when
// its rows can be read as they are.
class RowReader {
public:
    explicit RowReader(const QImage& bitmap) {
        switch (bitmap.format()) {
        case QImage::Format_BGR888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            m_image = bitmap;
            break;
        default:
            // Qt drops the alpha here, as the GIF does.
            m_image = bitmap.convertToFormat(QImage::Format_BGR888);
            break;
        }
        m_threeBytes = m_image.format() == QImage::Format_BGR888;
    }

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // The colour of a pixel as 0x00RRGGBB.
    quint32 pixel(const uchar* row, int x) const {
        if (m_threeBytes) {
            const uchar* p = row + 3 * x;
            return (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
        }
        return reinterpret_cast<const QRgb*>(row)[x] & 0x00FFFFFF;
    }
    const uchar* row(int y) const { return m_image.constScanLine(y); }

private:
    QImage m_image;
    bool m_threeBytes = false;
};

int cellOf(int r, int g, int b) {
    constexpr int shift = 8 - kCellBits;
    return ((r >> shift) << (2 * kCellBits)) | ((g >> shift) << kCellBits) | (b >> shift);
}

// The exact colours of a picture in the order of their first pixel, or nothing when
// there are more than the palette can hold.
std::optional<std::vector<quint32>> exactColours(const RowReader& reader) {
    std::vector<quint32> colours;
    std::unordered_map<quint32, int> seen;
    seen.reserve(2 * kMaxColours);
    for (int y = 0; y < reader.height(); ++y) {
        const uchar* row = reader.row(y);
        quint32 last = 0xFFFFFFFF;
        for (int x = 0; x < reader.width(); ++x) {
            const quint32 c = reader.pixel(row, x);
            if (c == last)
                continue;
            last = c;
            if (seen.emplace(c, int(colours.size())).second) {
                if (colours.size() == kMaxColours)
                    return std::nullopt;
                colours.push_back(c);
            }
        }
    }
    return colours;
}

QImage mapExactly(const RowReader& reader, const std::vector<quint32>& colours) {
    QImage out(reader.width(), reader.height(), QImage::Format_Indexed8);
    QList<QRgb> table;
    std::unordered_map<quint32, uchar> index;
    for (size_t i = 0; i < colours.size(); ++i) {
        table.append(0xFF000000 | colours[i]);
        index.emplace(colours[i], static_cast<uchar>(i));
    }
    out.setColorTable(table);
    for (int y = 0; y < reader.height(); ++y) {
        const uchar* row = reader.row(y);
        uchar* dst = out.scanLine(y);
        quint32 last = 0xFFFFFFFF;
        uchar lastIndex = 0;
        for (int x = 0; x < reader.width(); ++x) {
            const quint32 c = reader.pixel(row, x);
            if (c != last) {
                last = c;
                lastIndex = index.at(c);
            }
            dst[x] = lastIndex;
        }
    }
    return out;
}

struct Sums {
    quint64 red = 0;
    quint64 green = 0;
    quint64 blue = 0;
    quint64 pixels = 0;

    void add(const Sums& o) {
        red += o.red;
        green += o.green;
        blue += o.blue;
        pixels += o.pixels;
    }
    QRgb mean() const {
        return qRgb(int((red + pixels / 2) / pixels), int((green + pixels / 2) / pixels),
                    int((blue + pixels / 2) / pixels));
    }
};

// Octree over the cells: a node of level l (0 = root, kCellBits = a cell) is named by
// the top l bits of each channel. Reducing the tree merges the nodes of the deepest
// level, those with the fewest pixels first, into their parents until at most
// kMaxColours leaves remain, so rare colours give way before common ones.
std::vector<QRgb> octreePalette(const RowReader& reader) {
    std::vector<Sums> cells(kCells);
    for (int y = 0; y < reader.height(); ++y) {
        const uchar* row = reader.row(y);
        for (int x = 0; x < reader.width(); ++x) {
            const quint32 c = reader.pixel(row, x);
            const int r = int(c >> 16) & 0xFF;
            const int g = int(c >> 8) & 0xFF;
            const int b = int(c) & 0xFF;
            Sums& s = cells[cellOf(r, g, b)];
            s.red += r;
            s.green += g;
            s.blue += b;
            ++s.pixels;
        }
    }

    // levels[l][node]: the sums of all pixels under a node of level l.
    std::array<std::vector<Sums>, kCellBits + 1> levels;
    levels[kCellBits] = std::move(cells);
    for (int l = kCellBits - 1; l >= 0; --l) {
        levels[l].resize(size_t(1) << (3 * l));
        for (size_t child = 0; child < levels[l + 1].size(); ++child) {
            const int r = int(child >> (2 * (l + 1))) >> 1;
            const int g = int((child >> (l + 1)) & ((1u << (l + 1)) - 1)) >> 1;
            const int b = int(child & ((1u << (l + 1)) - 1)) >> 1;
            levels[l][(size_t(r) << (2 * l)) | (size_t(g) << l) | size_t(b)].add(
                levels[l + 1][child]);
        }
    }

    // A node's children in the level below it.
    const auto children = [](int level, size_t node, auto&& visit) {
        const size_t mask = (size_t(1) << level) - 1;
        const size_t r = node >> (2 * level);
        const size_t g = (node >> level) & mask;
        const size_t b = node & mask;
        const int cl = level + 1;
        for (int i = 0; i < 8; ++i) {
            const size_t cr = (r << 1) | ((i >> 2) & 1);
            const size_t cg = (g << 1) | ((i >> 1) & 1);
            const size_t cb = (b << 1) | (i & 1);
            visit((cr << (2 * cl)) | (cg << cl) | cb);
        }
    };

    size_t leaves = 0;
    for (const Sums& s : levels[kCellBits])
        leaves += s.pixels > 0 ? 1 : 0;

    // Walk up from the cells until a level can absorb the remaining excess.
    std::vector<char> merged;
    int cut = kCellBits; // nodes at this level are leaves unless not merged
    for (int l = kCellBits - 1; l >= 0 && leaves > kMaxColours; --l) {
        std::vector<size_t> nodes;
        for (size_t n = 0; n < levels[l].size(); ++n) {
            if (levels[l][n].pixels > 0)
                nodes.push_back(n);
        }
        std::stable_sort(nodes.begin(), nodes.end(), [&](size_t a, size_t b) {
            return levels[l][a].pixels < levels[l][b].pixels;
        });
        merged.assign(levels[l].size(), 0);
        for (size_t n : nodes) {
            if (leaves <= kMaxColours)
                break;
            size_t used = 0;
            children(l, n, [&](size_t c) { used += levels[l + 1][c].pixels > 0 ? 1 : 0; });
            leaves -= used - 1;
            merged[n] = 1;
        }
        cut = l;
    }

    std::vector<QRgb> palette;
    palette.reserve(kMaxColours);
    if (cut == kCellBits) {
        for (const Sums& s : levels[kCellBits]) {
            if (s.pixels > 0)
                palette.push_back(s.mean());
        }
        return palette;
    }
    for (size_t n = 0; n < levels[cut].size(); ++n) {
        if (levels[cut][n].pixels == 0)
            continue;
        if (merged[n]) {
            palette.push_back(levels[cut][n].mean());
            continue;
        }
        children(cut, n, [&](size_t c) {
            if (levels[cut + 1][c].pixels > 0)
                palette.push_back(levels[cut + 1][c].mean());
        });
    }
    return palette;
}

// Nearest palette colour for a cell, found once per cell and kept.
class NearestColour {
public:
    explicit NearestColour(const std::vector<QRgb>& palette)
        : m_palette(palette), m_cache(kCells, -1) {}

    int operator()(int r, int g, int b) {
        const int cell = cellOf(r, g, b);
        int& cached = m_cache[cell];
        if (cached < 0)
            cached = search(r, g, b);
        return cached;
    }

private:
    int search(int r, int g, int b) const {
        // The centre of the cell, so the answer is the same for every colour in it.
        constexpr int shift = 8 - kCellBits;
        constexpr int half = (1 << shift) / 2;
        r = ((r >> shift) << shift) + half;
        g = ((g >> shift) << shift) + half;
        b = ((b >> shift) << shift) + half;
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (size_t i = 0; i < m_palette.size(); ++i) {
            const int dr = qRed(m_palette[i]) - r;
            const int dg = qGreen(m_palette[i]) - g;
            const int db = qBlue(m_palette[i]) - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        return best;
    }

    const std::vector<QRgb>& m_palette;
    std::vector<int> m_cache;
};

// Floyd-Steinberg error diffusion in serpentine order, which keeps the diffused error
// from drawing diagonal streaks. Errors are kept in sixteenths.
QImage mapWithDiffusion(const RowReader& reader, const std::vector<QRgb>& palette) {
    const int width = reader.width();
    const int height = reader.height();
    QImage out(width, height, QImage::Format_Indexed8);
    QList<QRgb> table(palette.begin(), palette.end());
    out.setColorTable(table);
    NearestColour nearest(palette);

    // Two rows of errors with one spare entry at each end, three channels each.
    std::vector<int> current(size_t(width + 2) * 3, 0);
    std::vector<int> next(size_t(width + 2) * 3, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* row = reader.row(y);
        uchar* dst = out.scanLine(y);
        const bool leftToRight = y % 2 == 0;
        const int step = leftToRight ? 1 : -1;
        std::fill(next.begin(), next.end(), 0);
        for (int i = 0; i < width; ++i) {
            const int x = leftToRight ? i : width - 1 - i;
            const quint32 c = reader.pixel(row, x);
            const size_t e = size_t(x + 1) * 3;
            const int wanted[3] = {int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF};
            int value[3];
            for (int k = 0; k < 3; ++k)
                value[k] = std::clamp(wanted[k] + (current[e + k] + 8) / 16, 0, 255);
            const int index = nearest(value[0], value[1], value[2]);
            dst[x] = static_cast<uchar>(index);
            const QRgb chosen = palette[size_t(index)];
            const int got[3] = {qRed(chosen), qGreen(chosen), qBlue(chosen)};
            const size_t ahead = size_t(x + 1 + step) * 3;
            const size_t behind = size_t(x + 1 - step) * 3;
            for (int k = 0; k < 3; ++k) {
                const int error = value[k] - got[k];
                current[ahead + k] += error * 7;
                next[behind + k] += error * 3;
                next[e + k] += error * 5;
                next[ahead + k] += error;
            }
        }
        std::swap(current, next);
    }
    return out;
}

int onWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<QByteArray*>(gif->UserData);
    try {
        out->append(reinterpret_cast<const char*>(data), length);
        return length;
    } catch (...) {
        return 0;
    }
}

[[noreturn]] void throwGifError(int code) {
    const char* text = giflib().GifErrorString(code);
    throw Error(ErrorKind::WriteFailed,
                QStringLiteral("The GIF encoder failed: %1")
                    .arg(text ? QString::fromLatin1(text) : QString::number(code)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        giflib().EGifCloseFile(gif, &ignored);
    }
};

struct MapFreer {
    void operator()(ColorMapObject* map) const { giflib().GifFreeMapObject(map); }
};

} // namespace

QImage reduceTo256Colours(const QImage& bitmap) {
    if (bitmap.isNull())
        return {};
    if (bitmap.format() == QImage::Format_Indexed8)
        return bitmap;
    const RowReader reader(bitmap);
    if (const auto colours = exactColours(reader))
        return mapExactly(reader, *colours);
    return mapWithDiffusion(reader, octreePalette(reader));
}

QByteArray encodeGif(const QImage& indexed) {
    if (indexed.isNull())
        throw Error(ErrorKind::WriteFailed,
                    QStringLiteral("The picture is empty and cannot be written"));
    if (indexed.width() > 0xFFFF || indexed.height() > 0xFFFF)
        throw Error(ErrorKind::TooLarge, QStringLiteral("The picture is too large for a GIF file"));
    const QImage image = reduceTo256Colours(indexed);

    // The colour table of a GIF has a power of two entries, and it must cover every
    // index, or the encoder would silently mask the index down.
    int highest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        highest = std::max<int>(highest, *std::max_element(row, row + image.width()));
    }
    const int used = std::max(image.colorCount(), highest + 1);
    int entries = 2;
    while (entries < used)
        entries *= 2;
    std::vector<GifColorType> colours(size_t(entries), GifColorType{0, 0, 0});
    for (int i = 0; i < image.colorCount(); ++i) {
        const QRgb c = image.color(i);
        colours[size_t(i)] = {static_cast<GifByteType>(qRed(c)),
                              static_cast<GifByteType>(qGreen(c)),
                              static_cast<GifByteType>(qBlue(c))};
    }
    const std::unique_ptr<ColorMapObject, MapFreer> map(
        giflib().GifMakeMapObject(entries, colours.data()));
    if (!map)
        throwGifError(E_GIF_ERR_NOT_ENOUGH_MEM);

    QByteArray out;
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(giflib().EGifOpen(&out, onWrite, &code));
    if (!gif)
        throwGifError(code);
    if (giflib().EGifPutScreenDesc(gif.get(), image.width(), image.height(), 8, 0, map.get()) ==
        GIF_ERROR)
        throwGifError(gif->Error);
    if (giflib().EGifPutImageDesc(gif.get(), 0, 0, image.width(), image.height(), false, nullptr) ==
        GIF_ERROR)
        throwGifError(gif->Error);
    // The encoder masks the line it is given in place, so it gets a copy of each row.
    std::vector<GifPixelType> line(size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(line.data(), image.constScanLine(y), line.size());
        if (giflib().EGifPutLine(gif.get(), line.data(), image.width()) == GIF_ERROR)
            throwGifError(gif->Error);
    }
    GifFileType* finished = gif.release();
    if (giflib().EGifCloseFile(finished, &code) == GIF_ERROR)
        throwGifError(code);
    return out;
}

void writeGif(const QImage& indexed, const QString& file) {
    writeFileAtomically(file, encodeGif(indexed));
}

} // namespace tessarin
