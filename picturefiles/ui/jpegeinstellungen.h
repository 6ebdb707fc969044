#pragma once

#include <QDialog>

#include "settings/WatermarkSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// The JPEG settings dialog. Its controls hold the JPEG quality and the grey-scale
// option of the settings.
class TJPEGOptionen : public QDialog, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TJPEGOptionen(QWidget* parent = nullptr);

    // "jpegcomression" and "jpeggrayscale"; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // The switch "verlustfrei außerhalb des Wasserzeichens"; its key belongs to the main
    // window's output page, whose switch the main window keeps in step with this one.
    QCheckBox* losslessSwitch() const { return m_lossless; }

    // Shows the compression that the quality on the track bar stands for.
    void refreshQualityLabel() { JPegKompressionChange(); }

    // The track bar moved: the label shows the compression 100 - quality in percent and
    // the list picks the entry of that compression.
    void JPegKompressionChange();
    // An entry of the list was chosen: the track bar moves to its quality.
    void jpegqualityChange();

    // The quality an entry of the list stands for, and the entry a compression (100 -
    // quality) falls under.
    static int qualityOfEntry(int entry);
    static int entryForCompression(int compression);

signals:
    // The help button asks for this help topic.
    void helpRequested(int topic);

private:
    QLabel* m_qualityLabel = nullptr;
    QSlider* m_quality = nullptr;
    QComboBox* m_qualityList = nullptr;
    QCheckBox* m_grayScale = nullptr;
    QCheckBox* m_lossless = nullptr;
};
