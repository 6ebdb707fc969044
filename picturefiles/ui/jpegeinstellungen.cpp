/*
 * Builds a modal dialog in which a track bar holds the JPEG quality and a list of five grades
 * shows roughly where it stands. The track bar is the one source: moving it refreshes the label
 * and the list, while choosing a grade only moves the track bar, whose signal then refreshes the
 * rest. Settings are read from and written to the track bar and the grey-scale box directly. The
 * lossless box is not among the keys served here.
 */
#include "picturefiles/ui/jpegeinstellungen.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int HelpTopic = 24;
}

TJPEGOptionen::TJPEGOptionen(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("JPEGOptionen"));
    setWindowTitle(QStringLiteral("JPEG-Einstellungen"));
    setModal(true);
    setProperty("helpContext", HelpTopic);

    m_qualityLabel = new QLabel(this);
    m_qualityLabel->setObjectName(QStringLiteral("JPEGKompressionLabel"));

    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setObjectName(QStringLiteral("JPegKompression"));
    // The range must precede the value: with the slider's default maximum of 99, a later change of
    // range could still move what was set.
    m_quality->setRange(1, 100);
    m_quality->setTickPosition(QSlider::TicksBelow);
    m_quality->setTickInterval(10);
    m_quality->setValue(70);
    // Connected only after range and value are set: the handler uses m_qualityList, which is still
    // null at this point, so an earlier valueChanged would reach a null pointer.
    connect(m_quality, &QSlider::valueChanged, this, &TJPEGOptionen::JPegKompressionChange);

    m_qualityList = new QComboBox(this);
    m_qualityList->setObjectName(QStringLiteral("jpegquality"));
    // The order is fixed by the indexes in qualityOfEntry and entryForCompression; a new or moved
    // grade needs both changed.
    m_qualityList->addItems({QStringLiteral("sehr gut"), QStringLiteral("gut"),
                             QStringLiteral("mittel"), QStringLiteral("schlecht"),
                             QStringLiteral("sehr schlecht")});
    // Only the user's choice moves the track bar, also a choice of the entry already shown.
    connect(m_qualityList, &QComboBox::activated, this, &TJPEGOptionen::jpegqualityChange);
    auto* listLabel = new QLabel(QStringLiteral("Bildqualität"), this);
    listLabel->setBuddy(m_qualityList);

    m_grayScale = new QCheckBox(QStringLiteral("als Graustufenbild speichern"), this);
    m_grayScale->setObjectName(QStringLiteral("GrayScale"));

    m_lossless = new QCheckBox(QStringLiteral("verlustfrei außerhalb des Wasserzeichens"), this);
    m_lossless->setObjectName(QStringLiteral("JpegLossless"));
    m_lossless->setToolTip(QStringLiteral("JPEG aus JPEG: nur die Blöcke mit Wasserzeichen werden "
                                          "neu kodiert, alle anderen bleiben unverändert"));
    auto* losslessNote =
        new QLabel(QStringLiteral("(nur JPEG aus JPEG; die JPEG-Qualität gilt dann nicht)"), this);
    losslessNote->setObjectName(QStringLiteral("JpegLosslessNote"));

    auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
    close->setObjectName(QStringLiteral("Button1"));
    close->setDefault(true);
    // Goes straight to accept without a check, as none of the controls can hold an invalid entry.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* help = new QPushButton(QStringLiteral("&Hilfe"), this);
    help->setObjectName(QStringLiteral("Button2"));
    connect(help, &QPushButton::clicked, this, [this] { emit helpRequested(HelpTopic); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_qualityLabel);
    layout->addWidget(m_quality);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(listLabel);
    listRow->addWidget(m_qualityList, 1);
    layout->addLayout(listRow);
    layout->addWidget(m_grayScale);
    layout->addWidget(m_lossless);
    layout->addWidget(losslessNote);
    layout->addLayout(buttons);

    // The starting value was set before the signal was connected, so the label and list are filled
    // here: quality 70 gives "JPEG-Qualität 70%" and, by compression 30, the entry "mittel".
    JPegKompressionChange();
}

int TJPEGOptionen::qualityOfEntry(int entry) {
    // Each quality must fall back under its own entry in entryForCompression, or a chosen grade
    // would jump to another: 90 is compression 10 and entry 0, 50 is compression 50 and entry 3,
    // 30 is compression 70 and entry 4.
    static const int qualities[] = {90, 80, 70, 50, 30};
    return entry >= 0 && entry < 5 ? qualities[entry] : -1;
}

// The upper bounds are inclusive: quality 75 is compression 25 and still entry 1, quality 74 is
// compression 26 and entry 2.
int TJPEGOptionen::entryForCompression(int compression) {
    if (compression <= 10)
        return 0;
    if (compression <= 25)
        return 1;
    if (compression <= 40)
        return 2;
    if (compression <= 60)
        return 3;
    return 4;
}

void TJPEGOptionen::JPegKompressionChange() {
    const int compression = 100 - m_quality->value();
    m_qualityLabel->setText(QStringLiteral("JPEG-Qualität ") + QString::number(m_quality->value()) +
                            QStringLiteral("%"));
    // Picking the entry must not move the track bar to the entry's own quality.
    const QSignalBlocker blocker(m_qualityList);
    m_qualityList->setCurrentIndex(entryForCompression(compression));
}

void TJPEGOptionen::jpegqualityChange() {
    const int quality = qualityOfEntry(m_qualityList->currentIndex());
    // qualityOfEntry gives -1 when the list has no current entry, and the track bar then stays.
    // With the bar at 85 the list shows "gut"; choosing "gut" again moves it to 80.
    if (quality > 0)
        m_quality->setValue(quality);
}

// The number handed out under "jpegcomression" is the quality as it stands on the track bar, not
// 100 minus it.
QVariant TJPEGOptionen::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::JpegDialog) {
        if (!std::strcmp(key.key, "jpegcomression"))
            return m_quality->value();
        if (!std::strcmp(key.key, "jpeggrayscale"))
            return m_grayScale->isChecked();
    }
    throw std::logic_error(std::string("JPEG dialog does not hold the setting ") + key.key);
}

// Moving the track bar emits valueChanged, so the label and list follow a loaded setting by
// themselves. A value that is no number converts to 0 and ends as quality 1.
void TJPEGOptionen::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::JpegDialog) {
        if (!std::strcmp(key.key, "jpegcomression")) {
            // The track bar keeps the quality inside 1 to 100.
            m_quality->setValue(value.toInt());
            return;
        }
        if (!std::strcmp(key.key, "jpeggrayscale")) {
            m_grayScale->setChecked(value.toBool());
            return;
        }
    }
    throw std::logic_error(std::string("JPEG dialog does not hold the setting ") + key.key);
}
