#pragma once

#include <array>
#include <vector>

#include <QPointF>
#include <QSize>

#include "watermark/ComposeOptions.h"

namespace tessarin {

// Where the anchors place a watermark: the one table of the nine anchors, each a column
// and a row of the grid (0 the left or top edge, 1 the middle, 2 the right or bottom
// edge), with the key that switches it on for the text and for the graphic. Text blocks
// are placed in the table's order; graphics in the same order but with the centre last.

struct AnchorSpot {
    const char* textKey;
    const char* graphicKey;
    int column;
    int row;
};

inline constexpr std::array<AnchorSpot, 9> AnchorTable = {{
    {"textleft.top", "picleft.top", 0, 0},
    {"textleft.middle", "picleft.middle", 0, 1},
    {"textleft.bottom", "picleft.bottom", 0, 2},
    {"textright.top", "picright.top", 2, 0},
    {"textright.middle", "picright.middle", 2, 1},
    {"textright.bottom", "picright.bottom", 2, 2},
    {"text.center", "pic.center", 1, 1},
    {"textmiddle.bottom", "picmiddle.bottom", 1, 2},
    {"textmiddle.top", "picmiddle.top", 1, 0},
}};

// The order in which the anchors that are switched on draw.
enum class AnchorOrder { Text, Graphic };

// A block placed at an anchor: its top-left corner and the anchor's column and row, the
// point of the block it turns about (AnchorPoint).
struct BlockPlacement {
    qint64 x = 0;
    qint64 y = 0;
    int column = 0;
    int row = 0;
    bool operator==(const BlockPlacement&) const = default;
};

// The blocks of width x height the anchors that are switched on place on a picture,
// margins in pixels, in drawing order: in the column x of the left edge margin.left, of
// the middle W div 2 - width div 2, of the right edge W - width - margin.right; in the
// row y likewise with the height and the top and bottom margins.
std::vector<BlockPlacement> anchorPlacements(const AnchorSet& anchors, AnchorOrder order,
                                             QSize picture, const Margins& margins, qint64 width,
                                             qint64 height);

// The anchor point of a block of that size at its column and row: 0, size div 2 or size.
QPointF AnchorPoint(const BlockPlacement& placement, qint64 width, qint64 height);

} // namespace tessarin
