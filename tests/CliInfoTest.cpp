/*
 * Runs the command-line tool's info command on pictures and compares the text it prints: three
 * head lines for format, size and bits, then the metadata viewer's rows, each a label, a tab and a
 * value. Some tests compare the whole output, others search it for single rows with hasValue and
 * cameraSectionRows. The camera-specific EXIF section gets checks of its own in
 * expectCameraSection, which tells a missing section from one that only says it has no data.
 * Pictures that cannot be read must end with status 1 and the reason, a wrong number of files with
 * status 2.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "MetadataTestSupport.h"
#include "TestSupport.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

CliResult runInfo(const QStringList& arguments) {
    return runCli(QStringList{QStringLiteral("info")} + arguments);
}

// The metadata viewer's rows for a picture without comment, IPTC or EXIF data.
const char* const kNoMetadataRows = "Kommentar\t\n"
                                    "  - keine Daten vorhanden -\t  \n"
                                    "\t\n"
                                    "IPTC-Daten\t\n"
                                    "  - keine Daten vorhanden -\t  \n"
                                    "\t\n"
                                    "EXIF-Daten (standard)\t\n"
                                    "  - keine Daten vorhanden -\t  \n";

TEST(CliInfo, PrintsFormatSizeAndBits) {
    struct Case {
        const char* file;
        const char* head;
    };
    // None of them has metadata: PNG, GIF, BMP, TIFF and metafiles never do.
    for (const Case& c : {Case{"Foto.jpg", "format: JPG\nsize: 40x30\nbits: 24\n"},
                          Case{"palette_4bit.bmp", "format: BMP\nsize: 40x30\nbits: 4\n"},
                          Case{"Scan.png", "format: PNG\nsize: 40x30\nbits: 8\n"},
                          Case{"Plan.wmf", "format: JPG\nsize: 320x200\nbits: 32\n"},
                          Case{"multi_page.tif", "format: TIF\nsize: 30x20\nbits: 24\n"},
                          Case{"two_frames.gif", "format: GIF\nsize: 16x12\nbits: 8\n"}}) {
        // Status and text are checked with EXPECT, so a wrong picture does not keep the remaining
        // ones from being tried.
        const CliResult r = runInfo({pathForTestFile(QString::fromLatin1(c.file))});
        EXPECT_EQ(r.status, 0) << c.file << r.err.toStdString();
        // The whole output is compared: nothing may stand between the head and the rows, and the
        // camera-specific section must be absent, since kNoMetadataRows ends with the standard
        // EXIF section.
        EXPECT_EQ(r.out, QString::fromLatin1(c.head) + QString::fromLatin1(kNoMetadataRows))
            << c.file;
    }
}

TEST(CliInfo, PrintsTheMetadataEntries) {
    const CliResult r = runInfo({pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg"))});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n  Kamerahersteller\t  FUJIFILM\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n  Kameramodell\t  FinePix E500\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n  Belichtungszeit\t  1/80 s\n")));
    // A maker-note tag, in the last section.
    const qsizetype camera =
        r.out.indexOf(QStringLiteral("\n\t\nEXIF-Daten (kameraspezifisch)\t\n"));
    // A missing section gives -1, and the two checks below would then prove nothing: a row found
    // anywhere lies behind -1, and a search from -1 starts at the last character.
    ASSERT_GE(camera, 0);
    // The position matters, not just the row: a "Quality" row in an earlier section would lie
    // before the title.
    EXPECT_GT(r.out.indexOf(QStringLiteral("\n  Quality\t  FINE\n")), camera);
    // Searched from the title to the end of the output; a result below 0 means the section has no
    // such row. Earlier sections may well have one.
    EXPECT_LT(r.out.indexOf(QStringLiteral("keine Daten vorhanden"), camera), 0);
}

// The sections of a picture with a comment of several lines, IPTC data with a creation
// date and a blank field, and EXIF data without camera-specific tags.
TEST(CliInfo, PrintsEverySectionAsTheViewerFillsIt) {
    const QByteArray foto = readBytes(pathForTestFile(QStringLiteral("Foto.jpg")));
    ASSERT_FALSE(foto.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Bild.jpg"));
    // The segments are EXIF (APP1, 0xE1), IPTC (APP13, 0xED) and the comment (COM, 0xFE). They go
    // in with the comment last, while the output below starts with it, so the order of the
    // sections is the program's and not the file's.
    writeBytes(path, insertSegments(foto, {jpegSegment(0xE1, exifPayload({{0x010F, "Tessa"}})),
                                           jpegSegment(0xED, iptcPayload({{55, "20030615"},
                                                                          {90, "K\xc3\xb6ln"},
                                                                          {92, "  "}})),
                                           jpegSegment(0xFE, "Zeile 1\r\nZeile 2\r\nZeile 3")}));
    const CliResult r = runInfo({path});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Traced from the input: the three comment lines become three rows, of which only the first
    // has a label; "20030615" is turned into 15.06.2003; the IPTC field 92 of two blanks gets no
    // row. The camera-specific section is there with its no-data row because the picture has EXIF
    // data, unlike the pictures compared with kNoMetadataRows.
    EXPECT_EQ(r.out, QString::fromUtf8("format: JPG\nsize: 40x30\nbits: 24\n"
                                       "Kommentar\t\n"
                                       "  Text\t  Zeile 1\n"
                                       "  \t  Zeile 2\n"
                                       "  \t  Zeile 3\n"
                                       "\t\n"
                                       "IPTC-Daten\t\n"
                                       "  Erstelldatum\t  15.06.2003\n"
                                       "  Ort\t  Köln\n"
                                       "\t\n"
                                       "EXIF-Daten (standard)\t\n"
                                       "  Kamerahersteller\t  Tessa\n"
                                       "\t\n"
                                       "EXIF-Daten (kameraspezifisch)\t\n"
                                       "  - keine Daten vorhanden -\t  \n"));
}

TEST(CliInfo, UnreadablePicturesPrintTheProgramsMessage) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("Bild.txt"));
    writeBytes(text, "kein Bild");
    const QString half = dir.filePath(QStringLiteral("halb.jpg"));
    // The first 200 bytes keep the JPEG signature, so the type is recognised and the decoder's own
    // message is expected below instead of the one for an unknown type.
    writeBytes(half, readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))).left(200));

    CliResult r = runInfo({text});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, "Das Bild " + text +
                         " kann nicht geladen werden (Diese Datei kann nicht gelesen werden, "
                         "unbekannter Dateityp!)\n");

    r = runInfo({half});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Das Bild " + half +
                         " kann nicht geladen werden (JPEG error: Premature end of JPEG file)\n");

    // A TIFF file cut within its first directory is a damaged picture, not an unknown type.
    const QString cut = dir.filePath(QStringLiteral("halb.tif"));
    // Twelve bytes keep the eight-byte TIFF header, by which the type is still known.
    writeBytes(cut, readBytes(pathForTestFile(QStringLiteral("group4.tif"))).left(12));
    r = runInfo({cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Das Bild " + cut +
                         " kann nicht geladen werden (Die Bilddaten sind beschädigt oder "
                         "unvollständig.)\n");

    r = runInfo({});
    EXPECT_EQ(r.status, 2);
    // Both files are unreadable and would give status 1 if they were loaded; status 2 shows that
    // the number of files is judged first.
    r = runInfo({text, half});
    EXPECT_EQ(r.status, 2);
}

// The rows of the camera-specific section of an info output, without its title; empty
// when the section is absent.
QStringList cameraSectionRows(const QString& out) {
    // Skipping empty parts drops the piece behind the last line break. The rows between sections
    // hold a tab, so they are not empty and stay.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list's indexOf compares whole lines, so the tab behind the title is needed for a match.
    const qsizetype title = lines.indexOf(QStringLiteral("EXIF-Daten (kameraspezifisch)\t"));
    // Takes all lines up to the end, which is right only as long as this section is the last one
    // printed.
    return title < 0 ? QStringList() : lines.mid(title + 1);
}

// Compared with whole lines, so the tab and the two blanks at the end belong to the text.
const QString kNoDataRow = QStringLiteral("  - keine Daten vorhanden -\t  ");

// A picture with maker notes lists them in the camera-specific section, which the
// first of them opens; without, that section only says there are none.
void expectCameraSection(const QString& out, bool makerNotes) {
    const QStringList rows = cameraSectionRows(out);
    // Empty means either no title or a title without rows, and both are wrong here. ASSERT leaves
    // only this helper; the caller's loop goes on with its next file.
    ASSERT_FALSE(rows.isEmpty());
    if (makerNotes) {
        EXPECT_FALSE(rows.contains(kNoDataRow));
        for (const QString& row : rows)
            EXPECT_TRUE(row.startsWith(QLatin1String("  ")) && row.contains(QLatin1String("\t  ")))
                << row.toStdString();
    } else {
        // Compared as a list, so the no-data row must be the only one.
        EXPECT_EQ(rows, QStringList{kNoDataRow});
    }
}

// Whether the output has a row of that label with a value.
bool hasValue(const QString& out, const QString& label) {
    // The label is matched from the start of the line through its tab and two blanks, so a label
    // that merely begins with the same word does not count.
    const QString start = QStringLiteral("  ") + label + QStringLiteral("\t  ");
    const QStringList lines = out.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        // The line must go on behind the blanks: "  Kameramodell\t  FinePix E500" has a value, "
        // Kameramodell\t  " alone has none.
        return line.startsWith(start) && line.size() > start.size();
    });
}

TEST(CliInfo, CameraPicturesShowTheirCameraSpecificRows) {
    struct Case {
        const char* file;
        bool makerNotes;
    };
    // False does not mean that the section is missing: all nine pictures must print it, and the
    // last four must have just the no-data row in it.
    for (const Case& c :
         {Case{"makernote_Fujifilm_E500.jpg", true},
          Case{"makernote_Fujifilm_FinePix6900ZOOM.jpg", true},
          Case{"makernote_Canon_DIGITAL_IXUS_400.jpg", true},
          Case{"makernote_Nikon_COOLPIX_P1.jpg", true},
          Case{"makernote_Panasonic_DMC-FZ30.jpg", true}, Case{"exif_Canon_40D.jpg", false},
          Case{"exif_Kodak_CX7530.jpg", false}, Case{"exif_Olympus_C8080WZ.jpg", false},
          Case{"comment_Nikon_D70.jpg", false}}) {
        SCOPED_TRACE(c.file);
        const CliResult r = runInfo({pathForTestFile(QString::fromLatin1(c.file))});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(hasValue(r.out, QStringLiteral("Kamerahersteller")));
        expectCameraSection(r.out, c.makerNotes);
    }
}

// The camera collection beside the repository: every file prints Make and Model where
// its EXIF data have them, and the camera-specific rows where the camera writes maker
// notes.
TEST(CliInfo, CameraCollection) {
    const QDir camera(QStringLiteral(TESSARIN_TEST_DATA "/../../../shared/fixtures/camera"));
    const QStringList files = camera.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // A folder that does not exist gives an empty list as well, so the test is skipped where the
    // collection is not at hand.
    if (files.isEmpty())
        GTEST_SKIP() << "no camera pictures at " << camera.path().toStdString();
    // Edited files whose EXIF data hold no camera at all.
    const QStringList withoutCamera = {
        QStringLiteral("Canon_40D_photoshop_import.jpg"), QStringLiteral("PaintTool_sample.jpg"),
        QStringLiteral("iptc_copyright.jpg"), QStringLiteral("long_description.jpg")};
    // A picture added to the collection is expected to have make and model but no maker notes
    // unless it is named in one of these lists. A file with maker notes that is not listed here
    // fails in expectCameraSection.
    const QStringList withMakerNotes = {QStringLiteral("Canon_DIGITAL_IXUS_400.jpg"),
                                        QStringLiteral("Canon_PowerShot_S40.jpg"),
                                        QStringLiteral("Fujifilm_FinePix6900ZOOM.jpg"),
                                        QStringLiteral("Fujifilm_FinePix_E500.jpg"),
                                        QStringLiteral("Konica_Minolta_DiMAGE_Z3.jpg"),
                                        QStringLiteral("Nikon_COOLPIX_P1.jpg"),
                                        QStringLiteral("Panasonic_DMC-FZ30.jpg"),
                                        QStringLiteral("canon-ixus.jpg"),
                                        QStringLiteral("canon_makernote_iptc.jpg"),
                                        QStringLiteral("fujifilm-finepix40i.jpg"),
                                        QStringLiteral("nikon-e950.jpg"),
                                        QStringLiteral("nikon_coolpix_gps.jpg"),
                                        QStringLiteral("olympus-c960.jpg")};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const CliResult r = runInfo({camera.filePath(file)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("format: JPG\n")));
        // From here to the end of the loop body this name hides the QDir above, so the file's path
        // has to be built before it.
        const bool camera = !withoutCamera.contains(file);
        // Compared for equality, so a file listed in withoutCamera must not print a manufacturer
        // either.
        EXPECT_EQ(hasValue(r.out, QStringLiteral("Kamerahersteller")), camera);
        EXPECT_EQ(hasValue(r.out, QStringLiteral("Kameramodell")), camera);
        // This holds for the files without a camera too: they must still print the section, with
        // its no-data row.
        expectCameraSection(r.out, withMakerNotes.contains(file));
    }
}

} // namespace
