// The command-line tool's runs as a whole: the configuration's lock, the running number
// written back as it is used, stop signals, and the options that name files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "CliTestSupport.h"
#include "TestSupport.h"
#include "core/AtomicFile.h"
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

// A program folder with a batch configuration that names its results by the running
// number, a search folder of pictures and an output folder.
class CliRunTest : public ::testing::Test {
protected:
    ProgramFolderFixture program;
    QTemporaryDir dir;
    // The full path. The command lines pass only "Lauf.ini", and the message of a busy run names
    // this path, so the tool finds the bare name in the program folder.
    QString config;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only the search folder is made; the output folder is left to the run, and until then
        // results() is empty.
        QDir().mkpath(search());
        config = program.file(QStringLiteral("Lauf.ini"));
        IniFile ini(config);
        // For p03.jpg and number 7 this gives p03_7.jpg; numbersOf relies on the underscore before
        // the number.
        ini.writeString("Wizard Section", "newfilename", "%DATEI%_%LFDNR%");
        ini.writeString("Wizard Section", "useorgstructure", "0");
        // The stored number is the last one handed out, so the first result after 0 gets 1.
        ini.writeString("Settings", "lfdnr", "0");
        ini.writeString("Settings", "showpic", "0");
        ini.save();
    }

    QString search() const { return dir.filePath(QStringLiteral("Bilder")); }
    QString output() const { return dir.filePath(QStringLiteral("Ausgabe")); }

    // count pictures; large ones take long enough to stop a run in the middle.
    void addPictures(int count, bool large) {
        QByteArray bytes = readBytes(pathForTestFile(QStringLiteral("Foto.jpg")));
        if (large) {
            QImage image(2400, 1800, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            const QString file = dir.filePath(QStringLiteral("gross.png"));
            ASSERT_TRUE(image.save(file));
            bytes = readBytes(file);
        }
        // All pictures have the same bytes and differ only in name, p00 to p11 for twelve. Two
        // digits keep the order by name the same as the order by number.
        for (int i = 0; i < count; ++i)
            writeBytes(QStringLiteral("%1/p%2.%3")
                           .arg(search())
                           .arg(i, 2, 10, QLatin1Char('0'))
                           .arg(QLatin1String(large ? "png" : "jpg")),
                       bytes);
    }

    QStringList batchArguments() const {
        return {QStringLiteral("batch"),
                QStringLiteral("--config"),
                QStringLiteral("Lauf.ini"),
                QStringLiteral("--search"),
                search(),
                QStringLiteral("--output"),
                output()};
    }

    void start(QProcess& process) const {
        process.start(QStringLiteral(TESSARIN_CLI_PATH), batchArguments());
        // ASSERT returns from this helper only; the test that called it goes on and fails at its
        // own waits.
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    QStringList results() const { return QDir(output()).entryList(QDir::Files, QDir::Name); }

    // Waits until the output folder holds count results (or the run ends).
    void waitForResults(QProcess& process, int count) const {
        // Looks every 5 ms and gives up after 120 seconds. Returning is therefore no proof that
        // count results exist.
        QElapsedTimer clock;
        clock.start();
        while (results().size() < count && process.state() == QProcess::Running &&
               clock.elapsed() < 120000)
            QThread::msleep(5);
    }

    // Opens the file anew on each call, so the number is the one the run left on disk. The
    // fallback -1 cannot be taken for a stored 0.
    qint32 storedNumber() const { return IniFile(config).readInteger("Settings", "lfdnr", -1); }
};

// The numbers in the results' names ("p03_7.jpg" gives 7).
QList<int> numbersOf(const QStringList& names) {
    QList<int> numbers;
    // Tied to the end of the name, so digits in the picture's own name are not taken. A name that
    // does not match gives an empty capture and thus 0, which oneTo never holds.
    static const QRegularExpression pattern(QStringLiteral("_(\\d+)\\.jpg$"));
    for (const QString& name : names)
        numbers << pattern.match(name).captured(1).toInt();
    // Sorted as numbers: by name p00_11 comes before p01_2, and the order in which two runs took
    // their turns does not matter.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The counterpart to numbersOf: a number used twice, left out or out of range makes the two lists
// differ.
QList<int> oneTo(int n) {
    QList<int> numbers;
    for (int i = 1; i <= n; ++i)
        numbers << i;
    return numbers;
}

TEST_F(CliRunTest, TwoRunsAtOnceHandOutEveryNumberOnce) {
    addPictures(10, false);
    QProcess first;
    QProcess second;
    start(first);
    start(second);
    // Either run may get the lock first, so both are held to the same result: status 0 and ten
    // pictures done.
    for (QProcess* p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p->readAllStandardOutput()).count(QStringLiteral("\nOK - ")),
                  10);
    }
    // Both runs read the same ten pictures and write to one folder; each picture ends up there
    // twice, under two numbers.
    EXPECT_EQ(numbersOf(results()), oneTo(20));
    EXPECT_EQ(storedNumber(), 20);
}

TEST_F(CliRunTest, ARunThatWillNotWaitEndsWithThree) {
    addPictures(1, false);
    // Another run: the lock held here.
    const int fd = ::open(QFile::encodeName(config).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file, so it shuts out the tool's process until fd is
    // closed. A descriptor opened for reading is enough for LOCK_EX.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const CliResult busy = runCli(batchArguments() << QStringLiteral("--no-wait"));
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.err, QStringLiteral("Die Konfiguration \"%1\" wird gerade von einem anderen "
                                       "Lauf benutzt.\n")
                            .arg(config));
    // The run is turned away before its first picture, not after it.
    EXPECT_TRUE(results().isEmpty());
    // --keep-number writes nothing back and needs no lock.
    EXPECT_EQ(runCli(batchArguments() << QStringLiteral("--keep-number")).status, 0);
    ::close(fd);
    const CliResult free = runCli(batchArguments() << QStringLiteral("--no-wait"));
    EXPECT_EQ(free.status, 0) << free.err.toStdString();
    // One and not two: the --keep-number run left the stored 0 as it was, so this run counts from
    // 0 again.
    EXPECT_EQ(storedNumber(), 1);
}

TEST_F(CliRunTest, ARunKilledAfterItsThirdPictureNeverHandsANumberOutAgain) {
    addPictures(12, true);
    struct Case {
        int signal;
        int status; // the exit status; -1: killed outright
    };
    // SIGKILL cannot be caught, so it leaves no exit status to check. The other two must end the
    // run in order, with 128 plus the signal's number: 143 for SIGTERM, 130 for SIGINT.
    const Case cases[] = {{SIGKILL, -1}, {SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT}};
    for (const Case& c : cases) {
        // Every case starts with no results and the number 0; only then can the count of files be
        // compared with the stored number.
        QDir(output()).removeRecursively();
        IniFile::writeSingleValue(config, "Settings", "lfdnr", "0");
        QProcess run;
        start(run);
        waitForResults(run, 3);
        ASSERT_EQ(run.state(), QProcess::Running) << "the run ended before its third picture";
        ::kill(pid_t(run.processId()), c.signal);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QStringList before = results();
        // Fewer than all twelve proves that the signal stopped the run in the middle.
        EXPECT_LT(before.size(), 12) << c.signal;
        if (c.status >= 0) {
            // The file in hand is finished, its line logged, the number stored.
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << c.signal;
            EXPECT_EQ(run.exitCode(), c.status) << c.signal;
            EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).count("\nOK - "),
                      before.size())
                << c.signal;
            // After a signal that can be caught the two agree exactly; the looser bounds below are
            // for SIGKILL.
            EXPECT_EQ(storedNumber(), before.size()) << c.signal;
        }
        // Every number stored is used at most once: at worst one is skipped.
        EXPECT_GE(storedNumber(), before.size()) << c.signal;
        // The number has to be stored before its result appears. Killed between the two steps, a
        // run with 3 results has stored 4, and 4 is skipped. A stored 2 would make the next run
        // hand out 3 a second time.
        EXPECT_LE(storedNumber(), before.size() + 1) << c.signal;
        // The first run's results are kept by name and content, as the file count alone would not
        // show a file that was replaced.
        std::map<QString, QByteArray> written;
        for (const QString& name : before)
            written[name] = readBytes(QDir(output()).filePath(name));

        const CliResult again = runCli(batchArguments());
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        // The second run starts with the first picture again and adds twelve files: 3 earlier
        // results make 15. Had it begun at 1 again, it would have met the existing p00_1.jpg.
        EXPECT_EQ(results().size(), before.size() + 12) << c.signal;
        for (const auto& [name, bytes] : written)
            EXPECT_EQ(readBytes(QDir(output()).filePath(name)), bytes) << name.toStdString();
    }
}

TEST_F(CliRunTest, AClosedPipeEndsTheRunWithTheNumberStored) {
    addPictures(3, false);
    QProcess run;
    // With a file as standard output QProcess makes no pipe of its own for it; the modifier below
    // then puts the broken pipe in its place.
    run.setStandardOutputFile(QProcess::nullDevice());
    // A pipe whose reader is gone: every write to it raises SIGPIPE.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // Runs in the child between fork and exec, where only async-signal-safe calls such as dup2 are
    // allowed.
    run.setChildProcessModifier([&] { ::dup2(pipeEnds[1], 1); });
    start(run);
    ASSERT_TRUE(run.waitForFinished(120000));
    ::close(pipeEnds[1]);
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    // Status 141, that is 128 + 13, with a normal exit: the tool handled the signal and ended by
    // itself. Death by the signal would be reported as a crash.
    EXPECT_EQ(run.exitCode(), 128 + SIGPIPE);
    // All three pictures are finished although none of their log lines could be delivered.
    EXPECT_EQ(results().size(), 3);
    EXPECT_EQ(storedNumber(), 3);
}

TEST_F(CliRunTest, NoCommandReplacesItsPicture) {
    const QString picture = dir.filePath(QStringLiteral("Haus.jpg"));
    writeBytes(picture, readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))));
    const QByteArray original = readBytes(picture);
    // A symbolic link to the same picture: its name differs, so comparing names alone would not
    // notice that the output is the input.
    ASSERT_TRUE(QFile::link(picture, dir.filePath(QStringLiteral("Verweis.jpg"))));
    struct Case {
        const char* protectedName; // for protect: the name pattern, "" for compose
        const char* thumbnail;     // for protect: the thumbnail pattern
        const char* output;        // for compose
    };
    // For Haus.jpg the pattern "%DATEI%" gives Haus again, the picture itself. In the last case
    // both patterns give Haus_neu, so it is the protected picture that the thumbnail would
    // replace.
    const Case cases[] = {
        {"", nullptr, "Haus.jpg"},
        {"", nullptr, "Verweis.jpg"},
        {"%DATEI%", "%DATEI%_thumb", nullptr},
        {"%DATEI%_neu", "%DATEI%_neu", nullptr}, // the thumbnail over its picture
    };
    for (const Case& c : cases) {
        IniFile ini(config);
        ini.writeString("Settings", "useuserprefix", "1");
        ini.writeString("Settings", "newprotectedname", QString::fromLatin1(c.protectedName));
        ini.writeString("Settings", "saveasorg", "1");
        ini.writeString("Settings", "createthumbnails.single", c.thumbnail ? "1" : "0");
        // Without a thumbnail pattern the pointer is null, which fromLatin1 turns into a null
        // string.
        ini.writeString("Settings", "thumb.prefix", QString::fromLatin1(c.thumbnail));
        ini.save();
        // A case with an output runs compose, one without runs protect.
        const CliResult r = c.output ? runCli({"compose", "--config", "Lauf.ini", picture,
                                               dir.filePath(QLatin1String(c.output))})
                                     : runCli({"protect", "--config", "Lauf.ini", picture});
        EXPECT_EQ(r.status, 1) << c.protectedName << c.output;
        // The refusals are worded differently, so either phrase will do.
        EXPECT_TRUE(r.err.contains(QStringLiteral("wird nicht")) ||
                    r.err.contains(QStringLiteral("nicht ersetzt")))
            << r.err.toStdString();
        // The status alone would not show a picture that was replaced before the error was
        // reported.
        EXPECT_EQ(readBytes(picture), original) << c.protectedName << c.output;
    }
}

// A pipe and a link to a device named like pictures: the run neither waits on the pipe nor
// reads the device, reports both as files it cannot load and protects the real picture.
TEST_F(CliRunTest, PipesAndDevicesInTheSearchFolderAreReportedAndTheRunGoesOn) {
    addPictures(1, false);
    // Nobody writes to this pipe, so opening it for reading in the usual way would block for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(search() + QStringLiteral("/pipe.jpg")).constData(), 0600),
              0);
    // Reading /dev/zero never reaches an end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), search() + QStringLiteral("/zero.jpg")));
    const CliResult r = runCli(batchArguments());
    const QString log = r.out + r.err;
    for (const char* name : {"pipe.jpg", "zero.jpg"}) {
        // The class [^\n]* keeps the match within one line, so the error and the name must stand
        // together; escape() makes the dot literal.
        const QRegularExpression line(QStringLiteral("Fehler: Datei laden[^\\n]*%1")
                                          .arg(QRegularExpression::escape(QLatin1String(name))));
        EXPECT_TRUE(line.match(log).hasMatch()) << name << "\n" << log.toStdString();
    }
    // Only the real picture has a result; the two failures leave no file behind.
    EXPECT_EQ(results(), QStringList({QStringLiteral("p00_1.jpg")})) << log.toStdString();
}

TEST_F(CliRunTest, OptionsThatNameFilesAndFoldersAreChecked) {
    addPictures(1, false);
    writeBytes(dir.filePath(QStringLiteral("datei.txt")), "x");
    struct Case {
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {{"batch", "--search", dir.filePath("fehlt")}, 2},
        {{"batch", "--search", dir.filePath("datei.txt")}, 2},
        // "--" ends the options: "--x.jpg" is a picture, missing, not an unknown option.
        {{"protect", "--config", "Lauf.ini", "--", "--x.jpg"}, 1},
        {{"protect", "--config", "Lauf.ini", "--x.jpg"}, 2},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.join(' ').toStdString() << r.err.toStdString();
        // The prefix belongs to usage errors alone: it must be there with status 2 and must be
        // missing with status 1.
        EXPECT_EQ(r.err.startsWith(QStringLiteral("tessarin-cli: ")), c.status == 2)
            << r.err.toStdString();
    }
}

TEST_F(CliRunTest, DatesAreGermanWhateverTheLocaleAndNamesKeepTheirBytes) {
    addPictures(1, false);
    // A name that is not UTF-8, with a line break.
    const QByteArray raw = QFile::encodeName(search()) + "/Bild\xE9\nneu.jpg";
    // A lone byte 0xE9 is not valid UTF-8 and would be lost in Qt's own decoding, so the name goes
    // through decodeFileName.
    writeFileAtomically(decodeFileName(raw),
                        readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))));
    // The date takes the place of the running number, so both locales must give the same names.
    IniFile::writeSingleValue(config, "Wizard Section", "newfilename", "%DATEI%_%DATUM%");
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        // The names are the same in both rounds, so results of the first could pass for those of
        // the second.
        QDir(output()).removeRecursively();
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG and the other locale variables, so an outer setting cannot decide
        // the round.
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        environment.insert(QStringLiteral("LANG"), QLatin1String(locale));
        run.setProcessEnvironment(environment);
        start(run);
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const QByteArray out = run.readAllStandardOutput();
        // One line for the name, its bytes as escapes.
        EXPECT_TRUE(
            out.contains("\nOK - " + QFile::encodeName(search()) + "/Bild\\xE9\\nneu.jpg\n"))
            << out.toStdString();
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yy"));
        // The filter leaves out the other picture's result, whose name is checked by its bytes
        // below.
        EXPECT_EQ(results().filter(QStringLiteral("p00")), QStringList({"p00_" + today + ".jpg"}))
            << locale;
        // The line break of the name's value becomes "_" in the result's name.
        const QByteArray written =
            QFile::encodeName(output()) + "/Bild\xE9_neu_" + today.toLatin1() + ".jpg";
        EXPECT_TRUE(isRegularFilePath(decodeFileName(written))) << locale;
        ::unlink(written.constData());
    }
    ::unlink(raw.constData());
}

} // namespace
