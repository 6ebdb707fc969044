/*
 * Supplies the metadata window's frame, title and starting size, and passes the reading and
 * writing of its stored position and size on to the shared window geometry functions.
 */
#include "viewing/MetaInfoMain.h"

#include <stdexcept>
#include <string>

#include "app/WindowGeometry.h"

TMetaInfoForm::TMetaInfoForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MetaInfoForm"));
    setWindowTitle(QStringLiteral("Bild-Metadaten"));
    resize(350, 230);
}

QVariant TMetaInfoForm::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::MetainfoWindow) {
        // An invalid QVariant means the key is no geometry key, so control falls through to the
        // throw below.
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("metadata window does not hold the setting ") + key.key);
}

void TMetaInfoForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::MetainfoWindow &&
        tessarin::applyWindowGeometryValue(this, key, value))
        return;
    throw std::logic_error(std::string("metadata window does not hold the setting ") + key.key);
}
