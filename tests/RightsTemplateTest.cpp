// The rights template goes into every output that carries metadata: XMP in JPEG, TIFF, PNG,
// WebP and AVIF files, EXIF Artist and Copyright where EXIF goes, IPTC in JPEG files; the
// values expand their placeholders, the source's values stay on request, and a template
// that is off changes nothing.
#include <gtest/gtest.h>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "MetadataTestSupport.h"
#include "PhotoTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/RightsTemplate.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "watermark/Placeholders.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The template's values, and the template switched on.
const QByteArray kValues = "rights.creator=Erika Muster\r\n"
                           "rights.copyright=%(c)% %JAHR% %AUTOR%\r\n"
                           "rights.credit=Foto: %AUTOR%\r\n"
                           "rights.usageterms=Nur mit Genehmigung\r\n"
                           "rights.webstatement=https://example.org/rechte\r\n"
                           "rights.licensorurl=https://example.org/lizenz\r\n"
                           "rights.email=erika@example.org\r\n"
                           "rights.datamining=4\r\n"
                           "rights.otherconstraints=Keine Weitergabe\r\n";
// Only the switch is added here, so the test of the switched-off template can put rights.write=0
// in front of the very same values.
const QByteArray kTemplate = "rights.write=1\r\n" + kValues;

// What the pattern "%(c)% %JAHR% %AUTOR%" of kValues has to expand to: the sign, the current year
// and the text of rights.creator.
QString copyrightNow() {
    return QStringLiteral("\u00A9 %1 Erika Muster").arg(QDate::currentDate().year());
}

// A camera JPEG with EXIF and an XMP packet whose creator is "Max Mustermann".
QByteArray cameraSource() {
    ExifFields fields;
    fields.orientation = 1;
    fields.pixelSize = QSize(96, 64);
    const QByteArray jpeg = jpegWithExif(encodeJpeg(quadrantPicture(96, 64), 90), fields);
    // Puts the XMP segment behind the first header segment: the two bytes of the start marker,
    // that segment, the packet, then the rest from 2 plus the segment's size on, so that no byte
    // is lost or doubled.
    return jpeg.left(2) + jpegHeaderSegments(jpeg).first() + xmpSegment(xmpPacket({})) +
           jpeg.mid(2 + jpegHeaderSegments(jpeg).first().size());
}

// What exiftool reads from each file, by "Group:Tag", values as stored (-n).
std::map<QString, QJsonObject> exiftoolTags(const QStringList& files, bool* available) {
    // Where exiftool is not installed the map stays empty and available tells the caller why, so
    // it can skip instead of fail.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    *available = !exiftool.isEmpty();
    std::map<QString, QJsonObject> tags;
    if (!*available)
        return tags;
    QProcess p;
    // -G1 puts the specific group in front of each tag, which gives keys such as IFD0:Artist and
    // XMP-dc:Creator; -j prints one JSON array with an object for each file, and -a lets repeated
    // tags through.
    p.start(exiftool, QStringList{QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G1"),
                                  QStringLiteral("-n")} +
                          files);
    p.waitForFinished(60000);
    // Output that is no complete JSON, for example after the timeout, parses to an empty array.
    // The caller then fails on the file it cannot find in the map.
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        // SourceFile repeats the path given on the command line, so the tests look up their own
        // file names.
        tags[o.value(QStringLiteral("SourceFile")).toString()] = o;
    }
    return tags;
}

// A tag with several values arrives as an array, of which the first counts. A tag that is not
// there gives an empty string, which is what the rows without EXIF or IPTC expect. Going through
// QVariant turns a JSON true or a number into text as well.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isArray() ? v.toArray().first().toVariant().toString() : v.toVariant().toString();
}

TEST(RightsTemplate, EveryOutputWithMetadataCarriesTheRights) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Quelle.jpg"));
    writeBytes(source, cameraSource());
    struct Output {
        const char* extension;
        bool exif;
        bool iptc;
    };
    // The flags tell which blocks a format gets besides XMP. The order matters further down: the
    // JPEG has to come first, and the row for a file is found again by its index.
    const Output outputs[] = {{"jpg", true, true},
                              {"tif", false, false},
                              {"png", false, false},
                              {"webp", true, false},
                              {"avif", true, false}};
    QStringList files;
    for (const bool carryOver : {true, false}) {
        // Each round gets a program folder of its own, because Standard.ini differs in
        // preserveiptc. The rights are expected in both rounds, so they must not depend on the
        // source's metadata being carried over.
        ProgramFolderFixture program;
        writeBytes(program.file(QStringLiteral("Standard.ini")),
                   QByteArray("[Settings]\r\nshowpic=0\r\npreserveiptc=") +
                       (carryOver ? "1" : "0") + "\r\n" + kTemplate);
        for (const Output& o : outputs) {
            // The 1 or 0 in the name keeps the second round from overwriting the first:
            // Ausgabe1.jpg to Ausgabe1.avif, then Ausgabe0.jpg to Ausgabe0.avif.
            const QString target = dir.filePath(QStringLiteral("Ausgabe%1.%2")
                                                    .arg(carryOver ? 1 : 0)
                                                    .arg(QLatin1String(o.extension)));
            const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                        QStringLiteral("compose"), source, target});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            files << target;
        }
    }

    // The JPEG's own reader: EXIF, IPTC and the packet.
    const auto jpeg = ImageMetadata::readBytes(readBytes(files.first()));
    // The source's packet names Max Mustermann, yet the template's creator is expected, since
    // keeping the source's values was not asked for.
    EXPECT_EQ(jpeg->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    EXPECT_EQ(jpeg->exifValue(QStringLiteral("Copyright")), copyrightNow());
    EXPECT_EQ(jpeg->iptcValue(QStringLiteral("ByLine"), QString()), QStringLiteral("Erika Muster"));
    EXPECT_TRUE(jpeg->xmpPacket().contains(
        "http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED-GENAIMLTRAINING"));
    EXPECT_FALSE(jpeg->exifValue(QStringLiteral("Make")).isEmpty()); // the carried EXIF stays

    bool available = false;
    // Comes after the checks with the program's own reader, so a machine without exiftool still
    // tests the JPEG before the rest is skipped.
    const auto tags = exiftoolTags(files, &available);
    if (!available)
        GTEST_SKIP() << "exiftool is not installed";
    for (int i = 0; i < files.size(); ++i) {
        // Ten files were written in two rounds of five, so file 7, for instance, is row 2, the PNG
        // of the second round.
        const Output& o = outputs[i % 5];
        SCOPED_TRACE(files[i].toStdString());
        ASSERT_TRUE(tags.count(files[i]));
        const QJsonObject& t = tags.at(files[i]);
        EXPECT_EQ(text(t, "XMP-dc:Creator"), QStringLiteral("Erika Muster"));
        EXPECT_EQ(text(t, "XMP-dc:Rights"), copyrightNow());
        EXPECT_EQ(text(t, "XMP-photoshop:Credit"), QStringLiteral("Foto: Erika Muster"));
        EXPECT_EQ(text(t, "XMP-xmpRights:UsageTerms"), QStringLiteral("Nur mit Genehmigung"));
        EXPECT_EQ(text(t, "XMP-xmpRights:WebStatement"),
                  QStringLiteral("https://example.org/rechte"));
        // kValues has no line for this one; it has to come along with the other rights.
        EXPECT_EQ(text(t, "XMP-xmpRights:Marked"), QStringLiteral("true"));
        EXPECT_EQ(text(t, "XMP-plus:LicensorURL"), QStringLiteral("https://example.org/lizenz"));
        EXPECT_EQ(text(t, "XMP-iptcCore:CreatorWorkEmail"), QStringLiteral("erika@example.org"));
        EXPECT_EQ(text(t, "XMP-plus:DataMining"),
                  QStringLiteral("http://ns.useplus.org/ldf/vocab/DMI-PROHIBITED-GENAIMLTRAINING"));
        EXPECT_EQ(text(t, "XMP-plus:OtherConstraints"), QStringLiteral("Keine Weitergabe"));
        // Where the format gets no such block the expected text is empty, which text() gives for a
        // tag that is absent.
        EXPECT_EQ(text(t, "IFD0:Artist"), o.exif ? QStringLiteral("Erika Muster") : QString());
        EXPECT_EQ(text(t, "IFD0:Copyright"), o.exif ? copyrightNow() : QString());
        EXPECT_EQ(text(t, "IPTC:By-line"), o.iptc ? QStringLiteral("Erika Muster") : QString());
        EXPECT_EQ(text(t, "IPTC:CopyrightNotice"), o.iptc ? copyrightNow() : QString());
        EXPECT_EQ(text(t, "IPTC:Credit"),
                  o.iptc ? QStringLiteral("Foto: Erika Muster") : QString());
    }
}

TEST(RightsTemplate, TheSourcesValuesStayOnlyWhenAsked) {
    RightsValues rights;
    rights.creator = QStringLiteral("Erika Muster");
    rights.copyright = QStringLiteral("\u00A9 Erika Muster");
    const QByteArray source = xmpPacket({}); // creator Max Mustermann, rights of 2024
    const QByteArray app13 =
        jpegSegment(0xED, iptcPayload({{80, "Max Mustermann"}, {116, "Agentur"}}));
    struct Case {
        bool keep;
        const char* creator;
    };
    for (const Case& c : {Case{false, "Erika Muster"}, Case{true, "Max Mustermann"}}) {
        SCOPED_TRACE(c.keep);
        rights.keepSource = c.keep;
        const QByteArray xmp = xmpWithRights(source, rights);
        EXPECT_TRUE(xmp.contains(c.creator)) << xmp.toStdString();
        // Without keepSource the old name must be gone altogether; finding the new one beside it
        // would not be enough.
        EXPECT_EQ(xmp.contains("Max Mustermann"), c.keep);
        // iptcWithRights gives a whole APP13 segment, which needs a JPEG around it before the
        // reader can take it.
        const auto slot =
            ImageMetadata::readBytes(jpegWithSegments({iptcWithRights(app13, rights)}));
        EXPECT_EQ(slot->iptcValue(QStringLiteral("ByLine"), QString()), QLatin1String(c.creator));
        // The copyright notice likewise.
        EXPECT_EQ(slot->iptcValue(QStringLiteral("Copyright"), QString()),
                  c.keep ? QStringLiteral("Agentur") : QStringLiteral("\u00A9 Erika Muster"));
    }
}

TEST(RightsTemplate, DataMiningTermsAreThePlusVocabulary) {
    struct Case {
        int value;
        const char* term; // nullptr: not written
    };
    // 1 to 7 are the values with a term. 0 writes nothing, and 8 and -1, just outside the range,
    // must be treated like 0 and not reach past the terms.
    for (const Case& c :
         {Case{0, nullptr}, Case{1, "DMI-UNSPECIFIED"}, Case{2, "DMI-ALLOWED"},
          Case{3, "DMI-PROHIBITED-AIMLTRAINING"}, Case{4, "DMI-PROHIBITED-GENAIMLTRAINING"},
          Case{5, "DMI-PROHIBITED-EXCEPTSEARCHENGINEINDEXING"}, Case{6, "DMI-PROHIBITED"},
          Case{7, "DMI-PROHIBITED-SEECONSTRAINT"}, Case{8, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.value);
        RightsValues rights;
        // A second value gives the cases without a term something else to write, so they do not
        // merely test an empty template.
        rights.credit = QStringLiteral("x");
        rights.dataMining = c.value;
        const QByteArray xmp = xmpWithRights(QByteArray(), rights);
        if (c.term) {
            EXPECT_EQ(dataMiningUri(c.value),
                      QStringLiteral("http://ns.useplus.org/ldf/vocab/") + QLatin1String(c.term));
            // The address may stand as element text or as an attribute value, hence the two
            // endings. The ending also matters for the match: DMI-PROHIBITED alone would be found
            // inside DMI-PROHIBITED-AIMLTRAINING too.
            EXPECT_TRUE(
                xmp.contains(QByteArray("http://ns.useplus.org/ldf/vocab/") + c.term + "<") ||
                xmp.contains(QByteArray("http://ns.useplus.org/ldf/vocab/") + c.term + "\""))
                << xmp.toStdString();
        } else {
            EXPECT_TRUE(dataMiningUri(c.value).isEmpty());
            EXPECT_FALSE(xmp.contains("DataMining"));
        }
    }
}

TEST(RightsTemplate, WhatCannotBeReadIsGivenBackAsItIs) {
    RightsValues rights;
    rights.creator = QStringLiteral("Erika Muster");
    // The XML stops inside a start tag, so it cannot be parsed; the bytes have to come back
    // unchanged rather than be replaced by a new packet.
    const QByteArray broken = "<x:xmpmeta><rdf:RDF";
    EXPECT_EQ(xmpWithRights(broken, rights), broken);
    const QByteArray notTiff = "XX*\0garbage";
    EXPECT_EQ(exifWithRights(notTiff, rights, QSize(4, 4)), notTiff);
    // An APP13 segment with another identifier than Photoshop's holds no IPTC to change.
    const QByteArray otherApp13 = jpegSegment(0xED, "Adobe_CM\0rest");
    EXPECT_EQ(iptcWithRights(otherApp13, rights), otherApp13);
    // Nothing to write: the blocks stay.
    EXPECT_EQ(xmpWithRights(xmpPacket({}), RightsValues()), xmpPacket({}));
    // A long name is cut where a character ends, to what IPTC allows for a By-line.
    rights.creator = QString(31, QLatin1Char('a')) + QStringLiteral("\u00E9\u00E9");
    // A By-line may hold 32 bytes. In UTF-8 the name has 31 plus twice 2, that is 35, and the
    // limit falls into the middle of the first accented letter, so that letter goes as a whole and
    // 31 bytes stay.
    const auto slot = ImageMetadata::readBytes(jpegWithSegments({iptcWithRights({}, rights)}));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("ByLine"), QString()), QString(31, QLatin1Char('a')));
}

TEST(RightsTemplate, NewExifHoldsWhatAJpegReaderRequires) {
    RightsValues rights;
    rights.creator = QStringLiteral("Erika Muster");
    // Starts from an empty block, so whatever the reader finds below was put in by exifWithRights.
    const QByteArray tiff = exifWithRights(QByteArray(), rights, QSize(96, 64));
    // The block comes back as bare TIFF data. A JPEG reader needs the six bytes "Exif" and two
    // NULs in front; the length is given because a plain literal would end at the first NUL.
    const auto slot = ImageMetadata::readBytes(
        jpegWithSegments({jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff)}));
    EXPECT_EQ(slot->exifValue(QStringLiteral("Artist")), QStringLiteral("Erika Muster"));
    for (const char* tag :
         {"XResolution", "YResolution", "ResolutionUnit", "YCbCrPositioning", "ExifVersion",
          "ComponentsConfiguration", "FlashpixVersion", "ColorSpace"})
        EXPECT_FALSE(slot->exifValue(QLatin1String(tag)).isEmpty()) << tag;
    EXPECT_EQ(slot->exifWidth(), 96);
    EXPECT_EQ(slot->exifHeight(), 64);
}

TEST(RightsPlaceholders, YearArtistCopyrightAndAuthor) {
    const auto slot = ImageMetadata::readBytes(
        jpegWithSegments({jpegSegment(0xE1, exifPayload({{0x0132, "2003:06:15 12:00:00"},
                                                         {0x013B, "Anna Beispiel"},
                                                         {0x8298, "(c) Anna Beispiel"}}))}));
    const auto none = ImageMetadata::readBytes(jpegWithSegments({}));
    struct Case {
        const char* text;
        const ImageMetadata* metadata;
        QString expected;
    };
    const QString year = QString::number(QDate::currentDate().year());
    // %JAHR% works without metadata. With a picture that has no EXIF the EXIF placeholders expand
    // to nothing, whereas the IPTC author becomes N/A. The third case also shows that upper and
    // lower case do not matter.
    for (const Case& c :
         {Case{"%JAHR%", nullptr, year}, Case{"%EXIFJAHR%", slot.get(), QStringLiteral("2003")},
          Case{"%exifjahr%/%JAHR%", slot.get(), QStringLiteral("2003/") + year},
          Case{"%EXIFKUENSTLER%", slot.get(), QStringLiteral("Anna Beispiel")},
          Case{"%EXIFCOPYRIGHT%", slot.get(), QStringLiteral("(c) Anna Beispiel")},
          Case{"%EXIFJAHR%%EXIFKUENSTLER%", none.get(), QString()},
          Case{"%IPTCBILDAUTOR%", none.get(), QStringLiteral("N/A")}}) {
        SCOPED_TRACE(c.text);
        qint32 number = 0;
        EXPECT_EQ(ExpandPlaceholders(QLatin1String(c.text), QString(), c.metadata, number),
                  c.expected);
    }
    // Only the author is filled in, in either case of the placeholder; %(c)% has to stay as it is.
    EXPECT_EQ(withAuthor(QStringLiteral("%(c)% %autor%, %AUTOR%"), QStringLiteral("Erika")),
              QStringLiteral("%(c)% Erika, Erika"));
    // The author's own text is not searched again, and the IPTC author is another one.
    EXPECT_EQ(withAuthor(QStringLiteral("%AUTOR%%IPTCBILDAUTOR%"), QStringLiteral("%AUTOR%")),
              QStringLiteral("%AUTOR%%IPTCBILDAUTOR%"));
}

TEST(RightsTemplate, TheTemplateOffLeavesEveryOutputAsBefore) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Quelle.jpg"));
    writeBytes(source, cameraSource());
    QList<QByteArray> outputs;
    // The first round has no rights settings at all, the second has every value filled in but the
    // switch at 0.
    for (const QByteArray& settings : {QByteArray(), "rights.write=0\r\n" + kValues}) {
        ProgramFolderFixture program;
        writeBytes(program.file(QStringLiteral("Standard.ini")),
                   "[Settings]\r\nshowpic=0\r\n" + settings);
        // Both rounds write to the same name, so the name cannot cause a difference. The bytes
        // must therefore be read before the next round overwrites them.
        const QString target = dir.filePath(QStringLiteral("Ausgabe.jpg"));
        ASSERT_EQ(runCli({QStringLiteral("--program-dir"), program.path(),
                          QStringLiteral("compose"), source, target})
                      .status,
                  0);
        outputs << readBytes(target);
    }
    // The outputs must agree byte for byte, so looking for the template's name in the first one
    // covers the second as well.
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_FALSE(outputs[0].contains("Erika Muster"));
}

} // namespace
