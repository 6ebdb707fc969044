/*
 * Runs file dialogs either modally or through one process-wide hook, with an empty string standing
 * for no choice, and resets the selection of a reused dialog.
 */
#include "app/ui/FileDialogs.h"

#include <utility>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>

namespace tessarin {

namespace {

FileDialogHook& hook() {
    static FileDialogHook current;
    return current;
}

} // namespace

void setFileDialogHook(FileDialogHook newHook) {
    hook() = std::move(newHook);
}

QString runFileDialog(QFileDialog& dialog) {
    if (hook())
        return hook()(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void clearChosenFile(QFileDialog& dialog) {
    // The name is that of the line edit inside Qt's own dialog widgets; where no such children
    // exist, both loops do nothing.
    for (QLineEdit* name : dialog.findChildren<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->clearSelection();
}

} // namespace tessarin
