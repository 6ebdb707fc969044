/*
 * Checks batch watermarking from the file search up to the command line, by running it on small
 * folder trees and comparing files, logs and running numbers. The BatchRunTest fixture holds a
 * temporary folder, settings in memory and a recorder in place of the progress and log windows;
 * its run() hands them to RunBatch and returns the result. Many tests repeat one run with one job
 * and with several, clearing the output folder and resetting the number between rounds, because
 * the result must not depend on the job count. The remaining tests call the folder and path
 * functions directly or start the command line program on a configuration written for the purpose.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "batch/BatchRun.h"
#include "batch/ShortenPath.h"
#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/Options.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::jpegWithMake;
using tessarin::test::makeUnwritable;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::RecordingBusyMessage;
using tessarin::test::runCli;
using tessarin::test::UndoUnwritable;
using tessarin::test::writeBytes;

namespace {

// Builds the key in the wizard's section. Some names, such as "removegps", exist there and among
// the main settings too, so choosing between wizard() and setting() decides which of the two
// switches a test turns.
const SettingKey& wizard(const char* key) {
    return setting(WizardSection, key);
}

// What the progress and log windows were asked to do.
class RecordingProgress : public BatchProgress {
public:
    // Set by a test's onShowFile hook to play the user's click on cancel; the run reads it back
    // through cancelRequested().
    bool cancel = false;
    // Stays at -1 until runStarted() is called, so a run that never began can be told from one
    // begun with no files.
    int startedWith = -1;
    QStringList statuses;
    QStringList fileNames;
    QStringList shownLog;
    bool logShown = false;
    bool ended = false;
    // Hook for changing something while a file is being started. showFile() calls it after
    // recording the name, so inside the hook fileNames.size() is the current file's position among
    // those shown, counted from 1.
    std::function<void()> onShowFile;
    // Not owned. A test that points this at a local object has to set it back to null before that
    // object goes away.
    BusyMessage* busy = nullptr;

    void clearCancel() override { cancel = false; }
    bool cancelRequested() override { return cancel; }
    void runStarted(int count) override { startedWith = count; }
    void showFile(const QString& fileName, const QString& status) override {
        fileNames << fileName;
        statuses << status;
        if (onShowFile)
            onShowFile();
    }
    void showLog(const QStringList& lines) override {
        shownLog = lines;
        logShown = true;
    }
    void runEnded() override { ended = true; }
    BusyMessage* busyMessage() override { return busy; }
};

// A folder tree with pictures, an output folder and a run over it.
class BatchRunTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The run works on this object itself: tests read the running number and the restored options
    // from it afterwards.
    MemorySettings settings;
    Picture graphic{StartingGraphic()};
    // Plays the path of the picture open in the program before the run. The two callbacks in run()
    // read and replace it, so a test can see what it holds during a run and that the old value
    // comes back.
    QString currentPath = QStringLiteral("/vorher/Bild.jpg");
    RecordingProgress progress;

    // Turns the mirrored folder tree off, so results land directly in out(), the one folder that
    // written() lists. Tests that need the tree turn useorgstructure on again.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.setValue(wizard("savefolder"), out());
        settings.setValue(wizard("useorgstructure"), false);
    }

    // Without a name this gives the folder with a slash at its end, and so does out(). Code that
    // appends an absolute path to it has to drop that slash first.
    QString src(const QString& name = QString()) const { return dir.filePath("src/" + name); }
    QString out(const QString& name = QString()) const { return dir.filePath("out/" + name); }

    // Copies a test file to the given name below src and makes the folders on the way. Name and
    // content are independent: addPicture("d.tif", "Foto.jpg") gives a file whose ending does not
    // fit its bytes, which some tests use as a file that cannot be loaded.
    QString addPicture(const QString& name, const QString& testFile = "Foto.jpg") {
        QDir().mkpath(QFileInfo(src(name)).absolutePath());
        writeBytes(src(name), readBytes(pathForTestFile(testFile)));
        return src(name);
    }

    // Makes the output folder first, so tests may delete it between rounds. The host gets no
    // callback for running numbers here; tests that need one build their own BatchHost and call
    // RunBatch themselves.
    BatchResult run(const BatchEntries& entries, int jobs = 1) {
        QDir().mkpath(out());
        BatchHost host{settings, graphic, [this] { return currentPath; },
                       [this](const QString& p) { currentPath = p; }};
        return RunBatch(entries, host, progress, jobs);
    }

    // Lists the top level of the output folder, sorted by name. Hidden files are included, so a
    // temporary file left behind would make a comparison fail; folders are not, so a folder placed
    // to block a result does not show up.
    QStringList written() const {
        QStringList files;
        QDir o(out());
        for (const QFileInfo& f : o.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            files << f.fileName();
        return files;
    }
};

// The log of a run with the given count line and the files' lines in order.
QStringList logCounted(const QString& countLine, std::initializer_list<QString> lines) {
    // The count line is followed by two lines of a single blank, so the files' lines begin at
    // index 3. Tests that pick single lines out of a log rely on this.
    QStringList log;
    log << countLine << " "
        << " ";
    for (const QString& l : lines)
        log << l;
    return log;
}

// The log of a run over the files of the given lines, each file's line in order: the count
// line counts the files written (OK, and a file whose drawing failed, written all the same)
// and the failed ones.
QStringList logOf(std::initializer_list<QString> lines) {
    int written = 0;
    int failed = 0;
    for (const QString& l : lines) {
        // A failed drawing counts on both sides: "Fehler: Konvertierung - x" adds one written and
        // one failed, "Fehler: Datei laden - x" one failed. A picture that was written but whose
        // thumbnail failed cannot be told from its line, so such tests give the count line
        // themselves through logCounted().
        written += l.startsWith("OK - ") || l.startsWith("Fehler: Konvertierung - ") ? 1 : 0;
        failed += l.startsWith("Fehler: ") ? 1 : 0;
    }
    // The skipped count is fixed at 0, so a log of a cancelled or stopped run cannot be compared
    // with its first line from here.
    QStringList log;
    log << batchCountLine(written, failed, 0) << " "
        << " ";
    for (const QString& l : lines)
        log << l;
    return log;
}

// ---------------------------------------------------------------------------
// The wizard's file filter and search

TEST(BatchFileFilterTest, TakesNamesThatContainATypeTextAfterTheFirstCharacter) {
    struct Case {
        const char* name;
        const char* untickedType; // nullptr: all types ticked
        bool taken;
    };
    // The type text may stand anywhere but at the very start, so "Bild.jpg.txt" is taken and
    // ".jpg" is not. One switch covers both metafile types: unticking searchwmf drops .emf as
    // well. "x.jp.bmp" stays in with searchjpg off because its .bmp is enough.
    const Case cases[] = {
        {"Bild.JPEG", nullptr, true},
        {"bild.jpe", nullptr, true},
        {"scan.tiff", nullptr, true},
        {"Bild.jpg.txt", nullptr, true},
        {".jpg", nullptr, false},
        {"Plan.emf", nullptr, true},
        {"Plan.emf", "searchwmf", false},
        {"Plan.wmf", "searchwmf", false},
        {"Logo.gif", nullptr, true},
        {"Logo.gif", "searchgif", false},
        {"a.PNG", "searchjpg", true},
        {"a.png", "searchpng", false},
        {"a.bmp", nullptr, true},
        {"notiz.txt", nullptr, false},
        {"x.jp.bmp", "searchjpg", true},
        {"bild.jpg", "searchjpg", false},
        // Only ASCII letters are upper-cased: a dotless i stays as it is.
        {"bild.tıf", nullptr, false},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, so that apart from the one unticked type the defaults
        // apply, which have the types ticked.
        MemorySettings s;
        if (c.untickedType)
            s.setValue(wizard(c.untickedType), false);
        EXPECT_EQ(BatchFileFilter(QString::fromUtf8(c.name), s), c.taken)
            << c.name << " unticked " << (c.untickedType ? c.untickedType : "-");
    }
}

TEST(BatchSearchTest, ListsQualifyingFoldersAndFollowsTheSubfolderSwitch) {
    QTemporaryDir dir;
    // The content is a single letter throughout, because the search goes by names and opens no
    // picture. "Urlaub.jpg" is a folder here whose name passes the file filter.
    for (const char* f : {"a.jpg", "notiz.txt", "tief/b.png", "Urlaub.jpg/c.gif"}) {
        const QString path = dir.filePath(QString::fromUtf8(f));
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, "x");
    }
    MemorySettings s;
    QStringList found = SearchBatchFiles(dir.path(), s);
    // The order in which the folder is read is not part of the contract, so the list is sorted
    // before comparing. Sorting goes by character code, which puts "Urlaub.jpg" before "a.jpg".
    found.sort();
    const QString root = dir.path() + '/';
    // The folder "Urlaub.jpg" is an entry of its own beside the file inside it, while "tief"
    // appears only through its file.
    EXPECT_EQ(found, QStringList({root + "Urlaub.jpg", root + "Urlaub.jpg/c.gif", root + "a.jpg",
                                  root + "tief/b.png"}));
    s.setValue(wizard("searchsubfolders"), false);
    // The search folder is passed with a slash at its end this time; the paths found must not get
    // a double slash from it. Without subfolders the folder "Urlaub.jpg" is still listed, but its
    // content is not.
    found = SearchBatchFiles(dir.path() + '/', s);
    found.sort();
    EXPECT_EQ(found, QStringList({root + "Urlaub.jpg", root + "a.jpg"}));
    // A folder that does not exist gives an empty list and no error.
    EXPECT_TRUE(SearchBatchFiles(dir.filePath("fehlt"), s).isEmpty());
}

// ---------------------------------------------------------------------------
// Output names and folders

TEST(BatchOutputFolderTest, RebuildsTheWholeSourceFolderBelowTheOutputFolder) {
    QTemporaryDir dir;
    MemorySettings s;
    const QString output = dir.filePath("Schutz");
    // Two slashes at the end test the joining: with the folder tree mirrored they disappear,
    // whereas without it the configured text is returned as it stands, as checked further down.
    s.setValue(wizard("savefolder"), output + "//");
    const QString a = dir.filePath("Fotos/2004/Haus.jpg");
    const QString b = dir.filePath("Andere/Haus.jpg");
    // The source's absolute folder already begins with a slash, so it is appended directly:
    // ".../Schutz" and "/tmp/x/Fotos/2004/" give ".../Schutz/tmp/x/Fotos/2004/". The two files
    // named Haus.jpg therefore end up in different folders.
    EXPECT_EQ(BatchOutputFolder(s, a), output + dir.path() + "/Fotos/2004/");
    EXPECT_EQ(BatchOutputFolder(s, b), output + dir.path() + "/Andere/");
    // Asking for the folder also creates it, with the folders above it.
    EXPECT_TRUE(QFileInfo(output + dir.path() + "/Fotos/2004").isDir());
    EXPECT_TRUE(QFileInfo(output + dir.path() + "/Andere").isDir());
    // A file in the root gives the output folder itself.
    EXPECT_EQ(BatchOutputFolder(s, "/Haus.jpg"), output + '/');

    s.setValue(wizard("useorgstructure"), false);
    EXPECT_EQ(BatchOutputFolder(s, a), output + "//");
    s.setValue(wizard("saveinorgfolder"), true);
    EXPECT_EQ(BatchOutputFolder(s, a), dir.path() + "/Fotos/2004/");
    // An emptied output folder does not send the files to the root.
    s.setValue(wizard("saveinnewfolder"), true);
    s.setValue(wizard("savefolder"), QString());
    EXPECT_EQ(BatchOutputFolder(s, a), dir.path() + "/Fotos/2004/");
}

TEST(BatchOutputFolderTest, FromTheSearchFolderMirrorsOnlyTheFoldersBelowIt) {
    QTemporaryDir dir;
    const QString output = dir.filePath("Schutz");
    const QString search = dir.filePath("home/erika/Fotos");
    struct Case {
        const char* searchPath; // relative to dir; "" for none
        const char* source;     // relative to dir, or absolute when it starts with "/"
        QString expected;       // below the output folder
    };
    // Slashes at the end and "/./" in the search path must not matter, so it has to be cleaned
    // before it is compared with the source. The comparison goes by whole folder names: "Fotos2"
    // begins with the letters of "Fotos" but is not below it.
    const Case cases[] = {
        {"home/erika/Fotos", "home/erika/Fotos/Urlaub/2004/Haus.jpg", "/Urlaub/2004/"},
        {"home/erika/Fotos/", "home/erika/Fotos/Urlaub/Haus.jpg", "/Urlaub/"},
        {"home/erika/Fotos//", "home/erika/Fotos/Haus.jpg", "/"},
        {"home/erika/./Fotos", "home/erika/Fotos/Urlaub/Haus.jpg", "/Urlaub/"},
        // A folder whose name only begins with the search folder's is outside it.
        {"home/erika/Fotos", "home/erika/Fotos2/Haus.jpg", dir.path() + "/home/erika/Fotos2/"},
        // Outside the search folder: the whole path, as without the option.
        {"home/erika/Fotos", "Andere/Haus.jpg", dir.path() + "/Andere/"},
        {"", "home/erika/Fotos/Urlaub/Haus.jpg", dir.path() + "/home/erika/Fotos/Urlaub/"},
    };
    for (const Case& c : cases) {
        MemorySettings s;
        s.setValue(wizard("savefolder"), output);
        s.setValue(wizard("orgstructurefromsearch"), true);
        const QString searchPath = QString::fromUtf8(c.searchPath);
        // An empty search path is stored as such and not joined to the temporary folder; otherwise
        // that folder itself would become the search folder and the last case would test something
        // else.
        s.setValue(wizard("searchpath"),
                   searchPath.isEmpty() ? QString() : dir.path() + '/' + searchPath);
        const QString source = dir.filePath(QString::fromUtf8(c.source));
        EXPECT_EQ(BatchOutputFolder(s, source), output + c.expected)
            << c.source << " " << c.searchPath;
        EXPECT_TRUE(QFileInfo(output + c.expected).isDir()) << c.source;
    }
    // Off (the key's default), the whole path is mirrored.
    MemorySettings s;
    s.setValue(wizard("savefolder"), output);
    s.setValue(wizard("searchpath"), search);
    EXPECT_EQ(BatchOutputFolder(s, search + "/Urlaub/Haus.jpg"), output + search + "/Urlaub/");
    // A source in the root beside a search folder "/" gives the output folder itself.
    s.setValue(wizard("orgstructurefromsearch"), true);
    // Below "/" there is no folder left to mirror for "/Haus.jpg", so the result must be the
    // output folder with one slash and not two.
    s.setValue(wizard("searchpath"), QStringLiteral("/"));
    EXPECT_EQ(BatchOutputFolder(s, "/Haus.jpg"), output + '/');
}

TEST(BatchOutputFolderTest, CheckAsksCreatesOrEmpties) {
    QTemporaryDir dir;
    QStringList asked;
    QStringList notices;
    auto ask = [&](bool answer) {
        // The inner callback keeps its own copy of the answer, since the parameter is gone once
        // ask() has returned. The list of questions is held by reference so that the test sees
        // what was asked.
        return [&asked, answer](const QString& q) {
            asked << q;
            return answer;
        };
    };
    auto notice = [&](const QString& n) { notices << n; };

    QString text;
    // An empty text is turned down at once, without a question to the user.
    EXPECT_FALSE(CheckOutputFolder(text, ask(true), notice));
    EXPECT_TRUE(asked.isEmpty());

    // The text is both input and result. Refusing empties it, and an emptied output folder later
    // makes BatchOutputFolder() fall back to the source's folder.
    text = dir.filePath("neu/./tief");
    EXPECT_FALSE(CheckOutputFolder(text, ask(false), notice));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith("Spezifiziertes Verzeichnis für Dateiausgabe existiert "
                                         "nicht, soll es erstellt werden?"));

    text = dir.filePath("neu/./tief");
    EXPECT_TRUE(CheckOutputFolder(text, ask(true), notice));
    // On success the caller gets the cleaned path with a slash at its end: "neu/./tief" becomes
    // "neu/tief/".
    EXPECT_EQ(text, dir.filePath("neu/tief/"));
    EXPECT_TRUE(QFileInfo(dir.filePath("neu/tief")).isDir());

    // A plain file stands where a folder is needed, so creating "datei/unter" fails whatever
    // rights the user running the test has.
    writeBytes(dir.filePath("datei"), "x");
    text = dir.filePath("datei/unter");
    EXPECT_FALSE(CheckOutputFolder(text, ask(true), notice));
    EXPECT_EQ(text, QString());
    // One notice in total: the refusal earlier in the test produced none, as the user had made
    // that choice himself.
    EXPECT_EQ(notices, QStringList({"Verzeichnis konnte nicht erstellt werden!"}));
}

// ---------------------------------------------------------------------------
// The run

TEST_F(BatchRunTest, AListWithoutEntriesDoesNothing) {
    const BatchResult r = run(BatchEntryList());
    EXPECT_TRUE(r.log.isEmpty());
    // An empty list returns before the progress window is touched, unlike a list whose entries are
    // merely unticked, which goes through start, log and end.
    EXPECT_EQ(progress.startedWith, -1);
    EXPECT_FALSE(progress.logShown);
    EXPECT_EQ(currentPath, "/vorher/Bild.jpg");
}

TEST_F(BatchRunTest, AllUntickedTouchesNoFile) {
    BatchEntryList entries;
    entries.add(addPicture("a.jpg"), false);
    entries.add(addPicture("b.jpg"), false);
    const BatchResult r = run(entries);
    // The count given at the start includes unticked entries, while the log's count line does not.
    EXPECT_EQ(progress.startedWith, 2);
    EXPECT_EQ(progress.shownLog, QStringList({"0 Dateien konvertiert:", " ", " "}));
    EXPECT_EQ(r.log, progress.shownLog);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(progress.ended);
}

TEST_F(BatchRunTest, CancelDuringTheThirdOfTenFinishesThatFile) {
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << addPicture(QStringLiteral("f%1.jpg").arg(i));
    // The cancel arrives while the third file is being started. That file is still finished, so
    // three are written and 10 - 3 = 7 are reported as skipped.
    progress.onShowFile = [this] {
        if (progress.fileNames.size() == 3)
            progress.cancel = true;
    };
    const BatchResult r = run(BatchEntryList(paths));
    EXPECT_EQ(r.log, logCounted("3 Dateien konvertiert, 7 durch Abbruch übersprungen:",
                                {"OK - " + paths[0], "OK - " + paths[1], "OK - " + paths[2]}));
    EXPECT_EQ(written(), QStringList({"f0_prot.jpg", "f1_prot.jpg", "f2_prot.jpg"}));
}

TEST_F(BatchRunTest, StatusCountsAllEntriesAndTheHostStateComesBack) {
    BatchEntryList entries;
    // These nine names are not created on disk. Any attempt to open an unticked entry would
    // therefore show up as an error.
    for (int i = 0; i < 9; ++i)
        entries.add(src(QStringLiteral("leer%1.jpg").arg(i)), false);
    const QString tenth = addPicture("zehn.jpg");
    entries.add(tenth, true);
    // The run sets this option to the wizard's choice while it lasts, so the value has to be put
    // back at the end; the last check of this test looks for that.
    settings.setValue(setting("preserveiptc"), false);
    QString pathDuringRun;
    progress.onShowFile = [&] { pathDuringRun = currentPath; };
    run(entries);
    // The position is counted in the whole list, not among the ticked entries: the one file worked
    // on is shown as 10 of 10.
    EXPECT_EQ(progress.statuses, QStringList({"bearbeite Datei 10 von 10"}));
    EXPECT_EQ(progress.fileNames, QStringList({"zehn.jpg"}));
    // While a file is processed the host's current path is that file's, and afterwards the path
    // from before the run is back.
    EXPECT_EQ(pathDuringRun, tenth);
    EXPECT_EQ(currentPath, "/vorher/Bild.jpg");
    EXPECT_FALSE(settings.boolean("preserveiptc"));
}

TEST_F(BatchRunTest, NamesWithPrefixOrPattern) {
    const QString haus = addPicture("Haus.tif", "lzw.tif");
    settings.setValue(wizard("useorgfilename"), true);
    EXPECT_EQ(run(BatchEntryList({haus})).log, logOf({"OK - " + haus}));
    EXPECT_EQ(written(), QStringList({"©Haus.jpg"}));

    // useorgfilename is still on from the first half; with both switches set the pattern names the
    // file.
    settings.setValue(wizard("usenewfilename"), true);
    settings.setValue(wizard("newfilename"), "%DATEI%_prot");
    run(BatchEntryList({haus}));
    EXPECT_EQ(written(), QStringList({"Haus_prot.jpg", "©Haus.jpg"}));
}

TEST_F(BatchRunTest, OriginalFormatOfAMetafileIsJpeg) {
    const QString plan = addPicture("Plan.wmf", "Plan.wmf");
    const QString scan = addPicture("Scan.png", "Scan.png");
    // Keeping the original format works for the PNG but not for the metafile, which comes out as
    // JPEG instead.
    settings.setValue(wizard("useorgformat"), true);
    settings.setValue(wizard("useorgfilename"), true);
    const BatchResult r = run(BatchEntryList({plan, scan}));
    EXPECT_EQ(r.failures, 0) << r.errors.join('\n').toStdString();
    EXPECT_EQ(written(), QStringList({"©Plan.jpg", "©Scan.png"}));
}

TEST_F(BatchRunTest, MetadataFollowsUseExifDataAndTheOptionIsRestored) {
    const QString canon = addPicture("canon.jpg", "exif_Canon_40D.jpg");
    // Reads the written file back and counts its EXIF entries; a file loaded without a metadata
    // object counts as zero. The cast gives both branches of the conditional the same type.
    auto exifOfOutput = [&] {
        Picture p;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        EXPECT_TRUE(LoadPicture(out("canon_prot.jpg"), p, format, metadata));
        return metadata ? metadata->exifEntries().size() : size_t(0);
    };
    struct Case {
        bool preserveBefore;
        bool useExif;
        bool carried;
    };
    // In both cases the main option is the opposite of the wizard's switch. A run that followed
    // the main option would thus fail both times, and so would one that left its own value behind.
    for (const Case c : {Case{false, true, true}, Case{true, false, false}}) {
        settings.setValue(setting("preserveiptc"), c.preserveBefore);
        settings.setValue(wizard("useexifdata"), c.useExif);
        // The second run has to replace the canon_prot.jpg of the first. A result under another
        // name would leave the lambda reading the old file.
        run(BatchEntryList({canon}));
        EXPECT_EQ(exifOfOutput() > 0, c.carried) << c.useExif;
        EXPECT_EQ(settings.boolean("preserveiptc"), c.preserveBefore);
    }
}

TEST_F(BatchRunTest, TheWizardsGpsSwitchRulesTheRunAndTheMainOneIsRestored) {
    test::ExifFields fields;
    fields.gps = true;
    const QString photo = addPicture("unterwegs.jpg");
    // Overwrites the copied photo with a generated JPEG that is known to carry GPS fields, since
    // the check would pass without meaning anything if the source had none.
    writeBytes(photo, test::jpegWithExif(encodeJpeg(test::quadrantPicture(64, 48), 80), fields));
    auto gpsInOutput = [&] {
        const auto metadata = ImageMetadata::readBytes(readBytes(out("unterwegs_prot.jpg")));
        bool gps = false;
        for (const MetadataEntry& e : metadata->exifEntries())
            gps = gps || e.name.startsWith(QLatin1String("GPS"));
        return gps;
    };
    struct Case {
        bool mainBefore;
        bool wizardSwitch;
    };
    // As with the EXIF switch, the two settings are opposites in both cases, so it is clear which
    // one the run obeyed.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        settings.setValue(setting("removegps"), c.mainBefore);
        settings.setValue(wizard("removegps"), c.wizardSwitch);
        run(BatchEntryList({photo}));
        // The switch asks for removal, hence the negation: GPS entries are expected in the result
        // when it is off.
        EXPECT_EQ(gpsInOutput(), !c.wizardSwitch) << c.wizardSwitch;
        EXPECT_EQ(settings.boolean("removegps"), c.mainBefore);
    }
}

TEST_F(BatchRunTest, TheBusyMessageIsHeldForTheWholeRunAndOnlyTheCallingThreadUsesIt) {
    const QString a = addPicture("a.jpg");
    const QString b = addPicture("b.jpg");
    // Thumbnails are on because they load the source a second time, which adds two more events for
    // each file in the run with one job.
    settings.setValue(wizard("createthumbnails"), true);
    auto load = [](const char* name) {
        return QStringList{QStringLiteral("held show %1.jpg wird geladen...").arg(name),
                           "held close"};
    };
    const QStringList compose = {"held show Wasserzeichen wird eingefügt...", "held close"};
    // One job loads, composes and makes the thumbnail on the calling thread; several
    // jobs leave none of it to the calling thread, the thumbnails included.
    const QStringList oneJob = QStringList{"hold"} + load("a") + compose + load("a") + load("b") +
                               compose + load("b") + QStringList{"release"};
    const QStringList severalJobs = QStringList{"hold", "release"};
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        RecordingBusyMessage busy;
        progress.busy = &busy;
        const BatchResult r = run(BatchEntryList({a, b}), jobs);
        // The recorder is a local of this round, so the pointer is cleared before the recorder is
        // destroyed.
        progress.busy = nullptr;
        EXPECT_EQ(r.failures, 0) << r.errors.join('\n').toStdString();
        EXPECT_EQ(busy.events(), jobs == 1 ? oneJob : severalJobs);
        EXPECT_FALSE(busy.holdOpen());
        // Calls from a worker thread are recorded separately, so the comparison of the events
        // alone would not be enough to rule them out.
        EXPECT_FALSE(busy.otherThreadCalled());
    }
}

TEST_F(BatchRunTest, DamagedFileInTheMiddleIsLoggedAndNotWritten) {
    const QString a = addPicture("a.jpg");
    const QString b = src("b.jpg");
    // The first bytes are those of a JPEG, so the file looks like one until its content is read.
    // The length of 12 takes in the zero at the end of the literal.
    writeBytes(b, QByteArray("\xFF\xD8\xFF\xE0 kaputt", 12));
    const QString c = addPicture("c.jpg");
    const QString d = addPicture("d.tif", "Foto.jpg"); // not a TIFF: the loader gives false
    for (int jobs : {1, 3}) {
        // Without this the results of the round with one job would still lie there and hide a file
        // the next round failed to write.
        QDir(out()).removeRecursively();
        const BatchResult r = run(BatchEntryList({a, b, c, d}), jobs);
        // The lines follow the list, whichever worker finishes first. Two kinds of bad file, a
        // damaged one and one with the wrong ending, give the same message.
        EXPECT_EQ(r.log, logOf({"OK - " + a, "Fehler: Datei laden - " + b, "OK - " + c,
                                "Fehler: Datei laden - " + d}))
            << jobs;
        EXPECT_EQ(r.failures, 2);
        EXPECT_EQ(r.errors.size(), 2);
        EXPECT_EQ(written(), QStringList({"a_prot.jpg", "c_prot.jpg"})) << jobs;
        // The log is made from the outcome each file keeps.
        ASSERT_EQ(r.files.size(), 4u);
        const BatchOutcome expected[] = {BatchOutcome::Done, BatchOutcome::LoadFailed,
                                         BatchOutcome::Done, BatchOutcome::LoadFailed};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.files[i].outcome, expected[i]) << jobs << " " << i;
            // A failed file carries its one error text itself; a finished one carries none.
            EXPECT_EQ(r.files[i].errors.size(), expected[i] == BatchOutcome::Done ? 0 : 1);
        }
        EXPECT_EQ(r.files[1].path, b);
    }
}

TEST_F(BatchRunTest, TheCountLineCountsWhatWasWrittenAndNamesFailedAndSkippedFiles) {
    // A mixed folder: two pictures, a damaged file, a misnamed one, then three pictures a
    // cancel after the sixth file's start leaves untouched.
    const QString a = addPicture("a.jpg");
    const QString b = src("b.jpg");
    writeBytes(b, QByteArray("\xFF\xD8\xFF\xE0 kaputt", 12));
    const QString c = addPicture("c.jpg");
    const QString d = addPicture("d.tif", "Foto.jpg");
    // Eight entries: two good files and two that cannot be loaded, alternating, followed by four
    // good ones. Both failures come before the point of cancelling, so every round reports two.
    QStringList paths = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        paths << addPicture(QStringLiteral("spaet%1.jpg").arg(i));
    struct Case {
        bool countWritten;
        bool cancel;
        const char* line;
    };
    // With countwritten off the line gives the number of files gone through, failures included: 8,
    // or 5 after a cancel. With it on the failures are taken out and named: 8 - 2 = 6 written, or
    // 5 - 2 = 3 written with 8 - 5 = 3 skipped.
    for (const Case& k : {Case{false, false, "8 Dateien konvertiert:"},
                          Case{true, false, "6 Dateien konvertiert, 2 fehlgeschlagen:"},
                          Case{false, true, "5 Dateien konvertiert:"},
                          Case{true, true,
                               "3 Dateien konvertiert, 2 fehlgeschlagen, 3 durch Abbruch "
                               "übersprungen:"}}) {
        SCOPED_TRACE(k.line);
        settings.setValue(wizard("countwritten"), k.countWritten);
        // The recorder is shared by the rounds. The hook counts the names shown so far, so both
        // the cancel flag and the list have to start empty.
        progress.cancel = false;
        progress.fileNames.clear();
        progress.onShowFile = [&] {
            if (k.cancel && progress.fileNames.size() == 5)
                progress.cancel = true;
        };
        QDir(out()).removeRecursively();
        const BatchResult r = run(BatchEntryList(paths));
        ASSERT_FALSE(r.log.isEmpty());
        EXPECT_EQ(r.log.first(), QString::fromUtf8(k.line));
        EXPECT_EQ(r.skipped, k.cancel ? 3 : 0);
        EXPECT_EQ(r.failures, 2);
    }
}

TEST(BatchCountLine, NamesOnlyWhatHappened) {
    struct Case {
        int written, failed, skipped;
        const char* line;
    };
    // Counts of zero for failed and skipped files are left out, while the converted count is shown
    // even when it is 0. There is no singular form: one file also reads "1 Dateien".
    for (const Case& c : {Case{10, 0, 0, "10 Dateien konvertiert:"},
                          Case{0, 10, 0, "0 Dateien konvertiert, 10 fehlgeschlagen:"},
                          Case{1, 0, 4, "1 Dateien konvertiert, 4 durch Abbruch übersprungen:"}})
        EXPECT_EQ(batchCountLine(c.written, c.failed, c.skipped), QString::fromUtf8(c.line));
}

TEST_F(BatchRunTest, RunningNumbersAreConsecutiveAndTheSameWithSeveralJobs) {
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths << addPicture(QStringLiteral("p%1.jpg").arg(i));
    settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
    // The placeholder works in either case of letters, and each occurrence takes a number of its
    // own, so these two lines use three.
    settings.setValue(setting("text"), QStringList({"Nr. %LFDNR%", "%lfdnr%/%LFDNR%"}));
    settings.setValue(setting("usejpegcomment"), true);
    settings.setValue(setting("jpegcomment"), QStringList({"Bild %LFDNR%"}));

    QMap<QString, QByteArray> firstRun;
    for (int jobs : {1, 2, 4}) {
        QDir(out()).removeRecursively();
        // The setting holds the last number used, so the first one handed out is 42. For p0 the
        // text takes 42 to 44, the name 45 and the comment 46; p1's name gets 50. After seven
        // files with five numbers each it stands at 41 + 35 = 76.
        settings.setValue(setting("lfdnr"), 41);
        const BatchResult r = run(BatchEntryList(paths), jobs);
        EXPECT_EQ(r.failures, 0);
        // Per file: three in the text, one in the name, one in the comment.
        QStringList expected;
        for (int i = 0; i < 7; ++i)
            expected << QStringLiteral("p%1_%2.jpg").arg(i).arg(41 + 5 * i + 4);
        expected.sort();
        EXPECT_EQ(written(), expected) << jobs;
        EXPECT_EQ(settings.integer("lfdnr"), 41 + 35);
        for (const QString& f : written()) {
            if (jobs == 1)
                firstRun[f] = readBytes(out(f));
            else
                EXPECT_EQ(readBytes(out(f)), firstRun.value(f)) << f.toStdString() << jobs;
        }
    }
}

// The lossless JPEG switch: JPEG sources keep their quantisation tables (the quality does
// not apply), a PNG source is encoded as usual, and several jobs write the same files as one.
TEST_F(BatchRunTest, TheLosslessSwitchKeepsTheTablesOfJpegSourcesWithAnyNumberOfJobs) {
    // A drawn picture with varying colours, so that the PNG source and the JPEG sources hold the
    // same motif and the tables in the results can differ only because of how they were encoded.
    QImage picture(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 200 + 20, y % 180 + 30, (x * 3 + y) % 150 + 50));
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << src(QStringLiteral("j%1.jpg").arg(i));
        QDir().mkpath(src());
        // The sources are encoded at 95 and the setting below is 20, so their tables differ and
        // show which road a result took.
        writeBytes(paths.last(), encodeJpeg(picture, 95));
    }
    paths << src(QStringLiteral("p.png"));
    ASSERT_TRUE(picture.save(paths.last()));
    settings.setValue(setting("jpegcomression"), 20);
    settings.setValue(setting("jpeg.lossless"), true);
    // One source is enough for comparison, since the three JPEGs are the same picture encoded the
    // same way.
    const QByteArray sourceBytes = readBytes(paths.first());
    QMap<QString, QByteArray> firstRun;
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        QDir(out()).removeRecursively();
        const BatchResult r = run(BatchEntryList(paths), jobs);
        EXPECT_EQ(r.failures, 0);
        ASSERT_EQ(written(),
                  QStringList({"j0_prot.jpg", "j1_prot.jpg", "j2_prot.jpg", "p_prot.jpg"}));
        for (const QString& f : written()) {
            const QByteArray bytes = readBytes(out(f));
            // The first table segment: the source's from a JPEG, the quality's from the PNG.
            const auto table = [](const QByteArray& jpeg) {
                // A segment with one 8-bit table has 69 bytes: 2 for the marker, 2 for the length,
                // 1 for the table's number and 64 entries. The cut begins at the first marker FF
                // DB.
                return jpeg.mid(jpeg.indexOf(QByteArray("\xFF\xDB", 2)), 69);
            };
            // Checks both directions at once: the tables must be equal for the j files, which come
            // from JPEGs, and must differ for the p file, which comes from the PNG.
            EXPECT_EQ(table(bytes) == table(sourceBytes), f.startsWith('j')) << f.toStdString();
            if (jobs == 1)
                firstRun[f] = bytes;
            else
                EXPECT_EQ(bytes, firstRun.value(f)) << f.toStdString();
        }
    }
}

TEST_F(BatchRunTest, AFailedWriteWithSeveralJobsKeepsTheNumbersOfOneJob) {
    // The write of the second file fails after its name took a number; its thumbnail,
    // which would take another, is not made. Files handed numbers behind it in
    // parallel must end up as with one job.
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << addPicture(QStringLiteral("p%1.jpg").arg(i));
    settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
    settings.setValue(wizard("createthumbnails"), true);
    // A file takes up to three numbers, in this order: text, name, thumbnail.
    settings.setValue(setting("thumb.prefix"), "%datei%_t%LFDNR%");
    settings.setValue(setting("text"), QStringList({"%LFDNR%"}));

    QStringList firstLog;
    QStringList firstFiles;
    QMap<QString, QByteArray> firstBytes;
    for (int jobs : {1, 3}) {
        QDir(out()).removeRecursively();
        // p0 takes 1 to 3, p1 takes 4 for its text and 5 for its name, so "p1_5.jpg" is the name
        // to block. A folder there makes the write fail regardless of the user's rights.
        QDir().mkpath(out("p1_5.jpg")); // a folder where the file should go
        settings.setValue(setting("lfdnr"), 0);
        const BatchResult r = run(BatchEntryList(paths), jobs);
        EXPECT_EQ(r.failures, 1);
        // Index 4 is the second file's line, after the count line, two blank lines and the first
        // file's line.
        EXPECT_EQ(r.log.at(4), "Fehler: Datei speichern - " + paths[1] + " (Thumbnail)");
        if (jobs == 1) {
            firstLog = r.log;
            firstFiles = written();
            for (const QString& f : firstFiles)
                firstBytes[f] = readBytes(out(f));
            // p1 used two numbers instead of three, so p2 begins at 6 and its name gets 7. Had a
            // number been reserved for the missing thumbnail, this would be "p2_8.jpg".
            EXPECT_TRUE(firstFiles.contains("p2_7.jpg")) << firstFiles.join(' ').toStdString();
            // Five complete files take three numbers each and the failed one two, 17 in all.
            EXPECT_EQ(settings.integer("lfdnr"), 5 * 3 + 2);
        } else {
            EXPECT_EQ(r.log, firstLog);
            EXPECT_EQ(written(), firstFiles);
            for (const QString& f : firstFiles)
                EXPECT_EQ(readBytes(out(f)), firstBytes.value(f)) << f.toStdString();
            EXPECT_EQ(settings.integer("lfdnr"), 5 * 3 + 2);
        }
    }
}

// What a run leaves: every file below the output folder with its bytes, the log and the
// running number after it.
struct RunTrace {
    // Keyed by the path relative to the output folder. The map is sorted, so the key lists of two
    // runs can be compared directly.
    QMap<QString, QByteArray> files;
    QStringList log;
    qint32 number = 0;
};

TEST_F(BatchRunTest, AnyNumberOfJobsWritesTheFilesAndTheLogOfOneJob) {
    // The workers write, sync and rename; what the order decides (names, numbers, which
    // result takes a name that an earlier write might take) stays that of one job.
    struct Case {
        const char* name;
        // Also changes the fixture's settings, so it may run only after they have been reset for
        // the case; otherwise the reset would wipe out what it set.
        std::function<QStringList()> setUp; // the entries
    };
    // Adds the given number of pictures, called prefix0.jpg, prefix1.jpg and so on, and returns
    // their paths in that order.
    auto numbered = [this](const char* prefix, int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << addPicture(QStringLiteral("%1%2.jpg").arg(QLatin1String(prefix)).arg(i));
        return paths;
    };
    const Case cases[] = {
        {"plain", [&] { return numbered("p", 12); }},
        {"numbers in text, name, comment and thumbnail",
         [&] {
             settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
             settings.setValue(setting("text"), QStringList({"Nr. %LFDNR%"}));
             settings.setValue(setting("usejpegcomment"), true);
             settings.setValue(setting("jpegcomment"), QStringList({"Bild %LFDNR%"}));
             settings.setValue(wizard("createthumbnails"), true);
             settings.setValue(setting("thumb.prefix"), "%datei%_t%LFDNR%");
             return numbered("n", 9);
         }},
        {"one base name in several folders, thumbnails without numbers",
         [&] {
             settings.setValue(wizard("createthumbnails"), true);
             // A prefix of blanks makes the thumbnails fall back to the ending "_Thumbnail". With
             // one base name in all folders, results and thumbnails alike compete for names here.
             settings.setValue(setting("thumb.prefix"), "  ");
             QStringList paths;
             for (const char* folder : {"a", "b", "c", "d", "e"})
                 paths << addPicture(QStringLiteral("%1/Haus.jpg").arg(QLatin1String(folder)));
             paths << addPicture("f/Haus.png", "Scan.png") << addPicture("g/Haus.tif", "lzw.tif");
             return paths;
         }},
        {"a damaged file and a failed write among good ones",
         [&] {
             settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
             QStringList paths = numbered("d", 8);
             // The damaged file takes no number. So d0 and d1 get 1 and 2, and d3 gets 3, which is
             // the name "d3_3.jpg" that each round blocks with a folder.
             writeBytes(paths[2], QByteArray("\xFF\xD8\xFF\xE0 kaputt", 12));
             return paths;
         }},
        {"lossless road",
         [&] {
             settings.setValue(setting("jpeg.lossless"), true);
             return numbered("l", 10);
         }},
        {"publication log, a failed write among its lines",
         [&] {
             settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
             // The publication log lies inside the output folder, so it is deleted before each
             // round and picked up with the other files afterwards.
             settings.setValue(setting("mark.log"), out("Protokoll.csv"));
             // As in the case before: d3's result cannot be written.
             QStringList paths = numbered("d", 10);
             writeBytes(paths[2], QByteArray("\xFF\xD8\xFF\xE0 kaputt", 12));
             return paths;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases must not see each other's sources or settings. The folder's content is removed and
        // the folder made again under the same path, then the settings are replaced as a whole.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        settings = MemorySettings();
        settings.setValue(wizard("savefolder"), out());
        settings.setValue(wizard("useorgstructure"), false);
        const QStringList paths = c.setUp();
        // Empty until the round with one job has filled it, so that round has to come first.
        std::optional<RunTrace> oneJob;
        for (int jobs = 1; jobs <= 8; ++jobs) {
            SCOPED_TRACE(jobs);
            QDir(out()).removeRecursively();
            QDir().mkpath(out());
            // A folder where the third result of the fourth case would go.
            QDir().mkpath(out("d3_3.jpg"));
            // The blocking folder made just above is present in every case but stands in the way
            // only where pictures are named d: no other case produces a result called "d3_3.jpg".
            settings.setValue(setting("lfdnr"), 0);
            const BatchResult r = run(BatchEntryList(paths), jobs);
            RunTrace trace;
            trace.log = r.log;
            trace.number = settings.integer("lfdnr");
            // Looks for files alone, so the blocking folder does not turn up in the trace.
            QDirIterator it(out(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QByteArray bytes = readBytes(path);
                // Log lines begin with a time that differs from run to run. Cutting up to the
                // first comma leaves what must be equal; the empty piece after the last line break
                // has no comma and remains empty.
                if (path.endsWith(".csv")) {
                    // The publication log: its lines in order, without their times.
                    QByteArrayList lines = bytes.split('\n');
                    for (QByteArray& line : lines)
                        line = line.mid(line.indexOf(','));
                    bytes = lines.join('\n');
                    // The header, eight written files and the end of the last line.
                    EXPECT_EQ(lines.size(), 10) << bytes.toStdString();
                }
                trace.files[QDir(out()).relativeFilePath(path)] = bytes;
            }
            if (!oneJob) {
                oneJob = trace;
                // Three lines at the top and one for each entry, whether it succeeded or not.
                EXPECT_EQ(r.log.size(), 3 + paths.size());
                continue;
            }
            EXPECT_EQ(trace.log, oneJob->log);
            // The loop below goes through the files of the first round only, so an additional file
            // in this round is caught by comparing the keys.
            EXPECT_EQ(trace.files.keys(), oneJob->files.keys());
            for (auto f = oneJob->files.cbegin(); f != oneJob->files.cend(); ++f)
                EXPECT_EQ(trace.files.value(f.key()), f.value()) << f.key().toStdString();
            EXPECT_EQ(trace.number, oneJob->number);
        }
    }
}

TEST_F(BatchRunTest, ANameWhoseEarlierWriteFailedIsTakenAgainWithAnyNumberOfJobs) {
    // The first Haus's result cannot be written (a folder has its name), so the guard
    // does not steer the next Haus around it: that one takes the same name and fails
    // too, as with one job, and does not slip to "Haus_prot (2).jpg".
    QStringList paths;
    for (const char* folder : {"a", "b", "c"})
        paths << addPicture(QStringLiteral("%1/Haus.jpg").arg(QLatin1String(folder)));
    // A fourth picture with a free name shows that the run goes on after three failed writes in a
    // row.
    paths << addPicture("Garten.jpg");
    for (int jobs = 1; jobs <= 8; ++jobs) {
        SCOPED_TRACE(jobs);
        QDir(out()).removeRecursively();
        QDir().mkpath(out("Haus_prot.jpg"));
        const BatchResult r = run(BatchEntryList(paths), jobs);
        const QString failed = QStringLiteral("Fehler: Datei speichern - %1 (Thumbnail)");
        EXPECT_EQ(r.log, logOf({failed.arg(paths[0]), failed.arg(paths[1]), failed.arg(paths[2]),
                                "OK - " + paths[3]}));
        // A result steered to "Haus_prot (2).jpg" would be listed here. The folder "Haus_prot.jpg"
        // is not, since written() leaves folders out.
        EXPECT_EQ(written(), QStringList({"Garten_prot.jpg"}));
    }
}

TEST_F(BatchRunTest, ThumbnailsGoBesideTheResultsAndBadSizesAreLogged) {
    const QString a = addPicture("Fotos/Haus.jpg");
    settings.setValue(wizard("createthumbnails"), true);
    settings.setValue(wizard("useorgstructure"), true);
    settings.setValue(setting("thumb.prefix"), "  ");
    BatchResult r = run(BatchEntryList({a}));
    EXPECT_EQ(r.log, logOf({"OK - " + a}));
    // The source's absolute folder begins with a slash, so the one at the end of out() is dropped:
    // ".../out" and "/tmp/x/src/Fotos" are joined without doubling it.
    const QString folder = out().chopped(1) + QFileInfo(a).absolutePath() + '/';
    EXPECT_TRUE(QFileInfo::exists(folder + "Haus_prot.jpg"));
    EXPECT_TRUE(QFileInfo::exists(folder + "Haus_Thumbnail.jpg"));

    // A width that is no number. It is noticed when the thumbnail is made, after the picture
    // itself has been written.
    settings.setValue(setting("thumb.width"), "breit");
    // One file gives both a written and a failed count here. logOf() would take this line for a
    // picture that was not written, so the count line is spelled out.
    r = run(BatchEntryList({a}));
    // The picture is written, its thumbnail not.
    EXPECT_EQ(r.log, logCounted("1 Dateien konvertiert, 1 fehlgeschlagen:",
                                {"Fehler: Datei speichern - " + a + " (Thumbnail)"}));
}

TEST_F(BatchRunTest, SourcesOfOneBaseNameGiveOneResultEach) {
    // Three sources that differ only in their ending. As the results are JPEGs, the three want the
    // same name "Haus_prot.jpg".
    const QStringList paths = {addPicture("Haus.jpg"), addPicture("Haus.png", "Scan.png"),
                               addPicture("Haus.tif", "lzw.tif")};
    for (int jobs : {1, 3}) {
        QDir(out()).removeRecursively();
        const BatchResult r = run(BatchEntryList(paths), jobs);
        EXPECT_EQ(r.log, logOf({"OK - " + paths[0], "OK - " + paths[1], "OK - " + paths[2]}));
        // In sorted order, where the blank in "Haus_prot (2).jpg" comes before the dot in
        // "Haus_prot.jpg".
        EXPECT_EQ(written(),
                  QStringList({"Haus_prot (2).jpg", "Haus_prot (3).jpg", "Haus_prot.jpg"}))
            << jobs;
        // In list order: the first source keeps the plain name.
        auto sizeOf = [](const QString& path) {
            // Size serves to tell which source a result came from, since the bytes of source and
            // result cannot be compared directly.
            Picture picture;
            QString format;
            std::unique_ptr<ImageMetadata> metadata;
            EXPECT_TRUE(LoadPicture(path, picture, format, metadata, nullptr))
                << path.toStdString();
            return picture.bitmap().size();
        };
        EXPECT_EQ(sizeOf(out("Haus_prot.jpg")), sizeOf(paths[0]));
        EXPECT_EQ(sizeOf(out("Haus_prot (3).jpg")), sizeOf(paths[2]));
    }
}

TEST_F(BatchRunTest, ResultsNeverLeaveTheirFolderNorReplaceASource) {
    struct Case {
        const char* pattern;
        bool besideSources;
        const char* thumbnail; // thumbnail name pattern, or none
        const char* result;    // the file written into the output folder, or none
        bool refused;          // "Fehler: Datei speichern", for the picture or its thumbnail
    };
    // In the first case the camera maker "../x/y" comes from the picture, so its slashes become
    // underscores and ".._x_y.jpg" is a plain name in the output folder. "../%DATEI%" is the
    // user's own pattern and keeps its slash, but the path it leads to lies outside the output
    // folder and is refused.
    const Case cases[] = {
        // The picture's own Make steers nothing.
        {"%EXIFHERSTELLER%", false, nullptr, ".._x_y.jpg", false},
        {"%EXIFHERSTELLER%_%IPTCBILDAUTOR%", false, nullptr, ".._x_y_N_A.jpg", false},
        // The user's own pattern keeps its folders, but cannot leave the output folder.
        {"../%DATEI%", false, nullptr, nullptr, true},
        // Beside the sources, under the source's own name and format.
        {"%DATEI%", true, nullptr, nullptr, true},
        // A thumbnail named like its picture.
        {"%DATEI%", false, "%DATEI%", "Haus.jpg", true},
    };
    for (const Case& c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QString haus = src("Haus.jpg");
        QDir().mkpath(src());
        writeBytes(haus, jpegWithMake("../x/y"));
        // Remembered so that the check after the run notices a source that was replaced or
        // changed, even if its name is still there.
        const QByteArray before = readBytes(haus);
        settings.setValue(wizard("newfilename"), QString::fromLatin1(c.pattern));
        settings.setValue(wizard("saveinorgfolder"), c.besideSources);
        settings.setValue(wizard("saveinnewfolder"), !c.besideSources);
        settings.setValue(wizard("useorgformat"), c.besideSources);
        settings.setValue(wizard("createthumbnails"), c.thumbnail != nullptr);
        // Without a thumbnail pattern this stores an empty text, which plays no part because
        // thumbnails are switched off in those cases.
        settings.setValue(setting("thumb.prefix"), QString::fromLatin1(c.thumbnail));
        const BatchResult r = run(BatchEntryList({haus}));
        EXPECT_EQ(readBytes(haus), before) << c.pattern;
        EXPECT_EQ(QDir(src()).entryList(QDir::Files), QStringList{"Haus.jpg"}) << c.pattern;
        // This is where "../%DATEI%" would have put its result, one level above the output folder.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("Haus.jpg"))) << c.pattern;
        EXPECT_EQ(written(), c.result ? QStringList{QLatin1String(c.result)} : QStringList())
            << c.pattern;
        if (c.refused) {
            // If the thumbnail is what was refused, the picture has been written and counts as 1;
            // otherwise nothing was written. The file's line reads the same in both situations.
            EXPECT_EQ(r.log, logCounted(batchCountLine(c.result ? 1 : 0, 1, 0),
                                        {"Fehler: Datei speichern - " + haus + " (Thumbnail)"}))
                << c.pattern;
            ASSERT_EQ(r.errors.size(), 1) << c.pattern;
            EXPECT_TRUE(r.errors[0].startsWith(haus + ": D")) << r.errors[0].toStdString();
        } else {
            EXPECT_EQ(r.log, logOf({"OK - " + haus})) << c.pattern;
        }
    }
}

TEST_F(BatchRunTest, AnOutputFolderThatCannotBeMadeStopsTheRunBeforeItsFirstFile) {
    const QString a = addPicture("a.jpg");
    writeBytes(dir.filePath("datei"), "no folder");
    // The path leads through a plain file, so the folder cannot be created.
    settings.setValue(wizard("savefolder"), dir.filePath("datei/Ausgabe"));
    BatchHost host{settings, graphic, [this] { return currentPath; },
                   [this](const QString& p) { currentPath = p; }};
    // A setup error of this kind comes out as an exception, in contrast to a failed file, which is
    // entered in the log. The progress window has not been started by then.
    EXPECT_THROW(RunBatch(BatchEntryList({a}), host, progress), Error);
    EXPECT_EQ(progress.startedWith, -1);
    EXPECT_EQ(QDir(src()).entryList(QDir::Files), QStringList{"a.jpg"});
}

TEST_F(BatchRunTest, TheHostIsToldEachNumberAsItIsUsed) {
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << addPicture(QStringLiteral("n%1.jpg").arg(i));
    settings.setValue(wizard("newfilename"), "%DATEI%_%LFDNR%");
    for (int jobs : {1, 2}) {
        QDir(out()).removeRecursively();
        // run() would do this, but it sets no callback for the numbers, so the test builds the
        // host itself.
        QDir().mkpath(out());
        settings.setValue(setting("lfdnr"), 10);
        QList<qint32> told;
        BatchHost host{settings, graphic, [this] { return currentPath; },
                       [this](const QString& p) { currentPath = p; },
                       [&](qint32 number) {
                           // One number is used per file, so the list's length less one is the
                           // index of the file about to be written. Telling the number first means
                           // a crash after the write cannot lead to its being handed out twice.
                           told << number;
                           // Told before its file is written.
                           EXPECT_FALSE(QFileInfo::exists(
                               out(QStringLiteral("n%1_%2.jpg").arg(told.size() - 1).arg(number))));
                       }};
        RunBatch(BatchEntryList(paths), host, progress, jobs);
        // Ascending and without gaps with two jobs as well: the numbers are handed out in list
        // order, not by whichever worker gets there first.
        EXPECT_EQ(told, QList<qint32>({11, 12, 13, 14})) << jobs;
    }
}

// ---------------------------------------------------------------------------
// Links in the output folder

TEST_F(BatchRunTest, ALinkNamedLikeAResultIsRefusedAndItsTargetUntouched) {
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    writeBytes(outside + "/victim.txt", "victim");
    QDir().mkpath(out());
    // The link bears the name the first result will get. Writing through it would change a file
    // outside the output folder.
    ASSERT_TRUE(QFile::link(outside + "/victim.txt", out("f0_prot.jpg")));
    settings.setValue(wizard("usenewfilename"), true);
    settings.setValue(wizard("newfilename"), "%DATEI%_prot");
    const QStringList paths = {addPicture("f0.jpg"), addPicture("f1.jpg")};
    for (const int jobs : {1, 3}) {
        const BatchResult r = run(BatchEntryList(paths), jobs);
        EXPECT_EQ(r.log, logOf({"Fehler: Datei speichern - " + paths[0] + " (Thumbnail)",
                                "OK - " + paths[1]}))
            << jobs;
        EXPECT_EQ(readBytes(outside + "/victim.txt"), "victim");
        // The link must not be replaced by a new file either; it is left as it was found.
        EXPECT_TRUE(QFileInfo(out("f0_prot.jpg")).isSymLink());
        // Hidden files are listed too, so a temporary file created next to the link's target would
        // be noticed.
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList({"victim.txt"}));
    }
}

TEST_F(BatchRunTest, ALinkInAFolderBelowTheOutputFolderIsNotFollowed) {
    // The sources' folder tree goes below the output folder; its first folder there is a
    // link to a folder outside.
    settings.setValue(wizard("useorgstructure"), true);
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    const QString a = addPicture("a.jpg");
    QDir().mkpath(out());
    // For "/tmp/x/src" the part before the first slash is empty and counts as 0, so part 1 is
    // "tmp", the first folder that the mirrored tree needs below the output folder.
    const QString first = QFileInfo(a).absolutePath().section('/', 1, 1);
    ASSERT_TRUE(QFile::link(outside, out(first)));
    const BatchResult r = run(BatchEntryList({a}));
    // The link costs this file its result but does not end the run with an exception, unlike an
    // output folder that cannot be made at all.
    EXPECT_EQ(r.log, logOf({"Fehler: Datei speichern - " + a + " (Thumbnail)"}));
    EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside)
                                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                                .join(", ")
                                                .toStdString();
}

TEST_F(BatchRunTest, AnOutputFolderSwappedForALinkDuringTheRunGetsNoFurtherResult) {
    const QString outside = dir.filePath("outside");
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths << addPicture(QStringLiteral("f%1.jpg").arg(i));
    for (const int jobs : {1, 3}) {
        QDir(out()).removeRecursively();
        // After the first round "out" is a link and no longer a folder. This removes the link
        // itself, so that run() can create a real folder for the next round.
        QFile::remove(dir.filePath("out"));
        QDir(dir.filePath("out.alt")).removeRecursively();
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        // The hook below waits for exactly three names, so those of the previous round have to go.
        progress.fileNames.clear();
        // Before the third file the folder is moved away and a link put in its place.
        progress.onShowFile = [&] {
            // Two files have had their turn at this point. ASSERT_TRUE leaves only this lambda
            // when it fails, not the test.
            if (progress.fileNames.size() == 3) {
                ASSERT_TRUE(QDir().rename(dir.filePath("out"), dir.filePath("out.alt")));
                ASSERT_TRUE(QFile::link(outside, dir.filePath("out")));
            }
        };
        const BatchResult r = run(BatchEntryList(paths), jobs);
        // The hook refers to variables of this test, so it is removed once the run is over.
        progress.onShowFile = nullptr;
        EXPECT_TRUE(QDir(outside).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << jobs << ": " << QDir(outside).entryList(QDir::Files).join(", ").toStdString();
        // Each file is in the folder moved away or refused; with several jobs the writes
        // run beside the files' turns, so which side of the swap each falls is not fixed.
        const QStringList kept = QDir(dir.filePath("out.alt")).entryList(QDir::Files);
        for (int i = 0; i < 5; ++i) {
            const QString result = QStringLiteral("f%1_prot.jpg").arg(i);
            const QString line = r.log.value(3 + i);
            // The folder moved away decides which line is right: a file reported as OK must lie
            // there, and one missing from it must be reported as refused. Nothing may be lost
            // silently.
            if (kept.contains(result)) {
                EXPECT_EQ(line, "OK - " + paths[i]) << jobs;
            } else {
                EXPECT_EQ(line, "Fehler: Datei speichern - " + paths[i] + " (Thumbnail)") << jobs;
            }
            // With one job the order is fixed: f0 and f1 were finished before the swap, and from
            // f2 on the results are refused.
            if (jobs == 1) {
                EXPECT_EQ(kept.contains(result), i < 2) << i;
            }
        }
    }
}

TEST_F(BatchRunTest, ANumberThatCannotBeStoredEndsTheRunBeforeTheNextNumberedFile) {
    settings.setValue(wizard("usenewfilename"), true);
    settings.setValue(wizard("newfilename"), "n%LFDNR%");
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << addPicture(QStringLiteral("f%1.jpg").arg(i));
    for (const int jobs : {1, 3}) {
        QDir(out()).removeRecursively();
        settings.setValue(setting("lfdnr"), 10);
        QList<qint32> stored;
        // The callback accepts 11 and throws on the next number, before adding it to the list, so
        // the list holds just the numbers that counted as stored.
        BatchHost host{settings, graphic, [this] { return currentPath; },
                       [this](const QString& p) { currentPath = p; },
                       [&](qint32 number) {
                           // The second number does not reach the configuration.
                           if (stored.size() == 1)
                               throw Error(ErrorKind::WriteFailed, "kein Platz");
                           stored << number;
                       }};
        QDir().mkpath(out());
        const BatchResult r = RunBatch(BatchEntryList(paths), host, progress, jobs);
        // RunBatch catches the error and returns its text here, so the log of the files already
        // done is kept.
        EXPECT_EQ(r.stopped, "kein Platz") << jobs;
        EXPECT_EQ(stored, QList<qint32>({11})) << jobs;
        // The files the run did not reach count as skipped on the first line.
        EXPECT_EQ(r.log.mid(1), logOf({"OK - " + paths[0]}).mid(1)) << jobs;
        EXPECT_EQ(r.skipped, 3) << jobs;
        EXPECT_EQ(written(), QStringList({"n11.jpg"})) << jobs;
    }
}

// ---------------------------------------------------------------------------
// The headless batch

TEST(CliNumberStoreTest, ACommandWhoseNumberCannotBeStoredDoesNotStart) {
    ProgramFolderFixture program;
    QTemporaryDir dir;
    const QString search = dir.filePath("Bilder");
    QDir().mkpath(search);
    writeBytes(search + "/a.jpg", readBytes(pathForTestFile("Foto.jpg")));
    // The configuration gets a folder of its own, which can be made unwritable without affecting
    // the pictures or the output folder.
    const QString folder = dir.filePath("system");
    QDir().mkpath(folder);
    const QString config = folder + "/Stapel.ini";
    IniFile ini(config);
    ini.writeString("Wizard Section", "newfilename", "%DATEI%_%LFDNR%");
    ini.writeString("Wizard Section", "useorgstructure", "0");
    ini.writeString("Settings", "lfdnr", "7");
    ini.save();
    const QString output = dir.filePath("Ausgabe");
    QDir().mkpath(output);
    if (!makeUnwritable(folder, true))
        GTEST_SKIP() << "the file system cannot make a folder unwritable";
    // Declared after the temporary folder and therefore destroyed before it, also when the test
    // ends early.
    const UndoUnwritable undo{folder};
    struct Case {
        QStringList arguments;
    };
    // Three commands that draw on the same running number. Each has to refuse before it writes
    // anything, since a result with a number that cannot be recorded would lead to the same number
    // being used again.
    const Case cases[] = {
        {{"batch", "--config", config, "--search", search, "--output", output}},
        {{"protect", "--config", config, search + "/a.jpg"}},
        {{"compose", "--config", config, search + "/a.jpg", output + "/b.jpg"}},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments.first().toStdString();
        EXPECT_TRUE(r.err.startsWith(
            QStringLiteral("Die laufende Nummer kann nicht in der Konfiguration \"%1\" "
                           "gespeichert werden (")
                .arg(config)))
            << r.err.toStdString();
        EXPECT_TRUE(QDir(output).isEmpty()) << c.arguments.first().toStdString();
        EXPECT_EQ(QDir(search).entryList(QDir::Files), QStringList({"a.jpg"}));
    }
    // Told to keep its number, the run goes ahead.
    const CliResult kept = runCli(
        {"batch", "--config", config, "--search", search, "--output", output, "--keep-number"});
    EXPECT_EQ(kept.status, 0) << kept.err.toStdString();
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList({"a_8.jpg"}));
    ASSERT_TRUE(makeUnwritable(folder, false));
    EXPECT_EQ(IniFile(config).readString("Settings", "lfdnr", ""), "7");
}

TEST(CliNumberStoreTest, ANumberThatCannotBeStoredAnyLongerEndsTheCommand) {
    ProgramFolderFixture program;
    QTemporaryDir dir;
    const QString folder = dir.filePath("konfig");
    QDir().mkpath(folder);
    const QString config = folder + "/Stapel.ini";
    IniFile ini(config);
    ini.writeString("Settings", "lfdnr", "7");
    ini.save();
    QString err;
    // Collects the messages in a string. The stream may hold text back, which is why it is flushed
    // before the lines are counted.
    QTextStream errors(&err);
    cli::Configuration configuration(cli::Options({"--config", config}, {cli::ConfigOption}, {}),
                                     errors);
    configuration.settings().setValue(setting("lfdnr"), 8);
    // Stores 8 while the folder is still writable, so that the failure afterwards concerns a
    // configuration that had worked before.
    EXPECT_NO_THROW(configuration.storeNumber());
    if (!makeUnwritable(folder, true))
        GTEST_SKIP() << "the file system cannot make a folder unwritable";
    const UndoUnwritable undo{folder};
    configuration.settings().setValue(setting("lfdnr"), 9);
    try {
        configuration.storeNumber();
        ADD_FAILURE() << "the number was not stored and nothing said so";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(
            QStringLiteral("Die laufende Nummer konnte nicht in der Konfiguration \"%1\"")
                .arg(config)))
            << e.what();
    }
    EXPECT_TRUE(configuration.failed());
    // Called twice on purpose: the failure is remembered, so both calls return false, but the
    // message may appear once only.
    EXPECT_FALSE(configuration.storeNumberOrReport());
    EXPECT_FALSE(configuration.storeNumberOrReport());
    errors.flush();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString(); // told once
    ASSERT_TRUE(makeUnwritable(folder, false));
    // The failed attempt with 9 must leave the stored 8 readable, not a damaged or empty file.
    EXPECT_EQ(IniFile(config).readString("Settings", "lfdnr", ""), "8");
}

TEST(CliBatchTest, RunsTheConfiguredBatchAndWritesTheNumberBack) {
    ProgramFolderFixture program;
    QTemporaryDir dir;
    const QString search = dir.filePath("Bilder");
    QDir().mkpath(search + "/tief");
    writeBytes(search + "/a.jpg", readBytes(pathForTestFile("Foto.jpg")));
    writeBytes(search + "/tief/b.png", readBytes(pathForTestFile("Scan.png")));
    // Just the signature of a GIF and no picture, so the search finds the file but loading it
    // fails.
    writeBytes(search + "/kaputt.gif", "GIF89a");
    const QString config = program.file("Stapel.ini");
    IniFile ini(config);
    ini.writeString("Wizard Section", "newfilename", "%DATEI%_%LFDNR%");
    ini.writeString("Wizard Section", "useorgstructure", "0");
    ini.writeString("Settings", "lfdnr", "7");
    ini.writeString("Settings", "showtext", "1");
    ini.save();
    // Neither folder exists yet, and the command has to create both without being able to ask
    // anyone.
    const QString output = dir.filePath("neu/Ausgabe");

    QString firstOut;
    for (const char* jobs : {"1", "2"}) {
        QDir(dir.filePath("neu")).removeRecursively();
        // The previous round stored 9, so the number is set back to give both rounds the same
        // start.
        ini.writeString("Settings", "lfdnr", "7");
        ini.save();
        const CliResult r = runCli({"batch", "--config", "Stapel.ini", "--search", search,
                                    "--output", output, "--jobs", jobs});
        // One failed file is enough for exit status 1, although the other two were written.
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        QStringList lines = r.out.split('\n');
        // Three lines at the top, three files, and the empty piece after the last line break.
        ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
        EXPECT_EQ(lines.mid(0, 3),
                  QStringList({"2 Dateien konvertiert, 1 fehlgeschlagen:", " ", " "}));
        EXPECT_TRUE(r.out.contains("Fehler: Datei laden - " + search + "/kaputt.gif\n"));
        EXPECT_TRUE(r.err.contains(search + "/kaputt.gif: ")) << r.err.toStdString();
        // The order in which the search finds files is not fixed, so a.jpg may come before or
        // after b.png and get 8 or 9. The damaged GIF takes no number, so the configuration ends
        // at 9 in either order.
        EXPECT_TRUE(QFileInfo(output + "/a_8.jpg").isFile() ||
                    QFileInfo(output + "/a_9.jpg").isFile());
        EXPECT_EQ(IniFile(config).readString("Settings", "lfdnr", ""), "9");
        if (firstOut.isEmpty())
            firstOut = r.out;
        else
            EXPECT_EQ(r.out, firstOut);
    }

    const CliResult kept = runCli({"batch", "--config", config, "--search", search + "/tief",
                                   "--output", output, "--keep-number"});
    EXPECT_EQ(kept.status, 0) << kept.err.toStdString();
    EXPECT_EQ(kept.out, "1 Dateien konvertiert:\n \n \nOK - " + search + "/tief/b.png\n");
    // The number goes on from the stored 9 to 10 for the file name, but with --keep-number it is
    // not written back.
    EXPECT_TRUE(QFileInfo(output + "/b_10.jpg").isFile());
    EXPECT_EQ(IniFile(config).readString("Settings", "lfdnr", ""), "9");
}

TEST(CliBatchTest, WrongUsageExitsWithTwo) {
    ProgramFolderFixture program;
    // In turn: a job count of zero, one that is no number, an option without its value, a stray
    // word and an unknown option. Such errors exit with 2, apart from the 1 used for files that
    // failed.
    for (const QStringList& args :
         {QStringList{"batch", "--jobs", "0"}, QStringList{"batch", "--jobs", "zwei"},
          QStringList{"batch", "--search"}, QStringList{"batch", "Bilder"},
          QStringList{"batch", "--schnell"}}) {
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("tessarin-cli: ")) << r.err.toStdString();
        // One line of explanation on the error channel and nothing on the normal one, so a script
        // reading the log gets no stray text.
        EXPECT_EQ(r.err.count('\n'), 1);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CliBatchTest, RefusingTheMissingOutputFolderWritesBesideTheSources) {
    ProgramFolderFixture program;
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), readBytes(pathForTestFile("Foto.jpg")));
    const CliResult r =
        runCli({"batch", "--search", dir.path(), "--output", dir.filePath("fehlt"), "--no"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("fehlt")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a_prot.jpg")).isFile());
}

} // namespace

namespace {

TEST(ShortenPathTest, CutsLeadingFoldersOneAtATime) {
    // One unit per character, so the limit counts characters.
    const auto chars = [](const QString& s) { return int(s.size()); };
    struct Case {
        const char* path;
        int limit;
        const char* shown;
    };
    // The full path has 29 characters. At a limit of 28 "/home" is replaced by "/...", which gives
    // exactly 28 and fits. At 12 the shortest form with its root, "/.../Urlaub", has 11; at 10 the
    // leading slash goes too. The last name is shown whole even when it is longer than the limit,
    // as with 3. A drive such as "C:" is kept as long as it fits.
    const Case cases[] = {
        {"/home/anna/Bilder", 40, "/home/anna/Bilder"},
        {"/home/anna/Bilder/2004/Urlaub", 28, "/.../anna/Bilder/2004/Urlaub"},
        {"/home/anna/Bilder/2004/Urlaub", 24, "/.../Bilder/2004/Urlaub"},
        {"/home/anna/Bilder/2004/Urlaub", 12, "/.../Urlaub"},
        {"/home/anna/Bilder/2004/Urlaub", 10, ".../Urlaub"},
        {"/home/anna/Bilder/2004/Urlaub", 3, "Urlaub"},
        {"C:/Fotos/2004/Haus", 14, "C:/.../Haus"},
        {"C:/Fotos/2004/Haus", 9, ".../Haus"},
        {"/Urlaub", 3, "Urlaub"},
        {"Urlaub", 3, "Urlaub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortenPath(QString::fromUtf8(c.path), c.limit, chars),
                  QString::fromUtf8(c.shown))
            << c.path << " " << c.limit;
}

} // namespace
