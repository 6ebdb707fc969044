/*
 * Changes XMP packets as text instead of writing the XML anew, so the prefixes and layout outside
 * the changed places stay. parse() records where each element's tags stand, editsFor() turns the
 * wanted changes into text ranges, and applied() carries them out. edited() runs these steps and
 * parses the outcome again before giving it back. merged() first removes the link to the extended
 * packet through edited(), then copies the extension's descriptions into the standard packet.
 */
#include "picturefiles/XmpPacket.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace tessarin {

namespace {

// Properties are recognised by these namespace URIs and not by prefix, as a packet may bind a
// namespace to whatever prefix it likes. The comparison is exact, including the closing slash or
// "#".
const QString kTiff = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
const QString kExif = QStringLiteral("http://ns.adobe.com/exif/1.0/");
const QString kExifEx = QStringLiteral("http://cipa.jp/exif/1.0/");
const QString kXmpNote = QStringLiteral("http://ns.adobe.com/xmp/note/");
const QString kXmp = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString kXmpImage = QStringLiteral("http://ns.adobe.com/xap/1.0/g/img/");
const QString kGoogleDepth = QStringLiteral("http://ns.google.com/photos/1.0/depthmap/");
const QString kGoogleImage = QStringLiteral("http://ns.google.com/photos/1.0/image/");
const QString kGoogleAudio = QStringLiteral("http://ns.google.com/photos/1.0/audio/");
const QString kGoogleContainer = QStringLiteral("http://ns.google.com/photos/1.0/container/");
const QString kGoogleCamera = QStringLiteral("http://ns.google.com/photos/1.0/camera/");
const QString kAux = QStringLiteral("http://ns.adobe.com/exif/1.0/aux/");
const QString kXmpMM = QStringLiteral("http://ns.adobe.com/xap/1.0/mm/");
const QString kPhotoshop = QStringLiteral("http://ns.adobe.com/photoshop/1.0/");
const QString kRegions = QStringLiteral("http://www.metadataworkinggroup.com/schemas/regions/");
const QString kMicrosoftPhoto = QStringLiteral("http://ns.microsoft.com/photo/1.2/");
const QString kIptcExt = QStringLiteral("http://iptc.org/std/Iptc4xmpExt/2008-02-29/");
const QString kIptcCore = QStringLiteral("http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/");
const QString kDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kXmpRights = QStringLiteral("http://ns.adobe.com/xap/1.0/rights/");
const QString kPlus = QStringLiteral("http://ns.useplus.org/ldf/xmp/1.0/");
const QString kRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

// qualifiedName is kept beside the resolved name because attributeValue() searches the raw tag
// text, where the prefix is written. value is the decoded text, with entities resolved.
struct Attribute {
    QString namespaceUri;
    QString name; // local
    QString qualifiedName;
    QString value;
};

// One element of a packet with the places of its tags in the packet's text.
struct Element {
    QString namespaceUri;
    QString name;
    QString qualifiedName;
    // An index into Parsed::elements, -1 for the root. An index stays valid while the vector
    // grows, which a pointer would not; a parent stands before its children.
    int parent = -1;
    qsizetype startTag = 0; // first character of the start tag ("<")
    // One past the ">" of the start tag, so the content is the range from here up to endTag;
    // endTagEnd is exclusive in the same way.
    qsizetype startTagEnd = 0;
    qsizetype endTag = 0; // "<" of the end tag; startTagEnd for an empty-element tag
    qsizetype endTagEnd = 0;
    // Counts child elements only; an element holding nothing but text keeps false and may have its
    // value replaced.
    bool hasChildren = false;
    std::vector<Attribute> attributes;
    QXmlStreamNamespaceDeclarations declarations;
};

// A packet read into its text and elements; empty elements when it is damaged.
struct Parsed {
    QString text;
    std::vector<Element> elements;
    bool ok = false;
};

Parsed parse(const QByteArray& packet) {
    Parsed p;
    QStringDecoder utf8(QStringDecoder::Utf8);
    p.text = utf8.decode(packet);
    // Invalid bytes would have become replacement characters and would be written back as such, so
    // the packet is refused.
    if (utf8.hasError())
        return p;
    // Padding after the packet (NUL bytes some writers leave) is not part of the XML.
    while (!p.text.isEmpty() && p.text.back() == QChar(0))
        p.text.chop(1);
    // The reader gets exactly the string kept in p.text, since its offsets serve as indexes into
    // that string.
    QXmlStreamReader reader(p.text);
    // Indexes of the elements whose end tag has not come yet; the last one is the parent of the
    // next start tag.
    std::vector<int> open;
    while (!reader.atEnd()) {
        reader.readNext();
        // The reader reports where a token ends; the "<" of a tag is the last one before
        // that, as no "<" can stand inside a tag.
        const qsizetype end = reader.characterOffset();
        switch (reader.tokenType()) {
        case QXmlStreamReader::DTD:
            return p; // a packet has none; one with entity declarations is refused
        case QXmlStreamReader::StartElement: {
            Element e;
            e.namespaceUri = reader.namespaceUri().toString();
            e.name = reader.name().toString();
            e.qualifiedName = reader.qualifiedName().toString();
            e.parent = open.empty() ? -1 : open.back();
            e.startTagEnd = end;
            // In "<a><b/>" the start of b is reported with end 7; searching back from 6 finds its
            // "<" at 3.
            e.startTag = end > 0 ? p.text.lastIndexOf(QLatin1Char('<'), end - 1) : -1;
            // If the offset does not lie just behind a ">", the places cannot be relied on for
            // cutting, and the whole packet is refused.
            if (e.startTag < 0 || p.text.at(end - 1) != QLatin1Char('>'))
                return p;
            for (const QXmlStreamAttribute& a : reader.attributes())
                e.attributes.push_back({a.namespaceUri().toString(), a.name().toString(),
                                        a.qualifiedName().toString(), a.value().toString()});
            e.declarations = reader.namespaceDeclarations();
            if (e.parent >= 0)
                p.elements[size_t(e.parent)].hasChildren = true;
            open.push_back(int(p.elements.size()));
            p.elements.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (open.empty())
                return p;
            Element& e = p.elements[size_t(open.back())];
            open.pop_back();
            e.endTagEnd = end;
            // An empty-element tag gives a start and an end token at the same offset; a separate
            // end tag always lies further on.
            if (end == e.startTagEnd) {
                e.endTag = e.startTagEnd; // <name/>
            } else {
                e.endTag = p.text.lastIndexOf(QLatin1Char('<'), end - 1);
                if (e.endTag < e.startTagEnd || p.text.at(end - 1) != QLatin1Char('>'))
                    return p;
            }
            break;
        }
        default:
            break;
        }
    }
    // Text without any element counts as damaged too, which covers an empty packet.
    p.ok = !reader.hasError() && !p.elements.empty();
    if (!p.ok)
        p.elements.clear();
    return p;
}

bool isGps(const QString& namespaceUri, const QString& name) {
    return (namespaceUri == kExif || namespaceUri == kExifEx) &&
           name.startsWith(QLatin1String("GPS"));
}

// Where in the text an attribute's value stands: [first, last) inside its quotes.
std::optional<std::pair<qsizetype, qsizetype>> attributeValue(const QString& text, const Element& e,
                                                              const QString& qualifiedName,
                                                              qsizetype* attributeStart) {
    // The whitespace in front keeps the search from matching the tail of a longer name. Group 2 is
    // the value with its quotes, single or double.
    const QRegularExpression pattern(QStringLiteral("\\s(%1)\\s*=\\s*(\"[^\"]*\"|'[^']*')")
                                         .arg(QRegularExpression::escape(qualifiedName)));
    const QString tag = text.mid(e.startTag, e.startTagEnd - e.startTag);
    const QRegularExpressionMatch m = pattern.match(tag);
    if (!m.hasMatch())
        return std::nullopt;
    if (attributeStart)
        *attributeStart = e.startTag + m.capturedStart(0);
    // Strips the quotes: in <r a="12"/> starting at 0, group 2 covers 5 to 9, so the result is [6,
    // 8), and attributeStart is 2, the blank before the name.
    return std::make_pair(e.startTag + m.capturedStart(2) + 1, e.startTag + m.capturedEnd(2) - 1);
}

// An empty replacement marks a removal, which applied() relies on; the values from newValue() are
// never empty.
struct Edit {
    qsizetype first;
    qsizetype last; // exclusive
    QString with;
};

// Applies the edits from the back, so earlier places stay valid. An edit inside a range
// that another edit removes (a value inside a property that goes) is dropped first.
QString applied(QString text, std::vector<Edit> edits) {
    std::vector<Edit> kept;
    for (const Edit& e : edits) {
        // Equal ranges do not count as lying inside each other, or two identical removals would
        // drop one another and nothing would be removed.
        const bool inside = std::any_of(edits.begin(), edits.end(), [&](const Edit& o) {
            return &o != &e && o.with.isEmpty() && o.first <= e.first && e.last <= o.last &&
                   (o.first != e.first || o.last != e.last);
        });
        if (!inside)
            kept.push_back(e);
    }
    std::sort(kept.begin(), kept.end(),
              [](const Edit& a, const Edit& b) { return a.first > b.first; });
    // Start of the edit made last; the text before it is still unchanged. After an edit of [10,
    // 14) the limit is 10, so one of [3, 5) still fits.
    qsizetype limit = text.size();
    for (const Edit& e : kept) {
        if (e.last > limit)
            continue; // overlaps one already made; cannot happen for well-formed packets
        text.replace(e.first, e.last - e.first, e.with);
        limit = e.first;
    }
    return text;
}

// The whitespace before a place, back to the end of the previous markup.
qsizetype withLeadingBlanks(const QString& text, qsizetype at) {
    // Taking the blanks along keeps a removed property from leaving an empty line or a double
    // space behind.
    while (at > 0 && text.at(at - 1).isSpace())
        --at;
    return at;
}

// The new value of a property, if the changes touch it.
std::optional<QString> newValue(const QString& namespaceUri, const QString& name,
                                const XmpPacket::Changes& changes) {
    // 1 means "as stored", so a viewer does not turn the picture a second time.
    if (changes.upright && namespaceUri == kTiff && name == QLatin1String("Orientation"))
        return QStringLiteral("1");
    // An invalid size means that the dimensions stay. With 4000 x 3000, ImageWidth and
    // PixelXDimension become 4000, ImageLength and PixelYDimension 3000.
    if (changes.size.isValid()) {
        if ((namespaceUri == kTiff && name == QLatin1String("ImageWidth")) ||
            (namespaceUri == kExif && name == QLatin1String("PixelXDimension")))
            return QString::number(changes.size.width());
        if ((namespaceUri == kTiff && name == QLatin1String("ImageLength")) ||
            (namespaceUri == kExif && name == QLatin1String("PixelYDimension")))
            return QString::number(changes.size.height());
    }
    // Points the link at another extended packet. With no new GUID the link is left to removes().
    if (namespaceUri == kXmpNote && name == QLatin1String("HasExtendedXMP") &&
        !changes.newGuid.isEmpty())
        return QString::fromLatin1(changes.newGuid);
    return std::nullopt;
}

// The namespace is settled before the name, because a name as general as "Data" or "image" may
// mean something else in another schema.
bool isPicture(const QString& namespaceUri, const QString& name) {
    if (namespaceUri == kXmp)
        return name == QLatin1String("Thumbnails");
    if (namespaceUri == kXmpImage)
        return name == QLatin1String("image");
    if (namespaceUri == kGoogleDepth)
        return name == QLatin1String("Data") || name == QLatin1String("Confidence");
    if (namespaceUri == kGoogleImage || namespaceUri == kGoogleAudio)
        return name == QLatin1String("Data");
    if (namespaceUri == kGoogleContainer)
        return name == QLatin1String("Directory");
    // Matched by beginning, so MicroVideo and MicroVideoOffset both go.
    if (namespaceUri == kGoogleCamera)
        return name.startsWith(QLatin1String("MicroVideo")) ||
               name.startsWith(QLatin1String("MotionPhoto"));
    return false;
}

// Whole names are compared here, case included, so a property missing from these lists is kept;
// isGps() works by prefix instead.
bool isPersonal(const QString& ns, const QString& name) {
    auto any = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* n) { return name == QLatin1String(n); });
    };
    if (ns == kAux)
        return any({"SerialNumber", "LensSerialNumber", "OwnerName"});
    if (ns == kExifEx)
        return any({"BodySerialNumber", "LensSerialNumber", "CameraOwnerName", "ImageUniqueID"});
    if (ns == kExif)
        return any({"ImageUniqueID"});
    if (ns == kXmpMM)
        return any({"History", "DocumentID", "InstanceID", "OriginalDocumentID", "DerivedFrom",
                    "Ingredients", "Pantry", "Manifest"});
    if (ns == kPhotoshop)
        return any({"DocumentAncestors", "City", "State", "Country", "History"});
    if (ns == kRegions)
        return any({"Regions"});
    if (ns == kMicrosoftPhoto)
        return any({"RegionInfo"});
    if (ns == kIptcExt)
        return any({"PersonInImage", "PersonInImageWDetails", "LocationCreated", "LocationShown",
                    "ImageRegion"});
    if (ns == kIptcCore)
        return any({"Location", "CountryCode"});
    return false;
}

// The list of what stays under onlyRights; a property of a description that is not named here is
// removed.
bool isRights(const QString& ns, const QString& name) {
    if (ns == kXmpRights || ns == kPlus)
        return true;
    if (ns == kDc)
        return name == QLatin1String("creator") || name == QLatin1String("rights");
    if (ns == kPhotoshop)
        return name == QLatin1String("Credit") || name == QLatin1String("Source");
    if (ns == kIptcCore)
        return name == QLatin1String("CreatorContactInfo");
    // Not a rights statement, but kept so that onlyRights alone does not cut the packet off from
    // its extended part. removes() can still take the link out.
    return ns == kXmpNote && name == QLatin1String("HasExtendedXMP");
}

bool removes(const QString& namespaceUri, const QString& name, const XmpPacket::Changes& changes) {
    if (changes.removePersonal && isPersonal(namespaceUri, name))
        return true;
    if (changes.removeGps && isGps(namespaceUri, name))
        return true;
    if (changes.removePictures && isPicture(namespaceUri, name))
        return true;
    // With a new GUID the link is kept even if removeExtendedLink is set, and newValue() rewrites
    // it.
    return changes.removeExtendedLink && changes.newGuid.isEmpty() && namespaceUri == kXmpNote &&
           name == QLatin1String("HasExtendedXMP");
}

// A child of an rdf:Description is a property; the root's parent index of -1 gives false.
bool isDescription(const Parsed& p, int index) {
    if (index < 0)
        return false;
    const Element& d = p.elements[size_t(index)];
    return d.namespaceUri == kRdf && d.name == QLatin1String("Description");
}

std::vector<Edit> editsFor(const Parsed& p, const XmpPacket::Changes& changes) {
    std::vector<Edit> edits;
    for (const Element& e : p.elements) {
        const bool property = isDescription(p, e.parent);
        if (removes(e.namespaceUri, e.name, changes) ||
            (changes.onlyRights && property && !isRights(e.namespaceUri, e.name))) {
            // Covers the element with its whole content. Its children are still visited and may
            // add edits of their own, which applied() drops.
            edits.push_back({withLeadingBlanks(p.text, e.startTag), e.endTagEnd, QString()});
            continue;
        }
        // Only an element with plain text between its tags gets a new value. One that already has
        // the wanted value adds no edit, so edited() can return the packet untouched.
        if (!e.hasChildren && e.endTag > e.startTagEnd) {
            if (const auto value = newValue(e.namespaceUri, e.name, changes);
                value && p.text.mid(e.startTagEnd, e.endTag - e.startTagEnd) != *value)
                edits.push_back({e.startTagEnd, e.endTag, *value});
        }
        const bool description = e.namespaceUri == kRdf && e.name == QLatin1String("Description");
        // RDF also allows simple properties as attributes of the description, so the same rules
        // are applied to these.
        for (const Attribute& a : e.attributes) {
            qsizetype attributeStart = 0;
            // RDF's own attributes such as rdf:about and those without a namespace stay. Namespace
            // declarations are not in this list, as the reader reports them separately.
            const bool notRights = changes.onlyRights && description && a.namespaceUri != kRdf &&
                                   !a.namespaceUri.isEmpty() && !isRights(a.namespaceUri, a.name);
            if (removes(a.namespaceUri, a.name, changes) || notRights) {
                // attributeStart is the blank before the name, so the search for blanks begins one
                // further on; the end takes in the closing quote. In <r a="12"/> this cuts [2, 9)
                // and leaves <r/>.
                if (const auto place = attributeValue(p.text, e, a.qualifiedName, &attributeStart))
                    edits.push_back({withLeadingBlanks(p.text, attributeStart + 1),
                                     place->second + 1, QString()});
            } else if (const auto value = newValue(a.namespaceUri, a.name, changes);
                       value && a.value != *value) {
                if (const auto place = attributeValue(p.text, e, a.qualifiedName, nullptr))
                    edits.push_back({place->first, place->second, *value});
            }
        }
    }
    return edits;
}

QByteArray utf8Of(const QString& text) {
    return text.toUtf8();
}

// Gives the first match in document order. The pointer leads into p.elements and is good only
// while p stays alive and unchanged.
const Element* findElement(const Parsed& p, const QString& namespaceUri, const QString& name) {
    for (const Element& e : p.elements)
        if (e.namespaceUri == namespaceUri && e.name == name)
            return &e;
    return nullptr;
}

} // namespace

// Stricter than XML itself: a packet with a DTD or with invalid UTF-8 is refused as well.
bool XmpPacket::isWellFormed(const QByteArray& packet) {
    return parse(packet).ok;
}

QByteArray XmpPacket::extendedGuid(const QByteArray& packet) {
    const Parsed p = parse(packet);
    QString guid;
    for (const Element& e : p.elements) {
        // The link may be written as an element or as an attribute; the search ends at the first
        // element that yields a non-empty value.
        if (e.namespaceUri == kXmpNote && e.name == QLatin1String("HasExtendedXMP") &&
            !e.hasChildren)
            guid = p.text.mid(e.startTagEnd, e.endTag - e.startTagEnd).trimmed();
        for (const Attribute& a : e.attributes)
            if (a.namespaceUri == kXmpNote && a.name == QLatin1String("HasExtendedXMP"))
                guid = a.value.trimmed();
        if (!guid.isEmpty())
            break;
    }
    // Only 32 hexadecimal digits count as a GUID; anything else gives an empty array, the same as
    // no link.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return hex.match(guid).hasMatch() ? guid.toLatin1() : QByteArray();
}

QByteArray XmpPacket::edited(const QByteArray& packet, const Changes& changes) {
    const Parsed p = parse(packet);
    if (!p.ok)
        return QByteArray();
    const std::vector<Edit> edits = editsFor(p, changes);
    // Gives back the very bytes received, trailing padding included; an edited packet loses its
    // trailing NUL bytes.
    if (edits.empty())
        return packet;
    QByteArray out = utf8Of(applied(p.text, edits));
    // Parsed once more, so that an edit which upset the XML gives an empty array and not a broken
    // packet.
    return isWellFormed(out) ? out : QByteArray();
}

QByteArray XmpPacket::merged(const QByteArray& standard, const QByteArray& extension) {
    Changes unlink;
    unlink.removeExtendedLink = true;
    const QByteArray alone = edited(standard, unlink);
    // A damaged standard packet gives an empty result; without an extension the standard packet
    // comes back, minus its link.
    if (alone.isEmpty() || extension.isEmpty())
        return alone;
    const Parsed base = parse(alone);
    const Parsed more = parse(extension);
    const Element* baseRdf = findElement(base, kRdf, QStringLiteral("RDF"));
    const Element* moreRdf = findElement(more, kRdf, QStringLiteral("RDF"));
    // The insertion needs a separate end tag to stand before. An rdf:RDF that is empty or a single
    // tag leaves the standard packet alone.
    if (!more.ok || !baseRdf || !moreRdf || baseRdf->endTag <= baseRdf->startTagEnd)
        return alone;
    const auto moreRdfIndex = int(moreRdf - more.elements.data());

    // The declarations in force where the extension's descriptions stand.
    QXmlStreamNamespaceDeclarations inScope;
    // Walks from rdf:RDF out to the root. The inner declaration of a prefix is met first and hides
    // an outer one, as XML scoping demands.
    for (int i = moreRdfIndex; i >= 0; i = more.elements[size_t(i)].parent)
        for (const QXmlStreamNamespaceDeclaration& d : more.elements[size_t(i)].declarations)
            if (std::none_of(inScope.begin(), inScope.end(),
                             [&](const auto& known) { return known.prefix() == d.prefix(); }))
                inScope.append(d);

    QString joined;
    for (const Element& e : more.elements) {
        // Only direct children of rdf:RDF are copied; deeper elements travel inside their text.
        if (e.parent != moreRdfIndex)
            continue;
        QString declarations;
        for (const QXmlStreamNamespaceDeclaration& d : inScope) {
            // A prefix the element declares itself is not added again, as a repeated attribute
            // would make the XML invalid.
            const bool own = std::any_of(e.declarations.begin(), e.declarations.end(),
                                         [&](const auto& o) { return o.prefix() == d.prefix(); });
            if (own)
                continue;
            const QString value = d.namespaceUri().toString().toHtmlEscaped();
            declarations +=
                d.prefix().isEmpty()
                    ? QStringLiteral(" xmlns=\"%1\"").arg(value)
                    : QStringLiteral(" xmlns:%1=\"%2\"").arg(d.prefix().toString(), value);
        }
        // Just behind the element name, where the declarations go in: for "<rdf:Description ..."
        // at 0 this is 1 + 15 = 16.
        const qsizetype nameEnd = e.startTag + 1 + e.qualifiedName.size();
        joined += QLatin1Char('\n') + more.text.mid(e.startTag, nameEnd - e.startTag) +
                  declarations + more.text.mid(nameEnd, e.endTagEnd - nameEnd);
    }
    QString text = base.text;
    // text is still an unchanged copy of base.text, so the recorded place of the end tag fits.
    text.insert(baseRdf->endTag, joined + QLatin1Char('\n'));
    const QByteArray out = utf8Of(text);
    // If the joined text does not parse, the extension is given up and the standard packet
    // returned without its link.
    return isWellFormed(out) ? out : alone;
}

} // namespace tessarin
