/*
 * Builds small JPEG files in memory and checks what ImageMetadata takes from them: the segments it
 * keeps, and the EXIF, IPTC, colour profile, XMP, orientation and comment values it finds in them.
 * The builders nest: numbers go into payloads, payloads into segment(), segments into jpeg(), and
 * the bytes pass through read() to ImageMetadata::readBytes. Several tests then overwrite bytes at
 * fixed offsets to damage or change a payload, so a change to a builder's layout must be followed
 * in those offsets. Real camera files cover what the builders do not, such as maker notes and
 * German labels.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <lcms2.h>

#include "PhotoTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// High byte first, as JPEG lengths and IPTC sizes are stored. Bits above the lowest 16 are dropped
// without notice.
QByteArray be16(int value) {
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xff);
    b[1] = char(value & 0xff);
    return b;
}

QByteArray be32(quint32 value) {
    return be16(int(value >> 16)) + be16(int(value & 0xffff));
}

// One JPEG segment: marker, length (counting itself), payload.
QByteArray segment(int marker, const QByteArray& payload) {
    // The stated length includes its own two bytes: a payload of 6 bytes is stated as 8. As the
    // field has 16 bits, a payload may hold at most 65,533 bytes.
    return QByteArray(1, '\xff') + char(marker) + be16(int(payload.size()) + 2) + payload;
}

// A JPEG stream: start of image, the segments, then the start of scan and the end.
QByteArray jpeg(const QList<QByteArray>& segments) {
    QByteArray out("\xff\xd8", 2);
    for (const QByteArray& s : segments)
        out += s;
    // The scan header carries ten zero bytes and is followed by two bytes of scan data and the end
    // marker. Nothing here can be decoded as a picture, which reading metadata does not need.
    out += segment(0xDA, QByteArray(10, '\0'));
    out += QByteArray("\x12\x34\xff\xd9", 4);
    return out;
}

// An EXIF payload, little-endian: IFD0 with ImageWidth (SHORT) and ImageLength (LONG),
// Make, and a pointer to the EXIF IFD with PixelXDimension (LONG), PixelYDimension
// (SHORT) and DateTimeOriginal. exifIfd overrides where the pointer points.
QByteArray exifPayload(std::optional<quint32> exifIfd = std::nullopt, bool bigEndian = false) {
    // One layout serves both byte orders, because each number in it passes through these two
    // helpers.
    auto u16 = [&](int v) { return bigEndian ? be16(v) : le16(v); };
    auto u32 = [&](quint32 v) { return bigEndian ? be32(v) : le32(v); };
    // An entry has 12 bytes: tag, type, count and a value field of 4. Shorter values stand at the
    // front of the field and are filled up with zeros in either byte order; a value may not be
    // longer than 4 bytes, so longer ones are passed as an offset.
    auto entry = [&](int tag, int type, quint32 count, QByteArray value) {
        value.append(QByteArray(4 - value.size(), '\0'));
        return u16(tag) + u16(type) + u32(count) + value;
    };
    // Layout: header 8, IFD0 at 8 (4 entries: 2 + 48 + 4 = 54) -> 62, make text at 62
    // (8 bytes) -> 70, EXIF IFD at 70 (3 entries: 2 + 36 + 4 = 42) -> 112, date at 112.
    const quint32 makeAt = 62, exifAt = 70, dateAt = 112;
    // Offsets in the payload count from this byte order mark and not from the "Exif" prefix put in
    // front at the end. Tests that change the payload therefore add 6.
    QByteArray tiff = QByteArray(bigEndian ? "MM" : "II") + u16(42) + u32(8);
    tiff += u16(4);
    tiff += entry(0x010F, 2, 8, u32(makeAt));
    tiff += entry(0x0100, 3, 1, u16(640));
    tiff += entry(0x0101, 4, 1, u32(480));
    // With another offset given, the EXIF IFD is still written at 70, but nothing points to it any
    // more.
    tiff += entry(0x8769, 4, 1, u32(exifIfd.value_or(exifAt)));
    // Zero as the offset of the next IFD ends the chain.
    tiff += u32(0);
    tiff += QByteArray("Kamera\0\0", 8);
    tiff += u16(3);
    // The count of 20 is the 19 characters of the date and its terminating zero.
    tiff += entry(0x9003, 2, 20, u32(dateAt));
    tiff += entry(0xA002, 4, 1, u32(1600));
    tiff += entry(0xA003, 3, 1, u16(1200));
    tiff += u32(0);
    tiff += QByteArray("2003:06:15 12:00:00\0", 20);
    return QByteArray("Exif\0\0", 6) + tiff;
}

// An APP13 payload with one IPTC block holding the given datasets (record 2 unless
// given as {record, dataset}).
struct DataSet {
    // Record and number are written as one byte each, so both must lie between 0 and 255.
    int record;
    int number;
    QByteArray value;
};
// The block begins after 14 bytes of prefix. Its size field stands 8 bytes into the block and its
// data 12 bytes in, two offsets the test for damaged blocks relies on.
QByteArray iptcPayload(const QList<DataSet>& sets) {
    QByteArray iptc;
    // Each dataset is a marker byte, record, number, a two-byte length and the value: {2, 80, "A"}
    // becomes 1C 02 50 00 01 41.
    for (const DataSet& s : sets)
        iptc += QByteArray(1, '\x1c') + char(s.record) + char(s.number) +
                be16(int(s.value.size())) + s.value;
    QByteArray block = QByteArray("8BIM", 4) + be16(0x0404) + QByteArray(2, '\0') +
                       be32(quint32(iptc.size())) + iptc;
    // The block is filled up to an even size, while the size field written above still states the
    // length without the filler.
    if (block.size() % 2)
        block += '\0';
    return QByteArray("Photoshop 3.0\0", 14) + block;
}

// Expects a slot for whatever bytes it is given, because broken input must lead to an empty slot
// and not to null. The callers use the result without checking it again.
std::unique_ptr<ImageMetadata> read(const QByteArray& bytes) {
    auto slot = ImageMetadata::readBytes(bytes);
    EXPECT_NE(slot, nullptr);
    return slot;
}

// ---------------------------------------------------------------------------------
// Which segments are kept

struct SegmentCase {
    const char* name;
    QList<QByteArray> segments;
    // Index into segments of the one expected in each slot; -1: none.
    int app0;
    int exif;
    int iptc;
    int comment;
};

std::vector<SegmentCase> segmentCases() {
    const QByteArray app0a = segment(0xE0, "JFIF\0A");
    const QByteArray app0b = segment(0xE0, "JFIF\0B");
    const QByteArray exif = segment(0xE1, exifPayload());
    const QByteArray xmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
    const QByteArray iptcA = segment(0xED, iptcPayload({{2, 80, "A"}}));
    const QByteArray iptcB = segment(0xED, iptcPayload({{2, 80, "B"}}));
    const QByteArray comA = segment(0xFE, "erster");
    const QByteArray comB = segment(0xFE, "zweiter");
    const QByteArray app2 = segment(0xE2, "ICC");
    const QByteArray exifB = segment(0xE1, exifPayload(std::nullopt, true));
    const QByteArray profile = displayP3Profile();
    const QByteArray icc1 = iccSegments(profile, 1).first();
    const QList<QByteArray> icc3 = iccSegments(profile, 3);
    QList<QByteArray> twenty{comA};
    for (int i = 0; i < 18; ++i)
        twenty << app2;
    // Copied while the list holds 19 segments, the comment and 18 others. One list then gets the
    // IPTC segment as its 20th, the other gets one more segment first and the IPTC segment as its
    // 21st.
    QList<QByteArray> twentyOne = twenty;
    twenty << iptcA;            // the 20th segment: still read
    twentyOne << app2 << iptcA; // the 21st: not read
    // 22 segments, of which the profile's second and third chunk do not count: the IPTC
    // segment is the 20th that counts.
    QList<QByteArray> chunked{comA, icc3[0], icc3[1], icc3[2]};
    // Four segments and these 17 make 21, and the IPTC segment is the 22nd, at index 21. Less the
    // two chunks that do not count, it comes exactly to the limit of 20.
    for (int i = 0; i < 17; ++i)
        chunked << app2;
    chunked << iptcA;
    // If EXIF, IPTC and comment are all absent from the first four segments that count, reading
    // ends there, so a comment in fifth place is not found. A comment among those four carries
    // reading on to the IPTC segment at index 5. EXIF behind a profile in three chunks is fifth in
    // the file but third by this count.
    return {
        {"EXIF first", {exif, app0a}, 1, 0, -1, -1},
        {"EXIF second", {app0a, exif}, 0, 1, -1, -1},
        {"EXIF third is kept", {app0a, app2, exif}, 0, 2, -1, -1},
        {"EXIF after XMP and an ICC profile", {app0a, xmp, icc1, exif}, 0, 3, -1, -1},
        {"EXIF fifth behind a profile in three chunks",
         {app0a, icc3[0], icc3[1], icc3[2], exif},
         0,
         4,
         -1,
         -1},
        {"the first EXIF of two", {exif, app0a, exifB}, 1, 0, -1, -1},
        {"XMP first, EXIF second", {xmp, exif}, -1, 1, -1, -1},
        {"the last APP0", {app0a, comA, app0b}, 2, -1, -1, 1},
        {"the first APP13", {iptcA, iptcB}, -1, -1, 0, -1},
        {"the last comment", {comA, comB}, -1, -1, -1, 1},
        {"stop at the fifth without metadata", {app0a, app2, app2, app2, comA}, 0, -1, -1, -1},
        {"go on with metadata among the first four",
         {app0a, comA, app2, app2, app2, iptcA},
         0,
         -1,
         5,
         1},
        {"stop after 20 segments: 20th read", twenty, -1, -1, 19, 0},
        {"stop after 20 segments: 21st not", twentyOne, -1, -1, -1, 0},
        {"chunks of a profile after its first do not count", chunked, -1, -1, 21, 0},
    };
}

TEST(ImageMetadataSegments, KeepsAndStopsByTheRules) {
    for (const SegmentCase& c : segmentCases()) {
        SCOPED_TRACE(c.name);
        const auto slot = read(jpeg(c.segments));
        // Slots keep the segment whole, with marker and length, so it is compared with the very
        // bytes that went into the file.
        auto expect = [&](const QByteArray& kept, int index) {
            EXPECT_EQ(kept, index < 0 ? QByteArray() : c.segments[index]);
        };
        expect(slot->app0Segment(), c.app0);
        expect(slot->exifSegment(), c.exif);
        expect(slot->iptcSegment(), c.iptc);
        expect(slot->commentSegment(), c.comment);
        // The three flags must agree with the kept segments, one being set exactly when its slot
        // has an index.
        EXPECT_EQ(slot->hasExif(), c.exif >= 0);
        EXPECT_EQ(slot->hasIptc(), c.iptc >= 0);
        EXPECT_EQ(slot->hasComment(), c.comment >= 0);
    }
}

TEST(ImageMetadataSegments, StopsAtTheStartOfScan) {
    QByteArray bytes = jpeg({segment(0xE0, "JFIF\0")});
    // Two bytes from the end is just before the end marker, so a well-formed comment stands behind
    // the start of scan, where no more segments may be looked for.
    bytes.insert(bytes.size() - 2, segment(0xFE, "nach dem Bild"));
    EXPECT_FALSE(read(bytes)->hasComment());
}

TEST(ImageMetadataSegments, BrokenStreamsGiveEmptySlots) {
    // The stream has 175 bytes. The comment ends at 15 and the EXIF segment at 157, so half of it,
    // 87 bytes, holds the whole comment and a piece of the EXIF segment.
    const QByteArray good = jpeg({segment(0xFE, "Kommentar"), segment(0xE1, exifPayload())});
    const QList<QByteArray> broken = {
        QByteArray(),
        QByteArray("\xff\xd8", 2),
        good.left(good.size() / 2),                // the EXIF segment runs past the end
        QByteArray("\xff\xd8\xff\xfe\x00\x01", 6), // a length below 2
        QByteArray("PNG and more"),
        QByteArray(100000, '\xff'),
    };
    // read() itself checks that each of these gives a slot; here that slot must have neither EXIF
    // nor entries.
    for (const QByteArray& bytes : broken) {
        const auto slot = read(bytes);
        EXPECT_FALSE(slot->hasExif());
        EXPECT_TRUE(slot->exifEntries().empty());
    }
    // Cut in the second segment: the first is still kept.
    EXPECT_EQ(read(good.left(good.size() / 2))->commentText(), QStringLiteral("Kommentar"));
}

// ---------------------------------------------------------------------------------
// EXIF

TEST(ImageMetadataExif, SizeValuesAndTheirPlaces) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const QByteArray exif = segment(0xE1, exifPayload(std::nullopt, big));
        auto slot = read(jpeg({exif}));
        // PixelXDimension/PixelYDimension come after ImageWidth/ImageLength.
        EXPECT_EQ(slot->exifWidth(), 1600);
        EXPECT_EQ(slot->exifHeight(), 1200);
        // Width is stored as a LONG and height as a SHORT, and the field says which. Writing a new
        // size depends on it, since the two types differ in length.
        EXPECT_TRUE(slot->exifWidthField().isLong);
        EXPECT_FALSE(slot->exifHeightField().isLong);

        ASSERT_TRUE(slot->patchExifSize(800, 600));
        // Only the two values changed, in place, with their own type and byte order.
        const QByteArray patched = slot->exifSegment();
        ASSERT_EQ(patched.size(), exif.size());
        int differing = 0;
        for (qsizetype i = 0; i < exif.size(); ++i)
            differing += patched[i] != exif[i];
        // 1600 to 800 is 0x0640 to 0x0320 and 1200 to 600 is 0x04B0 to 0x0258, two bytes each.
        // More than four changed bytes would mean that something else was touched.
        EXPECT_LE(differing, 4);
        // The patched segment is read afresh from a new file, so the result does not rest on
        // numbers the first slot may have kept.
        const auto again = read(jpeg({patched}));
        EXPECT_EQ(again->exifWidth(), 800);
        EXPECT_EQ(again->exifHeight(), 600);
        EXPECT_EQ(again->exifValue(QStringLiteral("PixelXDimension")), QStringLiteral("800"));

        // A SHORT cannot take 70000: that value stays, the other is written.
        EXPECT_FALSE(slot->patchExifSize(900, 70000));
        // False does not mean that nothing changed: the width was written, and the height keeps
        // the 600 of the earlier call because 70000 exceeds 65535.
        EXPECT_EQ(slot->exifWidth(), 900);
        EXPECT_EQ(slot->exifHeight(), 600);
    }
}

TEST(ImageMetadataExif, ValuesByNameCaseIgnored) {
    const auto slot = read(jpeg({segment(0xE1, exifPayload())}));
    EXPECT_EQ(slot->exifValue(QStringLiteral("Make")), QStringLiteral("Kamera"));
    EXPECT_EQ(slot->exifValue(QStringLiteral("mAKE")), QStringLiteral("Kamera"));
    EXPECT_EQ(slot->exifValue(QStringLiteral("DateTimeOriginal")),
              QStringLiteral("2003:06:15 12:00:00"));
    EXPECT_TRUE(slot->exifValue(QStringLiteral("Model")).isEmpty());
}

TEST(ImageMetadataExif, AnIfdPointingOutsideItsSegmentCostsOnlyThatIfd) {
    // 5000 lies far behind the 132 bytes of the TIFF data, and 3 lies inside its own header.
    // 0xfffffff0 is close to the end of the 32-bit range: adding 18 in 32 bits would wrap to 2 and
    // look like a valid place.
    for (const quint32 outside : {quint32(5000), quint32(0xfffffff0), quint32(3)}) {
        const auto slot = read(jpeg({segment(0xE1, exifPayload(outside))}));
        EXPECT_TRUE(slot->hasExif());
        EXPECT_EQ(slot->exifWidth(), 640); // IFD0's values are still found
        EXPECT_EQ(slot->exifHeight(), 480);
        EXPECT_TRUE(slot->exifValue(QStringLiteral("PixelXDimension")).isEmpty());
    }
    // IFD0 itself outside: a slot with the segment but no entries.
    QByteArray payload = exifPayload();
    // After the 6 bytes of prefix and 4 of the TIFF header comes the offset of IFD0, which is what
    // gets replaced.
    payload.replace(6 + 4, 4, le32(0x7fffffff));
    const auto slot = read(jpeg({segment(0xE1, payload)}));
    // The flag follows the segment and not its entries, so it stays set where no value can be
    // read.
    EXPECT_TRUE(slot->hasExif());
    EXPECT_EQ(slot->exifWidth(), 0);
    EXPECT_TRUE(slot->exifValue(QStringLiteral("Make")).isEmpty());
}

TEST(ImageMetadataExif, CameraFileWithCommentAndLabels) {
    const auto slot =
        ImageMetadata::readFile(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->hasExif());
    EXPECT_TRUE(slot->hasComment());
    EXPECT_FALSE(slot->commentText().isEmpty());
    EXPECT_EQ(slot->exifValue(QStringLiteral("Model")), QStringLiteral("NIKON D70"));
    const std::map<QString, QString> labels = {
        {QStringLiteral("Make"), QStringLiteral("Kamerahersteller")},
        {QStringLiteral("Model"), QStringLiteral("Kameramodell")},
        {QStringLiteral("ExposureTime"), QStringLiteral("Belichtungszeit")},
        {QStringLiteral("FNumber"), QStringLiteral("Blende")},
    };
    // The comparison in the loop runs only for names that occur. Counting the hits makes a missing
    // entry fail the test too.
    int found = 0;
    for (const MetadataEntry& e : slot->exifEntries()) {
        const auto it = labels.find(e.name);
        if (it != labels.end()) {
            EXPECT_EQ(e.label, it->second);
            ++found;
        }
    }
    EXPECT_EQ(found, 4);
}

TEST(ImageMetadataExif, MakerNoteTagsAreKindOneWithReadableValues) {
    const auto slot =
        ImageMetadata::readFile(pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg")));
    ASSERT_NE(slot, nullptr);
    std::map<QString, const MetadataEntry*> byName;
    int makerNotes = 0;
    for (const MetadataEntry& e : slot->exifEntries()) {
        // emplace leaves an existing key alone, so for a name that occurs twice the first entry is
        // the one examined below.
        byName.emplace(e.name, &e);
        makerNotes += e.kind == 1;
    }
    EXPECT_GT(makerNotes, 10);
    ASSERT_TRUE(byName.count(QStringLiteral("Quality")));
    EXPECT_EQ(byName[QStringLiteral("Quality")]->kind, 1);
    EXPECT_EQ(byName[QStringLiteral("Quality")]->value, QStringLiteral("FINE"));
    // Display values as a photographer reads them, plain values as stored.
    EXPECT_EQ(byName[QStringLiteral("ExposureTime")]->value, QStringLiteral("1/80 s"));
    EXPECT_EQ(byName[QStringLiteral("FNumber")]->value, QStringLiteral("F2.9"));
    EXPECT_EQ(byName[QStringLiteral("Make")]->kind, 0);
    // The value asked for by name has colons in its date, the form in which EXIF stores it.
    EXPECT_EQ(slot->exifValue(QStringLiteral("DateTimeDigitized")),
              QStringLiteral("2006:08:17 09:24:48"));
    EXPECT_FALSE(byName.count(QStringLiteral("MakerNote"))); // the raw block is not shown
}

// ---------------------------------------------------------------------------------
// IPTC

TEST(ImageMetadataIptc, FieldsLabelsAndStoredForms) {
    // One block mixes a Windows-1252 name with a UTF-8 headline, so the encoding must be decided
    // for each value. Repeated keywords are joined, the two bytes of the version are read as the
    // number 4, and the dataset of record 3 is expected to leave no entry.
    const QByteArray payload = iptcPayload({
        {2, 0, QByteArray("\x00\x04", 2)},
        {2, 80, "Max M\xfcller"}, // Windows-1252
        {2, 55, "20030615"},
        {2, 60, "120000+0200"},
        {2, 62, "2003-05-17"}, // not in the program's table
        {2, 25, "Berg"},
        {2, 25, "See"},
        {2, 105,
         "\xc3\x9c"
         "berschrift"}, // valid UTF-8
        {8, 10, "Teil"},
        {3, 10, "anderer Datensatz"},
    });
    const auto slot = read(jpeg({segment(0xED, payload)}));
    EXPECT_TRUE(slot->hasIptc());
    EXPECT_EQ(slot->iptcValue(QStringLiteral("ByLine"), QStringLiteral("N/A")),
              QStringLiteral("Max Müller"));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("DateCreated"), {}), QStringLiteral("20030615"));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("TimeCreated"), {}), QStringLiteral("120000+0200"));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("Keywords"), {}), QStringLiteral("Berg, See"));
    EXPECT_EQ(slot->iptcValue(QStringLiteral("ImageHeadline"), {}), QStringLiteral("Überschrift"));
    // The second argument is what comes back for a field the block does not hold.
    EXPECT_EQ(slot->iptcValue(QStringLiteral("Source"), QStringLiteral("N/A")),
              QStringLiteral("N/A"));

    // Label and value are joined into one text each, so a single comparison covers order, labels
    // and values. The keywords stand once, at the place of the first; a dataset without a label of
    // its own shows its name, as DigitizationDate does.
    QStringList labels;
    for (const MetadataEntry& e : slot->iptcEntries())
        labels << e.label + QLatin1Char('=') + e.value;
    EXPECT_EQ(labels, (QStringList{
                          QStringLiteral("Record Version=4"),
                          QStringLiteral("Autor=Max Müller"),
                          QStringLiteral("Erstelldatum=20030615"),
                          QStringLiteral("Erstellzeit=120000+0200"),
                          QStringLiteral("DigitizationDate=2003-05-17"),
                          QStringLiteral("Schlüsselwörter=Berg, See"),
                          QStringLiteral("Überschrift=Überschrift"),
                          QStringLiteral("Unterdatei=Teil"),
                      }));
}

TEST(ImageMetadataIptc, DamagedBlocksGiveNoEntries) {
    QByteArray lying = iptcPayload({{2, 80, "Autor"}});
    lying.replace(14 + 8, 4, be32(0x7fffffff)); // the block claims 2 GiB
    QByteArray longDataSet = iptcPayload({{2, 80, "Autor"}});
    // Behind the 14 bytes of prefix and 12 of block header come marker, record and number, then
    // the high byte of the dataset's length. 5 becomes 0x7F05, so the dataset claims 32,517 bytes.
    longDataSet[14 + 12 + 3] = '\x7f'; // a dataset longer than its block
    for (const QByteArray& payload :
         {lying, longDataSet, QByteArray("Photoshop 3.0\0", 14), QByteArray("nonsense")}) {
        const auto slot = read(jpeg({segment(0xED, payload)}));
        EXPECT_TRUE(slot->hasIptc()); // the raw segment is still carried over
        EXPECT_TRUE(slot->iptcValue(QStringLiteral("ByLine"), QStringLiteral("N/A")) ==
                    QStringLiteral("N/A"));
    }
}

TEST(ImageMetadataFiles, OnlyJpegNamesAreRead) {
    QTemporaryDir dir;
    const QByteArray bytes = readBytes(pathForTestFile(QStringLiteral("comment_Nikon_D70.jpg")));
    struct Case {
        const char* name;
        bool read;
    };
    // The same camera file is written under each name, so the extension alone decides. Its case
    // does not matter, and only the last extension counts: "f.jpg.bak" is not read.
    for (const Case& c : {Case{"a.jpg", true}, Case{"b.JPEG", true}, Case{"c.Jpe", true},
                          Case{"d.png", false}, Case{"e.tif", false}, Case{"f.jpg.bak", false}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeBytes(path, bytes);
        const auto slot = ImageMetadata::readFile(path);
        ASSERT_NE(slot, nullptr) << c.name;
        EXPECT_EQ(slot->hasExif(), c.read) << c.name;
    }
    // A missing file gives an empty slot as well, not null, so callers need no separate case for
    // it.
    const auto missing = ImageMetadata::readFile(dir.filePath(QStringLiteral("fehlt.jpg")));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->hasExif());
}

// ---------------------------------------------------------------------------------
// The colour profile

TEST(ImageMetadataIcc, ChunksArePutTogetherByTheirNumbersOrLeftOutWhenTheyDoNotFit) {
    const QByteArray profile = displayP3Profile();
    // Kept for the rows that need the chunks one by one, to put them in another order.
    const QList<QByteArray> three = iccSegments(profile, 3);
    cmsHPROFILE grey = nullptr;
    QByteArray greyProfile;
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        cmsFreeToneCurve(gamma);
        cmsUInt32Number size = 0;
        // Little CMS works in two steps: without a buffer the call only reports the size, and the
        // second call fills the buffer made to that size.
        cmsSaveProfileToMem(grey, nullptr, &size);
        greyProfile.resize(qsizetype(size));
        cmsSaveProfileToMem(grey, greyProfile.data(), &size);
        cmsCloseProfile(grey);
    }
    QByteArray damagedTags = profile;
    damagedTags.truncate(profile.size() - 40); // the header still claims the whole size
    QByteArray shortened = profile;
    shortened.truncate(200);
    // A profile starts with its own size, so these four bytes make the header agree with the 200
    // bytes left. Only a look at the tag table can then show that the tags lie beyond the end.
    shortened.replace(0, 4, QByteArray("\0\0\0\xc8", 4)); // states its 200 bytes; tags beyond
    struct Case {
        const char* name;
        QList<QByteArray> segments;
        bool kept;
    };
    // The numbers decide the order, not the place in the file, so shuffled chunks give the same
    // profile. Where numbers or count do not fit together there is no partial result: the profile
    // is left out whole. The grey profile is well formed and still not kept.
    const Case cases[] = {
        {"one chunk", iccSegments(profile, 1), true},
        {"three chunks in order", three, true},
        {"three chunks in another order", {three[1], three[2], three[0]}, true},
        {"a chunk missing", iccSegments(profile, 3, {1, 3}, 3).mid(0, 2), false},
        {"a gap in the numbers", iccSegments(profile, 3, {1, 2, 4}), false},
        {"a number twice", iccSegments(profile, 3, {1, 1, 2}), false},
        {"number zero", iccSegments(profile, 2, {0, 1}), false},
        {"a count that differs",
         {iccSegments(profile, 2)[0], iccSegments(profile, 2, {2}, 3)[1]},
         false},
        {"more chunks than counted", iccSegments(profile, 3, {}, 2), false},
        {"cut short", iccSegments(damagedTags, 1), false},
        {"tags outside the profile", iccSegments(shortened, 1), false},
        {"a grey profile", iccSegments(greyProfile, 1), false},
        {"no profile at all", iccSegments(QByteArray(300, 'x'), 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> segments{segment(0xE0, "JFIF\0A")};
        segments += c.segments;
        const auto slot = read(jpeg(segments));
        EXPECT_EQ(slot->iccProfile(), c.kept ? profile : QByteArray());
    }
}

// ---------------------------------------------------------------------------------
// XMP

TEST(ImageMetadataXmp, TheStandardPacketAndItsExtensionAreKeptWhole) {
    const QByteArray extension = xmpExtension(150000);
    // The packet names its extension by GUID. That name is the only link between the two, since
    // the chunks are segments of their own.
    const QByteArray packet = xmpPacket(
        {QStringLiteral("xmpNote:HasExtendedXMP=") + QString::fromLatin1(xmpGuid(extension))});
    const QList<QByteArray> chunks = xmpExtensionSegments(extension, 60000);
    // 150,000 bytes in pieces of 60,000 give two full chunks and one of 30,000. The table takes
    // chunks by index, so the test must stop here if the number differs.
    ASSERT_EQ(chunks.size(), 3);
    const QByteArray other = xmpExtension(1000); // chunks under another name are not ours
    struct Case {
        const char* name;
        QList<QByteArray> segments;
        QByteArray packet;
        QByteArray extension;
    };
    // Chunks may stand in any order and even before the packet; they count once the packet names
    // their GUID. If one is missing the extension is dropped, but the packet stays. A packet that
    // is cut or is no XML is not kept at all, and zero bytes behind a good one are removed.
    const Case cases[] = {
        {"packet only", {xmpSegment(xmpPacket({}))}, xmpPacket({}), {}},
        {"packet and its chunks", QList<QByteArray>{xmpSegment(packet)} + chunks, packet,
         extension},
        {"chunks first and out of order",
         {chunks[2], chunks[0], chunks[1], xmpSegment(packet)},
         packet,
         extension},
        {"another extension beside it",
         QList<QByteArray>{xmpSegment(packet)} + xmpExtensionSegments(other, 500) + chunks, packet,
         extension},
        {"a chunk missing",
         QList<QByteArray>{xmpSegment(packet)} + xmpExtensionSegments(extension, 60000, 1),
         packet,
         {}},
        {"the extension without the packet naming it", chunks, {}, {}},
        {"a packet cut short", {xmpSegment(packet.left(packet.size() / 2))}, {}, {}},
        {"a packet that is no XML", {xmpSegment("<x:xmpmeta <<")}, {}, {}},
        {"padding after the packet",
         {xmpSegment(xmpPacket({}) + QByteArray(10, '\0'))},
         xmpPacket({}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slot = read(jpeg(c.segments));
        EXPECT_EQ(slot->xmpPacket(), c.packet);
        EXPECT_EQ(slot->extendedXmp(), c.extension);
    }
    // A chunk whose stated length is larger than the chunks can fill is refused, not
    // allocated.
    QByteArray lying = chunks[0];
    // Marker and length take 4 bytes, the identifier 35 and the GUID 32; after them comes the full
    // length of the extension, here raised to 2 GB while the chunks together hold 150,000 bytes.
    lying.replace(4 + 35 + 32, 4, QByteArray("\x7f\xff\xff\xff", 4));
    const auto slot = read(jpeg({xmpSegment(packet), lying, chunks[1], chunks[2]}));
    EXPECT_TRUE(slot->extendedXmp().isEmpty());
}

// ---------------------------------------------------------------------------------
// Orientation and comment

TEST(ImageMetadataExif, TheOrientationAsTheFileStatesIt) {
    // EXIF defines 1 to 8. The other values come back as they are stored, so whoever turns a
    // picture by this number has to check its range.
    for (const int value : {1, 6, 8, 0, 9, 65535}) {
        SCOPED_TRACE(value);
        QByteArray payload = exifPayload();
        // Make (0x010F) becomes Orientation (0x0112), a SHORT of count 1.
        payload.replace(6 + 10, 12, le16(0x0112) + le16(3) + le32(1) + le16(value) + le16(0));
        const auto slot = read(jpeg({segment(0xE1, payload)}));
        EXPECT_EQ(slot->exifOrientation(), value);
        // The offset counts from the start of the segment: 4 bytes of marker and length, 6 of
        // prefix, 8 of TIFF header and 2 of entry count, then 8 into the entry to its value, 28 in
        // all.
        EXPECT_EQ(slot->exifOrientationField().offset, 4 + 6 + 10 + 8);
    }
    // No orientation in the file reads as 0, the same as a file that states 0.
    EXPECT_EQ(read(jpeg({segment(0xE1, exifPayload())}))->exifOrientation(), 0);
}

TEST(ImageMetadataComment, Utf8WhenValidWindows1252Otherwise) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // The encoding is chosen for the whole comment: a single invalid byte at the end turns the
    // three bytes of a proper euro sign into three Windows-1252 characters. A zero byte ends the
    // text, so "Rest" is dropped. Some literals are split because a letter such as e would
    // otherwise be read as part of the hex escape before it.
    const Case cases[] = {
        {"Gr\xc3\xbc\xc3\x9f"
         "e aus M\xc3\xbc"
         "nchen",
         QStringLiteral("Grüße aus München")},
        {"\xa9 2003 M\xfcller", QStringLiteral("© 2003 Müller")},
        {"plain ASCII", QStringLiteral("plain ASCII")},
        {"\xe2\x82\xac 5 \x80", QStringLiteral("â‚¬ 5 €")}, // one byte that is no UTF-8
        {QByteArray("Ende\0Rest", 9), QStringLiteral("Ende")},
    };
    for (const Case& c : cases) {
        const auto slot = read(jpeg({segment(0xFE, c.bytes)}));
        EXPECT_EQ(slot->commentText(), c.text) << c.bytes.toHex().toStdString();
    }
}

} // namespace
