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
QByteArray encodePng(const QImage& bitmap, int filterIndex);

// Writes encodePng(bitmap, filterIndex) into file.
void writePng(const QImage& bitmap, const QString& file, int filterIndex);

} // namespace tessarin
