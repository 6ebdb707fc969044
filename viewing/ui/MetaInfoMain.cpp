/*
 * Shows the metadata of the current picture in a two-column table and, on request, searches its
 * file for the invisible mark. Row texts and colours are worked out in processMetaInfo; the code
 * here carries them into table items. Grid row 0 becomes the column header, so table row n holds
 * grid row n + 1. The picture's metadata and path come from callbacks asked at the moment of use,
 * so no picture is remembered between two showings.
 */
#include "viewing/ui/MetaInfoMain.h"

#include <stdexcept>
#include <string>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Error.h"
#include "core/ui/Help.h"
#include "picturefiles/PictureLoader.h"
#include "settings/ui/WindowGeometry.h"
#include "viewing/processMetaInfo.h"
#include "watermark/InvisibleMark.h"

namespace {

// Used by the constructor and by showEvent, so a reopened window starts with the same text as a
// new one.
const char* const MarkNotSearched = "Unsichtbare Kennung: nicht gesucht";

} // namespace

TMetaInfoForm::TMetaInfoForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MetaInfoForm"));
    setWindowTitle(QStringLiteral("Bild-Metadaten"));
    resize(350, 230);

    // The grid's title row is the table's column header; the table rows are the grid's
    // rows from 1 on.
    m_metaGrid = new QTableWidget(0, 2, this);
    m_metaGrid->setObjectName(QStringLiteral("MetaGrid"));
    m_metaGrid->setFont(QFont(QStringLiteral("Arial"), 8));
    m_metaGrid->verticalHeader()->hide();
    // Lets the 16-pixel rows through, whatever minimum height the style would ask for.
    m_metaGrid->verticalHeader()->setMinimumSectionSize(1);
    m_metaGrid->verticalHeader()->setDefaultSectionSize(16);
    m_metaGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_metaGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_metaGrid->horizontalHeader()->setStretchLastSection(false);
    m_metaGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_metaGrid->horizontalHeader()->setHighlightSections(false);
    m_metaGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_metaGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_metaGrid->setSelectionMode(QAbstractItemView::NoSelection);
    m_metaGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_metaGrid->setFocusPolicy(Qt::NoFocus);
    m_metaGrid->setWordWrap(false);
    // Base colours the area the rows leave free; white matches the plain rows under a dark desktop
    // theme too.
    QPalette palette = m_metaGrid->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_metaGrid->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_metaGrid);

    auto* markRow = new QHBoxLayout;
    markRow->setContentsMargins(4, 2, 4, 2);
    m_markLabel = new QLabel(QString::fromUtf8(MarkNotSearched), this);
    m_markLabel->setObjectName(QStringLiteral("MarkLabel"));
    m_markLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_findMark = new QPushButton(QStringLiteral("Kennung suchen"), this);
    m_findMark->setObjectName(QStringLiteral("FindMark"));
    m_findMark->setToolTip(QStringLiteral(
        "sucht im geöffneten Bild die unsichtbare Kennung, die Tessarin beim Speichern "
        "einbettet"));
    tessarin::setHelpContext(m_findMark, 60);
    connect(m_findMark, &QPushButton::clicked, this, &TMetaInfoForm::FindMarkClick);
    markRow->addWidget(m_markLabel, 1);
    markRow->addWidget(m_findMark);
    layout->addLayout(markRow);

    // A first fill without data, so the column and section titles stand before a source is set.
    FillMetadataGrid(nullptr);
}

void TMetaInfoForm::FindMarkClick() {
    // Asked on each click, since the picture may have changed while the window was open. A missing
    // source and an empty path are treated alike.
    const QString path = m_pathSource ? m_pathSource() : QString();
    if (path.isEmpty()) {
        m_markLabel->setText(QStringLiteral("Unsichtbare Kennung: kein Bild geöffnet"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString text;
    // The file is decoded anew and searched, not the picture on display, so changes not yet
    // written to disk have no part in the result.
    try {
        const tessarin::MarkReading reading =
            tessarin::detectInvisibleMark(tessarin::loadPicture(path).picture.bitmap());
        text = reading.found() ? reading.identifier : QStringLiteral("keine");
    } catch (const tessarin::Error& e) {
        // The reason for the failure takes the place of the identifier, so the user reads it where
        // the result would stand.
        text = e.text();
    }
    QApplication::restoreOverrideCursor();
    m_markLabel->setText(QStringLiteral("Unsichtbare Kennung: ") + text);
}

void TMetaInfoForm::FillMetadataGrid(const tessarin::ImageMetadata* metadata) {
    tessarin::MetadataGridRows rows;
    // m_headerRows counts with the title row, as the loop below does: a section title in grid row
    // 1 lands in table row 0.
    tessarin::FillMetadataGrid(rows, metadata, m_headerRows);

    m_metaGrid->clearContents();
    // Spans belong to positions and survive clearContents. One left over would merge the two cells
    // of an ordinary entry once the sections start at other rows.
    m_metaGrid->clearSpans();
    // The title row is taken off: 12 grid rows give 11 table rows. At least that row must exist,
    // since rows[0] is read below without a check.
    m_metaGrid->setRowCount(int(rows.size()) - 1);
    m_metaGrid->setColumnWidth(0, 150);
    // With the horizontal bar off and the last column not stretched, this width lets a long value
    // run to the window's edge instead of being cut short with dots.
    m_metaGrid->setColumnWidth(1, 2000);
    m_metaGrid->setHorizontalHeaderLabels({rows[0].label, rows[0].value});
    for (int row = 1; row < int(rows.size()); ++row) {
        const tessarin::MetadataRowColours colours =
            tessarin::metadataRowColours(row, m_headerRows);
        const QString cells[2] = {rows[size_t(row)].label, rows[size_t(row)].value};
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Shown, never selected or edited.
            item->setFlags(Qt::ItemIsEnabled);
            item->setForeground(colours.text);
            item->setBackground(colours.background);
            // The table takes ownership of the item.
            m_metaGrid->setItem(row - 1, column, item);
        }
        // A section title runs across both columns, so a long one is not cut at the
        // first column's edge.
        if (m_headerRows.contains(row))
            m_metaGrid->setSpan(row - 1, 0, 1, 2);
    }
}

void TMetaInfoForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimised window keeps the grid, the position and the last search result.
    if (event->spontaneous())
        return;
    tessarin::placeForShowing(this);
    FillMetadataGrid(m_source ? m_source() : nullptr);
    // An earlier result may belong to another picture, so it does not outlast a new showing.
    m_markLabel->setText(QString::fromUtf8(MarkNotSearched));
}

QVariant TMetaInfoForm::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::MetainfoWindow) {
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("metadata window does not hold the setting ") + key.key);
}

void TMetaInfoForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::MetainfoWindow &&
        tessarin::applyWindowGeometryValue(this, key, value))
        return;
    throw std::logic_error(std::string("metadata window does not hold the setting ") + key.key);
}
