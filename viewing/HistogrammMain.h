#pragma once

#include <QWidget>

#include "settings/WatermarkSettings.h"

// The histogram of the picture in the preview window.
class THistogrammForm : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit THistogrammForm(QWidget* parent = nullptr);

    // The position and size keys of "HistogrammWindow Section"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;
};
