/*
 * Checks how metadata entries become display entries, and how these and the picture's comment
 * become the rows of a two-column grid in German. The conversion cases call ConvertTagList on
 * hand-made entries. The grid cases read a JPEG, built in memory or taken from a camera file, with
 * ImageMetadata and pass the result through fill() and texts(). Grid row 0 is the title row, so an
 * index into texts() is one less than the row number kept in the header list; the expected lists
 * and the slices depend on that shift.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MetadataTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "viewing/processMetaInfo.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// A null metadata pointer is passed on unchanged, and headers may stay null when a test does not
// look at the section positions.
MetadataGridRows fill(const ImageMetadata* metadata, QList<int>* headers = nullptr) {
    MetadataGridRows rows;
    QList<int> headerRows{99}; // a previous fill's rows must go
    FillMetadataGrid(rows, metadata, headerRows);
    if (headers)
        *headers = headerRows;
    return rows;
}

// The rows after the title row as "label|value" texts.
QStringList texts(const MetadataGridRows& rows) {
    QStringList out;
    for (size_t i = 1; i < rows.size(); ++i)
        out << rows[i].label + QLatin1Char('|') + rows[i].value;
    return out;
}

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Three sections of a header and one row each, parted by empty rows, which puts the headers at
// grid rows 1, 4 and 7. A camera-specific section is expected only in the tests with EXIF data.
// The size of this list also serves as a start index in CameraSpecificRowsReplaceTheNoDataRow, so
// adding or removing a row here moves that slice.
const QStringList kNothing = {
    u("Kommentar|"),
    u("  - keine Daten vorhanden -|  "),
    u("|"),
    u("IPTC-Daten|"),
    u("  - keine Daten vorhanden -|  "),
    u("|"),
    u("EXIF-Daten (standard)|"),
    u("  - keine Daten vorhanden -|  "),
};

// ---------------------------------------------------------------------------------
// ConvertTagList

struct ConvertCase {
    const char* name;
    std::vector<MetadataEntry> entries;
    std::vector<DisplayEntry> expected;
};

// Kind 0 stands for a standard entry and 1 for a camera-specific one. The same text fills the last
// two fields, so these cases cannot tell which of them the conversion reads.
MetadataEntry entry(quint16 kind, const char* label, const char* value) {
    return {kind, QString(), u(label), u(value), u(value)};
}

TEST(ConvertTagList, FollowsTheRulesForEachKindOfValue) {
    // The digit rule applies to the lines of a multi-line value only: "20030615" alone stays,
    // while "1 2 3" as a second line goes. Such lines split at the first '=', so " Blitz=aus=an"
    // gives label "Blitz" and value "aus=an", and their kind turns from 0 to 1. The date form
    // needs both the label "Erstelldatum" and eight digits that make a real date; "20031315" has
    // month 13 and stays as it is.
    const std::vector<ConvertCase> cases = {
        {"one line keeps kind, label and value",
         {entry(0, "Blende", "F2.8"), entry(1, "Quality", "FINE")},
         {{0, u("Blende"), u("F2.8")}, {1, u("Quality"), u("FINE")}}},
        {"blank values and control characters give nothing",
         {entry(0, "Leer", ""), entry(0, "Blanks", "  \t "), entry(0, "Null", "\x01\x1f"),
          entry(0, "Zeilen", "\r\n \r\n")},
         {}},
        {"a value keeps its inner blanks",
         {entry(0, "Ort", " Bad Homburg ")},
         {{0, u("Ort"), u(" Bad Homburg ")}}},
        {"lines starting with a digit are dropped",
         {entry(0, "Einstellungen", "Modus=Automatik\r\n1 2 3")},
         {{1, u("Modus"), u("Automatik")}}},
        {"each other line becomes a trimmed camera-specific entry",
         {entry(0, "Einstellungen",
                " Modus = Automatik \r\n\r\n Blitz=aus=an\r\nohne Wert\r\n9=x")},
         {{1, u("Modus"), u("Automatik")},
          {1, u("Blitz"), u("aus=an")},
          {1, u("ohne Wert"), QString()}}},
        {"the IPTC creation date is shown as a date",
         {entry(0, "Erstelldatum", "20030615"), entry(0, "Erstellzeit", "20030615")},
         {{0, u("Erstelldatum"), u("15.06.2003")}, {0, u("Erstellzeit"), u("20030615")}}},
        {"a creation date that is no date is shown as stored",
         {entry(0, "Erstelldatum", "2003-06-15"), entry(0, "Erstelldatum", "20031315"),
          entry(0, "Erstelldatum", "2003061")},
         {{0, u("Erstelldatum"), u("2003-06-15")},
          {0, u("Erstelldatum"), u("20031315")},
          {0, u("Erstelldatum"), u("2003061")}}},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DisplayEntry> out = ConvertTagList(c.entries);
        // Must stop the test on a mismatch, because the loop below uses the index of out for
        // c.expected too.
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].kind, c.expected[i].kind) << i;
            EXPECT_EQ(out[i].label, c.expected[i].label) << i;
            EXPECT_EQ(out[i].value, c.expected[i].value) << i;
        }
    }
}

// A name without a German label comes back unchanged, and so does a tag known only by its number,
// such as "0x1234".
TEST(ExifLabels, GermanForCommonTagsTheNameOtherwise) {
    const std::pair<const char*, const char*> cases[] = {
        {"Make", "Kamerahersteller"},
        {"DateTimeOriginal", "Datum/Uhrzeit (Änderung)"},
        {"ExposureProgram", "Belichtungsprogramm"},
        {"MeteringMode", "Belichtungsmessung"},
        {"WhiteBalance", "Weißabgleich"},
        {"LensModel", "Objektivmodell"},
        {"GPSLatitude", "Geografische Breite"},
        {"GPSAltitude", "Höhe"},
        {"InteroperabilityIndex", "InteroperabilityIndex"},
        {"0x1234", "0x1234"},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(exifLabel(u(name)), u(label)) << name;
}

// ---------------------------------------------------------------------------------
// FillMetadataGrid

TEST(MetadataGrid, WithoutDataThreeSectionsSayThereIsNone) {
    // Bytes that are no JPEG still give an object, just one without data, so a null pointer and an
    // empty object are two separate inputs that must fill the grid alike.
    const auto empty = ImageMetadata::readBytes(QByteArray("kein JPEG"));
    ASSERT_NE(empty, nullptr);
    // The casts give both list elements the same type; without them the type of the braced list
    // could not be deduced.
    for (const ImageMetadata* slot : {static_cast<const ImageMetadata*>(nullptr),
                                      static_cast<const ImageMetadata*>(empty.get())}) {
        QList<int> headers;
        const MetadataGridRows rows = fill(slot, &headers);
        EXPECT_EQ(rows[0].label, u(" Feldbezeichnung"));
        EXPECT_EQ(rows[0].value, u(" Dateninhalte"));
        EXPECT_EQ(rows[0].kind, MetadataRowKind::Title);
        EXPECT_EQ(texts(rows), kNothing);
        // An exact comparison, so it also fails if the 99 put in by fill() is still there.
        EXPECT_EQ(headers, (QList<int>{1, 4, 7}));
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].kind,
                      headers.contains(int(i)) ? MetadataRowKind::Header : MetadataRowKind::Plain)
                << i;
    }
}

// Dataset 90 holds only blanks and gets no row. Dataset 120 has two lines without '=', so each
// becomes a label with an empty value. In the comment the tab turns into a blank, and the final
// line end adds no further row.
TEST(MetadataGrid, CommentIptcAndExifWithoutCameraTags) {
    const auto slot = ImageMetadata::readBytes(jpegWithSegments({
        jpegSegment(0xE1, exifPayload({{0x010F, "Kamera"}, {0x0110, "K1"}})),
        jpegSegment(
            0xED,
            iptcPayload(
                {{80, "Erika Muster"}, {55, "20030615"}, {90, "   "}, {120, "Blick\r\nauf Rom"}})),
        jpegSegment(0xFE, "Erste Zeile\r\nzweite\tZeile\r\ndritte Zeile\r\n"),
    }));
    ASSERT_NE(slot, nullptr);
    QList<int> headers;
    const MetadataGridRows rows = fill(slot.get(), &headers);
    const QStringList expected = {
        u("Kommentar|"),
        u("  Text|  Erste Zeile"),
        u("  |  zweite Zeile"),
        u("  |  dritte Zeile"),
        u("|"),
        u("IPTC-Daten|"),
        u("  Autor|  Erika Muster"),
        u("  Erstelldatum|  15.06.2003"),
        u("  Blick|  "),
        u("  auf Rom|  "),
        u("|"),
        u("EXIF-Daten (standard)|"),
        u("  Kamerahersteller|  Kamera"),
        u("  Kameramodell|  K1"),
        u("|"),
        u("EXIF-Daten (kameraspezifisch)|"),
        u("  - keine Daten vorhanden -|  "),
    };
    EXPECT_EQ(texts(rows), expected);
    EXPECT_EQ(headers, (QList<int>{1, 6, 12, 16}));
}

// Lines of a multi-line EXIF value are camera-specific rows; the first takes the place
// of the "no data" row.
TEST(MetadataGrid, CameraSpecificRowsReplaceTheNoDataRow) {
    const auto slot = ImageMetadata::readBytes(jpegWithSegments(
        {jpegSegment(0xE1, exifPayload({{0x010E, "Modus=Automatik\r\n1 2 3\r\nBlitz=aus"},
                                        {0x010F, "Kamera"}}))}));
    ASSERT_NE(slot, nullptr);
    const QStringList rows = texts(fill(slot.get()));
    // Comment and IPTC are empty here, so they take the same rows as in kNothing. Index 7 is then
    // the first row below the standard EXIF header, where kNothing has its last "no data" row.
    const QStringList tail = rows.mid(kNothing.size() - 1);
    EXPECT_EQ(tail, (QStringList{u("  Kamerahersteller|  Kamera"), u("|"),
                                 u("EXIF-Daten (kameraspezifisch)|"), u("  Modus|  Automatik"),
                                 u("  Blitz|  aus")}));
    // The search has to start behind the comment and IPTC sections, which rightly show their own
    // "no data" rows.
    EXPECT_FALSE(rows.mid(kNothing.size()).contains(u("  - keine Daten vorhanden -|  ")));
}

// A comment from another program with bare line feeds, and one without a line end.
TEST(MetadataGrid, CommentLinesEndInAnyLineBreak) {
    struct Case {
        QByteArray comment;
        QStringList rows;
    };
    // An empty line inside a comment keeps its row, unlike one inside a tag value, which is
    // dropped. Only the first row carries the label "Text".
    const Case cases[] = {
        {"eins\ntwo\rdrei", {u("  Text|  eins"), u("  |  two"), u("  |  drei")}},
        {"eine Zeile", {u("  Text|  eine Zeile")}},
        {"oben\r\n\r\nunten", {u("  Text|  oben"), u("  |  "), u("  |  unten")}},
    };
    for (const Case& c : cases) {
        const auto slot =
            ImageMetadata::readBytes(jpegWithSegments({jpegSegment(0xFE, c.comment)}));
        ASSERT_NE(slot, nullptr);
        const QStringList rows = texts(fill(slot.get()));
        // Index 0 is the comment header, so the comment's own rows start at 1.
        EXPECT_EQ(rows.mid(1, c.rows.size()), c.rows) << c.comment.constData();
        // The separator must follow at once, which shows that no surplus row was added for the
        // last line.
        EXPECT_EQ(rows.at(1 + c.rows.size()), u("|"));
    }
}

TEST(MetadataGrid, MakerNotesFillTheCameraSection) {
    const auto slot =
        ImageMetadata::readFile(pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg")));
    ASSERT_NE(slot, nullptr);
    QList<int> headers;
    const MetadataGridRows rows = fill(slot.get(), &headers);
    // Four headers mean that the camera section exists; the slices below read headers[2] and
    // headers[3].
    ASSERT_EQ(headers.size(), 4);
    const QStringList all = texts(rows);
    // A header's row number is the texts() index of the row after it. With headers at 12 and 16
    // this would take 3 texts from index 12: the rows between the two headers, the empty separator
    // included.
    const QStringList standard = all.mid(headers[2], headers[3] - headers[2] - 1);
    const QStringList camera = all.mid(headers[3]);
    EXPECT_TRUE(standard.contains(u("  Kamerahersteller|  FUJIFILM")));
    EXPECT_TRUE(standard.contains(u("  Belichtungsprogramm|  Auto")));
    EXPECT_TRUE(camera.contains(u("  Quality|  FINE")));
    EXPECT_FALSE(camera.contains(u("  - keine Daten vorhanden -|  ")));
    // A maker note entry belongs to the camera section alone and must not show up among the
    // standard tags as well.
    EXPECT_FALSE(standard.contains(u("  Quality|  FINE")));
    // The last row is an entry, not an empty row.
    EXPECT_FALSE(rows.back().label.isEmpty());
}

// The colours follow from whether the row number is in the header list handed in, so no filled
// grid is needed.
TEST(MetadataGrid, RowColours) {
    const QList<int> headers{1, 4, 7};
    for (int row : {1, 4, 7}) {
        EXPECT_EQ(metadataRowColours(row, headers).text, QColor(Qt::white));
        EXPECT_EQ(metadataRowColours(row, headers).background, QColor(30, 23, 159));
    }
    for (int row : {2, 3, 5, 8}) {
        EXPECT_EQ(metadataRowColours(row, headers).text, QColor(Qt::black));
        EXPECT_EQ(metadataRowColours(row, headers).background, QColor(Qt::white));
    }
}

} // namespace
