#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "watermark/Anchors.h"
#include "watermark/ComposeOptions.h"
#include "watermark/WatermarkGeometry.h"

class QFont;
class QImage;

namespace tessarin {

class ImageMetadata;
class Picture;

// The compositor: the text watermark, then the graphic watermark, then the frame, drawn
// into a picture's bitmap with options read once from the settings (readComposeOptions).
//
// Errors are tessarin::Error (or std::bad_alloc). The functions keep no state between
// calls and may run on any thread, one composition per thread at a time; the picture, the
// graphic and the metadata belong to the caller and must outlive the call. Whatever the
// caller's windows do while a composition runs (repainting, pumping messages) goes through
// the observer, on the composing thread. Loading, fitting a display, saving and busy
// messages are the callers' (the protect road in output/, the desktop's insert command).

// What a composition tells while it draws. Empty members are skipped.
struct ComposeObserver {
    // Before each drawing into the picture (a text line or block, a graphic instance, the
    // frame's edges): the rectangle of picture pixels it may change, which may reach past
    // the picture's edges. No drawing changes a pixel outside the rectangles given before
    // it; tiling gives the whole picture once. A picture decoded only in part decodes these
    // rectangles here before they are drawn on.
    std::function<void(const QRect& area)> beforeDrawing;
    // Where one drawing covers several rectangles at once (the frame's four edges): all of
    // them, instead of beforeDrawing for each, when set.
    std::function<void(const std::vector<QRect>& areas)> beforeDrawingAll;
    // After every fourth row of tiled text, once the picture has been marked changed: the
    // desktop repaints and lets pending window messages run.
    std::function<void()> afterTiledRows;
    // Every text line handed to the text drawing, at its position, and every graphic
    // instance blended, as the rectangle it was placed at.
    std::function<void(int x, int y, const QString& text)> textLineDrawn;
    std::function<void(const QRect& area)> graphicDrawn;
    // Once the text's lines are expanded, before anything is drawn: the running number they
    // leave, which the desktop shows and stores at once (a command run while tiled text lets
    // messages through sees the numbers as used).
    std::function<void(qint32 runningNumber)> linesExpanded;
};

// What a composition reads besides its options.
struct ComposeContext {
    // The picture's file, for the file placeholders of the text.
    QString fileName;
    // The picture's metadata, for the EXIF and IPTC placeholders; may be null.
    const ImageMetadata* metadata = nullptr;
    // The graphic watermark; null or empty: no graphic.
    const Picture* graphic = nullptr;
};

struct ComposeResult {
    // The rectangles announced before drawing (ComposeObserver::beforeDrawing), in order.
    std::vector<QRect> areas;
    // The graphic phase ends without a word when it fails (the text and the frame are drawn
    // all the same): what ended it, for a caller that wants to tell.
    std::optional<QString> graphicFailure;
};

// One composition into picture, which must hold a bitmap ("Can only modify an image if it
// contains a bitmap" otherwise, nothing drawn). The text's lines are expanded once
// (ExpandPlaceholders), each "%LFDNR%" advancing runningNumber, before anything is drawn:
// the numbers are used also when drawing fails afterwards. The picture's change
// notification runs after every fourth tiled text row and at the end.
//
// A composition asked for while one is running on this thread (a message processed during
// text tiling may ask for another) raises an Error and changes nothing; callers that would
// rather stay quiet test isComposing().
//
// Errors of the graphic phase are not raised: one in blending an instance skips that
// instance, any other ends the phase (ComposeResult::graphicFailure), and the frame still
// follows. Any other error (placeholder expansion, text drawing) ends the composition and
// reaches the caller; what was drawn stays.
ComposeResult composeInto(Picture& picture, const ComposeOptions& options,
                          const ComposeContext& context, qint32& runningNumber,
                          const ComposeObserver& observer = {});

// True while composeInto runs on the calling thread.
bool isComposing();

// The line whose expansion is longest in characters (the first of equal ones); 0 for
// fewer than two lines. The running number is expanded on a copy of runningNumber.
int LongestLineIndex(const QString& fileName, const QStringList& lines,
                     const ImageMetadata* metadata, qint32 runningNumber);

// The text watermark's font: name, size in points (fontPoints()), bold, italic, underline
// and strikeout. Needs a QGuiApplication.
QFont TextWatermarkFont(const TextWatermarkOptions& text);

// The font in which the text block is measured: the same font at its size in pixels
// at 96 pixels per inch, whatever the screen's resolution.
QFont MeasuringFont(const QFont& font);

// The margins of the text or the graphic on a picture: as set in pixels, or, with
// relative margins, in percent of the picture's shorter side (WatermarkGeometry.h for the
// rounding).
Margins TextMargins(const TextWatermarkOptions& text, QSize picture);
Margins GraphicMargins(const GraphicWatermarkOptions& graphic, QSize picture);

// The font's size in pixels for a text drawn along the picture's diagonal, so that the
// text, measured as the block width is measured (longestLine), takes share percent of
// the diagonal: measured at 256 pixels, scaled, measured again and scaled once more,
// between 1 and DiagonalFontLargest pixels; 1 when the line has no width.
int DiagonalFontPixels(const QFont& font, const QString& longestLine, QSize picture, int share);
inline constexpr int DiagonalFontLargest = 10000;

// Where the text anchors that are switched on draw a block of lineCount lines of
// lineHeight with the block width blockWidth on a picture, in the order of drawing:
// anchor by anchor, line by line. The margins are TextMargins().
struct TextPlacement {
    qint64 x = 0;
    qint64 y = 0;
    int line = 0;
    bool operator==(const TextPlacement&) const = default;
};
std::vector<TextPlacement> TextAnchorPlacements(const TextWatermarkOptions& text, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth);

// The blocks of the text anchors that are switched on, in drawing order (Anchors.h).
std::vector<BlockPlacement> TextBlockPlacements(const TextWatermarkOptions& text, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth);
// The same for the graphic anchors, for a graphic of the given size.
std::vector<BlockPlacement> GraphicBlockPlacements(const GraphicWatermarkOptions& graphic,
                                                   QSize picture, QSize size);

// Where the graphic anchors that are switched on place the graphic, in drawing order.
// The margins are GraphicMargins().
struct GraphicPoint {
    qint64 x = 0;
    qint64 y = 0;
    bool operator==(const GraphicPoint&) const = default;
};
std::vector<GraphicPoint> GraphicAnchorPlacements(const GraphicWatermarkOptions& graphic,
                                                  QSize picture, QSize size);

// Text tiling from (0, 0): while y < height, one pass over all lines, each line
// repeated from x = 0 in steps of blockWidth while x < width, then y moves down by
// lineHeight. afterFourRows runs after every fourth line row. A negative blockWidth
// ends each row after its first copy; a zero step tiles nothing. Coordinates are
// 64-bit, so no picture size can make the tiling wrap around or run forever.
void TileText(qint64 width, qint64 height, int lineCount, qint64 lineHeight, qint64 blockWidth,
              const std::function<void(qint64 x, qint64 y, int line)>& draw,
              const std::function<void()>& afterFourRows);

// Graphic tiling from (0, 0) in steps of the graphic's size; a graphic without
// pixels tiles nothing.
void TileGraphic(qint64 width, qint64 height, qint64 graphicWidth, qint64 graphicHeight,
                 const std::function<void(qint64 x, qint64 y)>& draw);

// The frame: an opaque line of penWidth pixels (0 draws as 1) in colour (red in the
// low byte) along the path (0, 0), (W, 0), (W, H), (0, H), centred on it, so what
// lies outside the picture is lost. The top rows and left columns get
// ceil(penWidth / 2) pixels, the bottom rows and right columns floor(penWidth / 2):
// a frame of width 1 shows only along the top and the left edge. The picture
// becomes 24-bit. A picture without pixels stays as it is.
void DrawPictureFrame(QImage& canvas, int penWidth, int colour);

// The rectangles DrawPictureFrame changes on a picture of size: the top and bottom rows
// and the left and right columns the pen covers (none where it covers nothing).
std::vector<QRect> PictureFrameAreas(QSize size, int penWidth);

} // namespace tessarin
