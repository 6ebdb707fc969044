// Photos as phones, cameras and editors write them: turned by an EXIF or TIFF
// orientation, with a colour profile and XMP data. The protected picture is upright with
// the watermark where its anchor says, and carries what the source said, made true for
// the new picture.
#include <gtest/gtest.h>

#include <memory>

#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>

#include <tiffio.h>

#include "CliTestSupport.h"
#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "output/SavePicture.h"
#include "output/ThumbnailMaker.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/UprightRows.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"

using namespace tessarin;
using tessarin::test::composeWithSettings;
using namespace tessarin::test;

namespace {

// Not square, so a picture left sideways shows by its size: for orientation 6 the stored one is 64
// x 96. The halves, 48 and 32, are multiples of 16, so a border at the middle falls on JPEG block
// edges even with halved colour resolution.
constexpr int kWidth = 96; // upright
constexpr int kHeight = 64;

// Tests here build a file from bytes or with a library, load() it, perhaps compose on it, save()
// it and read the result back from the written bytes. save() passes settings on, so a test sets
// its switches there before saving.
class PhotoTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    QString folder() const { return dir.path() + QLatin1Char('/'); }

    // A camera JPEG of the quadrant picture stored for orientation (the EXIF value as
    // given), or as stored says, with a thumbnail and the stored size recorded.
    QString turnedPhoto(int orientation, int stored = -1, const QString& name = {}) {
        // Tag and pixels are separate so that a test can make them disagree: turnedPhoto(9, 6)
        // stores the rows sideways as for 6 but writes 9 into the tag. Left at -1, stored follows
        // orientation.
        const QImage pixels =
            storedAs(quadrantPicture(kWidth, kHeight), stored < 0 ? orientation : stored);
        ExifFields fields;
        fields.orientation = orientation;
        // The size as stored, 64 x 96 for orientation 6. The saved picture is 96 x 64, so a value
        // carried over unchanged would be false.
        fields.pixelSize = pixels.size();
        fields.thumbnail = true;
        const QString path =
            file(name.isEmpty() ? QStringLiteral("Foto%1.jpg").arg(orientation) : name);
        writeBytes(path, jpegWithExif(encodeJpeg(pixels, 95), fields));
        return path;
    }

    // metadata is owned here and may be null: the TIFF files of these tests load without it.
    struct Loaded {
        Picture picture;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
    };
    Loaded load(const QString& path) {
        Loaded l;
        // EXPECT rather than ASSERT, since GoogleTest's fatal macros return without a value and
        // cannot be used in a function that gives one back.
        EXPECT_TRUE(LoadPicture(path, l.picture, l.format, l.metadata)) << path.toStdString();
        return l;
    }

    // l is not const because saving can alter it: the GIF output converts the held picture to
    // sRGB. The result is the path of the written file.
    QString save(const QString& format, Loaded& l, const QString& name) {
        qint32 number = 0;
        return SavePictureAs(format, l.picture, l.metadata.get(), l.format, folder(), name,
                             settings, number);
    }

    QTemporaryDir dir;
    MemorySettings settings;
};

void expectUpright(const QImage& bitmap, int tolerance = 12) {
    // The samples below assume this size, so a mismatch ends the helper. ASSERT leaves this
    // function only; the calling test goes on.
    ASSERT_EQ(bitmap.size(), QSize(kWidth, kHeight));
    for (const Quadrant q : {TopLeft, TopRight, BottomLeft, BottomRight})
        EXPECT_TRUE(near(quadrantSample(bitmap, q), quadrantColour(q), tolerance))
            << "quadrant " << q << ": " << std::hex << quadrantSample(bitmap, q);
}

// ---------------------------------------------------------------------------
// Orientation

TEST_F(PhotoTest, EveryOrientationLoadsUprightAndTheSlotKeepsWhatTheFileSays) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        Loaded l = load(turnedPhoto(orientation));
        expectUpright(l.picture.bitmap());
        ASSERT_NE(l.metadata, nullptr);
        // Loading turns the pixels but leaves the slot alone: orientation 6 gives an upright 96 x
        // 64 picture whose metadata still says 6. The correction belongs to saving.
        EXPECT_EQ(l.metadata->exifOrientation(), orientation);
    }
}

TEST_F(PhotoTest, AnOrientationOutsideOneToEightLeavesThePictureAsStored) {
    // The values just below and just above the valid range, and the largest that 16 bits hold.
    for (const int value : {0, 9, 65535}) {
        SCOPED_TRACE(value);
        // Stored sideways, but the tag does not say so in a way the loader can use.
        Loaded l = load(turnedPhoto(value, 6, QStringLiteral("Wert%1.jpg").arg(value)));
        EXPECT_EQ(l.picture.size(), QSize(kHeight, kWidth));
        EXPECT_TRUE(near(quadrantSample(l.picture.bitmap(), TopLeft),
                         quadrantSample(storedAs(quadrantPicture(kWidth, kHeight), 6), TopLeft)))
            << "not turned";
        // And it saves, with a valid orientation in the carried EXIF data.
        const QByteArray out = readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x")));
        EXPECT_EQ(ImageMetadata::readBytes(out)->exifOrientation(), 1);
    }
}

TEST_F(PhotoTest, TheWatermarkLandsWhereItsAnchorSaysAndTheOutputIsUpright) {
    settings.setValue(setting("showtext"), false);
    settings.setValue(setting("showpic"), true);
    settings.setValue(setting("picleft.bottom"), false);
    settings.setValue(setting("picleft.top"), true);
    settings.setValue(setting("pictransparency"), 255);
    settings.setValue(setting("usealphakey"), false); // black would be the key colour
    settings.setValue(setting("createframe"), false);
    settings.setValue(setting("jpegcomression"), 95);
    QImage mark(16, 16, QImage::Format_BGR888);
    mark.fill(Qt::black);
    const Picture graphic(mark);

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString source = turnedPhoto(orientation);
        Loaded l = load(source);
        // The graphic is placed on the picture already turned. Placed top left on the stored rows
        // of orientation 6, it would show up top right in a viewer.
        composeWithSettings(l.picture, source, l.metadata.get(), settings, graphic);
        // Top left as a viewer shows the source.
        EXPECT_TRUE(near(l.picture.bitmap().pixel(4, 4), qRgb(0, 0, 0)))
            << std::hex << l.picture.bitmap().pixel(4, 4);

        const QByteArray out =
            readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("geschützt")));
        // The rows as stored are upright: no viewer turns them any more.
        const QImage stored = decodeJpeg(out);
        EXPECT_TRUE(near(stored.pixel(4, 4), qRgb(0, 0, 0))) << "watermark top left";
        // x is 96 / 2 - 4 = 44: inside the top left quadrant, which ends at 48, but beyond the 16
        // pixels of the graphic, so the photo's own colour must have survived here.
        EXPECT_TRUE(near(stored.pixel(kWidth / 2 - 4, 4), quadrantColour(TopLeft)));
        expectUpright(stored);
        const auto written = ImageMetadata::readBytes(out);
        // Tag and rows have to agree: a 6 carried over onto rows that are already upright would
        // make viewers turn them a second time.
        EXPECT_EQ(written->exifOrientation(), 1);
        EXPECT_EQ(written->exifWidth(), kWidth);
        EXPECT_EQ(written->exifHeight(), kHeight);
        // The source's slot still says what the source says.
        EXPECT_EQ(l.metadata->exifOrientation(), orientation);
    }
}

TEST_F(PhotoTest, ThumbnailsAreUprightToo) {
    for (const int orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const QString written = MakeThumbnail(
            turnedPhoto(orientation), file(QStringLiteral("th%1").arg(orientation)), 150, 100);
        const QImage thumbnail = decodeJpeg(readBytes(written));
        // 96 x 64 and 150 x 100 have the same proportions, 3 to 2, so both limits are met exactly.
        // A picture left sideways at 64 x 96 could not fill them undistorted.
        ASSERT_EQ(thumbnail.size(), QSize(150, 100));
        for (const Quadrant q : {TopLeft, TopRight, BottomLeft, BottomRight})
            EXPECT_TRUE(near(quadrantSample(thumbnail, q), quadrantColour(q), 20)) << q;
    }
}

// libtiff writes a TIFF whose stored rows and Orientation tag are as given.
void writeTiff(const QString& path, const QImage& stored, int orientation,
               const QByteArray& profile = {}) {
    // The fields have to be set before the first row is written, since libtiff fixes the layout
    // from them. No compression is chosen, so the rows are stored as they are and a test may
    // demand exact colours.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(stored.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(stored.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(stored.height()));
    if (!profile.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
    // RGB888 has the byte order R, G, B that contiguous RGB samples need. QImage pads its lines to
    // multiples of four bytes, hence the writing row by row: libtiff takes the 3 x width bytes it
    // needs from each line.
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0);
    TIFFClose(tif);
}

TEST_F(PhotoTest, TiffOrientationsLoadUpright) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = file(QStringLiteral("Scan%1.tif").arg(orientation));
        writeTiff(path, storedAs(quadrantPicture(kWidth, kHeight), orientation), orientation);
        Loaded l = load(path);
        expectUpright(l.picture.bitmap(), 0); // uncompressed: exactly
        EXPECT_EQ(l.metadata, nullptr);
    }
}

// A transparent TIFF keeps its alpha plane beside the bitmap (for graphic watermarks): the
// plane turns exactly as the pixels do.
TEST(UprightAlpha, TurnsAsThePictureDoes) {
    QImage stored(5, 3, QImage::Format_BGR888);
    QImage plane(5, 3, QImage::Format_Alpha8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The values run from 1 at (0, 0) to 25 at (4, 2) and none occurs twice, so a mix-up
            // of rows, columns or direction puts a wrong number somewhere. Zero is left out, so a
            // pixel left at 0 stands out as well.
            const int v = 10 * y + x + 1;
            stored.setPixel(x, y, qRgb(v, 0, 0));
            plane.scanLine(y)[x] = uchar(v);
        }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QImage picture = uprightPicture(stored, orientation);
        const QImage alpha = uprightAlpha(plane, orientation);
        // Checked first because the loop reads raw alpha lines up to the picture's size. For
        // orientations 5 to 8 both must have become 3 x 5.
        ASSERT_EQ(alpha.size(), picture.size());
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                EXPECT_EQ(alpha.constScanLine(y)[x], qRed(picture.pixel(x, y))) << x << "," << y;
    }
}

TEST_F(PhotoTest, InfoPrintsTheUprightSize) {
    const CliResult r = runCli({QStringLiteral("info"), turnedPhoto(6)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The photo is stored as 64 x 96, so the 96x64 expected here shows that the tool reports the
    // size after turning.
    EXPECT_TRUE(
        r.out.startsWith(QStringLiteral("format: JPG\nsize: %1x%2\n").arg(kWidth).arg(kHeight)))
        << r.out.toStdString();
}

// ---------------------------------------------------------------------------
// EXIF wherever it stands

TEST_F(PhotoTest, ExifAsTheThirdSegmentIsCarriedAndTurnsThePicture) {
    // As many editors write it: JFIF, the colour profile, then EXIF.
    const QString turned = turnedPhoto(6);
    QByteArray exif;
    // A header segment opens with a two-byte marker and a two-byte length, so its identifier
    // starts at offset 4. The length 6 is spelled out because the two zero bytes belong to the
    // identifier.
    for (const QByteArray& s : jpegHeaderSegments(readBytes(turned)))
        if (s.mid(4, 6) == QByteArray("Exif\0\0", 6))
            exif = s;
    ASSERT_FALSE(exif.isEmpty());
    const QByteArray pixels = encodeJpeg(storedAs(quadrantPicture(kWidth, kHeight), 6), 95);
    // The file is put together as start marker (two bytes), JFIF, colour profile, EXIF, then the
    // rest of the encoder's bytes from behind its first segment. A loader that looked for EXIF in
    // the first segment alone would leave this picture sideways.
    QByteArray edited = pixels.left(2) + jpegHeaderSegments(pixels).first(); // encoder's JFIF
    for (const QByteArray& s : iccSegments(displayP3Profile(), 1))
        edited += s;
    edited += exif + pixels.mid(2 + jpegHeaderSegments(pixels).first().size());
    const QString path = file(QStringLiteral("Editor.jpg"));
    writeBytes(path, edited);

    Loaded l = load(path);
    expectUpright(l.picture.bitmap());
    const QByteArray out = readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x")));
    const QList<QByteArray> outSegments = jpegHeaderSegments(out);
    ASSERT_FALSE(outSegments.isEmpty());
    // On output the EXIF segment stands first, straight behind the start marker, although the
    // source had it third.
    EXPECT_TRUE(outSegments.first().startsWith(QByteArray("\xff\xe1", 2)));
    EXPECT_EQ(outSegments.first().mid(4, 6), QByteArray("Exif\0\0", 6));
    EXPECT_EQ(ImageMetadata::readBytes(out)->exifOrientation(), 1);
}

// ---------------------------------------------------------------------------
// Colour profiles

// The iCCP profile as Qt's PNG reader finds it (it keeps the bytes of a profile it reads).
QByteArray pngProfile(const QString& path) {
    return QImage(path).colorSpace().iccProfile();
}

QByteArray tiffTag(const QString& path, ttag_t tag) {
    QByteArray value;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return value;
    uint32_t size = 0;
    void* data = nullptr;
    // The tags asked for here come as a length and a pointer. The memory belongs to the open TIFF,
    // so the bytes are copied before TIFFClose(). A file that cannot be opened or lacks the tag
    // gives an empty array.
    if (TIFFGetField(tif, tag, &size, &data) && data)
        value = QByteArray(static_cast<const char*>(data), qsizetype(size));
    TIFFClose(tif);
    return value;
}

// A P3 photo: JPEG with the profile in three chunks, PNG with iCCP (written by Qt), TIFF
// with tag 34675 (written by libtiff).
class ProfileTest : public PhotoTest {
protected:
    const QByteArray profile = displayP3Profile();
    const QRgb p3Colour = qRgb(200, 120, 60);

    // The image holds bare numbers with no colour space attached; what they mean comes from the
    // profile that source() puts beside them.
    QImage p3Picture() const {
        QImage image(kWidth, kHeight, QImage::Format_BGR888);
        image.fill(QColor::fromRgb(p3Colour));
        return image;
    }
    QString source(const QString& format) {
        if (format == QLatin1String("JPG")) {
            const QByteArray jpeg = encodeJpeg(p3Picture(), 95);
            // The profile chunks go straight behind the two bytes of the start marker, in front of
            // the encoder's own segments.
            QByteArray bytes = jpeg.left(2);
            for (const QByteArray& s : iccSegments(profile, 3))
                bytes += s;
            bytes += jpeg.mid(2);
            writeBytes(file(QStringLiteral("P3.jpg")), bytes);
            return file(QStringLiteral("P3.jpg"));
        }
        if (format == QLatin1String("PNG")) {
            QImage image = p3Picture().convertToFormat(QImage::Format_RGB32);
            // setColorSpace() labels the image without converting it, so the pixel values stay
            // p3Colour.
            image.setColorSpace(QColorSpace::fromIccProfile(profile));
            EXPECT_TRUE(image.save(file(QStringLiteral("P3.png"))));
            return file(QStringLiteral("P3.png"));
        }
        writeTiff(file(QStringLiteral("P3.tif")), p3Picture(), 1, profile);
        return file(QStringLiteral("P3.tif"));
    }
};

TEST_F(ProfileTest, TheProfileGoesByteForByteIntoJpegPngAndTiffOutput) {
    for (const char* from : {"JPG", "PNG", "TIF"}) {
        // One loaded picture serves all three saves, so none of them may take its profile away.
        // The output names end in the source format, which keeps the rounds from overwriting each
        // other's files.
        Loaded l = load(source(QLatin1String(from)));
        EXPECT_EQ(l.picture.iccProfile(), profile) << from;
        const QString jpg = save(QStringLiteral("JPG"), l, QStringLiteral("aus") + from);
        EXPECT_EQ(jpegIccProfile(readBytes(jpg)), profile) << from;
        const QString png = save(QStringLiteral("PNG"), l, QStringLiteral("aus") + from);
        EXPECT_EQ(pngProfile(png), profile) << from;
        const QString tif = save(QStringLiteral("TIF"), l, QStringLiteral("aus") + from);
        EXPECT_EQ(tiffTag(tif, TIFFTAG_ICCPROFILE), profile) << from;
        // The pixels stay the numbers they were: the profile says what they mean.
        EXPECT_TRUE(near(decodeJpeg(readBytes(jpg)).pixel(5, 5), p3Colour, 3))
            << from << std::hex << " " << decodeJpeg(readBytes(jpg)).pixel(5, 5);
    }
}

TEST_F(ProfileTest, GifBmpAndThumbnailsGetSrgbPixels) {
    const QRgb expected = p3ToSrgb(p3Colour);
    // Guards the test itself: if the conversion hardly changed the colour, the checks below would
    // pass with unconverted pixels as well.
    ASSERT_FALSE(near(expected, p3Colour, 5)) << "the test colour must change";
    for (const char* from : {"JPG", "PNG", "TIF"}) {
        SCOPED_TRACE(from);
        {
            Loaded l = load(source(QLatin1String(from)));
            const QImage gif(save(QStringLiteral("GIF"), l, QStringLiteral("g") + from));
            EXPECT_TRUE(near(gif.pixel(5, 5), expected, 2)) << std::hex << gif.pixel(5, 5);
            // The held picture is sRGB now, with no profile left to write.
            EXPECT_TRUE(l.picture.iccProfile().isEmpty());
        }
        {
            // Loaded afresh because the GIF save has converted its picture, and the BMP check
            // needs one that still has its profile.
            Loaded l = load(source(QLatin1String(from)));
            const QImage bmp(save(QStringLiteral("BMP"), l, QStringLiteral("b") + from));
            EXPECT_TRUE(near(bmp.pixel(5, 5), expected, 2)) << std::hex << bmp.pixel(5, 5);
            EXPECT_EQ(l.picture.iccProfile(), profile) << "BMP leaves the picture alone";
        }
        const QString thumb =
            MakeThumbnail(source(QLatin1String(from)), file(QStringLiteral("th") + from), 30, 20);
        EXPECT_TRUE(near(decodeJpeg(readBytes(thumb)).pixel(5, 5), expected, 4));
    }
}

TEST_F(ProfileTest, AnSrgbProfileChangesNoPixel) {
    // Little CMS's own sRGB: converting to sRGB would only add rounding.
    QImage image = p3Picture();
    image.setColorSpace(QColorSpace::SRgb);
    const QString path = file(QStringLiteral("srgb.png"));
    ASSERT_TRUE(image.save(path));
    Loaded l = load(path);
    // Without a profile in the loaded picture the comparison below would prove nothing.
    ASSERT_FALSE(l.picture.iccProfile().isEmpty());
    const QImage bmp(save(QStringLiteral("BMP"), l, QStringLiteral("s")));
    // No tolerance: PNG and BMP are both lossless here, so even a rounding step of one would fail.
    EXPECT_EQ(bmp.pixel(5, 5), p3Colour | 0xff000000u);
}

TEST_F(ProfileTest, ADamagedProfileIsDroppedAndThePictureKept) {
    const QByteArray jpeg = encodeJpeg(p3Picture(), 95);
    QByteArray damaged = profile;
    damaged.truncate(profile.size() / 2);
    // Three kinds of damage: the profile cut to half its length in one chunk, two segments kept of
    // a series of three, and two chunks that state a total of 5.
    for (const QList<QByteArray>& chunks :
         {iccSegments(damaged, 1), iccSegments(profile, 3, {1, 3}, 3).mid(0, 2),
          iccSegments(profile, 2, {1, 2}, 5)}) {
        QByteArray bytes = jpeg.left(2);
        for (const QByteArray& s : chunks)
            bytes += s;
        bytes += jpeg.mid(2);
        const QString path = file(QStringLiteral("kaputt.jpg"));
        writeBytes(path, bytes);
        Loaded l = load(path);
        EXPECT_EQ(l.picture.size(), QSize(kWidth, kHeight));
        // The damage is noticed on loading, where the profile is dropped as a whole, so saving has
        // none to write. The picture itself is not refused.
        EXPECT_TRUE(l.picture.iccProfile().isEmpty());
        const QByteArray out = readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("k")));
        EXPECT_TRUE(jpegIccProfile(out).isEmpty());
        EXPECT_FALSE(decodeJpeg(out).isNull());
    }
}

// ---------------------------------------------------------------------------
// XMP

class XmpTest : public PhotoTest {
protected:
    // A sideways photo with EXIF (GPS included), a standard packet stating orientation,
    // size and position, and an extension of history in three chunks.
    QString source(bool withExtension = true, int skipChunk = -1) {
        const QImage pixels = storedAs(quadrantPicture(kWidth, kHeight), 6);
        ExifFields fields;
        fields.orientation = 6;
        fields.pixelSize = pixels.size();
        fields.gps = true;
        const QByteArray jpeg = jpegWithExif(encodeJpeg(pixels, 95), fields);
        // The packet describes the stored rows: orientation 6, width 64, height 96. One dimension
        // is written as an attribute and the other as an element, since XMP allows both forms and
        // both have to be corrected on saving.
        QStringList attributes = {QStringLiteral("tiff:Orientation=6"),
                                  QStringLiteral("exif:PixelXDimension=%1").arg(kHeight),
                                  QStringLiteral("exif:GPSLatitude=52,31.2N")};
        // The packet names its extension by a GUID derived from the extension's bytes, which is
        // how a reader matches the two.
        if (withExtension)
            attributes << QStringLiteral("xmpNote:HasExtendedXMP=") +
                              QString::fromLatin1(xmpGuid(extension));
        packet = xmpPacket(attributes, {QStringLiteral("exif:PixelYDimension=%1").arg(kWidth),
                                        QStringLiteral("exif:GPSLongitude=13,24.1E")});
        QList<QByteArray> segments{xmpSegment(packet)};
        // An extension of 70000 bytes does not fit a JPEG segment, whose length field ends at
        // 65535. Cut at 30000 it makes chunks of 30000, 30000 and 10000; skipChunk leaves one of
        // them out.
        if (withExtension)
            segments += xmpExtensionSegments(extension, 30000, skipChunk);
        QByteArray bytes = jpeg.left(2) + jpegHeaderSegments(jpeg).first();
        for (const QByteArray& s : segments)
            bytes += s;
        bytes += jpeg.mid(2 + jpegHeaderSegments(jpeg).first().size());
        const QString path = file(QStringLiteral("Xmp.jpg"));
        writeBytes(path, bytes);
        return path;
    }

    const QByteArray extension = xmpExtension(70000);
    QByteArray packet;
};

TEST_F(XmpTest, CarriedIntoJpegWithOrientationAndSizeMadeTrue) {
    Loaded l = load(source());
    ASSERT_FALSE(l.metadata->xmpPacket().isEmpty());
    ASSERT_EQ(l.metadata->extendedXmp(), extension);
    const auto out =
        ImageMetadata::readBytes(readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x"))));
    const QByteArray xmp = out->xmpPacket();
    EXPECT_TRUE(xmp.contains("Max Mustermann"));
    EXPECT_TRUE(xmp.contains("\xC2\xA9 2024 Max Mustermann"));
    EXPECT_TRUE(xmp.contains("tiff:Orientation=\"1\""));
    // The 64 of the stored rows has become 96, and the element checked below goes from 96 to 64.
    EXPECT_TRUE(xmp.contains(QStringLiteral("exif:PixelXDimension=\"%1\"").arg(kWidth).toUtf8()));
    EXPECT_TRUE(xmp.contains(
        QStringLiteral("<exif:PixelYDimension>%1</exif:PixelYDimension>").arg(kHeight).toUtf8()));
    EXPECT_TRUE(xmp.contains("GPSLatitude")); // only the switch leaves it out
    // The extension came through whole and under its own name.
    EXPECT_EQ(out->extendedXmp(), extension);
    EXPECT_TRUE(xmp.contains(xmpGuid(extension)));
}

TEST_F(XmpTest, TheGpsSwitchLeavesThePositionOutOfExifAndXmp) {
    settings.setValue(setting("removegps"), true);
    Loaded l = load(source());
    const QByteArray bytes = readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x")));
    const auto out = ImageMetadata::readBytes(bytes);
    EXPECT_FALSE(out->xmpPacket().contains("GPS"));
    EXPECT_FALSE(out->extendedXmp().contains("GPS"));
    // The extension is edited, not thrown away: this remark in it has to survive.
    EXPECT_TRUE(out->extendedXmp().contains("Bearbeitet mit Tessarin"));
    // The edited extension has a new name, and the packet names it.
    EXPECT_TRUE(out->xmpPacket().contains(xmpGuid(out->extendedXmp())));
    for (const MetadataEntry& e : out->exifEntries())
        EXPECT_FALSE(e.name.startsWith(QLatin1String("GPS"))) << e.name.toStdString();
    // The other EXIF fields stay. Without this check, EXIF data dropped altogether would pass the
    // loop above too.
    EXPECT_FALSE(out->exifValue(QStringLiteral("Make")).isEmpty());
    // The coordinates are nowhere in the file, not even as unreferenced bytes.
    EXPECT_FALSE(bytes.contains(QByteArray::fromHex("3400000001000000"))); // 52/1
    EXPECT_FALSE(bytes.contains("52,31.2N"));
}

TEST_F(XmpTest, TheCommandLineToolReadsTheGpsSwitchFromItsConfiguration) {
    const QString photo = source();
    // Looks in EXIF and XMP separately, so a switch that reaches just one of the two is noticed.
    auto gpsIn = [](const QString& path) {
        const auto slot = ImageMetadata::readBytes(readBytes(path));
        bool exif = false;
        for (const MetadataEntry& e : slot->exifEntries())
            exif = exif || e.name.startsWith(QLatin1String("GPS"));
        return std::make_pair(exif, slot->xmpPacket().contains("GPS"));
    };
    struct Case {
        const char* settings;
        bool gpsKept;
    };
    // The empty case shows the default: with no removegps line the position is kept, as with 0.
    for (const Case& c :
         {Case{"", true}, Case{"removegps=0\r\n", true}, Case{"removegps=1\r\n", false}}) {
        SCOPED_TRACE(c.settings);
        // Each case gets a program folder of its own, so no configuration of the round before is
        // read. The case's line is appended to the text below and so falls into the [Settings]
        // section.
        ProgramFolderFixture program;
        writeBytes(program.file(QStringLiteral("Standard.ini")),
                   QByteArray("[Settings]\r\nshowpic=0\r\n") + c.settings);
        const QString output = file(QStringLiteral("cli.jpg"));
        const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                    QStringLiteral("compose"), photo, output});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(gpsIn(output), std::make_pair(c.gpsKept, c.gpsKept));
    }
}

TEST_F(XmpTest, PngAndTiffGetTheWholePacketInOnePiece) {
    Loaded l = load(source());
    const QImage png(save(QStringLiteral("PNG"), l, QStringLiteral("x")));
    const QByteArray pngXmp = png.text(QStringLiteral("XML:com.adobe.xmp")).toUtf8();
    const QByteArray tiffXmp =
        tiffTag(save(QStringLiteral("TIF"), l, QStringLiteral("x")), TIFFTAG_XMLPACKET);
    // PNG and TIFF output carries no separate extension, so its content is merged into the packet
    // and the link to it must disappear.
    for (const QByteArray& xmp : {pngXmp, tiffXmp}) {
        EXPECT_TRUE(xmp.contains("Max Mustermann"));
        EXPECT_TRUE(xmp.contains("Bearbeitet mit Tessarin")); // from the extension
        EXPECT_FALSE(xmp.contains("HasExtendedXMP"));
        EXPECT_TRUE(xmp.contains("tiff:Orientation=\"1\""));
    }
    // Without the carry-over nothing goes.
    settings.setValue(setting("preserveiptc"), false);
    // The settings are read at each save, so the same loaded picture now goes out without XMP,
    // although the key preserveiptc speaks of IPTC.
    const QImage plain(save(QStringLiteral("PNG"), l, QStringLiteral("ohne")));
    EXPECT_TRUE(plain.text(QStringLiteral("XML:com.adobe.xmp")).isEmpty());
}

TEST_F(XmpTest, ABrokenExtensionIsLeftOutWithItsLink) {
    // One chunk is left out, so the extension cannot be put together, and the loader drops it
    // whole rather than keep a part.
    Loaded l = load(source(true, 1));
    EXPECT_TRUE(l.metadata->extendedXmp().isEmpty());
    const auto out =
        ImageMetadata::readBytes(readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x"))));
    EXPECT_TRUE(out->xmpPacket().contains("Max Mustermann"));
    EXPECT_FALSE(out->xmpPacket().contains("HasExtendedXMP"));
    // Checked on the raw segments as well: extendedXmp() is also empty when stray chunks remain,
    // as the load above shows, so it could not tell them from none.
    for (const QByteArray& s :
         jpegHeaderSegments(readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("y")))))
        EXPECT_FALSE(s.contains("http://ns.adobe.com/xmp/extension/"));
}

TEST_F(XmpTest, ACutPacketIsLeftOutAndThePictureSaves) {
    const QImage pixels = quadrantPicture(kWidth, kHeight);
    const QByteArray jpeg = encodeJpeg(pixels, 90);
    const QByteArray whole = xmpPacket({});
    const QString path = file(QStringLiteral("cut.jpg"));
    // The segment is built round the cut text, so the JPEG structure holds and only the XML breaks
    // off in the middle.
    writeBytes(path, jpeg.left(2) + xmpSegment(whole.left(whole.size() / 3)) + jpeg.mid(2));
    Loaded l = load(path);
    EXPECT_TRUE(l.metadata->xmpPacket().isEmpty());
    const QByteArray out = readBytes(save(QStringLiteral("JPG"), l, QStringLiteral("x")));
    EXPECT_TRUE(ImageMetadata::readBytes(out)->xmpPacket().isEmpty());
    expectUpright(decodeJpeg(out));
}

// ---------------------------------------------------------------------------
// JPEG encoding

TEST(JpegEncoding, FullColourResolutionFromQualityNinety) {
    const QImage picture = quadrantPicture(64, 48);
    struct Case {
        int quality;
        QSize luma; // sampling of the brightness channel against the colour channels
    };
    // A luma sampling of 2 x 2 means one colour sample for four pixels, 1 x 1 means one for each
    // pixel. 89 and 90 pin the point where the encoder changes over; 1 and 100 cover the far ends.
    for (const Case& c :
         {Case{1, {2, 2}}, Case{70, {2, 2}}, Case{89, {2, 2}}, Case{90, {1, 1}}, Case{100, {1, 1}}})
        EXPECT_EQ(jpegLumaSampling(encodeJpeg(picture, c.quality)), c.luma) << c.quality;
}

} // namespace
