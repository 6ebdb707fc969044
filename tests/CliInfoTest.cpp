#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "cli/Commands.h"

using namespace tessarin;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

struct CliResult {
    int status;
    QString out;
    QString err;
};

CliResult runInfo(const QStringList& arguments) {
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int status = cli::run(QStringList{QStringLiteral("info")} + arguments, o, e);
    o.flush();
    e.flush();
    return {status, out, err};
}

TEST(CliInfo, PrintsFormatSizeAndBits) {
    struct Case {
        const char* file;
        const char* head;
    };
    for (const Case& c : {Case{"Foto.jpg", "format: JPG\nsize: 40x30\nbits: 24\n"},
                          Case{"palette_4bit.bmp", "format: BMP\nsize: 40x30\nbits: 4\n"},
                          Case{"Scan.png", "format: PNG\nsize: 40x30\nbits: 8\n"},
                          Case{"Plan.wmf", "format: JPG\nsize: 320x200\nbits: 32\n"},
                          Case{"multi_page.tif", "format: TIF\nsize: 30x20\nbits: 24\n"},
                          Case{"two_frames.gif", "format: GIF\nsize: 16x12\nbits: 8\n"}}) {
        const CliResult r = runInfo({pathForTestFile(QString::fromLatin1(c.file))});
        EXPECT_EQ(r.status, 0) << c.file << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromLatin1(c.head)) << c.file;
    }
}

TEST(CliInfo, PrintsTheMetadataEntries) {
    const CliResult r = runInfo({pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg"))});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nKamerahersteller\tFUJIFILM\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nKameramodell\tFinePix E500\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nBelichtungszeit\t1/80 s\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nQuality\tFINE\n"))); // a maker-note tag
}

TEST(CliInfo, UnreadablePicturesPrintTheProgramsMessage) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("Bild.txt"));
    writeBytes(text, "kein Bild");
    const QString half = dir.filePath(QStringLiteral("halb.jpg"));
    writeBytes(half, readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))).left(200));

    CliResult r = runInfo({text});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err,
              QStringLiteral("Diese Datei kann nicht gelesen werden, unbekannter Dateityp!\n"));

    r = runInfo({half});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral("JPEG error: Premature end of JPEG file\n"));

    r = runInfo({});
    EXPECT_EQ(r.status, 2);
    r = runInfo({text, half});
    EXPECT_EQ(r.status, 2);
}

// The camera collection beside the repository: every file prints Make and Model where
// its EXIF data have them, and the maker-note entries where the camera writes them.
TEST(CliInfo, CameraCollection) {
    const QDir camera(QStringLiteral(TESSARIN_TEST_DATA "/../../../shared/fixtures/camera"));
    const QStringList files = camera.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "no camera pictures at " << camera.path().toStdString();
    // Edited files whose EXIF data hold no camera at all.
    const QStringList withoutCamera = {
        QStringLiteral("Canon_40D_photoshop_import.jpg"), QStringLiteral("PaintTool_sample.jpg"),
        QStringLiteral("iptc_copyright.jpg"), QStringLiteral("long_description.jpg")};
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
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        auto hasValue = [&](const QString& label) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.startsWith(label + QLatin1Char('\t')) && line.size() > label.size() + 1;
            });
        };
        const bool camera = !withoutCamera.contains(file);
        EXPECT_EQ(hasValue(QStringLiteral("Kamerahersteller")), camera);
        EXPECT_EQ(hasValue(QStringLiteral("Kameramodell")), camera);
        EXPECT_EQ(hasValue(QStringLiteral("Quality")), withMakerNotes.contains(file));
    }
}

} // namespace
