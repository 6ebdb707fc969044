#include "watermark/Compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>

#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "settings/WatermarkSettings.h"
#include "watermark/ABitmap.h"
#include "watermark/GraphicWatermark.h"
#include "watermark/Placeholders.h"
#include "watermark/Resample.h"
#include "watermark/StyledText.h"
#include "watermark/WatermarkStamp.h"

namespace tessarin {

namespace {

constexpr int SmallestControl = 50; // a control this size or smaller composes nothing
constexpr int SmallestPicture = 10; // anchored or tiled graphics need a larger picture
constexpr int DefaultFontSize = 10; // for a font size that cannot be used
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
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

int effectiveFontSize(const WatermarkSettings& settings) {
    const int size = settings.integer("font.size");
    return size > 0 ? size : DefaultFontSize;
}

// The drawing surface of the target, as the display control gives it: an empty
// picture first gets a white bitmap of the control's size.
QImage& canvasOf(Picture& target, QSize controlSize) {
    if (target.isEmpty() && !controlSize.isEmpty()) {
        QImage bitmap(controlSize, QImage::Format_BGR888);
        if (!bitmap.isNull()) {
            bitmap.fill(Qt::white);
            target.setBitmap(std::move(bitmap));
        }
    }
    if (target.isEmpty())
        throw Error(QStringLiteral("Can only modify an image if it contains a bitmap"));
    return target.bitmap();
}

struct PreparedText {
    QStringList lines; // expanded
    qint64 lineHeight = 0;
    qint64 width = 0;
    QFont font;
    quint32 colour = 0;
    int fontPixels = 0; // the font's size in pixels, what style lengths are shares of
};

PreparedText prepareText(WatermarkSettings& settings, const QString& fileName,
                         const ImageMetadata* metadata, QSize picture) {
    PreparedText text;
    const QStringList lines = settings.lines("text");
    const qint32 current = settings.integer("lfdnr");

    // Measuring works on a scratch copy of the running number. The whole text is
    // expanded only for what that does to the copy: the longest line is expanded
    // after it, so its "%LFDNR%" shows the number the drawing will reach.
    qint32 scratch = current;
    ExpandPlaceholders(lines.join(QLatin1Char('\n')), fileName, metadata, scratch);
    const int longest = LongestLineIndex(fileName, lines, metadata, current);
    const QString longestLine =
        ExpandPlaceholders(lines.value(longest), fileName, metadata, scratch);

    // A size that follows the picture replaces the size in points.
    const bool diagonal = settings.boolean("text.diagonal");
    const bool relative = settings.boolean("text.relativesize");
    if (fontsAvailable()) {
        text.font = TextWatermarkFont(settings);
        if (diagonal)
            text.font.setPixelSize(DiagonalFontPixels(text.font, longestLine, picture,
                                                      settings.integer("text.diagonalshare")));
        else if (relative)
            text.font.setPixelSize(RelativeFontPixels(
                picture, settings.integer("text.sizepermille"), settings.integer("text.sizemin"),
                settings.integer("text.sizemax")));
        const QFont measuring = MeasuringFont(text.font);
        const QFontMetrics metrics(measuring);
        // The height of any text measured as one line is the font's line height.
        text.lineHeight = metrics.height();
        text.width = metrics.horizontalAdvance(longestLine);
        text.fontPixels = measuring.pixelSize();
    } else if (settings.boolean("showtext") && !lines.isEmpty()) {
        throw Error(QStringLiteral("Text cannot be drawn without a graphical application"));
    }
    // The narrower block belongs to small sizes in points only.
    if (!diagonal && !relative && effectiveFontSize(settings) < SmallFontSize)
        text.width -= SmallFontWidthCut;
    text.colour = quint32(settings.integer("font.color"));

    qint32 number = current;
    for (const QString& line : lines)
        text.lines << ExpandPlaceholders(line, fileName, metadata, number);
    settings.setValue(setting("lfdnr"), number);
    return text;
}

TextStyle textStyle(const WatermarkSettings& settings, int fontPixels) {
    TextStyle style;
    style.outline = settings.boolean("text.outline");
    style.outlineWidth =
        std::max(1, StyledText::percentOfFont(fontPixels, settings.integer("text.outlinewidth")));
    style.outlineColour = quint32(settings.integer("text.outlinecolor"));
    style.shadow = settings.boolean("text.shadow");
    style.shadowOffset =
        StyledText::percentOfFont(fontPixels, settings.integer("text.shadowoffset"));
    style.shadowSoftness =
        std::max(0, StyledText::percentOfFont(fontPixels, settings.integer("text.shadowsoftness")));
    style.shadowColour = quint32(settings.integer("text.shadowcolor"));
    style.shadowOpacity = std::clamp(settings.integer("text.shadowopacity"), 0, 255);
    return style;
}

int clampedAngle(const WatermarkSettings& settings, const char* key) {
    return std::clamp(settings.integer(key), -180, 180);
}

// A gap between tiles in pixels: the key's value, or that many percent of the
// picture's shorter side.
qint64 tileGap(const WatermarkSettings& settings, const char* key, const char* relativeKey,
               QSize picture) {
    const qint64 value = std::clamp(settings.integer(key), 0, 100000);
    return settings.boolean(relativeKey) ? RelativeMargin(picture, value) : value;
}

// What a styled block placed so may change: its reach turned and placed, with a pixel
// to spare on every side for the sampling at its edges.
QRect styledArea(const StyledText& styled, const Placement& placement) {
    const QRectF reach = styled.reach();
    if (reach.isEmpty())
        return QRect();
    return placement.pictureBounds(reach).adjusted(-2, -2, 2, 2);
}

void announceArea(const ComposeHooks& hooks, const QRect& area) {
    if (hooks.beforeDrawing && !area.isEmpty())
        hooks.beforeDrawing(area);
}

void textPhase(const PreparedText& text, QImage& canvas, Picture& target,
               const WatermarkSettings& settings, const ComposeHooks& hooks) {
    const int lineCount = int(std::min<qsizetype>(text.lines.size(), INT_MAX));
    if (!settings.boolean("showtext") || lineCount == 0)
        return;
    const auto opacity = quint8(std::clamp(settings.integer("texttransparency"), 0, 255));
    auto report = [&](qint64 x, qint64 y, int line) {
        if (hooks.textLineDrawn)
            hooks.textLineDrawn(toInt(x), toInt(y), text.lines.at(line));
    };
    // Before a drawing: the area it may change; while tiling, the whole picture once.
    bool tiling = false;
    auto draw = [&](qint64 x, qint64 y, int line) {
        const QString& lineText = text.lines.at(line);
        if (!tiling)
            announceArea(hooks, TABitmap::SmoothTextArea(toInt(x), toInt(y), text.font, lineText));
        TABitmap::DrawSmoothText(canvas, toInt(x), toInt(y), text.font, text.colour, lineText,
                                 opacity);
        report(x, y, line);
    };
    auto afterRows = [&] {
        target.changed();
        if (hooks.processMessages)
            hooks.processMessages();
    };
    const qint64 W = canvas.width();
    const qint64 H = canvas.height();
    const QSize picture{int(W), int(H)};
    const qint64 blockHeight = qint64(lineCount) * text.lineHeight;
    const bool diagonal = settings.boolean("text.diagonal");
    const int angle = diagonal ? 0 : clampedAngle(settings, "text.angle");
    const TextStyle style = textStyle(settings, text.fontPixels);
    const bool tile = settings.boolean("text.tile");
    const qint64 gapX = tileGap(settings, "text.tilegapx", "text.tilegaprelative", picture);
    const qint64 gapY = tileGap(settings, "text.tilegapy", "text.tilegaprelative", picture);
    const bool stagger = settings.boolean("text.tilestagger");
    TileGrid grid;
    grid.stepX = std::max<qint64>(text.width, 1) + gapX;
    grid.stepY = blockHeight + gapY;
    grid.stagger = stagger;
    if (tile && !diagonal) {
        announceArea(hooks, QRect(0, 0, int(W), int(H)));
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
                 TextAnchorPlacements(settings, picture, lineCount, text.lineHeight, text.width))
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
    if (diagonal) {
        // Centred, along the diagonal from the bottom-left to the top-right corner.
        const QPointF pivot(double(text.width / 2), double(blockHeight / 2));
        const QPointF centre(double(W / 2), double(H / 2));
        const Placement placement(DiagonalAngle(picture), pivot, centre);
        announceArea(hooks, styledArea(styled, placement));
        styled.draw(canvas, placement, opacity);
        reportBlock(W / 2 - text.width / 2, H / 2 - blockHeight / 2);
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
             TextBlockPlacements(settings, picture, lineCount, text.lineHeight, text.width)) {
            const QPointF pivot = AnchorPoint(b, text.width, blockHeight);
            const QPointF at(double(b.x) + pivot.x(), double(b.y) + pivot.y());
            const Placement placement(angle, pivot, at);
            announceArea(hooks, styledArea(styled, placement));
            styled.draw(canvas, placement, opacity);
            reportBlock(b.x, b.y);
        }
    }
}

// Steps 1 to 3 of an instance raise and so end the graphic phase; an error while
// blending skips only this instance.
void drawGraphicInstance(qint64 x, qint64 y, const Picture& graphic, QImage& canvas,
                         const WatermarkSettings& settings, const ComposeHooks& hooks) {
    TABitmap instance(graphic.bitmap());
    const QSize picture = canvas.size();
    if (settings.boolean("adjustwatermarkSize")) {
        const GraphicPlacement placement = AdjustedGraphicPlacement(
            picture, graphic.size(), settings.boolean("adjustwatermarkSizeProp"));
        x = placement.position.x();
        y = placement.position.y();
        QImage resized(placement.size, QImage::Format_BGR888);
        ResampleBitmap(instance.image(), resized, settings.integer("stretchfilter"));
        instance = resized;
    }
    const quint32 key = GraphicKeyColour(instance, settings.boolean("usetransparentcolor"),
                                         quint32(settings.integer("transparentcolorV")));
    if (instance.isNull())
        return;
    const int opacity = settings.integer("pictransparency");
    announceArea(hooks, QRect(toInt(x), toInt(y), instance.width(), instance.height()));
    try {
        if (settings.boolean("usealphakey"))
            instance.BlendKeyed(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                key, quint8(std::clamp(opacity, 0, 255)));
        else
            instance.BlendPlain(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                quint16(std::clamp(opacity, 0, 0xFFFF)));
    } catch (const std::exception&) {
        return;
    }
    if (hooks.graphicDrawn)
        hooks.graphicDrawn(QRect(toInt(x), toInt(y), instance.width(), instance.height()));
}

// True when the graphic is drawn with any of the options beyond keyed or plain
// blending at its own size, anchored or tiled edge to edge.
bool graphicUsesNewOptions(const Picture& graphic, const WatermarkSettings& settings) {
    return settings.boolean("pic.relativesize") || settings.boolean("pic.relativemargins") ||
           (settings.boolean("pic.usealpha") && graphic.hasAlpha()) ||
           clampedAngle(settings, "pic.angle") != 0 ||
           (settings.boolean("pic.tile") &&
            (settings.integer("pic.tilegapx") > 0 || settings.integer("pic.tilegapy") > 0 ||
             settings.boolean("pic.tilestagger")));
}

// The largest graphic an instance may be resized to; a larger one ends the graphic
// phase like any other error in preparing it.
constexpr qint64 LargestGraphicPixels = qint64(1) << 28;

// The graphic phase with sizes relative to the picture, the graphic's own alpha,
// an angle, or spaced tiling. The graphic is prepared once for all its instances.
void spacedGraphicPhase(const Picture& graphic, QImage& canvas, const WatermarkSettings& settings,
                        const ComposeHooks& hooks) {
    const QSize picture = canvas.size();
    const bool adjust = settings.boolean("adjustwatermarkSize");
    const bool alpha = settings.boolean("pic.usealpha") && graphic.hasAlpha();
    const int angle = clampedAngle(settings, "pic.angle");
    const int filter = settings.integer("stretchfilter");
    if (graphic.isEmpty())
        return;

    QSize size = graphic.size();
    QPoint adjustedAt;
    if (adjust) {
        const GraphicPlacement placement = AdjustedGraphicPlacement(
            picture, graphic.size(), settings.boolean("adjustwatermarkSizeProp"));
        size = placement.size;
        adjustedAt = placement.position;
    } else if (settings.boolean("pic.relativesize")) {
        size = RelativeGraphicSize(picture, graphic.size(), settings.integer("pic.sizepermille"));
    }
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (qint64(size.width()) * size.height() > LargestGraphicPixels)
        throw Error(QStringLiteral("Not enough memory to resize a %1 x %2 bitmap")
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
        key = GraphicKeyColour(instance, settings.boolean("usetransparentcolor"),
                               quint32(settings.integer("transparentcolorV")));
        if (angle != 0)
            premultiplied = PremultipliedFromKeyed(
                instance.image(),
                settings.boolean("usealphakey") ? std::optional<quint32>(key) : std::nullopt);
    }
    const int opacity = settings.integer("pictransparency");
    const auto opacity8 = quint8(std::clamp(opacity, 0, 255));
    const qint64 w = size.width();
    const qint64 h = size.height();

    // One instance with its top-left corner at (x, y), unturned.
    bool tiling = false;
    auto blendAt = [&](qint64 x, qint64 y) {
        if (!tiling)
            announceArea(hooks, QRect(toInt(x), toInt(y), int(w), int(h)));
        try {
            if (!premultiplied.isNull())
                BlendPremultiplied(canvas, premultiplied, x, y, opacity8);
            else if (settings.boolean("usealphakey"))
                instance.BlendKeyed(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                    key, opacity8);
            else
                instance.BlendPlain(toInt(x), toInt(y), instance.width(), instance.height(), canvas,
                                    quint16(std::clamp(opacity, 0, 0xFFFF)));
        } catch (const std::exception&) {
            return;
        }
        if (hooks.graphicDrawn)
            hooks.graphicDrawn(QRect(toInt(x), toInt(y), int(w), int(h)));
    };
    // One instance turned about its anchor point (pivot) placed at x, y + pivot.
    auto turnedAt = [&](qint64 x, qint64 y, QPointF pivot) {
        if (angle == 0) {
            blendAt(x, y);
            return;
        }
        const Placement placement(angle, pivot,
                                  QPointF(double(x) + pivot.x(), double(y) + pivot.y()));
        announceArea(
            hooks,
            placement.pictureBounds(QRectF(0, 0, double(w), double(h))).adjusted(-2, -2, 2, 2));
        try {
            DrawPlacedPremultiplied(canvas, premultiplied, placement, opacity8);
        } catch (const std::exception&) {
            return;
        }
        if (hooks.graphicDrawn)
            hooks.graphicDrawn(QRect(toInt(x), toInt(y), int(w), int(h)));
    };

    if (adjust) {
        turnedAt(adjustedAt.x(), adjustedAt.y(), QPointF(double(w / 2), double(h / 2)));
        return;
    }
    if (canvas.width() <= SmallestPicture || canvas.height() <= SmallestPicture)
        return;
    if (settings.boolean("pic.tile")) {
        announceArea(hooks, QRect(QPoint(0, 0), picture));
        tiling = true;
        TileGrid grid;
        grid.stepX = w + tileGap(settings, "pic.tilegapx", "pic.tilegaprelative", picture);
        grid.stepY = h + tileGap(settings, "pic.tilegapy", "pic.tilegaprelative", picture);
        grid.stagger = settings.boolean("pic.tilestagger");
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
                if (hooks.graphicDrawn)
                    hooks.graphicDrawn(QRect(toInt(x), toInt(y), int(w), int(h)));
            });
        }
        return;
    }
    for (const BlockPlacement& b : GraphicBlockPlacements(settings, picture, size))
        turnedAt(b.x, b.y, AnchorPoint(b, w, h));
}

void graphicPhase(const Picture& graphic, QImage& canvas, const WatermarkSettings& settings,
                  const ComposeHooks& hooks) {
    if (!settings.boolean("showpic"))
        return;
    // Any error here ends the phase without a message; the frame and the automatic
    // save still follow.
    try {
        if (graphicUsesNewOptions(graphic, settings)) {
            spacedGraphicPhase(graphic, canvas, settings, hooks);
            return;
        }
        auto instance = [&](qint64 x, qint64 y) {
            drawGraphicInstance(x, y, graphic, canvas, settings, hooks);
        };
        const qint64 W = canvas.width();
        const qint64 H = canvas.height();
        if (settings.boolean("adjustwatermarkSize")) {
            instance(0, 0);
        } else if (W > SmallestPicture && H > SmallestPicture) {
            if (settings.boolean("pic.tile")) {
                announceArea(hooks, QRect(0, 0, int(W), int(H)));
                TileGraphic(W, H, graphic.width(), graphic.height(), instance);
            } else {
                for (const GraphicPoint& p :
                     GraphicAnchorPlacements(settings, canvas.size(), graphic.size()))
                    instance(p.x, p.y);
            }
        }
    } catch (const std::exception&) {
    }
}

} // namespace

bool isComposing() {
    return t_composing;
}

void ComposeWatermark(const QString& fileName, Picture& target, QSize controlSize, bool loadFirst,
                      std::unique_ptr<ImageMetadata>& metadata, WatermarkSettings& settings,
                      const Picture& graphic, const ComposeHooks& hooks) {
    if (fileName.isEmpty() || controlSize.width() <= SmallestControl ||
        controlSize.height() <= SmallestControl)
        return;
    // A run asked for while messages are processed during text tiling: refused
    // loudly, so that no caller takes a picture without its watermark for done.
    if (t_composing)
        throw Error(QStringLiteral("Es wird gerade ein Wasserzeichen eingefügt. Bitte warten Sie, "
                                   "bis es fertig ist."));
    const ComposingFlag composing;

    SilentBusyMessage none;
    BusyMessage& busy = hooks.busyMessage ? *hooks.busyMessage : none;
    busy.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    {
        // Closes the message after the graphic phase, and also when an error ends the
        // run, so no message is left on screen behind the error's own.
        const BusyMessageCloser closer(busy);
        if (loadFirst) {
            const BusyMessageHold hold(busy);
            QString format;
            LoadPicture(fileName, target, format, metadata, &busy);
            if (hooks.refreshPreview)
                hooks.refreshPreview();
        }
        QImage& canvas = canvasOf(target, controlSize);
        const PreparedText text = prepareText(settings, fileName, metadata.get(), canvas.size());
        // The run keeps its own copy, so a graphic chosen while messages are processed
        // cannot change the graphic under the run.
        const Picture graphicOfRun(graphic);
        textPhase(text, canvas, target, settings, hooks);
        graphicPhase(graphicOfRun, canvas, settings, hooks);
        target.changed();
    }
    if (loadFirst && hooks.refreshPreview)
        hooks.refreshPreview();
    if (settings.boolean("createframe")) {
        const SettingKey& border = setting("frameborder");
        QImage& canvas = canvasOf(target, controlSize);
        const int pen =
            spinValueFromText(settings.text("frameborder"), border.minimum, border.maximum);
        for (const QRect& area : PictureFrameAreas(canvas.size(), pen))
            announceArea(hooks, area);
        DrawPictureFrame(canvas, pen, settings.integer("framecolor"));
        target.changed();
    }
    if (loadFirst && settings.boolean("autosavepic") && hooks.autoSave)
        hooks.autoSave();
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

QFont TextWatermarkFont(const WatermarkSettings& settings) {
    QFont font(settings.text("font.name"));
    font.setPointSize(effectiveFontSize(settings));
    font.setBold(settings.boolean("font.style.bold"));
    font.setItalic(settings.boolean("font.style.italic"));
    font.setUnderline(settings.boolean("font.style.underline"));
    font.setStrikeOut(settings.boolean("font.style.strikeout"));
    return font;
}

QFont MeasuringFont(const QFont& font) {
    QFont measuring(font);
    if (font.pixelSize() <= 0)
        measuring.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * 96.0 / 72.0))));
    return measuring;
}

Margins TextMargins(const WatermarkSettings& settings, QSize picture) {
    Margins m{settings.integer("textleft.add"), settings.integer("textright.add"),
              settings.integer("texttop.add"), settings.integer("textbottom.add")};
    if (settings.boolean("text.relativemargins"))
        m = {RelativeMargin(picture, m.left), RelativeMargin(picture, m.right),
             RelativeMargin(picture, m.top), RelativeMargin(picture, m.bottom)};
    return m;
}

Margins GraphicMargins(const WatermarkSettings& settings, QSize picture) {
    Margins m{settings.integer("picleft.add"), settings.integer("picright.add"),
              settings.integer("pictop.add"), settings.integer("picbottom.add")};
    if (settings.boolean("pic.relativemargins"))
        m = {RelativeMargin(picture, m.left), RelativeMargin(picture, m.right),
             RelativeMargin(picture, m.top), RelativeMargin(picture, m.bottom)};
    return m;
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

std::vector<BlockPlacement> TextBlockPlacements(const WatermarkSettings& settings, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth) {
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    const qint64 N = lineCount;
    const qint64 LH = lineHeight;
    const qint64 TW = blockWidth;
    const Margins m = TextMargins(settings, picture);

    struct Anchor {
        const char* key;
        int column;
        int row;
    };
    const qint64 x[3] = {m.left, W / 2 - TW / 2, W - TW - m.right};
    const qint64 y[3] = {m.top, H / 2 - (N * LH) / 2, H - N * LH - m.bottom};
    const Anchor anchors[] = {
        {"textleft.top", 0, 0},  {"textleft.middle", 0, 1},   {"textleft.bottom", 0, 2},
        {"textright.top", 2, 0}, {"textright.middle", 2, 1},  {"textright.bottom", 2, 2},
        {"text.center", 1, 1},   {"textmiddle.bottom", 1, 2}, {"textmiddle.top", 1, 0},
    };
    std::vector<BlockPlacement> blocks;
    for (const Anchor& a : anchors) {
        if (settings.boolean(a.key))
            blocks.push_back({x[a.column], y[a.row], a.column, a.row});
    }
    return blocks;
}

std::vector<TextPlacement> TextAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth) {
    std::vector<TextPlacement> placements;
    for (const BlockPlacement& b :
         TextBlockPlacements(settings, picture, lineCount, lineHeight, blockWidth)) {
        // Line i of a block lies i line heights below the block's top.
        for (qint64 i = 0; i < lineCount; ++i)
            placements.push_back({b.x, b.y + i * lineHeight, int(i)});
    }
    return placements;
}

QPointF AnchorPoint(const BlockPlacement& placement, qint64 width, qint64 height) {
    const qint64 x[3] = {0, width / 2, width};
    const qint64 y[3] = {0, height / 2, height};
    return QPointF(double(x[std::clamp(placement.column, 0, 2)]),
                   double(y[std::clamp(placement.row, 0, 2)]));
}

std::vector<BlockPlacement> GraphicBlockPlacements(const WatermarkSettings& settings, QSize picture,
                                                   QSize graphic) {
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    const qint64 gw = graphic.width();
    const qint64 gh = graphic.height();
    const Margins m = GraphicMargins(settings, picture);
    const qint64 x[3] = {m.left, W / 2 - gw / 2, W - gw - m.right};
    const qint64 y[3] = {m.top, H / 2 - gh / 2, H - gh - m.bottom};
    struct Anchor {
        const char* key;
        int column;
        int row;
    };
    // The centre comes last, unlike the text anchors.
    const Anchor anchors[] = {
        {"picleft.top", 0, 0},      {"picleft.middle", 0, 1},  {"picleft.bottom", 0, 2},
        {"picright.top", 2, 0},     {"picright.middle", 2, 1}, {"picright.bottom", 2, 2},
        {"picmiddle.bottom", 1, 2}, {"picmiddle.top", 1, 0},   {"pic.center", 1, 1},
    };
    std::vector<BlockPlacement> blocks;
    for (const Anchor& a : anchors) {
        if (settings.boolean(a.key))
            blocks.push_back({x[a.column], y[a.row], a.column, a.row});
    }
    return blocks;
}

std::vector<GraphicPoint> GraphicAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                  QSize graphic) {
    std::vector<GraphicPoint> placements;
    for (const BlockPlacement& b : GraphicBlockPlacements(settings, picture, graphic))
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
