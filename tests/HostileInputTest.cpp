// Values and files an attacker controls: placeholder values in file names, targets
// outside their folder or over an original, huge chunks, metafiles that ask for minutes
// of drawing, pipes and devices in place of pictures, and the configuration's running
// number written back under a lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "batch/BatchRun.h"
#include "batch/MemoryBudget.h"
#include "cli/ComposeCommands.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "output/OutputGuard.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/MetafileReader.h"
#include "picturefiles/PngReader.h"
#include "settings/IniFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/GraphicChoice.h"
#include "watermark/Placeholders.h"

using namespace tessarin;
using tessarin::test::jpegWithMake;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// --- Placeholder values in file names ----------------------------------------------

TEST(FileNameSafeValueTest, NoValueCanNameAFolder) {
    // Slashes and control characters become "_", and a value that is just "." or ".." loses its
    // dots because those name folders. "..." is an ordinary name and stays. ".._victim_holiday"
    // may keep its dots, since without a slash it is one single name.
    struct Case {
        const char16_t* value;
        const char16_t* safe;
    };
    const Case cases[] = {
        {u"Canon", u"Canon"},
        {u"../victim/holiday", u".._victim_holiday"},
        {u"/etc/passwd", u"_etc_passwd"},
        {u"..", u"__"},
        {u".", u"_"},
        {u"...", u"..."},
        {u"N/A", u"N_A"},
        {u"a\nb\rc\td\u007Fe", u"a_b_c_d_e"},
        {u"Müller \\ Söhne", u"Müller \\ Söhne"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameSafeValue(QString::fromUtf16(c.value)), QString::fromUtf16(c.safe))
            << QString::fromUtf16(c.value).toStdString();
    // NUL, which the table cannot hold.
    EXPECT_EQ(fileNameSafeValue(QString(QChar(0)) + QStringLiteral("x")), QStringLiteral("_x"));
}

// Expands each pattern twice, for a file name and as watermark text. Slashes from the picture's
// metadata turn into "_" in the file name, while a slash typed into the pattern still separates
// folders: "Fotos/%EXIFHERSTELLER%" gives "Fotos/.._x_y". As text the values stay unchanged.
TEST(FileNameSafeValueTest, PicturesValuesStayInTheNameTheUsersTextKeepsItsFolders) {
    const auto hostile = ImageMetadata::readBytes(jpegWithMake("../x/y"));
    // The table below takes raw pointers to the metadata objects, so a failed read has to end the
    // test here.
    ASSERT_TRUE(hostile && hostile->hasExif());
    // Without IPTC every IPTC placeholder is "N/A".
    const auto withoutIptc = ImageMetadata::readBytes(jpegWithMake("Canon"));
    ASSERT_TRUE(withoutIptc && !withoutIptc->hasIptc());
    struct Case {
        const char16_t* pattern;
        const ImageMetadata* metadata;
        const char16_t* name;
        const char16_t* text; // the same pattern as watermark text
    };
    const Case cases[] = {
        {u"%EXIFHERSTELLER%_%DATEI%", hostile.get(), u".._x_y_Haus", u"../x/y_Haus"},
        {u"Fotos/%EXIFHERSTELLER%", hostile.get(), u"Fotos/.._x_y", u"Fotos/../x/y"},
        {u"%IPTCBILDAUTOR%", withoutIptc.get(), u"N_A", u"N/A"},
        {u"%EXIFHERSTELLER%-%LFDNR%", withoutIptc.get(), u"Canon-1", u"Canon-1"},
    };
    for (const Case& c : cases) {
        qint32 number = 0;
        EXPECT_EQ(ExpandPlaceholders(QString::fromUtf16(c.pattern), QStringLiteral("/a/Haus.jpg"),
                                     c.metadata, number, PlaceholderUse::FileName),
                  QString::fromUtf16(c.name));
        number = 0;
        EXPECT_EQ(ExpandPlaceholders(QString::fromUtf16(c.pattern), QStringLiteral("/a/Haus.jpg"),
                                     c.metadata, number),
                  QString::fromUtf16(c.text));
    }
}

// --- The output guard ------------------------------------------------------------------

class OutputGuardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // The folders come first because the files go into them, and the original must exist before a
    // hard link can be made to it. out/hart.jpg shares the original's inode and out/weich.jpg
    // points to its path, so comparing path strings recognises neither. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(path("out/sub"));
        QDir().mkpath(path("src"));
        writeBytes(path("src/Haus.jpg"), "original");
        writeBytes(path("out/alt.jpg"), "earlier run");
        ASSERT_EQ(::link(QFile::encodeName(path("src/Haus.jpg")).constData(),
                         QFile::encodeName(path("out/hart.jpg")).constData()),
                  0);
        ASSERT_TRUE(QFile::link(path("src/Haus.jpg"), path("out/weich.jpg")));
    }
};

TEST_F(OutputGuardTest, TargetsOutsideTheirFolderOrOverAnOriginalAreRefused) {
    OutputGuard guard({path("src/Haus.jpg")});
    enum Outcome { Written, Outside, Original };
    struct Case {
        const char* target;
        const char* folder;
        Outcome outcome;
    };
    // Paths are judged with "." and ".." resolved, so "out/../victim/holiday.jpg" counts as
    // victim/holiday.jpg. The folder is accepted with or without a trailing slash, and the folder
    // itself is no valid target.
    const Case cases[] = {
        {"out/Haus_prot.jpg", "out", Written},
        {"out/sub/Haus_prot.jpg", "out/", Written},
        {"out/alt.jpg", "out", Written}, // a file of an earlier run is replaced as before
        {"out/../victim/holiday.jpg", "out", Outside},
        {"out/sub/../../../../../../../../../tmp/x.jpg", "out", Outside},
        {"outside/x.jpg", "out", Outside}, // a sibling whose name starts alike
        {"out", "out", Outside},
        {"out/", "out", Outside},
        {"src/Haus.jpg", "src", Original},
        {"src/./Haus.jpg", "src/", Original},
        {"out/hart.jpg", "out", Original},  // a hard link to the original
        {"out/weich.jpg", "out", Original}, // a symbolic link to it
    };
    for (const Case& c : cases) {
        const QString target = path(QLatin1String(c.target));
        const QString folder = path(QLatin1String(c.folder));
        // A refusal is a thrown Error, so getting past checkTarget() means the target was
        // accepted. Both ways out are compared with the expected outcome.
        try {
            guard.checkTarget(target, folder);
            EXPECT_EQ(c.outcome, Written) << c.target;
        } catch (const Error& e) {
            const QString clean = OutputGuard::cleanTarget(target);
            if (c.outcome == Outside)
                EXPECT_TRUE(e.text().startsWith(
                    QStringLiteral("Die Datei \"%1\" läge außerhalb").arg(clean)))
                    << c.target << ": " << e.what();
            else
                EXPECT_EQ(e.text(), originalText(clean)) << c.target;
            EXPECT_NE(c.outcome, Written) << c.target << ": " << e.what();
        }
    }
    // An absolute path as the whole target.
    EXPECT_THROW(guard.checkTarget(QStringLiteral("/etc/x.jpg"), path("out")), Error);
}

// The rows build on one another, so their order matters. The third goes through "out/sub/..",
// which resolves to the same name and gets "(3)". The number goes before the extension; "ohne" has
// none, and the dot in "out/v1.2/Bild" belongs to the folder, so there the number goes at the end.
TEST_F(OutputGuardTest, ASecondResultOfOneNameGoesBesideTheFirst) {
    OutputGuard guard;
    struct Case {
        const char* target;
        const char* free;
    };
    // Each is written once it is given out.
    const Case cases[] = {
        {"out/Haus_prot.jpg", "out/Haus_prot.jpg"},
        {"out/Haus_prot.jpg", "out/Haus_prot (2).jpg"},
        {"out/sub/../Haus_prot.jpg", "out/Haus_prot (3).jpg"},
        {"out/Haus_prot.png", "out/Haus_prot.png"},
        {"out/ohne", "out/ohne"},
        {"out/ohne", "out/ohne (2)"},
        {"out/v1.2/Bild", "out/v1.2/Bild"},
        {"out/v1.2/Bild", "out/v1.2/Bild (2)"},
    };
    for (const Case& c : cases) {
        const QString free = guard.freeTarget(path(QLatin1String(c.target)));
        EXPECT_EQ(OutputGuard::cleanTarget(free), path(QLatin1String(c.free))) << c.target;
        // The guard is told before the next row asks. The loop itself creates no file, so the
        // numbers do not come from files it left on disk.
        guard.written(free);
    }
}

// The arguments are the thumbnail's target, its folder, the source picture and the finished
// picture. Two targets have to be refused: the finished picture, with a message of its own, and
// the source.
TEST_F(OutputGuardTest, AThumbnailNeverReplacesItsPicture) {
    const QString picture = path("out/Haus_prot.jpg");
    writeBytes(picture, "protected");
    EXPECT_NO_THROW(checkThumbnailTarget(path("out/Haus_thumb.jpg"), path("out"),
                                         path("src/Haus.jpg"), picture));
    try {
        checkThumbnailTarget(picture, path("out"), path("src/Haus.jpg"), picture);
        ADD_FAILURE() << "the thumbnail would replace its picture";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), thumbnailOverPictureText(picture));
    }
    EXPECT_THROW(
        checkThumbnailTarget(path("src/Haus.jpg"), path("src"), path("src/Haus.jpg"), QString()),
        Error);
}

// --- File names that are not UTF-8, and one name to a line -----------------------------

TEST(FileNamesTest, AnyBytesGoBackUnchangedAndPrintOnOneLine) {
    // A decoded name must encode to the bytes it came from, or its file could not be found again.
    // Bytes that are not valid UTF-8 print as \xNN. A real backslash is doubled, because otherwise
    // a name with a line feed and one with a backslash and an "n" would print alike. ED B2 80
    // would stand for U+DC80, half of a surrogate pair, which UTF-8 does not allow.
    struct Case {
        QByteArray bytes;
        const char* line;
    };
    const Case cases[] = {
        {"Haus.jpg", "Haus.jpg"},
        {"M\xC3\xBCller.jpg", "M\xC3\xBCller.jpg"},
        {"M\xFCller.jpg", "M\\xFCller.jpg"},              // Latin-1, not UTF-8
        {"a\nb.jpg", "a\\nb.jpg"},                        // one name, one line
        {"a\\nb.jpg", "a\\\\nb.jpg"},                     // the escape itself is escaped
        {"\xC0\xAF.jpg", "\\xC0\\xAF.jpg"},               // an overlong "/"
        {"\xF0\x9F\x93\xB7.jpg", "\xF0\x9F\x93\xB7.jpg"}, // outside the BMP
        {"\xED\xB2\x80x", "\\xED\\xB2\\x80x"},            // an encoded surrogate
    };
    for (const Case& c : cases) {
        const QString name = decodeFileName(c.bytes);
        EXPECT_EQ(encodeFileName(name), c.bytes) << c.line;
        EXPECT_EQ(escapedForLine(name), QString::fromUtf8(c.line)) << c.line;
    }
}

TEST(FileNamesTest, ANameThatIsNoUtf8IsWrittenAndFoundUnderItsBytes) {
    QTemporaryDir dir;
    // Built from raw bytes: E9 before a dot is "é" in Latin-1 but not valid UTF-8.
    const QString name = decodeFileName(QFile::encodeName(dir.path()) + "/Bild\xE9.png");
    writeFileAtomically(name, "x");
    EXPECT_TRUE(isRegularFilePath(name));
    // Asks the system for the raw bytes directly, past encodeFileName(), so a changed byte in the
    // stored name would show.
    struct stat st;
    EXPECT_EQ(::stat((QFile::encodeName(dir.path()) + "/Bild\xE9.png").constData(), &st), 0);
}

// --- Hostile files cost little ------------------------------------------------------

quint32 crc(const QByteArray& bytes);

// Writes length, type, data and checksum, both numbers big-endian. A claimedLength of 0 or more
// replaces the real size, so 0x7FFFFFF0 is written as 7F FF FF F0 in front of a few bytes. The
// checksum still covers the type and the data really present.
QByteArray pngChunk(const char* type, const QByteArray& data, qint64 claimedLength = -1) {
    const quint32 length = quint32(claimedLength < 0 ? data.size() : claimedLength);
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((length >> shift) & 0xFF);
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    const quint32 sum = crc(body);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((sum >> shift) & 0xFF);
    return chunk;
}

quint32 crc(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Without the cast a byte from 0x80 up would be negative where char is signed and would
        // disturb the upper 24 bits as well.
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// The header data is 13 bytes: width and height big-endian, then five single bytes. Their length
// is given explicitly because a QByteArray built from a plain pointer would stop at the first zero
// byte.
QByteArray ihdr(quint32 width, quint32 height) {
    QByteArray data;
    for (const quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char((v >> shift) & 0xFF);
    data += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    return pngChunk("IHDR", data);
}

TEST(HostileFileTest, PngsThatClaimMoreThanTheyHoldAreRefusedBeforeAllocating) {
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The 141 bytes: a text chunk whose length says 2 GB, with its first bytes.
    QByteArray hugeText = signature + ihdr(1, 1);
    // The 58 real data bytes make a chunk of 70. With 33 bytes of signature and header that is
    // 103, and the next line adds 38. The claimed length reaches far past the end.
    hugeText += pngChunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(50, 'x'), 0x7FFFFFF0);
    hugeText += QByteArray(141 - hugeText.size(), 'x');
    ASSERT_EQ(hugeText.size(), 141);
    // Fifty thousand pixels square of grey whose data is one empty IDAT chunk: the bitmap
    // (2.5 GB, over the budget anyway) and a 30,000 square one (900 MB, within it).
    const QByteArray noData = pngChunk("IDAT", QByteArray::fromHex("789c030000000001"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The last case differs from the one before it: its 900,000,000 pixels are within the budget,
    // so the missing data has to be the reason for the refusal.
    const Case cases[] = {
        {"text chunk of 2 GB", hugeText},
        {"ICC chunk of 2 GB", signature + ihdr(1, 1) +
                                  pngChunk("iCCP", QByteArray("p\0\0", 3), 0x7FFFFFF0) +
                                  QByteArray(64, 'x')},
        {"50,000 square without data",
         signature + ihdr(50000, 50000) + noData + pngChunk("IEND", {})},
        {"30,000 square without data",
         signature + ihdr(30000, 30000) + noData + pngChunk("IEND", {})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(decodePng(c.bytes), Error) << c.name;
}

// A placeable WMF with one polygon of the given points.
QByteArray wmfPolygon(const QList<QPoint>& points, int extent) {
    // Numbers in a metafile are little-endian, so u16 writes the low byte first and u32 the low
    // word first.
    QByteArray b;
    auto u16 = [&](int v) {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](quint32 v) {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    };
    u32(0x9AC6CDD7u);
    u16(0);
    u16(0), u16(0), u16(extent), u16(extent); // bounding box
    u16(1440);                                // units per inch
    u32(0);
    u16(0); // checksum, not checked
    // Sizes are counted in 16-bit words: three for the record's size and type, one for the number
    // of points, two for each point. 200 points take 404 words, and with the 9 word header and the
    // 3 word end record the size field says 416.
    const quint32 polygonWords = 3 + 1 + 2 * quint32(points.size());
    u16(1), u16(9), u16(0x0300);
    u32(9 + polygonWords + 3); // file size in words
    u16(0);                    // objects
    // This header field holds the size of the largest record. That is the polygon, so the same
    // number appears again as the record's own size.
    u32(polygonWords);
    u16(0);
    u32(polygonWords);
    u16(0x0324); // META_POLYGON
    u16(int(points.size()));
    for (const QPoint& p : points)
        u16(p.x()), u16(p.y());
    u32(3);
    u16(0); // META_EOF
    return b;
}

TEST(HostileFileTest, AMetafileThatAsksForMinutesOfDrawingIsRefused) {
    // Each of these edges spans the whole height of 32,000 units, so a row of the drawing crosses
    // tens of thousands of them. The file itself is only about 131 KB, so its size gives no hint
    // of the work.
    QList<QPoint> zigzag;
    for (int i = 0; i < 32767; ++i)
        zigzag << QPoint(i % 32000, (i % 2) * 32000);
    // The same shape with 200 points and edges 2,000 units high has to be drawn, which shows that
    // the limit does not refuse zigzags as such.
    QList<QPoint> small;
    for (int i = 0; i < 200; ++i)
        small << QPoint(i * 100, (i % 2) * 2000);
    try {
        decodeWmf(wmfPolygon(zigzag, 32000));
        ADD_FAILURE() << "the 32,767-point polygon was played";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("too much drawing work"))) << e.what();
    }
    // An ordinary polygon plays.
    const QImage image = decodeWmf(wmfPolygon(small, 20000));
    EXPECT_FALSE(image.isNull());
}

// An enhanced metafile of side x side pixels: the records given (type, then 32-bit
// parameters) and one 16-bit polygon.
QByteArray emfPolygon(const QList<QPoint>& points, int side,
                      const QList<QList<qint32>>& before = {}) {
    QByteArray records;
    auto u32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    for (const QList<qint32>& r : before) {
        u32(records, quint32(r.first()));
        // The size is in bytes and includes the type and the size field itself. r holds no size,
        // hence the + 1: {9, 100, 100} gives 4 * 4 = 16.
        u32(records, quint32(4 * (r.size() + 1)));
        for (qsizetype i = 1; i < r.size(); ++i)
            u32(records, quint32(r[i]));
    }
    u32(records, 86); // EMR_POLYGON16
    // Type and size take 8 bytes, the bounding rectangle and the point count 20, each point 4.
    // 12,000 points make 48,028 bytes.
    u32(records, quint32(8 + 20 + 4 * points.size()));
    for (const qint32 v : {0, 0, side, side})
        u32(records, quint32(v));
    u32(records, quint32(points.size()));
    for (const QPoint& p : points) {
        records.append(char(p.x() & 0xFF)).append(char((p.x() >> 8) & 0xFF));
        records.append(char(p.y() & 0xFF)).append(char((p.y() >> 8) & 0xFF));
    }
    for (const quint32 v : {14u, 20u, 0u, 0u, 20u}) // EMR_EOF
        u32(records, v);
    // Built after the records because it states the size of the whole file, but placed in front of
    // them.
    QByteArray header;
    // The frame is in hundredths of a millimetre, 2540 to the inch: 2000 pixels at 96 per inch
    // give 52,916. The device size in the header, 1920 pixels over 508 mm, is 96 per inch as well.
    const quint32 frame = quint32(side * 2540 / 96);
    for (const quint32 v : {1u,
                            108u,
                            0u,
                            0u,
                            quint32(side),
                            quint32(side),
                            0u,
                            0u,
                            frame,
                            frame,
                            0x464D4520u,
                            0x10000u,
                            quint32(108 + records.size()),
                            3u,
                            1u,
                            0u,
                            0u,
                            0u,
                            1920u,
                            1080u,
                            508u,
                            286u,
                            0u,
                            0u,
                            0u,
                            508000u,
                            286000u})
        u32(header, v);
    return header + records;
}

TEST(HostileFileTest, AnEnhancedMetafileThatAsksForMinutesOfDrawingIsRefused) {
    QList<QPoint> zigzag;
    for (int i = 0; i < 12000; ++i)
        zigzag << QPoint(i / 6, (i % 2) * 1999);
    // In its own units this zigzag comes to about 12,000 * 99 = 1.2 million crossings of an edge
    // with a row. Mapped from the 100 unit window to the 2000 unit viewport it is about 24
    // million, like the first zigzag. The work therefore has to be judged after the mapping.
    QList<QPoint> tiny; // the same zigzag in a window of 100 units, drawn 20 times larger
    for (int i = 0; i < 12000; ++i)
        tiny << QPoint(i % 100, (i % 2) * 99);
    QList<QPoint> small;
    for (int i = 0; i < 200; ++i)
        small << QPoint(i * 10, 1000 + (i % 2) * 20);
    struct Case {
        const char* name;
        QByteArray emf;
        bool drawn;
    };
    const Case cases[] = {
        {"zigzag", emfPolygon(zigzag, 2000), false},
        {"zigzag scaled up",
         emfPolygon(tiny, 2000,
                    {{17, 8}, {9, 100, 100}, {11, 2000, 2000}}), // anisotropic, window, viewport
         false},
        {"ordinary polygon", emfPolygon(small, 2000), true},
    };
    for (const Case& c : cases) {
        try {
            const QImage image = decodeEmf(c.emf);
            EXPECT_TRUE(c.drawn) << c.name;
            EXPECT_EQ(image.size(), QSize(2000, 2000)) << c.name;
        } catch (const Error& e) {
            EXPECT_FALSE(c.drawn) << c.name << ": " << e.what();
            // Any Error would not do for a refused row: kind and text must both point to the
            // drawing work, so a metafile rejected as malformed fails the test.
            EXPECT_EQ(e.kind(), ErrorKind::TooLarge) << c.name << ": " << e.what();
            EXPECT_TRUE(e.text().contains(QStringLiteral("too much drawing work"))) << e.what();
        }
    }
}

TEST(HostileFileTest, OnlyPlainFilesAreReadOrSearched) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.jpg");
    // Opening a pipe for reading normally waits until something opens it for writing, and
    // /dev/zero never ends. A reader that did not check the kind of file first could hang here or
    // fill the memory.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath("zero.jpg")));
    writeBytes(dir.filePath("echt.jpg"), readBytes(pathForTestFile("Foto.jpg")));
    QDir().mkpath(dir.filePath("ordner.jpg"));
    for (const char* name : {"pipe.jpg", "zero.jpg", "ordner.jpg"}) {
        try {
            decoding::readWholeFile(dir.filePath(QLatin1String(name)));
            ADD_FAILURE() << name << " was read";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("no plain file"))) << e.what();
        }
        // For the same three names the estimate answers 0 instead of throwing.
        EXPECT_EQ(decoding::decodedSizeEstimate(dir.filePath(QLatin1String(name))), 0) << name;
    }
    MemorySettings settings;
    settings.setValue(setting(WizardSection, "searchsubfolders"), false);
    // Every qualifying name is listed, so that the run can report what it cannot load; the
    // search itself opens none of them.
    QStringList found = SearchBatchFiles(dir.path(), settings);
    found.sort();
    EXPECT_EQ(found, QStringList({dir.filePath("echt.jpg"), dir.filePath("ordner.jpg"),
                                  dir.filePath("pipe.jpg"), dir.filePath("zero.jpg")}));
}

TEST(HostileFileTest, AFolderWhosePathIsTooLongIsReportedNotSkipped) {
    QTemporaryDir dir;
    // 250 bytes stay below the usual limit of 255 for one name, while twenty levels with their
    // slashes make 20 * 251 = 5,020 bytes, past the 4,096 that Linux allows for a path.
    const std::string level(250, 'o');
    // Twenty levels of 250 bytes, made one below the other: no path of them is used.
    std::vector<int> folders{::open(QFile::encodeName(dir.path()).constData(), O_DIRECTORY)};
    // Each folder is made and opened relative to its parent's descriptor, because a call with the
    // complete path would fail once that is too long. The descriptors are kept for taking the tree
    // down again.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::mkdirat(folders.back(), level.c_str(), 0700), 0);
        folders.push_back(::openat(folders.back(), level.c_str(), O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    const int file = ::openat(folders.back(), "tief.jpg", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    ::close(file);

    MemorySettings settings;
    QStringList tooLong;
    EXPECT_TRUE(SearchBatchFiles(dir.path(), settings, {}, &tooLong).isEmpty());
    // One entry is expected: the search reports the folder where the path became too long and does
    // not list the levels below it.
    ASSERT_EQ(tooLong.size(), 1);
    EXPECT_GE(encodeFileName(tooLong[0]).size(), 4096);
    EXPECT_TRUE(
        tooLong[0].startsWith(dir.path() + QLatin1Char('/') + QString::fromStdString(level)));

    // Taken down from the bottom, as it was made.
    ::unlinkat(folders.back(), "tief.jpg", 0);
    // AT_REMOVEDIR works on empty folders only, so the innermost goes first, through its parent's
    // descriptor. Entry 0 is the temporary folder itself, which QTemporaryDir removes.
    for (size_t i = folders.size() - 1; i > 0; --i) {
        ::close(folders[i]);
        ::unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(folders[0]);
}

TEST(HostileFileTest, TheEstimateComesFromTheHeader) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 pixels;
    };
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The PNGs built here end after the IHDR, so their size can only come from the header. For
    // 15,000 square the estimate is 225,000,000 * 8 bytes plus the 33 of the file. The -1 marks
    // the photo, whose pixel count the table leaves open.
    const Case cases[] = {
        {"gross.png", signature + ihdr(15000, 15000), qint64(15000) * 15000},
        // Over the decoded-size budget the load fails from the header: the file alone.
        {"zugross.png", signature + ihdr(16000, 16000), 0},
        {"Foto.jpg", readBytes(pathForTestFile("Foto.jpg")), -1},
        {"leer.png", QByteArray("kein PNG"), 0},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QLatin1String(c.name));
        writeBytes(file, c.bytes);
        const qint64 estimate = decoding::decodedSizeEstimate(file);
        if (c.pixels >= 0)
            EXPECT_EQ(estimate, c.pixels * 8 + c.bytes.size()) << c.name;
        else
            EXPECT_GT(estimate, 8 * c.bytes.size()) << c.name;
    }
}

TEST(MemoryBudgetTest, AdmitsWhatFitsAndAlwaysOneFile) {
    struct Step {
        bool take; // take or give back
        qint64 bytes;
        bool admitted; // for a take: whether the budget admitted it
    };
    MemoryBudget budget(1000);
    // In flight after each step: 5000, 5000, 0, 600, 1000, 1000, 400, 400, 1000. With 400 in
    // flight another 601 would make 1001 and is refused, while 600 fills the budget exactly.
    const Step steps[] = {
        {true, 5000, true},  // more than the whole budget, but nothing else in flight
        {true, 1, false},    // nothing beside it
        {false, 5000, true}, //
        {true, 600, true},   //
        {true, 400, true},   // exactly full
        {true, 1, false},    //
        {false, 600, true},  //
        {true, 601, false},  //
        {true, 600, true},   //
    };
    for (const Step& s : steps) {
        if (!s.take) {
            budget.give(s.bytes);
            continue;
        }
        EXPECT_EQ(budget.admits(s.bytes), s.admitted) << s.bytes << " with " << budget.inFlight();
        if (s.admitted)
            budget.take(s.bytes);
    }
    // The peak keeps the 5000 of the first step, although the later ones never go above 1000.
    EXPECT_EQ(budget.peak(), 5000);
    EXPECT_LE(MemoryBudget::forJobs(3), qint64(3) * (512 << 20));
    EXPECT_GT(MemoryBudget::forJobs(1), 0);
}

// --- The graphic page's invitation is no watermark -------------------------------------

TEST(GraphicChoiceTest, NoGraphicChosenLeavesTheGraphicOutWithAWarning) {
    struct Case {
        bool showpic;
        const char* file;
        bool leftOut;
    };
    // The test creates no logo.png, so the answer depends on the settings and not on whether the
    // file can be loaded.
    const Case cases[] = {
        {true, "", true},
        {false, "", false},
        {true, "logo.png", false},
    };
    for (const Case& c : cases) {
        MemorySettings settings;
        settings.setValue(setting("showpic"), c.showpic);
        settings.setValue(setting("picfile.name"), QString::fromLatin1(c.file));
        EXPECT_EQ(graphicLeftOut(settings), c.leftOut) << c.showpic << c.file;
    }
    MemorySettings settings;
    settings.setValue(setting("showpic"), true);
    settings.setValue(setting("picfile.name"), QString());
    QString warning;
    QTextStream err(&warning);
    // The missing graphic is not an error: the result is a Picture without a bitmap, and the
    // warning goes to the stream. The whole text is compared below, so a second warning would fail
    // the test.
    const Picture graphic = cli::configuredGraphic(settings, &err);
    err.flush();
    EXPECT_TRUE(graphic.bitmap().isNull());
    EXPECT_EQ(warning, QStringLiteral("Warnung: ") + graphicLeftOutText() + QLatin1Char('\n'));
}

// --- The running number's line ------------------------------------------------------------

TEST(IniWriteBackTest, OnlyTheOneLineChanges) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // The other bytes must survive: the BOM, the single byte E4 and the lfdnr in [Wizard Section].
    // Section and key match regardless of case. The old line is kept up to its "=", so "LFDNR = 7"
    // becomes "LFDNR =8". In the Windows-1252 row the key is added to the existing section, and in
    // "no section" a new section follows a blank line, both with the file's own line ending.
    const Case cases[] = {
        {"CRLF", "[Settings]\r\ntext=a\r\nlfdnr=7\r\n[Wizard Section]\r\nlfdnr=1\r\n",
         "[Settings]\r\ntext=a\r\nlfdnr=8\r\n[Wizard Section]\r\nlfdnr=1\r\n"},
        {"LF and case", "; Kommentar\n[settings]\nLFDNR = 7\n",
         "; Kommentar\n[settings]\nLFDNR =8\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[Settings]\ntext=\xE2\x82\xAC \xC3\xA4\nlfdnr=7\n",
         "\xEF\xBB\xBF[Settings]\ntext=\xE2\x82\xAC \xC3\xA4\nlfdnr=8\n"},
        {"Windows-1252", "[Settings]\r\ntext=\xE4\r\n", "[Settings]\r\ntext=\xE4\r\nlfdnr=8\r\n"},
        {"no section", "[Andere]\nx=1", "[Andere]\nx=1\n\n[Settings]\nlfdnr=8\n"},
        {"empty", "", "[Settings]\r\nlfdnr=8\r\n"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QLatin1String(c.name) + QStringLiteral(".ini"));
        writeBytes(file, c.before);
        // Narrows the mode to 0600 so that the check below can tell whether the rewrite kept it.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        IniFile::writeSingleValue(file, QStringLiteral("Settings"), QStringLiteral("lfdnr"),
                                  QStringLiteral("8"));
        EXPECT_EQ(readBytes(file), c.after)
            << c.name << ": " << readBytes(file).toHex().toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    }
    // A file that exists but cannot be read is not replaced by the one line.
    const QString locked = dir.filePath(QStringLiteral("gesperrt.ini"));
    writeBytes(locked, "[Settings]\nlfdnr=1\n");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // Root can read the file in spite of its mode, so no failure could be expected there.
    if (::geteuid() != 0) {
        EXPECT_THROW(IniFile::writeSingleValue(locked, QStringLiteral("Settings"),
                                               QStringLiteral("lfdnr"), QStringLiteral("2")),
                     Error);
        // Made readable again so that the test can compare the old content.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(readBytes(locked), QByteArray("[Settings]\nlfdnr=1\n"));
    }
}

} // namespace
