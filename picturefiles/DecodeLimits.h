#pragma once

#include <QByteArray>
#include <QString>

// Rules every picture decoder shares. Decoders raise tessarin::Error with an English
// text (codec errors are platform errors); they keep no global state and may run on
// any thread. File names are those of core/FileNames.h (any bytes).
namespace tessarin::decoding {

// The pixel data of one decoded bitmap may take at most this many bytes (1 GiB, about
// 357 megapixels at 24 bits). A file whose header promises more is refused before
// anything is allocated, so a lying header cannot exhaust memory. The fuzzing build
// lowers it to keep each run quick.
#ifdef TESSARIN_FUZZING
inline constexpr qint64 kMaxBitmapBytes = qint64(64) << 20;
#else
inline constexpr qint64 kMaxBitmapBytes = qint64(1) << 30;
#endif

// The largest picture file read: room for an uncompressed picture of the largest bitmap
// with its headers and metadata. A larger file is refused before it is read.
inline constexpr qint64 kMaxFileBytes = kMaxBitmapBytes + (qint64(16) << 20);

// The largest ancillary chunk or segment a decoder keeps in memory (a PNG text, ICC or
// EXIF chunk). Real ones are kilobytes, colour profiles a few megabytes.
inline constexpr qint64 kMaxChunkBytes = qint64(16) << 20;

// How many ancillary chunks a PNG decoder keeps before it refuses the file.
inline constexpr int kMaxChunkCount = 1000;

// deflate packs at most 1032 bytes into one (258-byte matches in a 2-bit code); LZW at
// most 4096 pixels into one 12-bit code. A picture whose pixels could not come out of
// the compressed bytes that are there is refused before its bitmap is allocated.
inline constexpr qint64 kMostInflatedPerByte = 1032;
inline constexpr qint64 kMostLzwPixelsPerByte = 4096 * 8 / 12 + 1;

// The decoded-size budget: how many pixels one decoded picture may have, for every
// decoder, checked from the header before anything is allocated. Set from the setting
// "maxmegapixels" by the program that reads its settings (the command-line tool's
// configuration, the batch run) before it loads; read by decoders on any thread. The
// fuzzing build starts lower to keep each run quick.
#ifdef TESSARIN_FUZZING
inline constexpr int kDefaultMaxMegapixels = 16;
#else
inline constexpr int kDefaultMaxMegapixels = 250;
#endif
void setMaxMegapixels(int megapixels);
qint64 maxPixels();

// Asks every decoder at work to give up its picture (Error Cancelled) at its next check,
// within a second; the command-line tool's stop signals call it (async-signal-safe).
void requestStop();
bool stopRequested();
// Takes the request back; for the in-process tests.
void clearStopRequest();
// The German text of a picture refused for its size: its pixels and megapixels, the
// budget and the setting's name.
QString tooManyPixelsText(qint64 width, qint64 height);

// Raises Error when a picture of width x height at bitsPerPixel is empty or larger than
// the budget (maxPixels(), and kMaxBitmapBytes of pixel data). format names the file type
// in the message ("JPEG", "BMP", ...).
void checkBitmapSize(qint64 width, qint64 height, int bitsPerPixel, const char* format);

// The whole file. Only a plain file is opened (after links are followed): a pipe, a
// device or a socket is refused without being opened, so a pipe without a writer cannot
// block the caller and a device cannot feed it without end. Raises Error when the file
// cannot be read, is no plain file or is larger than kMaxFileBytes.
QByteArray readWholeFile(const QString& path);

// Bytes of text from a codec: UTF-8 when they form valid UTF-8, Windows-1252 otherwise.
QString codecText(const char* text);

// What a header tells of a picture's size, without decoding it (the memory estimate). Width
// and height 0: it tells nothing usable.
struct HeaderSize {
    qint64 width = 0;
    qint64 height = 0;
};

// A picture file's bytes as a size function reads them: parts of it, and its path.
class FileHead {
public:
    virtual ~FileHead() = default;
    // Up to length bytes from offset; fewer at the end of the file.
    virtual QByteArray read(qint64 offset, qint64 length) const = 0;
    virtual const QString& path() const = 0;
};

// The size each format's header states.
HeaderSize tiffHeaderSize(const FileHead& file);
HeaderSize jpegHeaderSize(const FileHead& file);
HeaderSize gifHeaderSize(const FileHead& file);
HeaderSize bmpHeaderSize(const FileHead& file);
HeaderSize pngHeaderSize(const FileHead& file);
HeaderSize metafileHeaderSize(const FileHead& file);
HeaderSize heifHeaderSize(const FileHead& file);
HeaderSize webpHeaderSize(const FileHead& file);

// How many bytes of memory loading, composing and writing the picture file will take at
// most, from its header alone (the first kilobytes; a JPEG's segments are skipped to its
// frame header): the decoded bitmap, the 24-bit canvas and the encoder's copies, about
// eight bytes a pixel, plus the file itself. The format is chosen by the texts of the
// path as the loader chooses it. A file whose size cannot be told (no plain file, an
// unknown or damaged header, a header the decoders would refuse) gives the file's size,
// since its load fails early.
qint64 decodedSizeEstimate(const QString& path);

} // namespace tessarin::decoding
