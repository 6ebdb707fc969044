// The metadata policies: "ohne persönliche Daten" leaves out position, serial numbers, owner
// names, maker notes, editing history, regions and places and keeps camera, exposure, date
// taken and rights; "nur Rechte und Farbprofil" keeps only the rights. The bytes of what
// goes are nowhere in the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"
#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// A camera photo as Exiv2 writes it: camera, exposure, date taken, GPS, serial numbers,
// owner, a maker note, the photographer's rights; XMP with history, document ID, regions,
// a city and the rights; IPTC with places, keywords and the rights.
QByteArray personalPhoto(const QString& path) {
    ExifFields fields;
    fields.orientation = 1;
    fields.pixelSize = QSize(96, 64);
    fields.gps = true;
    writeBytes(path, jpegWithExif(encodeJpeg(quadrantPicture(96, 64), 90), fields));
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Model"] = std::string("Modell X");
    exif["Exif.Image.Artist"] = std::string("Erika Muster");
    exif["Exif.Image.Copyright"] = std::string("Rechte Erika Muster");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2021:07:04 10:11:12");
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.BodySerialNumber"] = std::string("GEHAEUSE-4711");
    exif["Exif.Photo.LensSerialNumber"] = std::string("OBJEKTIV-0815");
    exif["Exif.Photo.CameraOwnerName"] = std::string("Besitzer Hans");
    exif["Exif.Photo.ImageUniqueID"] = std::string("EINDEUTIG-42");
    Exiv2::Value::AutoPtr note = Exiv2::Value::create(Exiv2::undefined);
    note->read("72 101 114 115 116 101 108 108 101 114 110 111 116 105 122");
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), note.get());
    Exiv2::XmpData& xmp = image->xmpData();
    xmp["Xmp.dc.creator"] = std::string("Erika Muster");
    xmp["Xmp.aux.SerialNumber"] = std::string("XMP-SERIE-1");
    xmp["Xmp.xmpMM.DocumentID"] = std::string("xmp.did:DOKUMENT");
    xmp["Xmp.photoshop.City"] = std::string("Heimatstadt");
    xmp["Xmp.xmpRights.UsageTerms"] = std::string("Nur mit Genehmigung");
    xmp["Xmp.xmp.Rating"] = std::string("4");
    Exiv2::IptcData& iptc = image->iptcData();
    iptc["Iptc.Application2.City"] = std::string("Geburtsort");
    iptc["Iptc.Application2.Keywords"] = std::string("Urlaub");
    iptc["Iptc.Application2.Byline"] = std::string("Erika Muster");
    iptc["Iptc.Application2.Copyright"] = std::string("IPTC Rechte");
    image->writeMetadata();
    return readBytes(path);
}

QString protect(QTemporaryDir& dir, const QString& source, int policy, const char* extension) {
    ProgramFolderFixture program;
    writeBytes(program.file(QStringLiteral("Standard.ini")),
               QByteArray("[Settings]\r\nshowpic=0\r\nmetadata.policy=") +
                   QByteArray::number(policy) + "\r\n");
    const QString target =
        dir.filePath(QStringLiteral("Ausgabe%1.%2").arg(policy).arg(QLatin1String(extension)));
    const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                QStringLiteral("compose"), source, target});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return target;
}

TEST(MetadataPolicy, TagsKeptAndLeftOut) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Foto.jpg"));
    const QByteArray original = personalPhoto(source);
    // What stands in the file, and under which policies it stays (0, 1, 2).
    struct Row {
        const char* bytes;
        bool kept[3];
    };
    const Row rows[] = {
        {"Modell X", {true, true, false}},            // camera
        {"2021:07:04 10:11:12", {true, true, false}}, // date taken
        {"GEHAEUSE-4711", {true, false, false}},      // body serial number
        {"OBJEKTIV-0815", {true, false, false}},      // lens serial number
        {"Besitzer Hans", {true, false, false}},      // camera owner
        {"EINDEUTIG-42", {true, false, false}},       // unique ID
        {"Herstellernotiz", {true, false, false}},    // maker note
        {"XMP-SERIE-1", {true, false, false}},        // XMP serial number
        {"xmp.did:DOKUMENT", {true, false, false}},   // document ID
        {"Heimatstadt", {true, false, false}},        // XMP city
        {"Geburtsort", {true, false, false}},         // IPTC city
        {"Urlaub", {true, true, false}},              // keywords
        {"Nur mit Genehmigung", {true, true, true}},  // XMP usage terms
        {"Rechte Erika Muster", {true, true, true}},  // EXIF copyright
        {"IPTC Rechte", {true, true, true}},          // IPTC copyright
    };
    for (const Row& row : rows)
        ASSERT_TRUE(original.contains(row.bytes)) << row.bytes;
    for (int policy = 0; policy < 3; ++policy) {
        for (const char* extension : {"jpg", "webp"}) {
            SCOPED_TRACE(std::to_string(policy) + " " + extension);
            const QByteArray out = readBytes(protect(dir, source, policy, extension));
            const bool jpeg = QByteArray(extension) == "jpg";
            for (const Row& row : rows) {
                // WebP files carry no IPTC block.
                if (!jpeg &&
                    (QByteArray(row.bytes) == "Geburtsort" || QByteArray(row.bytes) == "Urlaub" ||
                     QByteArray(row.bytes) == "IPTC Rechte"))
                    continue;
                EXPECT_EQ(out.contains(row.bytes), row.kept[policy]) << row.bytes;
            }
            if (!jpeg)
                continue;
            const auto slot = ImageMetadata::readBytes(out);
            bool gps = false;
            for (const MetadataEntry& e : slot->exifEntries())
                gps = gps || e.name.startsWith(QLatin1String("GPS"));
            EXPECT_EQ(gps, policy == 0);
            EXPECT_EQ(slot->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
            EXPECT_EQ(slot->iptcValue(QStringLiteral("ByLine"), QString()),
                      QStringLiteral("Erika Muster"));
            EXPECT_TRUE(slot->xmpPacket().contains("Erika Muster"));
            EXPECT_EQ(slot->exifValue(QStringLiteral("ExposureTime")).isEmpty(), policy == 2);
        }
    }
}

TEST(MetadataPolicy, CameraFilesLoseSerialsOwnersAndPosition) {
    const QDir camera(QStringLiteral(TESSARIN_TEST_DATA "/../../../shared/fixtures/camera"));
    if (!camera.exists(QStringLiteral("nikon_coolpix_gps.jpg")))
        GTEST_SKIP() << "no camera pictures at " << camera.path().toStdString();
    struct Case {
        const char* file;
        const char* personal; // bytes of a serial number or an owner's name
        bool gps;
    };
    QTemporaryDir dir;
    for (const Case& c :
         {Case{"Canon_DIGITAL_IXUS_400.jpg", "Jean-Pierre Grignon", false},
          Case{"canon-ixus.jpg", "Tom Rowan and Sarah Clifton", false},
          Case{"Panasonic_DMC-FZ30.jpg", "S010604030293", false},
          Case{"nikon_coolpix_gps.jpg", nullptr, true}, Case{"Kodak_CX7530.jpg", nullptr, true}}) {
        SCOPED_TRACE(c.file);
        const QString source = camera.filePath(QLatin1String(c.file));
        const auto original = ImageMetadata::readBytes(readBytes(source));
        if (c.personal) {
            ASSERT_TRUE(readBytes(source).contains(c.personal));
        }
        const QString make = original->exifValue(QStringLiteral("Make"));
        ASSERT_FALSE(make.isEmpty());
        for (int policy : {1, 2}) {
            SCOPED_TRACE(policy);
            const QByteArray out = readBytes(protect(dir, source, policy, "jpg"));
            if (c.personal) {
                EXPECT_FALSE(out.contains(c.personal));
            }
            const auto slot = ImageMetadata::readBytes(out);
            bool gps = false;
            bool makerNote = false;
            for (const MetadataEntry& e : slot->exifEntries()) {
                gps = gps || e.name.startsWith(QLatin1String("GPS"));
                makerNote = makerNote || e.kind == 1;
            }
            EXPECT_FALSE(gps);
            EXPECT_FALSE(makerNote);
            // The camera stays without personal data, and goes with everything but the rights.
            EXPECT_EQ(slot->exifValue(QStringLiteral("Make")), policy == 1 ? make : QString());
        }
    }
}

} // namespace
