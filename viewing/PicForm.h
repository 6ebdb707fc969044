#pragma once

#include <QWidget>

#include "settings/WatermarkSettings.h"

class QSlider;
class QToolButton;

// The preview window. It holds the keys of "PreviewWindow Section": its position
// and size, the fit button and the zoom track bar.
class TForm2 : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // Keys owned by the preview window; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    QToolButton* fitButton() const { return m_fit; }
    QSlider* zoomSlider() const { return m_zoom; }

private:
    QToolButton* m_fit = nullptr;
    QSlider* m_zoom = nullptr;
};
