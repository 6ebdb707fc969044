#pragma once

#include <QList>
#include <QRect>
#include <QVariant>

class QWidget;

namespace tessarin {

struct SettingKey;

// The position and size keys of the window sections ("top", "left", "width",
// "height", and the main window's "mainwidth", "mainheight"): read from and
// applied to a window. The values are taken as they are; where the window lands is
// settled when it is shown (placeForShowing below). Hidden windows keep and report
// their geometry too. Setting a position also means the window has a place of its
// own: it is no longer waiting to be placed beside the main window.
//
// Returns an invalid QVariant / false for a key that is not a geometry key.
QVariant windowGeometryValue(const QWidget* window, const SettingKey& key);
bool applyWindowGeometryValue(QWidget* window, const SettingKey& key, const QVariant& value);

// --- Placement ------------------------------------------------------------------
//
// A window whose configuration holds no position of its own (a first start) opens
// beside the main window, clear of it and of the other windows already on screen,
// rather than over the main window's pages. Every window, wherever its position came
// from, is kept on the screen when it is shown.

// The main window and the windows placed beside it. Not owned; a window that goes
// away is forgotten.
void setPlacementWindows(QWidget* mainWindow, const QList<QWidget*>& companions);

// Marks a window to be placed beside the main window when it is next shown (or when
// its position is next needed, placeUnplacedWindows), or clears the mark.
void setPlaceBesideMainWindow(QWidget* window, bool beside);
bool placesBesideMainWindow(const QWidget* window);

// Before a window is shown: beside the main window if it is marked, then onto the
// screen that holds most of it. Windows call this from their show handling.
void placeForShowing(QWidget* window);

// Places every marked window beside the main window now, shown or not, so that its
// position is a real one when the configuration is written.
void placeUnplacedWindows();

// The geometry rules themselves, on frame rectangles (the window with its border).

// The rectangle moved (and, if larger than the screen, shrunk) so that it lies on the
// screen area.
QRect keptOnScreen(const QRect& frame, const QRect& screen);

// Where a window of that frame size goes beside the main window: right of it, below
// it, then right of or below the windows already taken, then left of the main window,
// then against the screen's right edge: the first of these places that lies on the
// screen and covers neither the main window nor a taken window. Where none does, the
// place (kept on the screen) that covers the least of the main window, and of the taken
// windows the least after that; a screen too small for both is the only reason to cover
// the main window.
QPoint placeBeside(const QSize& frame, const QRect& mainWindow, const QList<QRect>& taken,
                   const QRect& screen);

// The gap left between windows placed beside each other.
inline constexpr int PlacementGap = 8;

} // namespace tessarin
