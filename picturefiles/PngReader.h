#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// A decoded PNG: the bitmap, the file's bits per pixel, for a picture with
// transparency its alpha plane (Format_Alpha8; null when every pixel is opaque), and its
// colour profile (iCCP) when it is one the bitmap can use (ColourProfile::usable).
struct PngPicture {
    QImage bitmap;
    int fileBitDepth = 0;
    QImage alpha;
    QByteArray iccProfile;
};

// PNG decoding with libpng, from memory (the loader reads the whole file first).
//
// Pixel formats: a palette picture (1, 2, 4 or 8 bits) stays a palette picture,
// Format_Indexed8 with the file's palette; a greyscale picture becomes Format_Indexed8
// with a grey ramp; every other picture becomes 24 bits, Format_BGR888. 16-bit samples
// are cut to 8 bits.
//
// Transparency is flattened onto white, because the program's bitmaps have no alpha and
// a user expects the transparent parts of a logo or a screenshot to come out white, not
// black: each colour becomes colour x alpha + white x (1 - alpha). For a palette the
// palette entries are flattened, so the picture keeps its palette. The alpha itself comes
// beside the bitmap, for the graphic watermark that blends with it.
//
// Damaged files raise tessarin::Error with libpng's text.
PngPicture decodePng(const QByteArray& bytes);
PngPicture readPngFile(const QString& path);

} // namespace tessarin
