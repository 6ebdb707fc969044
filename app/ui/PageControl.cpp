/*
 * A tab widget with a PageTabBar as its bar, set before any page is added as Qt requires.
 */
#include "app/ui/PageControl.h"

#include "app/ui/PageTabBar.h"

PageControl::PageControl(QWidget* parent) : QTabWidget(parent), m_bar(new PageTabBar(this)) {
    setTabBar(m_bar);
    setUsesScrollButtons(false);
}

void PageControl::setTabWidth(int width) {
    m_bar->setTabWidth(width);
}
