/*
 * Turns a screen's resolution into the main window's pixel sizes, rounding each product
 * separately.
 */
#include "app/ui/MainWindowMetrics.h"

#include "core/Rounding.h"

namespace tessarin {

MainWindowMetrics mainWindowMetrics(double dotsPerInch) {
    MainWindowMetrics m;
    m.scale = dotsPerInch / 96.0;
    // At 144 dpi 514.5 becomes 514, while pageHeight's 457.5 becomes 458.
    m.width = roundHalfToEven(MainWindowMetrics::DesignWidth * m.scale);
    m.tabWidth = roundHalfToEven(MainWindowMetrics::DesignTabWidth * m.scale);
    m.pageHeight = roundHalfToEven(MainWindowMetrics::DesignPageHeight * m.scale);
    if (dotsPerInch > 96.0)
        m.toolBarFontSize = 9;
    return m;
}

} // namespace tessarin
