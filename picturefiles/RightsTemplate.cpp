/*
 * Puts rights values into the metadata blocks of a picture: an XMP packet, Exif data in TIFF form
 * and an APP13 segment with IPTC datasets. A block comes in as bytes, is decoded with Exiv2 under
 * exiv2Lock(), changed as a container and encoded again. A block that cannot be decoded comes back
 * as it was, except that iptcCut with AllButRights then returns nothing. Two further functions
 * change a block without rights values: one completes Exif data for a JPEG, the other cuts IPTC
 * datasets. The Exif functions end in encodedTiff and the IPTC functions in app13Segment, which
 * hold the result to the size of one JPEG segment.
 */
#include "picturefiles/RightsTemplate.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include <exiv2/exiv2.hpp>

#include "picturefiles/ImageMetadata.h"

namespace tessarin {

namespace {

// The length field of a JPEG segment has 16 bits and counts its own two bytes, which leaves 65533
// for the content.
constexpr qsizetype kMaxSegmentPayload = 65535 - 2;
constexpr char kPhotoshop[] = "Photoshop 3.0"; // + NUL
// What IPTC allows for the three datasets, in bytes.
constexpr qsizetype kByLineBytes = 32;
constexpr qsizetype kCopyrightBytes = 128;
constexpr qsizetype kCreditBytes = 32;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// At most limit bytes of UTF-8, cut where a character ends.
std::string cutUtf8(const QString& text, qsizetype limit) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes.toStdString();
    // bytes[end] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
    // would split a character, so end moves back to that character's first byte. With limit 32 and
    // a two-byte character at 31 and 32, end becomes 31 and the whole character goes.
    qsizetype end = limit;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end).toStdString();
}

// An array or structure is stored as several entries: key itself, items as key[1] and fields as
// key/name. The bracket and slash are part of the test, so that a longer property name that merely
// begins with key does not match.
bool hasPrefix(const Exiv2::XmpData& xmp, const std::string& key) {
    for (const Exiv2::Xmpdatum& d : xmp)
        if (d.key() == key || d.key().rfind(key + "[", 0) == 0 || d.key().rfind(key + "/", 0) == 0)
            return true;
    return false;
}

// Removes the entries hasPrefix would match. erase returns the following entry, so the iterator is
// advanced only past entries that stay.
void eraseAll(Exiv2::XmpData& xmp, const std::string& key) {
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (it->key() == key || it->key().rfind(key + "[", 0) == 0 ||
            it->key().rfind(key + "/", 0) == 0)
            it = xmp.erase(it);
        else
            ++it;
    }
}

// Whether a property is written: a value to write, and no value of the source to keep.
bool writes(const Exiv2::XmpData& xmp, const std::string& key, const QString& value,
            bool keepSource) {
    // An empty value therefore never clears a property of the source, whatever keepSource says.
    return !value.isEmpty() && !(keepSource && hasPrefix(xmp, key));
}

void setValue(Exiv2::XmpData& xmp, const std::string& key, Exiv2::TypeId type,
              const std::string& text) {
    // add appends without looking for an existing entry, so the old property has to go first or
    // the packet would hold it twice.
    eraseAll(xmp, key);
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
    // For an array type such as xmpSeq the whole text becomes a single item: "A, B" is one
    // creator, not two.
    value->read(text);
    xmp.add(Exiv2::XmpKey(key), value.get());
}

void setLangAlt(Exiv2::XmpData& xmp, const std::string& key, const QString& text) {
    // The lang prefix is Exiv2's notation for the language of an alternative. As setValue erases
    // the whole property, the source's texts in other languages go as well.
    setValue(xmp, key, Exiv2::langAlt, "lang=\"x-default\" " + utf8(text));
}

// A structure (or a bag of one structure) with one field.
void setStructField(Exiv2::XmpData& xmp, const std::string& key, bool inBag,
                    const std::string& field, const QString& text) {
    // This drops all fields of an existing structure, not just the one written below: a phone
    // number beside the e-mail address in the contact data is lost when the address is replaced.
    eraseAll(xmp, key);
    Exiv2::XmpTextValue container;
    if (inBag)
        container.setXmpArrayType(Exiv2::XmpValue::xaBag);
    else
        container.setXmpStruct();
    // The container entry must come before its field, since the field's path refers to it. The
    // path is key[1]/field for the first item of a bag, and key/field for a plain structure.
    xmp.add(Exiv2::XmpKey(key), &container);
    xmp[(inBag ? key + "[1]/" : key + "/") + field] = utf8(text);
}

} // namespace

// keepSource is not a value and does not count. A dataMining number outside 1 to 7 counts as
// empty, because dataMiningUri has no term for it.
bool RightsValues::isEmpty() const {
    return creator.isEmpty() && copyright.isEmpty() && credit.isEmpty() && usageTerms.isEmpty() &&
           webStatement.isEmpty() && licensorUrl.isEmpty() && email.isEmpty() &&
           dataMiningUri(dataMining).isEmpty() && otherConstraints.isEmpty();
}

QString dataMiningUri(int value) {
    // The number is the position in this table counted from 1, so the order must not change: 3
    // gives DMI-PROHIBITED-AIMLTRAINING. Number 1 is a statement too and gets written, whereas 0
    // writes nothing.
    static const char* const terms[] = {"DMI-UNSPECIFIED",
                                        "DMI-ALLOWED",
                                        "DMI-PROHIBITED-AIMLTRAINING",
                                        "DMI-PROHIBITED-GENAIMLTRAINING",
                                        "DMI-PROHIBITED-EXCEPTSEARCHENGINEINDEXING",
                                        "DMI-PROHIBITED",
                                        "DMI-PROHIBITED-SEECONSTRAINT"};
    if (value < 1 || value > 7)
        return QString();
    return QStringLiteral("http://ns.useplus.org/ldf/vocab/") + QLatin1String(terms[value - 1]);
}

QByteArray xmpWithRights(const QByteArray& packet, const RightsValues& rights) {
    if (rights.isEmpty())
        return packet;
    // The work is done on a local container, so an exception from Exiv2 at any step still leaves
    // packet whole to be returned.
    try {
        const std::lock_guard lock(exiv2Lock());
        Exiv2::XmpData xmp;
        // An empty packet starts a new one. A packet that does not parse is returned untouched
        // rather than replaced by one that holds only the rights.
        if (!packet.isEmpty() && Exiv2::XmpParser::decode(xmp, packet.toStdString()) != 0)
            return packet;
        const bool keep = rights.keepSource;
        if (writes(xmp, "Xmp.dc.creator", rights.creator, keep))
            setValue(xmp, "Xmp.dc.creator", Exiv2::xmpSeq, utf8(rights.creator));
        if (writes(xmp, "Xmp.dc.rights", rights.copyright, keep))
            setLangAlt(xmp, "Xmp.dc.rights", rights.copyright);
        // A simple text property needs no erasing: the index operator finds the existing entry or
        // creates it.
        if (writes(xmp, "Xmp.photoshop.Credit", rights.credit, keep))
            xmp["Xmp.photoshop.Credit"] = utf8(rights.credit);
        if (writes(xmp, "Xmp.xmpRights.UsageTerms", rights.usageTerms, keep))
            setLangAlt(xmp, "Xmp.xmpRights.UsageTerms", rights.usageTerms);
        if (writes(xmp, "Xmp.xmpRights.WebStatement", rights.webStatement, keep))
            xmp["Xmp.xmpRights.WebStatement"] = utf8(rights.webStatement);
        const bool marked = !rights.copyright.isEmpty() || !rights.usageTerms.isEmpty();
        if (writes(xmp, "Xmp.xmpRights.Marked", marked ? QStringLiteral("True") : QString(), keep))
            xmp["Xmp.xmpRights.Marked"] = std::string("True");
        if (writes(xmp, "Xmp.plus.Licensor", rights.licensorUrl, keep))
            setStructField(xmp, "Xmp.plus.Licensor", true, "plus:LicensorURL", rights.licensorUrl);
        if (writes(xmp, "Xmp.iptc.CreatorContactInfo", rights.email, keep))
            setStructField(xmp, "Xmp.iptc.CreatorContactInfo", false, "Iptc4xmpCore:CiEmailWork",
                           rights.email);
        const QString mining = dataMiningUri(rights.dataMining);
        if (writes(xmp, "Xmp.plus.DataMining", mining, keep))
            xmp["Xmp.plus.DataMining"] = utf8(mining);
        if (writes(xmp, "Xmp.plus.OtherConstraints", rights.otherConstraints, keep))
            setLangAlt(xmp, "Xmp.plus.OtherConstraints", rights.otherConstraints);
        std::string out;
        if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0)
            return packet;
        return QByteArray::fromStdString(out);
    } catch (...) {
        return packet;
    }
}

namespace {

// The TIFF data exif is written into (over bytes, whose data it was read from in order, in
// place where it fits); tiff as it was when the result is too short or does not fit an APP1
// segment. Under the Exiv2 lock.
QByteArray encodedTiff(const QByteArray& tiff, const QByteArray& bytes, const Exiv2::byte* data,
                       Exiv2::ByteOrder order, const Exiv2::ExifData& exif) {
    Exiv2::Blob blob;
    // There are two outcomes. Intrusive: the encoder built a new TIFF in blob. Otherwise it
    // updated the memory behind data and blob is of no use, so the result is bytes; data must
    // therefore point into the buffer of bytes itself.
    const Exiv2::WriteMethod method =
        Exiv2::ExifParser::encode(blob, data, uint32_t(bytes.size()), order, exif);
    QByteArray out =
        method == Exiv2::wmIntrusive
            ? QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()))
            : bytes;
    // 8 bytes is the length of a TIFF header. The 6 are the "Exif" identifier with its two NULs
    // that precedes the TIFF in APP1, so at most 65527 bytes of TIFF fit.
    if (out.size() < 8 || out.size() + 6 > kMaxSegmentPayload)
        return tiff;
    return out;
}

} // namespace

QByteArray exifWithRights(const QByteArray& tiff, const RightsValues& rights, QSize size) {
    if (rights.creator.isEmpty() && rights.copyright.isEmpty())
        return tiff;
    try {
        const std::lock_guard lock(exiv2Lock());
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        // The non-const data() below detaches this copy from tiff. An update in place then cannot
        // touch tiff, which is still needed as the fallback. bytes must not be resized or
        // reassigned while data is in use.
        QByteArray bytes = tiff;
        auto* data = reinterpret_cast<Exiv2::byte*>(bytes.data());
        if (!tiff.isEmpty()) {
            // The byte order found in the source is used again for encoding; little endian applies
            // only to new data.
            order = Exiv2::ExifParser::decode(exif, data, uint32_t(bytes.size()));
            if (exif.empty())
                return tiff;
        } else {
            // Without source data a new Exif block is built, with the basic tags beside the
            // rights.
            exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
            exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
            exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
            for (const auto& [key, value] :
                 {std::pair{"Exif.Photo.ExifVersion", "48 50 51 50"},
                  std::pair{"Exif.Photo.ComponentsConfiguration", "1 2 3 0"},
                  std::pair{"Exif.Photo.FlashpixVersion", "48 49 48 48"}}) {
                Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::undefined);
                // The text lists the bytes as decimal numbers, which a value of type undefined
                // reads one by one.
                v->read(value);
                exif.add(Exiv2::ExifKey(key), v.get());
            }
            exif["Exif.Photo.ColorSpace"] = uint16_t(1);
            // A default-constructed QSize is invalid; the dimensions are then left out.
            if (size.isValid()) {
                exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
                exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
            }
        }
        auto set = [&](const char* key, const QString& value) {
            if (value.isEmpty())
                return;
            if (rights.keepSource && exif.findKey(Exiv2::ExifKey(key)) != exif.end())
                return;
            exif[key] = utf8(value);
        };
        set("Exif.Image.Artist", rights.creator);
        set("Exif.Image.Copyright", rights.copyright);
        // With no source there is nothing to update in place, and the null pointer makes the
        // encoder build a complete TIFF.
        return encodedTiff(tiff, bytes, bytes.isEmpty() ? nullptr : data, order, exif);
    } catch (...) {
        return tiff;
    }
}

// Adds the tags of a new block to existing Exif data where they are missing and changes none that
// is present. Data shorter than a TIFF header, or without a readable tag, is returned as it came.
QByteArray exifCompletedForJpeg(const QByteArray& tiff, QSize size) {
    if (tiff.size() < 8)
        return tiff;
    try {
        const std::lock_guard lock(exiv2Lock());
        Exiv2::ExifData exif;
        QByteArray bytes = tiff;
        auto* data = reinterpret_cast<Exiv2::byte*>(bytes.data());
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(exif, data, uint32_t(bytes.size()));
        if (exif.empty())
            return tiff;
        bool added = false;
        // Besides answering, this notes in added that something will change, so a caller that gets
        // true must go on to add the tag.
        auto missing = [&](const char* key) {
            const bool absent = exif.findKey(Exiv2::ExifKey(key)) == exif.end();
            added = added || absent;
            return absent;
        };
        auto addBytes = [&](const char* key, Exiv2::TypeId type, const char* value) {
            if (!missing(key))
                return;
            Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
            v->read(value);
            exif.add(Exiv2::ExifKey(key), v.get());
        };
        if (missing("Exif.Image.XResolution"))
            exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
        if (missing("Exif.Image.YResolution"))
            exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
        if (missing("Exif.Image.ResolutionUnit"))
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        if (missing("Exif.Image.YCbCrPositioning"))
            exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        addBytes("Exif.Photo.ExifVersion", Exiv2::undefined, "48 50 51 50");
        addBytes("Exif.Photo.ComponentsConfiguration", Exiv2::undefined, "1 2 3 0");
        addBytes("Exif.Photo.FlashpixVersion", Exiv2::undefined, "48 49 48 48");
        if (missing("Exif.Photo.ColorSpace"))
            exif["Exif.Photo.ColorSpace"] = uint16_t(1);
        if (size.isValid()) {
            if (missing("Exif.Photo.PixelXDimension"))
                exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
            if (missing("Exif.Photo.PixelYDimension"))
                exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        }
        // The GPS version is added only beside other GPS tags; otherwise every picture would gain
        // a GPS directory with nothing but a version in it.
        const bool gps = std::any_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) {
            return d.groupName() == "GPSInfo";
        });
        if (gps)
            addBytes("Exif.GPSInfo.GPSVersionID", Exiv2::unsignedByte, "2 3 0 0");
        // Nothing was missing, so the original bytes are kept instead of being encoded anew.
        if (!added)
            return tiff;
        return encodedTiff(tiff, bytes, data, order, exif);
    } catch (...) {
        return tiff;
    }
}

namespace {

// An APP13 segment of the Photoshop image resources irb; empty when they do not fit one.
QByteArray app13Segment(const Exiv2::DataBuf& irb) {
    // sizeof counts the terminating NUL, which belongs to the identifier: 14 bytes in all.
    const QByteArray payload =
        QByteArray(kPhotoshop, sizeof kPhotoshop) +
        QByteArray(reinterpret_cast<const char*>(irb.pData_), qsizetype(irb.size_));
    if (payload.size() > kMaxSegmentPayload)
        return QByteArray();
    // The length counts its own two bytes and is stored high byte first: a payload of 300 gives
    // 302, written as 01 2E.
    const qsizetype length = payload.size() + 2;
    QByteArray out;
    out.append(char(0xFF)).append(char(0xED)).append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

} // namespace

QByteArray iptcWithRights(const QByteArray& app13, const RightsValues& rights) {
    if (rights.creator.isEmpty() && rights.copyright.isEmpty() && rights.credit.isEmpty())
        return app13;
    // app13 is a whole segment: two marker bytes, two length bytes and the 14-byte identifier, so
    // the image resources start at 18. The size is tested first, which keeps the accesses after it
    // within the array.
    const qsizetype start = 4 + qsizetype(sizeof kPhotoshop);
    const bool photoshop = app13.size() >= start && uchar(app13[1]) == 0xED &&
                           std::memcmp(app13.constData() + 4, kPhotoshop, sizeof kPhotoshop) == 0;
    // An APP13 segment of another kind is left alone; an empty one means that a new segment is
    // made.
    if (!app13.isEmpty() && !photoshop)
        return app13;
    try {
        const std::lock_guard lock(exiv2Lock());
        const QByteArray blocks = app13.mid(start);
        const auto* ps = reinterpret_cast<const Exiv2::byte*>(blocks.constData());
        Exiv2::IptcData iptc;
        const Exiv2::byte* record = nullptr;
        uint32_t headerSize = 0;
        uint32_t dataSize = 0;
        // No IPTC resource is no failure here: iptc stays empty and is filled below. record points
        // into blocks, and header and data must end inside it before they are decoded.
        if (!blocks.isEmpty() &&
            Exiv2::Photoshop::locateIptcIrb(ps, long(blocks.size()), &record, &headerSize,
                                            &dataSize) == 0 &&
            record && record + headerSize + dataSize <= ps + blocks.size()) {
            if (Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) != 0)
                return app13;
        }
        auto set = [&](const char* key, const QString& value, qsizetype limit) {
            if (value.isEmpty())
                return;
            if (rights.keepSource && iptc.findKey(Exiv2::IptcKey(key)) != iptc.end())
                return;
            // A dataset such as Byline may occur several times and findKey finds one at a time.
            // All are removed, so that two by-lines of the source become the one new value.
            for (auto it = iptc.findKey(Exiv2::IptcKey(key)); it != iptc.end();
                 it = iptc.findKey(Exiv2::IptcKey(key)))
                iptc.erase(it);
            iptc[key] = cutUtf8(value, limit);
        };
        set("Iptc.Application2.Byline", rights.creator, kByLineBytes);
        set("Iptc.Application2.Copyright", rights.copyright, kCopyrightBytes);
        set("Iptc.Application2.Credit", rights.credit, kCreditBytes);
        // The values are UTF-8, and the block says so.
        iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1B%G");
        // Given the old resources, Exiv2 replaces the IPTC one among them and carries the others
        // over; given null, it creates a block with IPTC alone.
        const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(blocks.isEmpty() ? nullptr : ps,
                                                                long(blocks.size()), iptc);
        const QByteArray segment = app13Segment(irb);
        return segment.isEmpty() ? app13 : segment;
    } catch (...) {
        return app13;
    }
}

// Places removes the location datasets and keeps the rest; AllButRights keeps a short list of
// datasets and drops everything else, including other Photoshop resources. For a segment that
// cannot be read as IPTC, Places returns it unchanged and AllButRights returns nothing.
QByteArray iptcCut(const QByteArray& app13, IptcCut cut) {
    const qsizetype start = 4 + qsizetype(sizeof kPhotoshop);
    if (app13.size() < start || uchar(app13[1]) != 0xED ||
        std::memcmp(app13.constData() + 4, kPhotoshop, sizeof kPhotoshop) != 0)
        return cut == IptcCut::AllButRights ? QByteArray() : app13;
    try {
        const std::lock_guard lock(exiv2Lock());
        const QByteArray blocks = app13.mid(start);
        const auto* ps = reinterpret_cast<const Exiv2::byte*>(blocks.constData());
        Exiv2::IptcData iptc;
        const Exiv2::byte* record = nullptr;
        uint32_t headerSize = 0;
        uint32_t dataSize = 0;
        if (Exiv2::Photoshop::locateIptcIrb(ps, long(blocks.size()), &record, &headerSize,
                                            &dataSize) != 0 ||
            !record || record + headerSize + dataSize > ps + blocks.size() ||
            Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) != 0)
            return cut == IptcCut::AllButRights ? QByteArray() : app13;
        // True means the dataset is erased. Outside the application record Places erases nothing,
        // while AllButRights spares only the character set, which tells how the remaining texts
        // are encoded.
        auto leftOut = [cut](const Exiv2::Iptcdatum& d) {
            if (d.record() != Exiv2::IptcDataSets::application2)
                return cut == IptcCut::AllButRights &&
                       !(d.record() == Exiv2::IptcDataSets::envelope &&
                         d.tag() == Exiv2::IptcDataSets::CharacterSet);
            const uint16_t t = d.tag();
            if (cut == IptcCut::Places)
                return t == Exiv2::IptcDataSets::City || t == Exiv2::IptcDataSets::SubLocation ||
                       t == Exiv2::IptcDataSets::ProvinceState ||
                       t == Exiv2::IptcDataSets::CountryCode ||
                       t == Exiv2::IptcDataSets::CountryName;
            return !(t == Exiv2::IptcDataSets::Byline || t == Exiv2::IptcDataSets::BylineTitle ||
                     t == Exiv2::IptcDataSets::Credit || t == Exiv2::IptcDataSets::Source ||
                     t == Exiv2::IptcDataSets::Copyright || t == Exiv2::IptcDataSets::Contact ||
                     t == Exiv2::IptcDataSets::RecordVersion);
        };
        bool changed = false;
        for (auto it = iptc.begin(); it != iptc.end();) {
            if (leftOut(*it)) {
                it = iptc.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        // Only Places can stop here. AllButRights goes on even when no dataset was erased, because
        // the other Photoshop resources still have to go.
        if (!changed && cut == IptcCut::Places)
            return app13;
        const bool rightsOnly = cut == IptcCut::AllButRights;
        if (rightsOnly && iptc.empty())
            return QByteArray();
        // Only the rights: a Photoshop block of the IPTC resource alone.
        const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(
            rightsOnly ? nullptr : ps, rightsOnly ? 0 : long(blocks.size()), iptc);
        const QByteArray segment = app13Segment(irb);
        return segment.isEmpty() ? app13 : segment;
    } catch (...) {
        return cut == IptcCut::AllButRights ? QByteArray() : app13;
    }
}

} // namespace tessarin
