#pragma once

#include <QTabBar>

#include "app/ui/MainWindowMetrics.h"

// The page control's tabs: flat buttons, the selected one pressed and the one under
// the mouse raised. Every tab is at least as wide as the width set from outside;
// a tab whose caption needs more grows to it, so captions are never squeezed or cut.
// The caption keeps a small margin on each side, that of a flat button rather than the
// wide padding of ordinary tabs.
class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(QWidget* parent);
    void setTabWidth(int width);

    // The room of a caption inside its tab.
    static constexpr int CaptionMargin = 3;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    void paintEvent(QPaintEvent*) override;

private:
    void setHover(int index);

    int m_width = tessarin::MainWindowMetrics::DesignTabWidth;
    int m_hover = -1;
};
