// A TIFF source keeps its metadata in its first directory: its Artist, Copyright, DateTime
// and ImageDescription, the EXIF and GPS directories, the XMP packet and the IPTC block
// go into the protected files as a JPEG source's do.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/PictureLoader.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// A 16 x 8 TIFF with the metadata a scanner or an editor writes, made with Exiv2.
QString tiffWithMetadata(const QTemporaryDir& dir) {
    // The path lies inside the caller's temporary directory, which deletes its contents when
    // destroyed, so the caller must keep that object alive while it uses the returned file.
    const QString path = dir.filePath(QStringLiteral("Scan.tif"));
    // Three bytes for each of the 16 x 8 pixels make 384 bytes. The file has to be on disk first,
    // because Exiv2 opens an existing image here.
    writeBytes(path, tiffFile(16, 8, 1, QByteArray(16 * 8 * 3, '\x7F')));
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    // A reference, not a copy: entries set through it belong to the image object, so
    // writeMetadata() below stores them.
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Artist"] = std::string("Erika Muster");
    exif["Exif.Image.Copyright"] = std::string("Rechte Erika Muster");
    exif["Exif.Image.DateTime"] = std::string("2020:02:03 04:05:06");
    exif["Exif.Image.ImageDescription"] = std::string("Alter Hafen");
    // The Photo and GPSInfo groups live in directories of their own, so these entries test more
    // than the first directory.
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2019:01:02 03:04:05");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    // Three fractions for degrees, minutes and seconds: 52 + 31/60 + 0/3600, about 52.52 degrees
    // north.
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("52/1 31/1 0/1");
    image->xmpData()["Xmp.dc.title"] = std::string("Hafen im Winter");
    // Differs from the Artist value, so a search for either name cannot match the other block.
    image->iptcData()["Iptc.Application2.Byline"] = std::string("IPTC Muster");
    // Until this call the entries exist only in memory.
    image->writeMetadata();
    return path;
}

TEST(TiffMetadata, TheLoaderGivesTheFilesMetadata) {
    QTemporaryDir dir;
    const LoadedPicture loaded = loadPicture(tiffWithMetadata(dir));
    ASSERT_TRUE(loaded.loaded());
    // Stops the test before the dereference below if there is no metadata.
    ASSERT_TRUE(loaded.metadata);
    const ImageMetadata& m = *loaded.metadata;
    EXPECT_EQ(m.exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    EXPECT_EQ(m.exifValue(QStringLiteral("ImageDescription")), QStringLiteral("Alter Hafen"));
    EXPECT_EQ(m.exifValue(QStringLiteral("DateTimeOriginal")),
              QStringLiteral("2019:01:02 03:04:05"));
    EXPECT_EQ(m.iptcValue(QStringLiteral("ByLine"), QString()), QStringLiteral("IPTC Muster"));
    EXPECT_TRUE(m.xmpPacket().contains("Hafen im Winter"));
    // The picture's layout is no metadata: no strip offsets travel.
    EXPECT_TRUE(m.exifValue(QStringLiteral("StripOffsets")).isEmpty());

    // A TIFF without any gives no slot, as before.
    const QString plain = dir.filePath(QStringLiteral("Leer.tif"));
    writeBytes(plain, tiffFile(16, 8, 1, QByteArray(16 * 8 * 3, '\x10')));
    const LoadedPicture bare = loadPicture(plain);
    ASSERT_TRUE(bare.loaded());
    EXPECT_FALSE(bare.metadata);
}

// Runs the compose command once per format on the same source and searches the raw output bytes,
// so a false flag demands that the text is absent.
TEST(TiffMetadata, EveryOutputCarriesWhatItsFormatTakes) {
    QTemporaryDir dir;
    const QString source = tiffWithMetadata(dir);
    struct Output {
        const char* extension;
        bool exif;
        bool iptc;
    };
    for (const Output& o :
         {Output{"jpg", true, true}, Output{"webp", true, false}, Output{"avif", true, false},
          Output{"png", false, false}, Output{"tif", false, false}}) {
        SCOPED_TRACE(o.extension);
        // Made anew in each pass, so no format sees settings left by the one before.
        ProgramFolderFixture program;
        writeBytes(program.file(QStringLiteral("Standard.ini")),
                   QByteArray("[Settings]\r\nshowpic=0\r\n"));
        const QString target =
            dir.filePath(QStringLiteral("Ausgabe.") + QLatin1String(o.extension));
        const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                    QStringLiteral("compose"), source, target});
        // A failed run ends the whole test, so the formats after it are not tried.
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray bytes = readBytes(target);
        EXPECT_TRUE(bytes.contains("Hafen im Winter")); // the XMP packet
        EXPECT_EQ(bytes.contains("Erika Muster"), o.exif);
        EXPECT_EQ(bytes.contains("Alter Hafen"), o.exif);
        EXPECT_EQ(bytes.contains("2020:02:03 04:05:06"), o.exif);
        EXPECT_EQ(bytes.contains("IPTC Muster"), o.iptc);
        if (QByteArray(o.extension) == "jpg") {
            const auto slot = ImageMetadata::readBytes(bytes);
            EXPECT_EQ(slot->exifValue(QStringLiteral("Copyright")),
                      QStringLiteral("Rechte Erika Muster"));
            // The latitude is stored as binary fractions that a text search cannot find, so the
            // block is parsed. Only its presence is checked, not its value.
            EXPECT_FALSE(slot->exifValue(QStringLiteral("GPSLatitude")).isEmpty());
        }
    }
}

} // namespace
