#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "settings/WatermarkSettings.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace tessarin {
class ImageMetadata;
}

// The viewer of the comment, IPTC and EXIF data of the current picture: a grid of field
// names and contents in four sections with coloured title rows.
class TMetaInfoForm : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TMetaInfoForm(QWidget* parent = nullptr);

    // Where the window finds the current picture's metadata when it is shown; without a
    // source it shows that there are no data.
    using MetadataSource = std::function<const tessarin::ImageMetadata*()>;
    void setMetadataSource(MetadataSource source) { m_source = std::move(source); }
    // The file of the current picture, whose invisible mark "Kennung suchen" reads (it costs
    // a decode and a search, so only on request); empty for none.
    using PathSource = std::function<QString()>;
    void setPathSource(PathSource source) { m_pathSource = std::move(source); }

    // Fills the grid from a metadata slot; null shows that there are no data.
    void FillMetadataGrid(const tessarin::ImageMetadata* metadata);

    QTableWidget* metaGrid() const { return m_metaGrid; }
    // "Unsichtbare Kennung: ..." and its button.
    QLabel* markLabel() const { return m_markLabel; }
    // Reads the current picture's file and shows the identifier found, "keine" or why not.
    void FindMarkClick();
    // The grid rows of the section titles of the last fill (row 0 being the title row).
    const QList<int>& headerRows() const { return m_headerRows; }

    // The position and size keys of "MetainfoWindow Section"; any other key throws
    // std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTableWidget* m_metaGrid = nullptr;
    QLabel* m_markLabel = nullptr;
    QPushButton* m_findMark = nullptr;
    QList<int> m_headerRows;
    MetadataSource m_source;
    PathSource m_pathSource;
};
