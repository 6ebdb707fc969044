/*
 * Checks how pictures reach the disk: target names, the writers by format, the protected file with
 * its folder questions, the save-as command, what a JPEG takes over from its source, failed writes
 * and thumbnails. The helpers build JPEG segments byte by byte and split a result into segments
 * again, so the tests can compare markers and bytes without relying on the code under test.
 * SaveTest supplies a temporary folder, settings in memory and callbacks that record questions and
 * notices; the fixtures for JPEG, protected files and thumbnails build on it, many of them fed
 * from tables of cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "core/Error.h"
#include "output/SavePicture.h"
#include "output/SaveProtected.h"
#include "output/ThumbnailMaker.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/JPGComment.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// A picture with more than 256 colours, so that GIF has to reduce it.
QImage colourfulPicture(int width = 64, int height = 48) {
    // In the default size each pixel has a colour of its own: red is 4 times x, up to 252, and
    // green 5 times y, up to 235, so neither wraps around and 64 by 48 pixels give 3072 colours.
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 4 % 256, y * 5 % 256, (x * y) % 256));
    }
    return image;
}

struct Segment {
    int marker;
    QByteArray bytes; // marker, length and payload
};

// The segments in front of the start of scan.
std::vector<Segment> headerSegments(const QByteArray& jpeg) {
    std::vector<Segment> out;
    qsizetype pos = 2;
    // Starts behind the two bytes of the start marker and ends where no marker follows or fewer
    // than four bytes are left, so a cut-off file does not lead to reads past the end.
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int marker = uchar(jpeg[pos + 1]);
        // The length is big-endian and counts its own two bytes but not the marker, hence the 2
        // added for the whole segment: FF E0 00 10 starts one of 18 bytes.
        const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
        out.push_back({marker, jpeg.mid(pos, 2 + length)});
        // Behind the start of scan come coded picture data without lengths, so the walk cannot go
        // on. The scan header itself is still in the result.
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    return out;
}

std::vector<int> markers(const QByteArray& jpeg) {
    std::vector<int> out;
    for (const Segment& s : headerSegments(jpeg))
        out.push_back(s.marker);
    return out;
}

// The counterpart of headerSegments: a payload of 14 bytes gets the length 16, written as 00 10.
// The payload may have at most 65533 bytes, because the length has to fit into two.
QByteArray segment(int marker, const QByteArray& payload) {
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + payload;
}

// A JPEG whose encoder header is replaced by the given segments.
QByteArray jpegWithSegments(const std::vector<QByteArray>& segments) {
    const QByteArray encoded = encodeJpeg(colourfulPicture(16, 16), 80);
    const auto own = headerSegments(encoded);
    // The encoder's own APP0, if it wrote one, is passed over, so that the given segments are the
    // only ones in front of the tables.
    qsizetype rest = 2;
    if (!own.empty() && own.front().marker == 0xE0)
        rest += own.front().bytes.size();
    QByteArray out = encoded.left(2);
    for (const QByteArray& s : segments)
        out += s;
    return out + encoded.mid(rest);
}

QByteArray iptcSegment() {
    // A Photoshop resource block holding one IPTC record (2:80 By-line "Anna").
    QByteArray record = QByteArray("\x1C\x02\x50\x00\x04", 5) + "Anna";
    // The resource block consists of the signature 8BIM, the number 0x0404 for IPTC, an empty name
    // padded to two bytes, a length of four bytes and the record. The record has 9 bytes, so three
    // zeros and one byte are enough for its length.
    QByteArray payload = QByteArray("Photoshop 3.0\0", 14) + "8BIM" + QByteArray("\x04\x04", 2) +
                         QByteArray(2, '\0') + QByteArray("\x00\x00\x00", 3) + char(record.size()) +
                         record;
    // Resource data are padded to an even size. Here the payload comes to 35 bytes and gets one
    // more; the padding is not counted in the record's length.
    if (payload.size() % 2)
        payload.append('\0');
    return segment(0xED, payload);
}

QByteArray app0Segment() {
    // JFIF 1.01 with 72 dots per inch. The standard header says 300, so a carried APP0 can be told
    // from one that was newly written.
    return segment(0xE0, QByteArray("JFIF\0\x01\x01\x01\x00\x48\x00\x48\x00\x00", 14));
}

// Common ground for the tests that save. Settings and folder are new for every test, so a changed
// output path or running number cannot reach the next one.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Off, so that a comment segment appears only in tests that ask for one or load a source
        // that has one.
        settings.setValue(setting("usejpegcomment"), false);
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // The slash at the end is needed: a location without it would be taken as a path with a file
    // name at its end.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    void set(const char* key, const QVariant& value) { settings.setValue(setting(key), value); }

    // Writes a source file the loader can read and gives its path.
    QString source(const QString& name, const QImage& image = colourfulPicture()) {
        const QString path = file(name);
        // The bytes are PNG whatever the name says, as with Plan.wmf.png, which a case passes on
        // with the format JPG.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    MemorySettings settings;
    std::vector<QString> questions;
    std::vector<QString> notices;
    bool answer = true;
    // Reads answer at the time of the call, so a test can set it to false at any point before
    // saving. The default is Ja.
    AskQuestion ask = [this](const QString& q) {
        questions.push_back(q);
        return answer;
    };
    // A test may put its own function here, for example to look at the settings while the notice
    // is shown.
    ShowNotice notice = [this](const QString& n) { notices.push_back(n); };

private:
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------------------
// The target name

struct TargetCase {
    const char* location;
    const char* name;
    const char* extension;
    const char* expected;
};

class TargetNameTest : public ::testing::TestWithParam<TargetCase> {};

// The result is the folder part, the name, the file part without its extension, and the writer's
// extension: /Fotos/a.png with N and .jpg gives /Fotos/ + N + a + .jpg. Only the last dot of the
// file part counts, so a.b.tif becomes a.b.bmp, and a dot in a folder name is left alone. With
// both name parts empty just the extension remains, as in /Fotos/.gif.
TEST_P(TargetNameTest, FolderPartNameAndFileNamePartWithTheWritersExtension) {
    const TargetCase& c = GetParam();
    EXPECT_EQ(targetFileName(QString::fromUtf8(c.location), QString::fromUtf8(c.name),
                             QString::fromUtf8(c.extension)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetNameTest,
    ::testing::Values(TargetCase{"/Fotos/", "©Haus", ".jpg", "/Fotos/©Haus.jpg"},
                      TargetCase{"/Fotos/Haus.JPG", "", ".jpg", "/Fotos/Haus.jpg"},
                      TargetCase{"/Fotos/neu", "", ".png", "/Fotos/neu.png"},
                      TargetCase{"/Fotos/", "", ".gif", "/Fotos/.gif"},
                      TargetCase{"/Fo.tos/a.b.tif", "", ".bmp", "/Fo.tos/a.b.bmp"},
                      TargetCase{"/Fo.tos/x", "", ".tif", "/Fo.tos/x.tif"},
                      TargetCase{"/Fotos/a.png", "N", ".jpg", "/Fotos/Na.jpg"},
                      TargetCase{"rel/", "n", ".bmp", "rel/n.bmp"}));

TEST(WriterTable, AFormatOutsideTheTableWritesNothing) {
    QTemporaryDir dir;
    MemorySettings settings;
    Picture picture(colourfulPicture());
    qint32 number = 0;
    // Format names have to match exactly: jpg in small letters and JPEG are as unknown as XYZ. The
    // answer is an empty path, not an exception.
    for (const char* format : {"", "jpg", "JPEG", "XYZ"}) {
        EXPECT_TRUE(SavePictureAs(QLatin1String(format), picture, nullptr, QStringLiteral("PNG"),
                                  dir.path() + QLatin1Char('/'), QStringLiteral("x"), settings,
                                  number)
                        .isEmpty());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(writerExtension(QStringLiteral("TIF")), QStringLiteral(".tif"));
    EXPECT_TRUE(writerExtension(QStringLiteral("tif")).isEmpty());
}

TEST(WriterTable, TheFileWriterKeepsTheNameItIsGivenAndWritesTheFormatsBytes) {
    QTemporaryDir dir;
    MemorySettings settings;
    settings.setValue(setting("usejpegcomment"), false);
    struct Case {
        const char* format;
        const char* file; // an extension of another writer, or none
        QByteArray start;
    };
    // Every name has a misleading extension or none, so the right first bytes can only come from
    // the format. The TIFF start needs its length given because it ends in a NUL.
    const Case cases[] = {
        {"JPG", "a.PNG", QByteArray("\xFF\xD8\xFF")},
        {"PNG", "b.Jpg", QByteArray("\x89PNG")},
        {"BMP", "c", QByteArray("BM")},
        {"GIF", "d.tif", QByteArray("GIF8")},
        {"TIF", "e.bmp", QByteArray("II*\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Picture picture(colourfulPicture());
        qint32 number = 0;
        const QString file = dir.filePath(QLatin1String(c.file));
        EXPECT_EQ(writePictureFile(QLatin1String(c.format), picture, nullptr, QStringLiteral("PNG"),
                                   file, QString(), settings, number),
                  file);
        EXPECT_TRUE(readBytes(file).startsWith(c.start));
    }
    Picture picture(colourfulPicture());
    qint32 number = 0;
    EXPECT_TRUE(writePictureFile(QStringLiteral("jpg"), picture, nullptr, QStringLiteral("PNG"),
                                 dir.filePath(QStringLiteral("f.jpg")), QString(), settings, number)
                    .isEmpty());
    // The refused format must not have left a file either, so the folder holds exactly one file
    // for each case.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), std::size(cases));
}

// ---------------------------------------------------------------------------
// Naming, folder and format of the protected file

struct ProtectCase {
    const char* label;
    const char* sourceName;   // the working picture, in the temporary folder
    const char* sourceFormat; // as the loader reported it
    // True takes the name from the pattern in newprotectedname, false puts the © in front of the
    // source's name.
    bool userPattern;
    const char* pattern;
    bool originalFormat;
    // As the cases show, 0 is BMP, 1 GIF, 2 JPG, 3 PNG and 4 TIF. It has no effect when
    // originalFormat is true.
    int saveFormat;
    const char* outputFolder; // below the temporary folder; null: none
    const char* expected;     // relative to the temporary folder
    int numberAfter;          // lfdnr starts at 41
};

// SaveTest already derives from the test base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class ProtectNamingTest : public SaveTest, public ::testing::WithParamInterface<ProtectCase> {};

TEST_P(ProtectNamingTest, NameFolderAndFormatFollowTheSettings) {
    const ProtectCase& c = GetParam();
    const QString working = source(QString::fromUtf8(c.sourceName));
    set("lfdnr", 41);
    set(c.userPattern ? "useuserprefix" : "useorgfilename", true);
    set("newprotectedname", QString::fromUtf8(c.pattern));
    set(c.originalFormat ? "saveasorg" : "saveas", true);
    set("saveformat", c.saveFormat);
    // The folder is made beforehand, because a missing one would raise the question that the last
    // check rules out.
    if (c.outputFolder) {
        ASSERT_TRUE(QDir().mkpath(file(QString::fromUtf8(c.outputFolder))));
        set("useoutputpath", true);
        set("outputpath", file(QString::fromUtf8(c.outputFolder)));
    }
    Picture picture(colourfulPicture());
    const QString written = SaveProtectedPicture(
        settings, picture, nullptr, QString::fromUtf8(c.sourceFormat), working, ask, notice);
    EXPECT_EQ(written, file(QString::fromUtf8(c.expected)));
    EXPECT_TRUE(QFileInfo::exists(written));
    // The number is raised before each use and stored back: 41 becomes 42 with one %LFDNR%, and
    // two of them give 42-43 and leave 43. A name without it leaves the number alone.
    EXPECT_EQ(settings.integer("lfdnr"), c.numberAfter);
    EXPECT_TRUE(questions.empty());
}

// In the case OriginalFormat the source's PNG wins over saveformat 2, which would be JPG. In
// MetafileKeepsJpg the reported format decides, not the .png in the name. An empty pattern is not
// replaced by a default, so the file is called just .bmp. The labels become the names of the
// tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectNamingTest,
    ::testing::Values(
        ProtectCase{"Prefix", "Haus.png", "PNG", false, "", false, 2, nullptr, "©Haus.jpg", 41},
        ProtectCase{"Pattern", "Haus.png", "PNG", true, "%DATEI%_%LFDNR%", false, 2, nullptr,
                    "Haus_42.jpg", 42},
        ProtectCase{"TwoNumbers", "Haus.png", "PNG", true, "%LFDNR%-%LFDNR%", false, 3, nullptr,
                    "42-43.png", 43},
        ProtectCase{"OutputFolder", "Haus.png", "PNG", false, "", false, 2, "Web", "Web/©Haus.jpg",
                    41},
        ProtectCase{"MetafileKeepsJpg", "Plan.wmf.png", "JPG", false, "", true, 0, nullptr,
                    "©Plan.wmf.jpg", 41},
        ProtectCase{"OriginalFormat", "Haus.png", "PNG", false, "", true, 2, nullptr, "©Haus.png",
                    41},
        ProtectCase{"EmptyPattern", "Haus.png", "PNG", true, "", false, 0, nullptr, ".bmp", 41},
        ProtectCase{"Tif", "Haus.png", "PNG", false, "", false, 4, nullptr, "©Haus.tif", 41},
        ProtectCase{"Gif", "Haus.png", "PNG", false, "", false, 1, nullptr, "©Haus.gif", 41}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveTest, AMetafileInItsOriginalFormatIsWrittenAsJpeg) {
    const QString plan = file(QStringLiteral("Plan.wmf"));
    ASSERT_TRUE(QFile::copy(pathForTestFile(QStringLiteral("Plan.wmf")), plan));
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    // Takes the format from the real loader, where the case MetafileKeepsJpg passes it by hand.
    // With saveasorg on, the target then has to be a .jpg without any trace of .wmf.
    ASSERT_TRUE(LoadPicture(plan, picture, format, metadata));
    set("saveasorg", true);
    EXPECT_EQ(SaveProtectedPicture(settings, picture, metadata.get(), format, plan, ask, notice),
              file(QStringLiteral("©Plan.jpg")));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("©Plan.jpg"))));
}

TEST_F(SaveTest, AMissingOutputFolderIsCreatedOnJa) {
    const QString working = source(QStringLiteral("Haus.png"));
    set("useoutputpath", true);
    set("outputpath", file(QStringLiteral("neu/tief")));
    set("saveformat", 3);
    Picture picture(colourfulPicture());
    // Both levels, neu and tief, are missing and have to be made in one go.
    EXPECT_EQ(SaveProtectedPicture(settings, picture, nullptr, QStringLiteral("PNG"), working, ask,
                                   notice),
              file(QStringLiteral("neu/tief/©Haus.png")));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], createOutputFolderQuestion());
    // The stored folder has gained its closing slash, so later names can be put straight behind
    // it.
    EXPECT_EQ(settings.text("outputpath"), file(QStringLiteral("neu/tief/")));
    EXPECT_TRUE(settings.boolean("useoutputpath"));
}

TEST_F(SaveTest, AMissingOutputFolderAnsweredNeinFallsBackToTheSourceFolderOnce) {
    const QString working = source(QStringLiteral("Haus.png"));
    answer = false;
    set("useoutputpath", true);
    set("outputpath", file(QStringLiteral("fehlt")));
    set("saveformat", 3);
    Picture picture(colourfulPicture());
    EXPECT_EQ(SaveProtectedPicture(settings, picture, nullptr, QStringLiteral("PNG"), working, ask,
                                   notice),
              file(QStringLiteral("©Haus.png")));
    // Nein switches the option off and empties the path. That is why the second save further down
    // goes to the source folder without asking again.
    EXPECT_FALSE(settings.boolean("useoutputpath"));
    EXPECT_TRUE(settings.text("outputpath").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("fehlt"))));
    SaveProtectedPicture(settings, picture, nullptr, QStringLiteral("PNG"), working, ask, notice);
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(SaveTest, AFolderThatCannotBeCreatedGivesTheNoticeAndTheSourceFolder) {
    const QString working = source(QStringLiteral("Haus.png"));
    // A plain file sits where a folder is needed, so creating blocker/sub fails even though the
    // question is answered with Ja.
    writeBytes(file(QStringLiteral("blocker")), "a file, not a folder");
    set("useoutputpath", true);
    set("outputpath", file(QStringLiteral("blocker/sub")));
    Picture picture(colourfulPicture());
    set("saveformat", 3);
    // The field holds the expanded folder while the notice is shown.
    QString fieldDuringNotice;
    // Replaces the fixture's callback to catch the setting at that moment; after the call the
    // field is empty again and the order of the two steps could no longer be seen.
    notice = [&](const QString& n) {
        notices.push_back(n);
        fieldDuringNotice = settings.text("outputpath");
    };
    EXPECT_EQ(SaveProtectedPicture(settings, picture, nullptr, QStringLiteral("PNG"), working, ask,
                                   notice),
              file(QStringLiteral("©Haus.png")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("Verzeichnis konnte nicht erstellt werden!"));
    EXPECT_EQ(fieldDuringNotice, file(QStringLiteral("blocker/sub/")));
    EXPECT_TRUE(settings.text("outputpath").isEmpty());
    // Unlike after Nein the option stays on; only the path is emptied.
    EXPECT_TRUE(settings.boolean("useoutputpath"));
}

TEST_F(SaveTest, NoOutputFolderTextAsksNothing) {
    // Both the display text for no folder and an empty string mean that none is set. The result is
    // false, without a question.
    for (const QString& text : {noOutputFolderText(), QString()}) {
        set("outputpath", text);
        EXPECT_FALSE(ValidateOutputFolder(settings, ask, notice));
    }
    EXPECT_TRUE(questions.empty());
}

// ---------------------------------------------------------------------------
// The save-as command

struct UnderCase {
    const char* chosen;
    const char* workingFormat;
    const char* expected; // null: refused
};

class SaveUnderTest : public SaveTest, public ::testing::WithParamInterface<UnderCase> {};

// The extension chooses the writer in any mix of cases and is then replaced by the writer's own:
// neu.JPG becomes neu.jpg and neu.tiff becomes neu.tif. Without an extension the working format
// decides, and one that has no writer, such as HEIC, ends up as JPG. An extension that is there
// but unknown, such as .jpeg, is refused.
TEST_P(SaveUnderTest, TheWriterFollowsTheExtensionInTheChosenPath) {
    const UnderCase& c = GetParam();
    Picture picture(colourfulPicture());
    const QString chosen = file(QString::fromUtf8(c.chosen));
    if (!c.expected) {
        try {
            SavePictureUnder(settings, picture, nullptr, QString::fromUtf8(c.workingFormat),
                             chosen);
            // FAIL leaves the test function by a return and throws nothing, so the handler below
            // does not swallow it.
            FAIL() << "no writer expected";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(),
                      QStringLiteral("Es können nur BMP, GIF, PNG oder JPG-Dateien geschrieben "
                                     "werden"));
        }
        // The refusal has to come before any file is created.
        EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
        return;
    }
    const QString written =
        SavePictureUnder(settings, picture, nullptr, QString::fromUtf8(c.workingFormat), chosen);
    EXPECT_EQ(written, file(QString::fromUtf8(c.expected)));
    // Looks at the whole folder, so a second file under the chosen spelling or a leftover
    // temporary file would be noticed as well.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QFileInfo(written).fileName()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveUnderTest,
    ::testing::Values(UnderCase{"neu.JPG", "PNG", "neu.jpg"},
                      UnderCase{"neu.Png", "JPG", "neu.png"}, UnderCase{"neu", "BMP", "neu.bmp"},
                      UnderCase{"neu", "TIF", "neu.tif"}, UnderCase{"neu.tiff", "PNG", "neu.tif"},
                      UnderCase{"neu", "HEIC", "neu.jpg"}, UnderCase{"neu.jpeg", "JPG", nullptr},
                      UnderCase{"neu.gif", "JPG", "neu.gif"}));

// ---------------------------------------------------------------------------
// GIF reduces the picture itself

TEST_F(SaveTest, GifThenPngKeepsAtMost256Colours) {
    Picture picture(colourfulPicture());
    qint32 number = 0;
    SavePictureAs(QStringLiteral("GIF"), picture, nullptr, QStringLiteral("PNG"), folder(),
                  QStringLiteral("a"), settings, number);
    // The GIF writer changes the caller's picture, not a copy. A PNG saved from the same picture
    // afterwards is therefore made from the reduced colours.
    EXPECT_EQ(picture.bitmap().format(), QImage::Format_Indexed8);
    const QString png =
        SavePictureAs(QStringLiteral("PNG"), picture, nullptr, QStringLiteral("PNG"), folder(),
                      QStringLiteral("a"), settings, number);
    const QImage back(png);
    ASSERT_FALSE(back.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x)
            colours.insert(back.pixel(x, y));
    }
    // The source had 3072 colours. The lower bound rules out that the picture was reduced to a
    // palette of 16.
    EXPECT_LE(colours.size(), 256u);
    EXPECT_GT(colours.size(), 16u);
}

TEST_F(SaveTest, BmpKeepsAFourBitPicture) {
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorCount(16);
    for (int i = 0; i < 16; ++i)
        indexed.setColor(i, qRgb(i * 16, 0, 255 - i * 16));
    indexed.fill(3);
    // QImage has no format with four bits, so the depth is passed beside an eight-bit image that
    // uses 16 colours.
    Picture picture(indexed, 4);
    const QString path = SaveAsBmp(picture, QStringLiteral("vier"), folder());
    const QByteArray bytes = readBytes(path);
    ASSERT_GT(bytes.size(), 30);
    // The field lies 14 bytes into the info header, which follows a file header of 14 bytes, hence
    // offset 28.
    EXPECT_EQ(uchar(bytes[28]), 4); // biBitCount
}

// ---------------------------------------------------------------------------
// JPEG: carry-over and comment

class JpegSaveTest : public SaveTest {
protected:
    struct Loaded {
        Picture picture;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
    };
    Loaded load(const QString& path) {
        Loaded l;
        EXPECT_TRUE(LoadPicture(path, l.picture, l.format, l.metadata));
        return l;
    }
    // The default name matters to the comment tests: it is what %DATEI% expands to there.
    QString saveJpeg(Loaded& l, const QString& name = QStringLiteral("©Haus")) {
        qint32 number = 0;
        return SaveAsJpeg(l.picture, l.metadata.get(), l.format, folder(), name, settings, number);
    }
};

TEST_F(JpegSaveTest, ACameraPictureKeepsItsExifFirstWithTheNewSize) {
    Loaded l = load(pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg")));
    ASSERT_TRUE(l.metadata && l.metadata->hasExif());
    const QByteArray sourceExif = l.metadata->exifSegment();
    const int oldWidth = l.metadata->exifWidth();
    ASSERT_GT(oldWidth, 0);
    // A new size makes the size entries in the EXIF data wrong unless the save adjusts them.
    l.picture.setBitmap(l.picture.bitmap().scaled(320, 240));

    const QString path = saveJpeg(l);
    const QByteArray out = readBytes(path);
    const auto segments = headerSegments(out);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].marker, 0xE1);
    // The same length as before shows that the block was changed in place and not built anew,
    // which could move the maker notes.
    EXPECT_EQ(segments[0].bytes.size(), sourceExif.size());
    // With EXIF in front there must be no JFIF header besides.
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                            [](const Segment& s) { return s.marker == 0xE0; }),
              0);

    const auto back = ImageMetadata::readFile(path);
    EXPECT_EQ(back->exifWidth(), 320);
    EXPECT_EQ(back->exifHeight(), 240);
    EXPECT_EQ(back->exifValue(QStringLiteral("Make")),
              l.metadata->exifValue(QStringLiteral("Make")));
    EXPECT_EQ(back->exifValue(QStringLiteral("DateTimeOriginal")),
              l.metadata->exifValue(QStringLiteral("DateTimeOriginal")));
    // The maker notes come through: every camera-specific entry reads as before.
    std::vector<std::pair<QString, QString>> before, after;
    // Entries of kind 1 are the camera-specific ones. Name and text are compared in order, so a
    // lost or shifted entry shows up too.
    for (const auto& e : l.metadata->exifEntries())
        if (e.kind == 1)
            before.emplace_back(e.name, e.text);
    for (const auto& e : back->exifEntries())
        if (e.kind == 1)
            after.emplace_back(e.name, e.text);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    // Only the size bytes changed; the slot of the source keeps what it loaded.
    int differing = 0;
    for (qsizetype i = 0; i < sourceExif.size(); ++i)
        differing += segments[0].bytes[i] != sourceExif[i];
    // Width and height take at most four bytes each, so no more than 8 bytes may differ, and at
    // least one has to because the size changed.
    EXPECT_GE(differing, 1);
    EXPECT_LE(differing, 8);
    // The adjustment has to work on a copy, since the loaded metadata may serve for another save.
    EXPECT_EQ(l.metadata->exifSegment(), sourceExif);
    // The picture itself decodes at its new size.
    EXPECT_EQ(QImage(path).size(), QSize(320, 240));
}

TEST_F(JpegSaveTest, TheSourceCommentStaysWhenTheCommentOptionIsOff) {
    Loaded l = load(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")));
    ASSERT_TRUE(l.metadata && l.metadata->hasComment());
    const QByteArray out = readBytes(saveJpeg(l));
    const auto segments = headerSegments(out);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[0].marker, 0xE1);
    // The comment follows the EXIF, XMP and colour profile segments.
    const auto comment = std::find_if(segments.begin(), segments.end(),
                                      [](const Segment& s) { return s.marker == 0xFE; });
    ASSERT_NE(comment, segments.end());
    // Compares the whole segment with marker and length, so the comment must not be decoded and
    // written again in another encoding.
    EXPECT_EQ(comment->bytes, l.metadata->commentSegment());
}

TEST_F(JpegSaveTest, TheNewCommentReplacesTheCarriedOneAndIsExpandedWithTheName) {
    Loaded l = load(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")));
    set("usejpegcomment", true);
    set("jpegcomment", QStringList{QStringLiteral("%(C)% %DATEI%")});
    const QByteArray out = readBytes(saveJpeg(l));
    std::vector<QByteArray> comments;
    // Drops two bytes of marker and two of length, which leaves the text.
    for (const Segment& s : headerSegments(out))
        if (s.marker == 0xFE)
            comments.push_back(s.bytes.mid(4));
    ASSERT_EQ(comments.size(), 1u);
    // The first A9 comes from %(C)%, the second belongs to the file name ©Haus. Each © is one
    // byte; in UTF-8 it would be two.
    EXPECT_EQ(comments[0], QByteArray("\xA9 \xA9Haus"));
}

TEST_F(JpegSaveTest, AnEmptyMemoLeavesTheCarriedCommentAlone) {
    Loaded l = load(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")));
    set("usejpegcomment", true);
    set("jpegcomment", QStringList{});
    const auto segments = headerSegments(readBytes(saveJpeg(l)));
    // The option is on, but a memo without lines counts as no comment at all, so the source's one
    // survives.
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                            [](const Segment& s) { return s.marker == 0xFE; }),
              1);
}

// A memo whose placeholders expand to nothing still replaces the comment carried over: the
// file then holds none.
TEST_F(JpegSaveTest, AMemoThatExpandsToNothingLeavesNoComment) {
    const QString path = QDir(folder()).filePath(QStringLiteral("alt.jpg"));
    writeBytes(path, insertJpegComment(readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))),
                                       QByteArray("Alter Kommentar")));
    Loaded l = load(path);
    // The source must have no EXIF, because otherwise %EXIFHERSTELLER% could expand to a maker's
    // name and the memo would not be empty.
    ASSERT_TRUE(l.metadata && l.metadata->hasComment() && !l.metadata->hasExif());
    set("usejpegcomment", true);
    set("jpegcomment", QStringList{QStringLiteral("%EXIFHERSTELLER%")});
    const auto segments = headerSegments(readBytes(saveJpeg(l)));
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                            [](const Segment& s) { return s.marker == 0xFE; }),
              0);
}

TEST_F(JpegSaveTest, TheCommentAdvancesTheRunningNumber) {
    Picture picture(colourfulPicture());
    set("usejpegcomment", true);
    set("jpegcomment", QStringList{QStringLiteral("Nr. %LFDNR%")});
    qint32 number = 6;
    const QString path = SaveAsJpeg(picture, nullptr, QStringLiteral("PNG"), folder(),
                                    QStringLiteral("x"), settings, number);
    // The number comes back through the reference, raised before its use: 6 goes in, and both the
    // text and the caller have 7.
    EXPECT_EQ(number, 7);
    EXPECT_EQ(ImageMetadata::readFile(path)->commentText(), QStringLiteral("Nr. 7"));
}

struct CarryCase {
    const char* label;
    std::vector<QByteArray> sourceSegments;
    const char* sourceFormat;
    bool preserve;
    std::vector<int> expectedMarkers; // header segments of the result before the tables
};

class CarryOverTest : public JpegSaveTest, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(CarryOverTest, SegmentsOfTheResult) {
    const CarryCase& c = GetParam();
    const QString src = file(QStringLiteral("quelle.jpg"));
    writeBytes(src, jpegWithSegments(c.sourceSegments));
    Loaded l = load(src);
    // Overrides what the loader found, so a JPEG with metadata can be passed off as coming from a
    // PNG. The carry-over has to go by this format and not by the metadata at hand.
    l.format = QString::fromUtf8(c.sourceFormat);
    set("preserveiptc", c.preserve);
    const QByteArray out = readBytes(saveJpeg(l));
    std::vector<int> head;
    for (int m : markers(out)) {
        // Quantisation tables, frame, Huffman tables or scan: what counts as header for the cases
        // ends at the first of these.
        if (m == 0xDB || m == 0xC0 || m == 0xC4 || m == 0xDA)
            break;
        head.push_back(m);
    }
    EXPECT_EQ(head, c.expectedMarkers);
    const auto segments = headerSegments(out);
    for (const QByteArray& s : c.sourceSegments) {
        // Markers alone would not tell a carried segment from a new one of the same kind, so the
        // bytes are compared as well.
        const bool carried = std::any_of(segments.begin(), segments.end(),
                                         [&](const Segment& o) { return o.bytes == s; });
        const int marker = uchar(s[1]);
        // A source segment must be found again only with the option on, a JPG source and its
        // marker in the expected list. In the case ExifAsThirdSegmentIsCarried that leaves out the
        // APP0 and the APP2.
        const bool expected = c.preserve && std::string(c.sourceFormat) == "JPG" &&
                              std::find(c.expectedMarkers.begin(), c.expectedMarkers.end(),
                                        marker) != c.expectedMarkers.end();
        EXPECT_EQ(carried, expected) << std::hex << marker;
    }
    EXPECT_FALSE(QImage::fromData(out).isNull());
}

// A little-endian TIFF header that points to offset 8, followed by a directory with no entries.
// There is no size entry to adjust, so the segment has to come through byte for byte.
const QByteArray kExif = segment(0xE1, QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20));
// Just the identifier with its closing NUL, without any profile data behind it.
const QByteArray kApp2 = segment(0xE2, QByteArray("ICC_PROFILE\0", 12));

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOverTest,
    ::testing::Values(
        CarryCase{"IptcOnlyWithApp0", {app0Segment(), iptcSegment()}, "JPG", true, {0xE0, 0xED}},
        CarryCase{"IptcOnlyGetsTheStandardHeader", {iptcSegment()}, "JPG", true, {0xE0, 0xED}},
        CarryCase{"ExifFirst", {kExif, iptcSegment()}, "JPG", true, {0xE1, 0xED}},
        CarryCase{
            "ExifAsThirdSegmentIsCarried", {app0Segment(), kApp2, kExif}, "JPG", true, {0xE1}},
        CarryCase{"PngSourceNoCarryOver", {kExif, iptcSegment()}, "PNG", true, {0xE0}},
        CarryCase{"OptionOff", {kExif, iptcSegment()}, "JPG", false, {0xE0}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CarryOver, TheStandardHeaderWhenNothingElseIsThere) {
    const QByteArray encoded = encodeJpeg(colourfulPicture(8, 8), 70);
    // Start and end marker with nothing between them: metadata that is there but holds no segment
    // to carry.
    const auto bare = ImageMetadata::readBytes(QByteArray("\xFF\xD8\xFF\xD9", 4));
    const QByteArray out = carryOverMetadata(encoded, *bare, QSize(8, 8));
    // The header follows the two bytes of the start marker and has 18 bytes: 2 for the marker and
    // 16 by its own length. In the hex text below, 012c is the density of 300.
    EXPECT_EQ(out.mid(2, 18), standardJfifHeader());
    EXPECT_EQ(QByteArray::fromHex("ffe000104a46494600010201012c012c0000"), standardJfifHeader());
    // The encoder's own APP0 was skipped, so exactly one header precedes the tables.
    EXPECT_EQ(out.size(), encoded.size() - headerSegments(encoded)[0].bytes.size() + 18);
}

TEST(CarryOver, AFileThatIsNoJpegIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    writeBytes(path, "not a jpeg at all");
    const auto metadata = ImageMetadata::readBytes(jpegWithSegments({iptcSegment()}));
    EXPECT_THROW(CarryOverMetadata(metadata.get(), path, QSize(1, 1)), Error);
    EXPECT_EQ(readBytes(path), QByteArray("not a jpeg at all"));
    // Counting the files shows that the refused rewrite left no temporary file next to the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // Without metadata nothing is read or written.
    CarryOverMetadata(nullptr, dir.filePath(QStringLiteral("fehlt.jpg")), QSize(1, 1));
}

TEST(CarryOver, TheFileVariantWritesWhatTheBytesVariantGives) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    const QByteArray encoded = encodeJpeg(colourfulPicture(8, 8), 70);
    writeBytes(path, encoded);
    const auto metadata = ImageMetadata::readBytes(jpegWithSegments({kExif, iptcSegment()}));
    CarryOverMetadata(metadata.get(), path, QSize(8, 8));
    // Ties the two variants together, so what the other tests prove on bytes holds for files too.
    EXPECT_EQ(readBytes(path), carryOverMetadata(encoded, *metadata, QSize(8, 8)));
}

// ---------------------------------------------------------------------------
// Targets that cannot be written

TEST_F(SaveTest, AMissingFolderGivesTheSystemsTextAndWritesNothing) {
    Picture picture(colourfulPicture());
    qint32 number = 0;
    for (const char* format : {"BMP", "GIF", "JPG", "PNG", "TIF"}) {
        try {
            SavePictureAs(QLatin1String(format), picture, nullptr, QStringLiteral("PNG"),
                          file(QStringLiteral("fehlt/")), QStringLiteral("x"), settings, number);
            // ADD_FAILURE goes on where FAIL would return, so one failing format does not hide the
            // others.
            ADD_FAILURE() << format;
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("Unable to write to"))) << format;
        }
    }
    // The writers do not create folders themselves; that happens only through the question about
    // the output folder.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("fehlt"))));
}

TEST_F(SaveTest, AFailedWriteLeavesTheExistingFileIntact) {
    const QString target = file(QStringLiteral("alt.jpg"));
    writeBytes(target, "old content");
    // A picture without a bitmap cannot be encoded, so the save fails while a good file already
    // stands under the target name.
    Picture empty;
    qint32 number = 0;
    EXPECT_THROW(SaveAsJpeg(empty, nullptr, QStringLiteral("PNG"), folder(), QStringLiteral("alt"),
                            settings, number),
                 Error);
    EXPECT_EQ(readBytes(target), QByteArray("old content"));
    // A folder in the place of the target cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("ordner.png"))));
    Picture picture(colourfulPicture());
    EXPECT_THROW(SaveAsPng(picture, QStringLiteral("ordner"), folder(), settings), Error);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("ordner.png"))).isDir());
    // Neither failure may leave a half-written or temporary file behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("alt.jpg")});
}

// ---------------------------------------------------------------------------
// Thumbnails

struct SizeCase {
    int width, height, maxWidth, maxHeight, expectedWidth, expectedHeight;
};

class ThumbnailSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The smaller of the two ratios scales both sides, and the result is rounded: 2000 by 3000 into
// 150 by 100 is divided by 30, which gives 66.7, so 67 by 100. Small pictures are enlarged, 100 by
// 50 to 150 by 75. A side that would vanish stays at one pixel, as for 1 by 1000.
TEST_P(ThumbnailSizeTest, FitsProportionally) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(thumbnailSize(c.width, c.height, c.maxWidth, c.maxHeight),
              QSize(c.expectedWidth, c.expectedHeight));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailSizeTest,
                         ::testing::Values(SizeCase{3000, 2000, 150, 100, 150, 100},
                                           SizeCase{100, 50, 150, 100, 150, 75},
                                           SizeCase{2000, 3000, 150, 100, 67, 100},
                                           SizeCase{1024, 768, 150, 100, 133, 100},
                                           SizeCase{150, 100, 150, 100, 150, 100},
                                           SizeCase{1, 1000, 150, 100, 1, 100}));

TEST(ThumbnailSize, LimitsBelowOneAreRefused) {
    // A limit of zero or less is an error and is not raised to one pixel as a computed side is.
    EXPECT_THROW(thumbnailSize(10, 10, 0, 100), Error);
    EXPECT_THROW(thumbnailSize(10, 10, 100, -5), Error);
}

struct NameCase {
    const char* expanded;
    ThumbnailCaller caller;
    const char* expected;
};

class ThumbnailNameTest : public ::testing::TestWithParam<NameCase> {};

// For the main window the text is trimmed and a blank one becomes the source's name with _TH. In
// the batch run blank gives _Thumbnail, and other text keeps its blanks, so " a " stays as it is.
// A tab and the control character 1 count as blank too.
TEST_P(ThumbnailNameTest, BlankPatternsFallBackToTheCallersSuffix) {
    const NameCase& c = GetParam();
    EXPECT_EQ(
        thumbnailName(QString::fromUtf8(c.expanded), QStringLiteral("/Fotos/Haus.jpg"), c.caller),
        QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailNameTest,
    ::testing::Values(NameCase{"Haus_thumb", ThumbnailCaller::MainWindow, "Haus_thumb"},
                      NameCase{"   ", ThumbnailCaller::MainWindow, "Haus_TH"},
                      NameCase{"", ThumbnailCaller::MainWindow, "Haus_TH"},
                      NameCase{" a ", ThumbnailCaller::MainWindow, "a"},
                      NameCase{"  ", ThumbnailCaller::BatchRun, "Haus_Thumbnail"},
                      NameCase{" \t\x01", ThumbnailCaller::BatchRun, "Haus_Thumbnail"},
                      NameCase{" a ", ThumbnailCaller::BatchRun, " a "}));

TEST_F(SaveTest, MakeThumbnailStretchesWithoutAveraging) {
    // Stripes one pixel wide: any averaging would give grey.
    QImage stripes(300, 200, QImage::Format_BGR888);
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 200; ++y)
            stripes.setPixel(x, y, (x / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    const QString src = source(QStringLiteral("Streifen.png"), stripes);
    // The target is given without an extension; the .jpg is added by the call.
    const QString written = MakeThumbnail(src, file(QStringLiteral("klein")), 150, 100);
    EXPECT_EQ(written, file(QStringLiteral("klein.jpg")));
    const QImage back(written);
    EXPECT_EQ(back.size(), QSize(150, 100));
    EXPECT_EQ(readBytes(written).left(2), QByteArray("\xFF\xD8"));
    int extremes = 0;
    for (int x = 0; x < 150; ++x) {
        const int v = qGray(back.pixel(x, 50));
        // JPEG compression shifts the values a little, so anything below 60 counts as black and
        // above 195 as white. More than 120 of the 150 pixels in the row have to be one or the
        // other.
        extremes += v < 60 || v > 195;
    }
    EXPECT_GT(extremes, 120);
}

TEST_F(SaveTest, AnUnreadableSourceGivesAnErrorAndNoThumbnail) {
    writeBytes(file(QStringLiteral("kaputt.xyz")), "nothing");
    EXPECT_THROW(
        MakeThumbnail(file(QStringLiteral("kaputt.xyz")), file(QStringLiteral("t")), 150, 100),
        Error);
    // The target must not be created before the source has been read.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t.jpg"))));
}

struct SaveThumbCase {
    const char* label;
    const char* pattern;
    // Text, as the setting may hold anything that was typed in; abc has to lead to an error and
    // not to a width of 0.
    const char* width;
    const char* expectedName; // null: an error
    int numberAfter;          // lfdnr starts at 5
};

class SaveThumbnailTest : public SaveTest, public ::testing::WithParamInterface<SaveThumbCase> {};

TEST_P(SaveThumbnailTest, NamesAndLimits) {
    const SaveThumbCase& c = GetParam();
    const QString src = source(QStringLiteral("Haus.png"), colourfulPicture(300, 200));
    set("lfdnr", 5);
    set("thumb.prefix", QString::fromUtf8(c.pattern));
    set("thumb.width", QString::fromUtf8(c.width));
    if (!c.expectedName) {
        EXPECT_THROW(SaveThumbnail(settings, src, nullptr, ask, notice), Error);
    } else {
        const QString written = SaveThumbnail(settings, src, nullptr, ask, notice);
        EXPECT_EQ(written, file(QString::fromUtf8(c.expectedName)));
        // 300 by 200 fits 150 by 100 exactly. Only the width is set by the case; the height limit
        // is what the settings give by themselves.
        EXPECT_EQ(QImage(written).size(), QSize(150, 100));
    }
    // A pattern with %LFDNR% raises the number from 5 to 6 and stores it, while the failed call
    // leaves it at 5.
    EXPECT_EQ(settings.integer("lfdnr"), c.numberAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveThumbnailTest,
                         ::testing::Values(SaveThumbCase{"Default", "%datei%_thumb", "150",
                                                         "Haus_thumb.jpg", 5},
                                           SaveThumbCase{"Blanks", "   ", "150", "Haus_TH.jpg", 5},
                                           SaveThumbCase{"Number", "t%LFDNR%", "150", "t6.jpg", 6},
                                           SaveThumbCase{"NotANumber", "x", "abc", nullptr, 5}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveTest, TheThumbnailFollowsTheProtectedFileIntoTheOutputFolder) {
    const QString src = source(QStringLiteral("Haus.png"), colourfulPicture(300, 200));
    set("useoutputpath", true);
    set("outputpath", file(QStringLiteral("Web")));
    // The folder Web does not exist yet, so the call goes through the same question as the
    // protected file, answered with Ja by default. The name comes from the pattern the settings
    // have without being told.
    const QString written = SaveThumbnail(settings, src, nullptr, ask, notice);
    EXPECT_EQ(written, file(QStringLiteral("Web/Haus_thumb.jpg")));
    EXPECT_TRUE(QFileInfo::exists(written));
}

} // namespace
