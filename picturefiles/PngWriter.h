#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// A PNG file in which every row carries the filter chosen by filterIndex (0 None, 1 Sub,
// 2 Up, 3 Average, 4 Paeth). The pixel format decides the colour type: Indexed8 a palette
// of 8 bits (with transparency for palette entries that have it), Mono and MonoLSB a
// palette of 1 bit, Grayscale8 grey, BGR888/RGB888/RGB32 RGB, ARGB32 RGBA; other formats
// are converted to RGB or, when they have an alpha channel, RGBA. Raises an Error for a
// null bitmap, a filter index outside 0 to 4, and when libpng refuses the picture.
//
// A colour profile goes into an iCCP chunk (not for grey pictures, which an RGB profile
// does not fit; libpng leaves out a profile it finds unfit), an XMP packet into an iTXt
// chunk "XML:com.adobe.xmp"; both before the pixel data. Without them the file is what it
// always was.
QByteArray encodePng(const QImage& bitmap, int filterIndex, const QByteArray& iccProfile = {},
                     const QByteArray& xmp = {});

// Writes encodePng(bitmap, filterIndex, iccProfile, xmp) into file.
void writePng(const QImage& bitmap, const QString& file, int filterIndex,
              const QByteArray& iccProfile = {}, const QByteArray& xmp = {});

} // namespace tessarin
