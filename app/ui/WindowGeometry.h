#pragma once

#include <QVariant>

class QWidget;

namespace tessarin {

struct SettingKey;

// The position and size keys of the window sections ("top", "left", "width",
// "height", and the main window's "mainwidth", "mainheight"): read from and
// applied to a window. The values are used unchanged; nothing checks that the
// window lands on the screen. Hidden windows keep and report their geometry too.
//
// Returns an invalid QVariant / false for a key that is not a geometry key.
QVariant windowGeometryValue(const QWidget* window, const SettingKey& key);
bool applyWindowGeometryValue(QWidget* window, const SettingKey& key, const QVariant& value);

} // namespace tessarin
