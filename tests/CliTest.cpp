/*
 * Runs the command-line tool and checks its exit status, what it prints and the files it writes.
 * The settings and usage tests call the tool as a function in this process through runCli; the
 * process tests start the executable named by TESSARIN_CLI_PATH, because start-up order, the
 * platform plugin and loaded libraries show up only in a fresh process. Tests that need files
 * build their own temporary folders and ini files, and a process is told its folder with
 * --program-dir. Exit code and output are read after the process has finished, so the wait is
 * asserted first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "TestSupport.h"
#include "cli/Commands.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The expected text is rebuilt from settingsTable and wizardTable, which checks order, headings
// and formatting. The three literal lines at the end pin some defaults by value, which the rebuilt
// list can't do because it changes along with the tables.
TEST(CliSettingsTest, AMissingFilePrintsEveryDefaultInTableOrder) {
    ProgramFolderFixture folder;
    const CliResult r = runCli({QStringLiteral("settings")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList expected;
    const char* section = nullptr;
    for (const auto* table : {&settingsTable(), &wizardTable()}) {
        for (const SettingKey& key : *table) {
            // The section carries over from one table to the next, so a heading is expected where
            // the name changes and not simply at the start of the second table.
            if (!section || qstrcmp(section, key.section) != 0) {
                section = key.section;
                expected << QStringLiteral("[%1]").arg(QLatin1String(section));
            }
            expected << key.name() + QLatin1Char('=') + settingText(key, key.defaultValue);
        }
    }
    EXPECT_EQ(lines(r.out), expected);
    // The newline in front ties the match to the start of a line; without it a longer key ending
    // in saveformat would match as well.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nsaveformat=1\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\ntext=%(c)% 2003 by Mustermann*lbreak*\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nsavefolder=") + QDir::homePath() +
                               QStringLiteral("/geschützte Bilder\n")));
}

// Raw bytes go in and the printed values show the reading rules: the section name matches although
// it is in capitals, and the CRLF endings leave no trace in the values.
TEST(CliSettingsTest, PrintsOddValuesAsTheProgramReadsThem) {
    ProgramFolderFixture folder;
    const QByteArray longValue(3000, 'x');
    writeBytes(folder.file(QStringLiteral("odd.ini")),
               "[SETTINGS]\r\nlfdnr=0x10\r\nfont.size=zehn\r\ntext=a*lbreak* *lbreak*\r\n"
               "jpegcomment=a*lbreak**lbreak*b*lbreak*\r\nnewprotectedname=" +
                   longValue + "\r\n");
    const CliResult r =
        runCli({QStringLiteral("settings"), QStringLiteral("--config"), QStringLiteral("odd.ini")});
    ASSERT_EQ(r.status, 0);
    // 0x10 is read as hexadecimal, 16, while the word zehn in a number field gives 10.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nlfdnr=16\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nfont.size=10\n")));
    // In text the last line, a single space between two breaks, is dropped and one closing break
    // stays. The jpegcomment value below comes through unchanged, its empty middle line included.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\ntext=a*lbreak*\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\njpegcomment=a*lbreak**lbreak*b*lbreak*\n")));
    // Of the 3000 characters written, 2047 survive. The newline after them is part of the search,
    // as a longer value would match without it.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nnewprotectedname=") +
                               QString(2047, QLatin1Char('x')) + QLatin1Char('\n')));
}

// A bare name such as odd.ini is found in the program folder; here the file lies outside it and is
// reached by its full path.
TEST(CliSettingsTest, AConfigPathIsUsedAsItIs) {
    ProgramFolderFixture folder;
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("my.ini"));
    writeBytes(path, "[Settings]\nlfdnr=77\n");
    const CliResult r = runCli({QStringLiteral("settings"), QStringLiteral("--config"), path});
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nlfdnr=77\n")));
}

TEST(CliUsageTest, WrongUsageGivesStatusTwoAndOneLine) {
    // One case for each way to go wrong: no command, an unknown one, an option without its value,
    // an unknown option, a surplus argument, and --program-dir with nothing after it.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("nonsense")},
        {QStringLiteral("settings"), QStringLiteral("--config")},
        {QStringLiteral("settings"), QStringLiteral("--bogus")},
        {QStringLiteral("settings"), QStringLiteral("extra")},
        {QStringLiteral("--program-dir")},
    };
    for (const QStringList& args : cases) {
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        // Counting newlines checks two things at once: the message is a single line, and that line
        // is ended.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CliProcessTest, TheProgramFolderOptionChoosesTheStandardFile) {
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("Standard.ini")), "[Settings]\nlfdnr=5\nshowpic=0\n");
    QProcess p;
    p.start(QStringLiteral(TESSARIN_CLI_PATH),
            {QStringLiteral("--program-dir"), dir.path(), QStringLiteral("settings")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The file doesn't set top, so its 5 is what gets printed for a missing key.
    EXPECT_TRUE(out.startsWith(QStringLiteral("[MainWindow Section]\ntop=5\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("\nlfdnr=5\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("\nshowpic=0\n")));
}

// With text to draw and the lossless road, the program makes its graphical application while
// another thread reads the source: the file it writes is the one a process that had the
// application from the start writes (this one, in which the tool runs as a function).
TEST(CliProcessTest, TheSourceReadWhileTheFontsAreMadeGivesTheSameFile) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("Foto.jpg"));
    writeBytes(picture, readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))));
    QStringList written;
    // Both rounds use the same picture and the same settings apart from the output folder; the
    // folder name also picks how the tool is started, which is the difference under test.
    for (const QString& folder : {QStringLiteral("Prozess"), QStringLiteral("Funktion")}) {
        const QString output = dir.filePath(folder);
        QDir().mkpath(output);
        writeBytes(dir.filePath(folder + QStringLiteral(".ini")),
                   "[Settings]\njpeg.lossless=1\nshowtext=1\ntext=Geschuetzt %JAHR%\n"
                   "showpic=0\ncreatethumbnails.single=0\nsaveasorg=0\nsaveformat=2\n"
                   "useoutputpath=1\noutputpath=" +
                       output.toUtf8() + "\n");
        const QStringList arguments = {QStringLiteral("--program-dir"),
                                       dir.path(),
                                       QStringLiteral("protect"),
                                       QStringLiteral("--config"),
                                       folder + QStringLiteral(".ini"),
                                       QStringLiteral("--keep-number"),
                                       picture};
        if (folder == QLatin1String("Prozess")) {
            QProcess p;
            p.start(QStringLiteral(TESSARIN_CLI_PATH), arguments);
            ASSERT_TRUE(p.waitForFinished(60000));
            // After a crash the exit code means nothing, so the kind of exit is checked on its
            // own.
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        } else {
            const CliResult r = runCli(arguments);
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
        }
        const QStringList files = QDir(output).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << folder.toStdString();
        EXPECT_TRUE(files.first().endsWith(QLatin1String(".jpg"))) << files.first().toStdString();
        written << QDir(output).filePath(files.first());
    }
    const QByteArray first = readBytes(written[0]);
    // Two empty results would compare equal below and prove nothing.
    EXPECT_FALSE(first.isEmpty());
    // Compared inside EXPECT_TRUE so that a failure doesn't print two whole pictures.
    EXPECT_TRUE(first == readBytes(written[1]));
}

TEST(CliProcessTest, TheGraphicalApplicationIsMadeOnlyWhereTextIsDrawn) {
    // A platform that does not exist: the program can make no graphical application, and
    // Qt ends it when asked for one. So a command that succeeds made none, and one that
    // fails on the platform made it, at its first text or before its workers started.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("Foto.jpg"));
    writeBytes(picture, readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))));
    // A command without --config gets Standard.ini, so the same compose and batch draw text by
    // default and none with ohne.ini.
    writeBytes(dir.filePath(QStringLiteral("Standard.ini")), "[Settings]\nshowtext=1\n");
    writeBytes(dir.filePath(QStringLiteral("ohne.ini")),
               "[Settings]\nshowtext=0\n[Wizard Section]\nuseorgstructure=0\n");
    QDir().mkpath(dir.filePath(QStringLiteral("Bilder")));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(dir.filePath(QStringLiteral("Bilder/") + QLatin1String(name)),
                   readBytes(picture));
    struct Case {
        QStringList arguments;
        // Also the expected outcome: with the platform missing, a case that draws text must fail
        // and one that doesn't must succeed.
        bool drawsText;
    };
    const QString out = dir.filePath(QStringLiteral("neu.jpg"));
    const QString batchOut = dir.filePath(QStringLiteral("Ausgabe"));
    const QStringList batch = {QStringLiteral("batch"),
                               QStringLiteral("--search"),
                               dir.filePath(QStringLiteral("Bilder")),
                               QStringLiteral("--output"),
                               batchOut,
                               QStringLiteral("--jobs"),
                               QStringLiteral("3")};
    const Case cases[] = {
        {{QStringLiteral("settings")}, false},
        {{QStringLiteral("info"), picture}, false},
        {{QStringLiteral("histogram"), picture, dir.filePath(QStringLiteral("h.png"))}, false},
        {{QStringLiteral("compose"), QStringLiteral("--config"), QStringLiteral("ohne.ini"),
          picture, out},
         false},
        {{QStringLiteral("compose"), picture, out}, true},
        {QStringList{batch.first(), QStringLiteral("--config"), QStringLiteral("ohne.ini")} +
             batch.mid(1),
         false},
        {batch, true},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("keine"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Leftovers of an earlier case would satisfy the file checks below even if this run wrote
        // nothing.
        QDir(batchOut).removeRecursively();
        QFile::remove(out);
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(TESSARIN_CLI_PATH),
                QStringList{QStringLiteral("--program-dir"), dir.path()} + c.arguments);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Qt aborts when it can't load its platform, which shows as a crash; an ordinary exit with
        // a non-zero code counts as well.
        const bool ended = p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0;
        EXPECT_EQ(ended, c.drawsText) << err.toStdString();
        // Qt quotes the platform name in its message, which tells this failure from any other.
        EXPECT_EQ(err.contains(QStringLiteral("\"keine\"")), c.drawsText) << err.toStdString();
        if (!c.drawsText && c.arguments.first() == QLatin1String("batch")) {
            // One file for each of the three pictures, lying directly in the folder: entryList
            // doesn't descend into subfolders.
            EXPECT_EQ(QDir(batchOut).entryList(QDir::Files).size(), 3);
        }
        if (!c.drawsText && c.arguments.first() == QLatin1String("compose")) {
            EXPECT_TRUE(QFileInfo(out).isFile());
        }
    }
}

TEST(CliProcessTest, ALibraryOfOneFormatIsLoadedOnlyWhenAPictureOfItIsMet) {
    // The dynamic loader names every object it maps (LD_DEBUG=files): a JPEG maps none of
    // the libraries of the other formats, a picture of one of them only its own.
    const QStringList libraries = {QStringLiteral("libgif"),     QStringLiteral("libtiff"),
                                   QStringLiteral("libemf2svg"), QStringLiteral("libyuv"),
                                   QStringLiteral("libheif"),    QStringLiteral("libwebp")};
    struct Case {
        const char* file;
        QStringList loaded;
    };
    const Case cases[] = {
        {"Foto.jpg", {}},
        {"transparent.gif", {QStringLiteral("libgif")}},
        // libtiff brings the codecs of its compressions, WebP's among them.
        {"lzw.tif", {QStringLiteral("libtiff"), QStringLiteral("libwebp")}},
        {"alpha_logo.webp", {QStringLiteral("libwebp")}},
        {"Plan.emf", {QStringLiteral("libemf2svg")}},
        {"heic_exif6.heic", {QStringLiteral("libheif"), QStringLiteral("libyuv")}},
    };
    QTemporaryDir program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(TESSARIN_CLI_PATH),
                {QStringLiteral("--program-dir"), program.path(), QStringLiteral("info"),
                 pathForTestFile(QLatin1String(c.file))});
        ASSERT_TRUE(p.waitForFinished(30000));
        // A run that failed early would load few libraries too, so success is required before an
        // absence means anything.
        EXPECT_EQ(p.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // Each library is tested in both directions, present when listed and absent otherwise. The
        // .so right behind the name keeps longer names apart: file=libwebp.so doesn't match
        // libwebpdemux.so.
        for (const QString& library : libraries)
            EXPECT_EQ(err.contains(QStringLiteral("file=") + library + QStringLiteral(".so")),
                      c.loaded.contains(library))
                << library.toStdString();
    }
}

} // namespace
