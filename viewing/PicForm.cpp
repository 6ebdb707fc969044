/*
 * Builds the preview window's tool bar and connects its controls to the stored settings. The fit
 * button and the slider themselves hold the setting values: value reads them and setValue writes
 * them, so no second copy has to be kept in step. Keys that are neither of these two go to the
 * shared window geometry functions, and what those do not take ends in std::logic_error.
 */
#include "viewing/PicForm.h"

#include <cstring>
#include <stdexcept>

#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/WindowGeometry.h"

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tessarin - Vorschaufenster"));
    resize(440, 570);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));

    m_fit = new QToolButton(toolBar);
    m_fit->setObjectName(QStringLiteral("ToolButton1"));
    m_fit->setText(QStringLiteral("Anpassen"));
    m_fit->setToolTip(QStringLiteral("Bild an Fenstergröße anpassen"));
    // Without this the button would ignore setChecked, and the stored fit setting would be lost.
    m_fit->setCheckable(true);
    toolBar->addWidget(m_fit);

    m_zoom = new QSlider(Qt::Horizontal, toolBar);
    m_zoom->setObjectName(QStringLiteral("zoom"));
    m_zoom->setToolTip(QStringLiteral("Einstellung des Zoomfaktors"));
    // QSlider limits each later setValue to these bounds: 500 becomes 250 and 0 becomes 3.
    m_zoom->setRange(3, 250);
    m_zoom->setSingleStep(1);
    m_zoom->setTickPosition(QSlider::TicksBelow);
    m_zoom->setValue(20);
    toolBar->addWidget(m_zoom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    // The stretch takes up the spare height, which keeps the tool bar at the top edge.
    layout->addStretch();
}

QVariant TForm2::value(const tessarin::SettingKey& key) const {
    // The owner is compared first, so a key of the same name that belongs to another window is not
    // answered here.
    if (key.owner == tessarin::SettingOwner::PreviewWindow) {
        // The text has to match the key letter for letter, here and in setValue.
        if (!std::strcmp(key.key, "strech"))
            return m_fit->isChecked();
        if (!std::strcmp(key.key, "zoomfaktor"))
            return m_zoom->value();
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("preview window does not hold the setting ") + key.key);
}

void TForm2::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::PreviewWindow) {
        if (!std::strcmp(key.key, "strech")) {
            m_fit->setChecked(value.toBool());
            return;
        }
        if (!std::strcmp(key.key, "zoomfaktor")) {
            // The slider keeps the value inside its range, as the settings rules ask.
            m_zoom->setValue(value.toInt());
            return;
        }
        if (tessarin::applyWindowGeometryValue(this, key, value))
            return;
    }
    throw std::logic_error(std::string("preview window does not hold the setting ") + key.key);
}
