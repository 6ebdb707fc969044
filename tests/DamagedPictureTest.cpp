// A picture that decodes with lost or corrupt data is shown and protected as far as it
// could be read, and said: the loader gives the decoder's words, the working picture tells
// it once on opening, the batch log adds a warning line and tessarin-cli prints it and
// ends with status 1. A whole picture says nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "PhotoTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WorkingPicture.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "settings/IniFile.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Encoded once and kept for the whole run, so every test starts from the same bytes and the
// offsets worked out from them stay the same.
QByteArray wholeJpeg() {
    static const QByteArray jpeg = encodeJpeg(quadrantPicture(192, 128), 90);
    return jpeg;
}

// Where the entropy-coded data of the scan begins.
qsizetype scanStart(const QByteArray& jpeg) {
    // 0xFF 0xDA is the JPEG start-of-scan marker; the picture data follows its header.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    // The two bytes after the marker hold the header's length, high byte first, counting
    // themselves but not the marker. A length of 12 therefore puts the data at sos + 14. Without
    // the uchar casts a byte from 0x80 up could turn negative where char is signed and spoil the
    // sum.
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

struct Damage {
    const char* name;
    QByteArray bytes;
    const char* words; // part of the decoder's words; nullptr: a whole picture
};

// The first entry must stay the whole picture and the other two the damaged ones: the batch test
// picks them by index and expects a warning for all but the first.
QList<Damage> damages() {
    const QByteArray whole = wholeJpeg();
    const qsizetype scan = scanStart(whole);
    // Halfway through the scan data alone, leaving out the two bytes of the end marker. With the
    // scan at 600 and 5002 bytes in all, the cut falls at 600 + 4400 / 2 = 2800. The headers stay
    // intact, so the size can still be read.
    const qsizetype half = scan + (whole.size() - 2 - scan) / 2;
    // Cut in the middle of the scan, an end marker right after the cut: the library fills
    // the rest with grey and would report success.
    const QByteArray cut = whole.left(half) + QByteArray("\xFF\xD9", 2);
    // Stray bytes before the end marker.
    const QByteArray stray = whole.left(whole.size() - 2) + QByteArray(7, '\x55') + "\xFF\xD9";
    return {
        {"whole", whole, nullptr},
        {"cut with an end marker after the cut", cut, "Corrupt JPEG data"},
        {"stray bytes before the end", stray, "extraneous bytes"},
    };
}

TEST(DamagedPicture, TheLoaderGivesThePictureAndTheDecodersWords) {
    QTemporaryDir dir;
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        const QString path = dir.filePath(QStringLiteral("Bild.jpg"));
        writeBytes(path, d.bytes);
        const LoadedPicture loaded = loadPicture(path);
        ASSERT_TRUE(loaded.loaded());
        // The cut picture must keep its full size too; the lost part is not cropped away.
        EXPECT_EQ(loaded.picture.size(), QSize(192, 128));
        // Only a part of the message is compared, so the rest of the decoder's wording may differ
        // without breaking the test.
        if (d.words) {
            EXPECT_TRUE(loaded.damage.contains(QLatin1String(d.words)))
                << loaded.damage.toStdString();
        } else {
            EXPECT_TRUE(loaded.damage.isEmpty()) << loaded.damage.toStdString();
        }
    }
}

TEST(DamagedPicture, TheTextNamesTheFileAndPutsTheDetailInBrackets) {
    // The detail ends in a newline here, and it must be gone before the closing bracket.
    EXPECT_EQ(damagedPictureText(QStringLiteral("/bilder/a.jpg"),
                                 QStringLiteral("Corrupt JPEG data: premature end\n")),
              QStringLiteral("Das Bild ist beschädigt: /bilder/a.jpg (Corrupt JPEG data: "
                             "premature end)"));
    // With no detail the brackets are left out altogether.
    EXPECT_EQ(damagedPictureText(QStringLiteral("/bilder/a.jpg"), QString()),
              QStringLiteral("Das Bild ist beschädigt: /bilder/a.jpg"));
}

TEST(PictureLoadFailed, TheTextNamesTheFileAndKeepsTheDetailOnOneLine) {
    struct Case {
        const char* detail;
        const char* expected;
    };
    // The second case ends in a backslash and the letter n, two characters and not a line break,
    // and both must vanish. The third has a real newline in the middle, which becomes a space. An
    // empty detail leaves no brackets.
    for (const Case& c :
         {Case{"JPEG error: Not a JPEG file: starts with 0x44 0x61",
               "Das Bild /b/a.jpg kann nicht geladen werden (JPEG error: Not a JPEG file: starts "
               "with 0x44 0x61)"},
          Case{"HEIF error: Invalid input\\n", "Das Bild /b/a.jpg kann nicht geladen werden (HEIF "
                                               "error: Invalid input)"},
          Case{"zwei\nZeilen", "Das Bild /b/a.jpg kann nicht geladen werden (zwei Zeilen)"},
          Case{"", "Das Bild /b/a.jpg kann nicht geladen werden"}}) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(pictureLoadFailedText(QStringLiteral("/b/a.jpg"), QString::fromUtf8(c.detail)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(PictureLoadFailed, ComposeNamesTheFileItCannotLoad) {
    QTemporaryDir dir;
    // Three bytes for each of the 16 x 8 pixels, 384 in all, every one 0x40.
    const QByteArray tiff = tiffFile(16, 8, 1, QByteArray(16 * 8 * 3, '\x40'));
    QImage png(32, 16, QImage::Format_RGB32);
    png.fill(Qt::darkCyan);
    const QString pngPath = dir.filePath(QStringLiteral("ganz.png"));
    ASSERT_TRUE(png.save(pngPath));
    const QByteArray pngBytes = readBytes(pngPath);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Unlike the JPEG cut in its scan, these count as not loadable at all: plain text under a .jpg
    // name, and a PNG and a TIFF that each lose their second half.
    for (const Case& c : {Case{"kein.jpg", QByteArray("Das ist kein Bild")},
                          Case{"kurz.png", pngBytes.left(pngBytes.size() / 2)},
                          Case{"kurz.tif", tiff.left(tiff.size() / 2)}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        writeBytes(path, c.bytes);
        ProgramFolderFixture program;
        writeBytes(program.file(QStringLiteral("Standard.ini")), "[Settings]\r\nshowpic=0\r\n");
        const QString output = dir.filePath(QStringLiteral("Ausgabe.jpg"));
        const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                    QStringLiteral("compose"), path, output});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Das Bild ") + path +
                                   QStringLiteral(" kann nicht geladen werden")))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("\\n")));
        // Status 1 is also what a damaged but readable picture gives; the missing output is what
        // sets a failed load apart. All cases share this path, so none may leave a file there.
        EXPECT_FALSE(QFile::exists(output));
    }
}

TEST(DamagedPicture, TheWorkingPictureTellsItOnceOnOpeningAndNotOnReload) {
    QTemporaryDir dir;
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        const QString path = dir.filePath(QStringLiteral("Bild.jpg"));
        writeBytes(path, d.bytes);
        WorkingPicture working;
        QStringList told;
        // Connected before open(), because the signal comes during opening and would otherwise be
        // missed.
        QObject::connect(&working, &WorkingPicture::damaged,
                         [&told](const QString& text) { told << text; });
        ASSERT_TRUE(working.open(path));
        ASSERT_TRUE(working.reload());
        // Counted after both calls: a second message from reload() would make it 2. The assertion
        // also guards told.first() below, which needs a non-empty list.
        ASSERT_EQ(told.size(), d.words ? 1 : 0);
        if (d.words) {
            const QString text = told.first();
            EXPECT_TRUE(text.startsWith(QStringLiteral("Das Bild ist beschädigt: ") + path))
                << text.toStdString();
        }
        EXPECT_EQ(working.picture().size(), QSize(192, 128));
    }
}

TEST(DamagedPicture, TheCommandLineToolWritesItSaysItAndEndsWithOne) {
    QTemporaryDir dir;
    for (const Damage& d : damages()) {
        // The text is appended right after the [Settings] lines, so the lossless switch lands in
        // that section. Both ways of writing must report the damage alike.
        for (const char* settings : {"", "jpeg.lossless=1\r\n"}) {
            SCOPED_TRACE(std::string(d.name) + " " + settings);
            const QString path = dir.filePath(QStringLiteral("Bild.jpg"));
            writeBytes(path, d.bytes);
            ProgramFolderFixture program;
            writeBytes(program.file(QStringLiteral("Standard.ini")),
                       QByteArray("[Settings]\r\nshowpic=0\r\n") + settings);
            const QString output = dir.filePath(QStringLiteral("Ausgabe.jpg"));
            // All six rounds write to the same path; a file left from the round before would let
            // the existence check pass even if nothing was written.
            QFile::remove(output);
            const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                        QStringLiteral("compose"), path, output});
            // A damaged picture is still written, although the status below is 1.
            EXPECT_TRUE(QFile::exists(output));
            EXPECT_EQ(r.status, d.words ? 1 : 0) << r.err.toStdString();
            EXPECT_EQ(r.err.contains(QStringLiteral("Das Bild ist beschädigt: ") + path),
                      d.words != nullptr)
                << r.err.toStdString();
            // Looks for a backslash followed by n, not for a line break: an escaped newline from
            // the decoder must not reach the user.
            EXPECT_FALSE(r.err.contains(QLatin1String("\\n")));
        }
    }
}

TEST(DamagedPicture, TheBatchLogWarnsBesideTheFilesLine) {
    QTemporaryDir dir;
    const QString search = dir.filePath(QStringLiteral("Bilder"));
    QDir().mkpath(search);
    const QList<Damage> all = damages();
    writeBytes(search + QStringLiteral("/a.jpg"), all[0].bytes);
    writeBytes(search + QStringLiteral("/b.jpg"), all[1].bytes);
    writeBytes(search + QStringLiteral("/c.jpg"), all[2].bytes);
    ProgramFolderFixture program;
    const QString config = program.file(QStringLiteral("Lauf.ini"));
    IniFile ini(config);
    ini.writeString("Wizard Section", "useorgstructure", "0");
    ini.writeString("Settings", "showpic", "0");
    // The tool reads the settings from disk, so they must be saved before the first run.
    ini.save();
    // One job, then as many as there are files, so that a warning must stay with its own file's
    // line even when files are worked on side by side.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const CliResult r = runCli(
            {QStringLiteral("--program-dir"), program.path(), QStringLiteral("batch"),
             QStringLiteral("--config"), QStringLiteral("Lauf.ini"), QStringLiteral("--search"),
             search, QStringLiteral("--output"), dir.filePath(QStringLiteral("Ausgabe")),
             QStringLiteral("--jobs"), QLatin1String(jobs)});
        // Two damaged files are enough for status 1, though all three get an OK line.
        EXPECT_EQ(r.status, 1);
        const QStringList lines = r.outLines();
        // Three lines come before the results, then five: three OK lines and two warnings.
        ASSERT_EQ(lines.size(), 3 + 5) << r.out.toStdString();
        // Each file's line, in the search's order, and after a damaged one its warning.
        QStringList expected;
        // The expected list is built from the OK lines the run printed. "OK - /x/b.jpg" loses its
        // first five characters and must be followed at once by "Warnung: Bild beschädigt -
        // /x/b.jpg". A warning that is missing, misplaced or given for a.jpg makes the two lists
        // differ.
        for (const QString& line : lines.mid(3)) {
            if (!line.startsWith(QLatin1String("OK - ")))
                continue;
            const QString file = line.mid(5);
            expected << line;
            if (!file.endsWith(QLatin1String("/a.jpg")))
                expected << QStringLiteral("Warnung: Bild beschädigt - ") + file;
        }
        EXPECT_EQ(lines.mid(3).join(QLatin1Char('\n')).toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
        // Needed because the expected list comes from the output itself and would not show by
        // itself that all three files were reported.
        EXPECT_EQ(lines.mid(3).filter(QStringLiteral("OK - ")).size(), 3);
        // The open bracket after the name shows that the decoder's detail is passed on to the
        // error output as well.
        EXPECT_TRUE(r.err.contains(QStringLiteral("Das Bild ist beschädigt: ") + search +
                                   QStringLiteral("/b.jpg (")))
            << r.err.toStdString();
    }
}

} // namespace
