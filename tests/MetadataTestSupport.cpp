/*
 * Builds JPEG segments byte by byte, so that a test decides exactly which metadata a stream holds.
 * The payload functions make the contents, jpegSegment() adds marker and length, and the stream
 * functions join the segments. Segment and IPTC lengths are big-endian, the EXIF numbers
 * little-endian.
 */
#include "MetadataTestSupport.h"

#include "PictureTestSupport.h"

namespace tessarin::test {

namespace {

QByteArray be16(int value) {
    QByteArray b(2, '\0');
    b[0] = char((value >> 8) & 0xff);
    b[1] = char(value & 0xff);
    return b;
}

} // namespace

// A payload may have at most 65533 bytes, as be16() keeps only the low 16 bits.
QByteArray jpegSegment(int marker, const QByteArray& payload) {
    return QByteArray(1, '\xff') + char(marker) + be16(int(payload.size()) + 2) + payload;
}

QByteArray jpegWithSegments(const QList<QByteArray>& segments) {
    QByteArray out("\xff\xd8", 2);
    for (const QByteArray& s : segments)
        out += s;
    out += jpegSegment(0xDA, QByteArray(10, '\0'));
    out += QByteArray("\x12\x34\xff\xd9", 4);
    return out;
}

QByteArray insertSegments(const QByteArray& jpegFile, const QList<QByteArray>& segments) {
    QByteArray out = jpegFile.left(2);
    for (const QByteArray& s : segments)
        out += s;
    return out + jpegFile.mid(2);
}

QByteArray exifPayload(const QList<std::pair<int, QByteArray>>& asciiTags) {
    const int count = int(asciiTags.size());
    // Offsets count from the "II" mark: 8 header bytes, 2 for the count, 12 per entry, 4 for the
    // next-IFD offset. Two tags give 38.
    const quint32 dataAt = 8 + 2 + 12 * quint32(count) + 4;
    QByteArray ifd = le16(count);
    QByteArray data;
    for (const auto& [tag, text] : asciiTags) {
        const QByteArray value = text + '\0';
        ifd += le16(tag) + le16(2) + le32(quint32(value.size()));
        // "K1" with its terminator takes 3 bytes and fits into the entry; "Kamera" takes 7 and
        // goes into data.
        if (value.size() <= 4) {
            ifd += value + QByteArray(4 - value.size(), '\0');
        } else {
            ifd += le32(dataAt + quint32(data.size()));
            data += value;
        }
    }
    ifd += le32(0);
    return QByteArray("Exif\0\0", 6) + "II" + le16(42) + le32(8) + ifd + data;
}

QByteArray iptcPayload(const QList<std::pair<int, QByteArray>>& datasets) {
    QByteArray iptc;
    for (const auto& [number, value] : datasets)
        iptc += QByteArray("\x1c\x02", 2) + char(number) + be16(int(value.size())) + value;
    QByteArray block = QByteArray("8BIM", 4) + be16(0x0404) + QByteArray(2, '\0') + be16(0) +
                       be16(int(iptc.size())) + iptc;
    // The pad byte is not counted in the size written above.
    if (block.size() % 2)
        block += '\0';
    return QByteArray("Photoshop 3.0\0", 14) + block;
}

} // namespace tessarin::test
