/*
 * Reads or sets one coordinate or dimension of a window, chosen by the name of a settings key.
 * Both public functions ask partOf() what a key means, so they accept the same keys; a new name
 * goes there, and a new part also needs a case in both switches.
 */
#include "app/ui/WindowGeometry.h"

#include <cstring>

#include <QWidget>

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
        // move() takes both coordinates, so the current x is handed back; this way top and left
        // can be applied in either order.
        window->move(window->x(), v);
        return true;
    case Part::Left:
        window->move(v, window->y());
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

} // namespace tessarin
