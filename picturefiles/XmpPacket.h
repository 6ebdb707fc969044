#pragma once

#include <QByteArray>
#include <QSize>

namespace tessarin {

// XMP packets (RDF/XML in UTF-8) as the carry-over needs them: checked, and edited in
// place so that what they state agrees with the protected picture.
//
// Edits change only the values and properties they name and leave every other byte of the
// packet as it was (no re-serialisation: unknown namespaces, formatting, padding and the
// xpacket wrapper all stay). Packets are hostile input: anything that is not well-formed
// UTF-8 XML, and any packet with a document type declaration, counts as damaged.
class XmpPacket {
public:
    // True for a well-formed UTF-8 XML document with at least one element and no DTD.
    static bool isWellFormed(const QByteArray& packet);

    // The value of xmpNote:HasExtendedXMP, the name (32 hexadecimal digits) under which a
    // JPEG file carries the rest of a packet too large for one segment; empty when the
    // packet names none or is damaged.
    static QByteArray extendedGuid(const QByteArray& packet);

    struct Changes {
        // tiff:Orientation becomes 1, wherever it is stated.
        bool upright = false;
        // tiff:ImageWidth/ImageLength and exif:PixelXDimension/PixelYDimension become this
        // size; an invalid size leaves them.
        QSize size;
        // Every property of the EXIF namespaces whose name begins with "GPS" (position,
        // altitude, time, direction, ...) is left out, nested ones too.
        bool removeGps = false;
        // Every picture the packet holds is left out: xmp:Thumbnails, any xmpGImg:image,
        // the embedded items of the depth, image and audio namespaces of phone cameras
        // (GDepth:Data, GDepth:Confidence, GImage:Data, GAudio:Data), and what describes
        // the pictures and videos stored behind a JPEG file's end (Container:Directory,
        // GCamera:MicroVideo..., GCamera:MotionPhoto...), which the carry-over never
        // writes.
        bool removePictures = false;
        // Personal data is left out: serial numbers of body and lens, owner names, the
        // editing history and document IDs (xmpMM), face and person regions (mwg-rs,
        // MP:RegionInfo, Iptc4xmpExt:PersonInImage, ImageRegion) and location names
        // (photoshop:City, State, Country, Iptc4xmpCore:Location, CountryCode,
        // Iptc4xmpExt:LocationCreated, LocationShown).
        bool removePersonal = false;
        // Only the rights stay: every property of a description but dc:creator, dc:rights,
        // photoshop:Credit and Source, Iptc4xmpCore:CreatorContactInfo, those of xmpRights and
        // plus, and the link to an extension.
        bool onlyRights = false;
        // xmpNote:HasExtendedXMP is left out (no extension follows), or, when newGuid is
        // set, gets that value.
        bool removeExtendedLink = false;
        QByteArray newGuid;
    };
    // The packet with the changes made; the packet itself when nothing needed changing;
    // empty when the packet is damaged.
    static QByteArray edited(const QByteArray& packet, const Changes& changes);

    // One packet of a standard packet and its extension, for files that hold XMP in one
    // piece (PNG, TIFF): the extension's descriptions join the standard packet's, each
    // with the namespace declarations it relied on, and the link to the extension goes.
    // The standard packet alone (without the link) when the two cannot be joined; empty
    // when the standard packet is damaged.
    static QByteArray merged(const QByteArray& standard, const QByteArray& extension);
};

} // namespace tessarin
