#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

class WatermarkSettings;

// Writing a protected JPEG from a JPEG source without encoding it again: the blocks the
// watermark leaves alone keep the source's quantised coefficients bit for bit, and only
// the whole MCUs (8 x 8 pixels times the sampling factors) that hold a changed pixel are
// encoded again, from the composed picture, with the source's own quantisation tables,
// sampling and restart interval. The quality setting does not apply then.
//
// The changed MCUs are found by comparing the composed picture with the picture as it was
// loaded, so whatever the composition drew (text, graphic, frame, shadows, outlines) is
// found exactly, and a changed pixel is encoded from the same composed picture the full
// encoder would get: its result does not depend on the road.

// The source of a protected JPEG as the lossless road needs it.
struct LosslessSource {
    // The picture file the composed picture was loaded from.
    QString path;
    // Its pixels as the loader gave them, before anything was drawn (keepLoadedBitmap()
    // before composing). Null: the file is decoded again to compare.
    QImage loaded;
};

// A copy of a loaded bitmap for LosslessSource::loaded, made before the watermark is
// drawn. It is a copy of its own on large pages: sharing the bitmap would leave the copy
// to the first drawing, on pages that cost a fault every 4 KiB.
QImage keepLoadedBitmap(const QImage& bitmap);

// Why the lossless road was not taken; Taken when it was.
enum class LosslessRoad {
    Taken,
    SwitchedOff,   // the switch is off, or no source was given
    NotJpegSource, // the source is no JPEG file (or the output no JPEG)
    Orientation,   // the picture was turned upright while loading
    Progressive,   // progressive, arithmetic-coded or not 8-bit
    ColourSpace,   // neither YCbCr nor greyscale (CMYK, YCCK, RGB)
    SizeChanged,   // the composed picture has another size than the source
    WholePicture,  // tiling, a graphic fitted to the picture, or most MCUs changed
    ColourOnGrey,  // a coloured watermark on a greyscale source would lose its colour
    Unreadable,    // the coefficient reader or writer refused the file
};

// The switch's settings key and whether the settings want the road (switch on, and no
// option that changes the whole picture: text or graphic tiling, a graphic fitted to the
// picture).
const char* losslessJpegKey();
LosslessRoad losslessSettingsRoad(const WatermarkSettings& settings);

// How the blocks of a lossless result were coded. CodesCopied: the unchanged MCUs kept
// their very codes (the source's Huffman tables and entropy-coded data copied), and the
// changed ones were coded with the source's tables. StandardTables: the source's tables
// lack a code a changed block needs, so every block was coded again with the standard
// tables, read and written without libjpeg's whole-picture coefficient arrays. Library:
// the source's scans are not the single interleaved one the own reader takes (separate
// scans per component, for one), so libjpeg read and wrote the coefficients.
enum class LosslessCoding { None, CodesCopied, StandardTables, Library };

struct LosslessResult {
    // The JPEG stream as the encoder writes it (no carried metadata yet); empty unless
    // road is Taken.
    QByteArray jpeg;
    LosslessRoad road = LosslessRoad::SwitchedOff;
    // The MCUs encoded again and all MCUs of the picture.
    qint64 changedMcus = 0;
    qint64 allMcus = 0;
    LosslessCoding coding = LosslessCoding::None;
};

// The share of MCUs from which on the whole picture is encoded as usual: beyond it the
// road saves little and keeps the old generation's blocks beside new ones.
inline constexpr double LosslessMostOfPicture = 0.5;

// The lossless road for sourceBytes (the source file's content) and composed (the
// composed picture). loaded is the source as decoded by the loader before composing, or
// null to decode it here. Never throws for a source it cannot take: the result names why,
// and the caller encodes as usual. Only running out of memory reaches the caller.
LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded = QImage());

} // namespace tessarin
