#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tessarin {

// One EXIF or IPTC entry as the viewer and the placeholders see it.
struct MetadataEntry {
    // EXIF: 0 a standard tag, 1 a camera-specific (maker note) tag. IPTC: 0.
    quint16 kind = 0;
    QString name;  // EXIF tag name ("Make") or IPTC field name ("ByLine")
    QString label; // what the viewer shows ("Kamerahersteller", "Autor")
    QString value; // display value, as a photographer reads it ("1/125 s", "F2.8")
    QString text;  // the plain value ("2003:06:15 12:00:00", "20030615")
};

// The German label the reader gives a standard EXIF tag (the camera, the dates and the
// basic exposure values); the tag name for any other tag.
QString readerExifLabel(const QString& tagName);

// The metadata of one JPEG file: the raw segments a writer carries over (each as
// marker, two length bytes and payload) and the decoded EXIF and IPTC entries.
//
// Reading never raises: a file that cannot be read or a broken segment gives a slot
// without that data. A slot is independent of every other; reading may run on any
// thread.
class ImageMetadata {
public:
    // Where the EXIF data stores one picture dimension inside the EXIF segment.
    struct SizeField {
        qsizetype offset = -1; // of the value's first byte in exifSegment(); -1: absent
        bool isLong = false;   // LONG (4 bytes) or SHORT (2 bytes)
        bool bigEndian = false;
        quint32 value = 0;
    };

    // True for the paths the reader looks at: ending in ".jpg", ".jpeg" or ".jpe", case
    // ignored.
    static bool readsFile(const QString& path);
    // Reads a file's metadata; for any other path an empty slot.
    static std::unique_ptr<ImageMetadata> readFile(const QString& path) noexcept;
    // Reads the metadata of a JPEG held in memory (no test of a name).
    static std::unique_ptr<ImageMetadata> readBytes(const QByteArray& bytes) noexcept;

    bool hasExif() const { return !m_exif.isEmpty(); }
    bool hasIptc() const { return !m_iptc.isEmpty(); }
    bool hasComment() const { return !m_comment.isEmpty(); }

    const QByteArray& app0Segment() const { return m_app0; }
    const QByteArray& exifSegment() const { return m_exif; }
    const QByteArray& iptcSegment() const { return m_iptc; }
    const QByteArray& commentSegment() const { return m_comment; }

    // The comment segment's bytes after its length as Windows-1252 text, up to a
    // terminating zero byte if there is one.
    QString commentText() const;

    const std::vector<MetadataEntry>& exifEntries() const { return m_exifEntries; }
    const std::vector<MetadataEntry>& iptcEntries() const { return m_iptcEntries; }

    // The plain value of an EXIF tag by name, ASCII case ignored; standard tags before
    // maker-note tags. Empty when the tag is absent.
    QString exifValue(const QString& tagName) const;
    // The plain value of an IPTC field by its field name ("ByLine", "DateCreated",
    // ...); def when absent. Repeated fields are joined with ", ".
    QString iptcValue(const QString& fieldName, const QString& def) const;

    // The picture size the EXIF data records (ImageWidth/ImageLength or
    // PixelXDimension/PixelYDimension, whichever comes last), 0 when absent.
    int exifWidth() const { return int(m_widthField.value); }
    int exifHeight() const { return int(m_heightField.value); }
    const SizeField& exifWidthField() const { return m_widthField; }
    const SizeField& exifHeightField() const { return m_heightField; }
    // Writes a new size into the EXIF segment in place, with the type and byte order
    // the values have. A value that its field cannot hold (over 65535 in a SHORT) or a
    // field that is absent is left alone; returns true when both were written.
    bool patchExifSize(int width, int height);

private:
    void scanSegments(const QByteArray& bytes);
    void decodeExif();
    void findExifSize();
    void decodeIptc();

    QByteArray m_app0;
    QByteArray m_exif;
    QByteArray m_iptc;
    QByteArray m_comment;
    std::vector<MetadataEntry> m_exifEntries;
    std::vector<MetadataEntry> m_iptcEntries;
    SizeField m_widthField;
    SizeField m_heightField;
};

} // namespace tessarin
