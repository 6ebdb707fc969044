// The decoded-size budget: small files whose headers promise huge pictures are refused
// before anything is allocated, whatever the decoder; the budget follows "maxmegapixels".
#include <gtest/gtest.h>

#include <functional>

#include <zlib.h>

#include <QDir>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "JpegTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/PictureLoader.h"
#include "settings/IniFile.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

// Builds pictures with false sizes or very many scans as byte arrays, writes them into a temporary
// folder, loads them with loadPicture and checks the Error that comes back. The put functions
// patch header fields in place: little-endian for BMP and GIF, big-endian for PNG and JPEG. The
// pixel limit and the stop request outlive a single load, so a test that sets them has to put them
// back before the next one. The last test follows the limit from an ini file through the
// command-line tool to the refusal.
void putLe16(QByteArray& b, qsizetype at, quint32 v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void putLe32(QByteArray& b, qsizetype at, quint32 v) {
    putLe16(b, at, v & 0xFFFF);
    putLe16(b, at + 2, v >> 16);
}
void putBe16(QByteArray& b, qsizetype at, quint32 v) {
    b[at] = char((v >> 8) & 0xFF);
    b[at + 1] = char(v & 0xFF);
}
void putBe32(QByteArray& b, qsizetype at, quint32 v) {
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v & 0xFFFF);
}

// An 8-bit RLE bitmap of w x h whose data ends at once (a kilobyte).
QByteArray rleBmp(quint32 w, quint32 h) {
    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes; fields not
    // set below stay zero. The pixel data therefore starts at 1078, the offset written at byte 10.
    QByteArray b(14 + 40 + 1024, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b, 10, 14 + 40 + 1024);
    putLe32(b, 14, 40);
    putLe32(b, 18, w);
    putLe32(b, 22, h);
    putLe16(b, 26, 1);
    putLe16(b, 28, 8);
    putLe32(b, 30, 1); // BI_RLE8
    putLe32(b, 46, 256);
    b.append("\x00\x01", 2); // end of bitmap
    // The file size goes in last, because the two data bytes have to be counted: 1078 + 2 = 1080.
    putLe32(b, 2, quint32(b.size()));
    return b;
}

// The PNG test picture with its header claiming w x h (the header's checksum made right).
QByteArray pngClaiming(quint32 w, quint32 h, int depth) {
    QByteArray b = readBytes(pathForTestFile("Scan.png"));
    putBe32(b, 16, w);
    putBe32(b, 20, h);
    b[24] = char(depth);
    b[25] = 0; // grey
    // A PNG chunk's checksum covers its type and its data but not its length: from byte 12, 4 + 13
    // bytes, so it is stored at 12 + 17 = 29. With a stale checksum the file could be refused as
    // damaged before its size matters.
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData() + 12), 4 + 13));
    putBe32(b, 29, crc);
    return b;
}

// A GIF of one pixel on a screen of w x h (35 bytes).
QByteArray gifScreen(quint32 w, quint32 h) {
    QByteArray b("GIF89a");
    b.append(7, '\0');
    putLe16(b, 6, w);
    putLe16(b, 8, h);
    // The image block is 1 x 1 at the origin, so the large size stands in the screen fields alone.
    // The explicit length is needed because the bytes contain zeros, at which a plain append would
    // stop.
    b.append("\x2C\0\0\0\0\x01\0\x01\0\0", 10);
    b.append("\x02\x02\x44\x01\0", 5);
    b.append(';');
    return b;
}

// The JPEG test picture with its frame header claiming w x h.
QByteArray jpegClaiming(quint32 w, quint32 h) {
    QByteArray b = readBytes(pathForTestFile("Foto.jpg"));
    // Walks the segments from behind the two-byte start marker. A segment's length counts its own
    // two bytes but not the marker, hence the step of 2 + length. The loop condition keeps i + 8,
    // the last byte patched, inside the file.
    for (qsizetype i = 2; i + 9 < b.size();) {
        const uchar marker = uchar(b[i + 1]);
        const qsizetype length = (qsizetype(uchar(b[i + 2])) << 8) | uchar(b[i + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            // A frame header holds the precision at i + 4, then the height and after it the width.
            putBe16(b, i + 5, h);
            putBe16(b, i + 7, w);
            return b;
        }
        i += 2 + length;
    }
    ADD_FAILURE() << "no frame header in the test picture";
    return b;
}

// A progressive JPEG of w x h with its last scan repeated until it has scans in all (the
// repeats are refinements of nothing, which the decoder takes with a warning).
QByteArray progressiveWithScans(int w, int h, int scans) {
    QImage flat(w, h, QImage::Format_BGR888);
    flat.fill(QColor(90, 120, 150));
    test::Recipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.progressive = true;
    const QByteArray file = test::encodeWith(flat, recipe);
    // The segments up to each scan's end: a scan's data runs to the next marker that is
    // neither a stuffed byte nor a restart.
    QList<qsizetype> scanStarts;
    qsizetype i = 2;
    // Scans are spliced in front of the end marker, which is put back at the very end.
    qsizetype end = file.size() - 2; // before the end marker
    while (i + 4 <= end) {
        const uchar marker = uchar(file[i + 1]);
        const qsizetype length = (qsizetype(uchar(file[i + 2])) << 8) | uchar(file[i + 3]);
        if (marker != 0xDA) {
            i += 2 + length;
            continue;
        }
        // Just the scan header's position is kept; tables written before a scan are passed over as
        // ordinary segments and are not part of the repeated piece.
        scanStarts << i;
        qsizetype j = i + 2 + length;
        while (j + 1 < file.size() &&
               !(uchar(file[j]) == 0xFF && uchar(file[j + 1]) != 0 &&
                 !(uchar(file[j + 1]) >= 0xD0 && uchar(file[j + 1]) <= 0xD7)))
            ++j;
        i = j;
    }
    EXPECT_GE(scanStarts.size(), 2);
    // Scans can be added but not taken away, so the encoder must not write more than the smallest
    // count asked for, which is 10 in the cases below.
    EXPECT_LE(scanStarts.size(), scans);
    const QByteArray last = file.mid(scanStarts.last(), end - scanStarts.last());
    QByteArray spliced = file.left(end);
    for (qsizetype n = scanStarts.size(); n < scans; ++n)
        spliced += last;
    return spliced + "\xFF\xD9";
}

struct BudgetScope {
    explicit BudgetScope(int megapixels) { decoding::setMaxMegapixels(megapixels); }
    // Goes back to the default, not to the value before, so scopes must not be nested. As a
    // destructor it also runs when a check leaves the test early.
    ~BudgetScope() { decoding::setMaxMegapixels(decoding::kDefaultMaxMegapixels); }
};

TEST(DecodeBudgetTest, EveryKindOfSmallFileThatPromisesAHugePictureIsRefusedFromItsHeader) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 width, height;
    };
    // No budget is set here, so the default has to lie below the smallest case, 65000 x 3900 =
    // 253.5 megapixels. Pixels count, not bytes: the 1-bit PNG would need just 128 MiB packed, but
    // has 1073 megapixels.
    const Case cases[] = {
        {"rle.bmp", rleBmp(30000, 30000), 30000, 30000},
        {"weit.bmp", rleBmp(60000, 4500), 60000, 4500},
        {"bit.png", pngClaiming(32768, 32768, 1), 32768, 32768},
        {"grau.png", pngClaiming(16000, 16000, 8), 16000, 16000},
        {"schirm.gif", gifScreen(18000, 18000), 18000, 18000},
        {"kopf.jpg", jpegClaiming(20000, 20000), 20000, 20000},
        {"schmal.jpg", jpegClaiming(65000, 3900), 65000, 3900},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QLatin1String(c.name));
        writeBytes(file, c.bytes);
        try {
            const LoadedPicture loaded = loadPicture(file);
            ADD_FAILURE() << c.name << " was loaded: " << loaded.picture.width() << " x "
                          << loaded.picture.height();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::TooLarge) << c.name << ": " << e.what();
            // The text must name the claimed size, which shows that the header was read and that
            // width and height were not swapped.
            EXPECT_EQ(e.text(), decoding::tooManyPixelsText(c.width, c.height)) << c.name;
        }
    }
}

TEST(DecodeBudgetTest, AProgressiveJpegIsHeldInScansAndInWork) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int width, height, scans, megapixels;
        const char* refusal; // nullptr: loaded
    };
    // At 250 megapixels the work limit is far away: 501 scans of 0.9 megapixels make about 451,
    // against 24 x 250 = 6000. So "zuviele.jpg" can fail on its number of scans alone, while 400
    // must still pass.
    const Case cases[] = {
        {"wenige.jpg", 1000, 900, 10, 250, nullptr},
        {"viele.jpg", 1000, 900, 400, 250, nullptr},
        {"zuviele.jpg", 1000, 900, 501, 250, "JPEG error: Too many scans in a progressive file"},
        // 0.9 megapixels in ten scans is within 24 passes of one megapixel, in 30 not.
        {"knapp.jpg", 1000, 900, 10, 1, nullptr},
        {"arbeit.jpg", 1000, 900, 30, 1,
         "JPEG error: Too much decoding work in a progressive file"},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QLatin1String(c.name));
        writeBytes(file, progressiveWithScans(c.width, c.height, c.scans));
        const BudgetScope budget(c.megapixels);
        try {
            const LoadedPicture loaded = loadPicture(file);
            EXPECT_EQ(c.refusal, nullptr) << c.name;
            EXPECT_EQ(loaded.picture.width(), c.width) << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), QLatin1String(c.refusal ? c.refusal : "")) << c.name;
        }
    }
}

TEST(DecodeBudgetTest, AStopRequestGivesUpThePictureInHand) {
    const QString wmf = pathForTestFile("Plan.wmf");
    const QString emf = pathForTestFile("Plan.emf");
    const QString jpeg = pathForTestFile("Progressive.jpg");
    const QString png = pathForTestFile("Scan.png");
    const QString gif = pathForTestFile("two_frames.gif");
    for (const QString& file : {jpeg, wmf, emf, png, gif}) {
        // The first load proves that the file decodes, so the failure after the request can come
        // from nothing else. It stands before the request, so leaving the test here leaves no
        // request behind.
        ASSERT_TRUE(loadPicture(file).loaded()) << file.toStdString();
        decoding::requestStop();
        try {
            loadPicture(file);
            ADD_FAILURE() << file.toStdString() << " was decoded after the stop request";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Cancelled) << file.toStdString() << ": " << e.what();
        }
        // Without this the next file's first load would be cancelled too.
        decoding::clearStopRequest();
    }
}

TEST(DecodeBudgetTest, TheBudgetFollowsItsSetting) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("Foto.jpg");
    writeBytes(photo, readBytes(pathForTestFile("Foto.jpg")));
    const QString wide = dir.filePath("weit.gif");
    writeBytes(wide, gifScreen(1200, 1000)); // 1.2 megapixels
    {
        const BudgetScope budget(1);
        EXPECT_THROW(loadPicture(wide), Error);
        // Compared inside the scope because the text names the budget in force at the time of the
        // call.
        EXPECT_EQ(decoding::tooManyPixelsText(1200, 1000),
                  QStringLiteral("Das Bild ist zu groß: 1200 x 1000 Pixel (1.2 Megapixel); "
                                 "erlaubt sind 1 Megapixel (Einstellung \"maxmegapixels\")."));
    }
    {
        const BudgetScope budget(2);
        EXPECT_TRUE(loadPicture(wide).loaded());
    }

    // The command-line tool takes it from the configuration.
    ProgramFolderFixture program;
    IniFile ini(program.file("Klein.ini"));
    ini.writeString("Settings", "maxmegapixels", "1");
    // The tool reads the file from disk, so it has to be saved before the run.
    ini.save();
    const CliResult refused = runCli(
        {"compose", "--config", "Klein.ini", "--keep-number", wide, dir.filePath("aus.jpg")});
    // Put back before the checks, so that a budget of 1 taken from "Klein.ini" cannot reach later
    // tests.
    decoding::setMaxMegapixels(decoding::kDefaultMaxMegapixels);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(wide + ": Das Bild ist zu gro")) << refused.err.toStdString();
    // The first 40 characters end behind "1200 x 1000 Pixel ". The rest names the permitted
    // megapixels, which after the reset above are no longer the 1 that the tool reported.
    EXPECT_TRUE(refused.err.contains(decoding::tooManyPixelsText(1200, 1000).left(40)))
        << refused.err.toStdString();
    EXPECT_FALSE(QDir(dir.path()).exists("aus.jpg"));
}

} // namespace
