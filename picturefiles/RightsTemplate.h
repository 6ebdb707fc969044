#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace tessarin {

// The owner's rights written into every protected file that carries metadata: creator,
// copyright notice, credit, usage terms, the web statement of rights, the licensor's
// address, the creator's e-mail, the reservation against text and data mining (the PLUS
// vocabulary of IPTC Photo Metadata) and further constraints. Values come expanded (their
// placeholders replaced); an empty value is not written.
//
// Each function gives its input with the rights added, in the form of its block: an XMP
// packet, the TIFF structure of EXIF data, an APP13 segment. With keepSource a value the
// input already states stays; without it the template's value replaces it. Input that
// cannot be read is given back unchanged (the rights are then left out of that block
// rather than the block lost), as is a result too large for a JPEG segment. Never raises;
// Exiv2 does the reading and writing, one call at a time (exiv2Lock()), any thread.
struct RightsValues {
    QString creator;
    QString copyright;
    QString credit;
    QString usageTerms;
    QString webStatement;
    QString licensorUrl;
    QString email;
    // 0 not written; 1 unspecified, 2 allowed, 3 prohibited for AI/ML training, 4
    // prohibited for generative AI/ML training, 5 prohibited except for search engine
    // indexing, 6 prohibited, 7 prohibited, see other constraints.
    int dataMining = 0;
    QString otherConstraints;
    bool keepSource = false;

    bool isEmpty() const;
};

// The PLUS vocabulary URI of a data mining value ("http://ns.useplus.org/ldf/vocab/DMI-
// PROHIBITED-GENAIMLTRAINING" for 4); empty for 0 and values outside 1 to 7.
QString dataMiningUri(int value);

// dc:creator, dc:rights, photoshop:Credit, xmpRights:UsageTerms, xmpRights:WebStatement,
// xmpRights:Marked (True when a copyright notice or usage terms are written),
// plus:Licensor[1]/plus:LicensorURL, Iptc4xmpCore:CreatorContactInfo/CiEmailWork,
// plus:DataMining (the vocabulary URI) and plus:OtherConstraints. An empty packet gives a
// new one; the result has no padding and no xpacket wrapper.
QByteArray xmpWithRights(const QByteArray& packet, const RightsValues& rights);

// Artist and Copyright in IFD0 of a TIFF structure ("II" or "MM" first). An empty structure
// gives a new one with the fields a JPEG reader requires (resolution, YCbCr positioning,
// EXIF version, components, FlashPix version, colour space) and the pixel size.
QByteArray exifWithRights(const QByteArray& tiff, const RightsValues& rights, QSize size);

// By-line, CopyrightNotice and Credit (record 2, in UTF-8, each cut to the length IPTC
// allows at a character's end) in the IPTC block of a Photoshop APP13 segment (marker,
// length, "Photoshop 3.0", resources); an empty segment gives a new one.
QByteArray iptcWithRights(const QByteArray& app13, const RightsValues& rights);

// EXIF data of a file that keeps it in a block of its own (HEIF, AVIF, WebP) with what a
// JPEG file's EXIF data must hold and it lacks: resolution and its unit, YCbCr positioning,
// the EXIF version, components configuration, FlashPix version, colour space, the pixel size
// (size) and, beside GPS data, the GPS version. The structure unchanged when nothing is
// missing or it cannot be read.
QByteArray exifCompletedForJpeg(const QByteArray& tiff, QSize size);

// What an IPTC block keeps under a metadata policy.
enum class IptcCut {
    // The location names go: City, Sub-location, Province/State, Country Code, Country.
    Places,
    // Only the rights stay: By-line, By-line Title, Credit, Source, Copyright Notice and
    // Contact (and the character set); every other Photoshop resource goes too.
    AllButRights,
};
// The APP13 segment with the datasets cut; the segment unchanged when it holds nothing to
// cut or cannot be read, empty when nothing is left.
QByteArray iptcCut(const QByteArray& app13, IptcCut cut);

} // namespace tessarin
