#pragma once

#include <QDialog>

#include "settings/WatermarkSettings.h"

class QLineEdit;

// The thumbnail options dialog. Its fields hold the thumbnail size limits and the
// name pattern of the settings, as text.
class TThumbnailOptions : public QDialog, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TThumbnailOptions(QWidget* parent = nullptr);

    // "thumb.width", "thumb.height" and "thumb.prefix"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

signals:
    // The help button asks for this help topic.
    void helpRequested(int topic);

private:
    QLineEdit* fieldFor(const tessarin::SettingKey& key) const;

    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_prefix = nullptr;
};
