#pragma once

#include <map>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>

namespace tessarin::test {

// Photos as cameras, phones and editors write them: turned by an orientation, with EXIF,
// XMP and a colour profile. Made here, with Exiv2 and Little CMS, so that each test shows
// the one thing it is about.

// A picture whose four quadrants have their own colours (top left red, top right green,
// bottom left blue, bottom right yellow), BGR888: which way up it is shows at a glance.
QImage quadrantPicture(int width = 48, int height = 32);
enum Quadrant { TopLeft, TopRight, BottomLeft, BottomRight };
QRgb quadrantColour(Quadrant q);
// The colour a bitmap shows in the middle of one of its quadrants.
QRgb quadrantSample(const QImage& bitmap, Quadrant q);
// True when a and b differ by at most tolerance in every channel.
bool near(QRgb a, QRgb b, int tolerance = 12);

// The stored rows of an upright picture as a camera writes them for an EXIF orientation
// (1 to 8): the picture a viewer shows after turning the stored one by that value.
QImage storedAs(const QImage& upright, int orientation);

// What jpegWithExif() puts into a JPEG's EXIF data. The tags every JPEG reader expects
// (resolution, EXIF version, components, colour space) are always there.
struct ExifFields {
    int orientation = -1;   // -1: no orientation tag
    QSize pixelSize;        // PixelXDimension/PixelYDimension; empty: none
    bool thumbnail = false; // IFD1 with a small JPEG
    bool gps = false;       // a GPS directory with a position
};
// A JPEG file with EXIF data written by Exiv2 (an APP1 segment right after the start).
QByteArray jpegWithExif(const QByteArray& jpeg, const ExifFields& fields);

// A display profile with the primaries of Display P3 and the sRGB tone curve, made by
// Little CMS, as cameras and phones embed it.
QByteArray displayP3Profile();
// The colour a value of the P3 profile has in sRGB, converted by Little CMS.
QRgb p3ToSrgb(QRgb p3);
// APP2 segments "ICC_PROFILE" holding profile in the given number of chunks; numbers and
// count as stated (a test may pass wrong ones), chunk i holding the i-th piece.
QList<QByteArray> iccSegments(const QByteArray& profile, int pieces, const QList<int>& numbers = {},
                              int count = 0);

// An XMP packet with a creator, rights and the given properties of the tiff, exif and
// xmpNote namespaces, as attributes (attributes) and as elements (elements); each a
// "prefix:Name=value" text.
QByteArray xmpPacket(const QStringList& attributes, const QStringList& elements = {});
// An APP1 segment with a standard XMP packet.
QByteArray xmpSegment(const QByteArray& packet);
// An XMP extension with a photoshop:History of the given length, and the APP1 chunks
// that carry it under guid (the MD5 of the extension in capital hexadecimal digits);
// skipChunk leaves one out.
QByteArray xmpExtension(int historyLength);
QByteArray xmpGuid(const QByteArray& extension);
QList<QByteArray> xmpExtensionSegments(const QByteArray& extension, int chunkSize,
                                       int skipChunk = -1);

// The segments before the picture data of a JPEG file, each whole (marker, length,
// payload).
QList<QByteArray> jpegHeaderSegments(const QByteArray& jpeg);
// The ICC profile of a JPEG's APP2 chunks as libjpeg-turbo reads it (empty: none).
QByteArray jpegIccProfile(const QByteArray& jpeg);
// The chroma sampling of a JPEG's first component, as its frame header states it.
QSize jpegLumaSampling(const QByteArray& jpeg);

// Warnings of the command-line readers for each file: exiftool -validate -warning and
// exiv2 -pa (what they print as warnings or errors), one a line; an empty list when both
// read the file cleanly. Sets available to false, and gives nothing, when either program
// is missing.
std::map<QString, QStringList> readerWarnings(const QStringList& files, bool* available);

} // namespace tessarin::test
