#include "app/ui/PageTabBar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>

PageTabBar::PageTabBar(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setDrawBase(false);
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
    size.setWidth(m_width);
    return size;
}

QSize PageTabBar::minimumTabSizeHint(int index) const {
    return tabSizeHint(index);
}

void PageTabBar::mouseMoveEvent(QMouseEvent* event) {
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
        option.state &= ~(QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_On |
                          QStyle::State_MouseOver);
        const bool selected = i == currentIndex();
        if (selected)
            option.state |= QStyle::State_Sunken | QStyle::State_On;
        else if (i == m_hover)
            option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
        if (selected || i == m_hover)
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        // A caption wider than its tab is set a little narrower rather than cut.
        QFont font = this->font();
        const int needed =
            QFontMetrics(font).horizontalAdvance(QString(tabText(i)).remove(QLatin1Char('&')));
        if (needed > rect.width() - 2)
            font.setStretch(std::max(70, 100 * (rect.width() - 2) / needed));
        painter.setFont(font);
        style()->drawItemText(&painter, rect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isTabEnabled(i), tabText(i), QPalette::ButtonText);
    }
}

void PageTabBar::setHover(int index) {
    if (index != m_hover) {
        m_hover = index;
        update();
    }
}
