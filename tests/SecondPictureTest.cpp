// A protected file holds one picture, the protected one: every smaller or second copy a
// source keeps (EXIF thumbnails and previews, maker-note previews, JFIF and JFXX
// thumbnails, MPF pictures and whatever follows the picture's end, XMP thumbnails and
// phone cameras' embedded items, FlashPix and Photoshop thumbnails) stays behind, in every
// output format and on both JPEG roads.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "MetadataTestSupport.h"
#include "PhotoTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/ExifEdit.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/XmpPacket.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Where every JPEG stream of a file begins: a start-of-image marker followed by a marker.
QList<qsizetype> jpegStreams(const QByteArray& bytes) {
    QList<qsizetype> starts;
    for (qsizetype at = bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3)); at >= 0;
         at = bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3), at + 1))
        starts << at;
    return starts;
}

// A small real picture: what a camera stores as a thumbnail or preview.
QByteArray hiddenPicture() {
    static const QByteArray jpeg = encodeJpeg(quadrantPicture(16, 12), 80);
    return jpeg;
}

// Bytes of the hidden picture that no other picture shares: its scan data.
QByteArray hiddenScan() {
    const QByteArray jpeg = hiddenPicture();
    const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return jpeg.mid(scan + 14, 24);
}

QByteArray entry(int tag, int type, quint32 count, const QByteArray& value) {
    return le16(tag) + le16(type) + le32(count) + value + QByteArray(4 - value.size(), '\0');
}

// Where a camera hides its preview in the EXIF data.
enum class ExifPreview {
    Thumbnail,       // IFD1, the standard thumbnail
    PreviewIfd,      // a SubIFDs directory of IFD0
    InsideMakerNote, // the maker note's values hold the JPEG stream
    BehindMakerNote, // the maker note names bytes behind its values, which no directory names
    IfdZeroJpeg,     // IFD0 itself names a JPEG stream
};

// A little-endian EXIF segment with a camera name, an EXIF directory with a maker note
// (which names its own place absolutely, as many do) and the preview where the case says.
QByteArray exifWithPreview(ExifPreview where) {
    const QByteArray picture = hiddenPicture();
    const auto size = quint32(picture.size());
    const bool subIfd = where == ExifPreview::PreviewIfd;
    const bool ifd0Jpeg = where == ExifPreview::IfdZeroJpeg;
    const quint16 ifd0Count = 2 + (subIfd ? 1 : 0) + (ifd0Jpeg ? 2 : 0);
    const quint32 makeAt = 8 + 2 + 12 * ifd0Count + 4;
    const quint32 exifAt = makeAt + 8;
    const quint32 makerNoteAt = exifAt + 2 + 2 * 12 + 4;
    const bool inside = where == ExifPreview::InsideMakerNote;
    const quint32 makerNoteSize = 16 + (inside ? size : 0);
    const quint32 afterNote = makerNoteAt + makerNoteSize;
    const quint32 previewAt = where == ExifPreview::InsideMakerNote ? makerNoteAt + 16
                              : where == ExifPreview::PreviewIfd    ? afterNote + 2 + 3 * 12 + 4
                              : where == ExifPreview::Thumbnail     ? afterNote + 2 + 3 * 12 + 4
                                                                    : afterNote;

    QByteArray t = QByteArray("II") + le16(42) + le32(8);
    t += le16(ifd0Count);
    t += entry(0x010F, 2, 8, le32(makeAt));
    if (subIfd)
        t += entry(0x014A, 4, 1, le32(afterNote));
    if (ifd0Jpeg) {
        t += entry(0x0201, 4, 1, le32(previewAt));
        t += entry(0x0202, 4, 1, le32(size));
    }
    t += entry(0x8769, 4, 1, le32(exifAt));
    t += le32(where == ExifPreview::Thumbnail ? afterNote : 0);
    t += QByteArray("Kamera1\0", 8);
    t += le16(2);
    t += entry(0x9000, 7, 4, QByteArray("0230"));
    t += entry(0x927C, 7, makerNoteSize, le32(makerNoteAt));
    t += le32(0);
    t += QByteArray("QVC\0\0\0\0\0", 8) + le32(previewAt) + le32(size);
    if (inside)
        t += picture;
    if (where == ExifPreview::Thumbnail || where == ExifPreview::PreviewIfd) {
        t += le16(3);
        t += entry(0x0103, 3, 1, le16(6));
        t += entry(0x0201, 4, 1, le32(previewAt));
        t += entry(0x0202, 4, 1, le32(size));
        t += le32(0);
    }
    if (!inside)
        t += picture;
    return jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + t);
}

// A JPEG file of the quadrant picture whose header segments are the given ones (the
// encoder's own JFIF header replaced), followed by trailer after its end.
QByteArray sourceWith(const QList<QByteArray>& segments, const QByteArray& trailer = {}) {
    const QByteArray encoded = encodeJpeg(quadrantPicture(96, 64), 92);
    const QByteArray encoderHeader = jpegHeaderSegments(encoded).first();
    QByteArray out = encoded.left(2);
    for (const QByteArray& s : segments)
        out += s;
    out += encoded.mid(2 + (uchar(encoderHeader[1]) == 0xE0 ? encoderHeader.size() : 0));
    return out + trailer;
}

QByteArray base64Picture() {
    return hiddenPicture().toBase64();
}

QByteArray xmpWithPictures() {
    const QByteArray b64 = base64Picture();
    return QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                      "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\" "
                      "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
                      "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" "
                      "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "GImage:Mime=\"image/jpeg\" GImage:Data=\"") +
           b64 +
           "\" GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"4000\">"
           "<dc:creator><rdf:Seq><rdf:li>Erika Muster</rdf:li></rdf:Seq></dc:creator>"
           "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\">"
           "<xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>" +
           b64 +
           "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>"
           "<GDepth:Data>" +
           b64 +
           "</GDepth:Data>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

QByteArray photoshopThumbnail() {
    const QByteArray picture = hiddenPicture();
    // A resource: "8BIM", id, empty name (padded), size, data (padded); the thumbnail
    // resource's data starts with 28 bytes of header before its JPEG stream.
    QByteArray data = QByteArray(28, '\0') + picture;
    QByteArray resource = QByteArray("8BIM") + char(0x04) + char(0x0C) + QByteArray(2, '\0') +
                          char(data.size() >> 24) + char(data.size() >> 16) +
                          char(data.size() >> 8) + char(data.size()) + data;
    if (data.size() % 2)
        resource += '\0';
    return jpegSegment(0xED, QByteArray("Photoshop 3.0\0", 14) + resource);
}

struct Source {
    const char* name;
    QByteArray bytes;
    // Bytes of the copy that must stay behind; empty: the hidden picture's scan data.
    QByteArray hidden = {};
};

QList<Source> sources() {
    const QByteArray picture = hiddenPicture();
    // JFIF 1.02 with a 2 x 2 thumbnail of RGB bytes after its fixed fields.
    const QByteArray jfifThumbnail =
        jpegSegment(0xE0, QByteArray("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x02\x02", 14) +
                              QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC", 12));
    // JFXX extension with a JPEG thumbnail (extension code 0x10).
    const QByteArray jfxx = jpegSegment(0xE0, QByteArray("JFXX\0\x10", 6) + picture);
    // An MPF header (an index naming the second picture) and the picture behind the end.
    const QByteArray mpf =
        jpegSegment(0xE2, QByteArray("MPF\0", 4) + QByteArray("II*\0", 4) + le32(8) + le16(1) +
                              entry(0xB000, 7, 4, QByteArray("0100")) + le32(0));
    const QByteArray flashPix =
        jpegSegment(0xE2, QByteArray("FPXR\0\0\x02", 7) + QByteArray(9, '\0') + picture);
    return {
        {"IFD1 thumbnail", sourceWith({exifWithPreview(ExifPreview::Thumbnail)})},
        {"preview directory", sourceWith({exifWithPreview(ExifPreview::PreviewIfd)})},
        {"preview inside the maker note",
         sourceWith({exifWithPreview(ExifPreview::InsideMakerNote)})},
        {"preview behind the maker note",
         sourceWith({exifWithPreview(ExifPreview::BehindMakerNote)})},
        {"IFD0 naming a JPEG stream", sourceWith({exifWithPreview(ExifPreview::IfdZeroJpeg)})},
        {"JFIF thumbnail", sourceWith({jfifThumbnail}), jfifThumbnail.mid(18)},
        {"JFXX thumbnail", sourceWith({jfxx})},
        {"JFXX after JFIF", sourceWith({standardJfifHeader(), jfxx})},
        {"MPF and a second picture after the end",
         sourceWith({standardJfifHeader(), mpf}, picture)},
        {"trailer", sourceWith({exifWithPreview(ExifPreview::Thumbnail)},
                               QByteArray("MotionPhoto_Data") + picture)},
        {"FlashPix", sourceWith({standardJfifHeader(), flashPix})},
        {"Photoshop thumbnail", sourceWith({standardJfifHeader(), photoshopThumbnail()})},
        {"XMP thumbnail and embedded items",
         sourceWith({standardJfifHeader(), xmpSegment(xmpWithPictures())}, picture),
         base64Picture().left(200)},
        {"all at once", sourceWith({exifWithPreview(ExifPreview::InsideMakerNote), jfxx, mpf,
                                    flashPix, xmpSegment(xmpWithPictures()), photoshopThumbnail()},
                                   picture)},
    };
}

struct Output {
    const char* extension;
    const char* settings;
};

const Output kOutputs[] = {
    {"jpg", ""},  {"jpg", "jpeg.lossless=1\r\n"}, {"tif", ""}, {"png", ""}, {"webp", ""},
    {"avif", ""},
};

TEST(SecondPicture, EveryOutputHoldsOnlyItsOwnPicture) {
    QTemporaryDir dir;
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        const QString path = dir.filePath(QStringLiteral("Quelle.jpg"));
        writeBytes(path, source.bytes);
        const QByteArray hidden = source.hidden.isEmpty() ? hiddenScan() : source.hidden;
        // The source does hold the second picture.
        ASSERT_TRUE(source.bytes.contains(hidden));
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(std::string(output.extension) + " " + output.settings);
            ProgramFolderFixture program;
            writeBytes(program.file(QStringLiteral("Standard.ini")),
                       QByteArray("[Settings]\r\nshowpic=0\r\npreserveiptc=1\r\n") +
                           output.settings);
            const QString target =
                dir.filePath(QStringLiteral("Ausgabe.") + QLatin1String(output.extension));
            const CliResult r = runCli({QStringLiteral("--program-dir"), program.path(),
                                        QStringLiteral("compose"), path, target});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            const QByteArray bytes = readBytes(target);
            const bool jpeg = QByteArray(output.extension) == "jpg";
            EXPECT_EQ(jpegStreams(bytes), jpeg ? QList<qsizetype>{0} : QList<qsizetype>{});
            EXPECT_FALSE(bytes.contains(hidden));
            EXPECT_FALSE(bytes.contains(hiddenScan()));
            EXPECT_FALSE(bytes.contains("MotionPhoto_Data"));
            if (jpeg) {
                EXPECT_TRUE(bytes.endsWith("\xFF\xD9"));
                // The file starts with its own JFIF or EXIF header, without a thumbnail.
                const QByteArray first = jpegHeaderSegments(bytes).first();
                const bool jfif = first.mid(4, 5) == QByteArray("JFIF\0", 5);
                const bool exif = first.mid(4, 6) == QByteArray("Exif\0\0", 6);
                EXPECT_TRUE(jfif || exif) << first.left(12).toHex().toStdString();
                if (jfif) {
                    EXPECT_EQ(first.size(), 18);
                }
            }
        }
    }
}

TEST(SecondPicture, WhatStaysBesideTheRemovedPreviewsIsStillRead) {
    struct Case {
        ExifPreview where;
        bool makerNoteKept;
    };
    for (const Case& c :
         {Case{ExifPreview::Thumbnail, true}, Case{ExifPreview::PreviewIfd, true},
          Case{ExifPreview::IfdZeroJpeg, true}, Case{ExifPreview::InsideMakerNote, false},
          Case{ExifPreview::BehindMakerNote, false}}) {
        SCOPED_TRACE(int(c.where));
        const auto slot = ImageMetadata::readBytes(sourceWith({exifWithPreview(c.where)}));
        ASSERT_TRUE(slot->hasExif());
        const QByteArray carried = carriedExifSegment(*slot, QSize(96, 64), false);
        EXPECT_TRUE(jpegStreams(carried).isEmpty());
        const auto out = ImageMetadata::readBytes(jpegWithSegments({carried}));
        EXPECT_EQ(out->exifValue(QStringLiteral("Make")), QStringLiteral("Kamera1"));
        EXPECT_EQ(out->exifValue(QStringLiteral("ExifVersion")).isEmpty(), false);
        // A maker note without a picture keeps its bytes where they were.
        const QByteArray note = QByteArray("QVC\0\0\0\0\0", 8);
        EXPECT_EQ(carried.contains(note), c.makerNoteKept);
    }
}

TEST(SecondPicture, XmpLosesItsPicturesAndKeepsTheRest) {
    XmpPacket::Changes changes;
    changes.removePictures = true;
    const QByteArray edited = XmpPacket::edited(xmpWithPictures(), changes);
    ASSERT_TRUE(XmpPacket::isWellFormed(edited));
    for (const char* gone :
         {"xmp:Thumbnails", "xmpGImg:image", "GImage:Data", "GDepth:Data", "GCamera:MicroVideo"})
        EXPECT_FALSE(edited.contains(gone)) << gone;
    EXPECT_FALSE(edited.contains(base64Picture().left(64)));
    EXPECT_TRUE(edited.contains("Erika Muster"));
    EXPECT_TRUE(edited.contains("GImage:Mime"));
    // Without the change the packet stays as it is.
    EXPECT_EQ(XmpPacket::edited(xmpWithPictures(), XmpPacket::Changes()), xmpWithPictures());
}

TEST(SecondPicture, TheHeaderSegmentLosesItsThumbnailAndKeepsItsDensity) {
    struct Case {
        const char* name;
        QByteArray app0;
        QByteArray expected;
    };
    const QByteArray plain =
        jpegSegment(0xE0, QByteArray("JFIF\0\x01\x01\x01\x00\x60\x00\x60\x00\x00", 14));
    const QByteArray withThumbnail = jpegSegment(
        0xE0, QByteArray("JFIF\0\x01\x01\x01\x00\x60\x00\x60\x01\x01", 14) + "\x10\x20\x30");
    for (const Case& c : {
             Case{"plain", plain, plain},
             Case{"thumbnail", withThumbnail, plain},
             Case{"JFXX", jpegSegment(0xE0, QByteArray("JFXX\0\x10", 6) + hiddenPicture()),
                  standardJfifHeader()},
             Case{"cut short", plain.left(12), standardJfifHeader()},
             Case{"none", QByteArray(), standardJfifHeader()},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(carriedHeaderSegment(c.app0).toHex(), c.expected.toHex());
    }
}

} // namespace
