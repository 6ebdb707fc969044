#pragma once

#include <functional>

#include <QString>

class QFileDialog;

namespace tessarin {

// Every file dialog of the main window is shown through runFileDialog, so that a test
// can take the place of the user: it installs a hook that looks at the prepared dialog
// (title, filters, folder, file name) and gives the answer without a modal loop.

// Gets the dialog as it would be shown; gives the chosen path, empty for a cancel.
using FileDialogHook = std::function<QString(QFileDialog& dialog)>;

// Replaces the modal dialogs; an empty hook brings them back.
void setFileDialogHook(FileDialogHook hook);

// Shows the dialog modally and gives the first chosen file; empty on cancel.
QString runFileDialog(QFileDialog& dialog);

// A file dialog keeps the name typed or chosen at its last use, and selectFile()
// cannot take an empty one: clear its name field and its lists by hand.
void clearChosenFile(QFileDialog& dialog);

// The program's own file dialog sized to what it shows: the columns beside the names
// (size, type, date) as wide as their texts once a folder is listed, the places as wide
// as their names, room for the longest filter; kept on the screen when it is shown.
void fitFileDialogColumns(QFileDialog& dialog);

// Where a dialog starts before any folder was used: the user's pictures folder, else the
// home folder.
QString picturesFolder();

// The filters of the picture dialogs: first one of every format the program reads (or,
// writable, writes through "Bild speichern unter"), then one for each format, by the
// format table's captions; each "caption (patterns)" with the patterns as the dialog's
// filter after it (for QFileDialog::HideNameFilterDetails).
QStringList pictureDialogFilters(bool writable);

} // namespace tessarin
