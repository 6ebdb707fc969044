/*
 * Sets up the window of the file list and serves its position and size settings through the shared
 * window geometry helpers.
 */
#include "batch/VerifyFiles.h"

#include <stdexcept>
#include <string>

#include "app/WindowGeometry.h"

TVerifyFilesForm::TVerifyFilesForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VerifyFilesForm"));
    // No caption until a search fills the list: the caption shows its count.
    setProperty("helpContext", 17);
    resize(452, 399);
}

QVariant TVerifyFilesForm::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::VerifyWindow) {
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        // An invalid value means the helper does not know the key, which then ends in the throw
        // below like a key of another owner.
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("file selection list does not hold the setting ") + key.key);
}

void TVerifyFilesForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    // The owner is tested first, so a key of another section never reaches the geometry helper.
    if (key.owner == tessarin::SettingOwner::VerifyWindow &&
        tessarin::applyWindowGeometryValue(this, key, value))
        return;
    throw std::logic_error(std::string("file selection list does not hold the setting ") + key.key);
}
