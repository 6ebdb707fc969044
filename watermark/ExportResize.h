#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "watermark/Resample.h"

namespace tessarin {

// The size of an output and its look: a picture resized for publishing (in linear light,
// so fine light and dark detail keeps its brightness), then sharpened on its lightness.
// Everything here works on 24-bit pictures (QImage::Format_BGR888; other formats are
// converted first), keeps no state and runs on any thread; a resize may share its rows out
// to threads of its own for the time of the call. Failures raise tessarin::Error
// with a German text.

// How the output's size follows from the picture's.
enum class ResizeMode : int {
    Off = 0,
    LongEdge = 1,  // the longer side becomes size
    ShortEdge = 2, // the shorter side becomes size
    Width = 3,
    Height = 4,
    FitBox = 5,  // as large as fits inside boxWidth x boxHeight
    FillBox = 6, // fills boxWidth x boxHeight exactly, the overhang cut off around the centre
};
inline constexpr int ResizeModeCount = 7;

// No side of a resized output may exceed this many pixels.
inline constexpr int MaxResizeSide = 30000;

struct ResizeOptions {
    ResizeMode mode = ResizeMode::Off;
    int size = 2048;
    int boxWidth = 1080;
    int boxHeight = 1350;
    // Without it a picture that is smaller already keeps its size.
    bool enlarge = false;
    // One of the resampling filters (Resample.h).
    int filter = Lanczos3Filter;

    bool active() const { return mode != ResizeMode::Off; }
};

// An unsharp mask on lightness: amount in percent (0: off), radius in tenths of a pixel,
// threshold in levels (0..255) below which a difference is left alone.
struct SharpenOptions {
    int amount = 0;
    int radiusTenths = 10;
    int threshold = 0;

    bool active() const { return amount > 0 && radiusTenths > 0; }
};

// Where a resize takes a picture: the whole source is resampled to scaled, of which the part
// crop is kept (all of it except in the fill mode, where crop is the centred box).
struct ResizeGeometry {
    QSize scaled;
    QRect crop;

    QSize output() const { return crop.size(); }
    bool changes(QSize source) const { return scaled != source || crop.size() != source; }
};

// The geometry of options for a source of that size. Sides round to the nearest pixel, the
// aspect kept, never below one pixel. Without enlarge, a source that is smaller than the
// target keeps its size (in the fill mode: a source smaller than the box on a side is cut to
// the box's aspect only). Raises Error (resizeTooLargeText) when a side would exceed
// MaxResizeSide, before anything is allocated. An empty source gives an empty geometry.
ResizeGeometry resizeGeometry(QSize source, const ResizeOptions& options);

// "Die Ausgabegröße <w> x <h> ist zu groß ..." for a refused size.
QString resizeTooLargeText(QSize size);

// The picture resized by options in linear light (the transfer curve taken off, resampled with
// the filter, put back): a new 24-bit picture, or source itself (converted to 24 bits) when
// the geometry does not change its size. The curve is that of profile, the picture's colour
// profile, where it has tone curves and does not act as sRGB, else the sRGB curve. The
// filter's weights are normalised and centred on the pixels' middles, so a flat area stays
// flat and halving a one-pixel checkerboard of black and white gives the grey of half the
// light (188 in sRGB).
// threads > 1: the rows are made in that many bands at once (at least 64 rows each), the
// first on the calling thread; the result is the same.
QImage resizeForExport(const QImage& source, const ResizeOptions& options,
                       const QByteArray& profile = QByteArray(), int threads = 1);
// The same for a geometry worked out already (resizeGeometry of source's size).
QImage resizeForExport(const QImage& source, const ResizeGeometry& geometry, int filter,
                       const QByteArray& profile = QByteArray(), int threads = 1);

// The picture at half its size in linear light (the curve as for resizeForExport): each pixel the
// mean light of a block of 2 x 2 (at an odd last column or row, of the pixels there are), sides
// rounded up. A resize to at most half the size on both sides may start from it, as from a JPEG's
// scaled decode (halfSizeWillDo).
QImage halveForExport(const QImage& source, const QByteArray& profile = QByteArray(),
                      int threads = 1);
// The threads a resize of one picture takes where nothing else runs beside it (a command or
// the desktop saving one picture; the batch runs its pictures on threads of its own): up to
// four of the machine's processors.
int exportResizeThreads();
// Whether an output of geometry, worked out for a picture of fullSize, may be resampled from
// halveForExport of it instead: its scaled size is at most half the picture's on both sides.
bool halfSizeWillDo(QSize fullSize, const ResizeGeometry& geometry);

// The smallest libjpeg scaled decode (denominator 8, 4 or 2, else 1) whose picture still
// holds as many pixels on both sides as the geometry's scaled size needs, for a source of
// fullSize: decoding at that scale first and then resizing exactly does not differ visibly
// from resizing the full decode.
int scaledDecodeDenominator(QSize fullSize, const ResizeOptions& options);

// Sharpens the picture in place (24-bit: converted first): each pixel's lightness is
// compared with its Gaussian blur of sigma radius, and where they differ by threshold or
// more, amount percent of the difference is added to its three channels alike, so colours
// get no fringes and flat areas stay as they are.
void sharpenForExport(QImage& picture, const SharpenOptions& options);

} // namespace tessarin
