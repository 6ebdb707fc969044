#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tessarin {

// Every call into Exiv2 goes one at a time under this lock: Exiv2 words some maker-note
// values from its configuration file, which it finds through getpwuid(), whose result is
// one buffer for the whole process, and its XMP toolkit keeps global state.
std::mutex& exiv2Lock();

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
// marker, two length bytes and payload), the file's XMP packet and colour profile, and
// the decoded EXIF and IPTC entries.
//
// The segment scanner reads the segments before the picture data and keeps
//   APP0              the last one (header segment)
//   APP1 "Exif"       the first one, wherever it stands; an XMP segment never replaces it
//   APP1 XMP          the first standard packet, and the extension chunks that its
//                     xmpNote:HasExtendedXMP names, put together
//   APP2 ICC_PROFILE  every chunk, put together in the order of their numbers
//   APP13             the first one (IPTC)
//   COM               the last one
// It stops at the start of scan or the end of image, after 20 segments, or at the fifth
// segment when none of the first four held metadata (EXIF, XMP, ICC, IPTC or a comment;
// any APP1 counts). A colour profile and an XMP extension are single pieces of metadata
// cut into segments of at most 64 KiB: their chunks after the first do not count toward
// the 20 (up to 255 of each, the most an ICC profile can have), so a large profile
// neither cuts itself short nor pushes the EXIF or IPTC data behind it out of reach.
//
// Reading never raises: a file that cannot be read or a broken segment gives a slot
// without that data. A slot is independent of every other; reading may run on any
// thread.
class ImageMetadata {
public:
    // Where the EXIF data stores one picture dimension, or the orientation, inside the
    // EXIF segment.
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
    // A slot for a picture file that keeps its metadata in blocks of its own (HEIF, AVIF,
    // WebP): exif is the TIFF structure of the EXIF data ("II" or "MM" first), xmp the
    // packet, icc the colour profile, each possibly empty. They are checked as the JPEG
    // scanner checks them: EXIF that a JPEG segment cannot hold (over 65527 bytes) or that
    // does not start with a TIFF header is left out, an XMP packet that is not well-formed
    // XML too, and the profile has to be usable (ColourProfile::usable). Never raises.
    static std::unique_ptr<ImageMetadata> fromBlocks(const QByteArray& exif, const QByteArray& xmp,
                                                     const QByteArray& icc) noexcept;
    // The metadata a TIFF file keeps in its first directory, as a slot of the same kind:
    // the descriptive tags of IFD0 (Make, Model, Artist, Copyright, DateTime,
    // ImageDescription, Software, the resolution) with the EXIF and GPS directories as
    // EXIF data of their own (without the picture's layout, its orientation and maker
    // notes), the XMP packet (tag 700) and the IPTC block (tag 33723) as an APP13 segment.
    // Null when the file holds none of them or cannot be read. Never raises.
    static std::unique_ptr<ImageMetadata> fromTiff(const QByteArray& bytes) noexcept;

    bool hasExif() const { return !m_exif.isEmpty(); }
    bool hasIptc() const { return !m_iptc.isEmpty(); }
    bool hasComment() const { return !m_comment.isEmpty(); }

    const QByteArray& app0Segment() const { return m_app0; }
    const QByteArray& exifSegment() const { return m_exif; }
    const QByteArray& iptcSegment() const { return m_iptc; }
    const QByteArray& commentSegment() const { return m_comment; }

    // The comment segment's bytes after its length, up to a terminating zero byte if there
    // is one, as text: UTF-8 when they are valid UTF-8, Windows-1252 otherwise (plain
    // ASCII reads the same either way).
    QString commentText() const;

    // The XMP packet of the standard XMP segment (the XML after the namespace header,
    // without padding NUL bytes); empty when there is none or it is not well-formed.
    const QByteArray& xmpPacket() const { return m_xmp; }
    // The extension of that packet, put together from its chunks; empty when the packet
    // names none, or when a chunk is missing, runs outside the extension's stated length
    // or the result is not well-formed XML (the packet is then carried without its link
    // to the extension).
    const QByteArray& extendedXmp() const { return m_extendedXmp; }
    // The ICC profile of the APP2 chunks; empty when there are none, when their numbers
    // or counts do not fit together (a chunk missing, twice, or a different count), and
    // when the profile is damaged or not an RGB profile (ColourProfile::usable).
    const QByteArray& iccProfile() const { return m_icc; }

    // The EXIF orientation as the file states it (IFD0 tag Orientation), 0 when absent.
    // Values outside 1 to 8 are kept as stated; the loader ignores them.
    int exifOrientation() const { return int(m_orientationField.value); }
    const SizeField& exifOrientationField() const { return m_orientationField; }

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
    struct Chunks;
    void scanSegments(const QByteArray& bytes, Chunks& chunks);
    void assembleIcc(const Chunks& chunks);
    void assembleXmpExtension(const Chunks& chunks);
    // The size and orientation fields and the decoded entries of the EXIF segment; what
    // cannot be read is left empty.
    void readExifFields() noexcept;
    void decodeExif();
    void findExifSize();
    void decodeIptc();

    QByteArray m_app0;
    QByteArray m_exif;
    QByteArray m_iptc;
    QByteArray m_comment;
    QByteArray m_xmp;
    QByteArray m_extendedXmp;
    QByteArray m_icc;
    std::vector<MetadataEntry> m_exifEntries;
    std::vector<MetadataEntry> m_iptcEntries;
    SizeField m_widthField;
    SizeField m_heightField;
    SizeField m_orientationField;
};

} // namespace tessarin
