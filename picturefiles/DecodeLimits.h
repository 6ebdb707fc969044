#pragma once

#include <QByteArray>
#include <QString>

// Rules every picture decoder shares. Decoders raise tessarin::Error with an English
// text (codec errors are platform errors); they keep no global state and may run on
// any thread.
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

// Raises Error when a picture of width x height at bitsPerPixel is empty or larger than
// the budget. format names the file type in the message ("JPEG", "BMP", ...).
void checkBitmapSize(qint64 width, qint64 height, int bitsPerPixel, const char* format);

// The whole file; raises Error("Cannot open file ...") when it cannot be read.
QByteArray readWholeFile(const QString& path);

// Bytes of text from a codec: UTF-8 when they form valid UTF-8, Windows-1252 otherwise.
QString codecText(const char* text);

} // namespace tessarin::decoding
