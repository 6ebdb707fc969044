#pragma once

#include <vector>

#include <QColor>
#include <QList>
#include <QString>

#include "picturefiles/ImageMetadata.h"

namespace tessarin {

// The content of the metadata viewer's grid, worked out without any widget so that the
// window and the command-line tool show the same rows. Nothing here raises beyond
// std::bad_alloc; everything runs on the calling thread.

// One row of the grid as the user reads it.
struct DisplayEntry {
    quint16 kind = 0; // 0 a standard entry, 1 a camera-specific one
    QString label;
    QString value;
};

// Turns the reader's entries into the rows the grid shows: blank values give nothing,
// a value of several lines ("label=value" per line, CR LF between them) gives one
// camera-specific entry per line except empty lines and lines starting with a digit,
// and the IPTC creation date ("Erstelldatum", stored as CCYYMMDD) is shown as a date.
std::vector<DisplayEntry> ConvertTagList(const std::vector<MetadataEntry>& entries);

// The German label of a standard EXIF tag by its tag name; the name itself for a tag
// without one.
QString exifLabel(const QString& tagName);

// What a grid row is, for its colours.
enum class MetadataRowKind {
    Title,  // row 0: the column titles
    Header, // a section title: white on dark blue
    Plain,  // an entry or an empty row: black on white
};

struct MetadataRow {
    QString label; // cell 0
    QString value; // cell 1
    MetadataRowKind kind = MetadataRowKind::Plain;
};

// The grid's rows, row 0 being the title row.
using MetadataGridRows = std::vector<MetadataRow>;

// Fills the rows from a metadata slot (null or empty: no data) in four sections,
// "Kommentar", "IPTC-Daten", "EXIF-Daten (standard)" and, when there are EXIF data,
// "EXIF-Daten (kameraspezifisch)"; headerRows receives the row numbers of the section
// titles.
void FillMetadataGrid(MetadataGridRows& grid, const ImageMetadata* metadata,
                      QList<int>& headerRows);

// The text and background colours of a grid row other than the title row.
struct MetadataRowColours {
    QColor text;
    QColor background;
};
MetadataRowColours metadataRowColours(int row, const QList<int>& headerRows);

} // namespace tessarin
