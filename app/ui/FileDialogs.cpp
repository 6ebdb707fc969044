/*
 * Prepares and runs Qt file dialogs and supplies their start folder and name filters. A caller
 * builds a QFileDialog, may adjust it with the helpers here, and then gets the chosen path from
 * runFileDialog, where an empty string means nothing was chosen. One process-wide hook can take
 * the place of the real dialog run. The layout helpers find Qt's inner widgets by type or object
 * name and skip those the dialog lacks.
 */
#include "app/ui/FileDialogs.h"

#include <utility>

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <QTreeView>

#include "picturefiles/PictureFormats.h"
#include "settings/ui/WindowGeometry.h"

namespace tessarin {

namespace {

// Created on first use and empty until set, so dialogs run normally by default.
FileDialogHook& hook() {
    static FileDialogHook current;
    return current;
}

} // namespace

void setFileDialogHook(FileDialogHook newHook) {
    hook() = std::move(newHook);
}

QString runFileDialog(QFileDialog& dialog) {
    // A set hook replaces everything below: its string is returned unchanged, without exec or the
    // check for acceptance.
    if (hook())
        return hook()(dialog);
    const int result = dialog.exec();
    // The name field's completion list is a window of its own, which the dialog's end
    // would otherwise leave on screen.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // Only the first path is returned, even if several files were selected.
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void clearChosenFile(QFileDialog& dialog) {
    for (QLineEdit* name : dialog.findChildren<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->clearSelection();
}

namespace {

// Places a dialog onto the screen when it is shown, as the program's own windows are.
class PlaceWhenShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous show events come from the window system, such as on restoring a minimised
        // window; placing again then would undo the user's own move.
        if (event->type() == QEvent::Show && watched->isWidgetType() && !event->spontaneous())
            placeForShowing(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

void fitFileDialogColumns(QFileDialog& dialog) {
    // The dialog owns the filter as its parent, so both are destroyed together.
    dialog.installEventFilter(new PlaceWhenShown(&dialog));
    if (QFileSystemModel* model = dialog.findChild<QFileSystemModel*>()) {
        // The model reads folders in the background, so widths can be fitted only once a folder
        // has loaded. With the dialog as context, the connection ends before the captured
        // reference dangles.
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog] {
            if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
                // Starts at 1 to leave the name column's width alone.
                for (int column = 1; column < details->model()->columnCount(); ++column)
                    details->resizeColumnToContents(column);
            }
        });
    }
    if (auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = std::max(widest, places->fontMetrics().horizontalAdvance(
                                          places->model()->index(row, 0).data().toString()));
        // A widest text of 120 with 16-pixel icons gives 120 + 16 + 40 = 176.
        places->setMinimumWidth(widest + places->iconSize().width() + 40);
    }
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        types->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Takes the larger value per dimension: hint 600x500 and size 800x400 give 800x500.
    dialog.resize(dialog.sizeHint().expandedTo(dialog.size()));
}

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

QStringList pictureDialogFilters(bool writable) {
    auto entry = [](const QString& caption, const QStringList& patterns) {
        // Qt takes the patterns from the last parentheses, so "X (*.a;*.b) (*.a *.b)" filters by
        // the space-separated group.
        const QString shown = patterns.join(QLatin1Char(';'));
        return caption + QStringLiteral(" (") + shown + QStringLiteral(") (") +
               patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    };
    QStringList all;
    QStringList filters;
    for (const PictureFormat& format : pictureFormats()) {
        // The save-as command writes by the extensions of its rank only.
        if (writable && format.saveUnderRank <= 0)
            continue;
        const QStringList patterns =
            writable ? QStringList{QLatin1Char('*') + QLatin1String(format.extension)}
                     : QString::fromLatin1(format.patterns).split(QLatin1Char(' '));
        all << patterns;
        filters << entry(QString::fromUtf8(format.caption), patterns);
    }
    // Added after the loop because only then is the pattern list complete.
    filters.prepend(QStringLiteral("Alle Bildformate (") + all.join(QLatin1Char(' ')) +
                    QLatin1Char(')'));
    return filters;
}

} // namespace tessarin
