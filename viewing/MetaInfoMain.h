#pragma once

#include <QWidget>

#include "settings/WatermarkSettings.h"

// The viewer of the comment, IPTC and EXIF data of the current picture.
class TMetaInfoForm : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TMetaInfoForm(QWidget* parent = nullptr);

    // The position and size keys of "MetainfoWindow Section"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;
};
