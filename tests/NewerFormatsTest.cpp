// HEIC, AVIF and WebP: reading (upright, metadata into the slot), the limits and damaged
// files, writing WebP and AVIF with the metadata carried over, the format rules of the
// save commands and the batch run, and a batch over one file of every format.
//
// The fixtures in tests/data were made by scripts/make-format-fixtures from a 64 x 48
// picture (blue, a red square at the top left) with EXIF orientation 6 and XMP.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "batch/BatchRun.h"
#include "core/Error.h"
#include "output/SavePicture.h"
#include "output/SaveProtected.h"
#include "picturefiles/BlockWriters.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/HeifReader.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WebpReader.h"
#include "settings/WatermarkSettings.h"
#include "watermark/GraphicWatermark.h"
#include "watermark/Placeholders.h"

using namespace tessarin;
using tessarin::test::displayP3Profile;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// The checks compare with these through near() rather than ==, since lossy coding does not give
// back the exact values.
const QRgb kRed = qRgb(224, 32, 32);
const QRgb kBlue = qRgb(48, 80, 192);

// Compares channel by channel and ignores alpha. With a tolerance of 24 no pixel can count as both
// kRed and kBlue: their red channels are 176 apart, and a value within 24 of both would need them
// at most 48 apart.
bool near(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Holds everything LoadPicture fills in. The unique_ptr makes it movable but not copyable, and
// metadata may be null, so tests assert it before they dereference it.
struct Loaded {
    bool ok = false;
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
};

// An Error from LoadPicture passes straight through to the caller, which EXPECT_THROW relies on;
// ok holds just the return value.
Loaded load(const QString& path) {
    Loaded l;
    l.ok = LoadPicture(path, l.picture, l.format, l.metadata);
    return l;
}

// Each test gets its own temporary folder, removed with the fixture, so files of the same name in
// different tests cannot meet.
class NewerFormatsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The decoder is chosen by the path, so the name given here decides how the fixture is read,
    // not the name it has in tests/data. asName may contain folders; they are created first
    // because writing the file does not do it here.
    QString copy(const char* dataFile, const QString& asName) {
        const QString target = dir.filePath(asName);
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeBytes(target, readBytes(pathForTestFile(QLatin1String(dataFile))));
        return target;
    }
    // Unlike copy() this creates no folders, so asName must be a plain file name.
    QString write(const QString& asName, const QByteArray& bytes) {
        const QString target = dir.filePath(asName);
        writeBytes(target, bytes);
        return target;
    }
};

// ---------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* dataFile;
    const char* asName;
    const char* format;
    // The size expected after any turn: a 64 x 48 picture turned by a quarter must come out as 48
    // x 64.
    QSize size;
    QPoint red; // where the red square shows when the picture is upright
};

// The first base supplies the temporary folder and copy(), the second GetParam(); TEST_P needs
// both in one class.
class ReadTest : public NewerFormatsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, UprightWithItsMetadataInTheSlot) {
    const ReadCase& c = GetParam();
    // The names mix upper and lower case (Foto.HEIF, Foto.WebP), so this also checks that the
    // extension is matched regardless of case.
    const Loaded l = load(copy(c.dataFile, QLatin1String(c.asName)));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.format, QLatin1String(c.format));
    EXPECT_EQ(l.picture.size(), c.size);
    // Every format must arrive as 24-bit BGR without an alpha channel in the bitmap; alpha is kept
    // apart, in Picture::alpha().
    EXPECT_EQ(l.picture.bitmap().format(), QImage::Format_BGR888);
    EXPECT_TRUE(near(l.picture.bitmap().pixel(c.red), kRed))
        << std::hex << l.picture.bitmap().pixel(c.red);
    // The opposite corner is blue: the picture is not turned once more.
    const QPoint opposite(c.size.width() - 1 - c.red.x(), c.size.height() - 1 - c.red.y());
    // The point is mirrored through the centre: for 48 x 64 with red at (42, 5) it is (48-1-42,
    // 64-1-5) = (5, 58). A half turn too many would swap the two colours.
    EXPECT_TRUE(near(l.picture.bitmap().pixel(opposite), kBlue));
    ASSERT_TRUE(l.metadata);
    EXPECT_EQ(l.metadata->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    // The placeholders read it as for a JPEG.
    qint32 number = 0;
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%EXIFHERSTELLER%"), QLatin1String(c.asName),
                                 l.metadata.get(), number),
              QStringLiteral("Canon"));
    // The slot keeps what the file states; the carry-over makes it 1.
    EXPECT_EQ(l.metadata->exifOrientation(), 6);
    // Looks for a piece of text in the raw packet, so it holds however the XMP around it is laid
    // out.
    EXPECT_TRUE(l.metadata->xmpPacket().contains("Rotes Eck"));
}

// Where the picture is turned, the red point follows from a clockwise quarter turn: (x, y) goes to
// (48-1-y, x), so (5, 5) in the 64 x 48 source lands at (42, 5) in the 48 x 64 result.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadTest,
    ::testing::Values(
        // EXIF orientation 6 without a rotation box: HEIF turns only by its boxes.
        ReadCase{"heic_exif6.heic", "Foto.heic", "HEIC", {64, 48}, {5, 5}},
        ReadCase{"heic_exif6.heic", "Foto.HEIF", "HEIC", {64, 48}, {5, 5}},
        // A rotation box turns it; the EXIF orientation 6 is not applied again.
        ReadCase{"avif_irot.avif", "Foto.avif", "AVIF", {48, 64}, {42, 5}},
        // WebP has no turn of its own: the EXIF orientation turns it, as for a JPEG.
        ReadCase{"webp_exif6.webp", "Foto.WebP", "WEBP", {48, 64}, {42, 5}}));

TEST_F(NewerFormatsTest, APathThatNamesAnOlderFormatKeepsItsDecoder) {
    // The JPEG and PNG texts come first wherever they stand in the path.
    Loaded jpeg = load(copy("Foto.jpg", QStringLiteral("Foto.heic.jpg")));
    EXPECT_TRUE(jpeg.ok);
    EXPECT_EQ(jpeg.format, QStringLiteral("JPG"));
    // Here the folder, not the file, carries the ".webp" text. copy() creates that folder inside
    // the temporary one.
    Loaded png = load(copy("Scan.png", QStringLiteral("Bilder.webp/Scan.png")));
    EXPECT_EQ(png.format, QStringLiteral("PNG"));
    // A WebP file under a JPEG name goes to the JPEG decoder, which refuses it.
    const QString webpAsJpeg = copy("webp_exif6.webp", QStringLiteral("Foto.jpg.webp"));
    // The content is a sound WebP file, so the refusal shows that the decoder follows the path and
    // does not fall back on what the bytes are.
    EXPECT_THROW(load(webpAsJpeg), Error);
}

TEST_F(NewerFormatsTest, WebpAlphaIsFlattenedOntoWhiteAndKeptAsThePngKeepsIt) {
    // Lossless WebP of the PNG logo: the same pixels and the same alpha plane.
    const Loaded webp = load(copy("alpha_logo.webp", QStringLiteral("logo.webp")));
    const Loaded png = load(copy("alpha_logo.png", QStringLiteral("logo.png")));
    ASSERT_TRUE(webp.ok && png.ok);
    // Asserted before the planes are compared: if both loads lost their alpha, two empty planes
    // would be equal and the test would pass for nothing.
    ASSERT_TRUE(webp.picture.hasAlpha());
    EXPECT_EQ(webp.picture.alpha(), png.picture.alpha());
    // QImage's == also compares the pixel format, so the PNG's bitmap is brought to the WebP
    // loader's format first. The comparison is exact because the WebP file is lossless.
    EXPECT_EQ(webp.picture.bitmap(), png.picture.bitmap().convertToFormat(QImage::Format_BGR888));
}

TEST_F(NewerFormatsTest, AWebpAnimationGivesItsFirstFrame) {
    const Loaded l = load(copy("two_frames.webp", QStringLiteral("anim.webp")));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.picture.size(), QSize(16, 12));
    // The centre of the 16 x 12 frame, compared exactly and not through near().
    EXPECT_EQ(l.picture.bitmap().pixel(8, 6), qRgb(255, 0, 0));
    EXPECT_FALSE(l.picture.hasAlpha());
}

// ---------------------------------------------------------------------------
// Damaged files and the size limit

QByteArray patched(QByteArray bytes, const char* box, int offset, const QByteArray& with) {
    // The offset counts from behind the four-letter box type. For "pitm" found at p, offset 4
    // writes at p + 8, past the version and flags that open such a box. The bytes are overwritten
    // and none inserted, so box sizes and file offsets elsewhere stay valid. A missing box is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    const qsizetype at = bytes.indexOf(box);
    EXPECT_GE(at, 0) << box;
    bytes.replace(at + 4 + offset, with.size(), with);
    return bytes;
}

// Box fields are stored with the most significant byte first: 30000 is 0x7530 and becomes 00 00 75
// 30.
QByteArray be32(quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    // The length is given because the value may contain zero bytes, which would end a C string
    // early.
    return QByteArray(bytes, 4);
}

// One damaged input with the error it must raise. The name is also the file name, so its extension
// picks the decoder.
struct BadCase {
    const char* name;
    // A function rather than the bytes themselves: the fixture is read when its case runs, not
    // when the parameter list is built.
    std::function<QByteArray()> bytes;
    const char* message; // part of the error text
};

class BadInputTest : public NewerFormatsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, AClearErrorAndThePictureKeepsWhatItHad) {
    const BadCase& c = GetParam();
    const QString path = write(QLatin1String(c.name), c.bytes());
    // The outputs start with recognisable contents, a 7 x 3 magenta bitmap and the format
    // "vorher", so that anything LoadPicture stores before it fails shows up below.
    Picture picture(QImage(7, 3, QImage::Format_BGR888), 24);
    picture.bitmap().fill(Qt::magenta);
    // QImage shares its data until one side is written to, so this copy keeps the old pixels even
    // if the loader draws into the picture.
    const QImage before = picture.bitmap();
    QString format = QStringLiteral("vorher");
    auto metadata = std::make_unique<ImageMetadata>();
    try {
        LoadPicture(path, picture, format, metadata);
        // Reached also when LoadPicture returns false without throwing: a damaged file must raise
        // an Error, not just report failure.
        FAIL() << "no error for " << c.name;
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.message))) << e.text().toStdString();
    }
    EXPECT_EQ(picture.bitmap(), before);
    EXPECT_EQ(format, QStringLiteral("vorher"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        // The primary item names an item that does not exist.
        BadCase{"ohne.heic",
                [] {
                    // Writes 0x03E7, item number 999, over the two-byte item number in "pitm". The
                    // length 2 is passed so that exactly these bytes are replaced.
                    return patched(readBytes(pathForTestFile("heic_exif6.heic")), "pitm", 4,
                                   QByteArray("\x03\xE7", 2));
                },
                "HEIC-Datei: die Datei enthält kein Hauptbild"},
        BadCase{"halb.avif",
                [] {
                    const QByteArray whole = readBytes(pathForTestFile("avif_irot.avif"));
                    return whole.left(whole.size() / 2);
                },
                "AVIF-Datei:"},
        BadCase{"kopf.avif", [] { return readBytes(pathForTestFile("avif_irot.avif")).left(40); },
                "AVIF-Datei: die Datei ist beschädigt oder unvollständig"},
        BadCase{"halb.webp",
                [] {
                    // The RIFF header at the front still states the full length, so the file
                    // promises more data than it has.
                    const QByteArray whole = readBytes(pathForTestFile("webp_exif6.webp"));
                    return whole.left(whole.size() / 2);
                },
                "WEBP-Datei: die Datei ist beschädigt oder unvollständig"},
        BadCase{"leer.webp", [] { return QByteArray(); },
                "WEBP-Datei: die Datei ist beschädigt oder unvollständig"},
        // Pictures whose codec configuration box is damaged state no bit depth; libheif
        // would decode them into buffers of any size. Both files were found by fuzzing.
        BadCase{"kaputt1.avif", [] { return readBytes(pathForTestFile("avif_damaged_av1c.avif")); },
                "AVIF-Datei: das Bild nennt keine gültige Bittiefe"},
        BadCase{"kaputt2.heic", [] { return readBytes(pathForTestFile("heic_damaged_hvcc.heic")); },
                "HEIC-Datei: das Bild nennt keine gültige Bittiefe"},
        // 64 x 48 by its boxes, 24681 x 27759 by its coded stream: refused before libheif
        // allocates the stream's picture (found by fuzzing; 3 GB and 28 s otherwise).
        BadCase{"gross.heic", [] { return readBytes(pathForTestFile("heic_stream_larger.heic")); },
                "HEIC-Datei: das Bild kann nicht dekodiert werden"},
        // The size box promises 30000 x 30000 pixels: refused before decoding.
        BadCase{"riesig.avif",
                [] {
                    // After the version and flags "ispe" holds width and height, four bytes each,
                    // so eight bytes are replaced. The claim is 900 million pixels, while the
                    // coded picture behind it stays as it was.
                    return patched(readBytes(pathForTestFile("avif_irot.avif")), "ispe", 4,
                                   be32(30000) + be32(30000));
                },
                "zu groß"}),
    [](const auto& info) {
        // GoogleTest allows letters, digits and underscores in a parameter name, so "halb.avif"
        // becomes "halb_avif". The names must stay distinct after the replacement.
        QString name = QLatin1String(info.param.name);
        return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

TEST_F(NewerFormatsTest, TheMemoryEstimateReadsTheSizeFromTheHeader) {
    struct {
        const char* dataFile;
        const char* asName;
        qint64 pixels;
    } cases[] = {{"heic_exif6.heic", "a.heic", 64 * 48},
                 {"avif_irot.avif", "a.avif", 48 * 64},
                 {"webp_exif6.webp", "a.webp", 64 * 48}};
    // The expected value is eight bytes per pixel plus the file's own size: 64 * 48 = 3072 pixels
    // give 24576 bytes plus the file. Width and height are only multiplied, so a quarter turn
    // makes no difference.
    for (const auto& c : cases) {
        const QString path = copy(c.dataFile, QLatin1String(c.asName));
        EXPECT_EQ(decoding::decodedSizeEstimate(path), c.pixels * 8 + QFileInfo(path).size())
            << c.asName;
    }
}

// ---------------------------------------------------------------------------
// Writing WebP and AVIF

struct WriteCase {
    const char* format;
    bool lossless;
    // Includes the dot, as it is appended directly to the base name "Ziel".
    const char* extension;
};

class WriteTest : public NewerFormatsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, WrittenAndReadBackWithTheMetadataCarriedOver) {
    const WriteCase& c = GetParam();
    // The WebP source is turned upright by its EXIF orientation; the result must say 1 and
    // the new size, or a viewer turns it a second time.
    Loaded source = load(copy("webp_exif6.webp", QStringLiteral("Quelle.webp")));
    ASSERT_TRUE(source.ok);
    // Made once: the profile's header holds the time it was made.
    const QByteArray profile = displayP3Profile();
    // Set by hand so that the comparison at the end has a known profile to look for.
    source.picture.setIccProfile(profile);
    MemorySettings settings;
    // This switch carries EXIF and XMP into the result; the test below turns it off and expects
    // both to be gone.
    settings.setValue(setting("preserveiptc"), true);
    settings.setValue(setting("webplossless"), c.lossless);
    settings.setValue(setting("jpegcomression"), 90);
    qint32 number = 0;
    const QString written =
        SavePictureAs(QLatin1String(c.format), source.picture, source.metadata.get(), source.format,
                      dir.path() + QLatin1Char('/'), QStringLiteral("Ziel"), settings, number);
    // The caller passes a base name without extension; the returned path must be the full one,
    // with the writer's extension added.
    EXPECT_EQ(written, dir.filePath(QStringLiteral("Ziel") + QLatin1String(c.extension)));

    const Loaded back = load(written);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.format, QLatin1String(c.format));
    EXPECT_EQ(back.picture.size(), QSize(48, 64));
    // Equal pixels can be asked of lossless coding only. The lossy cases are covered by the two
    // near() checks that follow.
    if (c.lossless) {
        EXPECT_EQ(back.picture.bitmap(), source.picture.bitmap());
    }
    EXPECT_TRUE(near(back.picture.bitmap().pixel(42, 5), kRed));
    // The corner opposite the red square, as in ReadTest: a picture turned again on reading would
    // not have blue here and red at (42, 5).
    EXPECT_TRUE(near(back.picture.bitmap().pixel(5, 58), kBlue));
    ASSERT_TRUE(back.metadata);
    EXPECT_EQ(back.metadata->exifOrientation(), 1);
    EXPECT_EQ(back.metadata->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    EXPECT_TRUE(back.metadata->xmpPacket().contains("Rotes Eck"));
    // Compared byte for byte: the profile must be embedded unchanged, not rebuilt.
    EXPECT_EQ(back.picture.iccProfile(), profile);
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteTest,
                         ::testing::Values(WriteCase{"WEBP", false, ".webp"},
                                           WriteCase{"WEBP", true, ".webp"},
                                           WriteCase{"AVIF", false, ".avif"}));

TEST_F(NewerFormatsTest, WithoutTheCarryOverOnlyTheColourProfileGoesAlong) {
    Loaded source = load(copy("heic_exif6.heic", QStringLiteral("Quelle.heic")));
    ASSERT_TRUE(source.ok);
    MemorySettings settings;
    settings.setValue(setting("preserveiptc"), false);
    // All three results share the base name "ohne"; their different extensions keep them from
    // overwriting one another.
    for (const char* format : {"WEBP", "AVIF", "JPG"}) {
        qint32 number = 0;
        const QString written = SavePictureAs(
            QLatin1String(format), source.picture, source.metadata.get(), source.format,
            dir.path() + QLatin1Char('/'), QStringLiteral("ohne"), settings, number);
        const Loaded back = load(written);
        ASSERT_TRUE(back.ok) << format;
        // A loader may give no metadata object at all or one without EXIF; both count as nothing
        // carried over.
        EXPECT_TRUE(!back.metadata || !back.metadata->hasExif()) << format;
        EXPECT_TRUE(!back.metadata || back.metadata->xmpPacket().isEmpty()) << format;
    }
}

TEST_F(NewerFormatsTest, AHeicSourceCarriesItsMetadataIntoAJpeg) {
    Loaded source = load(copy("heic_exif6.heic", QStringLiteral("Quelle.heic")));
    ASSERT_TRUE(source.ok);
    MemorySettings settings;
    settings.setValue(setting("preserveiptc"), true);
    settings.setValue(setting("usejpegcomment"), false);
    qint32 number = 0;
    const QString written =
        SavePictureAs(QStringLiteral("JPG"), source.picture, source.metadata.get(), source.format,
                      dir.path() + QLatin1Char('/'), QStringLiteral("aus_heic"), settings, number);
    const Loaded back = load(written);
    ASSERT_TRUE(back.ok && back.metadata);
    // Orientation 1: the JPEG loader would otherwise turn the upright picture again.
    EXPECT_EQ(back.metadata->exifOrientation(), 1);
    // The sides differ, so a second turn by the JPEG loader would show as 48 x 64.
    EXPECT_EQ(back.picture.size(), QSize(64, 48));
    EXPECT_EQ(back.metadata->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    EXPECT_TRUE(back.metadata->xmpPacket().contains("Rotes Eck"));
}

TEST(WebpWriterTest, APictureLargerThanWebpAllowsIsRefusedWithAGermanText) {
    // One pixel more than the 16383 a WebP side may have. The height of 1 keeps the picture small
    // in memory.
    const QImage wide(16384, 1, QImage::Format_BGR888);
    try {
        encodeWebp(wide, 70, false, {});
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("WEBP-Datei: ein WebP-Bild kann höchstens")))
            << e.text().toStdString();
    }
}

// ---------------------------------------------------------------------------
// The format rules

TEST(NewerFormatRulesTest, OriginalFormatAndFormatListChooseTheWriter) {
    MemorySettings settings;
    struct {
        bool original;
        int entry;
        const char* source;
        const char* expected;
    } cases[] = {
        {true, 0, "HEIC", "JPG"}, // there is no HEIC writer
        {true, 0, "AVIF", "AVIF"}, {true, 0, "WEBP", "WEBP"},  {true, 0, "PNG", "PNG"},
        {false, 5, "JPG", "WEBP"}, {false, 6, "HEIC", "AVIF"}, {false, 4, "HEIC", "TIF"},
    };
    // All rows share one settings object. Each round sets all three keys, so nothing is left over
    // from the row before.
    for (const auto& c : cases) {
        settings.setValue(setting("saveasorg"), c.original);
        settings.setValue(setting("saveas"), !c.original);
        settings.setValue(setting("saveformat"), c.entry);
        EXPECT_EQ(protectedFileFormat(settings, QLatin1String(c.source)), QLatin1String(c.expected))
            << c.source << " " << c.entry;
    }
    EXPECT_EQ(writerExtension(QStringLiteral("WEBP")), QStringLiteral(".webp"));
    EXPECT_EQ(writerExtension(QStringLiteral("AVIF")), QStringLiteral(".avif"));
    // An empty extension stands for a format that cannot be written. This is why an original HEIC
    // is saved as JPG in the table above.
    EXPECT_EQ(writerExtension(QStringLiteral("HEIC")), QString());

    // From here on the switches add up, so the order of the steps matters: none is turned off
    // again, and each new one must win over those already set.
    const SettingKey& useOrg = setting(WizardSection, "useorgformat");
    settings.setValue(useOrg, true);
    EXPECT_EQ(BatchOutputFormat(settings, QStringLiteral("HEIC")), QStringLiteral("JPG"));
    EXPECT_EQ(BatchOutputFormat(settings, QStringLiteral("WEBP")), QStringLiteral("WEBP"));
    // useorgformat is still on, yet AVIF is chosen: an explicit format goes before the original
    // one.
    settings.setValue(setting(WizardSection, "useavifformat"), true);
    EXPECT_EQ(BatchOutputFormat(settings, QStringLiteral("HEIC")), QStringLiteral("AVIF"));
    // Now all three are on and WEBP wins, so it also ranks before AVIF.
    settings.setValue(setting(WizardSection, "usewebpformat"), true);
    EXPECT_EQ(BatchOutputFormat(settings, QStringLiteral("HEIC")), QStringLiteral("WEBP"));

    // Save-as: a name without a dot gets the writer's extension, ".webp" and ".avif" pick
    // their writers.
    EXPECT_EQ(saveUnderFormat(QStringLiteral("/a/b.WebP")), QStringLiteral("WEBP"));
    EXPECT_EQ(saveUnderFormat(QStringLiteral("/a/b.avif")), QStringLiteral("AVIF"));
    // Empty, since a .heic name has no writer to pick.
    EXPECT_EQ(saveUnderFormat(QStringLiteral("/a/b.heic")), QString());
}

TEST(NewerFormatRulesTest, TheSearchSwitchesTakeTheNewerFormatsOnlyWhenTicked) {
    MemorySettings settings;
    const QStringList names = {"a.heic", "a.HEIF", "a.avif", "a.webp"};
    // Checked first with untouched settings, to pin down that the newer formats are off by
    // default.
    for (const QString& name : names)
        EXPECT_FALSE(BatchFileFilter(name, settings)) << name.toStdString();
    for (const char* key : {"searchheic", "searchavif", "searchwebp"})
        settings.setValue(setting(WizardSection, key), true);
    for (const QString& name : names)
        EXPECT_TRUE(BatchFileFilter(name, settings)) << name.toStdString();
    // A name that is nothing but the extension is turned away even though its switch is on.
    EXPECT_FALSE(BatchFileFilter(QStringLiteral(".webp"), settings));
}

// ---------------------------------------------------------------------------
// A batch over one file of every format

class RecordingProgress : public BatchProgress {
public:
    // Does nothing and keeps nothing: it lets the batch run without a window, and the test reads
    // the outcome from the BatchResult and the output folder.
    void clearCancel() override {}
    // Never cancels, so the run goes through every entry.
    bool cancelRequested() override { return false; }
    void runStarted(int) override {}
    void showFile(const QString&, const QString&) override {}
    void showLog(const QStringList&) override {}
    void runEnded() override {}
    BusyMessage* busyMessage() override { return nullptr; }
};

TEST(HeifExifItemTest, TheTiffStructureIsFoundBehindItsOffsetOrAtTheStart) {
    // The explicit lengths keep the zero bytes inside the literals. The result is 12 bytes: the
    // little-endian TIFF header, whose first directory offset is 8, and four filler bytes.
    const QByteArray tiff = QByteArray("II*\0", 4) + QByteArray("\x08\0\0\0rest", 8);
    // A four-byte big-endian offset counts from its own end: with 6, the bytes 4 to 9 are skipped
    // and the TIFF data starts at 10. The offset 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits, so
    // it must not pass as a small position. The literal is split after \x06 because the E of
    // "Exif" would otherwise be read as another hex digit.
    const struct {
        const char* what;
        QByteArray item;
        QByteArray expected;
    } cases[] = {
        {"offset 0", QByteArray("\0\0\0\0", 4) + tiff, tiff},
        {"offset 6 past \"Exif\\0\\0\"",
         QByteArray("\0\0\0\x06"
                    "Exif\0\0",
                    10) +
             tiff,
         tiff},
        {"TIFF header first", tiff, tiff},
        {"big-endian TIFF first", QByteArray("MM\0*\0\0\0\x08", 8),
         QByteArray("MM\0*\0\0\0\x08", 8)},
        {"offset past the end", QByteArray("\0\0\0\x40", 4) + tiff, QByteArray()},
        {"offset far past the end", QByteArray("\xff\xff\xff\xff", 4) + tiff, QByteArray()},
        {"shorter than the offset", QByteArray("\0\0", 2), QByteArray()},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessarin::tiffOfExifItem(c.item), c.expected) << c.what;
}

TEST_F(NewerFormatsTest, ABatchOverOneFileOfEveryFormat) {
    // The trailing slash is needed, as file names are appended to this string directly below.
    const QString src = dir.filePath(QStringLiteral("src/"));
    // Beside the source folder rather than in it, so results cannot turn up among the files to
    // process.
    const QString out = dir.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    const std::pair<const char*, const char*> files[] = {
        {"Foto.jpg", "a.jpg"},         {"lzw.tif", "b.tif"},         {"transparent.gif", "c.gif"},
        {"bmp3_24bit.bmp", "d.bmp"},   {"Plan.wmf", "e.wmf"},        {"Scan.png", "f.png"},
        {"heic_exif6.heic", "g.heic"}, {"avif_irot.avif", "h.avif"}, {"webp_exif6.webp", "i.webp"}};
    for (const auto& [data, name] : files)
        copy(data, QStringLiteral("src/") + QLatin1String(name));
    // A damaged one is logged and writes nothing.
    writeBytes(src + QStringLiteral("j.avif"),
               readBytes(pathForTestFile("avif_irot.avif")).left(300));

    MemorySettings settings;
    // Without these switches the search would pass over g, h, i and j.
    for (const char* key : {"searchheic", "searchavif", "searchwebp"})
        settings.setValue(setting(WizardSection, key), true);
    settings.setValue(setting(WizardSection, "savefolder"), out);
    settings.setValue(setting(WizardSection, "useorgstructure"), false);
    settings.setValue(setting(WizardSection, "useorgformat"), true);
    settings.setValue(setting(WizardSection, "searchsubfolders"), false);
    const QStringList found = SearchBatchFiles(src, settings, [] {});
    // Nine good files and the damaged one: the search goes by name, so the cut-off j.avif is found
    // and fails later, on loading.
    ASSERT_EQ(found.size(), 10) << found.join(QLatin1Char(' ')).toStdString();

    Picture graphic{StartingGraphic()};
    // The host's two functions share this variable, one reading it and one writing it, both by
    // reference, so it has to outlive the run.
    QString current;
    RecordingProgress progress;
    BatchHost host{settings, graphic, [&] { return current; },
                   [&](const QString& p) { current = p; }};
    const BatchResult result = RunBatch(BatchEntryList(found), host, progress, 2);
    // The failure of j.avif must not stop the run: the other nine results are checked below.
    EXPECT_EQ(result.failures, 1);
    EXPECT_TRUE(result.log.contains(QStringLiteral("Fehler: Datei laden - ") + src +
                                    QStringLiteral("j.avif")))
        << result.log.join(QLatin1Char('\n')).toStdString();
    // Sorted by name so that the list can be compared as a whole, which also shows that j left no
    // file behind.
    QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    // Original formats: HEIC becomes JPEG, a metafile JPEG too.
    EXPECT_EQ(written,
              QStringList({"a_prot.jpg", "b_prot.tif", "c_prot.gif", "d_prot.bmp", "e_prot.jpg",
                           "f_prot.png", "g_prot.jpg", "h_prot.avif", "i_prot.webp"}));
    const Loaded avif = load(out + QStringLiteral("h_prot.avif"));
    ASSERT_TRUE(avif.ok && avif.metadata);
    EXPECT_EQ(avif.picture.size(), QSize(48, 64));
    // preserveiptc is not set in this test, so this rests on its default carrying the metadata
    // over.
    EXPECT_EQ(avif.metadata->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
}

} // namespace
