#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "watermark/WatermarkGeometry.h"

class QFont;
class QImage;

namespace tessarin {

class BusyMessage;
class ImageMetadata;
class Picture;
class WatermarkSettings;

// The compositor: the text watermark, then the graphic watermark, then the frame,
// drawn into one picture with the settings as they are at the moment of use.
//
// Errors are tessarin::Error (or std::bad_alloc). The functions keep no state between
// calls and may run on any thread, one composition per thread at a time; whatever
// the caller's windows have to do (repainting, pumping messages, saving) goes
// through the hooks, which run on the composing thread. The target and the settings
// belong to the caller and must outlive the call.

// What the windows around a composition do at its fixed points. Empty hooks are
// skipped.
struct ComposeHooks {
    // After the reload and again after drawing (only when the picture is reloaded
    // first): the preview re-applies its fit or zoom if it is visible.
    std::function<void()> refreshPreview;
    // After every fourth row of tiled text, once the target has been marked changed:
    // repaint and process pending window messages.
    std::function<void()> processMessages;
    // The automatic save at the end (only when the picture is reloaded first and
    // "autosavepic" is on).
    std::function<void()> autoSave;
    // Observers: every text line handed to the text drawing, at its position, and
    // every graphic instance blended, as the rectangle it was placed at.
    std::function<void(int x, int y, const QString& text)> textLineDrawn;
    std::function<void(const QRect& area)> graphicDrawn;
    // Before each drawing into the picture (a text line or block, a graphic instance,
    // the frame's edges): the rectangle of picture pixels it may change, which may reach
    // past the picture's edges. No drawing changes a pixel outside the rectangles given
    // before it; tiling gives the whole picture once. A picture decoded only in part
    // decodes these rectangles here before they are drawn on.
    std::function<void(const QRect& area)> beforeDrawing;
    // The busy message of the run: "Wasserzeichen wird eingefügt..." shows in it until
    // the graphic is drawn, and it is held open while the picture is reloaded. Not
    // owned; none shows nothing.
    BusyMessage* busyMessage = nullptr;
};

// One composition into target, the picture of a display control of controlSize.
//
// Nothing at all happens when fileName is empty or when the control is 50 pixels
// wide or high or less. A composition asked for while one is running on this thread
// (a message processed during text tiling may ask for another) raises an Error and
// changes nothing; callers that would rather stay quiet test isComposing(). With loadFirst the
// picture is reloaded from fileName first (metadata is refilled), so inserting
// twice never stacks two watermarks. An empty target gets a white bitmap of the
// control's size to draw on. Every "%LFDNR%" of the text lines advances the running
// number "lfdnr", which is written back to the settings once.
//
// Errors of the graphic phase are swallowed: one in blending an instance skips that
// instance, any other ends the phase, and the frame and the automatic save still
// follow. Any other error (loading, placeholder expansion, text drawing, a frame on
// a picture without bitmap) ends the run and reaches the caller; what was drawn
// stays. The busy message is closed also then.
void ComposeWatermark(const QString& fileName, Picture& target, QSize controlSize, bool loadFirst,
                      std::unique_ptr<ImageMetadata>& metadata, WatermarkSettings& settings,
                      const Picture& graphic, const ComposeHooks& hooks);

// True while ComposeWatermark runs on the calling thread.
bool isComposing();

// The line whose expansion is longest in characters (the first of equal ones); 0 for
// fewer than two lines. The running number is expanded on a copy of runningNumber.
int LongestLineIndex(const QString& fileName, const QStringList& lines,
                     const ImageMetadata* metadata, qint32 runningNumber);

// The text watermark's font from the settings: "font.name", "font.size" in points
// (a size below 1 gives the default 10), bold, italic, underline and strikeout.
// Needs a QGuiApplication.
QFont TextWatermarkFont(const WatermarkSettings& settings);

// The font in which the text block is measured: the same font at its size in pixels
// at 96 pixels per inch, whatever the screen's resolution.
QFont MeasuringFont(const QFont& font);

// The margins of the text or the graphic on a picture: the margin keys in pixels, or,
// with "text.relativemargins" / "pic.relativemargins", in percent of the picture's
// shorter side (WatermarkGeometry.h for the rounding).
Margins TextMargins(const WatermarkSettings& settings, QSize picture);
Margins GraphicMargins(const WatermarkSettings& settings, QSize picture);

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
std::vector<TextPlacement> TextAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth);

// The blocks of the text anchors that are switched on, in drawing order: the block's
// top-left corner and the point the block turns about, its anchor point, as a column
// and row of the anchor grid (0 left or top edge, 1 middle, 2 right or bottom edge of
// the block).
struct BlockPlacement {
    qint64 x = 0;
    qint64 y = 0;
    int column = 0;
    int row = 0;
    bool operator==(const BlockPlacement&) const = default;
};
std::vector<BlockPlacement> TextBlockPlacements(const WatermarkSettings& settings, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth);
// The same for the graphic anchors, for a graphic of the given size.
std::vector<BlockPlacement> GraphicBlockPlacements(const WatermarkSettings& settings, QSize picture,
                                                   QSize graphic);
// The anchor point of a block of that size at its column and row: 0, size div 2 or size.
QPointF AnchorPoint(const BlockPlacement& placement, qint64 width, qint64 height);

// Where the graphic anchors that are switched on place the graphic, in drawing order.
// The margins are GraphicMargins().
struct GraphicPoint {
    qint64 x = 0;
    qint64 y = 0;
    bool operator==(const GraphicPoint&) const = default;
};
std::vector<GraphicPoint> GraphicAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                  QSize graphic);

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
