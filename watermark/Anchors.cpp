/*
 * Turns the anchors that are switched on into block corners, and gives the point of a block that
 * its turning leaves in place.
 */
#include "watermark/Anchors.h"

#include <algorithm>

namespace tessarin {

namespace {

// The centre's place in the table; the graphic draws it last.
constexpr size_t Centre = 6;

} // namespace

std::vector<BlockPlacement> anchorPlacements(const AnchorSet& anchors, AnchorOrder order,
                                             QSize picture, const Margins& margins, qint64 width,
                                             qint64 height) {
    // Nothing is clamped, so a block wider than the picture starts outside it: W 100 and width 300
    // give a middle x of 50 - 150 = -100.
    const qint64 W = picture.width();
    const qint64 H = picture.height();
    const qint64 x[3] = {margins.left, W / 2 - width / 2, W - width - margins.right};
    const qint64 y[3] = {margins.top, H / 2 - height / 2, H - height - margins.bottom};
    std::vector<BlockPlacement> blocks;
    auto place = [&](size_t i) {
        if (anchors[i])
            blocks.push_back({x[AnchorTable[i].column], y[AnchorTable[i].row],
                              AnchorTable[i].column, AnchorTable[i].row});
    };
    // The graphic skips index 6 here and places it after the loop, so the centre blends over the
    // others where they overlap.
    for (size_t i = 0; i < AnchorTable.size(); ++i)
        if (order == AnchorOrder::Text || i != Centre)
            place(i);
    if (order == AnchorOrder::Graphic)
        place(Centre);
    return blocks;
}

QPointF AnchorPoint(const BlockPlacement& placement, qint64 width, qint64 height) {
    // Halved like the middle corners above, so middle corner plus point is exactly W / 2, for odd
    // sizes too.
    const qint64 x[3] = {0, width / 2, width};
    const qint64 y[3] = {0, height / 2, height};
    return QPointF(double(x[std::clamp(placement.column, 0, 2)]),
                   double(y[std::clamp(placement.row, 0, 2)]));
}

} // namespace tessarin
