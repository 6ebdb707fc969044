// What the protected files carry is read without complaint by the common metadata readers
// (exiftool -validate -warning, exiv2 -pa). The tests skip when the readers are not
// installed (scripts/setup installs them).
#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "output/SavePicture.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Runs pictures through loading and saving, then asks the outside readers about the results.
// protect writes into dir with the current settings, warnings collects what the readers say, and
// expectNoWarningAdded compares outputs with their sources. GoogleTest builds a new fixture for
// each test, so the folder, the settings and the missing flag never carry over from one test to
// the next.
class ReaderTest : public ::testing::Test {
protected:
    // Loads source and writes it in format with the carry-over on and the GPS switch as
    // given; the path written.
    QString protect(const QString& source, const QString& format, bool removeGps = false,
                    const QString& suffix = QString()) {
        Picture picture;
        QString sourceFormat;
        std::unique_ptr<ImageMetadata> metadata;
        // A failed load is recorded, but the helper goes on, because it has to return a path.
        EXPECT_TRUE(LoadPicture(source, picture, sourceFormat, metadata));
        // Written on every call, so an earlier call with removeGps cannot affect this one. Other
        // settings stay as the test left them.
        settings.setValue(setting("removegps"), removeGps);
        qint32 number = 0;
        // Format, GPS switch and suffix go into the name to keep the outputs of one source apart:
        // Foto3.jpg saved as JPG without GPS gets Foto3_JPG_ohneGPS. Whatever else a test varies
        // must go into suffix.
        return SavePictureAs(format, picture, metadata.get(), sourceFormat,
                             dir.path() + QLatin1Char('/'),
                             QFileInfo(source).completeBaseName() + QLatin1Char('_') + format +
                                 (removeGps ? QStringLiteral("_ohneGPS") : QString()) + suffix,
                             settings, number);
    }

    // The readers' warnings about each file; readersMissing() when they are not installed.
    std::map<QString, QStringList> warnings(const QStringList& files) {
        // Starts as false, so the readers count as missing unless readerWarnings reports them
        // present.
        bool available = false;
        auto found = readerWarnings(files, &available);
        if (!available)
            m_missing = true;
        return found;
    }
    // Tells something only after warnings has run; before that it is false even where the readers
    // are not installed.
    bool readersMissing() const { return m_missing; }

    // Every warning the readers give about an output (sourceOf names its source) is one they
    // give about its source too: the writing added none.
    void expectNoWarningAdded(const std::map<QString, QString>& sourceOf) {
        // GTEST_SKIP leaves only this function, not the test that called it, so tests call this as
        // their last step.
        QStringList sources;
        QStringList outputs;
        for (const auto& [out, source] : sourceOf) {
            outputs << out;
            // Several outputs share a source, for example with and without GPS; each source is
            // handed to the readers once.
            if (!sources.contains(source))
                sources << source;
        }
        const auto before = warnings(sources);
        const auto after = warnings(outputs);
        // Has to come before the lookups below: at() throws for a file without an entry, and
        // entries can be counted on only when the readers ran.
        if (readersMissing())
            GTEST_SKIP() << "exiftool or exiv2 is not installed";
        for (const QString& out : outputs) {
            // The source's own warnings name the source file only where exiv2 names it.
            QStringList known = before.at(sourceOf.at(out));
            // A warning that quotes the source path could never equal one quoting the output path,
            // so the path is swapped first. known is a copy, which leaves before intact for the
            // next output of the same source.
            for (QString& w : known)
                w.replace(sourceOf.at(out), out);
            // Only the text is compared, not how often it occurs. A warning that vanished in the
            // output is fine.
            for (const QString& w : after.at(out))
                EXPECT_TRUE(known.contains(w)) << out.toStdString() << ": " << w.toStdString();
        }
    }

    QTemporaryDir dir;
    MemorySettings settings;

private:
    // Set by warnings and never reset, so one call without readers marks the whole test.
    bool m_missing = false;
};

// These sources are built here and have no warnings of their own to excuse, so the outputs must
// have none at all. Eight orientations, three formats and the GPS switch make 48 files.
TEST_F(ReaderTest, MadePhotosComeOutWithoutAnyWarning) {
    // Every orientation with thumbnail and GPS data, a P3 profile in chunks and XMP with
    // an extension, into each format that carries metadata.
    QStringList sources;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        ExifFields fields;
        fields.orientation = orientation;
        fields.thumbnail = true;
        fields.gps = true;
        const QImage pixels = storedAs(quadrantPicture(48, 32), orientation);
        // Taken from the stored pixels rather than from 48 by 32, so the size in the EXIF data
        // matches what is encoded.
        fields.pixelSize = pixels.size();
        const QByteArray jpeg = jpegWithExif(encodeJpeg(pixels, 92), fields);
        // Built before the main XMP packet, which has to name the GUID of this extension.
        const QByteArray extension = xmpExtension(80000);
        // The file is put together anew: the two bytes of the start-of-image marker, the first
        // header segment, then XMP, its extension and the profile, then the rest.
        QByteArray bytes = jpeg.left(2) + jpegHeaderSegments(jpeg).first();
        bytes += xmpSegment(xmpPacket(
            {QStringLiteral("tiff:Orientation=%1").arg(orientation),
             QStringLiteral("exif:GPSLatitude=52,31.2N"),
             QStringLiteral("xmpNote:HasExtendedXMP=") + QString::fromLatin1(xmpGuid(extension))}));
        // A JPEG segment's length field has 16 bits, so an extension of 80000 bytes cannot fit
        // into one and is split at 40000.
        for (const QByteArray& s : xmpExtensionSegments(extension, 40000))
            bytes += s;
        for (const QByteArray& s : iccSegments(displayP3Profile(), 2))
            bytes += s;
        // Skips the marker and the first segment, both copied above; otherwise they would stand in
        // the file twice.
        bytes += jpeg.mid(2 + jpegHeaderSegments(jpeg).first().size());
        const QString path = dir.filePath(QStringLiteral("Foto%1.jpg").arg(orientation));
        writeBytes(path, bytes);
        sources << path;
    }
    QStringList outputs;
    for (const QString& source : sources)
        for (const char* format : {"JPG", "PNG", "TIF"})
            for (const bool removeGps : {false, true})
                outputs << protect(source, QLatin1String(format), removeGps);
    const auto found = warnings(outputs);
    if (readersMissing())
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    for (const QString& out : outputs) {
        const QStringList& list = found.at(out);
        EXPECT_TRUE(list.isEmpty()) << out.toStdString() << ":\n"
                                    << list.join(QLatin1Char('\n')).toStdString();
    }
}

// Camera files may bring warnings of their own, so each output is measured against its source
// instead of against an empty list. Nine files with the GPS switch off and on give 18 outputs.
TEST_F(ReaderTest, CameraFilesGetNoWarningTheirSourceDidNotHave) {
    const char* const files[] = {
        "exif_Canon_40D.jpg",
        "exif_Kodak_CX7530.jpg",
        "exif_Olympus_C8080WZ.jpg",
        "makernote_Canon_DIGITAL_IXUS_400.jpg",
        "makernote_Fujifilm_E500.jpg",
        "makernote_Fujifilm_FinePix6900ZOOM.jpg",
        "makernote_Nikon_COOLPIX_P1.jpg",
        "makernote_Panasonic_DMC-FZ30.jpg",
        "comment_Nikon_D70.jpg",
    };
    std::map<QString, QString> sourceOf;
    for (const char* name : files) {
        const QString source = pathForTestFile(QString::fromLatin1(name));
        for (const bool removeGps : {false, true})
            sourceOf[protect(source, QStringLiteral("JPG"), removeGps)] = source;
    }
    expectNoWarningAdded(sourceOf);
}

// Writes the rights fields under each of the three policies into JPG and WEBP: five files give 30
// outputs.
TEST_F(ReaderTest, RightsAndPoliciesAddNoWarning) {
    const char* const files[] = {
        "exif_Canon_40D.jpg",
        "exif_Kodak_CX7530.jpg",
        "makernote_Canon_DIGITAL_IXUS_400.jpg",
        "makernote_Nikon_COOLPIX_P1.jpg",
        "makernote_Panasonic_DMC-FZ30.jpg",
    };
    settings.setValue(setting("rights.write"), true);
    // Letters outside ASCII put the text encoding to the test along with the fields.
    settings.setValue(setting("rights.creator"), QStringLiteral("Erika Müster-Ñandú"));
    // Mixes placeholders with fixed text that has umlauts as well.
    settings.setValue(setting("rights.copyright"),
                      QStringLiteral("%(c)% %JAHR% %AUTOR%, alle Rechte vorbehalten, auch die "
                                     "der Übersetzung und der Vervielfältigung"));
    settings.setValue(setting("rights.credit"), QStringLiteral("Foto: %AUTOR% / Bildagentur"));
    settings.setValue(setting("rights.usageterms"), QStringLiteral("Nur mit Genehmigung"));
    settings.setValue(setting("rights.webstatement"), QStringLiteral("https://example.org/r"));
    settings.setValue(setting("rights.licensorurl"), QStringLiteral("https://example.org/l"));
    settings.setValue(setting("rights.email"), QStringLiteral("erika@example.org"));
    settings.setValue(setting("rights.datamining"), 5);
    std::map<QString, QString> sourceOf;
    for (const char* name : files) {
        const QString source = pathForTestFile(QString::fromLatin1(name));
        for (int policy = 0; policy < 3; ++policy) {
            // Must be set before protect runs. The policy is not part of the name protect builds,
            // hence the suffix in the calls below.
            settings.setValue(setting("metadata.policy"), policy);
            for (const char* format : {"JPG", "WEBP"})
                sourceOf[protect(source, QLatin1String(format), false,
                                 QStringLiteral("_rechte%1").arg(policy))] = source;
        }
    }
    expectNoWarningAdded(sourceOf);
}

// Saves each source twice, with the completion off and on, and compares the two JPEG files, so a
// difference comes from that switch.
TEST_F(ReaderTest, PhoneExifIsCompletedForJpegOnRequest) {
    QStringList completed;
    for (const char* name : {"heic_exif6.heic", "webp_exif6.webp"}) {
        const QString source = pathForTestFile(QString::fromLatin1(name));
        // Set explicitly each time round, because the first source leaves the switch on for the
        // second.
        settings.setValue(setting("metadata.completeexif"), false);
        const QByteArray plain =
            readBytes(protect(source, QStringLiteral("JPG"), false, QStringLiteral("_a")));
        settings.setValue(setting("metadata.completeexif"), true);
        const QString out = protect(source, QStringLiteral("JPG"), false, QStringLiteral("_b"));
        completed << out;
        // What the source states stays; only missing tags are added.
        const auto before = ImageMetadata::readBytes(plain);
        const auto after = ImageMetadata::readBytes(readBytes(out));
        // Checked in one direction only: each entry of the plain file must reappear with the same
        // text, while additional entries in the completed one are allowed.
        for (const MetadataEntry& e : before->exifEntries())
            EXPECT_EQ(after->exifValue(e.name), e.text) << name << " " << e.name.toStdString();
        EXPECT_FALSE(after->exifValue(QStringLiteral("ComponentsConfiguration")).isEmpty());
        // The EXIF width must agree with the pixels really written, so the file is decoded to find
        // out.
        EXPECT_EQ(after->exifWidth(), decodeJpeg(readBytes(out)).width());
    }
    // The comparisons above need no outside reader and have already run, so a skip here loses only
    // the check for warnings.
    const auto found = warnings(completed);
    if (readersMissing())
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    for (const QString& out : completed)
        EXPECT_TRUE(found.at(out).isEmpty()) << out.toStdString() << ":\n"
                                             << found.at(out).join(QLatin1Char('\n')).toStdString();
}

} // namespace
