#pragma once

#include <memory>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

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
//
// The road takes only sources the library reads without a single warning, and a source it
// cannot take is no failure: the result says why, and the caller encodes as usual. What it
// throws is said at each function; running out of memory (std::bad_alloc) reaches the
// caller everywhere. Results and bitmaps belong to the caller; a PartialJpeg keeps its own
// (shared) copy of the source's bytes. Everything may run on any thread, a PartialJpeg on
// one at a time; reading a large source's scan starts a second thread of its own for the
// time of the reading (jpeg::ScanReadOptions, whose default every program road takes).
namespace tessarin {

class WatermarkSettings;
namespace jpeg {
struct ScanReadOptions;
}

class PartialJpeg;

// The source of a protected JPEG as the lossless road needs it.
struct LosslessSource {
    // The picture file the composed picture was loaded from.
    QString path;
    // Its pixels as the loader gave them, before anything was drawn (keepLoadedBitmap()
    // before composing). Null: the file is decoded again to compare.
    QImage loaded;
    // The source when it was loaded only in part (PartialJpeg): then the picture's bitmap
    // holds the source's pixels only where the composition drew, and loaded is null.
    std::shared_ptr<PartialJpeg> partial;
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
    WholePicture,  // tiling, a graphic fitted to the picture, the invisible mark, or most
                   // MCUs changed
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
// null to decode it here.
LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded = QImage());
// The same, the source's scan read with options.
LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded, const jpeg::ScanReadOptions& options);

// A JPEG source loaded for the lossless road without decoding it whole.
//
// Its bitmap has the picture's size (24-bit, QImage::Format_BGR888), but its pixels are the
// picture's only where they were decoded. The composition announces each area it is about
// to draw on (ComposeHooks::beforeDrawing), and prepare() decodes the MCUs under it there,
// with the pixels the loader gives them: the MCUs are taken from the file's coded data with
// one MCU more around them (the colour planes' upsampling looks at their neighbours), coded
// as a small JPEG of their own and decoded as the loader decodes. So neither a
// whole-picture decode nor a copy of the whole picture is needed: writing then compares
// the MCUs drawn on with their pixels as decoded and copies the rest of the file. Every
// other pixel is undefined (whatever the memory held); whatever needs the whole picture
// (another road of writing) takes completed().
class PartialJpeg {
public:
    // The source opened, or null when the lossless road cannot take it (not a sequential
    // 8-bit YCbCr or greyscale JPEG with one scan it reads cleanly, an orientation the
    // loader would turn upright, values no encoder for 8-bit samples makes, a picture
    // larger than any decoder may allocate): then it is loaded as usual.
    static std::shared_ptr<PartialJpeg> open(const QByteArray& bytes, int orientation);
    // The same, the scan read with options.
    static std::shared_ptr<PartialJpeg> open(const QByteArray& bytes, int orientation,
                                             const jpeg::ScanReadOptions& options);
    ~PartialJpeg();
    PartialJpeg(const PartialJpeg&) = delete;
    PartialJpeg& operator=(const PartialJpeg&) = delete;

    // A new bitmap of the picture's size, its pixels undefined; null when there is no
    // memory for it.
    QImage newBitmap() const;
    // Decodes into canvas (a bitmap of newBitmap()) every MCU under area not decoded yet.
    // Raises Error when the library cannot decode them (no valid source does that).
    void prepare(QImage& canvas, const QRect& area);
    // The whole picture: canvas with every MCU not decoded yet decoded as the loader
    // decodes the file, the decoded ones as they are on canvas (drawn on). Raises Error
    // as the loader does.
    QImage completed(const QImage& canvas) const;

    const QByteArray& bytes() const;
    // The MCUs decoded so far and all MCUs of the picture.
    qint64 decodedMcus() const;
    qint64 allMcus() const;

private:
    PartialJpeg();
    friend LosslessResult encodeJpegLossless(PartialJpeg& source, const QImage& composed);
    struct State;
    std::unique_ptr<State> d;
};

// The lossless road for a source loaded in part, composed being the bitmap it gave,
// drawn on. The changed MCUs are found among those decoded. When the road is not taken,
// the caller writes PartialJpeg::completed() another way.
LosslessResult encodeJpegLossless(PartialJpeg& source, const QImage& composed);

} // namespace tessarin
