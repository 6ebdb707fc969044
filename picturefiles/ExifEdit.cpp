#include "picturefiles/ExifEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessarin {

namespace {

constexpr qsizetype kTiffStart = 10; // marker, length, "Exif\0\0"
// Tag (2 bytes), type (2), count (4), then a 4-byte field with the values themselves or their
// offset.
constexpr qint64 kEntrySize = 12;

constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kExifIfd = 0x8769;
constexpr quint16 kGpsIfd = 0x8825;
constexpr quint16 kInteropIfd = 0xA005;
constexpr quint16 kStripOffsets = 0x0111;
constexpr quint16 kStripByteCounts = 0x0117;
constexpr quint16 kThumbnailOffset = 0x0201;
constexpr quint16 kThumbnailLength = 0x0202;
// A thumbnail stored in strips has few of them; more is damage, not a picture.
constexpr quint32 kMaxStrips = 4096;

// An unknown type gives 0, so read() records no outside data for such an entry.
quint32 typeSize(quint16 type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

struct Entry {
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;
    qint64 at = 0; // of the entry
    // Where its values stand outside the entry; dataFirst < 0 when inside it, or when
    // they would lie outside the structure.
    qint64 dataFirst = -1;
    // One past the last byte, the half-open form mark() expects.
    qint64 dataLast = -1;
};

// While ok is false, entries is empty, so find() gives null and markIfd() does nothing.
struct Ifd {
    bool ok = false;
    qint64 at = 0;
    quint16 count = 0;
    std::vector<Entry> entries;
    // Position of the 4-byte link to the next directory; next is the value read there. A directory
    // at 8 with 3 entries has it at 8 + 2 + 36 = 46 and ends at 50.
    qint64 nextAt = 0;
    quint32 next = 0;

    // The first entry wins when a tag occurs twice. The pointer leads into entries, so it is good
    // only as long as this Ifd is.
    const Entry* find(quint16 tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
};

// The TIFF structure inside the segment; every read is checked against its size.
class Structure {
public:
    Structure(uchar* data, qint64 size) : m_data(data), m_size(size) {}

    // Has to succeed before any other access, since it sets the byte order they all use. The
    // number 42 stands as 2A 00 after "II" and as 00 2A after "MM".
    bool readHeader() {
        if (m_size < 8)
            return false;
        if (m_data[0] == 'I' && m_data[1] == 'I')
            m_big = false;
        else if (m_data[0] == 'M' && m_data[1] == 'M')
            m_big = true;
        else
            return false;
        return u16(2) == 42;
    }

    qint64 size() const { return m_size; }

    // The accessors from here to put32() do not test the position themselves; callers pass only
    // positions already known to lie inside the structure.
    quint32 u16(qint64 at) const {
        const uchar* p = m_data + at;
        return m_big ? quint32(p[0]) << 8 | p[1] : quint32(p[1]) << 8 | p[0];
    }
    quint32 u32(qint64 at) const {
        const uchar* p = m_data + at;
        return m_big ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                     : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
    }
    void put16(qint64 at, quint32 v) {
        uchar* p = m_data + at;
        p[m_big ? 0 : 1] = uchar(v >> 8);
        p[m_big ? 1 : 0] = uchar(v);
    }
    void put32(qint64 at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            m_data[at + (m_big ? 3 - i : i)] = uchar(v >> (8 * i));
    }

    // The result has ok set only when the count, all entries and the link fit. The sums are done
    // in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    Ifd read(quint32 offset) const {
        Ifd ifd;
        if (offset < 8 || qint64(offset) + 2 > m_size)
            return ifd;
        ifd.at = offset;
        ifd.count = quint16(u16(offset));
        ifd.nextAt = qint64(offset) + 2 + kEntrySize * ifd.count;
        if (ifd.nextAt + 4 > m_size)
            return ifd;
        ifd.next = u32(ifd.nextAt);
        for (quint16 i = 0; i < ifd.count; ++i) {
            Entry e;
            e.at = qint64(offset) + 2 + kEntrySize * i;
            e.tag = quint16(u16(e.at));
            e.type = quint16(u16(e.at + 2));
            e.count = u32(e.at + 4);
            const qint64 bytes = qint64(typeSize(e.type)) * e.count;
            // Two SHORTs (4 bytes) still fit in the entry; three (6 bytes) stand elsewhere and the
            // field holds their offset.
            if (bytes > 4) {
                const qint64 first = u32(e.at + 8);
                if (first + bytes <= m_size) {
                    e.dataFirst = first;
                    e.dataLast = first + bytes;
                }
            }
            ifd.entries.push_back(e);
        }
        ifd.ok = true;
        return ifd;
    }

    // The value at index i of an entry of SHORT or LONG values; -1 when unreadable.
    qint64 value(const Entry& e, quint32 i) const {
        // Inline SHORTs stand at at + 8 and at + 10. Values that should be outside but did not fit
        // the structure end up as -1 here.
        const quint32 size = typeSize(e.type);
        if ((e.type != 3 && e.type != 4) || i >= e.count)
            return -1;
        const qint64 at = e.dataFirst >= 0              ? e.dataFirst + qint64(i) * size
                          : qint64(size) * e.count <= 4 ? e.at + 8 + qint64(i) * size
                                                        : -1;
        if (at < 0 || at + size > m_size)
            return -1;
        return size == 2 ? u16(at) : u32(at);
    }

    // An IFD's pointer entry (LONG or IFD, count 1) read as a directory.
    Ifd child(const Ifd& parent, quint16 tag) const {
        const Entry* e = parent.find(tag);
        if (!e || e->count != 1 || (e->type != 4 && e->type != 13))
            return Ifd();
        return read(u32(e->at + 8));
    }

private:
    // Borrowed from the caller's buffer, which must not be reallocated while this object is in
    // use.
    uchar* m_data;
    qint64 m_size;
    bool m_big = false;
};

// Unknown bytes are neither zeroed nor cut, as nothing tells whose they are.
enum Mark : char { Unknown = 0, Removed = 1, Kept = 2 };

// Covers first up to but not including last, clipped to the map. Kept beats Removed whichever
// comes first, so a shared byte survives.
void mark(std::vector<char>& marks, qint64 first, qint64 last, Mark m) {
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, qint64(marks.size()));
    for (qint64 i = first; i < last; ++i)
        if (m == Kept || marks[size_t(i)] != Kept)
            marks[size_t(i)] = m;
}

// The directory, and the values its entries keep outside it.
void markIfd(std::vector<char>& marks, const Ifd& ifd, Mark m) {
    if (!ifd.ok)
        return;
    mark(marks, ifd.at, ifd.nextAt + 4, m);
    for (const Entry& e : ifd.entries)
        if (e.dataFirst >= 0)
            mark(marks, e.dataFirst, e.dataLast, m);
}

// The thumbnail picture IFD1 points at: one JPEG stream, or strips.
void markThumbnailData(std::vector<char>& marks, const Structure& tiff, const Ifd& ifd) {
    const Entry* offset = ifd.find(kThumbnailOffset);
    const Entry* length = ifd.find(kThumbnailLength);
    if (offset && length) {
        const qint64 first = tiff.value(*offset, 0);
        const qint64 bytes = tiff.value(*length, 0);
        if (first >= 0 && bytes > 0 && first + bytes <= tiff.size())
            mark(marks, first, first + bytes, Removed);
    }
    const Entry* strips = ifd.find(kStripOffsets);
    const Entry* counts = ifd.find(kStripByteCounts);
    // A count list shorter than the strip list makes value() return -1 for the rest, and those
    // strips are skipped.
    if (strips && counts && strips->count <= kMaxStrips) {
        for (quint32 i = 0; i < strips->count; ++i) {
            const qint64 first = tiff.value(*strips, i);
            const qint64 bytes = tiff.value(*counts, i);
            if (first >= 0 && bytes > 0 && first + bytes <= tiff.size())
                mark(marks, first, first + bytes, Removed);
        }
    }
}

// The directories that stay, read afresh from the structure as it stands now.
struct Staying {
    Ifd ifd0;
    Ifd exif;
    Ifd interop;
    Ifd gps;

    static Staying read(const Structure& tiff) {
        Staying k;
        k.ifd0 = tiff.read(tiff.u32(4));
        if (!k.ifd0.ok)
            return k;
        k.exif = tiff.child(k.ifd0, kExifIfd);
        k.interop = k.exif.ok ? tiff.child(k.exif, kInteropIfd) : Ifd();
        k.gps = tiff.child(k.ifd0, kGpsIfd);
        return k;
    }
    // The bytes everything here uses: header, directories and their values.
    std::vector<char> marks(qint64 size) const {
        std::vector<char> m(size_t(size), Unknown);
        mark(m, 0, 8, Mark::Kept);
        for (const Ifd* d : {&ifd0, &exif, &interop, &gps})
            markIfd(m, *d, Mark::Kept);
        return m;
    }
};

// Takes one entry out of its directory: the entries after it move up by one, the
// directory ends 12 bytes earlier, and the space it leaves is zeros.
void unlinkEntry(Structure& tiff, uchar* bytes, const Ifd& ifd, const Entry& entry) {
    const qint64 end = ifd.nextAt + 4;
    std::memmove(bytes + entry.at, bytes + entry.at + kEntrySize,
                 size_t(end - entry.at - kEntrySize));
    std::memset(bytes + end - kEntrySize, 0, size_t(kEntrySize));
    tiff.put16(ifd.at, ifd.count - 1u);
}

// Unlinks the entry of a tag from IFD0 when it is there; true when it was.
bool unlinkFromIfd0(Structure& tiff, uchar* bytes, quint16 tag) {
    const Ifd ifd0 = tiff.read(tiff.u32(4));
    const Entry* e = ifd0.ok ? ifd0.find(tag) : nullptr;
    if (!e)
        return false;
    unlinkEntry(tiff, bytes, ifd0, *e);
    return true;
}

constexpr quint16 kSubIfds = 0x014A;
constexpr quint16 kMakerNote = 0x927C;
// More preview directories than this is damage.
constexpr quint32 kMaxSubIfds = 16;
// Each pass takes one JPEG stream away; a structure holding more than this many is
// left with its last ones zeroed where they stand.
constexpr int kMaxPasses = 64;

// Takes a tag's entry out of IFD0 and the EXIF directory, its values zeros where nothing
// that stays shares them. A pointer to a directory is never taken this way.
void unlinkTag(Structure& tiff, uchar* bytes, quint16 tag, std::vector<char>& removed) {
    if (tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd)
        return;
    for (int which = 0; which < 2; ++which) {
        const Staying now = Staying::read(tiff);
        const Ifd& dir = which == 0 ? now.ifd0 : now.exif;
        const Entry* e = dir.ok ? dir.find(tag) : nullptr;
        if (!e)
            continue;
        const Entry gone = *e;
        unlinkEntry(tiff, bytes, dir, gone);
        if (gone.dataFirst < 0)
            continue;
        const std::vector<char> keptMarks = Staying::read(tiff).marks(tiff.size());
        for (qint64 i = gone.dataFirst; i < gone.dataLast; ++i)
            if (keptMarks[size_t(i)] != Mark::Kept) {
                bytes[i] = 0;
                removed[size_t(i)] = 1;
            }
    }
}

qint64 findStartOfImage(const uchar* bytes, qint64 from, qint64 size) {
    for (qint64 i = std::max<qint64>(from, 0); i + 3 <= size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF)
            return i;
    return -1;
}

// Every JPEG stream left in the structure goes: the entry that holds it is unlinked, or,
// in bytes no entry names, the stream becomes zeros and the maker note goes.
void removeEmbeddedStreams(Structure& tiff, uchar* bytes, std::vector<char>& removed) {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const qint64 at = findStartOfImage(bytes, 8, tiff.size());
        if (at < 0)
            return;
        const Staying kept = Staying::read(tiff);
        if (!kept.ifd0.ok)
            return;
        const Ifd* owner = nullptr;
        const Entry* holder = nullptr;
        for (const Ifd* d : {&kept.ifd0, &kept.exif, &kept.interop, &kept.gps}) {
            if (!d->ok)
                continue;
            for (const Entry& e : d->entries) {
                const bool inValues = e.dataFirst >= 0 && e.dataFirst <= at && at < e.dataLast;
                const bool inEntry = e.at <= at && at < e.at + kEntrySize;
                if (inValues || inEntry) {
                    owner = d;
                    holder = &e;
                }
            }
            if (holder)
                break;
        }
        if (!holder) {
            // Bytes no directory names: only a maker note can point at them.
            for (const Ifd* d : {&kept.exif, &kept.ifd0})
                if (const Entry* e = d->ok ? d->find(kMakerNote) : nullptr) {
                    owner = d;
                    holder = e;
                    break;
                }
            qint64 end = at + 2;
            while (end + 1 < tiff.size() && !(bytes[end] == 0xFF && bytes[end + 1] == 0xD9))
                ++end;
            end = std::min(end + 2, tiff.size());
            const std::vector<char> keptMarks = kept.marks(tiff.size());
            bool zeroed = false;
            for (qint64 i = at; i < end; ++i)
                if (keptMarks[size_t(i)] != Mark::Kept) {
                    bytes[i] = 0;
                    removed[size_t(i)] = 1;
                    zeroed = true;
                }
            if (!zeroed) {
                // Inside what stays (a directory): the marker alone is broken.
                bytes[at] = 0;
                removed[size_t(at)] = 1;
            }
        }
        if (holder) {
            const Entry gone = *holder;
            const Ifd dir = *owner;
            unlinkEntry(tiff, bytes, dir, gone);
            if (gone.dataFirst >= 0) {
                const std::vector<char> keptMarks = Staying::read(tiff).marks(tiff.size());
                for (qint64 i = gone.dataFirst; i < gone.dataLast; ++i)
                    if (keptMarks[size_t(i)] != Mark::Kept) {
                        bytes[i] = 0;
                        removed[size_t(i)] = 1;
                    }
            }
        }
    }
    // Past the passes: whatever streams are left lose their markers.
    for (qint64 at = findStartOfImage(bytes, 8, tiff.size()); at >= 0;
         at = findStartOfImage(bytes, at + 1, tiff.size()))
        bytes[at] = 0;
}

} // namespace

QByteArray ExifEdit::edited(const QByteArray& segment, const Changes& changes) {
    if (segment.size() < kTiffStart + 8 || uchar(segment[0]) != 0xFF || uchar(segment[1]) != 0xE1 ||
        std::memcmp(segment.constData() + 4, "Exif\0", 5) != 0)
        return segment;
    QByteArray out = segment;
    Structure tiff(reinterpret_cast<uchar*>(out.data()) + kTiffStart, out.size() - kTiffStart);
    if (!tiff.readHeader())
        return segment;
    const Ifd ifd0 = tiff.read(tiff.u32(4));
    if (!ifd0.ok)
        return segment;
    const Ifd exif = tiff.child(ifd0, kExifIfd);
    const Ifd interop = exif.ok ? tiff.child(exif, kInteropIfd) : Ifd();
    const Ifd gps = tiff.child(ifd0, kGpsIfd);
    const bool removeThumbnail = changes.removeThumbnail && ifd0.next != 0;
    const Ifd ifd1 = removeThumbnail ? tiff.read(ifd0.next) : Ifd();
    const bool removeGps = changes.removeGps && ifd0.find(kGpsIfd);
    // The preview directories IFD0 names.
    std::vector<Ifd> previews;
    if (changes.removePreviews) {
        if (const Entry* sub = ifd0.find(kSubIfds); sub && sub->count <= kMaxSubIfds)
            for (quint32 i = 0; i < sub->count; ++i)
                if (const qint64 offset = tiff.value(*sub, i); offset > 0)
                    previews.push_back(tiff.read(quint32(offset)));
    }

    // Which bytes go: those of what is removed that nothing kept shares.
    std::vector<char> marks(size_t(tiff.size()), Unknown);
    if (removeThumbnail) {
        markIfd(marks, ifd1, Removed);
        if (ifd1.ok)
            markThumbnailData(marks, tiff, ifd1);
    }
    for (const Ifd& preview : previews) {
        markIfd(marks, preview, Removed);
        if (preview.ok)
            markThumbnailData(marks, tiff, preview);
    }
    if (changes.removePreviews && ifd0.find(kThumbnailOffset) && ifd0.find(kThumbnailLength))
        markThumbnailData(marks, tiff, ifd0);
    if (removeGps)
        markIfd(marks, gps, Removed);
    mark(marks, 0, 8, Kept);
    markIfd(marks, ifd0, Kept);
    markIfd(marks, exif, Kept);
    markIfd(marks, interop, Kept);
    if (!removeGps)
        markIfd(marks, gps, Kept);
    uchar* bytes = reinterpret_cast<uchar*>(out.data()) + kTiffStart;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i] == Removed)
            bytes[i] = 0;

    // IFD0 itself: its entries and link change in place.
    if (changes.upright) {
        const Entry* orientation = ifd0.find(kOrientation);
        if (orientation && orientation->type == 3 && orientation->count >= 1)
            tiff.put16(orientation->at + 8, 1);
    }
    if (removeThumbnail)
        tiff.put32(ifd0.nextAt, 0);
    if (removeGps)
        unlinkFromIfd0(tiff, bytes, kGpsIfd);
    std::vector<char> removed(marks.size(), 0);
    for (size_t i = 0; i < marks.size(); ++i)
        removed[i] = marks[i] == Removed;
    for (const quint16 tag : changes.removeTags)
        unlinkTag(tiff, bytes, tag, removed);
    if (changes.removePreviews) {
        for (const quint16 tag : {kSubIfds, kThumbnailOffset, kThumbnailLength})
            unlinkFromIfd0(tiff, bytes, tag);
        removeEmbeddedStreams(tiff, bytes, removed);
    }

    // Cut the tail when all of it went.
    const std::vector<char> keptMarks = Staying::read(tiff).marks(tiff.size());
    qint64 cut = tiff.size();
    while (cut > 8 && removed[size_t(cut - 1)] && keptMarks[size_t(cut - 1)] != Mark::Kept)
        --cut;
    if (cut < tiff.size()) {
        out.truncate(kTiffStart + cut);
        const qsizetype length = out.size() - 2;
        out[2] = char(length >> 8);
        out[3] = char(length & 0xFF);
    }
    return out;
}

} // namespace tessarin
