#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// An 8-bit palette picture with at most 256 colours that looks like bitmap. A bitmap
// with at most 256 colours keeps exactly its colours, pixel for pixel; one with more
// gets a palette chosen by an octree quantiser and its pixels mapped with Floyd-Steinberg
// error diffusion. Alpha is not kept: the colour of every pixel counts as opaque. A null
// bitmap gives a null picture.
QImage reduceTo256Colours(const QImage& bitmap);

// A GIF file holding one picture, LZW-compressed, its palette as the global colour
// table. A bitmap that is not Indexed8 is reduced with reduceTo256Colours first. Raises
// an Error for a null bitmap, a side longer than 65535 pixels, or an encoder failure.
QByteArray encodeGif(const QImage& indexed);

// Writes encodeGif(indexed) into file.
void writeGif(const QImage& indexed, const QString& file);

} // namespace tessarin
