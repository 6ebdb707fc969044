#pragma once

#include <functional>

#include <QString>

class QFont;
class QWidget;

namespace tessarin {

// The platform dialogs that the main window's settings pages open. A test puts a
// function of its own in place, so that no modal dialog waits for a user; an empty
// function brings the real dialog back.

// The font dialog of "Zeicheneigenschaften": starts with font and colour (a colour value,
// red in the low byte) and gives true on OK with both changed, false on cancel with
// both untouched.
using FontDialogFunction = std::function<bool(QWidget* parent, QFont& font, int& colour)>;
void setFontDialogFunction(FontDialogFunction function);

// The folder dialog of the output folder's browse button: starts at start and gives the
// chosen folder, empty on cancel.
using FolderDialogFunction = std::function<QString(QWidget* parent, const QString& start)>;
void setFolderDialogFunction(FolderDialogFunction function);

} // namespace tessarin
