/*
 * Measures and paints tabs as flat buttons. The widths come from tabSizeHint, while the style set
 * in the constructor gives Qt's measuring and paintEvent the same caption margin. Mouse events
 * keep m_hover up to date, and paintEvent reads it to raise that tab.
 */
#include "app/ui/PageTabBar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionToolButton>

namespace {

// Where the tabs put their captions: the tab less a small margin on each side. The
// tab bar's size hints and the painting below both ask the style, so they agree.
class PageTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // The total for both sides, 2 * 3 = 6 pixels, matching the 3 that subElementRect takes off
        // each side.
        if (metric == PM_TabBarTabHSpace)
            return 2 * PageTabBar::CaptionMargin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        if (element == SE_TabBarTabText)
            return option->rect.adjusted(PageTabBar::CaptionMargin, 0, -PageTabBar::CaptionMargin,
                                         0);
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

} // namespace

PageTabBar::PageTabBar(QWidget* parent) : QTabBar(parent) {
    auto* style = new PageTabStyle;
    // setStyle does not take ownership; as a child, the style is deleted with the bar.
    style->setParent(this);
    setStyle(style);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setDrawBase(false);
    // Without tracking, moves are reported only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

void PageTabBar::setTabWidth(int width) {
    m_width = width;
    updateGeometry();
    // QTabBar lays its tabs out again only when told that their sizes changed.
    setIconSize(iconSize());
}

QSize PageTabBar::tabSizeHint(int index) const {
    QSize size = QTabBar::tabSizeHint(index);
    // With a set width of 46, a tab needing 30 gets 46 and one needing 60 gets 60.
    size.setWidth(std::max(m_width, size.width()));
    return size;
}

// The same as the normal hint, so Qt cannot squeeze tabs when room is short.
QSize PageTabBar::minimumTabSizeHint(int index) const {
    return tabSizeHint(index);
}

void PageTabBar::mouseMoveEvent(QMouseEvent* event) {
    // tabAt gives -1 where there is no tab, which here means no hover.
    setHover(tabAt(event->position().toPoint()));
    QTabBar::mouseMoveEvent(event);
}

void PageTabBar::leaveEvent(QEvent* event) {
    setHover(-1);
    QTabBar::leaveEvent(event);
}

void PageTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        const QRect rect = tabRect(i).adjusted(1, 1, -1, -1);
        QStyleOptionToolButton option;
        option.initFrom(this);
        option.rect = rect;
        // initFrom copies the state of the whole bar, so the mouse being over any tab would
        // otherwise mark them all.
        option.state &= ~(QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_On |
                          QStyle::State_MouseOver);
        const bool selected = i == currentIndex();
        if (selected)
            option.state |= QStyle::State_Sunken | QStyle::State_On;
        else if (i == m_hover)
            option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
        if (selected || i == m_hover)
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        QStyleOptionTab tab;
        tab.initFrom(this);
        // The full tab, not the inset button, since the margins were measured from it.
        tab.rect = tabRect(i);
        const QRect caption = style()->subElementRect(QStyle::SE_TabBarTabText, &tab, this);
        style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isTabEnabled(i), tabText(i), QPalette::ButtonText);
    }
}

void PageTabBar::setHover(int index) {
    // Moves arrive in a stream; only a change of tab is worth a repaint.
    if (index != m_hover) {
        m_hover = index;
        update();
    }
}
