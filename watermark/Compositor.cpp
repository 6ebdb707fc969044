#include "watermark/Compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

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
};

PreparedText prepareText(WatermarkSettings& settings, const QString& fileName,
                         const ImageMetadata* metadata) {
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

    if (fontsAvailable()) {
        text.font = TextWatermarkFont(settings);
        const QFontMetrics metrics(MeasuringFont(text.font));
        // The height of any text measured as one line is the font's line height.
        text.lineHeight = metrics.height();
        text.width = metrics.horizontalAdvance(longestLine);
    } else if (settings.boolean("showtext") && !lines.isEmpty()) {
        throw Error(QStringLiteral("Text cannot be drawn without a graphical application"));
    }
    if (effectiveFontSize(settings) < SmallFontSize)
        text.width -= SmallFontWidthCut;
    text.colour = quint32(settings.integer("font.color"));

    qint32 number = current;
    for (const QString& line : lines)
        text.lines << ExpandPlaceholders(line, fileName, metadata, number);
    settings.setValue(setting("lfdnr"), number);
    return text;
}

void textPhase(const PreparedText& text, QImage& canvas, Picture& target,
               const WatermarkSettings& settings, const ComposeHooks& hooks) {
    const int lineCount = int(std::min<qsizetype>(text.lines.size(), INT_MAX));
    if (!settings.boolean("showtext") || lineCount == 0)
        return;
    const auto opacity = quint8(std::clamp(settings.integer("texttransparency"), 0, 255));
    auto draw = [&](qint64 x, qint64 y, int line) {
        const QString& lineText = text.lines.at(line);
        TABitmap::DrawSmoothText(canvas, toInt(x), toInt(y), text.font, text.colour, lineText,
                                 opacity);
        if (hooks.textLineDrawn)
            hooks.textLineDrawn(toInt(x), toInt(y), lineText);
    };
    const qint64 W = canvas.width();
    const qint64 H = canvas.height();
    if (settings.boolean("text.tile")) {
        TileText(W, H, lineCount, text.lineHeight, text.width, draw, [&] {
            target.changed();
            if (hooks.processMessages)
                hooks.processMessages();
        });
    } else {
        for (const TextPlacement& p : TextAnchorPlacements(settings, QSize(int(W), int(H)),
                                                           lineCount, text.lineHeight, text.width))
            draw(p.x, p.y, p.line);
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

void graphicPhase(const Picture& graphic, QImage& canvas, const WatermarkSettings& settings,
                  const ComposeHooks& hooks) {
    if (!settings.boolean("showpic"))
        return;
    // Any error here ends the phase without a message; the frame and the automatic
    // save still follow.
    try {
        auto instance = [&](qint64 x, qint64 y) {
            drawGraphicInstance(x, y, graphic, canvas, settings, hooks);
        };
        const qint64 W = canvas.width();
        const qint64 H = canvas.height();
        if (settings.boolean("adjustwatermarkSize")) {
            instance(0, 0);
        } else if (W > SmallestPicture && H > SmallestPicture) {
            if (settings.boolean("pic.tile")) {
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
        const PreparedText text = prepareText(settings, fileName, metadata.get());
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
        DrawPictureFrame(
            canvasOf(target, controlSize),
            spinValueFromText(settings.text("frameborder"), border.minimum, border.maximum),
            settings.integer("framecolor"));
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

std::vector<TextPlacement> TextAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                int lineCount, qint64 lineHeight,
                                                qint64 blockWidth) {
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    const qint64 N = lineCount;
    const qint64 LH = lineHeight;
    const qint64 TW = blockWidth;
    const qint64 L = settings.integer("textleft.add");
    const qint64 R = settings.integer("textright.add");
    const qint64 T = settings.integer("texttop.add");
    const qint64 B = settings.integer("textbottom.add");

    enum Row { Top, Middle, Bottom };
    struct Anchor {
        const char* key;
        qint64 x;
        Row row;
    };
    const qint64 left = L;
    const qint64 right = W - TW - R;
    const qint64 centre = W / 2 - TW / 2;
    const Anchor anchors[] = {
        {"textleft.top", left, Top},         {"textleft.middle", left, Middle},
        {"textleft.bottom", left, Bottom},   {"textright.top", right, Top},
        {"textright.middle", right, Middle}, {"textright.bottom", right, Bottom},
        {"text.center", centre, Middle},     {"textmiddle.bottom", centre, Bottom},
        {"textmiddle.top", centre, Top},
    };
    std::vector<TextPlacement> placements;
    for (const Anchor& a : anchors) {
        if (!settings.boolean(a.key))
            continue;
        for (qint64 i = 0; i < N; ++i) {
            qint64 y = 0;
            switch (a.row) {
            case Top:
                y = T + i * LH;
                break;
            case Middle:
                y = H / 2 - (N * LH) / 2 + i * LH;
                break;
            case Bottom:
                y = H - (N - i) * LH - B;
                break;
            }
            placements.push_back({a.x, y, int(i)});
        }
    }
    return placements;
}

std::vector<GraphicPoint> GraphicAnchorPlacements(const WatermarkSettings& settings, QSize picture,
                                                  QSize graphic) {
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    const qint64 gw = graphic.width();
    const qint64 gh = graphic.height();
    const qint64 PL = settings.integer("picleft.add");
    const qint64 PR = settings.integer("picright.add");
    const qint64 PT = settings.integer("pictop.add");
    const qint64 PB = settings.integer("picbottom.add");

    const qint64 left = PL;
    const qint64 right = W - gw - PR;
    const qint64 centre = W / 2 - gw / 2;
    const qint64 top = PT;
    const qint64 middle = H / 2 - gh / 2;
    const qint64 bottom = H - gh - PB;
    struct Anchor {
        const char* key;
        GraphicPoint point;
    };
    // The centre comes last, unlike the text anchors.
    const Anchor anchors[] = {
        {"picleft.top", {left, top}},           {"picleft.middle", {left, middle}},
        {"picleft.bottom", {left, bottom}},     {"picright.top", {right, top}},
        {"picright.middle", {right, middle}},   {"picright.bottom", {right, bottom}},
        {"picmiddle.bottom", {centre, bottom}}, {"picmiddle.top", {centre, top}},
        {"pic.center", {centre, middle}},
    };
    std::vector<GraphicPoint> placements;
    for (const Anchor& a : anchors)
        if (settings.boolean(a.key))
            placements.push_back(a.point);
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

void DrawPictureFrame(QImage& canvas, int penWidth, int colour) {
    if (canvas.isNull())
        return;
    if (canvas.format() != QImage::Format_BGR888)
        canvas.convertTo(QImage::Format_BGR888);
    const qint64 W = canvas.width();
    const qint64 H = canvas.height();
    const qint64 pen = std::max(1, penWidth);
    // The pen covers pen pixels from floor(pen / 2) before the path: at the top and
    // left edges that leaves ceil(pen / 2) inside, at the bottom and right edges,
    // where the path runs one pixel outside the picture, floor(pen / 2).
    const qint64 before = std::min(W, (pen + 1) / 2);
    const qint64 after = std::min(W, pen / 2);
    const qint64 above = std::min(H, (pen + 1) / 2);
    const qint64 below = std::min(H, pen / 2);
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
