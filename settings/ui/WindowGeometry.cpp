#include "settings/ui/WindowGeometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "settings/WatermarkSettings.h"

namespace tessarin {

namespace {

enum class Part { None, Top, Left, Width, Height };

Part partOf(const SettingKey& key) {
    const char* k = key.key;
    if (!std::strcmp(k, "top"))
        return Part::Top;
    if (!std::strcmp(k, "left"))
        return Part::Left;
    if (!std::strcmp(k, "width") || !std::strcmp(k, "mainwidth"))
        return Part::Width;
    if (!std::strcmp(k, "height") || !std::strcmp(k, "mainheight"))
        return Part::Height;
    return Part::None;
}

const char* const PlaceBesideProperty = "tessarinPlaceBeside";

QPointer<QWidget> g_mainWindow;
QList<QPointer<QWidget>> g_companions;

// The window with its border. A window that has not been on screen yet has no border
// to measure; it will get one like the main window's.
// The window with its border as the window system has it now. (QWidget keeps the border
// it first learnt, which for a window measured before the window manager framed it is
// none at all.)
QRect currentFrame(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle(); handle && window->isVisible())
        return handle->frameGeometry();
    return window->frameGeometry();
}

bool hasKnownFrame(const QWidget* window) {
    return currentFrame(window) != window->geometry();
}

QMargins mainWindowBorder() {
    if (!g_mainWindow || !g_mainWindow->isVisible())
        return {};
    const QRect main = currentFrame(g_mainWindow);
    const QRect inner = g_mainWindow->geometry();
    return QMargins(inner.left() - main.left(), inner.top() - main.top(),
                    main.right() - inner.right(), main.bottom() - inner.bottom());
}

QRect frameOf(const QWidget* window) {
    const QRect frame = currentFrame(window);
    if (hasKnownFrame(window) || g_mainWindow == window)
        return frame;
    // Framed like the main window, round the inside where it is now.
    const QMargins border = mainWindowBorder();
    return QRect(window->geometry().topLeft() - QPoint(border.left(), border.top()),
                 window->size().grownBy(border));
}

// Puts the frame's top left corner at p. A window not framed yet is placed by its
// inside, one border below and right of p: window managers differ in what they take a
// position asked for a frame to mean, not in where they put the inside of a window.
void moveFrameTo(QWidget* window, const QPoint& p) {
    const QMargins border = mainWindowBorder();
    if (hasKnownFrame(window) || g_mainWindow == window || border.isNull())
        window->move(p);
    else
        window->setGeometry(QRect(p + QPoint(border.left(), border.top()), window->size()));
}

QRect screenAreaFor(const QWidget* window, const QRect& frame) {
    const QScreen* best = nullptr;
    int bestArea = -1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const int area = common.isEmpty() ? 0 : common.width() * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (bestArea <= 0) {
        // Off every screen: the window's own screen, or the main window's.
        best = g_mainWindow ? g_mainWindow->screen() : window->screen();
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// How much of the main window and of the taken windows a place covers. Any part of the
// main window counts more than all of the others: it holds the pages the user works in.
qint64 coveredArea(const QRect& r, const QRect& mainWindow, const QList<QRect>& taken) {
    auto area = [&r](const QRect& other) {
        const QRect common = r.intersected(other);
        return common.isEmpty() ? qint64(0) : qint64(common.width()) * common.height();
    };
    qint64 others = 0;
    for (const QRect& t : taken)
        others += area(t);
    return (area(mainWindow) << 32) + others;
}

void placeBesideNow(QWidget* window) {
    window->setProperty(PlaceBesideProperty, QVariant());
    if (!g_mainWindow)
        return;
    QList<QRect> taken;
    for (const QPointer<QWidget>& other : std::as_const(g_companions)) {
        if (other && other != window && other->isVisible())
            taken << frameOf(other);
    }
    const QRect frame = frameOf(window);
    const QRect main = currentFrame(g_mainWindow);
    const QRect screen = screenAreaFor(g_mainWindow, main);
    moveFrameTo(window, placeBeside(frame.size(), main, taken, screen));
}

} // namespace

QVariant windowGeometryValue(const QWidget* window, const SettingKey& key) {
    switch (partOf(key)) {
    case Part::Top:
        return window->y();
    case Part::Left:
        return window->x();
    case Part::Width:
        return window->width();
    case Part::Height:
        return window->height();
    case Part::None:
        break;
    }
    return {};
}

bool applyWindowGeometryValue(QWidget* window, const SettingKey& key, const QVariant& value) {
    const int v = value.toInt();
    switch (partOf(key)) {
    case Part::Top:
        window->move(window->x(), v);
        setPlaceBesideMainWindow(window, false);
        return true;
    case Part::Left:
        window->move(v, window->y());
        setPlaceBesideMainWindow(window, false);
        return true;
    case Part::Width:
        window->resize(v, window->height());
        return true;
    case Part::Height:
        window->resize(window->width(), v);
        return true;
    case Part::None:
        break;
    }
    return false;
}

void setPlacementWindows(QWidget* mainWindow, const QList<QWidget*>& companions) {
    g_mainWindow = mainWindow;
    g_companions.clear();
    for (QWidget* w : companions)
        if (w)
            g_companions << w;
}

void setPlaceBesideMainWindow(QWidget* window, bool beside) {
    window->setProperty(PlaceBesideProperty, beside ? QVariant(true) : QVariant());
}

bool placesBesideMainWindow(const QWidget* window) {
    return window->property(PlaceBesideProperty).toBool();
}

void placeForShowing(QWidget* window) {
    if (placesBesideMainWindow(window))
        placeBesideNow(window);
    const QRect frame = frameOf(window);
    const QRect screen = screenAreaFor(window, frame);
    if (screen.isEmpty())
        return;
    const QRect kept = keptOnScreen(frame, screen);
    if (kept.size() != frame.size())
        window->resize(window->size() - (frame.size() - kept.size()));
    if (kept.topLeft() != frame.topLeft())
        moveFrameTo(window, kept.topLeft());
}

void placeUnplacedWindows() {
    for (const QPointer<QWidget>& window : std::as_const(g_companions)) {
        if (window && placesBesideMainWindow(window))
            placeBesideNow(window);
    }
}

QRect keptOnScreen(const QRect& frame, const QRect& screen) {
    QRect r(frame.topLeft(), frame.size().boundedTo(screen.size()));
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    return r;
}

QPoint placeBeside(const QSize& frame, const QRect& mainWindow, const QList<QRect>& taken,
                   const QRect& screen) {
    QList<QPoint> places;
    auto rightOf = [&](const QRect& r) { return QPoint(r.right() + 1 + PlacementGap, r.top()); };
    auto below = [&](const QRect& r) { return QPoint(r.left(), r.bottom() + 1 + PlacementGap); };
    places << rightOf(mainWindow) << below(mainWindow);
    for (const QRect& t : taken)
        places << rightOf(t) << below(t);
    places << QPoint(mainWindow.left() - PlacementGap - frame.width(), mainWindow.top());
    // Against the screen's right edge, level with the main window, and in the corner.
    places << QPoint(screen.right() + 1 - frame.width(), mainWindow.top())
           << QPoint(screen.right() + 1 - frame.width(), screen.bottom() + 1 - frame.height());

    for (const QPoint& p : std::as_const(places)) {
        const QRect r(p, frame);
        if (screen.contains(r) && coveredArea(r, mainWindow, taken) == 0)
            return p;
    }
    QPoint best = keptOnScreen(QRect(places.first(), frame), screen).topLeft();
    qint64 least = std::numeric_limits<qint64>::max();
    for (const QPoint& p : std::as_const(places)) {
        const QRect r = keptOnScreen(QRect(p, frame), screen);
        const qint64 covered = coveredArea(r, mainWindow, taken);
        if (covered < least) {
            least = covered;
            best = r.topLeft();
        }
    }
    return best;
}

} // namespace tessarin
