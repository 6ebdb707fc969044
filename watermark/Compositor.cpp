#include "watermark/Compositor.h"
#include "core/GuiApplication.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "watermark/ABitmap.h"
#include "watermark/GraphicWatermark.h"
#include "watermark/Placeholders.h"
#include "watermark/Resample.h"
#include "watermark/StyledText.h"
#include "watermark/WatermarkStamp.h"

namespace tessarin {

namespace {

constexpr int SmallestPicture = 10; // anchored or tiled graphics need a larger picture
constexpr int SmallFontSize = 10;   // below it the block is measured 5 pixels narrower
constexpr int SmallFontWidthCut = 5;
constexpr int RowsBetweenMessages = 4; // tiled text rows between repaints

// Per thread: the batch composes on worker threads, each run on its own.
thread_local bool t_composing = false;

class ComposingFlag {
public:
    ComposingFlag() { t_composing = true; }
    ~ComposingFlag() { t_composing = false; }
    ComposingFlag(const ComposingFlag&) = delete;
    ComposingFlag& operator=(const ComposingFlag&) = delete;
};

int toInt(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

bool fontsAvailable() {
    return fontsReady();
}

// Every drawing's area, told to the observer and recorded in the result.
class Announcer {
public:
    Announcer(const ComposeObserver& observer, ComposeResult& result)
        : m_observer(observer), m_result(result) {}
    void operator()(const QRect& area) const {
        if (area.isEmpty())
            return;
        m_result.areas.push_back(area);
        if (m_observer.beforeDrawing)
            m_observer.beforeDrawing(area);
    }
    void operator()(const std::vector<QRect>& areas) const {
        std::vector<QRect> drawn;
        for (const QRect& area : areas)
            if (!area.isEmpty())
                drawn.push_back(area);
        if (drawn.empty())
            return;
        if (!m_observer.beforeDrawingAll) {
            for (const QRect& area : drawn)
                (*this)(area);
            return;
        }
        m_result.areas.insert(m_result.areas.end(), drawn.begin(), drawn.end());
        m_observer.beforeDrawingAll(drawn);
    }
    const ComposeObserver& observer() const { return m_observer; }

private:
    const ComposeObserver& m_observer;
    ComposeResult& m_result;
};

// The frame a watermark kept inside stays in: the picture less its margins, or the whole
// picture when the margins leave no room.
QRect insideFrame(QSize picture, const Margins& m) {
    const qint64 left = std::max<qint64>(m.left, 0);
    const qint64 right = std::max<qint64>(m.right, 0);
    const qint64 top = std::max<qint64>(m.top, 0);
    const qint64 bottom = std::max<qint64>(m.bottom, 0);
    const qint64 width = qint64(picture.width()) - left - right;
    const qint64 height = qint64(picture.height()) - top - bottom;
    if (width <= 0 || height <= 0)
        return QRect(QPoint(0, 0), picture);
    return QRect(toInt(left), toInt(top), toInt(width), toInt(height));
}

// The whole pixels that move bounds inside frame; along a side longer than the frame the
// bounds are centred on it.
QPoint inwardShift(const QRect& bounds, const QRect& frame) {
    auto along = [](qint64 low, qint64 length, qint64 frameLow, qint64 frameLength) -> qint64 {
        if (length > frameLength)
            return frameLow + (frameLength - length) / 2 - low;
        if (low < frameLow)
            return frameLow - low;
        if (low + length > frameLow + frameLength)
            return frameLow + frameLength - (low + length);
        return 0;
    };
    if (bounds.isEmpty())
        return QPoint();
    return QPoint(toInt(along(bounds.left(), bounds.width(), frame.left(), frame.width())),
                  toInt(along(bounds.top(), bounds.height(), frame.top(), frame.height())));
}

struct PreparedText {
    QStringList lines; // expanded
    qint64 lineHeight = 0;
    qint64 width = 0;
    QFont font;
    quint32 colour = 0;
    int fontPixels = 0; // the font's size in pixels, what style lengths are shares of
};

PreparedText prepareText(const TextWatermarkOptions& options, const QString& fileName,
                         const ImageMetadata* metadata, QSize picture, qint32& runningNumber) {
    PreparedText text;
    const QStringList& lines = options.lines;
    const qint32 current = runningNumber;

    // Measuring works on a scratch copy of the running number. The whole text is
    // expanded only for what that does to the copy: the longest line is expanded
    // after it, so its "%LFDNR%" shows the number the drawing will reach.
    qint32 scratch = current;
    ExpandPlaceholders(lines.join(QLatin1Char('\n')), fileName, metadata, scratch);
    const int longest = LongestLineIndex(fileName, lines, metadata, current);
    const QString longestLine =
        ExpandPlaceholders(lines.value(longest), fileName, metadata, scratch);

    // A size that follows the picture replaces the size in points.
    const bool diagonal = options.diagonal;
    const bool relative = options.relativeSize;
    // Fonts are asked for only for a text that is drawn: a picture without one needs no
    // graphical application.
    const bool drawn = options.show && !lines.isEmpty();
    if (drawn && fontsAvailable()) {
        text.font = TextWatermarkFont(options);
        if (diagonal)
            text.font.setPixelSize(
                DiagonalFontPixels(text.font, longestLine, picture, options.diagonalShare));
        else if (relative)
            text.font.setPixelSize(RelativeFontPixels(picture, options.sizePermille,
                                                      options.sizeMin, options.sizeMax));
        const QFont measuring = MeasuringFont(text.font);
        const QFontMetrics metrics(measuring);
        // The height of any text measured as one line is the font's line height.
        text.lineHeight = metrics.height();
        text.width = metrics.horizontalAdvance(longestLine);
        text.fontPixels = measuring.pixelSize();
    } else if (drawn) {
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Text cannot be drawn without a graphical application"));
    }
    // Kept inside, a size that follows the picture is capped so the drawn block, turned
    // and with its outline and shadow, fits inside the margins.
    if (options.keepInside && !options.tile && (diagonal || relative) && fontsAvailable()) {
        const double angle = diagonal ? DiagonalAngle(picture) : double(options.angle);
        const QRect frame = insideFrame(picture, TextMargins(options, picture));
        const qint64 lineCount = lines.size();
        for (int step = 0; step < 8 && text.fontPixels > 1; ++step) {
            const int pixels = text.fontPixels;
            auto share = [pixels](int percent) {
                return std::max(0, StyledText::percentOfFont(pixels, percent));
            };
            const double pad =
                (options.outline ? std::max(1, share(options.outlineWidth)) : 0) +
                (options.shadow ? share(options.shadowOffset) + 2 * share(options.shadowSoftness)
                                : 0) +
                1;
            const QRectF block(-pad, -pad, double(text.width) + 2 * pad,
                               double(lineCount * text.lineHeight) + 2 * pad);
            const QRect turned = Placement(angle, {0, 0}, {0, 0}).pictureBounds(block);
            const double factor = std::min(double(frame.width()) / std::max(1, turned.width()),
                                           double(frame.height()) / std::max(1, turned.height()));
            if (factor >= 1.0)
                break;
            const int smaller = std::clamp(int(std::floor(pixels * factor)), 1, pixels - 1);
            text.font.setPixelSize(smaller);
            const QFont measuring = MeasuringFont(text.font);
            const QFontMetrics metrics(measuring);
            text.lineHeight = metrics.height();
            text.width = metrics.horizontalAdvance(longestLine);
            text.fontPixels = measuring.pixelSize();
        }
    }
    // The narrower block belongs to small sizes in points only.
    if (!diagonal && !relative && options.fontPoints() < SmallFontSize)
        text.width -= SmallFontWidthCut;
    text.colour = options.colour;

    qint32 number = current;
    for (const QString& line : lines)
        text.lines << ExpandPlaceholders(line, fileName, metadata, number);
    runningNumber = number;
    return text;
}

TextStyle textStyle(const TextWatermarkOptions& options, int fontPixels) {
    TextStyle style;
    style.outline = options.outline;
    style.outlineWidth = std::max(1, StyledText::percentOfFont(fontPixels, options.outlineWidth));
    style.outlineColour = options.outlineColour;
    style.shadow = options.shadow;
    style.shadowOffset = StyledText::percentOfFont(fontPixels, options.shadowOffset);
    style.shadowSoftness =
        std::max(0, StyledText::percentOfFont(fontPixels, options.shadowSoftness));
    style.shadowColour = options.shadowColour;
    style.shadowOpacity = options.shadowOpacity;
    return style;
}

// A gap between tiles in pixels: the gap as set, or that many percent of the picture's
// shorter side.
qint64 tileGap(qint64 gap, const TileSpacing& spacing, QSize picture) {
    return spacing.relative ? RelativeMargin(picture, gap) : gap;
}

// What a styled block placed so may change: its reach turned and placed, with a pixel
// to spare on every side for the sampling at its edges.
QRect styledArea(const StyledText& styled, const Placement& placement) {
    const QRectF reach = styled.reach();
    if (reach.isEmpty())
        return QRect();
    return placement.pictureBounds(reach).adjusted(-2, -2, 2, 2);
}

void textPhase(const PreparedText& text, QImage& canvas, Picture& target,
               const TextWatermarkOptions& options, const Announcer& announce) {
    const int lineCount = int(std::min<qsizetype>(text.lines.size(), INT_MAX));
    if (!options.show || lineCount == 0)
        return;
    const quint8 opacity = options.opacity;
    const ComposeObserver& observer = announce.observer();
    auto report = [&](qint64 x, qint64 y, int line) {
        if (observer.textLineDrawn)
            observer.textLineDrawn(toInt(x), toInt(y), text.lines.at(line));
    };
    // Before a drawing: the area it may change; while tiling, the whole picture once.
    bool tiling = false;
    auto draw = [&](qint64 x, qint64 y, int line) {
        const QString& lineText = text.lines.at(line);
        if (!tiling)
            announce(TABitmap::SmoothTextArea(toInt(x), toInt(y), text.font, lineText));
        TABitmap::DrawSmoothText(canvas, toInt(x), toInt(y), text.font, text.colour, lineText,
                                 opacity);
        report(x, y, line);
    };
    auto afterRows = [&] {
        target.changed();
        if (observer.afterTiledRows)
            observer.afterTiledRows();
    };
    const qint64 W = canvas.width();
    const qint64 H = canvas.height();
    const QSize picture{int(W), int(H)};
    const qint64 blockHeight = qint64(lineCount) * text.lineHeight;
    const bool diagonal = options.diagonal;
    const int angle = diagonal ? 0 : options.angle;
    const TextStyle style = textStyle(options, text.fontPixels);
    const bool tile = options.tile;
    const qint64 gapX = tileGap(options.spacing.gapX, options.spacing, picture);
    const qint64 gapY = tileGap(options.spacing.gapY, options.spacing, picture);
    const bool stagger = options.spacing.stagger;
    TileGrid grid;
    grid.stepX = std::max<qint64>(text.width, 1) + gapX;
    grid.stepY = blockHeight + gapY;
    grid.stagger = stagger;
    if (tile && !diagonal) {
        announce(QRect(0, 0, int(W), int(H)));
        tiling = true;
    }

    if (!style.outline && !style.shadow && angle == 0 && !diagonal) {
        // The antialiased text drawing of the blending bitmap, line by line.
        if (tile && (gapX > 0 || gapY > 0 || stagger)) {
            grid.reach = QRectF(0, 0, double(std::max<qint64>(text.width, 1)), double(blockHeight));
            SpacedTiles(
                picture, grid,
                [&](qint64 x, qint64 y) {
                    for (int i = 0; i < lineCount; ++i)
                        draw(x, y + i * text.lineHeight, i);
                },
                afterRows);
        } else if (tile) {
            TileText(W, H, lineCount, text.lineHeight, text.width, draw, afterRows);
        } else {
            for (const TextPlacement& p :
                 TextAnchorPlacements(options, picture, lineCount, text.lineHeight, text.width))
                draw(p.x, p.y, p.line);
        }
        return;
    }

    // Outline, shadow or an angle: the block drawn from the letters' outlines.
    const StyledText styled(text.font, text.lines, text.lineHeight, text.colour, style);
    auto reportBlock = [&](qint64 x, qint64 y) {
        for (int i = 0; i < lineCount; ++i)
            report(x, y + i * text.lineHeight, i);
    };
    // Kept inside: the drawn block moved inward into the margins' frame.
    const QRect frame = insideFrame(picture, TextMargins(options, picture));
    auto keptInside = [&](const Placement& placement) {
        if (!options.keepInside)
            return QPoint();
        return inwardShift(placement.pictureBounds(styled.reach()), frame);
    };
    if (diagonal) {
        // Centred, along the diagonal from the bottom-left to the top-right corner.
        const QPointF pivot(double(text.width / 2), double(blockHeight / 2));
        const QPointF centre(double(W / 2), double(H / 2));
        Placement placement(DiagonalAngle(picture), pivot, centre);
        const QPoint shift = keptInside(placement);
        placement = placement.movedTo(centre + QPointF(shift));
        announce(styledArea(styled, placement));
        styled.draw(canvas, placement, opacity);
        reportBlock(W / 2 - text.width / 2 + shift.x(), H / 2 - blockHeight / 2 + shift.y());
    } else if (tile) {
        const WatermarkStamp stamp = styled.stamp(Placement(angle, {0, 0}, {0, 0}));
        grid.reach = styled.reach();
        grid.angle = angle;
        SpacedTiles(
            picture, grid,
            [&](qint64 x, qint64 y) {
                stamp.blendInto(canvas, x, y, opacity);
                reportBlock(x, y);
            },
            afterRows);
    } else {
        for (const BlockPlacement& b :
             TextBlockPlacements(options, picture, lineCount, text.lineHeight, text.width)) {
            const QPointF pivot = AnchorPoint(b, text.width, blockHeight);
            const QPointF at(double(b.x) + pivot.x(), double(b.y) + pivot.y());
            Placement placement(angle, pivot, at);
            const QPoint shift = keptInside(placement);
            placement = placement.movedTo(at + QPointF(shift));
            announce(styledArea(styled, placement));
            styled.draw(canvas, placement, opacity);
            reportBlock(b.x + shift.x(), b.y + shift.y());
        }
    }
}

// Steps 1 to 3 of an instance raise and so end the graphic phase; an error while
// blending skips only this instance.
void drawGraphicInstance(qint64 x, qint64 y, const Picture& graphic, QImage& canvas,
                         const GraphicWatermarkOptions& options, const Announcer& announce) {
    TABitmap instance(graphic.bitmap());
    const QSize picture = canvas.size();
    if (options.fitted) {
        const GraphicPlacement placement =
            AdjustedGraphicPlacement(picture, graphic.size(), options.proportional);
        x = placement.position.x();
        y = placement.position.y();
        QImage resized(placement.size, QImage::Format_BGR888);
        ResampleBitmap(instance.image(), resized, options.filter);
        instance = resized;
    }
    const quint32 key = GraphicKeyColour(instance, options.probeColour, options.probeKey);
    if (instance.isNull())
        return;
    const int opacity = options.opacity;
    announce(QRect(toInt(x), toInt(y), instance.width(), instance.height()));
    try {
        if (options.keyed)
            instance.BlendKeyed(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                key, quint8(std::clamp(opacity, 0, 255)));
        else
            instance.BlendPlain(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                quint16(std::clamp(opacity, 0, 0xFFFF)));
    } catch (const std::exception&) {
        return;
    }
    if (announce.observer().graphicDrawn)
        announce.observer().graphicDrawn(
            QRect(toInt(x), toInt(y), instance.width(), instance.height()));
}

// True when the graphic is drawn with any of the options beyond keyed or plain
// blending at its own size, anchored or tiled edge to edge.
bool graphicUsesNewOptions(const Picture& graphic, const GraphicWatermarkOptions& options) {
    return options.relativeSize || options.relativeMargins ||
           (options.ownAlpha && graphic.hasAlpha()) || options.angle != 0 ||
           (options.tile && options.spacing.spaced());
}

// The largest graphic an instance may be resized to; a larger one ends the graphic
// phase like any other error in preparing it.
constexpr qint64 LargestGraphicPixels = qint64(1) << 28;

// The graphic phase with sizes relative to the picture, the graphic's own alpha,
// an angle, or spaced tiling. The graphic is prepared once for all its instances.
void spacedGraphicPhase(const Picture& graphic, QImage& canvas,
                        const GraphicWatermarkOptions& options, const Announcer& announce) {
    const QSize picture = canvas.size();
    const bool adjust = options.fitted;
    const bool alpha = options.ownAlpha && graphic.hasAlpha();
    const int angle = options.angle;
    const int filter = options.filter;
    const ComposeObserver& observer = announce.observer();
    if (graphic.isEmpty())
        return;

    QSize size = graphic.size();
    QPoint adjustedAt;
    if (adjust) {
        const GraphicPlacement placement =
            AdjustedGraphicPlacement(picture, graphic.size(), options.proportional);
        size = placement.size;
        adjustedAt = placement.position;
    } else if (options.relativeSize) {
        size = RelativeGraphicSize(picture, graphic.size(), options.sizePermille);
        // Kept inside, capped so the graphic, turned, fits inside the margins.
        if (options.keepInside && !options.tile && !size.isEmpty()) {
            const QRect frame = insideFrame(picture, GraphicMargins(options, picture));
            const QRect turned = Placement(angle, {0, 0}, {0, 0})
                                     .pictureBounds(QRectF(0, 0, size.width(), size.height()));
            const double factor = std::min(double(frame.width()) / std::max(1, turned.width()),
                                           double(frame.height()) / std::max(1, turned.height()));
            if (factor < 1.0)
                size = QSize(std::max(1, int(std::floor(size.width() * factor))),
                             std::max(1, int(std::floor(size.height() * factor))));
        }
    }
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (qint64(size.width()) * size.height() > LargestGraphicPixels)
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("Not enough memory to resize a %1 x %2 bitmap")
                        .arg(size.width())
                        .arg(size.height()));
    const bool resized = adjust || size != graphic.size();

    // The instance: premultiplied with the graphic's own alpha, or 24-bit with its key
    // colour (made premultiplied to be turned).
    QImage premultiplied;
    TABitmap instance;
    quint32 key = 0;
    if (alpha) {
        premultiplied = PremultipliedFromFlattened(graphic.bitmap(), graphic.alpha());
        if (resized)
            premultiplied = ResamplePremultiplied(premultiplied, size, filter);
    } else {
        instance = TABitmap(graphic.bitmap());
        if (resized) {
            // Fitted to the picture as it always was; sized relative to it with
            // weights that keep flat areas as they are.
            QImage scaled(size, QImage::Format_BGR888);
            ResampleBitmap(instance.image(), scaled, filter, !adjust);
            instance = scaled;
        }
        key = GraphicKeyColour(instance, options.probeColour, options.probeKey);
        if (angle != 0)
            premultiplied = PremultipliedFromKeyed(
                instance.image(), options.keyed ? std::optional<quint32>(key) : std::nullopt);
    }
    const int opacity = options.opacity;
    const auto opacity8 = quint8(std::clamp(opacity, 0, 255));
    const qint64 w = size.width();
    const qint64 h = size.height();
    auto drawn = [&](qint64 x, qint64 y) {
        if (observer.graphicDrawn)
            observer.graphicDrawn(QRect(toInt(x), toInt(y), int(w), int(h)));
    };

    // One instance with its top-left corner at (x, y), unturned.
    bool tiling = false;
    auto blendAt = [&](qint64 x, qint64 y) {
        if (!tiling)
            announce(QRect(toInt(x), toInt(y), int(w), int(h)));
        try {
            if (!premultiplied.isNull())
                BlendPremultiplied(canvas, premultiplied, x, y, opacity8);
            else if (options.keyed)
                instance.BlendKeyed(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                    key, opacity8);
            else
                instance.BlendPlain(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                    quint16(std::clamp(opacity, 0, 0xFFFF)));
        } catch (const std::exception&) {
            return;
        }
        drawn(x, y);
    };
    // One instance turned about its anchor point (pivot) placed at x, y + pivot.
    auto turnedAt = [&](qint64 x, qint64 y, QPointF pivot) {
        if (angle == 0) {
            blendAt(x, y);
            return;
        }
        const Placement placement(angle, pivot,
                                  QPointF(double(x) + pivot.x(), double(y) + pivot.y()));
        announce(
            placement.pictureBounds(QRectF(0, 0, double(w), double(h))).adjusted(-2, -2, 2, 2));
        try {
            DrawPlacedPremultiplied(canvas, premultiplied, placement, opacity8);
        } catch (const std::exception&) {
            return;
        }
        drawn(x, y);
    };

    if (adjust) {
        turnedAt(adjustedAt.x(), adjustedAt.y(), QPointF(double(w / 2), double(h / 2)));
        return;
    }
    if (canvas.width() <= SmallestPicture || canvas.height() <= SmallestPicture)
        return;
    if (options.tile) {
        announce(QRect(QPoint(0, 0), picture));
        tiling = true;
        TileGrid grid;
        grid.stepX = w + tileGap(options.spacing.gapX, options.spacing, picture);
        grid.stepY = h + tileGap(options.spacing.gapY, options.spacing, picture);
        grid.stagger = options.spacing.stagger;
        grid.angle = angle;
        if (angle == 0) {
            grid.reach = QRectF(0, 0, double(w), double(h));
            SpacedTiles(picture, grid, blendAt);
        } else {
            const WatermarkStamp stamp =
                TurnedStamp(premultiplied, Placement(angle, {0, 0}, {0, 0}));
            grid.reach = QRectF(-1, -1, double(w + 2), double(h + 2));
            SpacedTiles(picture, grid, [&](qint64 x, qint64 y) {
                try {
                    stamp.blendInto(canvas, x, y, opacity8);
                } catch (const std::exception&) {
                    return;
                }
                drawn(x, y);
            });
        }
        return;
    }
    const QRect frame = insideFrame(picture, GraphicMargins(options, picture));
    for (const BlockPlacement& b : GraphicBlockPlacements(options, picture, size)) {
        const QPointF pivot = AnchorPoint(b, w, h);
        QPoint shift;
        if (options.keepInside) {
            const Placement placement(angle, pivot,
                                      QPointF(double(b.x) + pivot.x(), double(b.y) + pivot.y()));
            shift = inwardShift(placement.pictureBounds(QRectF(0, 0, double(w), double(h))), frame);
        }
        turnedAt(b.x + shift.x(), b.y + shift.y(), pivot);
    }
}

// Any error here ends the phase; the text stays and the frame still follows. What ended it
// is given back.
std::optional<QString> graphicPhase(const Picture& graphic, QImage& canvas,
                                    const GraphicWatermarkOptions& options,
                                    const Announcer& announce) {
    if (!options.show)
        return std::nullopt;
    try {
        if (graphicUsesNewOptions(graphic, options)) {
            spacedGraphicPhase(graphic, canvas, options, announce);
            return std::nullopt;
        }
        auto instance = [&](qint64 x, qint64 y) {
            drawGraphicInstance(x, y, graphic, canvas, options, announce);
        };
        const qint64 W = canvas.width();
        const qint64 H = canvas.height();
        if (options.fitted) {
            instance(0, 0);
        } else if (W > SmallestPicture && H > SmallestPicture) {
            if (options.tile) {
                announce(QRect(0, 0, int(W), int(H)));
                TileGraphic(W, H, graphic.width(), graphic.height(), instance);
            } else {
                for (const GraphicPoint& p :
                     GraphicAnchorPlacements(options, canvas.size(), graphic.size()))
                    instance(p.x, p.y);
            }
        }
    } catch (const Error& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return std::nullopt;
}

} // namespace

bool isComposing() {
    return t_composing;
}

ComposeResult composeInto(Picture& picture, const ComposeOptions& options,
                          const ComposeContext& context, qint32& runningNumber,
                          const ComposeObserver& observer) {
    // A composition asked for while messages are processed during text tiling: refused
    // loudly, so that no caller takes a picture without its watermark for done.
    if (t_composing)
        throw Error(ErrorKind::Failed,
                    QStringLiteral("Es wird gerade ein Wasserzeichen eingefügt. Bitte warten Sie, "
                                   "bis es fertig ist."));
    const ComposingFlag composing;
    if (picture.isEmpty())
        throw Error(ErrorKind::Failed,
                    QStringLiteral("Can only modify an image if it contains a bitmap"));
    ComposeResult result;
    const Announcer announce(observer, result);
    QImage& canvas = picture.bitmap();
    const PreparedText text =
        prepareText(options.text, context.fileName, context.metadata, canvas.size(), runningNumber);
    if (observer.linesExpanded)
        observer.linesExpanded(runningNumber);
    // The composition keeps its own copy, so a graphic chosen while messages are processed
    // cannot change the graphic under it.
    const Picture graphic = context.graphic ? *context.graphic : Picture();
    textPhase(text, canvas, picture, options.text, announce);
    result.graphicFailure = graphicPhase(graphic, canvas, options.graphic, announce);
    picture.changed();
    if (options.frame.draw) {
        announce(PictureFrameAreas(canvas.size(), options.frame.width));
        DrawPictureFrame(canvas, options.frame.width, options.frame.colour);
        picture.changed();
    }
    return result;
}

int LongestLineIndex(const QString& fileName, const QStringList& lines,
                     const ImageMetadata* metadata, qint32 runningNumber) {
    if (lines.size() < 2)
        return 0;
    qint32 scratch = runningNumber;
    int best = 0;
    qsizetype bestLength = -1;
    for (qsizetype i = 0; i < lines.size() && i <= INT_MAX; ++i) {
        const qsizetype length =
            ExpandPlaceholders(lines.at(i), fileName, metadata, scratch).size();
        if (length > bestLength) {
            best = int(i);
            bestLength = length;
        }
    }
    return best;
}

QFont TextWatermarkFont(const TextWatermarkOptions& text) {
    QFont font(text.fontName);
    font.setPointSize(text.fontPoints());
    font.setBold(text.bold);
    font.setItalic(text.italic);
    font.setUnderline(text.underline);
    font.setStrikeOut(text.strikeout);
    return font;
}

QFont MeasuringFont(const QFont& font) {
    QFont measuring(font);
    if (font.pixelSize() <= 0)
        measuring.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * 96.0 / 72.0))));
    return measuring;
}

namespace {

Margins marginsOn(const Margins& set, bool relative, QSize picture) {
    if (!relative)
        return set;
    return {RelativeMargin(picture, set.left), RelativeMargin(picture, set.right),
            RelativeMargin(picture, set.top), RelativeMargin(picture, set.bottom)};
}

} // namespace

Margins TextMargins(const TextWatermarkOptions& text, QSize picture) {
    return marginsOn(text.margins, text.relativeMargins, picture);
}

Margins GraphicMargins(const GraphicWatermarkOptions& graphic, QSize picture) {
    return marginsOn(graphic.margins, graphic.relativeMargins, picture);
}

int DiagonalFontPixels(const QFont& font, const QString& longestLine, QSize picture, int share) {
    const double target = DiagonalLength(picture) * std::clamp(share, 10, 100) / 100.0;
    QFont measured(font);
    constexpr int reference = 256;
    measured.setPixelSize(reference);
    const int referenceWidth = QFontMetrics(measured).horizontalAdvance(longestLine);
    if (referenceWidth <= 0 || !(target > 0))
        return 1;
    auto scaled = [&](double pixels, double width) {
        return std::clamp(roundToInt(pixels * target / width), 1, DiagonalFontLargest);
    };
    int pixels = scaled(reference, referenceWidth);
    // Hinting keeps widths from growing exactly with the size: one more step.
    measured.setPixelSize(pixels);
    const int width = QFontMetrics(measured).horizontalAdvance(longestLine);
    if (width > 0)
        pixels = scaled(pixels, width);
    return pixels;
}

std::vector<BlockPlacement> TextBlockPlacements(const TextWatermarkOptions& text, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth) {
    return anchorPlacements(text.anchors, AnchorOrder::Text, picture, TextMargins(text, picture),
                            blockWidth, qint64(lineCount) * lineHeight);
}

std::vector<TextPlacement> TextAnchorPlacements(const TextWatermarkOptions& text, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth) {
    std::vector<TextPlacement> placements;
    for (const BlockPlacement& b :
         TextBlockPlacements(text, picture, lineCount, lineHeight, blockWidth)) {
        // Line i of a block lies i line heights below the block's top.
        for (qint64 i = 0; i < lineCount; ++i)
            placements.push_back({b.x, b.y + i * lineHeight, int(i)});
    }
    return placements;
}

std::vector<BlockPlacement> GraphicBlockPlacements(const GraphicWatermarkOptions& graphic,
                                                   QSize picture, QSize size) {
    return anchorPlacements(graphic.anchors, AnchorOrder::Graphic, picture,
                            GraphicMargins(graphic, picture), size.width(), size.height());
}

std::vector<GraphicPoint> GraphicAnchorPlacements(const GraphicWatermarkOptions& graphic,
                                                  QSize picture, QSize size) {
    std::vector<GraphicPoint> placements;
    for (const BlockPlacement& b : GraphicBlockPlacements(graphic, picture, size))
        placements.push_back({b.x, b.y});
    return placements;
}

void TileText(qint64 width, qint64 height, int lineCount, qint64 lineHeight, qint64 blockWidth,
              const std::function<void(qint64 x, qint64 y, int line)>& draw,
              const std::function<void()>& afterFourRows) {
    // A zero step would never leave its loop.
    if (lineCount <= 0 || lineHeight == 0 || blockWidth == 0)
        return;
    qint64 y = 0;
    qint64 rows = 0;
    while (y < height) {
        for (int line = 0; line < lineCount; ++line) {
            for (qint64 x = 0; x < width; x += blockWidth) {
                draw(x, y, line);
                // With 16-bit coordinates a negative step wrapped past the right edge
                // after the first copy; the row ends there in any picture size.
                if (blockWidth < 0)
                    break;
            }
            y += lineHeight;
            if (++rows % RowsBetweenMessages == 0 && afterFourRows)
                afterFourRows();
        }
        if (lineHeight < 0)
            break;
    }
}

void TileGraphic(qint64 width, qint64 height, qint64 graphicWidth, qint64 graphicHeight,
                 const std::function<void(qint64 x, qint64 y)>& draw) {
    if (graphicWidth <= 0 || graphicHeight <= 0)
        return;
    for (qint64 y = 0; y < height; y += graphicHeight)
        for (qint64 x = 0; x < width; x += graphicWidth)
            draw(x, y);
}

namespace {

// How far the frame reaches in from each edge of a picture of W x H.
struct FrameReach {
    qint64 before = 0; // left columns
    qint64 after = 0;  // right columns
    qint64 above = 0;  // top rows
    qint64 below = 0;  // bottom rows
};

FrameReach frameReach(qint64 W, qint64 H, int penWidth) {
    const qint64 pen = std::max(1, penWidth);
    // The pen covers pen pixels from floor(pen / 2) before the path: at the top and
    // left edges that leaves ceil(pen / 2) inside, at the bottom and right edges,
    // where the path runs one pixel outside the picture, floor(pen / 2).
    return {std::min(W, (pen + 1) / 2), std::min(W, pen / 2), std::min(H, (pen + 1) / 2),
            std::min(H, pen / 2)};
}

} // namespace

std::vector<QRect> PictureFrameAreas(QSize size, int penWidth) {
    const int W = size.width();
    const int H = size.height();
    if (W <= 0 || H <= 0)
        return {};
    const FrameReach r = frameReach(W, H, penWidth);
    std::vector<QRect> areas;
    for (const QRect& area :
         {QRect(0, 0, W, int(r.above)), QRect(0, H - int(r.below), W, int(r.below)),
          QRect(0, 0, int(r.before), H), QRect(W - int(r.after), 0, int(r.after), H)})
        if (!area.isEmpty())
            areas.push_back(area);
    return areas;
}

void DrawPictureFrame(QImage& canvas, int penWidth, int colour) {
    if (canvas.isNull())
        return;
    if (canvas.format() != QImage::Format_BGR888)
        canvas.convertTo(QImage::Format_BGR888);
    const qint64 W = canvas.width();
    const qint64 H = canvas.height();
    const auto [before, after, above, below] = frameReach(W, H, penWidth);
    const uchar bytes[3] = {uchar((colour >> 16) & 0xFF), uchar((colour >> 8) & 0xFF),
                            uchar(colour & 0xFF)};
    auto fill = [&](uchar* p, qint64 pixels) {
        for (qint64 i = 0; i < pixels; ++i, p += 3)
            std::memcpy(p, bytes, 3);
    };
    for (qint64 y = 0; y < H; ++y) {
        uchar* row = canvas.scanLine(int(y));
        if (y < above || y >= H - below) {
            fill(row, W);
        } else {
            fill(row, before);
            fill(row + 3 * (W - after), after);
        }
    }
}

} // namespace tessarin
