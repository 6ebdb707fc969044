/*
 * Runs the command-line tool in scratch folders and judges it by exit status, printed paths, files
 * on disk, pixels and JPEG tables. A test puts a source picture into the work folder, writes
 * Standard.ini into the program folder, calls runCli and then reads the outputs back through the
 * program's own loader or as raw bytes. Standard.ini is the state that runs share: the tests write
 * it before a run, and the tool may write the running number back into it. Tests that loop
 * therefore write the configuration anew for each case, and some remove the last result first, so
 * that no case is judged by what an earlier one left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>

#include <jpeglib.h>

#include "CliTestSupport.h"
#include "JpegTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::DhtTable;
using tessarin::test::encodeWith;
using tessarin::test::huffmanTables;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::Recipe;
using tessarin::test::runCli;
using tessarin::test::texture;
using tessarin::test::withOrientation;
using tessarin::test::writeBytes;

namespace {

// Gives the picture as the program's loader sees it, in one pixel format whatever the file type.
// QImage's comparison fails on differing formats, so without the conversion a PNG and its JPEG
// source could differ though their pixels agree. A file that does not load gives a null image, and
// two null images compare equal, so callers check the exit status or the size before they rely on
// a comparison.
QImage loaded(const QString& path) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    if (!LoadPicture(path, picture, format, metadata))
        return QImage();
    return picture.bitmap().convertToFormat(QImage::Format_RGB32);
}

// A work folder with a copy of a test picture and a configuration in the program folder.
class CliComposeTest : public ::testing::Test {
protected:
    // Copies the bytes instead of encoding the picture again, so camera data and compression
    // tables reach the tool just as they stand in the test file. Returns the full path for use as
    // an argument.
    QString copy(const QString& testFile, const QString& name) {
        const QString path = work.filePath(name);
        writeBytes(path, readBytes(pathForTestFile(testFile)));
        return path;
    }
    // Writes the whole file anew, so keys of an earlier call do not linger. The settings follow
    // the section header directly and are often joined from pieces, so each piece has to end its
    // last line with \r\n.
    void configure(const QByteArray& settings) {
        writeBytes(program.file(QStringLiteral("Standard.ini")), "[Settings]\r\n" + settings);
    }
    QString standardIni() const { return program.file(QStringLiteral("Standard.ini")); }

    // The test framework builds a new fixture for each test, so configurations and outputs do not
    // pass from one test to the next. The configuration lives apart from the pictures, which lets
    // tests list the work folder and expect nothing but pictures there.
    ProgramFolderFixture program;
    QTemporaryDir work;
};

// No graphic, so the text alone marks the picture.
const QByteArray TextOnly = "showpic=0\r\n";

// Asks for extensions in mixed case and expects the file under the lower-case one: a.PNG is
// written, and printed, as a.png, while the base name stays as given.
TEST_F(CliComposeTest, ComposeWritesThePictureWithItsWatermarkByTheOutputsExtension) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Foto.jpg"));
    configure(TextOnly);
    const QImage original = loaded(source);
    struct Case {
        const char* output;
        const char* written;
    };
    // The source is read by each run and never written, so the seven outputs come from the same
    // pixels and can be held against the one original.
    for (const Case& c : {Case{"a.PNG", "a.png"}, Case{"b.bmp", "b.bmp"}, Case{"c.Tif", "c.tif"},
                          Case{"d.jpg", "d.jpg"}, Case{"e.gif", "e.gif"}, Case{"f.WebP", "f.webp"},
                          Case{"g.avif", "g.avif"}}) {
        const QString output = work.filePath(QLatin1String(c.output));
        const CliResult r = runCli({QStringLiteral("compose"), source, output});
        ASSERT_EQ(r.status, 0) << c.output << r.err.toStdString();
        const QString written = work.filePath(QLatin1String(c.written));
        // The printed list must be exactly this one path: a further line on the standard output
        // fails the test as much as a missing one.
        EXPECT_EQ(r.outLines(), QStringList{written});
        const QImage result = loaded(written);
        // A file that does not load has the size 0 by 0 and stops the test here. Without this the
        // next check would pass for it, since a null image differs from the original too.
        ASSERT_EQ(result.size(), original.size()) << c.output;
        EXPECT_NE(result, original) << c.output << ": no watermark";
    }
    // The text sits at the top left with the defaults: the bottom right corner of a
    // lossless copy keeps the source's pixels.
    const QImage png = loaded(work.filePath(QStringLiteral("a.png")));
    EXPECT_EQ(png.pixel(png.width() - 2, png.height() - 2),
              original.pixel(original.width() - 2, original.height() - 2));
}

// A bare name after --config is looked up in the program folder, a name with ./ in the current
// one. The first name exists in the current folder alone, the second in neither, and both must
// fail without a file being made.
TEST_F(CliComposeTest, AConfigurationAskedForByNameMustExist) {
    configure(TextOnly);
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("a.jpg"));
    const QString output = work.filePath(QStringLiteral("out.jpg"));
    // A file of that name in the current folder is not the program folder's: the text says so.
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it has to be set back at the end for the
    // tests that follow. The checks in between are EXPECT, which go on after a failure; an ASSERT
    // would leave the test before the folder is restored.
    QDir::setCurrent(work.path());
    writeBytes(work.filePath(QStringLiteral("Eigene.ini")), "[Settings]\r\nshowpic=0\r\n");
    for (const QString& name : {QStringLiteral("Eigene.ini"), QStringLiteral("Fehlt.ini")}) {
        SCOPED_TRACE(name.toStdString());
        const CliResult r =
            runCli({QStringLiteral("compose"), QStringLiteral("--config"), name, source, output});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("Die Konfigurationsdatei \"" + program.file(name) +
                                     "\" gibt es nicht."))
            << r.err.toStdString();
        // The hint to write ./ is due just where it would help: for Eigene.ini, which lies in the
        // current folder, and not for Fehlt.ini, which lies nowhere.
        EXPECT_EQ(r.err.contains("./Eigene.ini"), name == QStringLiteral("Eigene.ini"));
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_FALSE(QFile::exists(program.file(name))) << "a missing configuration was made";
    }
    // The same file is accepted once the path says where it is. This also shows that the refusals
    // above came from the lookup and not from the file's content.
    EXPECT_EQ(runCli({QStringLiteral("compose"), QStringLiteral("--config"),
                      QStringLiteral("./Eigene.ini"), source, output})
                  .status,
              0);
    QDir::setCurrent(previous);
}

// The extension .jpeg is refused although .jpg is written elsewhere. The status is 2 here, while a
// missing configuration or a picture that fails gives 1, so scripts can tell the two apart.
TEST_F(CliComposeTest, ComposeRefusesAnOutputWithoutAWriterAndWritesNothing) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Foto.jpg"));
    const CliResult r =
        runCli({QStringLiteral("compose"), source, work.filePath(QStringLiteral("x.jpeg"))});
    EXPECT_EQ(r.status, 2);
    // Listing the folder, rather than asking for x.jpeg, also catches a file left under another
    // name, such as a partial or temporary one.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("Foto.jpg")});
}

TEST_F(CliComposeTest, ComposeCarriesTheCameraDataOverIntoAJpeg) {
    const QString source = copy(QStringLiteral("exif_Canon_40D.jpg"), QStringLiteral("40D.jpg"));
    configure(TextOnly + "preserveiptc=1\r\n");
    const QString output = work.filePath(QStringLiteral("out.jpg"));
    ASSERT_EQ(runCli({QStringLiteral("compose"), source, output}).status, 0);
    // The output is loaded here in full because loaded() returns the pixels alone and drops the
    // metadata this test is about.
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(LoadPicture(output, picture, format, metadata));
    ASSERT_TRUE(metadata && metadata->hasExif());
    EXPECT_EQ(metadata->exifValue(QStringLiteral("Model")), QStringLiteral("Canon EOS 40D"));
}

// The first run puts number 7 or its successor on the picture and leaves lfdnr=8 behind; the
// second, with --keep-number, must leave the file as it found it.
TEST_F(CliComposeTest, TheRunningNumberIsWrittenBackAloneUnlessItIsKept) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Foto.jpg"));
    // Another writer's section and a comment must survive the write-back.
    const QByteArray rest = "[Other]\r\n; a comment\r\nkey=value\r\n";
    writeBytes(standardIni(),
               "[Settings]\r\nshowpic=0\r\ntext=Nr. %LFDNR%*lbreak*\r\nlfdnr=7\r\n" + rest);
    ASSERT_EQ(
        runCli({QStringLiteral("compose"), source, work.filePath(QStringLiteral("a.png"))}).status,
        0);
    // The comparison covers the whole file, so reordered keys, changed line ends, a lost comment
    // or added defaults fail it as well as a wrong number. The expected text differs from the one
    // written above in the digit of lfdnr alone.
    EXPECT_EQ(readBytes(standardIni()),
              "[Settings]\r\nshowpic=0\r\ntext=Nr. %LFDNR%*lbreak*\r\nlfdnr=8\r\n" + rest);

    const QByteArray before = readBytes(standardIni());
    ASSERT_EQ(runCli({QStringLiteral("compose"), QStringLiteral("--keep-number"), source,
                      work.filePath(QStringLiteral("b.png"))})
                  .status,
              0);
    EXPECT_EQ(readBytes(standardIni()), before);
}

// The damaged file stands between two good ones, so the second good picture is reached only if the
// command goes on after the failure. The status is still 1, and the failed path is named among the
// errors.
TEST_F(CliComposeTest, ProtectSavesEachPictureAndGoesOnAfterAFailure) {
    const QString first = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Haus.jpg"));
    const QString damaged = work.filePath(QStringLiteral("Kaputt.jpg"));
    // The first 300 bytes keep the beginning of a JPEG but cut off the picture, so the name and
    // the start look right and the failure comes from loading.
    writeBytes(damaged, readBytes(first).left(300));
    const QString second = copy(QStringLiteral("Scan.png"), QStringLiteral("Plan.png"));
    // Running-number names in JPEG, thumbnails on.
    configure(TextOnly +
              "useorgfilename=0\r\nuseuserprefix=1\r\nnewprotectedname=%datei%_%lfdnr%\r\n"
              "saveformat=2\r\nlfdnr=41\r\ncreatethumbnails.single=1\r\n");
    const QByteArray damagedBytes = readBytes(damaged);
    const CliResult r = runCli({QStringLiteral("protect"), first, damaged, second});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(damaged)) << r.err.toStdString();
    // An ASSERT, because the at() calls below need four entries. The order counts too: each
    // picture is followed by its thumbnail.
    ASSERT_EQ(r.outLines().size(), 4) << r.outLines().join(QLatin1Char('\n')).toStdString();
    // The number is raised before it is used: lfdnr=41 gives 42 to the first picture. The damaged
    // file takes none, so the next is 43, and 43 is what the configuration holds at the end.
    // Thumbnail names carry no number.
    EXPECT_EQ(r.outLines().at(0), work.filePath(QStringLiteral("Haus_42.jpg")));
    EXPECT_EQ(r.outLines().at(1), work.filePath(QStringLiteral("Haus_thumb.jpg")));
    EXPECT_EQ(r.outLines().at(2), work.filePath(QStringLiteral("Plan_43.jpg")));
    EXPECT_EQ(r.outLines().at(3), work.filePath(QStringLiteral("Plan_thumb.jpg")));
    for (const QString& path : r.outLines())
        EXPECT_FALSE(loaded(path).isNull()) << path.toStdString();
    // The damaged source is untouched and has no output.
    EXPECT_EQ(readBytes(damaged), damagedBytes);
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("Kaputt_44.jpg"))));
    EXPECT_EQ(
        IniFile(standardIni()).readInteger(QStringLiteral("Settings"), QStringLiteral("lfdnr"), 0),
        43);
}

TEST_F(CliComposeTest, ProtectAnswersTheOutputFolderQuestion) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Haus.jpg"));
    // Two levels are missing, so the answer yes has to create the parent folder as well.
    const QString missing = work.filePath(QStringLiteral("neu/tiefer"));
    configure(TextOnly + "useoutputpath=1\r\noutputpath=" + missing.toUtf8() +
              "\r\ncreatethumbnails.single=0\r\n");
    // Nein: the picture goes beside its source, and no folder is made.
    CliResult r = runCli({QStringLiteral("protect"), QStringLiteral("--no"), source});
    // The run with --no has to come first, since the run without it creates the folder and the
    // question would not arise again. Both runs use one configuration, which sets neither a name
    // prefix nor a format, so © and .gif are the defaults.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.outLines(), QStringList{work.filePath(QStringLiteral("©Haus.gif"))});
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Ja: the folder is made and takes the picture.
    r = runCli({QStringLiteral("protect"), source});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.outLines(), QStringList{missing + QStringLiteral("/©Haus.gif")});
    EXPECT_TRUE(QFileInfo::exists(missing + QStringLiteral("/©Haus.gif")));
}

// Each command must report the missing graphic and print no path, instead of quietly marking the
// picture with some other graphic. The frame and text settings are left alone, so the failure does
// not depend on them.
TEST_F(CliComposeTest, AGraphicFileThatIsGoneFailsInsteadOfTheStartingGraphic) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Haus.jpg"));
    configure("showpic=1\r\npicfile.name=" + work.filePath(QStringLiteral("weg.png")).toUtf8() +
              "\r\n");
    const QStringList commands[] = {
        {QStringLiteral("protect"), source},
        {QStringLiteral("compose"), source, work.filePath(QStringLiteral("x.png"))},
        {QStringLiteral("batch"), QStringLiteral("--search"), work.path(),
         QStringLiteral("--output"), work.filePath(QStringLiteral("aus"))},
    };
    for (const QStringList& command : commands) {
        const CliResult r = runCli(command);
        EXPECT_EQ(r.status, 1) << command.first().toStdString();
        EXPECT_TRUE(r.outLines().isEmpty()) << command.first().toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("weg.png"))) << command.first().toStdString();
    }
    // The check comes after the three commands and covers what any of them left beside the source.
    // Subfolders are not listed, so it leaves open whether the batch created its output folder.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("Haus.jpg")});
}

TEST_F(CliComposeTest, TheConfiguredGraphicIsDrawn) {
    const QString source = copy(QStringLiteral("Foto.jpg"), QStringLiteral("Haus.jpg"));
    const QString logo = copy(QStringLiteral("alpha_logo.png"), QStringLiteral("logo.png"));
    const QString plain = work.filePath(QStringLiteral("ohne.png"));
    const QString marked = work.filePath(QStringLiteral("mit.png"));
    // With text, graphic and frame off the output must equal the source pixel for pixel. That
    // makes this run the control: loading and writing a PNG add no difference of their own, so the
    // difference in the second run comes from the graphic.
    configure("showtext=0\r\nshowpic=0\r\ncreateframe=0\r\n");
    ASSERT_EQ(runCli({QStringLiteral("compose"), source, plain}).status, 0);
    configure("showtext=0\r\nshowpic=1\r\ncreateframe=0\r\npicfile.name=" + logo.toUtf8() + "\r\n");
    ASSERT_EQ(runCli({QStringLiteral("compose"), source, marked}).status, 0);
    EXPECT_EQ(loaded(plain), loaded(source));
    EXPECT_NE(loaded(marked), loaded(source));
}

} // namespace

namespace {

// Configurations written before the options of sizes relative to the picture, alpha,
// outline, shadow, turning and spaced tiling existed, and what the program made of them
// then (tests/data/unchanged/, written by the program of that time).
const QByteArray PlainConfiguration =
    "text=%(c)% 2003 by Mustermann %LFDNR% %EXIFHERSTELLER%*lbreak*Zeile %DATEI%*lbreak*\r\n"
    "picfile.name=@LOGO@\r\n"
    "showpic=1\r\n"
    "picright.top=1\r\n"
    "textmiddle.bottom=1\r\n";
const QByteArray TiledConfiguration = "text=Tile %LFDNR%*lbreak*\r\n"
                                      "text.tile=1\r\n"
                                      "pic.tile=1\r\n"
                                      "picfile.name=@LOGO@\r\n"
                                      "showpic=1\r\n"
                                      "usetransparentcolor=1\r\n"
                                      "adjustwatermarkSize=1\r\n"
                                      "stretchfilter=3\r\n"
                                      "frameborder=5\r\n"
                                      "framecolor=65280\r\n"
                                      "font.size=14\r\n"
                                      "font.style.bold=1\r\n";

} // namespace

// Compares the files' bytes, not just their pixels, so a change in how the PNG is compressed or in
// what it stores besides pixels fails here too. The expected files then have to be told apart from
// a real change in the drawing by comparing pixels.
TEST_F(CliComposeTest, ConfigurationsWithoutTheNewOptionsComposeByteForByteAsBefore) {
    const QByteArray logo = pathForTestFile(QStringLiteral("alpha_logo.png")).toUtf8();
    struct Case {
        const QByteArray& configuration;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {PlainConfiguration, "Foto.jpg", "unchanged/plain-Foto.png"},
        {PlainConfiguration, "Scan.png", "unchanged/plain-Scan.png"},
        {TiledConfiguration, "Foto.jpg", "unchanged/tiled-Foto.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A copy, because replace() works in place and the configuration is a reference to a
        // constant that serves more than one case.
        QByteArray settings = c.configuration;
        // The absolute path of the test folder differs between machines, so the configurations
        // carry a mark that is filled in here.
        settings.replace("@LOGO@", logo);
        configure(settings);
        // The copy keeps the source's name, because %DATEI% draws the file name into the picture;
        // another name would change the pixels.
        const QString source = copy(QLatin1String(c.source), QLatin1String(c.source));
        const QString output = work.filePath(QStringLiteral("neu.png"));
        const CliResult r =
            runCli({QStringLiteral("compose"), QStringLiteral("--keep-number"), source, output});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(readBytes(output), readBytes(pathForTestFile(QLatin1String(c.expected))));
    }
}

// The options of sizes relative to the picture, alpha, outline, shadow, turning and
// spaced tiling mean in the command-line tool what they mean in the program: the tool
// gives the pixels the compositor gives for the same configuration.
TEST_F(CliComposeTest, TheStyleOptionsComposeAsTheCompositorComposesThem) {
    const QString logo = copy(QStringLiteral("alpha_logo.png"), QStringLiteral("logo.png"));
    const QByteArray graphic = "showpic=1\r\npicfile.name=" + logo.toUtf8() + "\r\n";
    struct Case {
        const char* name;
        QByteArray configuration;
    };
    const Case cases[] = {
        {"relative text, outline, shadow",
         "showpic=0\r\ntext=Muster*lbreak*\r\ntextmiddle.bottom=1\r\ntext.relativesize=1\r\n"
         "text.sizepermille=80\r\ntext.outline=1\r\ntext.outlinecolor=16777215\r\n"
         "text.shadow=1\r\ntext.shadowoffset=10\r\ntext.relativemargins=1\r\n"
         "textbottom.add=3\r\n"},
        {"alpha logo, relative width, turned",
         "showtext=0\r\n" + graphic +
             "picright.bottom=1\r\npic.usealpha=1\r\npic.relativesize=1\r\n"
             "pic.sizepermille=300\r\npic.angle=-30\r\nstretchfilter=3\r\n"},
        {"diagonal text", "showpic=0\r\ntext=Muster*lbreak*\r\ntext.diagonal=1\r\n"
                          "text.diagonalshare=70\r\n"},
        {"spaced tiles at an angle",
         "showtext=0\r\n" + graphic +
             "pic.tile=1\r\npic.usealpha=1\r\npic.tilegapx=5\r\npic.tilegapy=8\r\n"
             "pic.tilegaprelative=1\r\npic.tilestagger=1\r\npic.angle=20\r\n"},
    };
    // Each configuration runs on both sources, so sizes relative to the picture are tried on two
    // pictures.
    for (const char* sourceName : {"Foto.jpg", "Scan.png"}) {
        const QString source = copy(QLatin1String(sourceName), QLatin1String(sourceName));
        const QImage original = loaded(source);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sourceName) + ": " + c.name);
            configure(c.configuration);
            const QString output = work.filePath(QStringLiteral("neu.png"));
            const CliResult r = runCli(
                {QStringLiteral("compose"), QStringLiteral("--keep-number"), source, output});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();

            // The expected picture is composed in this process from the same file the tool has
            // just read. With --keep-number the tool leaves that file as configured, so both sides
            // work from equal settings.
            MemorySettings settings;
            ReadSettings(standardIni(), settings);
            Picture logoPicture;
            Picture picture;
            QString format;
            std::unique_ptr<ImageMetadata> metadata;
            // Cases without a graphic leave logoPicture empty, and the compositor is handed it all
            // the same.
            if (settings.boolean("showpic")) {
                ASSERT_TRUE(LoadPicture(logo, logoPicture, format, metadata));
            }
            // The logo and the source share format and metadata, so the source has to be loaded
            // last: the metadata passed to the compositor must be the source's, not the logo's.
            ASSERT_TRUE(LoadPicture(source, picture, format, metadata));
            tessarin::test::composeWithSettings(picture, source, metadata.get(), settings,
                                                logoPicture);
            const QImage expected = picture.bitmap().convertToFormat(QImage::Format_RGB32);
            const QImage written = loaded(output);
            // Guards the next check, which would also pass if both sides ignored the options and
            // drew nothing.
            EXPECT_NE(written, original);
            EXPECT_EQ(written, expected);
        }
    }
}

namespace {

// The luminance quantisation table of a JPEG file.
std::vector<int> lumaTable(const QString& path) {
    // jpeg_mem_src keeps a pointer and does not copy, so these bytes have to outlive the
    // decompressor.
    const QByteArray bytes = readBytes(path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so the file has to be a whole JPEG.
    // Callers check that the command succeeded before they come here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    // Reading the header is enough to fill the quantisation tables; no pixels are decoded.
    jpeg_read_header(&cinfo, TRUE);
    // The table is found through the first component, which is the luminance in a YCbCr file,
    // since the file may keep it in any slot.
    const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no];
    // The values are copied because destroying the decompressor frees the table. The library holds
    // them row by row, not in the file's zigzag order, which the transposition in the test below
    // relies on.
    std::vector<int> values(table->quantval, table->quantval + DCTSIZE2);
    jpeg_destroy_decompress(&cinfo);
    return values;
}

} // namespace

// With the lossless switch in the configuration, every command that writes a JPEG from a
// JPEG keeps the source's tables (the quality does not apply); without it, the quality's.
// The lossless road's further keys through the command: tables extended by appending (the
// source's codes all kept) or the standard tables, a source of orientation 6 turned in its
// coefficients (its quantisation table transposed with its blocks) or encoded as usual, a
// source whose tables are full coded with tables made for it or encoded as usual.
TEST_F(CliComposeTest, TheLosslessKeysExtendTablesAndTurnSources) {
    // The two sources differ in what their Huffman tables allow: the small one's can take further
    // codes, the large one's are full. So the first serves the cases that extend and the second
    // those where extending is impossible.
    const Recipe optimised{160, 128, 2, 2, false, 0, false, false, 85, true};
    const QByteArray plain = encodeWith(texture(160, 128, false), optimised);
    const Recipe large{640, 480, 2, 2, false, 0, false, false, 90, true};
    const QByteArray full = encodeWith(texture(640, 480, false), large);
    const QString source = work.filePath(QStringLiteral("Quelle.jpg"));
    const QString result = work.filePath(QStringLiteral("c.jpg"));
    // Quality 20 is far from the 85 and 90 of the sources, so a file encoded as usual gets another
    // quantisation table, and a kept table proves the lossless road.
    const QByteArray common = TextOnly + "jpegcomression=20\r\njpeg.lossless=1\r\n";
    struct Case {
        const char* name;
        QByteArray file;
        const char* keys;
        QSize size;
        int tables; // 1: the source's extended, 2: the standard ones, 3: made, 0: not looked at
        int quantisation; // 1: the source's, 2: the source's transposed, 0: neither
    };
    // Both cases of orientation 6 expect 128 by 160, the source's 160 by 128 given a quarter turn,
    // so the size cannot tell them apart; the quantisation table does. The last case allows
    // extending but finds no room and may not make tables, so the quality applies.
    const Case cases[] = {
        {"extended", plain, "jpeg.lossless.extendtables=1\r\n", {160, 128}, 1, 1},
        {"standard tables", plain, "jpeg.lossless.extendtables=0\r\n", {160, 128}, 2, 1},
        {"turned",
         withOrientation(plain, 6),
         "jpeg.lossless.extendtables=0\r\njpeg.lossless.turn=1\r\n",
         {128, 160},
         2,
         2},
        {"not turned", withOrientation(plain, 6), "jpeg.lossless.turn=0\r\n", {128, 160}, 0, 0},
        {"own tables",
         full,
         "jpeg.lossless.extendtables=1\r\njpeg.lossless.maketables=1\r\n",
         {640, 480},
         3,
         1},
        {"tables full",
         full,
         "jpeg.lossless.extendtables=1\r\njpeg.lossless.maketables=0\r\n",
         {640, 480},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<int, DhtTable> before = huffmanTables(c.file);
        writeBytes(source, c.file);
        const std::vector<int> sourceTable = lumaTable(source);
        std::vector<int> transposed(64);
        // Swaps row and column of the 8 by 8 table: k = 10 is row 1, column 2, and goes to 2 * 8 +
        // 1 = 17, which is row 2, column 1.
        for (int k = 0; k < 64; ++k)
            transposed[size_t(k % 8 * 8 + k / 8)] = sourceTable[size_t(k)];
        // Without this a result of the case before could be taken for this one's.
        QFile::remove(result);
        configure(common + c.keys);
        const CliResult r = runCli({QStringLiteral("compose"), source, result});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray written = readBytes(result);
        EXPECT_EQ(decodeJpeg(written).size(), c.size);
        const std::vector<int> table = lumaTable(result);
        // Equality is compared with the expectation, so a table that matches where it should not
        // fails as well. The two checks can tell a turned table from an unturned one because the
        // source's table is not symmetric.
        EXPECT_EQ(table == sourceTable, c.quantisation == 1);
        EXPECT_EQ(table == transposed, c.quantisation == 2);
        const std::map<int, DhtTable> after = huffmanTables(written);
        // A Huffman code follows from its place in the list, so the old values must stay at the
        // front in their order. New ones may come only behind them, and it is enough that one of
        // the tables grew.
        if (c.tables == 1) {
            bool grew = false;
            for (const auto& [id, t] : before) {
                ASSERT_EQ(after.count(id), 1u);
                const DhtTable& out = after.at(id);
                EXPECT_TRUE(std::equal(t.values.begin(), t.values.end(), out.values.begin()));
                grew = grew || out.values.size() > t.values.size();
            }
            EXPECT_TRUE(grew);
        }
        if (c.tables == 2) {
            // Key 0x10 is the first AC table. The standard one has 162 values: 16 zero runs times
            // 10 sizes, and two more for the end of block and for a run of 16 zeros.
            ASSERT_EQ(after.count(0x10), 1u);
            EXPECT_EQ(after.at(0x10).values.size(), 162u);
        }
        if (c.tables == 3) {
            // Neither the source's (which lack codes) nor the standard ones.
            ASSERT_EQ(after.count(0x10), 1u);
            EXPECT_NE(after.at(0x10).values, before.at(0x10).values);
            // Tables made for a picture list the codes it needs, so fewer than the standard
            // table's 162 are expected.
            EXPECT_LT(after.at(0x10).values.size(), 162u);
        }
    }
}

TEST_F(CliComposeTest, TheLosslessSwitchOfTheConfigurationKeepsTheSourcesTables) {
    // A picture large enough that the text and the frame touch a small part of it.
    QImage picture(640, 480, QImage::Format_RGB32);
    // Smooth ramps that stay within a byte: red runs from 20 to 219, green from 30 to 209 and blue
    // from 50 to 199.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 200 + 20, y % 180 + 30, (x + y) % 150 + 50));
    const QString source = work.filePath(QStringLiteral("40D.jpg"));
    writeBytes(source, encodeJpeg(picture, 95));
    const std::vector<int> sourceTable = lumaTable(source);
    const QString out = work.filePath(QStringLiteral("out"));
    // The folder exists before the runs, so protect has no question to ask about it.
    ASSERT_TRUE(QDir().mkpath(out));
    // The output folder and saveasorg concern protect, which names its own result; compose takes
    // the path from its arguments. With saveasorg=1 the result is a .jpg like its source.
    const QByteArray common = TextOnly +
                              "jpegcomression=20\r\nuseoutputpath=1\r\noutputpath=" + out.toUtf8() +
                              "\r\nsaveasorg=1\r\ncreatethumbnails.single=0\r\n";
    struct Command {
        const char* name;
        QStringList arguments;
        QString result;
    };
    const Command commands[] = {
        {"compose",
         {QStringLiteral("compose"), source, work.filePath(QStringLiteral("c.jpg"))},
         work.filePath(QStringLiteral("c.jpg"))},
        {"protect", {QStringLiteral("protect"), source}, out + QStringLiteral("/©40D.jpg")},
    };
    for (const Command& c : commands) {
        // The run without the switch is the control: it must lose the source's table, which shows
        // that quality 20 and the source's 95 lead to different tables.
        for (const bool lossless : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lossless ? " lossless" : " normal"));
            // The two runs write to one path, so a file left by the first must not stand in for
            // the second's.
            QFile::remove(c.result);
            configure(common + (lossless ? "jpeg.lossless=1\r\n" : ""));
            const CliResult r = runCli(QStringList(c.arguments) << QStringLiteral("--keep-number"));
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            ASSERT_TRUE(QFile::exists(c.result));
            EXPECT_EQ(lumaTable(c.result) == sourceTable, lossless);
        }
    }
}
