/*
 * Turns a picture's comment, IPTC and EXIF entries into the rows of a two-column grid with German
 * labels. FillMetadataGrid drives the work: EXIF entries get their labels first, then
 * ConvertTagList drops blank values, splits those of several lines and rewrites the creation date,
 * and GridFiller writes the sections one below the other. GridFiller keeps its write position
 * apart from its row count, so finish has to come last to cut the grid to that count and set the
 * row kinds. The section rows collected on the way later decide the colours in metadataRowColours.
 */
#include "viewing/processMetaInfo.h"

#include <algorithm>
#include <map>

#include <QDate>

namespace tessarin {

namespace {

// Stands in the label column, with an empty value beside it, where a section has nothing to show.
const QString kNoData = QStringLiteral("- keine Daten vorhanden -");

// Covers the codes 0 to 0x20, so NUL, tab, CR, LF and the blank; a no-break space (0xA0) does not
// count.
bool isBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

// Blanks and control characters off both ends, as the values come padded from cameras.
QString trimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // In a text of blanks only, begin runs up to end and the result is empty. ConvertTagList
    // relies on this to recognise blank values.
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A grid cell shows one line, and the command-line tool separates cells by a tab: a
// stray line break or tab inside a text would break both.
QString oneLine(QString text) {
    // Works on the function's own copy and replaces one character by one blank, so a CR LF pair
    // becomes two blanks.
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return text;
}

// The IPTC creation date CCYYMMDD as the German short date. Anything else is shown as
// stored: a made-up date would tell the user something the file does not say.
QString iptcDate(const QString& value) {
    if (value.size() != 8 ||
        !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }))
        return value;
    // "20240315" is cut into 2024, 3 and 15 and shown as "15.03.2024".
    const QDate date(value.left(4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
    // Eight digits need not be a day of the calendar: "20230230" gives an invalid date and is
    // returned unchanged.
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : value;
}

// Labels of the standard tags the reader leaves under their tag names (it labels the
// camera, the dates and the basic exposure values itself): the settings a photographer
// looks for, the lens and the position.
const std::map<QString, QString>& exifLabels() {
    // Built on the first call and shared by later ones. The tag names are compared exactly, upper
    // and lower case included.
    static const std::map<QString, QString> labels = {
        // Exposure.
        {QStringLiteral("ExposureProgram"), QStringLiteral("Belichtungsprogramm")},
        {QStringLiteral("ExposureMode"), QStringLiteral("Belichtungsmodus")},
        {QStringLiteral("ExposureBiasValue"), QStringLiteral("Belichtungskorrektur")},
        {QStringLiteral("ExposureIndex"), QStringLiteral("Belichtungsindex")},
        {QStringLiteral("MeteringMode"), QStringLiteral("Belichtungsmessung")},
        {QStringLiteral("WhiteBalance"), QStringLiteral("Weißabgleich")},
        {QStringLiteral("LightSource"), QStringLiteral("Lichtquelle")},
        {QStringLiteral("ShutterSpeedValue"), QStringLiteral("Verschlusszeit (APEX)")},
        {QStringLiteral("ApertureValue"), QStringLiteral("Blendenwert (APEX)")},
        {QStringLiteral("MaxApertureValue"), QStringLiteral("Größte Blende")},
        {QStringLiteral("BrightnessValue"), QStringLiteral("Helligkeitswert")},
        {QStringLiteral("ISOSpeed"), QStringLiteral("ISO-Empfindlichkeit")},
        {QStringLiteral("SensitivityType"), QStringLiteral("Art der Empfindlichkeit")},
        {QStringLiteral("RecommendedExposureIndex"),
         QStringLiteral("Empfohlener Belichtungsindex")},
        {QStringLiteral("FocalLengthIn35mmFilm"), QStringLiteral("Brennweite (Kleinbild)")},
        {QStringLiteral("DigitalZoomRatio"), QStringLiteral("Digitalzoom")},
        {QStringLiteral("SubjectDistance"), QStringLiteral("Entfernung")},
        {QStringLiteral("SubjectDistanceRange"), QStringLiteral("Entfernungsbereich")},
        {QStringLiteral("SceneCaptureType"), QStringLiteral("Aufnahmeart")},
        {QStringLiteral("SceneType"), QStringLiteral("Szenentyp")},
        {QStringLiteral("CustomRendered"), QStringLiteral("Bildverarbeitung")},
        {QStringLiteral("GainControl"), QStringLiteral("Verstärkung")},
        {QStringLiteral("Contrast"), QStringLiteral("Kontrast")},
        {QStringLiteral("Saturation"), QStringLiteral("Sättigung")},
        {QStringLiteral("Sharpness"), QStringLiteral("Schärfe")},
        {QStringLiteral("SensingMethod"), QStringLiteral("Sensortyp")},
        {QStringLiteral("FileSource"), QStringLiteral("Bildquelle")},
        // Lens and camera body.
        {QStringLiteral("LensMake"), QStringLiteral("Objektivhersteller")},
        {QStringLiteral("LensModel"), QStringLiteral("Objektivmodell")},
        {QStringLiteral("LensSpecification"), QStringLiteral("Objektivdaten")},
        {QStringLiteral("LensSerialNumber"), QStringLiteral("Objektiv-Seriennummer")},
        {QStringLiteral("BodySerialNumber"), QStringLiteral("Kamera-Seriennummer")},
        {QStringLiteral("CameraOwnerName"), QStringLiteral("Kamerabesitzer")},
        // The picture.
        {QStringLiteral("ImageDescription"), QStringLiteral("Bildbeschreibung")},
        {QStringLiteral("UserComment"), QStringLiteral("Benutzerkommentar")},
        {QStringLiteral("Copyright"), QStringLiteral("Copyright")},
        {QStringLiteral("Orientation"), QStringLiteral("Ausrichtung")},
        {QStringLiteral("ImageWidth"), QStringLiteral("Bildbreite")},
        {QStringLiteral("ImageLength"), QStringLiteral("Bildhöhe")},
        {QStringLiteral("PixelXDimension"), QStringLiteral("Bildbreite (Pixel)")},
        {QStringLiteral("PixelYDimension"), QStringLiteral("Bildhöhe (Pixel)")},
        {QStringLiteral("XResolution"), QStringLiteral("Auflösung horizontal")},
        {QStringLiteral("YResolution"), QStringLiteral("Auflösung vertikal")},
        {QStringLiteral("ResolutionUnit"), QStringLiteral("Einheit der Auflösung")},
        {QStringLiteral("ColorSpace"), QStringLiteral("Farbraum")},
        {QStringLiteral("ExifVersion"), QStringLiteral("EXIF-Version")},
        {QStringLiteral("FlashpixVersion"), QStringLiteral("FlashPix-Version")},
        {QStringLiteral("ImageUniqueID"), QStringLiteral("Bildkennung")},
        {QStringLiteral("SubSecTime"), QStringLiteral("Sekundenbruchteile")},
        // Position.
        {QStringLiteral("GPSVersionID"), QStringLiteral("GPS-Version")},
        {QStringLiteral("GPSLatitudeRef"), QStringLiteral("Breite (Nord/Süd)")},
        {QStringLiteral("GPSLatitude"), QStringLiteral("Geografische Breite")},
        {QStringLiteral("GPSLongitudeRef"), QStringLiteral("Länge (Ost/West)")},
        {QStringLiteral("GPSLongitude"), QStringLiteral("Geografische Länge")},
        {QStringLiteral("GPSAltitudeRef"), QStringLiteral("Höhenbezug")},
        {QStringLiteral("GPSAltitude"), QStringLiteral("Höhe")},
        {QStringLiteral("GPSTimeStamp"), QStringLiteral("GPS-Uhrzeit (UTC)")},
        {QStringLiteral("GPSDateStamp"), QStringLiteral("GPS-Datum")},
        {QStringLiteral("GPSSatellites"), QStringLiteral("GPS-Satelliten")},
        {QStringLiteral("GPSStatus"), QStringLiteral("GPS-Status")},
        {QStringLiteral("GPSMeasureMode"), QStringLiteral("GPS-Messverfahren")},
        {QStringLiteral("GPSDOP"), QStringLiteral("GPS-Genauigkeit")},
        {QStringLiteral("GPSMapDatum"), QStringLiteral("Geodätisches Datum")},
        {QStringLiteral("GPSSpeedRef"), QStringLiteral("Einheit der Geschwindigkeit")},
        {QStringLiteral("GPSSpeed"), QStringLiteral("Geschwindigkeit")},
        {QStringLiteral("GPSTrackRef"), QStringLiteral("Bezug der Bewegungsrichtung")},
        {QStringLiteral("GPSTrack"), QStringLiteral("Bewegungsrichtung")},
        {QStringLiteral("GPSImgDirectionRef"), QStringLiteral("Bezug der Aufnahmerichtung")},
        {QStringLiteral("GPSImgDirection"), QStringLiteral("Aufnahmerichtung")},
        {QStringLiteral("GPSProcessingMethod"), QStringLiteral("GPS-Ortungsverfahren")},
        {QStringLiteral("GPSAreaInformation"), QStringLiteral("GPS-Gebiet")},
        {QStringLiteral("GPSDifferential"), QStringLiteral("GPS-Korrektur")},
    };
    return labels;
}

// Standard EXIF entries under their German labels; camera-specific tags keep the names
// the camera makers gave them.
std::vector<MetadataEntry> withGermanLabels(std::vector<MetadataEntry> entries) {
    // A label equal to the tag name shows that the reader had no wording of its own; other labels
    // stay. This has to happen before ConvertTagList, whose result no longer carries the tag name.
    for (MetadataEntry& e : entries)
        if (e.kind == 0 && e.label == e.name)
            e.label = exifLabel(e.name);
    return entries;
}

// The grid as a string grid fills it: a row count and cells that may be written beyond
// it (they show once the count grows).
class GridFiller {
public:
    // Holds references to the caller's grid and list, so both must outlive the filler.
    GridFiller(MetadataGridRows& grid, QList<int>& headerRows)
        : m_grid(grid), m_headerRows(headerRows) {}

    // Leaves the row at m_r empty as a gap and puts the title one row further down. After a first
    // section with one entry m_r is 3, so row 3 stays blank and the next title goes to row 4.
    void header(const QString& title) {
        ++m_r;
        m_headerRows.append(m_r);
        // Counts the title and the row below it, so a section without entries still shows one
        // blank row.
        m_count = m_r + 2;
        setRow(m_r, title, QString());
        ++m_r;
        setRow(m_r, QString(), QString());
    }
    void entry(const QString& label, const QString& value) {
        // The count ends with this entry. The blank row written after it shows only if a later
        // header or entry raises the count.
        m_count = m_r + 1;
        setRow(m_r, QStringLiteral("  ") + oneLine(label), QStringLiteral("  ") + oneLine(value));
        ++m_r;
        setRow(m_r, QString(), QString());
    }
    // The next entry goes into the last row written.
    void back() { --m_r; }

    // Drops the blank row beyond the count and derives each kind from the header list. The loop
    // starts at 1 because row 0 keeps its Title kind.
    void finish() {
        m_grid.resize(size_t(m_count));
        for (size_t row = 1; row < m_grid.size(); ++row)
            m_grid[row].kind =
                m_headerRows.contains(int(row)) ? MetadataRowKind::Header : MetadataRowKind::Plain;
    }

private:
    void setRow(int row, const QString& label, const QString& value) {
        // Only grows the grid, so that the write below stays within it; finish does the cutting.
        if (size_t(row) >= m_grid.size())
            m_grid.resize(size_t(row) + 1);
        m_grid[size_t(row)].label = label;
        m_grid[size_t(row)].value = value;
    }

    MetadataGridRows& m_grid;
    QList<int>& m_headerRows;
    // The row the next entry goes to; header moves on by one before it writes, which skips row 0
    // at the start.
    int m_r = 0;
    // The number of rows that will show, starting with the two that FillMetadataGrid assigns.
    int m_count = 2;
};

// The lines of a comment. Other programs end lines with a bare LF (or CR), and a grid
// row shows only one line, so every kind of line end counts; a final line end does not
// start another line.
QStringList commentLines(QString text) {
    // CR LF has to be replaced before the single CR; the other way round each pair would become
    // two line ends and add an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Removes one empty piece at most: "a\n" gives one line, "a\n\n" gives "a" and an empty line.
    // The size test keeps at least one line in the list.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QString exifLabel(const QString& tagName) {
    const auto& labels = exifLabels();
    const auto it = labels.find(tagName);
    // A tag missing from the table is passed to the reader's own label lookup.
    return it != labels.end() ? it->second : readerExifLabel(tagName);
}

std::vector<DisplayEntry> ConvertTagList(const std::vector<MetadataEntry>& entries) {
    std::vector<DisplayEntry> out;
    for (const MetadataEntry& e : entries) {
        // Trimming serves only as the test here; an ordinary value is passed on below with its
        // padding.
        if (trimControls(e.value).isEmpty())
            continue;
        // The entry's own label and kind are dropped in this branch: the lines bring their labels
        // with them and all get kind 1.
        if (e.value.contains(QLatin1String("\r\n"))) {
            for (const QString& raw : e.value.split(QLatin1String("\r\n"))) {
                const QString line = trimControls(raw);
                // The test for an empty line has to come first, as line[0] needs a character to
                // read.
                if (line.isEmpty() || (line[0] >= QLatin1Char('0') && line[0] <= QLatin1Char('9')))
                    continue;
                // Only the first equals sign separates, so "A=b=c" gives the label "A" and the
                // value "b=c". A line without one becomes a label with an empty value.
                const qsizetype equals = line.indexOf(QLatin1Char('='));
                if (equals < 0)
                    out.push_back({1, line, QString()});
                else
                    out.push_back(
                        {1, trimControls(line.left(equals)), trimControls(line.mid(equals + 1))});
            }
            continue;
        }
        DisplayEntry d{e.kind, e.label, e.value};
        // The entry is recognised by its label, so this text has to stay the same as the one the
        // reader supplies. The value is trimmed first because padding would spoil the test for
        // eight characters.
        if (e.label == QLatin1String("Erstelldatum"))
            d.value = iptcDate(trimControls(e.value));
        out.push_back(std::move(d));
    }
    return out;
}

void FillMetadataGrid(MetadataGridRows& grid, const ImageMetadata* metadata,
                      QList<int>& headerRows) {
    headerRows.clear();
    // Discards the rows of an earlier call, so the same grid can be filled again.
    grid.assign(2, MetadataRow{});
    grid[0] = {QStringLiteral(" Feldbezeichnung"), QStringLiteral(" Dateninhalte"),
               MetadataRowKind::Title};

    QString comment;
    std::vector<DisplayEntry> iptc;
    std::vector<DisplayEntry> exif;
    // With a null pointer the three containers stay empty, and each section then shows the note
    // instead.
    if (metadata) {
        if (metadata->hasComment())
            comment = metadata->commentText();
        if (metadata->hasIptc())
            iptc = ConvertTagList(metadata->iptcEntries());
        if (metadata->hasExif())
            exif = ConvertTagList(withGermanLabels(metadata->exifEntries()));
    }

    GridFiller fill(grid, headerRows);
    fill.header(QStringLiteral("Kommentar"));
    if (!comment.isEmpty()) {
        const QStringList lines = commentLines(comment);
        // Only the first line carries the label "Text"; the following ones leave it empty and so
        // read as its continuation.
        for (qsizetype i = 0; i < lines.size(); ++i)
            fill.entry(i == 0 ? QStringLiteral("Text") : QString(), lines[i]);
    } else {
        fill.entry(kNoData, QString());
    }

    fill.header(QStringLiteral("IPTC-Daten"));
    // The kind is not looked at here, so lines split from an IPTC value appear in this section
    // too.
    for (const DisplayEntry& e : iptc)
        fill.entry(e.label, e.value);
    if (iptc.empty())
        fill.entry(kNoData, QString());

    fill.header(QStringLiteral("EXIF-Daten (standard)"));
    // Without EXIF entries the grid ends here. With no data at all it has nine rows: the column
    // titles, then titles in rows 1, 4 and 7 with a note below each.
    if (exif.empty()) {
        fill.entry(kNoData, QString());
        fill.finish();
        return;
    }
    for (const DisplayEntry& e : exif)
        if (e.kind == 0)
            fill.entry(e.label, e.value);

    fill.header(QStringLiteral("EXIF-Daten (kameraspezifisch)"));
    // Written in advance, since it is not yet known whether an entry of kind 1 follows. Stepping
    // back leaves the row count alone, so the note remains visible if none comes.
    fill.entry(kNoData, QString());
    // The first camera-specific entry, if any, takes the place of the note above.
    fill.back();
    for (const DisplayEntry& e : exif)
        if (e.kind == 1)
            fill.entry(e.label, e.value);
    fill.finish();
}

MetadataRowColours metadataRowColours(int row, const QList<int>& headerRows) {
    // Expects the list from the same FillMetadataGrid call that produced the rows; with an older
    // list the colours would land on the wrong rows.
    if (headerRows.contains(row))
        return {QColor(Qt::white), QColor(30, 23, 159)};
    return {QColor(Qt::black), QColor(Qt::white)};
}

} // namespace tessarin
