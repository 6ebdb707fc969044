#pragma once

#include <QTabWidget>

class PageTabBar;

// The main window's page control: its tabs (PageTabBar) keep one width set from
// outside and never scroll.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent);
    void setTabWidth(int width);

private:
    PageTabBar* m_bar;
};
