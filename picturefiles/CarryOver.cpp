/*
 * Puts a source picture's EXIF, XMP, IPTC and comment data in front of a newly encoded JPEG, and
 * hands out the EXIF and XMP alone for other containers. Each kind of data runs through its own
 * chain: cut by the policy, made to agree with the new size and upright position, then given the
 * caller's rights. carryOverMetadata joins the results with the encoder's data, whose own header
 * segments encoderDataStart has skipped. The functions work on byte arrays and leave the source
 * metadata unchanged; only CarryOverMetadata reads and replaces a file.
 */
#include "picturefiles/CarryOver.h"

#include <algorithm>
#include <cstring>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/ExifEdit.h"
#include "picturefiles/XmpPacket.h"

namespace tessarin {

namespace {

constexpr uchar kMarkerPrefix = 0xFF;
constexpr uchar kStartOfImage = 0xD8;
// The segments an encoder may put in front of its tables, in the order in which they
// are looked for: JFIF, EXIF, IPTC, comment.
constexpr uchar kSkippedMarkers[] = {0xE0, 0xE1, 0xED, 0xFE};

// A segment's 16-bit length counts its own two bytes, which leaves 65533 for the payload.
constexpr qsizetype kMaxSegmentPayload = 65535 - 2;
// For this and the next three, sizeof takes in the closing NUL, which is part of the signature in
// the file.
constexpr char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";             // + NUL
constexpr char kExtensionHeader[] = "http://ns.adobe.com/xmp/extension/"; // + NUL
constexpr char kIccHeader[] = "ICC_PROFILE";                              // + NUL
constexpr char kPhotoshop[] = "Photoshop 3.0";                            // + NUL
// Photoshop's thumbnail resources (the old and the current form).
constexpr quint16 kThumbnailResources[] = {1033, 1036};

// The payload must not exceed kMaxSegmentPayload, since the length has to fit two bytes. 14 bytes
// of payload give the length 16, stored as 00 10.
QByteArray segment(uchar marker, const QByteArray& payload) {
    const qsizetype length = payload.size() + 2;
    QByteArray out;
    out.reserve(length + 2);
    out.append(char(kMarkerPrefix));
    out.append(char(marker));
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(payload);
    return out;
}

QByteArray bigEndian32(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (24 - 8 * i));
    return out;
}

// The XMP segments of the carry-over: the standard packet, then the extension in chunks
// that each name it and say where they stand in it.
// The XMP edits of a policy, beside the ones every carry-over makes.
void addPolicy(XmpPacket::Changes& changes, MetadataPolicy policy) {
    // Only ever switched on here, so a removeGps the caller asked for holds under Keep as well.
    if (policy != MetadataPolicy::Keep)
        changes.removeGps = true;
    changes.removePersonal = policy == MetadataPolicy::WithoutPersonalData;
    changes.onlyRights = policy == MetadataPolicy::OnlyRights;
}

// The extension is edited before the packet, because the packet must name the extension by the MD5
// of its final bytes or lose its link to it. Empty when no packet can be written.
QByteArray xmpSegments(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                       const RightsValues* rights, MetadataPolicy policy) {
    // Without a standard packet an extension is not looked at; only given rights can then produce
    // XMP.
    if (metadata.xmpPacket().isEmpty()) {
        const QByteArray packet = rights ? xmpWithRights(QByteArray(), *rights) : QByteArray();
        if (packet.isEmpty() || packet.size() + qsizetype(sizeof kXmpHeader) > kMaxSegmentPayload)
            return QByteArray();
        return segment(0xE1, QByteArray(kXmpHeader, sizeof kXmpHeader) + packet);
    }
    XmpPacket::Changes changes;
    changes.upright = true;
    changes.size = newSize;
    changes.removeGps = removeGps;
    changes.removePictures = true;
    addPolicy(changes, policy);

    QByteArray extension;
    if (!metadata.extendedXmp().isEmpty())
        extension = XmpPacket::edited(metadata.extendedXmp(), changes);
    // Empty here means there was no extension or its editing gave nothing. The packet must then
    // not point to one.
    if (extension.isEmpty()) {
        changes.removeExtendedLink = true;
    } else if (extension != metadata.extendedXmp()) {
        // The extension's name is the MD5 of its bytes: an edited one is named anew.
        changes.newGuid =
            QCryptographicHash::hash(extension, QCryptographicHash::Md5).toHex().toUpper();
    }
    QByteArray packet = XmpPacket::edited(metadata.xmpPacket(), changes);
    if (rights && !packet.isEmpty())
        packet = xmpWithRights(packet, *rights);
    const QByteArray header(kXmpHeader, sizeof kXmpHeader);
    // The extension goes together with a packet that does not fit, as its chunks are found only
    // through the packet's link.
    if (packet.isEmpty() || packet.size() + header.size() > kMaxSegmentPayload)
        return QByteArray();
    QByteArray out = segment(0xE1, header + packet);
    if (!extension.isEmpty()) {
        // An unedited extension keeps the name the packet already states.
        const QByteArray guid =
            changes.newGuid.isEmpty() ? XmpPacket::extendedGuid(packet) : changes.newGuid;
        const QByteArray prefix = QByteArray(kExtensionHeader, sizeof kExtensionHeader) + guid +
                                  bigEndian32(quint32(extension.size()));
        // Room is left for the chunk's 4-byte offset. With a 32-character name the prefix is 35 +
        // 32 + 4 = 71 bytes and a chunk 65458, so an extension of 100000 bytes gives chunks at 0
        // and 65458.
        const qsizetype chunk = kMaxSegmentPayload - prefix.size() - 4;
        for (qsizetype at = 0; at < extension.size(); at += chunk)
            out += segment(0xE1, prefix + bigEndian32(quint32(at)) + extension.mid(at, chunk));
    }
    return out;
}

bool startsWithStartOfImage(const QByteArray& bytes) {
    return bytes.size() >= 2 && uchar(bytes[0]) == kMarkerPrefix &&
           uchar(bytes[1]) == kStartOfImage;
}

// Position behind the encoder's own header segments.
qsizetype encoderDataStart(const QByteArray& jpeg) {
    qsizetype pos = 2;
    // One pass, so each marker is skipped at most once and only in this order. With a comment
    // ahead of APP0, the comment is skipped and the APP0 stays in the copied data.
    for (const uchar marker : kSkippedMarkers) {
        if (pos + 4 > jpeg.size() || uchar(jpeg[pos]) != kMarkerPrefix ||
            uchar(jpeg[pos + 1]) != marker)
            continue;
        // The length leaves out the two marker bytes: a JFIF segment stating 16 moves pos by 18.
        // Below 2 it could not even cover itself.
        const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            throw Error(ErrorKind::Damaged,
                        QStringLiteral("The JPEG data is damaged: a header segment runs past "
                                       "the end of the file"));
        pos += 2 + length;
    }
    return pos;
}

} // namespace

QByteArray standardJfifHeader() {
    // Behind the version 1, 2 comes the unit 1 (dots per inch), then each density as 1, 44, which
    // is 256 + 44 = 300.
    static const char header[] = {'\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0,
                                  1,      2,      1, 1,  44,  1,   44,  0,   0};
    return QByteArray(header, sizeof(header));
}

QByteArray carriedHeaderSegment(const QByteArray& app0) {
    // Marker, length, "JFIF\0", version (2), units, densities (2 + 2), thumbnail size
    // (1 + 1): the 18 bytes of a JFIF header without its thumbnail.
    constexpr qsizetype kJfifHeader = 18;
    // The size is tested first, so the marker, signature and thumbnail bytes read below are there.
    if (app0.size() < kJfifHeader || uchar(app0[1]) != 0xE0 ||
        std::memcmp(app0.constData() + 4, "JFIF\0", 5) != 0)
        return standardJfifHeader();
    if (app0.size() == kJfifHeader && app0[16] == 0 && app0[17] == 0)
        return app0;
    // Version and densities survive. The length has to shrink to 16 along with the data, or a
    // reader would skip into the next segment.
    QByteArray header = app0.left(kJfifHeader);
    header[2] = 0;
    header[3] = char(kJfifHeader - 2);
    header[16] = header[17] = 0;
    return header;
}

QByteArray carryOverMetadata(const QByteArray& jpeg, const ImageMetadata& metadata, QSize newSize,
                             bool removeGps, const RightsValues* rights, MetadataPolicy policy,
                             bool completeExif) {
    if (!startsWithStartOfImage(jpeg))
        throw Error(ErrorKind::Damaged,
                    QStringLiteral("The data to carry metadata into is not a JPEG file"));
    // Done before the metadata is prepared, so a damaged JPEG raises its Error early.
    const qsizetype dataStart = encoderDataStart(jpeg);

    const QByteArray exif =
        carriedExifSegment(metadata, newSize, removeGps, rights, policy, completeExif);
    const QByteArray xmp = xmpSegments(metadata, newSize, removeGps, rights, policy);
    // The thumbnails go under every policy; the cut comes next and the rights last, so that the
    // cut does not act on rights the caller gives.
    QByteArray iptc = withoutThumbnailResources(metadata.iptcSegment());
    if (policy == MetadataPolicy::WithoutPersonalData)
        iptc = iptcCut(iptc, IptcCut::Places);
    else if (policy == MetadataPolicy::OnlyRights)
        iptc = iptcCut(iptc, IptcCut::AllButRights);
    if (rights)
        iptc = iptcWithRights(iptc, *rights);
    const QByteArray comment =
        policy == MetadataPolicy::OnlyRights ? QByteArray() : metadata.commentSegment();

    QByteArray out;
    // An upper bound for all parts, 18 being the size of the JFIF header, so the appends need no
    // new allocation and the buffer advised on below stays the one in use.
    out.reserve(jpeg.size() - dataStart + 2 + exif.size() + 18 + xmp.size() + iptc.size() +
                metadata.commentSegment().size() + 18);
    BitmapMemory::adviseLargePages(out.data(), out.capacity());
    out.append(jpeg.constData(), 2);
    // EXIF and JFIF headers take the same place right behind the start of image, so just one of
    // them is written.
    if (!exif.isEmpty())
        out.append(exif);
    else
        out.append(carriedHeaderSegment(metadata.app0Segment()));
    out.append(xmp);
    out.append(iptc);
    out.append(comment);
    out.append(jpeg.constData() + dataStart, jpeg.size() - dataStart);
    return out;
}

void CarryOverMetadata(const ImageMetadata* metadata, const QString& target, QSize newSize,
                       bool removeGps) {
    if (!metadata)
        return;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(ErrorKind::NotReadable,
                    QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(target)));
    const QByteArray jpeg = file.readAll();
    file.close();
    // Tested here as well as in carryOverMetadata so that the message can name the file.
    if (!startsWithStartOfImage(jpeg))
        throw Error(ErrorKind::Damaged,
                    QStringLiteral("%1 is not a JPEG file").arg(QDir::toNativeSeparators(target)));
    // The new content is complete before the target is replaced; an Error on the way leaves the
    // old file in place.
    writeFileAtomically(target, carryOverMetadata(jpeg, *metadata, newSize, removeGps));
}

namespace {

// Under the policy "only the rights": the source's Artist and Copyright in EXIF data of their
// own, empty when it states neither.
QByteArray rightsOnlyExif(const ImageMetadata& metadata, QSize newSize) {
    // Starts from an empty structure instead of cutting the source's, so no other tag can slip
    // through.
    RightsValues source;
    source.creator = metadata.exifValue(QStringLiteral("Artist"));
    source.copyright = metadata.exifValue(QStringLiteral("Copyright"));
    const QByteArray tiff = exifWithRights(QByteArray(), source, newSize);
    return tiff.isEmpty() ? QByteArray() : segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

} // namespace

// Works in a fixed order: patch the size, edit, rebuild for OnlyRights, complete, add rights. Each
// step takes the segment the one before left, and an empty one passes through until a step creates
// data.
QByteArray carriedExifSegment(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                              const RightsValues* rights, MetadataPolicy policy,
                              bool completeExif) {
    // Changed in the parameter itself, because both edits below read it.
    if (policy != MetadataPolicy::Keep)
        removeGps = true;
    // Under OnlyRights the start is empty, which skips the size patch and the first edit.
    QByteArray exif = policy == MetadataPolicy::OnlyRights ? QByteArray() : metadata.exifSegment();
    // Data that records no size, or already the right one, is not patched.
    if (!exif.isEmpty() && metadata.exifWidth() > 0 && metadata.exifHeight() > 0 &&
        (metadata.exifWidth() != newSize.width() || metadata.exifHeight() != newSize.height())) {
        // The slot stays as it was loaded; only the copy written out gets the new size.
        ImageMetadata patched = metadata;
        patched.patchExifSize(newSize.width(), newSize.height());
        exif = patched.exifSegment();
    }
    if (!exif.isEmpty()) {
        ExifEdit::Changes changes;
        changes.upright = true;
        changes.removeThumbnail = true;
        changes.removeGps = removeGps;
        changes.removePreviews = true;
        if (policy == MetadataPolicy::WithoutPersonalData)
            changes.removeTags = {0xA431, 0xA435, 0xA430, 0xA420, 0x927C, 0xC62F};
        exif = ExifEdit::edited(exif, changes);
    }
    // rightsOnlyExif runs only when the source had EXIF; otherwise just rights from the caller can
    // create some.
    if (policy == MetadataPolicy::OnlyRights && metadata.hasExif())
        exif = rightsOnlyExif(metadata, newSize);
    constexpr qsizetype exifHeader = 2 + 2 + 6; // marker, length, "Exif\0\0"
    // Completion works on the bare TIFF structure, so the 10 header bytes come off and go back on
    // only if something changed. Empty EXIF is not completed.
    if (completeExif && exif.size() > exifHeader) {
        const QByteArray tiff = exif.mid(exifHeader);
        const QByteArray completed = exifCompletedForJpeg(tiff, newSize);
        if (completed != tiff)
            exif = segment(0xE1, QByteArray("Exif\0\0", 6) + completed);
    }
    if (rights) {
        constexpr qsizetype header = exifHeader;
        const QByteArray tiff = exif.size() > header ? exif.mid(header) : QByteArray();
        const QByteArray written = exifWithRights(tiff, *rights, newSize);
        // When the rights change nothing, the segment stays byte for byte as it was.
        if (written != tiff) {
            exif = segment(0xE1, QByteArray("Exif\0\0", 6) + written);
            // Written anew: what was left out stays out.
            ExifEdit::Changes changes;
            changes.removeThumbnail = true;
            changes.removePreviews = true;
            changes.removeGps = removeGps;
            exif = ExifEdit::edited(exif, changes);
        }
    }
    return exif;
}

QByteArray carriedExif(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                       const RightsValues* rights, MetadataPolicy policy) {
    constexpr qsizetype header = 2 + 2 + 6; // marker, length, "Exif\0\0"
    // Called without completeExif, so the data is not filled up to what a JPEG file needs.
    const QByteArray segment = carriedExifSegment(metadata, newSize, removeGps, rights, policy);
    return segment.size() > header ? segment.mid(header) : QByteArray();
}

// Unlike xmpSegments this has no size limit, as the packet is not split into JPEG segments.
QByteArray carriedXmp(const ImageMetadata& metadata, QSize newSize, bool removeGps,
                      const RightsValues* rights, MetadataPolicy policy) {
    if (metadata.xmpPacket().isEmpty())
        return rights ? xmpWithRights(QByteArray(), *rights) : QByteArray();
    XmpPacket::Changes changes;
    changes.upright = true;
    changes.size = newSize;
    changes.removeGps = removeGps;
    changes.removePictures = true;
    addPolicy(changes, policy);
    // Joined before the editing, so the changes cover both parts at once and no extension name or
    // link has to be set.
    const QByteArray whole = XmpPacket::merged(metadata.xmpPacket(), metadata.extendedXmp());
    const QByteArray edited = whole.isEmpty() ? QByteArray() : XmpPacket::edited(whole, changes);
    // Rights are not added when merging or editing gave nothing; the result then stays empty.
    return rights && !edited.isEmpty() ? xmpWithRights(edited, *rights) : edited;
}

QByteArray insertIccProfile(const QByteArray& jpeg, const QByteArray& profile) {
    if (profile.isEmpty() || !startsWithStartOfImage(jpeg))
        return jpeg;
    // Behind the leading APP0 and APP1 segments.
    qsizetype pos = 2;
    // A segment with a bad length ends the walk without an Error, and the profile goes in ahead of
    // it.
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == kMarkerPrefix &&
           (uchar(jpeg[pos + 1]) == 0xE0 || uchar(jpeg[pos + 1]) == 0xE1)) {
        const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            break;
        pos += 2 + length;
    }
    const QByteArray header(kIccHeader, sizeof kIccHeader);
    // 65533 - 12 - 2 = 65519 bytes, the 2 being the chunk's number and the count. A profile of
    // 70000 bytes takes two chunks, of 65519 and 4481.
    const qsizetype chunk = kMaxSegmentPayload - header.size() - 2;
    const qsizetype count = (profile.size() + chunk - 1) / chunk;
    if (count > 255)
        return jpeg; // more than the chunk numbers can count: no reader could join it
    QByteArray chunks;
    // Each chunk repeats the total, so a reader can tell when it has them all.
    for (qsizetype i = 0; i < count; ++i)
        chunks += segment(0xE2, header + char(i + 1) + char(count) + profile.mid(i * chunk, chunk));
    QByteArray out = jpeg;
    out.insert(pos, chunks);
    return out;
}

// Walks the resource list, copying each one but the thumbnails into kept. dropped records whether
// anything was left out, be it a thumbnail or an unreadable rest, and so whether a new segment is
// needed.
QByteArray withoutThumbnailResources(const QByteArray& app13) {
    // Marker and length (4) plus the signature with its NUL (14): the first resource starts at 18.
    const qsizetype start = 4 + qsizetype(sizeof kPhotoshop);
    if (app13.size() < start || uchar(app13[1]) != 0xED ||
        std::memcmp(app13.constData() + 4, kPhotoshop, sizeof kPhotoshop) != 0)
        return app13;
    const auto* d = reinterpret_cast<const uchar*>(app13.constData());
    const qsizetype size = app13.size();
    QByteArray kept;
    bool dropped = false;
    qsizetype pos = start;
    while (pos < size) {
        // Signature (4), id (2), name as a Pascal string padded to an even length, data
        // size (4), data padded to an even length.
        if (pos + 7 > size) {
            dropped = true; // a damaged rest
            break;
        }
        const quint16 id = quint16(d[pos + 4] << 8 | d[pos + 5]);
        // The length byte counts towards the even size: an empty name takes 2 bytes, one of 3
        // characters 4, one of 4 characters 6.
        qsizetype name = 1 + d[pos + 6];
        name += name % 2;
        const qsizetype sizeAt = pos + 6 + name;
        if (sizeAt + 4 > size) {
            dropped = true;
            break;
        }
        // Held in 64 bits, since a 32-bit size from the file plus the position could overflow a
        // narrower type.
        const qint64 dataSize = qint64(d[sizeAt]) << 24 | qint64(d[sizeAt + 1]) << 16 |
                                qint64(d[sizeAt + 2]) << 8 | d[sizeAt + 3];
        const qint64 end = qint64(sizeAt) + 4 + dataSize + dataSize % 2;
        // Tested without the padding byte, so a last resource of odd size that lacks it still
        // counts as whole; next is then held to the end of the segment.
        if (qint64(sizeAt) + 4 + dataSize > size) {
            dropped = true;
            break;
        }
        const qsizetype next = qsizetype(std::min<qint64>(end, size));
        if (std::find(std::begin(kThumbnailResources), std::end(kThumbnailResources), id) !=
            std::end(kThumbnailResources))
            dropped = true;
        else
            kept.append(app13.constData() + pos, next - pos);
        pos = next;
    }
    // With nothing left out the original comes back, even if its stated length differs from its
    // real size.
    if (!dropped)
        return app13;
    // The length is computed anew for the shorter data. If no resource is left, the segment holds
    // just the signature.
    return segment(0xED, QByteArray(kPhotoshop, sizeof kPhotoshop) + kept);
}

} // namespace tessarin
