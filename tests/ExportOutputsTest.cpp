/*
 * Tests the export side of the program: how settings become a plan of outputs, and how the command
 * line then writes resized, sharpened, marked and renamed files from one source picture. The plain
 * tests work in memory on settings and plans, while the fixture tests write a configuration and
 * generated pictures to temporary folders, run the command line on them and read the results back.
 * Expected sizes are worked out from the source size and the resize mode, so changing a generated
 * picture's dimensions means changing the numbers checked after it. In the fixture tests the
 * configuration has to be written before the run that should see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "output/OutputPlan.h"
#include "output/SaveProtected.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/ExportResize.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

// A photo-like picture with detail everywhere.
QImage scene(int width, int height) {
    // RGB32 stores each pixel in 32 bits, which is what lets the loop below treat a scan line as
    // an array of QRgb.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Red rises with x and green with y, so a shifted or cropped result differs from the
        // original. Blue jumps between 0 and 200 in tiles of 7 by 5 pixels and gives hard edges.
        // Dividing by the width keeps red below 255: at width 400, x = 200 gives 127.
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x * 255) / width, (y * 255) / height, ((x / 7 + y / 5) % 2) * 200);
    }
    return picture;
}

// A file that is missing or can't be loaded gives the invalid size -1 x -1, so a comparison with
// an expected size fails without a separate existence check.
QSize sizeOf(const QString& path) {
    const LoadedPicture loaded = loadPicture(path);
    return loaded.loaded() ? loaded.picture.size() : QSize();
}

// Converting to one pixel format lets pictures from differently stored files be compared by their
// pixels alone. A failed load gives a null image, and two null images are equal, so callers check
// a size before they compare.
QImage pixelsOf(const QString& path) {
    const LoadedPicture loaded = loadPicture(path);
    return loaded.loaded() ? loaded.picture.bitmap().convertToFormat(QImage::Format_RGB32)
                           : QImage();
}

// Every file below folder by its path relative to it, with the SHA-256 of its bytes.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    // The map is sorted by path, so two folders compare equal whatever order the directory
    // iterator returns their files in.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths relative to the folder make two output folders with different names comparable.
        files[QDir(folder).relativeFilePath(path)] =
            QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256).toHex();
    }
    return files;
}

// A program folder, a work folder and a configuration written line by line.
class ExportOutputsTest : public ::testing::Test {
protected:
    // The bytes are the complete configuration. A test may call this again between two runs to
    // give the second one other settings.
    void configure(const QByteArray& ini) {
        writeBytes(program.file(QStringLiteral("Standard.ini")), ini);
    }
    QString picture(const QString& name, int width, int height) {
        const QString path = work.filePath(name);
        // The file extension selects the format because no format name is passed. EXPECT is used
        // since ASSERT can't return from a function that has a result.
        EXPECT_TRUE(scene(width, height).save(path, nullptr, 95));
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so no test sees another's
    // configuration or pictures. The temporary work folder is removed with the object.
    ProgramFolderFixture program;
    QTemporaryDir work;
};

// Text only, at the bottom right, a size that shows.
const QByteArray Text = "[Settings]\r\nshowpic=0\r\ntextleft.top=0\r\ntextright.bottom=1\r\n"
                        "font.size=28\r\ntextright.add=12\r\ntextbottom.add=9\r\n"
                        "text=(c) Tessarin*lbreak*\r\nusejpegcomment=0\r\n";

// Three further outputs: a web copy, a cropped box in a subfolder, a full-size PNG.
const QByteArray ThreeOutputs =
    "[Output 1 Section]\r\nenabled=1\r\nresize.mode=1\r\nresize.size=800\r\nsuffix=_web\r\n"
    "saveformat=2\r\njpegcomression=80\r\n"
    "[Output 2 Section]\r\nenabled=1\r\nresize.mode=6\r\nresize.boxwidth=300\r\n"
    "resize.boxheight=400\r\nsuffix=_box\r\nfolder=hoch/formate\r\nsaveformat=2\r\n"
    "[Output 3 Section]\r\nenabled=0\r\n"
    "[Output 4 Section]\r\nenabled=1\r\nresize.mode=0\r\nsuffix=_voll\r\nsaveformat=3\r\n";

TEST(ExportSettings, OddValuesAreBroughtIntoRange) {
    // A value written through a settings object and the value that must be read back. Too small
    // values end at the lower limit and too large ones at the upper, for example 100000 becomes
    // 60000 for resize.size.
    struct Case {
        const char* section;
        const char* key;
        int given;
        int kept;
    };
    const Case cases[] = {
        {SettingsSection, "resize.size", 0, 1},
        {SettingsSection, "resize.size", 100000, 60000},
        {SettingsSection, "resize.boxwidth", 0, 1},
        {SettingsSection, "resize.boxheight", -5, 1},
        {SettingsSection, "resize.mode", 9, 6},
        {SettingsSection, "resize.filter", -1, 0},
        {SettingsSection, "sharpen.amount", -40, 0},
        {SettingsSection, "sharpen.radius", 0, 1},
        {SettingsSection, "sharpen.threshold", 300, 255},
        {"Output 9 Section", "resize.size", 100000, 60000},
        {"Output 1 Section", "jpegcomression", 0, 1},
        {"Output 3 Section", "saveformat", 12, 6},
    };
    // One object serves the whole table, so a later case for the same key overwrites the earlier
    // one. The cases for further output sections show that their keys are limited too.
    MemorySettings settings;
    for (const Case& c : cases) {
        const SettingKey& key = setting(c.section, c.key);
        settings.setValue(key, c.given);
        EXPECT_EQ(settings.value(key).toInt(), c.kept) << c.section << "/" << c.key;
    }
}

// With nothing set there is exactly one output, neither resized nor sharpened. A default that
// switched one of these on would change the files of users who never asked for it.
TEST(ExportSettings, TheDefaultsLeaveOneOutputAsItWas) {
    const MemorySettings settings;
    const std::vector<OutputRule> plan = outputPlan(settings);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_FALSE(plan.front().resize.active());
    EXPECT_FALSE(readSharpenOptions(settings).active());
    EXPECT_FALSE(hasExtraOutputs(settings));
}

TEST(ExportSettings, TheLosslessRoadFallsBackForAResizedOrSharpenedOutput) {
    // One setting that differs from the common base, and the road it must lead to. Mode 0 means no
    // resize and keeps the lossless road; any change to the pixels needs the whole picture.
    struct Case {
        const char* key;
        int value;
        LosslessRoad road;
    };
    for (const Case& c : {Case{"resize.mode", 0, LosslessRoad::Taken},
                          Case{"resize.mode", 1, LosslessRoad::WholePicture},
                          Case{"resize.mode", 6, LosslessRoad::WholePicture},
                          Case{"sharpen.amount", 50, LosslessRoad::WholePicture}}) {
        // Fresh settings for each case keep an earlier resize from influencing the sharpening
        // case.
        MemorySettings settings;
        settings.setValue(setting("jpeg.lossless"), true);
        settings.setValue(setting("showpic"), false);
        settings.setValue(setting(c.key), c.value);
        EXPECT_EQ(losslessSettingsRoad(settings), c.road) << c.key << "=" << c.value;
        // The writer's options are derived separately from the road, so both are checked: lossless
        // may be set only when the road is taken.
        EXPECT_EQ(outputWriterOptions(settings, outputPlan(settings).front()).lossless,
                  c.road == LosslessRoad::Taken)
            << c.key;
    }
}

TEST(ExportPlan, FurtherOutputsAreNamedBesideTheMainOneAndStayInsideItsFolder) {
    MemorySettings settings;
    const char* one = extraOutputSection(1);
    const char* two = extraOutputSection(2);
    settings.setValue(setting(one, "enabled"), true);
    settings.setValue(setting(one, "suffix"), QStringLiteral("_web"));
    settings.setValue(setting(two, "enabled"), true);
    settings.setValue(setting(two, "folder"), QStringLiteral("insta/./hoch/"));
    settings.setValue(setting(two, "saveformat"), 5);
    // Output 1 sets no format and becomes a JPG although the main output stays a GIF. Output 2
    // sets no suffix and gets _2 from its number, its folder loses the "./" step, and save format
    // 5 gives webp.
    const std::vector<PlannedOutput> outputs = pictureOutputs(
        settings, {QStringLiteral("/aus/Haus.gif"), QStringLiteral("GIF"), QStringLiteral("Haus")},
        QStringLiteral("/aus/"));
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].target.file, QStringLiteral("/aus/Haus.gif"));
    EXPECT_EQ(outputs[1].target.file, QStringLiteral("/aus/Haus_web.jpg"));
    EXPECT_EQ(outputs[1].target.format, QStringLiteral("JPG"));
    EXPECT_EQ(outputs[2].target.file, QStringLiteral("/aus/insta/hoch/Haus_2.webp"));
    EXPECT_EQ(outputs[2].folder, QStringLiteral("/aus/insta/hoch/"));

    // A subfolder that leaves the output folder or a suffix that names a folder is refused.
    struct Bad {
        const char* key;
        const char* value;
    };
    // "a/../../b" begins inside the output folder but climbs one level more than it went down, so
    // checking only the start of the path would miss it. The last suffix is refused for its line
    // break.
    for (const Bad& b :
         {Bad{"folder", "../daneben"}, Bad{"folder", "/etc"}, Bad{"folder", "a/../../b"},
          Bad{"suffix", "/../x"}, Bad{"suffix", "_\n"}}) {
        MemorySettings bad = settings;
        bad.setValue(setting(one, b.key), QString::fromUtf8(b.value));
        try {
            pictureOutputs(bad, {QString(), QStringLiteral("JPG"), QStringLiteral("Haus")},
                           QStringLiteral("/aus/"));
            // Reached only if the call returned normally, which means the bad value was accepted.
            ADD_FAILURE() << "taken: " << b.key << "=" << b.value;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::RefusedTarget);
            // The bad value is always put into the first further section, so the message must
            // carry that number for the user to find it.
            EXPECT_TRUE(e.text().contains(QStringLiteral("Ausgabe 1"))) << e.what();
        }
    }
}

TEST_F(ExportOutputsTest, TheWatermarkOfAResizedPictureSitsWhereItSitsOnASourceOfThatSize) {
    const QString big = picture(QStringLiteral("Gross.png"), 2400, 1600);
    const QString small = work.filePath(QStringLiteral("Klein.png"));
    ResizeOptions web;
    web.mode = ResizeMode::LongEdge;
    web.size = 1300;
    // The small source is made with the same mode and size that the first run gets from its
    // configuration. PNG keeps the pixels exactly, so the only thing left to differ is where and
    // how the watermark is drawn.
    ASSERT_TRUE(resizeForExport(QImage(big), web).save(small));
    // Protected as PNG: the resized one and the one of the small source.
    configure(Text + "saveformat=3\r\nresize.mode=1\r\nresize.size=1300\r\n");
    CliResult r = runCli({QStringLiteral("protect"), big});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The second run has no resize, since its source already has the final size.
    configure(Text + "saveformat=3\r\n");
    r = runCli({QStringLiteral("protect"), small});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const QImage fromBig = pixelsOf(work.filePath(QStringLiteral("©Gross.png")));
    const QImage fromSmall = pixelsOf(work.filePath(QStringLiteral("©Klein.png")));
    // The height is 1600 * 1300 / 2400 = 866.67, rounded to 867. This stops the test before two
    // failed loads could pass as equal images.
    ASSERT_EQ(fromBig.size(), QSize(1300, 867));
    EXPECT_EQ(fromBig, fromSmall);
    // Without this check the comparison above would also hold if neither run drew a watermark.
    EXPECT_NE(fromSmall, QImage(small).convertToFormat(QImage::Format_RGB32))
        << "no watermark drawn";
}

TEST_F(ExportOutputsTest, ProtectWritesTheMainAndEveryFurtherOutput) {
    const QString source = picture(QStringLiteral("Haus.jpg"), 1600, 1200);
    // Order matters here: the added keys must come after Text and before ThreeOutputs to stay in
    // the [Settings] section. Behind ThreeOutputs they would belong to Output 4.
    configure(Text +
              "saveformat=2\r\ncreatethumbnails.single=0\r\nresize.mode=1\r\n"
              "resize.size=1024\r\nsharpen.amount=60\r\n" +
              ThreeOutputs);
    const CliResult r = runCli({QStringLiteral("protect"), source});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    struct Expected {
        const char* file;
        QSize size;
    };
    // The source is 4:3. The main output is 1024 x 768 and the web copy 800 x 600, while the
    // upright box is filled exactly and so loses part of the width. The last entry keeps 1600 x
    // 1200, which shows that the main output's resize doesn't carry over to further outputs.
    const Expected expected[] = {
        {"©Haus.jpg", {1024, 768}},
        {"©Haus_web.jpg", {800, 600}},
        {"hoch/formate/©Haus_box.jpg", {300, 400}},
        {"©Haus_voll.png", {1600, 1200}},
    };
    QStringList lines;
    for (const Expected& e : expected) {
        const QString path = work.filePath(QString::fromUtf8(e.file));
        lines << path;
        EXPECT_EQ(sizeOf(path), e.size) << e.file;
    }
    // The written paths are printed with the main output first and then the further ones by
    // section number, so this compares order as well as content.
    EXPECT_EQ(r.outLines(), lines);
    // Section 3 is switched off. The name is the one it would get from its default suffix.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("©Haus_3.jpg"))));
}

TEST_F(ExportOutputsTest, ComposeWritesTheOneFileNamedAtTheOutputsSize) {
    const QString source = picture(QStringLiteral("Haus.jpg"), 1200, 900);
    // Mode 2 sets the short edge: 1200 x 900 with size 300 becomes 400 x 300. The further outputs
    // are enabled on purpose, to show that compose ignores them.
    configure(Text + "resize.mode=2\r\nresize.size=300\r\n" + ThreeOutputs);
    const QString output = work.filePath(QStringLiteral("klein.png"));
    const CliResult r = runCli({QStringLiteral("compose"), source, output});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.outLines(), QStringList{output});
    EXPECT_EQ(sizeOf(output), QSize(400, 300));
    // Folders are listed too, because the box output would otherwise leave its subfolder
    // unnoticed.
    QStringList files =
        QDir(work.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Haus.jpg"), QStringLiteral("klein.png")}));
}

TEST_F(ExportOutputsTest, EveryFurtherOutputIsMarkedAndLoggedAsTheMainOneIs) {
    const QString source = picture(QStringLiteral("Haus.jpg"), 1000, 750);
    const QString log = work.filePath(QStringLiteral("Protokoll.csv"));
    configure(Text +
              "saveformat=2\r\ncreatethumbnails.single=0\r\nmark.invisible=1\r\n"
              "mark.id=TS-7\r\nmark.log=" +
              log.toUtf8() + "\r\n" + ThreeOutputs);
    const CliResult r = runCli({QStringLiteral("protect"), source});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.outLines().size(), 4);
    const QStringList lines =
        QString::fromUtf8(readBytes(log)).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << readBytes(log).toStdString(); // the header and four outputs
    for (const QString& written : r.outLines()) {
        // The commas on both sides make the path match as a whole field of the line, not as part
        // of a longer text.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(u',' + written + u',');
        });
        // Must stop the test, since the next check reads through the iterator.
        ASSERT_NE(line, lines.end()) << written.toStdString();
        EXPECT_TRUE(line->contains(QStringLiteral(",TS-7,"))) << line->toStdString();
    }
}

TEST_F(ExportOutputsTest, ABadSubfolderWritesNothingAndNamesTheOutput) {
    const QString source = picture(QStringLiteral("Haus.jpg"), 400, 300);
    // The main output would be valid by itself. That it isn't written either shows that the
    // targets are checked before the first file is saved.
    configure(Text + "saveformat=2\r\ncreatethumbnails.single=0\r\n"
                     "[Output 5 Section]\r\nenabled=1\r\nfolder=../draussen\r\n");
    const CliResult r = runCli({QStringLiteral("protect"), source});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Ausgabe 5"))) << r.err.toStdString();
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("Haus.jpg")});
}

TEST_F(ExportOutputsTest, ATooLargeOutputIsRefusedInGermanAndTheRunGoesOn) {
    const QString first = picture(QStringLiteral("A.jpg"), 400, 300);
    const QString second = picture(QStringLiteral("B.jpg"), 200, 100);
    // 40000 lies within the range allowed for resize.size, so it reaches the size check unchanged.
    // Scaling A.jpg from 400 x 300 to that long edge gives the 40000 x 30000 of the message.
    configure(Text + "saveformat=2\r\ncreatethumbnails.single=0\r\nresize.mode=1\r\n"
                     "resize.size=40000\r\nresize.enlarge=1\r\n");
    const CliResult r = runCli({QStringLiteral("protect"), first, second});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(first + QStringLiteral(": Die Ausgabegröße 40000 x 30000")))
        << r.err.toStdString();
    // The second picture is too large as well at 40000 x 20000. Its path in the errors proves that
    // the run went on after the first refusal, and the two files counted below are the sources.
    EXPECT_TRUE(r.err.contains(second)) << r.err.toStdString();
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(ExportOutputsTest, ABatchWithSeveralJobsWritesTheFilesOfOneJob) {
    const QString search = work.filePath(QStringLiteral("Bilder"));
    QDir().mkpath(search);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(scene(900 + 40 * i, 700).save(search + QStringLiteral("/p%1.jpg").arg(i)));
    // Names by the running number: every output of a picture carries its number.
    configure(Text + "lfdnr=0\r\n" + ThreeOutputs +
              "[Wizard Section]\r\nnewfilename=%DATEI%_%LFDNR%\r\nuseorgstructure=0\r\n");
    std::map<QString, QByteArray> first;
    // The run with one job must stay first, because its files are the reference for the other two.
    for (const int jobs : {1, 3, 8}) {
        const QString output = work.filePath(QStringLiteral("Aus%1").arg(jobs));
        const QByteArray before = readBytes(program.file(QStringLiteral("Standard.ini")));
        const CliResult r = runCli({QStringLiteral("batch"), QStringLiteral("--search"), search,
                                    QStringLiteral("--output"), output, QStringLiteral("--jobs"),
                                    QString::number(jobs), QStringLiteral("--keep-number")});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // With --keep-number the configuration must stay byte for byte the same. A running number
        // saved back would make the next run start elsewhere and give its files other names.
        ASSERT_EQ(readBytes(program.file(QStringLiteral("Standard.ini"))), before);
        const std::map<QString, QByteArray> files = filesBelow(output);
        // Five pictures with four outputs each: the main one and the three enabled further ones.
        EXPECT_EQ(files.size(), 20u);
        // Each picture's four files carry the number of its name, whatever order the
        // search found the pictures in.
        for (int k = 0; k < 5; ++k) {
            QString number;
            // Finds the main file of picture k: it starts with its name and has no underscore
            // after the third character, which rules out _web and _voll. The box file is ruled out
            // by its folder. From "p2_4.jpg", mid(3) leaves "4.jpg" and chopped(4) leaves "4".
            for (const auto& [file, hash] : files)
                if (file.startsWith(QStringLiteral("p%1_").arg(k)) && file.indexOf(u'_', 3) < 0)
                    number = file.mid(3).chopped(4);
            SCOPED_TRACE(k);
            ASSERT_FALSE(number.isEmpty());
            const QString base = QStringLiteral("p%1_%2").arg(k).arg(number);
            for (const QString& further :
                 {base + QStringLiteral("_web.jpg"),
                  QStringLiteral("hoch/formate/") + base + QStringLiteral("_box.jpg"),
                  base + QStringLiteral("_voll.png")}) {
                EXPECT_EQ(files.count(further), 1u) << further.toStdString();
                // The log names each file written.
                EXPECT_TRUE(r.out.contains(QStringLiteral("    -> ") + output + u'/' + further))
                    << further.toStdString();
            }
            // Picture 2 is 900 + 40 * 2 = 980 wide and 700 high, so a long edge of 800 gives a
            // height of 571.43, rounded to 571.
            if (k == 2) {
                EXPECT_EQ(sizeOf(output + u'/' + base + QStringLiteral("_web.jpg")),
                          QSize(800, 571));
            }
        }
        if (jobs == 1) {
            first = files;
        } else {
            // Compares paths and hashes together, so both the numbering and the bytes of each file
            // must be independent of the number of jobs.
            EXPECT_EQ(files, first);
        }
    }
}

TEST(ExportPresets, EachPresetSaysWhatItIsForAndSetsItsSize) {
    // What a preset file must yield once it is read into otherwise default settings. Heights are
    // rounded: 4000 * 2048 / 6000 = 1365.33 gives 1365, and 4000 * 1600 / 6000 = 1066.67 gives
    // 1067.
    struct Case {
        const char* name;
        ResizeMode mode;
        QSize size; // the size of a 6000 x 4000 picture
        int quality;
        bool sharpened;
    };
    const Case cases[] = {
        {"Web 2048", ResizeMode::LongEdge, {2048, 1365}, 85, true},
        {"Instagram Hochformat 1080x1350", ResizeMode::FillBox, {1080, 1350}, 90, true},
        {"Instagram quadratisch 1080", ResizeMode::FillBox, {1080, 1080}, 90, true},
        {"Facebook 2048", ResizeMode::LongEdge, {2048, 1365}, 90, true},
        {"E-Mail 1600", ResizeMode::LongEdge, {1600, 1067}, 80, true},
        {"Druck (Originalgröße)", ResizeMode::Off, {6000, 4000}, 95, false},
    };
    const QString folder = QStringLiteral(TESSARIN_PRESETS_DIR);
    // Ties the table to the folder: a preset added or removed there fails here until the table
    // follows.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files).size(),
              qsizetype(std::size(cases)));
    const QString programs = QFileInfo(QStringLiteral(TESSARIN_CLI_PATH)).absolutePath();
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        const QString path = folder + u'/' + name + QStringLiteral(".ini");
        // The help line comes first, in the files' Windows-1252.
        const QByteArray bytes = readBytes(path);
        const QString firstLine =
            QString::fromLatin1(bytes.left(bytes.indexOf('\r'))); // ASCII and umlauts alike
        EXPECT_TRUE(firstLine.startsWith(QStringLiteral("; ") +
                                         QString::fromLatin1(name.toLatin1()) + u':'))
            << firstLine.toStdString();
        // The longest name with its "; " and colon takes 33 characters, so a line of more than 40
        // must also hold some explanation.
        EXPECT_GT(firstLine.size(), 40);
        MemorySettings settings;
        ReadSettings(path, settings);
        const OutputRule main = outputPlan(settings).front();
        EXPECT_EQ(main.resize.mode, c.mode);
        EXPECT_EQ(resizeGeometry({6000, 4000}, main.resize).output(), c.size);
        EXPECT_EQ(settings.integer("jpegcomression"), c.quality);
        EXPECT_EQ(readSharpenOptions(settings).active(), c.sharpened);
        // The source format passed in is PNG, so the answer JPG shows that the preset fixes the
        // format instead of following the source.
        EXPECT_EQ(protectedFileFormat(settings, QStringLiteral("PNG")), QStringLiteral("JPG"));
        // Beside the build's programs, as in the installed program folder.
        EXPECT_EQ(readBytes(programs + u'/' + name + QStringLiteral(".ini")), bytes);
    }
}

TEST(ExportCli, SettingsListsTheNewKeysAndSections) {
    ProgramFolderFixture program;
    const CliResult r = runCli({QStringLiteral("settings")});
    ASSERT_EQ(r.status, 0);
    // These are default values as the command prints them. Each text is searched in the whole
    // output, so a match doesn't tell which section a key was printed under.
    for (const char* line :
         {"resize.mode=0", "resize.size=2048", "resize.filter=5", "sharpen.amount=0",
          "[Output 1 Section]", "[Output 9 Section]", "suffix=_9", "jpegcomression=85"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line;
}

} // namespace
