#pragma once

#include <QImage>
#include <QSize>

namespace tessarin {

// Cameras and scanners store many pictures sideways or mirrored and name, in the EXIF or
// TIFF tag Orientation, how the stored rows are to be turned for viewing:
//   1 as stored             2 mirrored left-right     3 turned by 180 degrees
//   4 mirrored top-bottom   5 mirrored along the main diagonal (transposed)
//   6 turned 90 degrees clockwise                      7 transposed the other way
//   8 turned 90 degrees counter-clockwise
// The loader turns every picture upright, so that everything after it (the preview, the
// anchors, the histogram, the writers) sees the picture as a viewer shows it.

// True for the values 1 to 8; any other value (0, 9, 65535, ...) means "as stored".
bool isOrientation(int orientation);
// True for 5 to 8, the orientations that swap width and height.
bool swapsSides(int orientation);
// The size of the upright picture of a stored picture of the given size.
QSize uprightSize(QSize stored, int orientation);

// Puts the rows of a stored picture, as a decoder delivers them from the top stored row
// down, into an upright 24-bit (Format_BGR888) bitmap of uprightSize().
//
// Orientations 1 to 4 keep every stored row whole: the decoder writes row r straight
// into directRow(r) and calls rowDone(r), which mirrors it in place where needed, so
// these cost nothing beyond the decode. Orientations 5 to 8 turn rows into columns: the
// decoder collects a band of rows in a buffer of its own and hands it to placeBand(),
// which copies it in small tiles, so that reads and writes both stay within the caches;
// a band of bandRows() rows works best.
class UprightRows {
public:
    // target must be a Format_BGR888 bitmap of uprightSize(stored, orientation); an
    // orientation outside 1 to 8 counts as 1.
    UprightRows(QImage& target, QSize stored, int orientation);

    static constexpr int bandRows() { return 64; }
    bool needsBand() const { return swapsSides(m_orientation); }

    // For orientations 1 to 4: where stored row r goes, and the step after it is written.
    uchar* directRow(int r);
    void rowDone(int r);
    // For orientations 5 to 8: stored rows firstRow .. firstRow + rows - 1, band[i]
    // pointing at row firstRow + i.
    void placeBand(const uchar* const* band, int firstRow, int rows);

private:
    QImage& m_target;
    int m_width;  // stored
    int m_height; // stored
    int m_orientation;
};

// The upright picture of a stored 24-bit picture (any other format is converted to
// Format_BGR888 first); orientation 1 and values outside 1 to 8 give stored itself. A
// null result when memory runs out.
QImage uprightPicture(const QImage& stored, int orientation);

// The same turn for an alpha plane (Format_Alpha8) that belongs to a stored picture; a null
// result for a null plane or when memory runs out.
QImage uprightAlpha(const QImage& stored, int orientation);

} // namespace tessarin
