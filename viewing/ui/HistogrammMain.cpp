/*
 * Builds the histogram window, a channel chooser above a stretched picture control, and answers
 * for the window's own position and size settings. No histogram is computed here: a new choice is
 * only announced through channelChanged, and a listener then reads channel() and draws into
 * image(). Settings go through the shared window geometry helpers, and a key they do not accept
 * ends in std::logic_error.
 */
#include "viewing/ui/HistogrammMain.h"

#include <stdexcept>
#include <string>

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "settings/ui/WindowGeometry.h"
#include "viewing/ui/MyImage.h"

THistogrammForm::THistogrammForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HistogrammForm"));
    setWindowTitle(QStringLiteral("Histogramm"));
    // The histogram is drawn for this size and only scales up from it.
    setMinimumSize(267, 227);
    resize(267, 227);

    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("HistogramChannel"));
    m_channel->setToolTip(QStringLiteral("Helligkeit oder ein Farbkanal des Bildes"));
    // In the order of tessarin::HistogramChannel.
    m_channel->addItems({QStringLiteral("Helligkeit"), QStringLiteral("Rot"),
                         QString::fromUtf8("Grün"), QStringLiteral("Blau")});
    // Connected after the entries are in: filling an empty box moves its index from -1 to 0, which
    // would already announce a change.
    connect(m_channel, &QComboBox::currentIndexChanged, this, &THistogrammForm::channelChanged);
    m_image = new TMyImage(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setStretch(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 2, 4, 2);
    auto* caption = new QLabel(QStringLiteral("&Kanal:"), this);
    caption->setBuddy(m_channel);
    row->addWidget(caption);
    row->addWidget(m_channel);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(m_image, 1);
}

tessarin::HistogramChannel THistogrammForm::channel() const {
    // The index is cast straight to the enum, so the entries must keep the enum's order. A box
    // without a selection reports -1, which is raised to 0.
    return tessarin::HistogramChannel(std::max(0, m_channel->currentIndex()));
}

void THistogrammForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window;
    // placing it then would move a window the user has already positioned.
    if (!event->spontaneous())
        tessarin::placeForShowing(this);
}

QVariant THistogrammForm::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::HistogrammWindow) {
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("histogram window does not hold the setting ") + key.key);
}

void THistogrammForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::HistogrammWindow &&
        tessarin::applyWindowGeometryValue(this, key, value))
        return;
    throw std::logic_error(std::string("histogram window does not hold the setting ") + key.key);
}
