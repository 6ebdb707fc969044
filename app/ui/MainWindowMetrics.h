#pragma once

namespace tessarin {

// The layout sizes of the main window on a screen: sizes designed at 96 dots per
// inch, scaled by dpi / 96 and rounded with halves to even.
struct MainWindowMetrics {
    static constexpr int DesignWidth = 343;
    static constexpr int DesignTabWidth = 46;
    static constexpr int DesignPageHeight = 305;
    static constexpr int DesignFontSize = 8;

    double scale = 1.0;
    int width = DesignWidth;
    int tabWidth = DesignTabWidth;
    int pageHeight = DesignPageHeight;
    int toolBarFontSize = DesignFontSize; // 9 on screens above 96 dpi
};
MainWindowMetrics mainWindowMetrics(double dotsPerInch);

} // namespace tessarin
