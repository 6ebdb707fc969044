#pragma once

#include <QWidget>

#include "settings/WatermarkSettings.h"
#include "viewing/Histogram.h"

class QComboBox;
class TMyImage;

// The histogram of the picture in the preview window. The preview draws into image();
// the window only shows it, stretched to its client area.
class THistogrammForm : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit THistogrammForm(QWidget* parent = nullptr);

    // The picture display control holding the histogram bitmap.
    TMyImage* image() const { return m_image; }
    // What the window shows: the brightness or one colour channel ("HistogramChannel").
    tessarin::HistogramChannel channel() const;

signals:
    // Another channel was chosen: the picture's histogram is to be drawn again.
    void channelChanged();

public:
    // The position and size keys of "HistogrammWindow Section"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

protected:
    // Kept on the screen, beside the main window the first time.
    void showEvent(QShowEvent* event) override;

private:
    TMyImage* m_image = nullptr;
    QComboBox* m_channel = nullptr;
};
