#include "picturefiles/JPGComment.h"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Windows1252.h"
#include "picturefiles/BitmapMemory.h"

namespace tessarin {

namespace {

constexpr uchar kMarkerPrefix = 0xFF;
constexpr uchar kStartOfImage = 0xD8;
constexpr uchar kEndOfImage = 0xD9;
constexpr uchar kStartOfScan = 0xDA;
constexpr uchar kComment = 0xFE;

bool isFrameMarker(uchar marker) {
    return marker >= 0xC0 && marker <= 0xCF;
}

// Markers that stand alone, without a length: TEM and RST0 to EOI.
bool isStandalone(uchar marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= kEndOfImage);
}

bool startsWithStartOfImage(const QByteArray& bytes) {
    return bytes.size() >= 2 && static_cast<uchar>(bytes[0]) == kMarkerPrefix &&
           static_cast<uchar>(bytes[1]) == kStartOfImage;
}

QByteArray readJpeg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(ErrorKind::NotReadable,
                    QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    if (!startsWithStartOfImage(bytes))
        throw Error(ErrorKind::Damaged,
                    QStringLiteral("%1 is not a JPEG file").arg(QDir::toNativeSeparators(path)));
    return bytes;
}

void appendMarker(QByteArray& out, uchar marker) {
    out.append(static_cast<char>(kMarkerPrefix));
    out.append(static_cast<char>(marker));
}

} // namespace

QByteArray jpegCommentBytes(const QString& comment) {
    QByteArray bytes;
    bytes.reserve(std::min(comment.size(), MaxJpegCommentBytes));
    const QChar* it = comment.constData();
    const QChar* const end = it + comment.size();
    while (it != end && bytes.size() < MaxJpegCommentBytes) {
        // A character beyond the 16-bit plane is one "?", not one per surrogate.
        const qsizetype length =
            (it->isHighSurrogate() && it + 1 != end && it[1].isLowSurrogate()) ? 2 : 1;
        const auto encoded = encodeWindows1252(QStringView(it, length));
        bytes += encoded ? *encoded : QByteArray("?");
        it += length;
    }
    return bytes;
}

QByteArray insertJpegComment(const QByteArray& jpeg, const QByteArray& comment) {
    if (!startsWithStartOfImage(jpeg))
        throw Error(ErrorKind::Damaged, QStringLiteral("The data is not a JPEG file"));
    const auto* bytes = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    const QByteArray text = comment.left(MaxJpegCommentBytes);

    QByteArray out;
    out.reserve(size + text.size() + 4);
    BitmapMemory::adviseLargePages(out.data(), out.capacity());
    out.append(jpeg.constData(), 2);
    bool commentWritten = text.isEmpty();
    const auto writeComment = [&] {
        if (commentWritten)
            return;
        appendMarker(out, kComment);
        const auto length = static_cast<quint16>(text.size() + 2);
        out.append(static_cast<char>(length >> 8));
        out.append(static_cast<char>(length & 0xFF));
        out.append(text);
        commentWritten = true;
    };
    const auto copyRest = [&](qsizetype from) { out.append(jpeg.constData() + from, size - from); };

    qsizetype pos = 2;
    while (pos < size) {
        // Bytes between segments that are no marker are dropped; runs of 0xFF are fill.
        while (pos < size && bytes[pos] != kMarkerPrefix)
            ++pos;
        while (pos < size && bytes[pos] == kMarkerPrefix)
            ++pos;
        if (pos >= size)
            break;
        const uchar marker = bytes[pos++];
        if (marker == 0x00)
            continue;
        if (isStandalone(marker)) {
            appendMarker(out, marker);
            if (marker == kEndOfImage) {
                copyRest(pos);
                return out;
            }
            continue;
        }
        if (isFrameMarker(marker) || marker == kStartOfScan)
            writeComment();
        if (pos + 2 > size) { // the length itself is cut off
            appendMarker(out, marker);
            copyRest(pos);
            return out;
        }
        const int length = (bytes[pos] << 8) | bytes[pos + 1];
        if (length < 2) {
            // No valid segment can be read from here on: keep the rest as it is.
            appendMarker(out, marker);
            copyRest(pos);
            return out;
        }
        const qsizetype end = std::min(size, pos + length);
        if (marker != kComment) {
            appendMarker(out, marker);
            out.append(jpeg.constData() + pos, end - pos);
        }
        pos = end;
        if (marker == kStartOfScan) {
            copyRest(pos);
            return out;
        }
    }
    return out;
}

void TJPGComment::WriteCommentTo(const QString& tempFile) const {
    const QByteArray result = insertJpegComment(readJpeg(m_fileName), jpegCommentBytes(m_comment));
    writeFileAtomically(tempFile, result);
}

void TJPGComment::WriteComment() const {
    // The whole file is read before anything is written, and the atomic write keeps its
    // temporary file beside the target, so the target is either the old or the new file.
    WriteCommentTo(m_fileName);
}

} // namespace tessarin
