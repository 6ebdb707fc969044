#pragma once

#include <QTabBar>

#include "app/ui/MainWindowMetrics.h"

// The page control's tabs: flat buttons of one fixed width, the selected one
// pressed and the one under the mouse raised. The text uses the whole width, as
// a fixed tab width leaves no room for the padding of ordinary tabs.
class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(QWidget* parent);
    void setTabWidth(int width);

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
