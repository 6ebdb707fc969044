#pragma once

#include <QWidget>

#include "settings/WatermarkSettings.h"

// The list of the files a batch search found, for review before the run.
class TVerifyFilesForm : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TVerifyFilesForm(QWidget* parent = nullptr);

    // The position and size keys of "VerifyWindow Section"; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;
};
