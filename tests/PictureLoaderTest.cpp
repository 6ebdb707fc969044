/*
 * Loads sample pictures through LoadPicture() and loadPicture() and checks what the caller gets
 * back: the bitmap, the format text, the file's bit depth and the metadata slot. The path's text
 * chooses the reader, so PictureFolder puts sample files or hand-built bytes under whatever name a
 * case needs. Tests of failing loads start from previousPicture() and look afterwards whether it
 * was kept, emptied or replaced, while RecordingBusyMessage notes what the loader showed and
 * closed. Failure has two forms that the tests keep apart: a raised Error, and a plain false for
 * unknown types and unreadable TIFF data. The later tests skip the loader and hand bytes straight
 * to the decoders, with BMP files built from scratch and headers patched to claim huge sizes. Each
 * test makes its own folder, picture and message, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/BmpReader.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/GifReader.h"
#include "picturefiles/MetafileReader.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/PngReader.h"
#include "picturefiles/TiffReader.h"
#include "picturefiles/jpeg/JpegReader.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Records what the loader asks of the busy message.
class RecordingBusyMessage : public BusyMessage {
public:
    // While held, a request leaves no trace at all, so shown lists only the texts that would
    // really have reached the screen.
    void ShowBusyMessage(const QString& text) override {
        if (!m_hold) {
            shown << text;
            visible = true;
        }
    }
    // A close during a hold is not counted either. Closing without a message showing still counts,
    // which lets a test see that the loader closes once per call.
    void closeBusyMessage() override {
        if (!m_hold) {
            ++closes;
            visible = false;
        }
    }
    bool holdOpen() const override { return m_hold; }
    void setHoldOpen(bool hold) override { m_hold = hold; }

    // The accepted texts in order of arrival; closing does not remove them, so a test can still
    // compare them after the load has ended.
    QStringList shown;
    int closes = 0;
    // The state after the last accepted call: true after a show, false after a close. A load that
    // raises must still leave this false.
    bool visible = false;

private:
    bool m_hold = false;
};

// A temporary folder into which test pictures are copied under the names a case needs.
class PictureFolder {
public:
    // Returns the full path of the copy. asName may contain folders, as in "Bilder.gif/Foto.bmp",
    // hence the mkpath().
    QString copy(const QString& dataFile, const QString& asName) {
        const QString target = m_dir.filePath(asName);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy() refuses to overwrite, so a target left by an earlier call with the same
        // name has to go first. Removing a file that does not exist merely returns false.
        QFile::remove(target);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If
        // the copy fails, the path still comes back and the load that follows will fail too.
        EXPECT_TRUE(QFile::copy(pathForTestFile(dataFile), target)) << dataFile.toStdString();
        return target;
    }
    // The counterpart of copy() for bytes made in the test itself; it creates the folders of
    // asName in the same way.
    QString write(const QString& asName, const QByteArray& bytes) {
        const QString target = m_dir.filePath(asName);
        QDir().mkpath(QFileInfo(target).path());
        writeBytes(target, bytes);
        return target;
    }

private:
    // QTemporaryDir deletes the folder with its contents when it is destroyed, so paths from
    // copy() and write() are good only as long as this object lives.
    QTemporaryDir m_dir;
};

// A picture that is not what any test loads, to see whether a load replaced it.
Picture previousPicture() {
    // Tests recognise this picture by its size alone, QSize(7, 3). A new sample file of 7 x 3
    // pixels would make a replaced picture look like a kept one.
    QImage marker(7, 3, QImage::Format_BGR888);
    marker.fill(Qt::magenta);
    return Picture(marker, 24);
}

// One file and what loading it must give. The file is copied from dataFile to asName, and it is
// asName whose ending picks the reader.
struct LoadCase {
    const char* dataFile;
    const char* asName;
    const char* format;
    QImage::Format pixelFormat;
    // The depth stored in the file, which may differ from that of the bitmap: the 4-bit BMP is
    // expected as Format_Indexed8 with a depth of 4 here.
    int fileBitDepth;
    int width;
    int height;
    // Left out in the list for everything but the JPEG samples, so those cases expect a null
    // metadata pointer.
    bool hasMetadata = false;
};

class LoadPictureFormats : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPictureFormats, LoadsWithFormatTextPixelFormatAndDepth) {
    const LoadCase& c = GetParam();
    PictureFolder folder;
    const QString path = folder.copy(QString::fromUtf8(c.dataFile), QString::fromUtf8(c.asName));
    Picture picture = previousPicture();
    // A text no reader gives, so that a loader which forgot to set the format would fail the
    // comparison below.
    QString format = QStringLiteral("unchanged");
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(LoadPicture(path, picture, format, metadata));
    EXPECT_EQ(format, QString::fromLatin1(c.format));
    EXPECT_EQ(picture.bitmap().format(), c.pixelFormat);
    EXPECT_EQ(picture.fileBitDepth(), c.fileBitDepth);
    EXPECT_EQ(picture.size(), QSize(c.width, c.height));
    // Only JPEG files get a metadata slot.
    EXPECT_EQ(metadata != nullptr, c.hasMetadata);
}

// The new names vary the case and spelling of the endings (JPE, TIF, BMP, EMF) to show that
// neither matters. Both metafiles are expected under the text "JPG", yet as 32-bit bitmaps and
// without a metadata slot, so the format text alone does not tell that a file was a JPEG.
INSTANTIATE_TEST_SUITE_P(
    Formats, LoadPictureFormats,
    ::testing::Values(
        LoadCase{"Foto.jpg", "Foto.jpeg", "JPG", QImage::Format_BGR888, 24, 40, 30, true},
        LoadCase{"Foto.jpg", "Foto.JPE", "JPG", QImage::Format_BGR888, 24, 40, 30, true},
        LoadCase{"Foto.jpg", "Foto.jpg", "JPG", QImage::Format_BGR888, 24, 40, 30, true},
        LoadCase{"Grey.jpg", "Grey.jpg", "JPG", QImage::Format_BGR888, 24, 40, 30, true},
        LoadCase{"Cmyk.jpg", "Cmyk.jpg", "JPG", QImage::Format_BGR888, 24, 40, 30, true},
        LoadCase{"Progressive.jpg", "Progressive.jpg", "JPG", QImage::Format_BGR888, 24, 40, 30,
                 true},
        LoadCase{"lzw.tif", "Foto.tiff", "TIF", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"packbits.tif", "packbits.tif", "TIF", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"group4.tif", "group4.TIF", "TIF", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"jpeg_in.tif", "jpeg_in.tif", "TIF", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"multi_page.tif", "multi_page.tif", "TIF", QImage::Format_BGR888, 24, 30, 20},
        LoadCase{"two_frames.gif", "two_frames.gif", "GIF", QImage::Format_Indexed8, 8, 16, 12},
        LoadCase{"mono_1bit.bmp", "mono.bmp", "BMP", QImage::Format_Mono, 1, 40, 30},
        LoadCase{"palette_4bit.bmp", "vier.bmp", "BMP", QImage::Format_Indexed8, 4, 40, 30},
        LoadCase{"palette_8bit.bmp", "acht.bmp", "BMP", QImage::Format_Indexed8, 8, 40, 30},
        LoadCase{"rle8_8bit.bmp", "rle.BMP", "BMP", QImage::Format_Indexed8, 8, 40, 30},
        LoadCase{"bmp3_24bit.bmp", "bunt.bmp", "BMP", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"v5_32bit_bitfields.bmp", "v5.bmp", "BMP", QImage::Format_RGB32, 32, 40, 30},
        LoadCase{"Plan.wmf", "Plan.wmf", "JPG", QImage::Format_RGB32, 32, 320, 200},
        LoadCase{"Plan.emf", "Plan.EMF", "JPG", QImage::Format_RGB32, 32, 321, 200},
        LoadCase{"Scan.png", "Scan.png", "PNG", QImage::Format_Indexed8, 8, 40, 30},
        LoadCase{"grey_8bit.png", "grau.png", "PNG", QImage::Format_Indexed8, 8, 40, 30},
        LoadCase{"rgb_16bit.png", "tief.png", "PNG", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"interlaced.png", "zeilen.png", "PNG", QImage::Format_BGR888, 24, 40, 30},
        LoadCase{"alpha_logo.png", "logo.png", "PNG", QImage::Format_BGR888, 24, 20, 10}));

// The test picture: a vertical gradient from red (top) to blue (bottom) with a yellow
// rectangle from (5, 5) to (15, 12). Every format must show the same picture.
struct ColorCase {
    const char* file;
    // Largest difference allowed in each of red, green and blue, not their sum. With 40, an
    // expected 255 accepts a value of 215 or more.
    int tolerance; // lossy or reduced-colour formats get some room
};

class LoadPictureColors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(LoadPictureColors, ShowsTheSamePicture) {
    const ColorCase& c = GetParam();
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(LoadPicture(pathForTestFile(QString::fromUtf8(c.file)), picture, format, metadata));
    const QImage& image = picture.bitmap();
    // Compares channel by channel with pixelColor(), which also resolves palette entries, so one
    // check serves indexed and true-colour bitmaps alike.
    auto near = [&](QPoint at, QColor expected) {
        const QColor got = image.pixelColor(at);
        EXPECT_NEAR(got.red(), expected.red(), c.tolerance)
            << c.file << " at " << at.x() << ',' << at.y();
        EXPECT_NEAR(got.green(), expected.green(), c.tolerance) << c.file;
        EXPECT_NEAR(got.blue(), expected.blue(), c.tolerance) << c.file;
    };
    // The samples are 40 x 30, so rows 0 and 29 are the two ends of the gradient, where the
    // colours are pure. The point (10, 8) lies well inside the yellow rectangle, away from edges
    // that lossy compression blurs.
    near({20, 0}, QColor(255, 0, 0));
    near({20, 29}, QColor(0, 0, 255));
    near({10, 8}, QColor(255, 255, 0));
}

// Lossless true-colour files must match exactly. The 16-bit PNG gets 1 for the reduction to 8 bits
// a channel, JPEG data gets 40 even inside a TIFF, and files with few palette colours get up to
// 60.
INSTANTIATE_TEST_SUITE_P(
    Formats, LoadPictureColors,
    ::testing::Values(ColorCase{"v5_32bit_bitfields.bmp", 0}, ColorCase{"bmp3_24bit.bmp", 0},
                      ColorCase{"palette_8bit.bmp", 24}, ColorCase{"rle8_8bit.bmp", 24},
                      ColorCase{"palette_4bit.bmp", 60}, ColorCase{"Foto.jpg", 40},
                      ColorCase{"Progressive.jpg", 40}, ColorCase{"Cmyk.jpg", 40},
                      ColorCase{"lzw.tif", 0}, ColorCase{"packbits.tif", 0},
                      ColorCase{"jpeg_in.tif", 40}, ColorCase{"interlaced.png", 0},
                      ColorCase{"rgb_16bit.png", 1}, ColorCase{"Scan.png", 60}));

TEST(LoadPicture, AnEightBitPngKeepsItsPalette) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(
        LoadPicture(pathForTestFile(QStringLiteral("Scan.png")), picture, format, metadata));
    const QImage& image = picture.bitmap();
    // Fatal on purpose: pixelIndex() below is only meaningful for an indexed bitmap.
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    // The file has 12 colours; every pixel names one of them.
    EXPECT_GE(image.colorCount(), 12);
    // Collects the distinct palette indices in use. The colour table may be longer than 12
    // entries, but the pixels must not refer to more than 12 of them.
    QSet<int> used;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            used.insert(image.pixelIndex(x, y));
    EXPECT_LE(used.size(), 12);
    // The largest index must still have an entry in the colour table; an index beyond it would
    // have no colour.
    EXPECT_LT(*std::max_element(used.begin(), used.end()), image.colorCount());
}

TEST(LoadPicture, TransparencyComesOutWhite) {
    // PNG: the right half of the logo is fully transparent; GIF: the transparent colour.
    for (const char* file : {"alpha_logo.png", "transparent.gif"}) {
        Picture picture;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        ASSERT_TRUE(
            LoadPicture(pathForTestFile(QString::fromUtf8(file)), picture, format, metadata));
        // The top right pixel is in the transparent part. In the 20 x 10 logo it is (19, 0), while
        // the opaque check below reads (5, 5) in the left half, so a bitmap that is white all over
        // does not pass.
        EXPECT_EQ(picture.bitmap().pixelColor(picture.width() - 1, 0), QColor(Qt::white)) << file;
        EXPECT_NE(picture.bitmap().pixelColor(picture.width() / 4, picture.height() / 2),
                  QColor(Qt::white))
            << file;
    }
}

TEST(LoadPicture, AMultiPageTiffShowsOnlyItsFirstPage) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(
        LoadPicture(pathForTestFile(QStringLiteral("multi_page.tif")), picture, format, metadata));
    EXPECT_EQ(picture.size(), QSize(30, 20)); // the second page is 10 x 10 navy
    EXPECT_EQ(picture.bitmap().pixelColor(5, 5), QColor(255, 165, 0));
}

TEST(LoadPicture, AGifShowsItsFirstPicture) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(
        LoadPicture(pathForTestFile(QStringLiteral("two_frames.gif")), picture, format, metadata));
    EXPECT_EQ(picture.bitmap().pixelColor(2, 2), QColor(0, 128, 0)); // green, not the red frame
}

TEST(LoadPicture, AMetafileIsDrawnAtItsSize) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    // Both files hold the same drawing, so one set of points serves both although the EMF comes
    // out one pixel wider (321 instead of 320). The points lie inside the shapes, which allows
    // exact colours without a tolerance for smoothed edges.
    for (const char* file : {"Plan.wmf", "Plan.emf"}) {
        ASSERT_TRUE(
            LoadPicture(pathForTestFile(QString::fromUtf8(file)), picture, format, metadata));
        const QImage& image = picture.bitmap();
        EXPECT_EQ(format, QStringLiteral("JPG"));
        // Blue rectangle, red ellipse, green triangle on white, as the drawing was made.
        EXPECT_EQ(image.pixelColor(80, 60), QColor(0x30, 0x60, 0xc0)) << file;
        EXPECT_EQ(image.pixelColor(230, 70), QColor(0xe0, 0x40, 0x20)) << file;
        EXPECT_EQ(image.pixelColor(100, 170), QColor(0x20, 0xa0, 0x40)) << file;
        EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white)) << file;
        // The zig-zag line is open: nothing is drawn between its two ends.
        EXPECT_EQ(image.pixelColor(280, 130), QColor(Qt::white)) << file;
    }
}

TEST(LoadPicture, AFolderNameDecidesTheFormat) {
    // ".GIF" in the folder name comes before ".BMP" in the chain; the GIF decoder then
    // fails on the bitmap data and raises its error.
    PictureFolder folder;
    const QString path =
        folder.copy(QStringLiteral("bmp3_24bit.bmp"), QStringLiteral("Bilder.gif/Foto.bmp"));
    RecordingBusyMessage busy;
    Picture picture = previousPicture();
    QString format = QStringLiteral("BMP");
    // Starts non-null so that the null check after the failure proves the loader clears the old
    // metadata, even when it then raises. Picture and format, in contrast, must keep their earlier
    // values.
    std::unique_ptr<ImageMetadata> metadata = std::make_unique<ImageMetadata>();
    try {
        LoadPicture(path, picture, format, metadata, &busy);
        FAIL() << "the GIF decoder accepted a bitmap";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("GIF error:"))) << e.what();
    }
    EXPECT_EQ(picture.size(), QSize(7, 3));
    EXPECT_EQ(format, QStringLiteral("BMP"));
    EXPECT_EQ(metadata, nullptr);
    // The message names only the file, without its folder, so "Bilder.gif" must not appear in it.
    EXPECT_EQ(busy.shown, QStringList{QStringLiteral("Foto.bmp wird geladen...")});
    EXPECT_FALSE(busy.visible);
}

TEST(LoadPicture, AnUnknownTypeGivesFalseAndKeepsThePicture) {
    PictureFolder folder;
    RecordingBusyMessage busy;
    // The bytes C4 B1 are the UTF-8 form of the dotless i. Unicode upper-casing turns that letter
    // into "I", so a path compared that way would match ".TIF". The literal is split because a hex
    // escape would otherwise take in the following "f" as a further digit.
    for (const char* name : {"Bild.txt", "Foto.t\xc4\xb1"
                                         "f"}) { // a dotless i is no "I"
        const QString path = folder.copy(QStringLiteral("lzw.tif"), QString::fromUtf8(name));
        Picture picture = previousPicture();
        QString format = QStringLiteral("PNG");
        std::unique_ptr<ImageMetadata> metadata = std::make_unique<ImageMetadata>();
        EXPECT_FALSE(LoadPicture(path, picture, format, metadata, &busy)) << name;
        EXPECT_EQ(picture.size(), QSize(7, 3));
        EXPECT_EQ(format, QStringLiteral("PNG"));
        EXPECT_EQ(metadata, nullptr);
    }
    EXPECT_FALSE(busy.visible);
    // One close for each of the two names: the loader closes the message even when it finds no
    // reader for the path.
    EXPECT_EQ(busy.closes, 2);
}

// Passes one metadata pointer through three loads: a JPEG with EXIF, a JPEG without, and a PNG. A
// JPEG gets an object even when it has no EXIF data, so a caller has to ask hasExif() and not just
// test the pointer.
TEST(LoadPicture, MetadataIsReplacedAndReleasedBetweenLoads) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    ASSERT_TRUE(LoadPicture(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")), picture,
                            format, metadata));
    ASSERT_NE(metadata, nullptr);
    EXPECT_TRUE(metadata->hasExif());
    EXPECT_EQ(metadata->exifValue(QStringLiteral("Make")), QStringLiteral("NIKON CORPORATION"));

    ASSERT_TRUE(
        LoadPicture(pathForTestFile(QStringLiteral("Foto.jpg")), picture, format, metadata));
    ASSERT_NE(metadata, nullptr);
    EXPECT_FALSE(metadata->hasExif());
    EXPECT_TRUE(metadata->exifValue(QStringLiteral("Make")).isEmpty());

    ASSERT_TRUE(
        LoadPicture(pathForTestFile(QStringLiteral("Scan.png")), picture, format, metadata));
    EXPECT_EQ(metadata, nullptr);
}

TEST(LoadPicture, HoldOpenKeepsTheLoaderFromShowingAndClosing) {
    RecordingBusyMessage busy;
    // Shown before the hold begins, so it is recorded and counts as the single entry expected at
    // the end. Without the hold, the load would add a second text and its close would set visible
    // to false.
    busy.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    {
        // Lives only for this block, so the checks run after the hold has ended and see the
        // message still open.
        BusyMessageHold hold(busy);
        ASSERT_TRUE(LoadPicture(pathForTestFile(QStringLiteral("Foto.jpg")), picture, format,
                                metadata, &busy));
    }
    EXPECT_EQ(busy.shown.size(), 1);
    EXPECT_TRUE(busy.visible);
}

TEST(LoadPicture, TiffOutcomes) {
    PictureFolder folder;
    std::unique_ptr<ImageMetadata> metadata;
    QString format;

    // Not a TIFF at all: false, the picture stays.
    Picture kept = previousPicture();
    EXPECT_FALSE(LoadPicture(folder.write(QStringLiteral("kein.tif"), "Das ist kein Bild."), kept,
                             format, metadata));
    EXPECT_EQ(kept.size(), QSize(7, 3));
    // Although the load returned false, the format is already set. This differs from an unknown
    // type, where the caller's format text stays as it was.
    EXPECT_EQ(format, QStringLiteral("TIF"));

    // A TIFF whose first picture cannot be decoded (a compression no codec reads): false,
    // and the picture is emptied.
    Picture emptied = previousPicture();
    // 4 x 4 pixels of 3 bytes make the 48 bytes of picture data. The directory is readable and
    // only the compression is unknown, which separates this case from the one above.
    const QByteArray unknownCompression = tiffFile(4, 4, 60000, QByteArray(48, '\x10'));
    EXPECT_FALSE(LoadPicture(folder.write(QStringLiteral("fremd.tif"), unknownCompression), emptied,
                             format, metadata));
    EXPECT_TRUE(emptied.isEmpty());

    // The same file uncompressed decodes: the builder itself is sound.
    Picture decoded;
    const QByteArray plain = tiffFile(4, 4, 1, QByteArray(48, '\x10'));
    EXPECT_TRUE(
        LoadPicture(folder.write(QStringLiteral("roh.tif"), plain), decoded, format, metadata));
    EXPECT_EQ(decoded.bitmap().pixelColor(3, 3), QColor(0x10, 0x10, 0x10));
}

// Checks loadPicture(), which returns one value and tells apart the failures that LoadPicture()
// reports as a plain false.
TEST(LoadPicture, TheValueSaysWhatBecameOfTheFile) {
    PictureFolder folder;
    struct Case {
        QString path;
        LoadedPicture::Outcome outcome;
        const char* format;
    };
    // The files are written while this array is filled, so folder has to be declared before it and
    // outlive the loop.
    const Case cases[] = {
        {folder.write(QStringLiteral("Bild.txt"), "Text"), LoadedPicture::UnknownType, ""},
        {folder.write(QStringLiteral("kein.tif"), "Das ist kein Bild."), LoadedPicture::NotAPicture,
         "TIF"},
        {folder.write(QStringLiteral("fremd.tif"), tiffFile(4, 4, 60000, QByteArray(48, '\x10'))),
         LoadedPicture::Undecodable, "TIF"},
        {folder.write(QStringLiteral("roh.tif"), tiffFile(4, 4, 1, QByteArray(48, '\x10'))),
         LoadedPicture::Loaded, "TIF"},
        {pathForTestFile(QStringLiteral("Foto.jpg")), LoadedPicture::Loaded, "JPG"},
    };
    for (const Case& c : cases) {
        const LoadedPicture loaded = loadPicture(c.path);
        EXPECT_EQ(loaded.outcome, c.outcome) << c.path.toStdString();
        EXPECT_EQ(loaded.format, QLatin1String(c.format)) << c.path.toStdString();
        // Ties the two together: a picture is present exactly when loaded() is true, whichever way
        // the load failed.
        EXPECT_EQ(loaded.picture.isEmpty(), !loaded.loaded()) << c.path.toStdString();
    }
}

// The loader's order: the first of the chain, then the metafiles and PNG each on their own,
// then the newer formats only for a path none of those takes.
TEST(PictureFormats, ThePathsTextsChooseTheReadersInTheLoadersOrder) {
    // Where a path contains several texts, the order of the readers decides and not the place in
    // the path: "Foto.tif.jpg" goes to TIF alone. Metafiles and PNG are tested separately, so
    // "Foto.jpg.png" gives two readers and "Plan.emf.wmf" gives WMF before EMF. "Foto.heic.png"
    // gives only PNG, since the newer formats are asked last.
    struct Case {
        const char* path;
        QStringList readers; // each reader's first path text
    };
    const Case cases[] = {
        {"/b/Foto.jpg", {".JP"}},
        {"/b/FOTO.JPEG", {".JP"}},
        {"/b/Foto.tif.jpg", {".TIF"}},
        {"/b/Foto.bmp.gif", {".GIF"}},
        {"/b/Foto.jpg.png", {".JP", ".PNG"}},
        {"/b/Plan.emf.wmf", {".WMF", ".EMF"}},
        {"/b/Foto.heif", {".HEIC"}},
        {"/b/Foto.heic.png", {".PNG"}},
        {"/b/Foto.webp.avif", {".AVIF"}},
        {"/Bilder.gif/Foto.bmp", {".GIF"}},
        {"/b/Foto.t\xc4\xb1"
         "f",
         {}}, // a dotless i is no "I"
        {"/b/Foto.txt", {}},
    };
    for (const Case& c : cases) {
        QStringList readers;
        // A reader is identified by the first of its path texts, which is why "Foto.heif" is
        // expected as ".HEIC".
        for (const PictureFormat* format : readersOfPath(QString::fromUtf8(c.path)))
            readers << QLatin1String(format->pathTexts[0]);
        EXPECT_EQ(readers, c.readers) << c.path;
    }
}

// ---------------------------------------------------------------------------------
// Hand-made BMP files: the depths, compressions and headers that camera and paint
// programs write.

struct BmpCase {
    // Two diagonal pixels are enough for most mistakes in reading order: swapped rows or columns
    // would bring the other two pixels to these places.
    const char* name;
    QByteArray file;
    QImage::Format format;
    int fileBitDepth;
    // Expected colours of the pixels (0, 0) (top left) and (1, 1) (bottom right) of a
    // 2 x 2 picture.
    QRgb topLeft;
    QRgb bottomRight;
};

// Uncompressed rows are padded to 4 bytes, hence the zeros in the data. The RLE8 delta case reads:
// 01 02 sets one pixel to index 2, 00 02 01 00 moves one to the right, 00 00 ends the row, 02 01
// fills the top row with index 1, 00 01 ends the picture. The skipped pixel keeps index 0, which
// is blue. An absolute run needs at least 3 pixels because the counts 0 to 2 are those escape
// codes; its third pixel falls outside the 2-pixel row.
std::vector<BmpCase> bmpCases() {
    std::vector<BmpCase> cases;
    // Palette entries are stored as blue, green, red and an unused byte, so a little-endian
    // 0x00RRGGBB gives the right order. Entry 0 is black and entry 1 white.
    const QByteArray grey2 = le32(0x00000000) + le32(0x00ffffff);
    // Rows are stored bottom-up unless the height is negative.
    // 1 bit: bottom row "1 0", top row "0 1" -> top left black, bottom right black.
    cases.push_back({"1 bit",
                     bmpFile(bmpInfoHeader(2, 2, 1), grey2, QByteArray("\x80\0\0\0\x40\0\0\0", 8)),
                     QImage::Format_Mono, 1, qRgb(0, 0, 0), qRgb(0, 0, 0)});
    // Entry 0 is blue, 1 green and 2 red, and the rest are black. In the 4-bit case the bottom
    // row's byte 01 means indices 0 and 1 and the top row's 20 means 2 and 0, so the top left is
    // red and the bottom right green.
    const QByteArray palette16 =
        le32(0x000000ff) + le32(0x0000ff00) + le32(0x00ff0000) + QByteArray(13 * 4, '\0');
    // 4 bit: bottom row (0, 1), top row (2, 0): top left red? entry 2 is 0xff0000 = red.
    cases.push_back(
        {"4 bit", bmpFile(bmpInfoHeader(2, 2, 4), palette16, QByteArray("\x01\0\0\0\x20\0\0\0", 8)),
         QImage::Format_Indexed8, 4, qRgb(255, 0, 0), qRgb(0, 255, 0)});
    // RLE4: bottom row a run of 2 alternating colours 1, 0; top row 2, 1.
    cases.push_back({"RLE4",
                     bmpFile(bmpInfoHeader(2, 2, 4, 2), palette16,
                             QByteArray("\x02\x10\x00\x00\x02\x21\x00\x01", 8)),
                     QImage::Format_Indexed8, 4, qRgb(255, 0, 0), qRgb(0, 0, 255)});
    // RLE8 with a delta skipping the bottom row's second pixel (index 0).
    cases.push_back({"RLE8 delta",
                     bmpFile(bmpInfoHeader(2, 2, 8, 1), palette16 + QByteArray(240 * 4, '\0'),
                             QByteArray("\x01\x02\x00\x02\x01\x00\x00\x00\x02\x01\x00\x01", 12)),
                     QImage::Format_Indexed8, 8, qRgb(0, 255, 0), qRgb(0, 0, 255)});
    // RLE8 absolute run of 3 pixels (padded to a 16-bit boundary), then a run.
    cases.push_back({"RLE8 absolute",
                     bmpFile(bmpInfoHeader(2, 2, 8, 1), palette16 + QByteArray(240 * 4, '\0'),
                             QByteArray("\x00\x03\x01\x02\x00\x00\x00\x00"
                                        "\x02\x02\x00\x01",
                                        12)),
                     QImage::Format_Indexed8, 8, qRgb(255, 0, 0), qRgb(255, 0, 0)});
    // 16 bit, default 5-5-5: bottom row (red, green), top row (blue, white).
    cases.push_back({"16 bit 555",
                     bmpFile(bmpInfoHeader(2, 2, 16), {},
                             le16(0x7c00) + le16(0x03e0) + le16(0x001f) + le16(0x7fff)),
                     QImage::Format_RGB555, 16, qRgb(0, 0, 255), qRgb(0, 255, 0)});
    // 16 bit with 5-6-5 masks.
    cases.push_back({"16 bit 565",
                     bmpFile(bmpInfoHeader(2, 2, 16, 3), le32(0xf800) + le32(0x07e0) + le32(0x001f),
                             le16(0xf800) + le16(0x07e0) + le16(0x001f) + le16(0xffff)),
                     QImage::Format_RGB16, 16, qRgb(0, 0, 255), qRgb(0, 255, 0)});
    // 16 bit with 4-4-4 masks: read through the masks.
    cases.push_back({"16 bit 444",
                     bmpFile(bmpInfoHeader(2, 2, 16, 3), le32(0x0f00) + le32(0x00f0) + le32(0x000f),
                             le16(0x0f00) + le16(0x00f0) + le16(0x000f) + le16(0x0fff)),
                     QImage::Format_RGB32, 16, qRgb(0, 0, 255), qRgb(0, 255, 0)});
    // 24 bit top-down: first row stored is the top row.
    cases.push_back({"24 bit top-down",
                     bmpFile(bmpInfoHeader(2, -2, 24), {},
                             QByteArray("\x00\x00\xff\x00\xff\x00\0\0"
                                        "\xff\x00\x00\xff\xff\xff\0\0",
                                        16)),
                     QImage::Format_BGR888, 24, qRgb(255, 0, 0), qRgb(255, 255, 255)});
    // 32 bit, no compression: B, G, R, unused.
    cases.push_back(
        {"32 bit",
         bmpFile(bmpInfoHeader(2, 2, 32), {},
                 le32(0x00ff0000) + le32(0x0000ff00) + le32(0x000000ff) + le32(0x00ffffff)),
         QImage::Format_RGB32, 32, qRgb(0, 0, 255), qRgb(0, 255, 0)});
    // OS/2 1.x core header: 16-bit sizes, 3-byte palette entries.
    const QByteArray core = le32(12) + le16(2) + le16(2) + le16(1) + le16(8);
    // All 256 entries are written, 3 bytes each: entry 0 is red and entry 1 green. A reader that
    // stepped by 4 bytes would take entry 1 from ff 00 00 and show blue instead of the expected
    // green.
    QByteArray palette3 = QByteArray("\x00\x00\xff\x00\xff\x00", 6) + QByteArray(254 * 3, '\0');
    cases.push_back({"OS/2 core",
                     bmpFile(core, palette3, QByteArray("\x00\x01\0\0\x01\x00\0\0", 8)),
                     QImage::Format_Indexed8, 8, qRgb(0, 255, 0), qRgb(0, 255, 0)});
    return cases;
}

TEST(BmpReader, ReadsEveryDepthCompressionAndHeader) {
    for (const BmpCase& c : bmpCases()) {
        SCOPED_TRACE(c.name);
        BmpPicture bmp;
        // Fatal, as the checks below need a decoded bitmap; SCOPED_TRACE adds the name of the case
        // to a failure message.
        ASSERT_NO_THROW(bmp = decodeBmp(c.file));
        EXPECT_EQ(bmp.bitmap.format(), c.format);
        EXPECT_EQ(bmp.fileBitDepth, c.fileBitDepth);
        ASSERT_EQ(bmp.bitmap.size(), QSize(2, 2));
        // Building a QColor from a QRgb ignores the alpha byte, so bitmaps with and without one
        // compare by colour alone.
        EXPECT_EQ(QColor(bmp.bitmap.pixel(0, 0)), QColor(c.topLeft));
        EXPECT_EQ(QColor(bmp.bitmap.pixel(1, 1)), QColor(c.bottomRight));
    }
}

// ---------------------------------------------------------------------------------
// Bad input: every decoder ends with a clear error, never a crash, a hang or an
// allocation the header asks for.

QByteArray fileBytes(const char* name) {
    return readBytes(pathForTestFile(QString::fromUtf8(name)));
}

// Gives Foto.jpg a false size by patching its frame header and leaves the rest alone. After the
// marker come a 2-byte length and 1 byte of precision, so the height starts at i + 5 and the width
// at i + 7, high byte first: 60000 is EA 60.
QByteArray jpegWithSize(int width, int height) {
    QByteArray bytes = fileBytes("Foto.jpg");
    // Starts behind the 2-byte start marker and looks for a baseline (C0) or progressive (C2)
    // frame header. The bound keeps the last write, at i + 8, inside the array.
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF &&
            (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width);
            return bytes;
        }
    }
    // Marks the test as failed without leaving the function, which still has to return a value.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

QByteArray pngWithSize(quint32 width, quint32 height) {
    QByteArray bytes = fileBytes("interlaced.png");
    // PNG stores its numbers with the high byte first, unlike the le16() and le32() helpers used
    // for the other formats: 60000 becomes 00 00 EA 60.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // The width follows the 8-byte signature, the 4-byte chunk length and the 4 letters of the
    // chunk type, so it starts at 16, with the height right after it.
    bytes.replace(16, 8, be32(width) + be32(height));
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and
    // stands behind them at 29. With the old value the decoder could stop at the checksum and
    // never reach the size limit under test.
    bytes.replace(29, 4, be32(crc32(bytes.mid(12, 17))));
    return bytes;
}

// A GIF states a size twice, for the whole screen and for each picture. Both are changed here so
// that they agree.
QByteArray gifWithSize(int width, int height) {
    QByteArray bytes = fileBytes("transparent.gif");
    bytes.replace(6, 4, le16(width) + le16(height));
    // Past the global colour table and the extension blocks to the image descriptor.
    const int packed = uchar(bytes[10]);
    // 13 is the 6-byte signature plus the 7-byte screen descriptor. The low three bits of packed
    // give the length of the colour table: a value of 7 means 2 << 7 = 256 entries, or 768 bytes.
    // Without the high bit there is no table.
    qsizetype pos = 13 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
    while (pos < bytes.size() && bytes[pos] == '!') {
        // Skips the "!" and the label. Sub-blocks follow, each a length byte and that many data
        // bytes, until a length of 0, which the final increment steps over. An extension with one
        // block of 4 bytes thus takes 2 + 5 + 1 = 8 bytes.
        pos += 2;
        while (pos < bytes.size() && bytes[pos] != 0)
            pos += uchar(bytes[pos]) + 1;
        ++pos;
    }
    EXPECT_EQ(bytes[pos], ',');
    // The size stands behind the comma and the 2-byte left and top positions.
    bytes.replace(pos + 5, 4, le16(width) + le16(height));
    return bytes;
}

struct BadCase {
    const char* name;
    // Runs only when the loop calls it, so files patched inside the lambda are built within the
    // try block of that case.
    std::function<void()> decode;
    // A part of the error text, kept to ASCII: it is read as Latin-1, where a UTF-8 letter such as
    // an umlaut would turn into two characters and not match.
    const char* expectedText;
};

TEST(BadInput, EveryDecoderRaisesAClearError) {
    // 1024 bytes that start with no known signature: long enough that a decoder cannot refuse them
    // for their length alone.
    const QByteArray garbage = QByteArray::fromHex("0123456789abcdeffedcba9876543210").repeated(64);
    const QByteArray halfJpeg = fileBytes("Foto.jpg").left(fileBytes("Foto.jpg").size() / 2);
    // The lambdas capture by reference, so garbage and halfJpeg must stay alive until the loop
    // below has run them.
    const std::vector<BadCase> cases = {
        {"JPEG cut in half", [&] { decodeJpeg(halfJpeg); }, "Premature end"},
        {"JPEG 60000 x 60000", [&] { decodeJpeg(jpegWithSize(60000, 60000)); },
         "Das Bild ist zu gro"},
        {"JPEG empty", [&] { decodeJpeg({}); }, "JPEG error"},
        {"JPEG garbage", [&] { decodeJpeg(garbage); }, "JPEG error"},
        {"PNG 60000 x 60000", [&] { decodePng(pngWithSize(60000, 60000)); }, "Das Bild ist zu gro"},
        {"PNG cut in half", [&] { decodePng(fileBytes("interlaced.png").left(200)); }, "PNG error"},
        {"PNG empty", [&] { decodePng({}); }, "PNG error"},
        {"PNG garbage", [&] { decodePng(garbage); }, "PNG error"},
        {"GIF 60000 x 60000", [&] { decodeGif(gifWithSize(60000, 60000)); }, "Das Bild ist zu gro"},
        {"GIF holding a BMP", [&] { decodeGif(fileBytes("bmp3_24bit.bmp")); }, "GIF error"},
        {"GIF cut short", [&] { decodeGif(fileBytes("two_frames.gif").left(30)); }, "GIF error"},
        {"GIF empty", [&] { decodeGif({}); }, "GIF error"},
        {"BMP 60000 x 60000",
         [&] { decodeBmp(bmpFile(bmpInfoHeader(60000, 60000, 24), {}, QByteArray(64, 'x'))); },
         "Das Bild ist zu gro"},
        {"BMP 0 x 0", [&] { decodeBmp(bmpFile(bmpInfoHeader(0, 0, 24), {}, {})); }, "no pixels"},
        {"BMP truncated", [&] { decodeBmp(fileBytes("bmp3_24bit.bmp").left(1000)); }, "truncated"},
        {"BMP RLE8 running out",
         [&] { decodeBmp(bmpFile(bmpInfoHeader(4, 4, 8, 1), QByteArray(1024, '\0'), "\x02\x01")); },
         "truncated"},
        {"BMP depth 7", [&] { decodeBmp(bmpFile(bmpInfoHeader(2, 2, 7), {}, QByteArray(16, 0))); },
         "bit depth"},
        {"BMP empty", [&] { decodeBmp({}); }, "not a BMP"},
        {"BMP garbage", [&] { decodeBmp(garbage); }, "not a BMP"},
        {"WMF garbage", [&] { decodeWmf(garbage); }, "not a Windows metafile"},
        {"WMF cut short", [&] { decodeWmf(fileBytes("Plan.wmf").left(300)); }, "WMF error"},
        {"WMF 32767 inches",
         [&] {
             QByteArray wmf = fileBytes("Plan.wmf");
             // Replaces right, bottom and units per inch in the header in front of the metafile:
             // 32767 units at 1 unit an inch. The checksum later in that header is not adapted, so
             // the case also depends on the reader not stopping there first.
             wmf.replace(10, 6, le16(32767) + le16(32767) + le16(1));
             decodeWmf(wmf);
         },
         "Das Bild ist zu gro"},
        {"EMF garbage", [&] { decodeEmf(garbage); }, "not an enhanced metafile"},
        {"EMF cut short", [&] { decodeEmf(fileBytes("Plan.emf").left(500)); }, "EMF error"},
        {"TIFF 60000 x 60000", [&] { decodeTiff(tiffFile(60000, 60000, 1, QByteArray(48, '\0'))); },
         "Das Bild ist zu gro"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.decode();
            // Reached only when the decoder returned normally, which for these inputs is itself
            // the failure.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.expectedText))) << e.what();
        }
    }
}

// Unlike the decoders in the table above, decodeTiff() reports damaged data in its result and
// raises nothing; the table has it raise only for an excessive size. The last input is a valid
// 8-byte header whose directory offset, 0x7fffffff, lies far beyond the end; its length is given
// because the text contains a zero byte.
TEST(BadInput, DamagedTiffFilesGiveFalseNotACrash) {
    const QByteArray tiff = fileBytes("lzw.tif");
    for (const QByteArray& bytes : {QByteArray(), tiff.left(tiff.size() / 2), tiff.left(16),
                                    QByteArray("II*\0\xff\xff\xff\x7f", 8)}) {
        const TiffPicture result = decodeTiff(bytes);
        EXPECT_NE(result.result, TiffPicture::Decoded);
        // Every failure has to come with a reason, even for empty input.
        EXPECT_FALSE(result.problem.isEmpty());
    }
}

TEST(BadInput, TheBusyMessageClosesWhenADecoderRaises) {
    PictureFolder folder;
    RecordingBusyMessage busy;
    // 200 bytes keep the start of the JPEG, so the file is taken up by the reader and fails only
    // during decoding, after the message was shown.
    const QString path = folder.write(QStringLiteral("halb.jpg"), fileBytes("Foto.jpg").left(200));
    Picture picture = previousPicture();
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    EXPECT_THROW(LoadPicture(path, picture, format, metadata, &busy), Error);
    EXPECT_EQ(busy.shown, QStringList{QStringLiteral("halb.jpg wird geladen...")});
    EXPECT_FALSE(busy.visible);
    EXPECT_EQ(picture.size(), QSize(7, 3)); // a failed load leaves the old picture
}

// The name has a known ending, so the loader gets as far as opening the file. That failure must
// raise an Error and not look like the false of an unknown type.
TEST(BadInput, AMissingFileRaisesAnError) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    EXPECT_THROW(LoadPicture(QStringLiteral("/nicht/da/Foto.png"), picture, format, metadata),
                 Error);
}

} // namespace
