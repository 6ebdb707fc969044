#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// Windows metafiles (WMF) and enhanced metafiles (EMF), drawn into a bitmap of the
// metafile's own size, Format_RGB32 on a white ground.
//
// Size: a WMF with a placeable header measures its bounding box at its units per inch,
// shown at 96 pixels per inch; a WMF without one measures its window extent in
// pixels. An EMF measures its frame (hundredths of a millimetre) at 96 pixels per inch.
//
// WMF is drawn by our own player of the common records (lines, polylines, polygons,
// rectangles, ellipses, arcs, text, pens, brushes, fonts, device-independent bitmaps);
// unknown records are skipped. EMF is converted to SVG by libemf2svg and drawn by QtSvg.
// Damaged files raise tessarin::Error.
QImage decodeWmf(const QByteArray& bytes);
QImage decodeEmf(const QByteArray& bytes);
QImage readMetafile(const QString& path); // by content: EMF signature or else WMF

} // namespace tessarin
