#include "app/ui/FileDialogs.h"

#include <utility>

#include <QFileDialog>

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

} // namespace tessarin
