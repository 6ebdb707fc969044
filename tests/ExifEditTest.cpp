// The carried EXIF data loses its thumbnail (and, on request, its GPS directory) and says
// "upright", without moving a byte of what stays: maker notes that point at absolute
// places keep working.
#include <gtest/gtest.h>

#include <map>

#include <exiv2/exiv2.hpp>

#include "MetadataTestSupport.h"
#include "PhotoTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/ExifEdit.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/jpeg/JPEG_IO.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Builds EXIF and Photoshop segments byte by byte, edits them and compares the result with the
// original, patched by hand where a change is due. CameraExif gives fixed offsets, so a test can
// say which bytes may differ; its links can be bent to wrong places. The camera files then go
// through Exiv2 before and after the edit, which shows whether maker notes still decode. The last
// part does the same for thumbnails in APP13, first on the segment alone and then through
// carryOverMetadata.
QByteArray entry(int tag, int type, quint32 count, const QByteArray& value) {
    // An entry is 2 + 2 + 4 + 4 = 12 bytes. The value field holds either the value itself,
    // left-aligned and filled up with zeros, or an offset, so value must not be longer than four
    // bytes.
    return le16(tag) + le16(type) + le32(count) + value + QByteArray(4 - value.size(), '\0');
}

// A hand-made EXIF segment, little-endian, laid out as cameras do: IFD0, its values, the
// EXIF directory with a maker note whose bytes name absolute places, the GPS directory
// with its values, then IFD1 and the thumbnail at the end.
struct CameraExif {
    // Offsets count from the start of the TIFF data, not of the segment. A directory takes 2 bytes
    // for its count, 12 for each entry and 4 for the link to the next one. Each constant builds on
    // the one before, so adding an entry in tiff() means changing the sums here as well.
    static constexpr quint32 kIfd0 = 8;
    static constexpr quint32 kResolution = kIfd0 + 2 + 4 * 12 + 4;   // 62
    static constexpr quint32 kExifIfd = kResolution + 8;             // 70
    static constexpr quint32 kMakerNote = kExifIfd + 2 + 2 * 12 + 4; // 100
    static constexpr quint32 kMakerNoteSize = 24;
    static constexpr quint32 kGpsIfd = kMakerNote + kMakerNoteSize; // 124
    static constexpr quint32 kLatitude = kGpsIfd + 2 + 2 * 12 + 4;  // 154
    static constexpr quint32 kIfd1 = kLatitude + 24;                // 178
    static constexpr quint32 kThumbnail = kIfd1 + 2 + 3 * 12 + 4;   // 220
    QByteArray thumbnail =
        QByteArray::fromHex("ffd8ffdb0004") + QByteArray(200, 'T') + QByteArray::fromHex("ffd9");
    // These three are variables so that a test can falsify the links while the bytes stay where
    // they are. A size of 0 stands for the thumbnail's real size, 208 bytes.
    quint32 ifd1 = kIfd1;
    quint32 thumbnailAt = kThumbnail;
    quint32 thumbnailSize = 0;

    // Writes the parts without gaps in the order of the constants; a part that is moved or resized
    // puts all later offsets wrong.
    QByteArray tiff() const {
        QByteArray t = QByteArray("II") + le16(42) + le32(kIfd0);
        t += le16(4);
        t += entry(0x0112, 3, 1, le16(6));
        t += entry(0x011A, 5, 1, le32(kResolution));
        t += entry(0x8769, 4, 1, le32(kExifIfd));
        t += entry(0x8825, 4, 1, le32(kGpsIfd));
        t += le32(ifd1);
        // The resolution as a fraction, 72/1. It takes 8 bytes, too many for an entry, so the
        // entry holds its offset, 62.
        t += le32(72) + le32(1);
        t += le16(2);
        t += entry(0x927C, 7, kMakerNoteSize, le32(kMakerNote));
        t += entry(0xA002, 4, 1, le32(4000));
        t += le32(0);
        // The maker note names its own place and the resolution's, absolutely.
        t +=
            QByteArray("Kamera\0\0", 8) + le32(kMakerNote) + le32(kResolution) + QByteArray(8, 'M');
        t += le16(2);
        t += entry(0x0001, 2, 2, QByteArray("N\0", 2));
        t += entry(0x0002, 5, 3, le32(kLatitude));
        t += le32(0);
        // Three fractions of 8 bytes for degrees, minutes and seconds: 52, 31 and 1234/100 =
        // 12.34.
        t += le32(52) + le32(1) + le32(31) + le32(1) + le32(1234) + le32(100);
        t += le16(3);
        t += entry(0x0103, 3, 1, le16(6));
        t += entry(0x0201, 4, 1, le32(thumbnailAt));
        t += entry(0x0202, 4, 1, le32(thumbnailSize ? thumbnailSize : quint32(thumbnail.size())));
        t += le32(0);
        t += thumbnail;
        return t;
    }
    QByteArray segment() const { return jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff()); }
};

// The TIFF structure of an edited segment.
QByteArray tiffOf(const QByteArray& segment) {
    // Skips the marker (2), the length (2) and "Exif" with its two zeros (6).
    return segment.mid(10);
}

quint32 le32At(const QByteArray& bytes, qsizetype at) {
    // The bytes go through uchar because char may be signed: 0xB2 would otherwise widen to a
    // negative number and spoil the higher bytes.
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
           quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

TEST(ExifEdit, TheThumbnailGoesAndEverythingBeforeItStaysInPlace) {
    const CameraExif camera;
    const QByteArray before = camera.segment();
    ExifEdit::Changes changes;
    changes.removeThumbnail = true;
    const QByteArray after = ExifEdit::edited(before, changes);
    // IFD1 and the thumbnail stood at the end: the segment ends where they began.
    ASSERT_EQ(tiffOf(after).size(), qsizetype(CameraExif::kIfd1));
    // The length field leaves out the two marker bytes. Here the segment has 10 + 178 = 188 bytes,
    // so the field must say 186; a field left at its old value would make a reader run into the
    // next segment.
    EXPECT_EQ((uchar(after[2]) << 8 | uchar(after[3])) + 2, after.size());
    // Every byte up to there is the same, but the link to IFD1.
    const qsizetype link = CameraExif::kIfd0 + 2 + 4 * 12;
    // The link follows the four entries, at 8 + 2 + 48 = 58. It has to become 0, or it would point
    // at 178, just past the end.
    EXPECT_EQ(le32At(tiffOf(after), link), 0u);
    QByteArray expected = tiffOf(before).left(CameraExif::kIfd1);
    expected.replace(link, 4, le32(0));
    EXPECT_EQ(tiffOf(after), expected);
}

TEST(ExifEdit, UprightChangesOnlyTheOrientationValue) {
    const QByteArray before = CameraExif().segment();
    ExifEdit::Changes changes;
    changes.upright = true;
    const QByteArray after = ExifEdit::edited(before, changes);
    ASSERT_EQ(after.size(), before.size());
    QByteArray expected = before;
    // 10 bytes before the TIFF data, 8 to IFD0, 2 for its count and 8 to the first entry's value:
    // byte 28. The orientation is a 16-bit value, so two bytes change from 6 to 1.
    expected.replace(10 + 8 + 2 + 8, 2, le16(1));
    EXPECT_EQ(after, expected);
}

TEST(ExifEdit, TheGpsDirectoryGoesWithItsEntryAndItsValuesBecomeZeros) {
    const CameraExif camera;
    const QByteArray before = camera.segment();
    ExifEdit::Changes changes;
    changes.removeGps = true;
    const QByteArray after = ExifEdit::edited(before, changes);
    // The directory is blanked and not cut out, because closing the gap would move IFD1 and the
    // thumbnail behind it.
    ASSERT_EQ(after.size(), before.size());
    const QByteArray t = tiffOf(after);
    const QByteArray b = tiffOf(before);
    // IFD0 holds three entries; the GPS entry was the last, so the link to IFD1 moved up.
    EXPECT_EQ(t.mid(CameraExif::kIfd0, 2), le16(3));
    EXPECT_EQ(t.mid(CameraExif::kIfd0 + 2, 36), b.mid(CameraExif::kIfd0 + 2, 36));
    // With three entries the link stands at 8 + 2 + 36 = 46 instead of 58, and its value is
    // unchanged since IFD1 has not moved.
    EXPECT_EQ(le32At(t, CameraExif::kIfd0 + 2 + 36), CameraExif::kIfd1);
    // Moving the link up frees 12 bytes, 50 to 61. They are zeroed, so no remainder of the old
    // entry is left.
    EXPECT_EQ(t.mid(CameraExif::kIfd0 + 2 + 36 + 4, 12), QByteArray(12, '\0'));
    // The GPS directory and its latitude are zeros; the rest is as it was.
    EXPECT_EQ(t.mid(CameraExif::kGpsIfd, CameraExif::kIfd1 - CameraExif::kGpsIfd),
              QByteArray(int(CameraExif::kIfd1 - CameraExif::kGpsIfd), '\0'));
    EXPECT_EQ(t.mid(CameraExif::kResolution, CameraExif::kGpsIfd - CameraExif::kResolution),
              b.mid(CameraExif::kResolution, CameraExif::kGpsIfd - CameraExif::kResolution));
    EXPECT_EQ(t.mid(CameraExif::kIfd1), b.mid(CameraExif::kIfd1));
    // The decoder sees no GPS entries and everything else.
    const auto slot = ImageMetadata::readBytes(jpegWithSegments({after}));
    bool gps = false;
    for (const MetadataEntry& e : slot->exifEntries())
        gps = gps || e.name.startsWith(QLatin1String("GPS"));
    EXPECT_FALSE(gps);
    EXPECT_EQ(slot->exifValue(QStringLiteral("PixelXDimension")), QStringLiteral("4000"));
}

TEST(ExifEdit, HostileLinksNeverCostWhatStays) {
    struct Case {
        const char* name;
        quint32 ifd1;
        quint32 thumbnailAt;
        quint32 thumbnailSize;
    };
    // Each row makes the thumbnail's removal point at data that must stay. In the second, for
    // example, the thumbnail is said to be the 24 bytes from 100, exactly the maker note; blanking
    // what the link names would destroy it.
    const Case cases[] = {
        {"IFD1 is IFD0", CameraExif::kIfd0, CameraExif::kThumbnail, 0},
        {"the thumbnail in the maker note", CameraExif::kIfd1, CameraExif::kMakerNote, 24},
        {"the thumbnail over everything", CameraExif::kIfd1, 0, 100000},
        {"IFD1 beyond the segment", 0x7fff0000, CameraExif::kThumbnail, 0},
        {"IFD1 in the middle of a directory", CameraExif::kExifIfd + 3, CameraExif::kThumbnail, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraExif camera;
        camera.ifd1 = c.ifd1;
        camera.thumbnailAt = c.thumbnailAt;
        camera.thumbnailSize = c.thumbnailSize;
        const QByteArray before = camera.segment();
        ExifEdit::Changes changes;
        changes.removeThumbnail = true;
        changes.removeGps = true;
        changes.upright = true;
        const QByteArray after = ExifEdit::edited(before, changes);
        // What must survive ends at 124, where the GPS directory begins. Behind it the result may
        // be shorter, depending on how much of the thumbnail's link could be followed.
        ASSERT_GE(tiffOf(after).size(), qsizetype(CameraExif::kGpsIfd));
        // The maker note, the resolution and the EXIF directory are untouched.
        EXPECT_EQ(tiffOf(after).mid(CameraExif::kResolution,
                                    CameraExif::kGpsIfd - CameraExif::kResolution),
                  tiffOf(before).mid(CameraExif::kResolution,
                                     CameraExif::kGpsIfd - CameraExif::kResolution));
        const auto slot = ImageMetadata::readBytes(jpegWithSegments({after}));
        EXPECT_EQ(slot->exifValue(QStringLiteral("PixelXDimension")), QStringLiteral("4000"));
        // The orientation must still be set: a bad link in one place does not stop the other
        // changes.
        EXPECT_EQ(slot->exifOrientation(), 1);
    }
}

TEST(ExifEdit, WhatItCannotReadItLeavesAsItIs) {
    QByteArray cut = CameraExif().segment();
    // The count is little-endian, 0x03E8 = 1000. That many entries would need 12000 bytes, far
    // more than the segment has.
    cut[10 + 8] = char(0xE8); // IFD0 claims 1000 entries
    cut[10 + 9] = char(0x03);
    const QByteArray noTiff = jpegSegment(0xE1, QByteArray("Exif\0\0XX*\0", 10));
    const QByteArray xmp = jpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>"));
    ExifEdit::Changes all;
    all.upright = all.removeGps = all.removeThumbnail = true;
    // All three changes are asked for, yet the bytes must come back unchanged. The last two inputs
    // are an empty array and a segment whose length covers nothing but itself.
    for (const QByteArray& s : {cut, noTiff, xmp, QByteArray(), QByteArray("\xff\xe1\0\x02", 4)})
        EXPECT_EQ(ExifEdit::edited(s, all), s);
}

// ---------------------------------------------------------------------------
// Camera files: maker notes read as before, the thumbnail and the GPS data are gone.

std::map<std::string, std::string> exivTags(const QByteArray& segment, bool* thumbnail) {
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(segment.constData()) + 10,
                              uint32_t(segment.size() - 10));
    *thumbnail = Exiv2::ExifThumbC(data).copy().size_ > 0;
    std::map<std::string, std::string> tags;
    // The thumbnail's own tags are left out because they are meant to vanish with it. The map
    // keeps one text for each key, so of repeated keys the last one counts.
    for (const Exiv2::Exifdatum& d : data)
        if (d.groupName() != "Thumbnail")
            tags[d.key()] = d.toString();
    return tags;
}

TEST(ExifEdit, CameraFilesKeepTheirMakerNotesAndLoseThumbnailAndPosition) {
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
    for (const char* name : files) {
        SCOPED_TRACE(name);
        // The camera's file with a GPS position added by Exiv2, which lays the EXIF data
        // out anew: maker notes still work there, and they must still work after the edit.
        QByteArray bytes = readBytes(pathForTestFile(QString::fromLatin1(name)));
        {
            auto image = Exiv2::ImageFactory::open(
                reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
            // The existing data has to be read first; the position is added to it, and the whole
            // set is written back.
            image->readMetadata();
            Exiv2::ExifData exif = image->exifData();
            exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            Exiv2::URationalValue latitude;
            latitude.read("48/1 8/1 0/1");
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
            image->setExifData(exif);
            image->writeMetadata();
            Exiv2::BasicIo& io = image->io();
            // Reading starts at the current position, so the stream goes back to its beginning
            // before the whole file is taken out.
            io.seek(0, Exiv2::BasicIo::beg);
            const Exiv2::DataBuf buffer = io.read(long(io.size()));
            bytes =
                QByteArray(reinterpret_cast<const char*>(buffer.pData_), qsizetype(buffer.size_));
        }
        const auto source = ImageMetadata::readBytes(bytes);
        ASSERT_TRUE(source->hasExif());
        bool thumbnailBefore = false;
        std::map<std::string, std::string> before =
            exivTags(source->exifSegment(), &thumbnailBefore);
        // Makes sure that there is a position to remove; otherwise the comparison below would
        // prove nothing about it.
        EXPECT_TRUE(before.count("Exif.GPSInfo.GPSLatitude"));

        ExifEdit::Changes all;
        all.upright = all.removeGps = all.removeThumbnail = true;
        const QByteArray edited = ExifEdit::edited(source->exifSegment(), all);
        // Starts as true, so that the check passes just when exivTags has really cleared it.
        bool thumbnailAfter = true;
        std::map<std::string, std::string> after = exivTags(edited, &thumbnailAfter);
        EXPECT_FALSE(thumbnailAfter);
        for (auto it = before.begin(); it != before.end();) {
            // Besides the GPS values, the entry in IFD0 that points to their directory is expected
            // to go. erase returns the next iterator, which keeps the loop valid.
            if (it->first.rfind("Exif.GPSInfo.", 0) == 0 || it->first == "Exif.Image.GPSTag")
                it = before.erase(it);
            else
                ++it;
        }
        // Upright changes an orientation that is there; a file without one is not expected to gain
        // it.
        if (before.count("Exif.Image.Orientation"))
            before["Exif.Image.Orientation"] = "1";
        // Compares the decoded texts, maker notes included. A note that finds its values by
        // absolute offsets would show other texts, or lose tags, if anything had moved.
        EXPECT_EQ(after, before);
        EXPECT_LE(edited.size(), source->exifSegment().size());
    }
}

// ---------------------------------------------------------------------------
// The Photoshop block of APP13

QByteArray resource(int id, const QByteArray& data, const QByteArray& name = {}) {
    // The name is stored as a length byte and its characters, filled up to an even size: "Aufl"
    // takes 5 + 1 bytes, an empty name 1 + 1.
    QByteArray pascal = char(name.size()) + name;
    if (pascal.size() % 2)
        pascal += '\0';
    // The size is written big-endian by way of eight hex digits: 301 becomes "0000012d" and from
    // that four bytes.
    QByteArray r =
        QByteArray("8BIM") + char(id >> 8) + char(id & 0xff) + pascal +
        QByteArray::fromHex(QByteArray::number(quint32(data.size()), 16).rightJustified(8, '0')) +
        data;
    // The fill byte is not counted in the size field, so a reader has to skip 302 bytes for a size
    // of 301.
    if (data.size() % 2)
        r += '\0';
    return r;
}

TEST(ThumbnailResources, TheyLeaveThePhotoshopBlockAndTheRestStays) {
    // One IPTC entry: the tag marker 0x1C, record 2, dataset 80 (the by-line), the length 3 and
    // "Max".
    const QByteArray iptc = resource(0x0404, QByteArray("\x1c\x02\x50\x00\x03Max", 8));
    const QByteArray resolution = resource(0x03ED, QByteArray(16, 'R'), "Aufl");
    // The odd size is deliberate: if the fill byte were forgotten, the resource behind the
    // thumbnail would be read one byte off.
    const QByteArray thumbnail = resource(0x040C, QByteArray(301, 'T'));
    const QByteArray oldThumbnail = resource(0x0409, QByteArray(40, 't'));
    const QByteArray header("Photoshop 3.0\0", 14);
    struct Case {
        const char* name;
        QByteArray payload;
        QByteArray expected; // payload after the change
    };
    // In the third row the block breaks off inside a resource header; the thumbnail goes and the
    // five loose bytes go with it. A payload without the Photoshop header must come back as it
    // was.
    const Case cases[] = {
        {"no thumbnail", header + iptc + resolution, header + iptc + resolution},
        {"both kinds", header + oldThumbnail + iptc + thumbnail + resolution,
         header + iptc + resolution},
        {"a damaged rest", header + iptc + thumbnail + QByteArray("8BIM\x04", 5), header + iptc},
        {"not Photoshop", QByteArray("Adobe_CM\0\0", 10), QByteArray("Adobe_CM\0\0", 10)},
    };
    for (const Case& c : cases) {
        // Whole segments are compared, so the length field has to match the shortened payload too.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutThumbnailResources(jpegSegment(0xED, c.payload)),
                  jpegSegment(0xED, c.expected));
    }
    // The IPTC data still reads.
    const auto slot = ImageMetadata::readBytes(jpegWithSegments({withoutThumbnailResources(
        jpegSegment(0xED, header + oldThumbnail + iptc + thumbnail + resolution))}));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("ByLine"), QString()), QStringLiteral("Max"));
}

TEST(ThumbnailResources, TheCarryOverLeavesThemOut) {
    const QByteArray iptc = resource(0x0404, QByteArray("\x1c\x02\x50\x00\x03Max", 8));
    const QByteArray thumbnail = resource(0x040C, QByteArray(301, 'T'));
    const QByteArray app13 =
        jpegSegment(0xED, QByteArray("Photoshop 3.0\0", 14) + iptc + thumbnail);
    const auto metadata = ImageMetadata::readBytes(jpegWithSegments({app13}));
    // The new JPEG is encoded from another picture and has no APP13 of its own, so the by-line
    // found below can come just from the carried metadata.
    const QByteArray out =
        carryOverMetadata(encodeJpeg(quadrantPicture(16, 16), 70), *metadata, QSize(16, 16));
    // Searches the whole file and not one segment, so the thumbnail's bytes may not turn up
    // anywhere else either.
    EXPECT_FALSE(out.contains(QByteArray(301, 'T')));
    EXPECT_EQ(ImageMetadata::readBytes(out)->iptcValue(QStringLiteral("ByLine"), QString()),
              QStringLiteral("Max"));
}

} // namespace
