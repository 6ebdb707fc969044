#pragma once

#include <utility>

#include <QByteArray>
#include <QList>

namespace tessarin::test {

// Hand-made JPEG metadata segments for tests of the metadata viewer.

// One JPEG segment: marker, length (counting itself), payload.
QByteArray jpegSegment(int marker, const QByteArray& payload);

// A JPEG stream of the given segments with an empty scan: enough for the metadata
// reader, not for the decoder.
QByteArray jpegWithSegments(const QList<QByteArray>& segments);

// Segments put right after the start-of-image marker of a whole JPEG file.
QByteArray insertSegments(const QByteArray& jpegFile, const QList<QByteArray>& segments);

// An APP1 EXIF payload, little-endian, whose first IFD holds the given ASCII tags
// (pass them in ascending tag order).
QByteArray exifPayload(const QList<std::pair<int, QByteArray>>& asciiTags);

// An APP13 payload with one IPTC block of record 2 datasets (number, value).
QByteArray iptcPayload(const QList<std::pair<int, QByteArray>>& datasets);

} // namespace tessarin::test
