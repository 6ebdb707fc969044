#include "picturefiles/UprightRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picturefiles/BitmapMemory.h"

namespace tessarin {

namespace {

constexpr int kBytesPerPixel = 3;
// Stored columns copied per tile: with a band of 64 rows a tile is 64 x 32 pixels, 6 KiB
// to read, well inside the first-level cache, and every upright row gets 192 bytes (three
// cache lines) in one piece.
constexpr int kTileColumns = 32;
constexpr int kMaxBandRows = UprightRows::bandRows();

void mirrorRow(uchar* row, int width) {
    uchar* left = row;
    uchar* right = row + qsizetype(width - 1) * kBytesPerPixel;
    while (left < right) {
        for (int i = 0; i < kBytesPerPixel; ++i)
            std::swap(left[i], right[i]);
        left += kBytesPerPixel;
        right -= kBytesPerPixel;
    }
}

} // namespace

bool isOrientation(int orientation) {
    return orientation >= 1 && orientation <= 8;
}

bool swapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

QSize uprightSize(QSize stored, int orientation) {
    return swapsSides(orientation) ? stored.transposed() : stored;
}

UprightRows::UprightRows(QImage& target, QSize stored, int orientation)
    : m_target(target), m_width(stored.width()), m_height(stored.height()),
      m_orientation(isOrientation(orientation) ? orientation : 1) {}

uchar* UprightRows::directRow(int r) {
    // 3 (turned by 180 degrees) and 4 (mirrored top-bottom) fill the bitmap from below.
    const int y = m_orientation == 3 || m_orientation == 4 ? m_height - 1 - r : r;
    return m_target.bits() + qsizetype(y) * m_target.bytesPerLine();
}

void UprightRows::rowDone(int r) {
    if (m_orientation == 2 || m_orientation == 3)
        mirrorRow(directRow(r), m_width);
}

void UprightRows::placeBand(const uchar* const* band, int firstRow, int rows) {
    // Stored row r becomes upright column r (5, 8) or height - 1 - r (6, 7); stored column
    // c becomes upright row c (5, 6) or width - 1 - c (7, 8). Each upright row receives the
    // band's pixels of one stored column, in the order of increasing upright column.
    rows = std::clamp(rows, 0, kMaxBandRows);
    const bool columnsFromRight = m_orientation == 6 || m_orientation == 7;
    const bool rowsFromBottom = m_orientation == 7 || m_orientation == 8;
    const int firstColumn = columnsFromRight ? m_height - firstRow - rows : firstRow;
    // The band's rows in the order in which they land, left to right.
    const uchar* order[kMaxBandRows];
    for (int k = 0; k < rows; ++k)
        order[k] = band[columnsFromRight ? rows - 1 - k : k];
    uchar* bits = m_target.bits();
    const qsizetype targetLine = m_target.bytesPerLine();

    for (int c0 = 0; c0 < m_width; c0 += kTileColumns) {
        const int c1 = std::min(m_width, c0 + kTileColumns);
        for (int c = c0; c < c1; ++c) {
            const int y = rowsFromBottom ? m_width - 1 - c : c;
            uchar* dst = bits + qsizetype(y) * targetLine + qsizetype(firstColumn) * kBytesPerPixel;
            const qsizetype x = qsizetype(c) * kBytesPerPixel;
            int k = 0;
            if (c + 1 < m_width) {
                // Four bytes at a time, the fourth landing on the next pixel's first byte,
                // which the next step writes again; the last column of a row and the last
                // pixel of a run go byte by byte, so nothing is read or written beyond them.
                for (; k + 1 < rows; ++k, dst += kBytesPerPixel) {
                    quint32 pixel;
                    std::memcpy(&pixel, order[k] + x, sizeof pixel);
                    std::memcpy(dst, &pixel, sizeof pixel);
                }
            }
            for (; k < rows; ++k, dst += kBytesPerPixel) {
                const uchar* src = order[k] + x;
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
}

QImage uprightPicture(const QImage& stored, int orientation) {
    if (!isOrientation(orientation) || orientation == 1 || stored.isNull())
        return stored;
    const QImage source = stored.format() == QImage::Format_BGR888
                              ? stored
                              : stored.convertToFormat(QImage::Format_BGR888);
    QImage upright =
        BitmapMemory::allocate(uprightSize(source.size(), orientation), QImage::Format_BGR888);
    if (source.isNull() || upright.isNull())
        return QImage();
    if (swapsSides(orientation))
        BitmapMemory::touchInOrder(upright);
    UprightRows rows(upright, source.size(), orientation);
    const qsizetype lineBytes = qsizetype(source.width()) * kBytesPerPixel;
    if (rows.needsBand()) {
        const uchar* band[UprightRows::bandRows()];
        for (int r = 0; r < source.height(); r += UprightRows::bandRows()) {
            const int n = std::min(UprightRows::bandRows(), source.height() - r);
            for (int i = 0; i < n; ++i)
                band[i] = source.constScanLine(r + i);
            rows.placeBand(band, r, n);
        }
    } else {
        for (int r = 0; r < source.height(); ++r) {
            std::memcpy(rows.directRow(r), source.constScanLine(r), size_t(lineBytes));
            rows.rowDone(r);
        }
    }
    return upright;
}

QImage uprightAlpha(const QImage& stored, int orientation) {
    if (!isOrientation(orientation) || orientation == 1 || stored.isNull())
        return stored;
    const QImage source = stored.convertToFormat(QImage::Format_Alpha8);
    QImage upright(uprightSize(source.size(), orientation), QImage::Format_Alpha8);
    if (source.isNull() || upright.isNull())
        return QImage();
    const int w = source.width();
    const int h = source.height();
    for (int y = 0; y < h; ++y) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int ux = x;
            int uy = y;
            switch (orientation) {
            case 2:
                ux = w - 1 - x;
                break;
            case 3:
                ux = w - 1 - x;
                uy = h - 1 - y;
                break;
            case 4:
                uy = h - 1 - y;
                break;
            case 5:
                ux = y;
                uy = x;
                break;
            case 6:
                ux = h - 1 - y;
                uy = x;
                break;
            case 7:
                ux = h - 1 - y;
                uy = w - 1 - x;
                break;
            case 8:
                ux = y;
                uy = w - 1 - x;
                break;
            default:
                break;
            }
            upright.scanLine(uy)[ux] = row[x];
        }
    }
    return upright;
}

} // namespace tessarin
