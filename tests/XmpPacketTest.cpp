// XMP packets edited in place: the values and properties named change, every other byte
// stays.
#include <gtest/gtest.h>

#include "PhotoTestSupport.h"
#include "picturefiles/XmpPacket.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The prefixes tiff and t are bound to the same address, so a case can write the orientation under
// either one and show that properties are found by namespace, not by prefix. The leading space
// matters because wrap() puts this text directly after "<rdf:RDF".
const QByteArray kNamespaces =
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
    " xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:t=\"http://ns.adobe.com/tiff/1.0/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// Both the input and the expected text of a case pass through here, so comparing whole packets
// also proves that the envelope and the declarations a case leaves unused come through an edit
// unchanged.
QByteArray wrap(const QByteArray& description) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF" + kNamespaces + ">" + description +
           "</rdf:RDF></x:xmpmeta>";
}

TEST(XmpPacket, EditsTouchOnlyWhatTheyName) {
    XmpPacket::Changes turn;
    // Upright means orientation 1, written only where an orientation already stands: the case with
    // sizes alone gains none, and the orientation cases gain no sizes.
    turn.upright = true;
    // The sizes case starts as 3000 wide and 4000 high, so a mix-up of width and height would
    // show: PixelXDimension and ImageWidth must become 4000, PixelYDimension 3000.
    turn.size = QSize(4000, 3000);
    XmpPacket::Changes gps;
    // The white space before a removed attribute or element goes with it, so no blank lines or
    // double spaces remain. A nested GPS property disappears along with its parent.
    gps.removeGps = true;
    XmpPacket::Changes unlink;
    unlink.removeExtendedLink = true;
    XmpPacket::Changes rename;
    rename.newGuid = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* name;
        QByteArray before;
        XmpPacket::Changes changes;
        QByteArray after;
    };
    // Odd spacing and single quotes in some inputs reveal any rewriting of the packet as a whole.
    // The last case carries the value 6 under other tiff names, so matching by value or by
    // namespace alone would fail it.
    const Case cases[] = {
        {"orientation as attribute",
         "<rdf:Description tiff:Orientation=\"6\" dc:format='image/jpeg'/>", turn,
         "<rdf:Description tiff:Orientation=\"1\" dc:format='image/jpeg'/>"},
        {"orientation as element, other prefix",
         "<rdf:Description><t:Orientation>8</t:Orientation></rdf:Description>", turn,
         "<rdf:Description><t:Orientation>1</t:Orientation></rdf:Description>"},
        {"sizes in both forms",
         "<rdf:Description exif:PixelXDimension='3000'>\n <exif:PixelYDimension>4000"
         "</exif:PixelYDimension><tiff:ImageWidth>3000</tiff:ImageWidth></rdf:Description>",
         turn,
         "<rdf:Description exif:PixelXDimension='4000'>\n <exif:PixelYDimension>3000"
         "</exif:PixelYDimension><tiff:ImageWidth>4000</tiff:ImageWidth></rdf:Description>"},
        {"values already right stay byte for byte", "<rdf:Description   tiff:Orientation = '1' />",
         turn, "<rdf:Description   tiff:Orientation = '1' />"},
        {"GPS attributes and elements, nested ones too",
         "<rdf:Description exif:GPSLatitude=\"52,31N\" dc:format=\"x\"\n"
         "  exif:GPSLongitude='13,24E'>\n"
         "  <exif:GPSAltitude>340/10</exif:GPSAltitude>\n"
         "  <dc:subject><rdf:Bag><rdf:li>Berg</rdf:li></rdf:Bag></dc:subject>\n"
         "  <exif:GPSDestination rdf:parseType=\"Resource\"><exif:GPSDestLatitude>1"
         "</exif:GPSDestLatitude></exif:GPSDestination>\n"
         "</rdf:Description>",
         gps,
         "<rdf:Description dc:format=\"x\">\n"
         "  <dc:subject><rdf:Bag><rdf:li>Berg</rdf:li></rdf:Bag></dc:subject>\n"
         "</rdf:Description>"},
        {"the link to an extension goes",
         "<rdf:Description xmpNote:HasExtendedXMP=\"AAAABBBBCCCCDDDDEEEEFFFF00001111\"/>", unlink,
         "<rdf:Description/>"},
        {"the link gets the new name",
         "<rdf:Description><xmpNote:HasExtendedXMP>AAAABBBBCCCCDDDDEEEEFFFF00001111"
         "</xmpNote:HasExtendedXMP></rdf:Description>",
         rename,
         "<rdf:Description><xmpNote:HasExtendedXMP>0123456789ABCDEF0123456789ABCDEF"
         "</xmpNote:HasExtendedXMP></rdf:Description>"},
        {"a tiff property of another name stays",
         "<rdf:Description tiff:Make=\"6\"><tiff:Model>6</tiff:Model></rdf:Description>", turn,
         "<rdf:Description tiff:Make=\"6\"><tiff:Model>6</tiff:Model></rdf:Description>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = wrap(c.before);
        const QByteArray after = XmpPacket::edited(before, c.changes);
        EXPECT_EQ(after, wrap(c.after));
        // Equality alone would accept a result that is malformed in the same way as the expected
        // text.
        EXPECT_TRUE(XmpPacket::isWellFormed(after));
    }
}

// Refusal shows as an empty result from edited() and extendedGuid(), so a caller has to check for
// emptiness before it writes the packet back.
TEST(XmpPacket, DamagedPacketsAreRefused) {
    XmpPacket::Changes turn;
    turn.upright = true;
    const QByteArray good = xmpPacket({QStringLiteral("tiff:Orientation=6")});
    // XML itself allows this text, yet it has to be refused: &b; stands for six times ten
    // characters, and each further level of such entities would multiply the length again.
    const QByteArray entities =
        "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&b;</x:xmpmeta>";
    for (const QByteArray& bad :
         {good.left(good.size() / 2), QByteArray("<a><b></a></b>"), QByteArray(),
          QByteArray("just text"), entities, QByteArray("<a>\xff\xfe</a>")}) {
        EXPECT_FALSE(XmpPacket::isWellFormed(bad)) << bad.left(60).toStdString();
        EXPECT_TRUE(XmpPacket::edited(bad, turn).isEmpty());
        EXPECT_TRUE(XmpPacket::extendedGuid(bad).isEmpty());
    }
    // The control: the truncated packet above fails because of the cut, not because of what the
    // helper builds.
    EXPECT_TRUE(XmpPacket::isWellFormed(good));
}

TEST(XmpPacket, TheExtensionsNameIsThirtyTwoHexDigits) {
    const QByteArray guid = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(XmpPacket::extendedGuid(xmpPacket(
                  {QStringLiteral("xmpNote:HasExtendedXMP=") + QString::fromLatin1(guid)})),
              guid);
    EXPECT_EQ(XmpPacket::extendedGuid(xmpPacket(
                  {}, {QStringLiteral("xmpNote:HasExtendedXMP=") + QString::fromLatin1(guid)})),
              guid);
    // Too short, then characters that belong to a path, then the right length with a G as the last
    // digit: length and digits both have to be checked.
    for (const QString& wrong :
         {QStringLiteral("0123"), QStringLiteral("../../../../0123456789ABCDEF01234567"),
          QStringLiteral("0123456789ABCDEF0123456789ABCDEG")})
        EXPECT_TRUE(
            XmpPacket::extendedGuid(xmpPacket({QStringLiteral("xmpNote:HasExtendedXMP=") + wrong}))
                .isEmpty());
}

TEST(XmpPacket, TheExtensionJoinsTheStandardPacketForOnePieceFiles) {
    const QByteArray extension = xmpExtension(500);
    // The link is computed from the extension's bytes, so the extension has to exist first.
    const QByteArray standard = xmpPacket(
        {QStringLiteral("xmpNote:HasExtendedXMP=") + QString::fromLatin1(xmpGuid(extension))});
    const QByteArray merged = XmpPacket::merged(standard, extension);
    ASSERT_TRUE(XmpPacket::isWellFormed(merged));
    EXPECT_TRUE(merged.contains("Max Mustermann"));
    EXPECT_TRUE(merged.contains("<photoshop:History>Bearbeitet"));
    // The declaration must come over with the property, or its prefix would be unbound in the
    // joined packet.
    EXPECT_TRUE(merged.contains("xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""));
    EXPECT_FALSE(merged.contains("HasExtendedXMP"));
    EXPECT_TRUE(merged.startsWith("<?xpacket begin="));
    EXPECT_TRUE(merged.endsWith("<?xpacket end=\"w\"?>"));
    // An extension that is no XML: the standard packet alone, without its link.
    const QByteArray alone = XmpPacket::merged(standard, "<broken");
    EXPECT_TRUE(XmpPacket::isWellFormed(alone));
    EXPECT_FALSE(alone.contains("HasExtendedXMP"));
    EXPECT_FALSE(alone.contains("History"));
    // The two inputs are not treated alike: a broken extension is dropped, but without a readable
    // standard packet there is nothing to return.
    EXPECT_TRUE(XmpPacket::merged("<broken", extension).isEmpty());
}

} // namespace
