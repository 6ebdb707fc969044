#include "picturefiles/CarryOver.h"

#include <QDir>
#include <QFile>

#include "core/Error.h"
#include "settings/IniFile.h"

namespace tessarin {

namespace {

constexpr uchar kMarkerPrefix = 0xFF;
constexpr uchar kStartOfImage = 0xD8;
// The segments an encoder may put in front of its tables, in the order in which they
// are looked for: JFIF, EXIF, IPTC, comment.
constexpr uchar kSkippedMarkers[] = {0xE0, 0xE1, 0xED, 0xFE};

bool startsWithStartOfImage(const QByteArray& bytes) {
    return bytes.size() >= 2 && uchar(bytes[0]) == kMarkerPrefix &&
           uchar(bytes[1]) == kStartOfImage;
}

// Position behind the encoder's own header segments.
qsizetype encoderDataStart(const QByteArray& jpeg) {
    qsizetype pos = 2;
    for (const uchar marker : kSkippedMarkers) {
        if (pos + 4 > jpeg.size() || uchar(jpeg[pos]) != kMarkerPrefix ||
            uchar(jpeg[pos + 1]) != marker)
            continue;
        const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            throw Error(QStringLiteral("The JPEG data is damaged: a header segment runs past "
                                       "the end of the file"));
        pos += 2 + length;
    }
    return pos;
}

} // namespace

QByteArray standardJfifHeader() {
    static const char header[] = {'\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0,
                                  1,      2,      1, 1,  44,  1,   44,  0,   0};
    return QByteArray(header, sizeof(header));
}

QByteArray carryOverMetadata(const QByteArray& jpeg, const ImageMetadata& metadata, QSize newSize) {
    if (!startsWithStartOfImage(jpeg))
        throw Error(QStringLiteral("The data to carry metadata into is not a JPEG file"));
    const qsizetype dataStart = encoderDataStart(jpeg);

    QByteArray exif = metadata.exifSegment();
    if (!exif.isEmpty() && metadata.exifWidth() > 0 && metadata.exifHeight() > 0 &&
        (metadata.exifWidth() != newSize.width() || metadata.exifHeight() != newSize.height())) {
        // The slot stays as it was loaded; only the copy written out gets the new size.
        ImageMetadata patched = metadata;
        patched.patchExifSize(newSize.width(), newSize.height());
        exif = patched.exifSegment();
    }

    QByteArray out;
    out.reserve(jpeg.size() - dataStart + 2 + exif.size() + metadata.app0Segment().size() +
                metadata.iptcSegment().size() + metadata.commentSegment().size() + 18);
    out.append(jpeg.constData(), 2);
    if (!exif.isEmpty())
        out.append(exif);
    else if (!metadata.app0Segment().isEmpty())
        out.append(metadata.app0Segment());
    else
        out.append(standardJfifHeader());
    out.append(metadata.iptcSegment());
    out.append(metadata.commentSegment());
    out.append(jpeg.constData() + dataStart, jpeg.size() - dataStart);
    return out;
}

void CarryOverMetadata(const ImageMetadata* metadata, const QString& target, QSize newSize) {
    if (!metadata)
        return;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(target)));
    const QByteArray jpeg = file.readAll();
    file.close();
    if (!startsWithStartOfImage(jpeg))
        throw Error(QStringLiteral("%1 is not a JPEG file").arg(QDir::toNativeSeparators(target)));
    writeFileAtomically(target, carryOverMetadata(jpeg, *metadata, newSize));
}

} // namespace tessarin
