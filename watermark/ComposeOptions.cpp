/*
 * Copies the watermark settings into plain option structs in one pass. readComposeOptions has one
 * builder fill the text part and another the graphic part, both using the same helpers for angles,
 * gaps, margins and anchors, and fills the frame part itself. Some values are brought into range
 * here, while others, such as margins and relative sizes, pass through as set for the composition
 * to work out against the picture. drawsText stands apart and asks the settings directly.
 */
#include "watermark/ComposeOptions.h"

#include "watermark/Placeholders.h"

#include <algorithm>

#include "settings/WatermarkSettings.h"
#include "watermark/Anchors.h"

namespace tessarin {

namespace {

constexpr int DefaultFontSize = 10; // for a font size that cannot be used

// An angle out of range is cut off, not wrapped round: 270 becomes 180, not -90.
int clampedAngle(const WatermarkSettings& settings, const char* key) {
    return std::clamp(settings.integer(key), -180, 180);
}

// The limits are the same for pixels and percent, because the unit is applied when the picture is
// known. A negative gap becomes 0, so a gap cannot make the step smaller than the block.
TileSpacing tileSpacing(const WatermarkSettings& settings, const char* gapX, const char* gapY,
                        const char* relative, const char* stagger) {
    TileSpacing spacing;
    spacing.gapX = std::clamp(settings.integer(gapX), 0, 100000);
    spacing.gapY = std::clamp(settings.integer(gapY), 0, 100000);
    spacing.relative = settings.boolean(relative);
    spacing.stagger = settings.boolean(stagger);
    return spacing;
}

// The values are matched by position: left, right, top, bottom. Negative margins are let through
// and push an anchored block past the edge.
Margins margins(const WatermarkSettings& settings, const char* left, const char* right,
                const char* top, const char* bottom) {
    return {settings.integer(left), settings.integer(right), settings.integer(top),
            settings.integer(bottom)};
}

// Entry i belongs to row i of AnchorTable, and anchorPlacements relies on the same index, so
// reordering the table needs no change here.
AnchorSet anchors(const WatermarkSettings& settings, bool text) {
    AnchorSet on{};
    for (size_t i = 0; i < AnchorTable.size(); ++i)
        on[i] = settings.boolean(text ? AnchorTable[i].textKey : AnchorTable[i].graphicKey);
    return on;
}

TextWatermarkOptions textOptions(const WatermarkSettings& s) {
    TextWatermarkOptions t;
    t.show = s.boolean("showtext");
    // The creator is handed over here because the options have no field for it. The other
    // placeholders wait for the composition, which knows the file name, the metadata and the
    // running number.
    for (const QString& line : s.lines("text"))
        t.lines << withAuthor(line, s.text("rights.creator"));
    t.fontName = s.text("font.name");
    t.fontSize = s.integer("font.size");
    t.colour = quint32(s.integer("font.color"));
    t.bold = s.boolean("font.style.bold");
    t.italic = s.boolean("font.style.italic");
    t.underline = s.boolean("font.style.underline");
    t.strikeout = s.boolean("font.style.strikeout");
    t.anchors = anchors(s, true);
    t.tile = s.boolean("text.tile");
    t.margins = margins(s, "textleft.add", "textright.add", "texttop.add", "textbottom.add");
    t.relativeMargins = s.boolean("text.relativemargins");
    // Clamped before the narrowing to 8 bits, where 256 would wrap to 0.
    t.opacity = quint8(std::clamp(s.integer("texttransparency"), 0, 255));
    t.relativeSize = s.boolean("text.relativesize");
    t.sizePermille = s.integer("text.sizepermille");
    t.sizeMin = s.integer("text.sizemin");
    t.sizeMax = s.integer("text.sizemax");
    t.outline = s.boolean("text.outline");
    t.outlineWidth = s.integer("text.outlinewidth");
    t.outlineColour = quint32(s.integer("text.outlinecolor"));
    t.shadow = s.boolean("text.shadow");
    t.shadowOffset = s.integer("text.shadowoffset");
    t.shadowSoftness = s.integer("text.shadowsoftness");
    t.shadowColour = quint32(s.integer("text.shadowcolor"));
    // textStyle copies this value unchanged, so its range has to be set here; the outline width
    // gets its lower limit of 1 there.
    t.shadowOpacity = std::clamp(s.integer("text.shadowopacity"), 0, 255);
    // Read even when the diagonal is on, though the composition then uses the picture's diagonal
    // angle instead.
    t.angle = clampedAngle(s, "text.angle");
    t.diagonal = s.boolean("text.diagonal");
    t.diagonalShare = s.integer("text.diagonalshare");
    t.spacing = tileSpacing(s, "text.tilegapx", "text.tilegapy", "text.tilegaprelative",
                            "text.tilestagger");
    t.keepInside = s.boolean("keepinside");
    return t;
}

GraphicWatermarkOptions graphicOptions(const WatermarkSettings& s) {
    GraphicWatermarkOptions g;
    g.show = s.boolean("showpic");
    g.anchors = anchors(s, false);
    g.tile = s.boolean("pic.tile");
    g.margins = margins(s, "picleft.add", "picright.add", "pictop.add", "picbottom.add");
    g.relativeMargins = s.boolean("pic.relativemargins");
    g.opacity = s.integer("pictransparency");
    g.keyed = s.boolean("usealphakey");
    g.probeColour = s.boolean("usetransparentcolor");
    g.probeKey = quint32(s.integer("transparentcolorV"));
    g.fitted = s.boolean("adjustwatermarkSize");
    g.proportional = s.boolean("adjustwatermarkSizeProp");
    g.filter = s.integer("stretchfilter");
    g.ownAlpha = s.boolean("pic.usealpha");
    g.relativeSize = s.boolean("pic.relativesize");
    g.sizePermille = s.integer("pic.sizepermille");
    g.angle = clampedAngle(s, "pic.angle");
    g.spacing =
        tileSpacing(s, "pic.tilegapx", "pic.tilegapy", "pic.tilegaprelative", "pic.tilestagger");
    // The same key as for the text, so one switch governs both watermarks.
    g.keepInside = s.boolean("keepinside");
    return g;
}

} // namespace

// A size of 0 or -3 gives 10. prepareText tests this result, not fontSize, so such a size does not
// get the narrower block of small fonts.
int TextWatermarkOptions::fontPoints() const {
    return fontSize > 0 ? fontSize : DefaultFontSize;
}

ComposeOptions readComposeOptions(const WatermarkSettings& settings) {
    ComposeOptions options;
    options.text = textOptions(settings);
    options.graphic = graphicOptions(settings);
    options.frame.draw = settings.boolean("createframe");
    // The frame width's field takes what it is given as text, as the page's field does.
    const SettingKey& border = setting("frameborder");
    options.frame.width =
        spinValueFromText(settings.text("frameborder"), border.minimum, border.maximum);
    options.frame.colour = settings.integer("framecolor");
    return options;
}

// The same condition under which prepareText asks for fonts and textPhase draws; keep the three in
// step. A single empty line still counts as a line.
bool drawsText(const WatermarkSettings& settings) {
    return settings.boolean("showtext") && !settings.lines("text").isEmpty();
}

} // namespace tessarin
