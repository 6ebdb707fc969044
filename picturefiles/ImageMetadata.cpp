/*
 * Turns the bytes of a JPEG, a TIFF or separate metadata blocks into one slot of raw segments,
 * packets and decoded entries. For a JPEG, a single scan stores whole segments in the slot and
 * collects the pieces of split data in a temporary Chunks object; later steps join those pieces
 * and decode EXIF and IPTC from the stored segments. The other two sources are first rewrapped as
 * JPEG segments, so the same decoding and the same offsets apply to them. The scan has to come
 * first, because the later steps read only what it left behind. Failures stay local: a step that
 * throws normally costs its own results and leaves the rest of the slot usable.
 */
#include "picturefiles/ImageMetadata.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <QFile>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include "core/Windows1252.h"
#include "picturefiles/ColourProfile.h"
#include "picturefiles/XmpPacket.h"

namespace tessarin {

namespace {

constexpr int kMaxSegments = 20;
// Chunks of a colour profile and of an XMP extension after their first, which do not
// count as segments of their own; an ICC profile has at most 255 chunks.
constexpr int kMaxChunks = 255;
// The reader never looks further than this into a file: 20 segments and the chunks, each
// of at most 64 KiB.
constexpr qint64 kMaxHeadBytes = 2 + (kMaxSegments + 2 * kMaxChunks) * qint64(2 + 65535);

// sizeof of these arrays includes the terminating NUL, and the comparisons below use sizeof, so
// the NUL after the name in the file is checked as well.
constexpr char kExifHeader[] = "Exif";                                    // + NUL
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";             // + NUL
constexpr char kExtensionHeader[] = "http://ns.adobe.com/xmp/extension/"; // + NUL
constexpr char kIccHeader[] = "ICC_PROFILE";                              // + NUL
constexpr qsizetype kGuidSize = 32;

// The length test comes first, so a payload shorter than the header is never read past its end.
bool startsWith(const uchar* payload, qsizetype size, const char* header, qsizetype headerSize) {
    return size >= headerSize && std::memcmp(payload, header, size_t(headerSize)) == 0;
}

} // namespace

// The mutex is created on first use, which C++ makes thread-safe. It is not recursive: a function
// that holds it must release it before calling another one that takes it, as fromTiff does before
// fromBlocks.
std::mutex& exiv2Lock() {
    static std::mutex lock;
    return lock;
}

namespace {

// Exiv2 reports odd input through a process-wide log handler. It is switched off once, whichever
// thread decodes first; later calls cost only the flag check.
void silenceExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler([](int, const char*) {});
    });
}

// Text from the codec library: UTF-8 when it is valid UTF-8, else Windows-1252.
QString libraryText(const std::string& bytes, bool preferUtf8 = true) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    if (preferUtf8) {
        // A fresh decoder for each text: its error state persists, so a shared one would carry a
        // fault from one string into the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString decoded = utf8.decode(raw);
        if (!utf8.hasError())
            return decoded;
    }
    return decodeWindows1252(raw);
}

// QString::trimmed() alone stops at a zero byte, so the loop first removes blanks and zeros from
// the end in whatever mixture they occur; the final call then takes care of the leading blanks.
QString trimmed(QString text) {
    // Camera strings are padded with zero bytes and blanks.
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QChar(0)))
        text.chop(1);
    return text.trimmed();
}

// Keyed by the tag names Exiv2 reports, without the "Exif.Image." part. The map is built on first
// use and only read afterwards, so threads can share it.
const std::map<QString, QString>& germanExifLabels() {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("Make"), QStringLiteral("Kamerahersteller")},
        {QStringLiteral("Model"), QStringLiteral("Kameramodell")},
        {QStringLiteral("DateTime"), QStringLiteral("Datum/Uhrzeit")},
        {QStringLiteral("DateTimeOriginal"), QStringLiteral("Datum/Uhrzeit (Änderung)")},
        {QStringLiteral("DateTimeDigitized"), QStringLiteral("Datum/Uhrzeit (Aufnahme)")},
        {QStringLiteral("ExposureTime"), QStringLiteral("Belichtungszeit")},
        {QStringLiteral("FNumber"), QStringLiteral("Blende")},
        {QStringLiteral("FocalLength"), QStringLiteral("Brennweite")},
        {QStringLiteral("Flash"), QStringLiteral("Blitzeinstellung")},
        {QStringLiteral("ISOSpeedRatings"), QStringLiteral("ISO-Speedratings")},
        {QStringLiteral("Software"), QStringLiteral("Software")},
        {QStringLiteral("Artist"), QStringLiteral("Artist")},
    };
    return labels;
}

// name is the key under which iptcValue() finds a field and by which repeated datasets are merged,
// so it must be unique in the table. label is only shown and may occur twice, as "Autor" does.
// label is decoded as UTF-8, name as Latin-1.
struct IptcField {
    int record;
    int dataset;
    const char* name;
    const char* label;
};

// Field names and labels of the IPTC datasets the program knows.
const IptcField kIptcFields[] = {
    {2, 0, "SKIP", "Record Version"},
    {2, 55, "DateCreated", "Erstelldatum"},
    {2, 60, "TimeCreated", "Erstellzeit"},
    {2, 5, "ObjectName", "Objektname"},
    {2, 10, "Urgency", "Dringlichkeit"},
    {2, 12, "SubRef", "Referenz"},
    {2, 15, "Category", "Kategorie"},
    {2, 20, "SuppCategory", "Unterkategorie"},
    {2, 22, "FixtureID", "Fixture ID"},
    {2, 25, "Keywords", "Schlüsselwörter"},
    {2, 40, "SpecialInstru", "Hinweise"},
    {2, 65, "OriginatingProgram", "Anwendung"},
    {2, 70, "ProgramVersion", "Programmversion"},
    {2, 80, "ByLine", "Autor"},
    {2, 85, "ByLineTitle", "Autorentitel"},
    {2, 90, "City", "Ort"},
    {2, 92, "SubLocation", "Region"},
    {2, 95, "State", "Land/Bundesland"},
    {2, 100, "LocationCode", "Ländercode"},
    {2, 101, "LocationName", "Land"},
    {2, 103, "TransmissionRef", "Referenz-Code"},
    {2, 105, "ImageHeadline", "Überschrift"},
    {2, 110, "ImageCredit", "Bildrechte"},
    {2, 115, "Source", "Quelle"},
    {2, 116, "Copyright", "Copyright-Vermerk"},
    {2, 118, "Contact", "Kontakt"},
    {2, 120, "ImageCaption", "Objektbeschreibung"},
    {2, 122, "ImageCaptionWriter", "Autor"},
    {2, 130, "ImageType", "Bildtyp"},
    {2, 131, "Orientation", "Bildausrichtung"},
    {2, 135, "LangID", "Sprach-ID"},
    {8, 10, "Subfile", "Unterdatei"},
};

// A linear search over record and dataset together, since dataset numbers are only unique within a
// record. Null means the table does not know the pair, and decodeIptc then asks Exiv2 for a name.
const IptcField* iptcField(int record, int dataset) {
    for (const IptcField& f : kIptcFields)
        if (f.record == record && f.dataset == dataset)
            return &f;
    return nullptr;
}

// EXIF tags that are not picture data: offsets into the file and binary blocks.
bool skippedExifTag(const Exiv2::Exifdatum& datum) {
    const std::string key = datum.key();
    if (datum.groupName() == "Thumbnail")
        return true; // the embedded thumbnail's own description
    static const char* const skipped[] = {
        "Exif.Image.ExifTag",   "Exif.Image.GPSTag",     "Exif.Photo.InteroperabilityTag",
        "Exif.Photo.MakerNote", "Exif.MakerNote.Offset", "Exif.MakerNote.ByteOrder",
    };
    for (const char* s : skipped)
        if (key == s)
            return true;
    // Undefined bytes in bulk are binary structures, not something to read.
    return datum.typeId() == Exiv2::undefined && datum.count() > 64;
}

// Builds the number from its most significant byte down. For the bytes 01 02, big-endian order
// gives 0x0102 and little-endian order 0x0201. bytes must be at most 4, and the caller checks that
// they lie inside the buffer.
quint32 readUnsigned(const uchar* p, int bytes, bool bigEndian) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint32(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

// The counterpart of readUnsigned: i counts from the least significant byte, which goes last in
// big-endian order and first in little-endian order. Bits of v above the given width are dropped,
// so the caller checks the range first.
void writeUnsigned(uchar* p, int bytes, bool bigEndian, quint32 v) {
    for (int i = 0; i < bytes; ++i)
        p[bigEndian ? bytes - 1 - i : i] = uchar(v >> (8 * i));
}

} // namespace

QString readerExifLabel(const QString& tagName) {
    const auto& labels = germanExifLabels();
    const auto it = labels.find(tagName);
    return it != labels.end() ? it->second : tagName;
}

// The segments a piece of metadata comes in, collected while scanning.
struct ImageMetadata::Chunks {
    // number and count are single bytes in the file: the chunk's place, starting at 1, and the
    // number of chunks in the whole profile.
    struct Icc {
        int number;
        int count;
        QByteArray data;
    };
    // guid ties the chunk to the packet that names it, fullLength is the size of the whole
    // extension, and offset is where data belongs in it. All three come from the file and are
    // checked only in assembleXmpExtension.
    struct Extension {
        QByteArray guid;
        quint32 fullLength;
        quint32 offset;
        QByteArray data;
    };
    std::vector<Icc> icc;
    std::vector<Extension> extension;
};

bool ImageMetadata::readsFile(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ||
           lower.endsWith(QLatin1String(".jpe"));
}

std::unique_ptr<ImageMetadata> ImageMetadata::readFile(const QString& path) noexcept {
    try {
        if (!readsFile(path))
            return std::make_unique<ImageMetadata>();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::make_unique<ImageMetadata>();
        // Only the head is read, however large the picture is. The limit works out to 2 + 530 *
        // 65537 = 34,734,612 bytes, and read() returns less for a shorter file.
        return readBytes(file.read(kMaxHeadBytes));
    } catch (...) {
        return nullptr; // only when even an empty slot cannot be made (no memory)
    }
}

std::unique_ptr<ImageMetadata> ImageMetadata::readBytes(const QByteArray& bytes) noexcept {
    std::unique_ptr<ImageMetadata> slot;
    try {
        slot = std::make_unique<ImageMetadata>();
    } catch (...) {
        return nullptr;
    }
    // Lives only for this call; the assembling steps copy what they need out of it into the slot.
    Chunks chunks;
    // A scan that throws may have stored some segments and not others, so the whole slot is reset.
    // The steps after it each clear only their own result.
    try {
        slot->scanSegments(bytes, chunks);
    } catch (...) {
        *slot = ImageMetadata();
        return slot;
    }
    try {
        slot->assembleIcc(chunks);
    } catch (...) {
        slot->m_icc.clear();
    }
    // Needs m_xmp from the scan, because the main packet names the extension that belongs to it.
    try {
        slot->assembleXmpExtension(chunks);
    } catch (...) {
        slot->m_extendedXmp.clear();
    }
    slot->readExifFields();
    try {
        slot->decodeIptc();
    } catch (...) {
        slot->m_iptcEntries.clear();
    }
    return slot;
}

// Lets Exiv2 read the TIFF, copies the chosen tags into a new EXIF block and hands that to
// fromBlocks. Any exception while reading or encoding gives null, not a partial slot.
std::unique_ptr<ImageMetadata> ImageMetadata::fromTiff(const QByteArray& bytes) noexcept {
    QByteArray exif;
    QByteArray xmp;
    QByteArray iptc;
    try {
        silenceExiv2();
        // Held to the end of this try block only. fromBlocks below decodes the EXIF data and takes
        // the same lock, so calling it from in here would deadlock.
        const std::lock_guard lock(exiv2Lock());
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return nullptr;
        image->readMetadata();
        static const char* const descriptive[] = {
            "Exif.Image.Make",          "Exif.Image.Model",       "Exif.Image.Artist",
            "Exif.Image.Copyright",     "Exif.Image.DateTime",    "Exif.Image.ImageDescription",
            "Exif.Image.Software",      "Exif.Image.XResolution", "Exif.Image.YResolution",
            "Exif.Image.ResolutionUnit"};
        Exiv2::ExifData kept;
        // IFD0 tags are admitted one by one because that directory also describes the picture's
        // own layout, which would be wrong for any other file. The Photo, GPSInfo and Iop
        // directories are taken whole, except for the maker note.
        for (const Exiv2::Exifdatum& d : image->exifData()) {
            const std::string group = d.groupName();
            const bool ifd0 = std::any_of(std::begin(descriptive), std::end(descriptive),
                                          [&](const char* k) { return d.key() == k; });
            const bool directory = group == "Photo" || group == "GPSInfo" || group == "Iop";
            if ((ifd0 || directory) && d.key() != "Exif.Photo.MakerNote")
                kept.add(d);
        }
        if (!kept.empty()) {
            Exiv2::Blob blob;
            // With no old data to update (null and 0), the encoder writes a complete new TIFF
            // structure in the source file's byte order.
            Exiv2::ExifParser::encode(blob, nullptr, 0, image->byteOrder(), kept);
            exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        }
        xmp = QByteArray::fromStdString(image->xmpPacket());
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, image->iptcData());
            static const char photoshop[] = "Photoshop 3.0";
            const QByteArray payload =
                QByteArray(photoshop, sizeof photoshop) +
                QByteArray(reinterpret_cast<const char*>(irb.pData_), qsizetype(irb.size_));
            // A segment's length field has 16 bits and counts its own two bytes, so the payload
            // can have at most 65533 bytes. A larger IPTC block is left out instead of being cut.
            if (payload.size() + 2 <= 0xFFFF) {
                const qsizetype length = payload.size() + 2;
                iptc.append(char(0xFF)).append(char(0xED));
                iptc.append(char(length >> 8)).append(char(length & 0xFF));
                iptc += payload;
            }
        }
    } catch (...) {
        return nullptr;
    }
    if (exif.isEmpty() && xmp.isEmpty() && iptc.isEmpty())
        return nullptr;
    std::unique_ptr<ImageMetadata> slot = fromBlocks(exif, xmp, QByteArray());
    if (!slot)
        return nullptr;
    // fromBlocks takes no IPTC data, so the segment is added and decoded here. It is stored before
    // decoding, which keeps it available for carrying over even if decoding throws.
    try {
        slot->m_iptc = iptc;
        slot->decodeIptc();
    } catch (...) {
        // A slot without the entries it cannot show.
    }
    return slot;
}

std::unique_ptr<ImageMetadata> ImageMetadata::fromBlocks(const QByteArray& exif,
                                                         const QByteArray& xmp,
                                                         const QByteArray& icc) noexcept {
    std::unique_ptr<ImageMetadata> slot;
    try {
        slot = std::make_unique<ImageMetadata>();
    } catch (...) {
        return nullptr;
    }
    try {
        // The EXIF data as the APP1 segment a JPEG file would carry it in, so that the
        // carry-over and the size fields work on it unchanged.
        constexpr qsizetype header = 2 + 2 + 6;
        // The explicit size 4 is needed because "MM\0*" contains a zero byte, at which a plain C
        // string would end.
        const bool tiff = exif.startsWith("II*") || exif.startsWith(QByteArray("MM\0*", 4));
        // The length field leaves out the two marker bytes. 100 bytes of EXIF give a length of 108
        // and a segment of 110 bytes; the largest block that fits has 65527 bytes.
        if (tiff && exif.size() >= 8 && exif.size() + header - 2 <= 0xFFFF) {
            const qsizetype length = exif.size() + header - 2;
            QByteArray segment;
            segment.reserve(exif.size() + header);
            segment.append(char(0xFF)).append(char(0xE1));
            segment.append(char(length >> 8)).append(char(length & 0xFF));
            segment.append("Exif\0\0", 6);
            segment.append(exif);
            slot->m_exif = segment;
        }
        QByteArray packet = xmp;
        while (packet.endsWith('\0'))
            packet.chop(1);
        if (!packet.isEmpty() && XmpPacket::isWellFormed(packet))
            slot->m_xmp = packet;
        slot->m_icc = ColourProfile::usable(icc);
    } catch (...) {
        *slot = ImageMetadata();
        return slot;
    }
    slot->readExifFields();
    return slot;
}

// pos stands on a marker's 0xFF at the top of each round. The checks on size come before each
// read, so a truncated file simply ends the scan with what was found so far.
void ImageMetadata::scanSegments(const QByteArray& bytes, Chunks& chunks) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return;
    qsizetype pos = 2;
    int count = 0;
    int uncounted = 0;
    bool metadataSeen = false;
    while (pos + 4 <= size) {
        if (d[pos] != 0xFF)
            return; // not a marker where one must be: the rest is unreadable
        // A marker may be preceded by any number of 0xFF bytes. Afterwards pos is on the marker
        // code, and the code and two length bytes must still fit.
        while (pos < size && d[pos] == 0xFF)
            ++pos; // fill bytes
        if (pos + 3 > size)
            return;
        const uchar marker = d[pos];
        ++pos;
        if (marker == 0xDA || marker == 0xD9)
            return;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        // The length is big-endian and includes its own two bytes: 00 10 means 16, that is 14
        // bytes of payload. Anything below 2 is impossible and would make the payload size
        // negative.
        const int length = d[pos] << 8 | d[pos + 1];
        if (length < 2 || pos + length > size)
            return; // a segment that runs past the end is not kept
        const uchar* payload = d + pos + 2;
        const qsizetype payloadSize = length - 2;

        // The two bytes beyond the header are the chunk number and count read below; a shorter
        // segment is not treated as a chunk.
        const bool icc = marker == 0xE2 &&
                         startsWith(payload, payloadSize, kIccHeader, sizeof kIccHeader) &&
                         payloadSize >= qsizetype(sizeof kIccHeader) + 2;
        // After the header come a 32-byte GUID, the full length and the offset, 4 bytes each.
        // Testing for them here lets the code below read them without further checks.
        const bool extension =
            marker == 0xE1 &&
            startsWith(payload, payloadSize, kExtensionHeader, sizeof kExtensionHeader) &&
            payloadSize >= qsizetype(sizeof kExtensionHeader) + kGuidSize + 8;
        // The first chunk of each kind counts as an ordinary segment. The 510 free chunks are one
        // allowance shared by both kinds; beyond it, further chunks count as segments again, so
        // the scan stays bounded.
        const bool continuation =
            ((icc && !chunks.icc.empty()) || (extension && !chunks.extension.empty())) &&
            uncounted < 2 * kMaxChunks;
        if (continuation) {
            ++uncounted;
        } else {
            // Tested before the fifth counted segment is looked at, so metadata that first appears
            // there is not found.
            if (count == 4 && !metadataSeen)
                return;
            ++count;
        }
        // pos is behind the marker code, so pos - 2 is the last 0xFF before it. The copy holds
        // marker, length and payload but no fill bytes, which makes the payload start at byte 4 in
        // every stored segment.
        const QByteArray raw = bytes.mid(pos - 2, length + 2);
        switch (marker) {
        case 0xE0:
            m_app0 = raw;
            break;
        case 0xE1:
            metadataSeen = true;
            if (startsWith(payload, payloadSize, kExifHeader, sizeof kExifHeader)) {
                // Six bytes are required, one more than the header compared above, because the
                // decoders skip both zero bytes after "Exif".
                if (m_exif.isEmpty() && payloadSize >= 6)
                    m_exif = raw;
            } else if (startsWith(payload, payloadSize, kXmpHeader, sizeof kXmpHeader)) {
                // A packet that is not well-formed leaves m_xmp empty, so a later standard packet
                // still gets its chance.
                if (m_xmp.isEmpty()) {
                    QByteArray packet = raw.mid(4 + qsizetype(sizeof kXmpHeader));
                    while (packet.endsWith('\0'))
                        packet.chop(1);
                    if (XmpPacket::isWellFormed(packet))
                        m_xmp = packet;
                }
            } else if (extension && chunks.extension.size() < size_t(kMaxChunks) + 1) {
                const uchar* p = payload + sizeof kExtensionHeader;
                auto be32 = [](const uchar* q) {
                    return quint32(q[0]) << 24 | quint32(q[1]) << 16 | quint32(q[2]) << 8 | q[3];
                };
                chunks.extension.push_back(
                    {QByteArray(reinterpret_cast<const char*>(p), kGuidSize), be32(p + kGuidSize),
                     be32(p + kGuidSize + 4),
                     raw.mid(4 + qsizetype(sizeof kExtensionHeader) + kGuidSize + 8)});
            }
            break;
        case 0xE2:
            if (icc) {
                metadataSeen = true;
                // One more chunk than a profile can have is kept on purpose. The stated count is a
                // byte and at most 255, so with 256 chunks stored assembleIcc sees a mismatch and
                // rejects the profile instead of using the first 255.
                if (chunks.icc.size() < size_t(kMaxChunks) + 1) {
                    const uchar* p = payload + sizeof kIccHeader;
                    chunks.icc.push_back(
                        {p[0], p[1], raw.mid(4 + qsizetype(sizeof kIccHeader) + 2)});
                }
            }
            break;
        case 0xED:
            metadataSeen = true;
            if (m_iptc.isEmpty())
                m_iptc = raw;
            break;
        case 0xFE:
            metadataSeen = true;
            m_comment = raw;
            break;
        default:
            break;
        }
        // length includes its own two bytes, so this lands exactly on the next marker.
        pos += length;
        if (!continuation && count == kMaxSegments)
            return;
    }
}

void ImageMetadata::assembleIcc(const Chunks& chunks) {
    if (chunks.icc.empty())
        return;
    // Every chunk states the same count, and each number from 1 to the count occurs once.
    const int total = chunks.icc.front().count;
    // Together with the checks in the loop this proves the set complete: total chunks, all with
    // numbers from 1 to total and none twice, must fill each place, so no pointer in ordered is
    // left null.
    if (total < 1 || size_t(total) != chunks.icc.size())
        return;
    std::vector<const Chunks::Icc*> ordered(size_t(total), nullptr);
    for (const Chunks::Icc& c : chunks.icc) {
        if (c.count != total || c.number < 1 || c.number > total || ordered[size_t(c.number - 1)])
            return;
        ordered[size_t(c.number - 1)] = &c;
    }
    QByteArray profile;
    for (const Chunks::Icc* c : ordered)
        profile += c->data;
    m_icc = ColourProfile::usable(profile);
}

// Joins the chunks whose GUID the main packet names; chunks with other GUIDs are ignored. Every
// early return leaves m_extendedXmp empty.
void ImageMetadata::assembleXmpExtension(const Chunks& chunks) {
    const QByteArray guid = XmpPacket::extendedGuid(m_xmp);
    if (guid.isEmpty())
        return;
    std::vector<const Chunks::Extension*> mine;
    qint64 covered = 0;
    for (const Chunks::Extension& c : chunks.extension) {
        if (c.guid.compare(guid, Qt::CaseInsensitive) == 0) {
            mine.push_back(&c);
            covered += c.data.size();
        }
    }
    if (mine.empty())
        return;
    const quint32 fullLength = mine.front()->fullLength;
    // The chunks must tile the whole extension: never allocate what they cannot fill.
    if (fullLength == 0 || covered < qint64(fullLength))
        return;
    std::sort(mine.begin(), mine.end(),
              [](const auto* a, const auto* b) { return a->offset < b->offset; });
    QByteArray whole(qsizetype(fullLength), '\0');
    // next is the end of the part filled without a gap. With a full length of 100, chunks at 0 (60
    // bytes) and 60 (40 bytes) move it to 60 and then 100; a second chunk at 61 would leave a gap
    // and be refused. Overlaps are accepted, the later chunk overwriting.
    qint64 next = 0;
    for (const Chunks::Extension* c : mine) {
        const qint64 end = qint64(c->offset) + c->data.size();
        if (c->fullLength != fullLength || qint64(c->offset) > next || end > qint64(fullLength))
            return; // a gap, another length, or a chunk beyond the end
        std::memcpy(whole.data() + c->offset, c->data.constData(), size_t(c->data.size()));
        next = std::max(next, end);
    }
    if (next == qint64(fullLength) && XmpPacket::isWellFormed(whole))
        m_extendedXmp = whole;
}

// Walks IFD0 and the EXIF IFD by hand for the places of the size values and of the
// orientation, which the decoding library does not report.
void ImageMetadata::readExifFields() noexcept {
    // The two steps fail separately: entries that cannot be decoded do not cost the field
    // positions patchExifSize needs, nor the other way round.
    try {
        findExifSize();
    } catch (...) {
        m_widthField = {};
        m_heightField = {};
        m_orientationField = {};
    }
    try {
        decodeExif();
    } catch (...) {
        m_exifEntries.clear();
    }
}

void ImageMetadata::findExifSize() {
    // Marker, length and EXIF header take 10 bytes and the TIFF header 8; with fewer there is no
    // directory offset to read.
    if (m_exif.size() < 4 + 6 + 8)
        return;
    const qsizetype base = 4 + 6; // marker, length, "Exif\0\0"
    const auto* tiff = reinterpret_cast<const uchar*>(m_exif.constData()) + base;
    const qsizetype size = m_exif.size() - base;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return;
    if (readUnsigned(tiff + 2, 2, big) != 42)
        return;

    // Goes through one directory of 12-byte entries: tag, type, count and value. The lambda
    // receives itself as a parameter so that it can recurse; only IFD0 follows the EXIF pointer,
    // so the depth never exceeds one, even if the pointer leads back to a directory already read.
    auto walk = [&](auto&& self, quint32 ifd, bool exifIfd) -> void {
        // Offsets count from the TIFF header, which occupies the first 8 bytes, so a smaller one,
        // including 0, cannot be a directory.
        if (ifd < 8 || qsizetype(ifd) + 2 > size)
            return;
        const quint32 entries = readUnsigned(tiff + ifd, 2, big);
        for (quint32 i = 0; i < entries; ++i) {
            const qsizetype e = qsizetype(ifd) + 2 + 12 * qsizetype(i);
            if (e + 12 > size)
                return;
            const quint32 tag = readUnsigned(tiff + e, 2, big);
            const quint32 type = readUnsigned(tiff + e + 2, 2, big);
            const quint32 count = readUnsigned(tiff + e + 4, 4, big);
            SizeField* field = nullptr;
            if (!exifIfd && tag == 0x0100)
                field = &m_widthField;
            else if (!exifIfd && tag == 0x0101)
                field = &m_heightField;
            else if (exifIfd && tag == 0xA002)
                field = &m_widthField;
            else if (exifIfd && tag == 0xA003)
                field = &m_heightField;
            if (field && count >= 1 && (type == 3 || type == 4)) {
                field->isLong = type == 4;
                field->bigEndian = big;
                // The offset is relative to the whole segment, not to the TIFF data. For the
                // second entry of a directory at 8, e is 8 + 2 + 12 = 22 and the value lies at 10
                // + 22 + 8 = 40. A later match replaces all four members together, so the offset
                // always belongs to the value.
                field->offset = base + e + 8;
                // A SHORT occupies the first two of the four value bytes in either byte order, so
                // both widths are read from the same place.
                field->value = readUnsigned(tiff + e + 8, field->isLong ? 4 : 2, big);
            }
            if (!exifIfd && tag == 0x0112 && count >= 1 && type == 3) {
                m_orientationField.isLong = false;
                m_orientationField.bigEndian = big;
                m_orientationField.offset = base + e + 8;
                m_orientationField.value = readUnsigned(tiff + e + 8, 2, big);
            }
            // Type 13 is TIFF's own type for a directory offset; some files use it in place of
            // LONG.
            if (!exifIfd && tag == 0x8769 && count == 1 && (type == 4 || type == 13))
                self(self, readUnsigned(tiff + e + 8, 4, big), true);
        }
    };
    walk(walk, readUnsigned(tiff + 4, 4, big), false);
}

void ImageMetadata::decodeExif() {
    if (m_exif.isEmpty())
        return;
    silenceExiv2();
    // The batch decodes the EXIF data of several pictures at once, one at a time here.
    const std::lock_guard lock(exiv2Lock());
    // Both ways of filling m_exif guarantee at least 10 bytes, so the subtraction below cannot
    // wrap around.
    const auto* tiff = reinterpret_cast<const Exiv2::byte*>(m_exif.constData()) + 10;
    const auto size = static_cast<uint32_t>(m_exif.size() - 10);
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, tiff, size);
    const auto& labels = germanExifLabels();
    for (const Exiv2::Exifdatum& datum : data) {
        try {
            if (skippedExifTag(datum))
                continue;
            MetadataEntry entry;
            entry.kind = Exiv2::ExifTags::isMakerGroup(datum.groupName()) ? 1 : 0;
            entry.name = QString::fromStdString(datum.tagName());
            // Only standard tags get a German label; a maker-note tag that happens to share a name
            // such as "Model" keeps its own.
            const auto label = entry.kind == 0 ? labels.find(entry.name) : labels.end();
            entry.label = label != labels.end() ? label->second : entry.name;
            // print() gives the interpreted form and receives all the data because some tags are
            // worded with the help of others; toString() gives the stored value without that
            // interpretation.
            entry.value = trimmed(libraryText(datum.print(&data)));
            entry.text = trimmed(libraryText(datum.toString()));
            m_exifEntries.push_back(std::move(entry));
        } catch (...) {
            // One tag that cannot be shown does not cost the others.
        }
    }
}

// The IPTC block is located with Exiv2, but its datasets are read here: Exiv2 turns
// dates and times into its own form, and the program needs them as stored (CCYYMMDD,
// HHMMSS+HHMM), also when they are not valid.
void ImageMetadata::decodeIptc() {
    // Splits the block into datasets first and turns them into text afterwards. Damage in the
    // middle ends the first step, but the datasets before it are still shown.
    static const char kPhotoshop[] = "Photoshop 3.0";
    if (m_iptc.size() < 4 + qsizetype(sizeof kPhotoshop))
        return;
    const auto* payload = reinterpret_cast<const Exiv2::byte*>(m_iptc.constData()) + 4;
    const long payloadSize = long(m_iptc.size() - 4);
    if (std::memcmp(payload, kPhotoshop, sizeof kPhotoshop) != 0)
        return;
    silenceExiv2();
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    const auto* blocks = payload + sizeof kPhotoshop;
    const long blocksSize = payloadSize - long(sizeof kPhotoshop);
    if (Exiv2::Photoshop::locateIptcIrb(blocks, blocksSize, &record, &headerSize, &dataSize) != 0)
        return;
    // The block's position and sizes derive from the file. The sum is formed in 64 bits so that
    // two large 32-bit sizes cannot wrap around and pass the test.
    if (!record || record < blocks ||
        qint64(record - blocks) + headerSize + dataSize > qint64(blocksSize))
        return;
    const uchar* data = record + headerSize;
    const qint64 size = dataSize;

    struct DataSet {
        int record;
        int number;
        QByteArray bytes;
    };
    std::vector<DataSet> sets;
    bool utf8 = false;
    // A dataset starts with five bytes: 0x1C, record, number and a two-byte length. pos moves past
    // them and then past the data.
    for (qint64 pos = 0; pos + 5 <= size;) {
        if (data[pos] != 0x1C)
            break; // the rest is padding or damage
        const int rec = data[pos + 1];
        const int number = data[pos + 2];
        qint64 length = data[pos + 3] << 8 | data[pos + 4];
        pos += 5;
        if (length & 0x8000) {
            // Extended length: the next (length & 0x7fff) bytes hold the length.
            const int lengthBytes = int(length & 0x7fff);
            // At most four length bytes are accepted, so the value always fits the 64-bit
            // variable. A length of 0x8004 followed by 00 01 00 00 means 65536 bytes.
            if (lengthBytes > 4 || pos + lengthBytes > size)
                break;
            length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = length << 8 | data[pos + i];
            pos += lengthBytes;
        }
        if (length > size - pos)
            break;
        const QByteArray bytes(reinterpret_cast<const char*>(data + pos), qsizetype(length));
        pos += length;
        if (rec == 1 && number == 90 && bytes.startsWith("\x1b%G"))
            utf8 = true; // the envelope declares UTF-8
        sets.push_back({rec, number, bytes});
    }

    // The texts wait for this second loop because the character set declaration must be known
    // first, wherever it stands in the block. Of the other records only dataset 8:10 becomes an
    // entry.
    for (const DataSet& set : sets) {
        if (set.record != 2 && !(set.record == 8 && set.number == 10))
            continue;
        QString text;
        if (set.record == 2 && set.number == 0 && set.bytes.size() == 2) {
            // The record version is a binary number, not text: the bytes 00 04 become "4". With
            // any other size it is treated as text.
            text = QString::number(uchar(set.bytes[0]) << 8 | uchar(set.bytes[1]));
        } else {
            QByteArray bytes = set.bytes;
            const qsizetype zero = bytes.indexOf('\0');
            if (zero >= 0)
                bytes.truncate(zero);
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString asUtf8 = decoder.decode(bytes);
            // Declared UTF-8 is used even if it contains faults, which then appear as replacement
            // characters. Without a declaration, invalid UTF-8 is read as Windows-1252.
            text = trimmed(utf8 || !decoder.hasError() ? asUtf8 : decodeWindows1252(bytes));
        }
        const IptcField* field = iptcField(set.record, set.number);
        QString name;
        if (field) {
            name = QString::fromLatin1(field->name);
        } else {
            name = QString::fromStdString(
                Exiv2::IptcDataSets::dataSetName(uint16_t(set.number), uint16_t(set.record)));
        }
        // Repeated datasets (keywords) become one entry.
        auto same = std::find_if(m_iptcEntries.begin(), m_iptcEntries.end(),
                                 [&](const MetadataEntry& e) { return e.name == name; });
        if (same != m_iptcEntries.end()) {
            same->text += QStringLiteral(", ") + text;
            same->value = same->text;
            continue;
        }
        MetadataEntry entry;
        entry.kind = 0;
        entry.name = name;
        entry.label = field ? QString::fromUtf8(field->label) : name;
        entry.text = text;
        entry.value = text;
        m_iptcEntries.push_back(std::move(entry));
    }
}

// Decodes on each call from the stored segment, whose first four bytes are marker and length.
// Unlike the EXIF and IPTC texts, the comment keeps its blanks and line breaks.
QString ImageMetadata::commentText() const {
    if (m_comment.size() <= 4)
        return {};
    QByteArray bytes = m_comment.mid(4);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? decodeWindows1252(bytes) : text;
}

QString ImageMetadata::exifValue(const QString& tagName) const {
    // Two passes over the entries, so that a standard tag wins even if a maker-note tag of the
    // same name stands before it.
    for (int kind = 0; kind <= 1; ++kind)
        for (const MetadataEntry& e : m_exifEntries)
            if (e.kind == kind && e.name.compare(tagName, Qt::CaseInsensitive) == 0)
                return e.text;
    return {};
}

// The name must match exactly, including case. A field that is present but empty returns its empty
// text, not def.
QString ImageMetadata::iptcValue(const QString& fieldName, const QString& def) const {
    for (const MetadataEntry& e : m_iptcEntries)
        if (e.name == fieldName)
            return e.text;
    return def;
}

// The two values are handled independently: if one cannot be written the result is false, but the
// other has still been changed.
bool ImageMetadata::patchExifSize(int width, int height) {
    bool all = true;
    auto patch = [&](SizeField& field, int value) {
        const int bytes = field.isLong ? 4 : 2;
        // Refuses an absent field (offset -1), a negative size and a value too large for its type:
        // 70000 fits a LONG but not a SHORT. The segment never changes its length, so the recorded
        // offsets stay valid for another call.
        if (field.offset < 0 || field.offset + bytes > m_exif.size() || value < 0 ||
            (!field.isLong && value > 0xFFFF)) {
            all = false;
            return;
        }
        // The non-const data() detaches the byte array first, so copies of the segment taken
        // earlier keep the old size.
        writeUnsigned(reinterpret_cast<uchar*>(m_exif.data()) + field.offset, bytes,
                      field.bigEndian, quint32(value));
        field.value = quint32(value);
    };
    patch(m_widthField, width);
    patch(m_heightField, height);
    return all;
}

} // namespace tessarin
