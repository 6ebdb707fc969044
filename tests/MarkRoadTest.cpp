// The invisible mark on the road of a picture (every writer, the running number, the lossless
// road's fall-back), the publication log, and tessarin-cli's detect command.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "MarkTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "output/ProtectRoad.h"
#include "output/PublicationLog.h"
#include "output/SavePicture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "settings/WatermarkSettings.h"
#include "watermark/InvisibleMark.h"

using namespace tessarin;
using tessarin::test::QuietSettings;
using tessarin::test::readBytes;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

// Built on the first call and shared by the tests that follow, so its pixels serve both as input
// and as the unmarked reference. It is handed out const: whoever marks it takes a QImage copy,
// which detaches on the first write and leaves this one as it was.
const QImage& photo() {
    static const QImage picture = marktest::scenePicture(1600, 1067, 21);
    return picture;
}

// The default pattern repeats the one the settings themselves start with, so a test that passes no
// pattern sees what a user gets after merely switching the mark on.
struct MarkSettings : QuietSettings {
    explicit MarkSettings(const QString& id = QStringLiteral("TS-%LFDNR%")) {
        set("mark.invisible", true);
        set("mark.id", id);
    }
};

// Goes through the file on the disk and the program's own loader, so a check on the result covers
// encoding and decoding too, not just the pixels in memory.
QImage readBack(const QString& path) {
    return loadPicture(path).picture.bitmap();
}

TEST(MarkSettings, TheKeysKeepTodaysOutputsUntilSwitchedOn) {
    const QuietSettings defaults;
    // Switched off means no pattern at all, which differs from an empty pattern: with the mark on,
    // an empty one is refused, as the identifier cases further down show.
    const WriterOptions off = readWriterOptions(defaults);
    EXPECT_FALSE(off.markPattern);
    EXPECT_TRUE(off.publicationLog.isEmpty());
    EXPECT_EQ(defaults.text("mark.id"), QStringLiteral("TS-%LFDNR%"));
    EXPECT_EQ(defaults.integer("mark.strength"), MarkStrengthDefault);

    MarkSettings on(QStringLiteral("AB"));
    on.set("mark.strength", 9);
    const WriterOptions options = readWriterOptions(on);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(options.markPattern);
    EXPECT_EQ(*options.markPattern, QStringLiteral("AB"));
    EXPECT_EQ(options.markStrength, 9);
    // The strength's range is the control's.
    on.set("mark.strength", 42);
    // A value beyond the range is pulled to its end and not refused: 42 comes back as 10.
    EXPECT_EQ(on.integer("mark.strength"), 10);
}

TEST(MarkSettings, TheLosslessRoadGivesWayToTheMark) {
    QuietSettings settings;
    settings.set("jpeg.lossless", true);
    // The road is checked with the lossless setting alone first, so that the change after the next
    // line can only come from the mark.
    EXPECT_EQ(losslessSettingsRoad(settings), LosslessRoad::Taken);
    settings.set("mark.invisible", true);
    EXPECT_EQ(losslessSettingsRoad(settings), LosslessRoad::WholePicture);
    // The setting jpeg.lossless is still true here; the writer's options are what drop it once the
    // mark is on.
    EXPECT_FALSE(readWriterOptions(settings).lossless);
}

// Every writer gets the mark, from the pixels it writes: read back from the file.
TEST(MarkRoad, EveryWriterCarriesTheMark) {
    QTemporaryDir dir;
    // The list mixes lossy formats with GIF, whose palette holds at most 256 colours, so the mark
    // has to outlast compression as well as colour reduction.
    const char* formats[] = {"JPG", "PNG", "BMP", "TIF", "WEBP", "GIF"};
    for (const char* format : formats) {
        MarkSettings settings(QStringLiteral("W-%LFDNR%"));
        settings.set("lfdnr", 41);
        Picture picture(photo());
        // The writer counts this variable up before it puts the number into the identifier: from
        // 41 it becomes 42, and the mark reads W-42. It is declared inside the loop, so each
        // format starts again at 41.
        qint32 number = 41;
        const QString file =
            dir.filePath(QStringLiteral("out.") + QString::fromLatin1(format).toLower());
        ASSERT_EQ(writePictureFile(QLatin1String(format), picture, nullptr, QString(), file,
                                   QStringLiteral("out"), settings, number),
                  file);
        EXPECT_EQ(number, 42) << format;
        // The caller's picture stays as it was: the mark goes on a copy.
        EXPECT_EQ(picture.bitmap(), photo()) << format;
        EXPECT_EQ(detectInvisibleMark(readBack(file)).identifier, QStringLiteral("W-42")) << format;
    }
}

// Placeholders in small letters come out in capitals; what cannot be an identifier stops
// the output before anything is written.
TEST(MarkRoad, TheIdentifierIsExpandedAndChecked) {
    QTemporaryDir dir;
    // The number starts at 7 and is raised before use, so the first placeholder gives 8. Each
    // further placeholder takes the next number, hence 89 for two in a row. The refused ones are
    // an expansion of eleven characters (TOO-LONG-80), one with a space, one with an umlaut and an
    // empty one.
    const struct {
        const char* pattern;
        const char* identifier; // empty: refused
    } cases[] = {
        {"%DATEI%-%LFDNR%", "OUT-8"},
        {"x%lfdnr%y", "X8Y"},
        {"%LFDNR%%LFDNR%", "89"},
        {"TOO-LONG-%LFDNR%0", ""},
        {"Bild %LFDNR%", ""},
        {"ÄRGER", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        MarkSettings settings(QString::fromUtf8(c.pattern));
        Picture picture(photo());
        qint32 number = 7;
        const QString file = dir.filePath(QStringLiteral("out.png"));
        // All cases share one file name. Without the removal a file left by an earlier accepted
        // case would make a refused one look as if it had been written.
        QFile::remove(file);
        if (*c.identifier) {
            writePictureFile(QStringLiteral("PNG"), picture, nullptr, QString(), file,
                             QStringLiteral("out"), settings, number);
            EXPECT_EQ(detectInvisibleMark(readBack(file)).identifier, QLatin1String(c.identifier))
                << c.pattern;
        } else {
            try {
                writePictureFile(QStringLiteral("PNG"), picture, nullptr, QString(), file,
                                 QStringLiteral("out"), settings, number);
                // Reached only when the writer did not throw. ADD_FAILURE records the failure and
                // goes on, so the check for the file below still runs.
                ADD_FAILURE() << c.pattern << " was taken";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Failed);
                // Only the beginning is compared, which leaves the rest of the message free to
                // differ from case to case.
                EXPECT_TRUE(e.text().startsWith(QStringLiteral("Die unsichtbare Kennung")))
                    << e.text().toStdString();
            }
            // The identifier has to be settled before the file is opened, or a refusal would leave
            // an empty or half-written output behind.
            EXPECT_FALSE(QFile::exists(file)) << c.pattern;
        }
    }
}

// A source loaded in part for the lossless road is completed before the mark: the whole
// picture carries it, not only where the watermark was drawn.
TEST(MarkRoad, APictureLoadedInPartIsMarkedWhole) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    ASSERT_TRUE(photo().save(source, "JPG", 92));
    ProtectedPicture p = loadProtection(source, {true, true, {}, {}});
    // The precondition of the whole test: with a source loaded completely, the checks below would
    // pass without the completion ever having run.
    ASSERT_TRUE(p.partial);
    // The pattern has no placeholder, so the running number has no influence on the identifier.
    MarkSettings settings(QStringLiteral("PART"));
    const WriterOptions options = readWriterOptions(settings);
    qint32 number = 0;
    const OutputSource out = outputSource(p);
    const QString file = dir.filePath(QStringLiteral("out.jpg"));
    // Preparing comes first and takes the running number; writing then gets the prepared result
    // with the same source and options.
    writeOutput(
        prepareOutput(out, {file, QStringLiteral("JPG"), QStringLiteral("out")}, options, number),
        out, options);
    const QImage written = readBack(file);
    // Finding the identifier is not enough, as it might be read from a part of the picture, so the
    // likeness to the photo is measured too. By the usual definition for 8-bit values, 30 dB is a
    // mean squared error of about 65, roughly 8 steps per value; large grey areas would fall far
    // below that.
    EXPECT_EQ(detectInvisibleMark(written).identifier, QStringLiteral("PART"));
    // Far from any drawing the pixels are the photo's (and its mark), not the unloaded grey.
    EXPECT_GE(marktest::psnr(photo(), written), 30.0);
}

TEST(PublicationLog, LinesAreCsvThatNoSpreadsheetRunsAndNoPathBreaks) {
    // A fixed offset of 3600 seconds, written as +01:00, keeps the expected lines independent of
    // the time zone of the machine.
    const QDateTime time(QDate(2027, 1, 3), QTime(14, 5, 9), Qt::OffsetFromUTC, 3600);
    // The first byte is zero on purpose: it must appear as 00 in the line and not be dropped.
    const QByteArray digest = QByteArray::fromHex("00ff10");
    // A comma or a quote puts the field in quotes, with inner quotes doubled. A leading =, + or -
    // gets an apostrophe in front and quotes around it, so a spreadsheet takes it as text. Line
    // breaks and tabs turn into question marks, which keeps one entry on one line. An empty
    // identifier stays an empty field.
    const struct {
        const char* source;
        const char* output;
        const char* id;
        const char* line;
    } cases[] = {
        {"/f/a.jpg", "/f/b.jpg", "TS-1",
         "2027-01-03T14:05:09+01:00,/f/a.jpg,/f/b.jpg,00ff10,TS-1,17\n"},
        {"/f/a,b.jpg", "/f/\"q\".jpg", "",
         "2027-01-03T14:05:09+01:00,\"/f/a,b.jpg\",\"/f/\"\"q\"\".jpg\",00ff10,,17\n"},
        {"=cmd|x", "+1", "-A", "2027-01-03T14:05:09+01:00,\"'=cmd|x\",\"'+1\",00ff10,\"'-A\",17\n"},
        {"/f/line\nbreak.jpg", "/f/tab\there", "X",
         "2027-01-03T14:05:09+01:00,/f/line?break.jpg,/f/tab?here,00ff10,X,17\n"},
    };
    for (const auto& c : cases) {
        const PublicationEntry e{time,   QString::fromUtf8(c.source), QString::fromUtf8(c.output),
                                 digest, QString::fromUtf8(c.id),     17};
        EXPECT_EQ(publicationLogLine(e), QByteArray(c.line)) << c.source;
    }
}

// The road appends a line for every written output, the header once; the digest is that of
// the file on the disk.
TEST(PublicationLog, EveryWrittenOutputAppendsItsLine) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("Veröffentlicht.csv"));
    MarkSettings settings;
    settings.set("mark.log", log);
    Picture picture(photo());
    qint32 number = 4;
    const QStringList files = {dir.filePath(QStringLiteral("a.jpg")),
                               dir.filePath(QStringLiteral("b.png"))};
    // The counter is passed on from call to call: 4 becomes 5 for the first file and 6 for the
    // second. The source path names no file in the folder; the picture comes from memory.
    writePictureFile(QStringLiteral("JPG"), picture, nullptr,
                     dir.filePath(QStringLiteral("src.jpg")), files[0], QStringLiteral("a"),
                     settings, number);
    writePictureFile(QStringLiteral("PNG"), picture, nullptr, QString(), files[1],
                     QStringLiteral("b"), settings, number);
    const QList<QByteArray> lines = readBytes(log).split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two lines, the empty rest
    // Splitting took the line break away, so it is added again before the comparison with the
    // header.
    EXPECT_EQ(lines[0] + '\n', publicationLogHeader());
    for (int i = 0; i < 2; ++i) {
        // A plain split is enough because no field here is expected to hold a comma; the count of
        // six also guards the indexes below.
        const QList<QByteArray> fields = lines[i + 1].split(',');
        ASSERT_EQ(fields.size(), 6) << lines[i + 1].constData();
        // The time is the clock's, so it is only checked to be a readable ISO date.
        EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(fields[0]), Qt::ISODate).isValid());
        EXPECT_EQ(fields[2], QFileInfo(files[i]).absoluteFilePath().toUtf8());
        // Hashed afresh from the finished file, so a digest taken before the last byte was written
        // would not match.
        EXPECT_EQ(
            fields[3],
            QCryptographicHash::hash(readBytes(files[i]), QCryptographicHash::Sha256).toHex());
        // For i = 0 and 1 this gives TS-5 and TS-6, and the last field carries the same number as
        // the identifier.
        EXPECT_EQ(fields[4], QByteArray("TS-") + QByteArray::number(5 + i));
        EXPECT_EQ(fields[5], QByteArray::number(5 + i));
    }
    // Without the mark the identifier stays empty, the line is written all the same.
    settings.set("mark.invisible", false);
    // With no identifier to expand, the number is not raised: the line ends with an empty field
    // and the 6 of the output before. Five parts after splitting also show that the header was not
    // written again.
    writePictureFile(QStringLiteral("BMP"), picture, nullptr, QString(),
                     dir.filePath(QStringLiteral("c.bmp")), QStringLiteral("c"), settings, number);
    const QList<QByteArray> more = readBytes(log).split('\n');
    ASSERT_EQ(more.size(), 5);
    EXPECT_TRUE(more[3].endsWith(",,6")) << more[3].constData();
}

// Two ways to fail: the log's folder does not exist, or the path is itself a folder. The message
// must name the path that was asked for.
TEST(PublicationLog, ALogThatCannotBeWrittenIsReportedByName) {
    QTemporaryDir dir;
    const QString inFolder = dir.filePath(QStringLiteral("missing/log.csv"));
    const QString isFolder = dir.path();
    for (const QString& log : {inFolder, isFolder}) {
        try {
            appendPublicationLog(log, {QDateTime::currentDateTime(), {}, {}, {}, {}, 1});
            ADD_FAILURE() << log.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::WriteFailed);
            EXPECT_EQ(e.text(), publicationLogText(log));
        }
    }
    // An absolute path is kept as it is, a relative one is made absolute; which folder it is put
    // in is left open here.
    EXPECT_EQ(publicationLogFile(QStringLiteral("/abs/log.csv")), QStringLiteral("/abs/log.csv"));
    EXPECT_TRUE(publicationLogFile(QStringLiteral("log.csv")).endsWith(QStringLiteral("/log.csv")));
    EXPECT_TRUE(QFileInfo(publicationLogFile(QStringLiteral("log.csv"))).isAbsolute());
}

} // namespace

namespace {

// detect: one line a picture, the identifier or "-", status 0 only when every picture held
// a mark; --verbose adds the confidence; a file that cannot be read is "-" with its error.
TEST(CliDetect, PrintsEachPicturesIdentifierAndSaysWhetherAllHadOne) {
    QTemporaryDir dir;
    QImage marked = photo();
    // Marks the copy in place; photo() stays unmarked and serves as the plain picture below.
    embedInvisibleMark(marked, QStringLiteral("CLI-1"), MarkStrengthDefault);
    const QString a = dir.filePath(QStringLiteral("a.jpg"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(marked.save(a, "JPG", 80));
    ASSERT_TRUE(marked.save(b, "PNG"));
    ASSERT_TRUE(photo().save(plain, "JPG", 80));
    // The first four bytes are those of a JPEG file, so the file looks like one at its start and
    // fails only when it is decoded.
    writeBytes(broken, QByteArray("\xff\xd8\xff\xe0 not a picture"));

    const auto all = runCli({QStringLiteral("detect"), a, b});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.outLines(),
              QStringList({a + QStringLiteral("\tCLI-1"), b + QStringLiteral("\tCLI-1")}));

    const auto some = runCli({QStringLiteral("detect"), a, plain});
    // One picture without a mark is enough for status 1, though the other one was found and
    // printed.
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.outLines(),
              QStringList({a + QStringLiteral("\tCLI-1"), plain + QStringLiteral("\t-")}));

    const auto verbose = runCli({QStringLiteral("detect"), QStringLiteral("--verbose"), a, plain});
    ASSERT_EQ(verbose.outLines().size(), 2);
    const QStringList found = verbose.outLines()[0].split(QLatin1Char('\t'));
    ASSERT_EQ(found.size(), 3);
    // The third column is the confidence: above 0.5 for the marked picture, exactly 0.00 for the
    // plain one.
    EXPECT_GT(found[2].toDouble(), 0.5);
    EXPECT_EQ(verbose.outLines()[1], plain + QStringLiteral("\t-\t0.00"));

    const auto bad =
        runCli({QStringLiteral("detect"), broken, dir.filePath(QStringLiteral("none.jpg"))});
    EXPECT_EQ(bad.status, 1);
    // Neither the damaged nor the absent file stops the run: each still gets its line in the
    // output and one line in the error stream.
    EXPECT_EQ(bad.outLines().size(), 2);
    EXPECT_EQ(bad.err.count(QLatin1Char('\n')), 2) << bad.err.toStdString();

    // No picture given is a wrong call and has its own status, 2, apart from the 1 for a mark not
    // found.
    EXPECT_EQ(runCli({QStringLiteral("detect")}).status, 2);
}

} // namespace

namespace {

// The batch with several jobs gives the pictures the identifiers, the files and the log lines
// of one job: the identifier's numbers are handed out in list order like the text's.
TEST(CliBatchMark, SeveralJobsMarkAndLogAsOneJob) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    // Each picture has its own width, from 900 to 1050, and its own content, so files exchanged
    // between jobs could not pass as equal.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(marktest::scenePicture(900 + 50 * i, 600, 40 + unsigned(i))
                        .save(dir.filePath(QStringLiteral("src/p%1.jpg").arg(i)), "JPG", 90));
    // Index 0 holds the run with one job, index 1 the run with three.
    QMap<QString, QByteArray> filesOf[2];
    QStringList logOf[2];
    const int jobs[] = {1, 3};
    for (int run = 0; run < 2; ++run) {
        const QString out = dir.filePath(QStringLiteral("out%1/").arg(jobs[run]));
        // Each run has its own log and output folder. The log is appended to, so a shared one
        // would mix the lines of both runs.
        const QString log = dir.filePath(QStringLiteral("log%1.csv").arg(jobs[run]));
        // The text drawn on the picture uses the running number as well as the identifier, so both
        // draw on it in the same run. The three-argument arg() replaces all place markers in one
        // pass, so a path is not searched for markers again.
        writeBytes(dir.filePath(QStringLiteral("B.ini")),
                   QStringLiteral("[Settings]\nmark.invisible=1\nmark.id=B-%LFDNR%\nmark.log=%1\n"
                                  "showtext=1\ntext=Foto %LFDNR%\nshowpic=0\n"
                                  "[Wizard Section]\nsearchpath=%2/\nsavefolder=%3\n"
                                  "useorgstructure=0\n")
                       .arg(log, dir.filePath(QStringLiteral("src")), out)
                       .toUtf8());
        const auto result =
            runCli({QStringLiteral("--program-dir"), dir.path(), QStringLiteral("batch"),
                    QStringLiteral("--config"), QStringLiteral("B.ini"), QStringLiteral("--jobs"),
                    QString::number(jobs[run])});
        ASSERT_EQ(result.status, 0) << result.err.toStdString();
        for (const QString& name : QDir(out).entryList(QDir::Files))
            filesOf[run][name] = readBytes(out + name);
        for (const QString& line : QString::fromUtf8(readBytes(log)).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char(','));
            // Six fields leave out the empty rest after the last line break, the name of the first
            // column leaves out the header. Time and full paths differ between the runs by nature,
            // so only file name, digest, identifier and number are kept.
            if (fields.size() == 6 && fields[0] != QLatin1String("Zeitpunkt"))
                logOf[run] << QFileInfo(fields[2]).fileName() + QLatin1Char(',') + fields[3] +
                                  QLatin1Char(',') + fields[4] + QLatin1Char(',') + fields[5];
        }
    }
    // Checked before the comparison, since two empty maps would be equal as well.
    ASSERT_EQ(filesOf[0].size(), 4);
    EXPECT_EQ(filesOf[0], filesOf[1]);
    // Compared as lists, so the order of the log lines has to agree too, not only their content.
    EXPECT_EQ(logOf[0], logOf[1]);
    ASSERT_EQ(logOf[0].size(), 4);
    // Every file holds the identifier its log line names, each one of its own.
    QSet<QString> identifiers;
    for (const QString& line : logOf[0]) {
        // The shortened line counts anew: 0 is the file name, 1 the digest, 2 the identifier, 3
        // the number.
        const QStringList f = line.split(QLatin1Char(','));
        // Reading the files of the first run is enough, as those of the second were compared with
        // them byte by byte.
        const QString file = dir.filePath(QStringLiteral("out1/") + f[0]);
        EXPECT_EQ(detectInvisibleMark(readBack(file)).identifier, f[2]) << line.toStdString();
        EXPECT_EQ(f[2], QStringLiteral("B-") + f[3]);
        identifiers.insert(f[2]);
    }
    // The set swallows duplicates, so four entries mean that no identifier was given twice.
    EXPECT_EQ(identifiers.size(), 4);
}

} // namespace
