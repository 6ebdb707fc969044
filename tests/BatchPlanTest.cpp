/*
 * Checks that splitting a batch into a plan and shards gives the same result as running it in one
 * go. The first tests call the library directly, for reading a shard's text, for the escaping of
 * plan fields and for the settings fingerprint. The rest drive the command-line tool on a small
 * picture tree: a plain run serves as the reference, then a plan is made, its shards run one after
 * another, and their logs are merged. Output files, merged log and stored running number are
 * compared with the reference. The order matters: configuring resets the running number, both a
 * plain run and planning empty the output folder, and a shard empties nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "TestSupport.h"
#include "batch/BatchPlan.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "settings/IniFile.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

// The order counts. SGE_TASK_ID must stay last, at index 4, because runShards adds 1 to the value
// for that index alone. EngineEnvironment walks the same list, so a name added here is also
// cleared before the tests that use the fixture.
const char* const EngineVariables[] = {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX",
                                       "AWS_BATCH_JOB_ARRAY_INDEX", "BATCH_TASK_INDEX",
                                       "SGE_TASK_ID"};

// ---------------------------------------------------------------------------
// The parts of a plan

TEST(BatchPlanTest, ShardsComeFromTheTextOrTheFirstEngineVariableSet) {
    // One row is a shard text, the variables the lookup will report as set, and the expected
    // result. The variables come from this map and not from the process, so the rows don't depend
    // on where the test runs.
    struct Case {
        const char* text;
        std::map<std::string, QByteArray> environment;
        qint64 index; // -1: refused
        qint64 count;
    };
    const Case cases[] = {
        {"0/1", {}, 0, 1},
        {"2/3", {}, 2, 3},
        {"3/3", {}, -1, 0},
        {"-1/3", {}, -1, 0},
        {"x/3", {}, -1, 0},
        {"1/0", {}, -1, 0},
        {"1", {}, -1, 0},
        {"1/", {}, -1, 0},
        {"auto/4", {}, -1, 0},
        {"auto/4", {{"SLURM_ARRAY_TASK_ID", "3"}}, 3, 4},
        {"auto/4", {{"JOB_COMPLETION_INDEX", "0"}}, 0, 4},
        {"auto/4", {{"AWS_BATCH_JOB_ARRAY_INDEX", "2"}}, 2, 4},
        {"auto/4", {{"BATCH_TASK_INDEX", "1"}}, 1, 4},
        // Grid Engine counts its tasks from 1.
        {"auto/4", {{"SGE_TASK_ID", "4"}}, 3, 4},
        {"auto/4", {{"SGE_TASK_ID", "0"}}, -1, 0},
        {"auto/4", {{"SGE_TASK_ID", "5"}}, -1, 0},
        // The first variable set in the order of the list rules.
        {"auto/4", {{"SGE_TASK_ID", "1"}, {"JOB_COMPLETION_INDEX", "2"}}, 2, 4},
        {"auto/4", {{"SLURM_ARRAY_TASK_ID", "4"}}, -1, 0},
        {"auto/4", {{"SLURM_ARRAY_TASK_ID", "zwei"}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Stands in for the process environment. A name missing from the row's map gives a null
        // QByteArray, which is also what qgetenv gives for an unset variable.
        auto environment = [&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? QByteArray() : it->second;
        };
        // A refused row must throw and then skips the comparison, so its count of 0 is never
        // looked at.
        if (c.index < 0) {
            EXPECT_THROW(parseShard(QString::fromLatin1(c.text), environment), Error);
            continue;
        }
        const Shard shard = parseShard(QString::fromLatin1(c.text), environment);
        EXPECT_EQ(shard.index, c.index);
        EXPECT_EQ(shard.count, c.count);
    }
}

// Writes each text as a plan field and reads it back. Both halves matter: the text must return
// unchanged, and the field must hold no control byte, since a raw tab or line break would split
// the entry it stands in.
TEST(BatchPlanTest, FieldsKeepEveryByteOnOneLineOfOneField) {
    // The awkward inputs are a tab, both kinds of line break, a percent sign that already looks
    // like an escape (%25) next to a bare one, bytes that are not valid UTF-8, and an empty text.
    const QString cases[] = {
        QStringLiteral("/Bilder/Haus am See.jpg"),
        QStringLiteral("/Bilder/mit\ttab.jpg"),
        QStringLiteral("/Bilder/zwei\nZeilen\r.jpg"),
        QStringLiteral("/Bilder/100%25 echt%.jpg"),
        QStringLiteral("/Bilder/©Grüße.jpg"),
        decodeFileName(QByteArray("/Bilder/\xff\xfe kein UTF-8.jpg")),
        QString(),
    };
    for (const QString& text : cases) {
        const QByteArray field = planField(text);
        EXPECT_EQ(planFieldText(field), text) << field.toStdString();
        // The cast is needed where char is signed: there a UTF-8 byte such as 0xC3 would be
        // negative and would wrongly count as below 0x20.
        for (const char c : field)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << field.toStdString();
    }
}

// A shard compares fingerprints to decide whether the plan still fits the settings. A setting
// missed here would let shards write differing files, and one included needlessly would refuse a
// harmless change.
TEST(BatchPlanTest, TheFingerprintFollowsWhatIsWrittenAndNothingElse) {
    MemorySettings base;
    const Picture none;
    const QByteArray original = settingsFingerprint(base, none);
    EXPECT_EQ(original.size(), 64);
    struct Case {
        const char* section;
        const char* key;
        QVariant value;
        bool changes;
    };
    // The rows marked false hold values that may differ between planning and a shard's run, such
    // as the running number, window places and zoom.
    const Case cases[] = {
        {SettingsSection, "text", QStringList{"Anders"}, true},
        {SettingsSection, "jpegcomression", 90, true},
        {SettingsSection, "createframe", false, true},
        {WizardSection, "newfilename", QStringLiteral("%DATEI%_x"), true},
        {WizardSection, "createthumbnails", true, true},
        {SettingsSection, "lfdnr", 99, false},
        {MainWindowSection, "top", 400, false},
        {PreviewWindowSection, "zoomfaktor", 50, false},
        {SettingsSection, "showhints", true, false},
        {SettingsSection, "newprotectedname", QStringLiteral("x"), false},
    };
    // Each row starts from fresh default settings, so a difference from the original comes from
    // that one key and not from an earlier row.
    for (const Case& c : cases) {
        MemorySettings changed;
        changed.setValue(setting(c.section, c.key), c.value);
        EXPECT_EQ(settingsFingerprint(changed, none) != original, c.changes) << c.key;
    }
    QImage pixels(4, 3, QImage::Format_BGR888);
    pixels.fill(Qt::red);
    const QByteArray red = settingsFingerprint(base, Picture(pixels));
    EXPECT_NE(red, original);
    // One changed pixel of the twelve must be enough. Size and format stay the same, so a
    // fingerprint taken from the image's dimensions alone would fail here.
    pixels.setPixel(1, 1, qRgb(0, 0, 255));
    EXPECT_NE(settingsFingerprint(base, Picture(pixels)), red);
}

// ---------------------------------------------------------------------------
// Plan, shards and merged logs through the command-line tool

// The environment variables of the engines, unset for the test and put back after it.
class EngineEnvironment {
public:
    // Saves before it unsets. A test run that is itself started by one of these engines would
    // otherwise lend its own task number to the \"auto\" shards.
    EngineEnvironment() {
        for (const char* name : EngineVariables) {
            m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
    }
    ~EngineEnvironment() {
        for (const auto& [name, value] : m_saved) {
            // A null value means the variable was not set, so it is unset again; a variable that
            // was set but empty is not null and is put back as empty.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    // The names are kept as bare pointers, which is sound because they point to the string
    // literals in EngineVariables.
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

using Files = std::map<QString, QByteArray>;

// A tree with pictures of two formats that share a base name, a damaged file, a name
// with a line break in it, and a configuration for it.
class CliBatchPlanTest : public ::testing::Test {
public:
    ProgramFolderFixture program;
    EngineEnvironment engines;
    QTemporaryDir dir;
    QString workingFolder = QDir::currentPath();

    // Builds nine source files, eight that load and one that doesn't. The counts in the tests
    // below (9 planned files, 16 outputs, the positions of a shard) depend on this number, so a
    // picture added here changes them too.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const std::pair<const char*, const char*> pictures[] = {
            {"a.jpg", "Foto.jpg"},
            {"a.png", "Scan.png"},
            {"tief/b.jpg", "Foto.jpg"},
            {"tief/c.bmp", "bmp3_24bit.bmp"},
            {"d.jpg", "exif_Canon_40D.jpg"},
            {"tief/e.gif", "transparent.gif"},
            {"f.tif", "lzw.tif"},
            {"neu\nzeile.jpg", "Foto.jpg"},
        };
        for (const auto& [name, fixture] : pictures) {
            QDir().mkpath(QFileInfo(src(name)).absolutePath());
            writeBytes(src(name), readBytes(pathForTestFile(fixture)));
        }
        // Starts with the two bytes of a JPEG but holds no picture, so it is found by the search
        // and then fails to load. It is written after the loop because the loop makes its folder.
        writeBytes(src(damaged()), "\xff\xd8 kein Bild");
    }
    void TearDown() override { QDir::setCurrent(workingFolder); }

    static QString damaged() { return QStringLiteral("tief/kaputt.jpg"); }
    QString src(const QString& name = QString()) const { return dir.filePath("src/" + name); }
    QString out(const QString& name = QString()) const { return dir.filePath("out/" + name); }
    QString plan() const { return dir.filePath("plan.txt"); }
    QString config() const { return program.file("Stapel.ini"); }

    // Numbered: the running number in the text, the name, the comment and the thumbnail's
    // name; else no number anywhere.
    void configure(bool numbered, qint32 lfdnr = 7) {
        // Starts from an empty file; otherwise the number placeholders of an earlier numbered call
        // would survive into a plain one. This also puts the running number back to lfdnr, which a
        // run or a plan may have moved on.
        QFile::remove(config());
        IniFile ini(config());
        ini.writeString("Settings", "lfdnr", QString::number(lfdnr));
        ini.writeString("Settings", "showtext", "1");
        // Without mirrored folders the outputs lie flat in the output folder, which withoutDamaged
        // relies on when it matches names by their beginning.
        ini.writeString("Wizard Section", "useorgstructure", "0");
        ini.writeString("Wizard Section", "createthumbnails", "1");
        if (numbered) {
            ini.writeString("Settings", "text", "Nr. %LFDNR% %DATEI%");
            ini.writeString("Settings", "jpegcomment", "Bild %LFDNR%");
            ini.writeString("Settings", "thumb.prefix", "%DATEI%_%LFDNR%_klein");
            ini.writeString("Wizard Section", "newfilename", "%DATEI%_%LFDNR%");
        }
        ini.save();
    }
    // Opens the file anew at each call, so it gives the number on disk after the tool has run, or
    // an empty text when there is none.
    QString storedNumber() const { return IniFile(config()).readString("Settings", "lfdnr", ""); }

    CliResult oneRun() {
        QDir(out()).removeRecursively();
        return runCli({"batch", "--config", "Stapel.ini", "--search", src(), "--output", out(),
                       "--jobs", "1"});
    }
    // Empties the output folder like oneRun does, so files found there after the shards cannot be
    // left over from the reference run.
    CliResult makePlan() {
        QDir(out()).removeRecursively();
        return runCli({"batch", "--config", "Stapel.ini", "--search", src(), "--output", out(),
                       "--plan", plan()});
    }
    // Leaves the output folder alone, since the shards of one plan add their files to the same
    // place. A test that runs a second set of shards from one plan has to empty it itself.
    CliResult shard(const QString& shard, const QString& jobs = QStringLiteral("1")) {
        return runCli({"batch", "--config", "Stapel.ini", "--from-plan", plan(), "--shard", shard,
                       "--jobs", jobs});
    }
    // Every shard of n, each through the text K/N or through one engine's variable in turn;
    // the logs written to files, their names given back.
    QStringList runShards(int n, bool throughVariables) {
        QStringList logs;
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(k);
            QString text = QStringLiteral("%1/%2").arg(k).arg(n);
            // Shards take the five variables in turn and start over after the fifth: with seven
            // shards, number 4 uses SGE_TASK_ID and number 5 uses SLURM_ARRAY_TASK_ID again.
            const char* variable = EngineVariables[k % 5];
            if (throughVariables) {
                text = QStringLiteral("auto/%1").arg(n);
                // SGE_TASK_ID counts from 1, so its value is one higher: for k = 4 it is set to 5,
                // which must be read back as shard 4. For k = 5 the first variable is set to plain
                // 5.
                qputenv(variable, QByteArray::number(k + (k % 5 == 4 ? 1 : 0)));
            }
            // Shards 0, 1, 2 and 3 run with 1, 2, 3 and 1 jobs, so the comparison with the
            // single-job reference also covers the order of log lines under parallel work.
            const CliResult r = shard(text, QString::number(1 + k % 3));
            if (throughVariables)
                qunsetenv(variable);
            // Status 1 is accepted because the shard that holds the damaged file ends with it; 2
            // would mean that the shard was refused.
            EXPECT_LE(r.status, 1) << r.err.toStdString();
            const QString log = dir.filePath(QStringLiteral("shard%1.log").arg(k));
            writeBytes(log, r.out.toUtf8());
            logs << log;
        }
        return logs;
    }
    CliResult merge(const QStringList& logs) {
        return runCli(QStringList{"batch", "--merge-logs", plan()} + logs);
    }
    // Maps each path relative to the output folder to the file's bytes, so comparing two maps
    // compares names and contents at once. A folder without files doesn't show up in it.
    Files written() const {
        Files files;
        QDirIterator it(out(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[QDir(out()).relativeFilePath(path)] = readBytes(path);
        }
        return files;
    }
};

// The one run's files, a damaged file's outputs left out: the files of a run over the
// tree with the damaged file replaced by a picture, without those the picture gave.
Files withoutDamaged(Files files) {
    // Works on a copy of the map. The prefix is enough because tief/kaputt.jpg is written flat,
    // which makes both its picture and its thumbnail begin with \"kaputt\". erase returns the next
    // iterator, so the loop only advances when it keeps an entry.
    for (auto it = files.begin(); it != files.end();)
        it = it->first.startsWith(QLatin1String("kaputt")) ? files.erase(it) : std::next(it);
    return files;
}

// The log is compared with the run over the damaged tree in both rounds. In the numbered round the
// files and the stored number come from a second run instead, because a plan gives out numbers
// before it can know that a file won't load.
TEST_F(CliBatchPlanTest, PlanAndShardsWriteTheFilesAndTheLogOfOneRun) {
    for (const bool numbered : {false, true}) {
        SCOPED_TRACE(numbered ? "numbered" : "plain");
        configure(numbered);
        const CliResult reference = oneRun();
        ASSERT_EQ(reference.status, 1) << reference.err.toStdString();
        ASSERT_TRUE(reference.out.contains("Fehler: Datei laden - " + src(damaged())));
        // The line break in this name must appear escaped; written raw it would break one log
        // entry into two lines.
        ASSERT_TRUE(reference.out.contains(escapedForLine(src("neu\nzeile.jpg"))));
        Files referenceFiles = written();
        // Eight pictures load, and each gives a picture and a thumbnail: 8 x 2 = 16.
        ASSERT_GE(referenceFiles.size(), 16u);
        QString numberAfterRun = storedNumber();
        if (numbered) {
            // Planned as if every file loads: the damaged file's numbers stay unused, the
            // later files keep theirs.
            const QByteArray bytes = readBytes(src(damaged()));
            writeBytes(src(damaged()), readBytes(pathForTestFile("Foto.jpg")));
            // The first run has already moved the running number on, so it is reset; otherwise
            // this run's names and texts would start at a later number than the plan's.
            configure(numbered);
            ASSERT_EQ(oneRun().status, 0);
            referenceFiles = withoutDamaged(written());
            numberAfterRun = storedNumber();
            // The damaged bytes go back before planning, so that the shards meet the file that
            // can't be loaded.
            writeBytes(src(damaged()), bytes);
        }
        // With nine entries the splits are one shard with everything, an even 3 x 3, an uneven 3,
        // 2, 2, 2, and seven shards of which the first two hold two entries and the others one.
        for (const int n : {1, 3, 4, 7}) {
            for (const bool throughVariables : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << (throughVariables ? " auto" : ""));
                configure(numbered);
                const CliResult planned = makePlan();
                ASSERT_EQ(planned.status, 0) << planned.err.toStdString();
                EXPECT_EQ(planned.out, "9 Dateien geplant: " + plan() + "\n");
                // Planning itself stores the number that follows the whole run. The same check
                // after the merge shows that the shards left it as it was.
                EXPECT_EQ(storedNumber(), numberAfterRun);
                const CliResult merged = merge(runShards(n, throughVariables));
                EXPECT_EQ(merged.status, 1) << merged.err.toStdString();
                EXPECT_EQ(merged.out, reference.out);
                EXPECT_TRUE(merged.err.isEmpty()) << merged.err.toStdString();
                EXPECT_EQ(written(), referenceFiles);
                EXPECT_EQ(storedNumber(), numberAfterRun) << "a shard stored a number";
            }
        }
    }
}

TEST_F(CliBatchPlanTest, FurtherOutputsAreNamedByThePlanAsInOneRun) {
    configure(false);
    IniFile ini(config());
    // A small copy in a subfolder, and one whose name is the picture's own: the guard
    // gives it " (2)" in one run, and so must the plan.
    ini.writeString("Output 1 Section", "enabled", "1");
    ini.writeString("Output 1 Section", "suffix", "_web");
    ini.writeString("Output 1 Section", "folder", "web");
    ini.writeString("Output 1 Section", "resize.mode", "1");
    ini.writeString("Output 1 Section", "resize.size", "64");
    ini.writeString("Output 2 Section", "enabled", "1");
    ini.writeString("Output 2 Section", "suffix", "");
    ini.save();
    const CliResult reference = oneRun();
    ASSERT_EQ(reference.status, 1) << reference.err.toStdString();
    ASSERT_TRUE(reference.out.contains("    -> "));
    const Files referenceFiles = written();
    ASSERT_TRUE(std::any_of(referenceFiles.begin(), referenceFiles.end(), [](const auto& f) {
        return f.first.startsWith("web/") && f.first.contains("_web");
    }));
    ASSERT_TRUE(std::any_of(referenceFiles.begin(), referenceFiles.end(),
                            [](const auto& f) { return f.first.contains(" (2)"); }));

    ASSERT_EQ(makePlan().status, 0);
    const QByteArray planned = readBytes(plan());
    // Each further output's name is a field of its own in the plan, so a shard needn't work out by
    // itself which names are already taken by other shards.
    EXPECT_TRUE(planned.contains("\toutput1:")) << planned.toStdString();
    EXPECT_TRUE(planned.contains("\toutput2:")) << planned.toStdString();
    for (const int n : {1, 3}) {
        SCOPED_TRACE(n);
        // The plan is made once for both rounds, so the folder is emptied here; otherwise the
        // files of the single shard would hide ones that the three shards failed to write.
        QDir(out()).removeRecursively();
        const CliResult merged = merge(runShards(n, false));
        EXPECT_EQ(merged.out.toStdString(), reference.out.toStdString());
        EXPECT_EQ(written(), referenceFiles);
    }
}

TEST_F(CliBatchPlanTest, ADamagedPicturesWarningBelongsToTheMergedLog) {
    // A picture whose scan ends early, an end marker after the cut: written, and warned of.
    const QByteArray whole = readBytes(pathForTestFile("Foto.jpg"));
    // Finds the start-of-scan marker. The length is given explicitly, so the two bytes are taken
    // as raw data.
    const qsizetype scan = whole.indexOf(QByteArray("\xFF\xDA", 2));
    // Keeps the header and half of what follows the marker, then closes the file. With the marker
    // at 600 in a file of 5000 bytes, 600 + 4400 / 2 = 2800 bytes remain before the end marker.
    writeBytes(src("tief/grau.jpg"), whole.left(scan + (whole.size() - scan) / 2) + "\xFF\xD9");
    configure(false);
    const CliResult reference = oneRun();
    ASSERT_TRUE(reference.out.contains("Warnung: Bild besch\u00e4digt - " + src("tief/grau.jpg")))
        << reference.out.toStdString();
    ASSERT_EQ(makePlan().status, 0);
    const CliResult merged = merge(runShards(3, false));
    EXPECT_EQ(merged.status, 1);
    EXPECT_EQ(merged.out.toStdString(), reference.out.toStdString());
    EXPECT_TRUE(merged.err.isEmpty()) << merged.err.toStdString();
}

TEST_F(CliBatchPlanTest, AShardRunTwiceChangesNothingAndAMissingShardFailsTheMerge) {
    configure(true);
    ASSERT_EQ(makePlan().status, 0);
    const QStringList logs = runShards(3, false);
    const Files first = written();
    const CliResult complete = merge(logs);
    ASSERT_EQ(complete.status, 1);

    // Names and numbers come from the plan, so a repeated shard must replace its own files. Taking
    // new numbers, or new names because the old ones exist, would change the set of files compared
    // below.
    const CliResult again = shard("1/3", "2");
    EXPECT_EQ(again.out.toUtf8(), readBytes(logs[1]));
    EXPECT_EQ(written(), first);
    // Both logs of the shard given: each entry's line counts once.
    EXPECT_EQ(merge(logs + QStringList{logs[1]}).out, complete.out);

    // A merge with gaps prints no partial log: standard output stays empty, and each entry without
    // a line is reported on the error output.
    const CliResult missing = merge({logs[0], logs[2]});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    // Shard 1 of 3 holds positions 1, 4 and 7.
    EXPECT_EQ(missing.err.count("Kein Protokolleintrag: "), 3) << missing.err.toStdString();

    writeBytes(dir.filePath("fremd.log"), "OK - /anderswo/x.jpg\n");
    const CliResult foreign = merge(logs + QStringList{dir.filePath("fremd.log")});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_TRUE(foreign.out.isEmpty());
    EXPECT_TRUE(foreign.err.contains(dir.filePath("fremd.log") + ":1"))
        << foreign.err.toStdString();
}

TEST_F(CliBatchPlanTest, RefusedTargetsAndAnEmptySearchEndAsInOneRun) {
    struct Case {
        const char* what;
        const char* newFileName;
        bool empty;
    };
    const Case cases[] = {
        // Every name leaves the output folder: each picture's line is "Fehler: Datei
        // speichern" and its thumbnail is not made, which leaves its number unused.
        {"names outside the output folder", "../%DATEI%_%LFDNR%", false},
        {"a folder without pictures", "%DATEI%_%LFDNR%", true},
    };
    // No damaged file here: its numbers would be a gap of the plan's.
    writeBytes(src(damaged()), readBytes(pathForTestFile("Foto.jpg")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This removes the whole source tree, so the empty case has to stay the last row.
        if (c.empty) {
            QDir(src()).removeRecursively();
            QDir().mkpath(src());
        }
        configure(true);
        IniFile ini(config());
        ini.writeString("Wizard Section", "newfilename", c.newFileName);
        ini.save();
        const CliResult reference = oneRun();
        const Files referenceFiles = written();
        const QString numberAfterRun = storedNumber();
        // The reference run has moved the running number on. The configuration is written again
        // from the start, so the plan begins at 7 as that run did.
        configure(true);
        IniFile again(config());
        again.writeString("Wizard Section", "newfilename", c.newFileName);
        again.save();
        ASSERT_EQ(makePlan().status, 0);
        const CliResult merged = merge(runShards(3, false));
        EXPECT_EQ(merged.status, reference.status) << merged.err.toStdString();
        EXPECT_EQ(merged.out, reference.out);
        EXPECT_EQ(written(), referenceFiles);
        EXPECT_EQ(storedNumber(), numberAfterRun);
        if (c.empty)
            EXPECT_TRUE(merged.out.isEmpty());
        else
            EXPECT_EQ(merged.out.count("Fehler: Datei speichern"), 9) << merged.out.toStdString();
    }
}

TEST_F(CliBatchPlanTest, MirroredFoldersAreThoseOfOneRun) {
    // The sources' folders rebuilt below the output folder, whole or from the search folder
    // on; the plan makes none of them, the shards make what their files need.
    for (const char* fromSearch : {"0", "1"}) {
        SCOPED_TRACE(fromSearch);
        configure(false);
        // Must be called after configure, which writes the file anew with mirroring switched off.
        auto structure = [&] {
            IniFile ini(config());
            ini.writeString("Wizard Section", "useorgstructure", "1");
            ini.writeString("Wizard Section", "orgstructurefromsearch", fromSearch);
            ini.save();
        };
        structure();
        const CliResult reference = oneRun();
        const Files referenceFiles = written();
        ASSERT_TRUE(std::any_of(referenceFiles.begin(), referenceFiles.end(),
                                [](const auto& f) { return f.first.contains("tief/"); }));
        configure(false);
        structure();
        ASSERT_EQ(makePlan().status, 0);
        // makePlan empties the output folder before it starts the tool, so whatever is found here
        // was made by planning.
        EXPECT_TRUE(QDir(out()).isEmpty()) << "planning made a folder below the output folder";
        const CliResult merged = merge(runShards(3, false));
        EXPECT_EQ(merged.out, reference.out);
        EXPECT_EQ(written(), referenceFiles);
    }
}

TEST_F(CliBatchPlanTest, AShardRunsOnlyWithThePlansSettingsAndAWholePlan) {
    // Each change is made between planning and running a shard. Expected status 2 means refused
    // before a file is written; -1 means the change doesn't concern the output and the shard runs.
    struct Case {
        const char* what;
        std::function<void(CliBatchPlanTest&)> change;
        int status; // -1: runs
    };
    const Case cases[] = {
        {"the watermark text",
         [](CliBatchPlanTest& t) {
             IniFile ini(t.config());
             ini.writeString("Settings", "text", "Anders");
             ini.save();
         },
         2},
        {"the graphic's pixels",
         [](CliBatchPlanTest& t) {
             // The configured path stays the same and the file behind it changes, so this is
             // noticed only if the fingerprint covers the graphic's pixels.
             writeBytes(t.dir.filePath("logo.png"), readBytes(pathForTestFile("grey_8bit.png")));
         },
         2},
        {"the running number and a window's place",
         [](CliBatchPlanTest& t) {
             IniFile ini(t.config());
             ini.writeString("Settings", "lfdnr", "500");
             ini.writeString("MainWindow Section", "top", "300");
             ini.save();
         },
         -1},
        {"no end line",
         [](CliBatchPlanTest& t) {
             QByteArray bytes = readBytes(t.plan());
             // Dropping the final line break first makes lastIndexOf find the one before the last
             // line: \"a\\nb\\nend\\n\" becomes \"a\\nb\\n\". Without it the search would hit the
             // final break and nothing would be cut.
             bytes.chop(1);
             bytes.truncate(bytes.lastIndexOf('\n') + 1);
             writeBytes(t.plan(), bytes);
         },
         2},
        {"an entry left out",
         [](CliBatchPlanTest& t) {
             QByteArray bytes = readBytes(t.plan());
             // Finds the line that starts with position 3. Removal begins after the preceding line
             // break and takes in the line's own: with at = 10 and the next break at 30, the 20
             // bytes from 11 to 30 go, and the neighbouring lines stay whole.
             const qsizetype at = bytes.indexOf("\n3\t");
             bytes.remove(at + 1, bytes.indexOf('\n', at + 1) - at);
             writeBytes(t.plan(), bytes);
         },
         2},
        {"another version",
         [](CliBatchPlanTest& t) {
             writeBytes(t.plan(),
                        readBytes(t.plan()).replace("tessarin-plan 1", "tessarin-plan 9"));
         },
         2},
        {"no plan", [](CliBatchPlanTest& t) { QFile::remove(t.plan()); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(false);
        {
            // The block ends this object before the row's change opens the same file through
            // another one.
            IniFile ini(config());
            ini.writeString("Settings", "showpic", "1");
            ini.writeString("Settings", "picfile.name", dir.filePath("logo.png"));
            ini.save();
        }
        // Written anew for each row, which undoes the row that swaps the graphic. The plan is
        // remade for the same reason, as some rows cut or delete it.
        writeBytes(dir.filePath("logo.png"), readBytes(pathForTestFile("Scan.png")));
        ASSERT_EQ(makePlan().status, 0);
        c.change(*this);
        const CliResult r = shard("0/2");
        if (c.status == 2) {
            EXPECT_EQ(r.status, 2) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_FALSE(r.err.isEmpty());
            EXPECT_FALSE(QDir(out()).exists() && !QDir(out()).isEmpty()) << "a file was written";
        } else {
            EXPECT_LE(r.status, 1) << r.err.toStdString();
            // Positions 0, 2, 4, 6 and 8 of nine.
            EXPECT_EQ(r.out.count('\n'), 5) << r.out.toStdString();
        }
    }
}

TEST_F(CliBatchPlanTest, WrongUsesOfThePlanOptionsExitWithTwo) {
    configure(false);
    // A valid plan exists first, so that the rows naming it are refused for their options and not
    // for a missing file.
    ASSERT_EQ(makePlan().status, 0);
    // The \"auto/2\" row counts on the fixture having unset the engine variables; with one of them
    // set to 0 or 1 it would be a valid shard.
    const QStringList cases[] = {
        {"batch", "--from-plan", plan()},
        {"batch", "--from-plan", plan(), "--shard", "2/2"},
        {"batch", "--from-plan", plan(), "--shard", "auto/2"},
        {"batch", "--from-plan", plan(), "--shard", "0/2", "--search", src()},
        {"batch", "--from-plan", plan(), "--shard", "0/2", "mehr"},
        {"batch", "--shard", "0/2"},
        {"batch", "--search", src(), "--plan", plan(), "--jobs", "2"},
        {"batch", "--merge-logs", plan()},
        {"batch", "--merge-logs", plan(), dir.filePath("fehlt.log")},
    };
    for (const QStringList& args : cases) {
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }

    // Names after the pictures' metadata are not known before the pictures are loaded.
    for (const char* key : {"newfilename", "thumb.prefix"}) {
        configure(false);
        IniFile ini(config());
        // The two name patterns live in different sections, newfilename in the wizard's and
        // thumb.prefix in the general one.
        ini.writeString(qstrcmp(key, "newfilename") == 0 ? "Wizard Section" : "Settings", key,
                        "%DATEI%_%exifmodell%");
        ini.save();
        // The plan made at the start of the test, still there in the first round, would otherwise
        // make the check that no plan was written fail.
        QFile::remove(plan());
        const CliResult r = makePlan();
        EXPECT_EQ(r.status, 2) << key;
        EXPECT_TRUE(r.err.contains("EXIF- oder IPTC-Daten")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(plan()));
    }
}

} // namespace
