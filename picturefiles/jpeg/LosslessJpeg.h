#pragma once

#include <memory>
#include <vector>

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
    TablesFull,    // the source's Huffman tables lack codes the changed blocks need and
                   // have no room for them below 16 bits
    Unreadable,    // the coefficient reader or writer refused the file
};

// What tells, without reading it, that a file holds what it held when it was read: its
// device and inode (a file renamed over it has others), size and modification time to the
// nanosecond. known is false when the file cannot be looked at.
struct FileStamp {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path (links followed, as the readers follow them).
FileStamp fileStamp(const QString& path);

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
    // With loaded: the file's stamp as it was when it was loaded (the same before and after
    // the loading). The road reads the file again and copies from it only when its stamp is
    // that one before and after reading; without a stamp, or another, the usual encoder
    // writes the picture.
    FileStamp stamp;
    // The file's bytes as they were loaded, when they were kept: the road copies from them
    // and reads no file.
    QByteArray bytes;
    // What the file's headers said of the road when it was loaded (losslessHeaderRoad); when
    // not Taken the usual encoder writes the picture and nothing is read again.
    LosslessRoad headerRoad = LosslessRoad::Taken;
};

// A copy of a loaded bitmap for LosslessSource::loaded, made before the watermark is
// drawn. It is a copy of its own on large pages: sharing the bitmap would leave the copy
// to the first drawing, on pages that cost a fault every 4 KiB.
QImage keepLoadedBitmap(const QImage& bitmap);

// What the settings choose for the road beyond its switch; the defaults write what the road
// always wrote.
struct LosslessOptions {
    // Where the source's Huffman tables lack a code a changed block needs: the tables
    // extended by appending it (every MCU that stays keeps its codes; the usual encoder where
    // a table has no room) rather than every block coded again with the standard tables.
    bool extendTables = false;
    // A source loaded in part whose EXIF orientation (2 to 8) the loader turns upright is
    // turned in its coefficients where the turn is perfect (jpeg/TurnedJpeg.h), and the road
    // copies the turned source's codes (the result has orientation 1), rather than the
    // picture being encoded as usual.
    bool turn = false;
    // Where the source's tables can take the changed blocks neither as they are nor
    // extended: every MCU coded again with Huffman tables made for this output, the MCUs
    // that stay from their very coefficients (TablesMade), rather than the standard tables
    // or, with extendTables, the usual encoder.
    bool makeTables = false;
};

// The switch's settings key and whether the settings want the road (switch on, and no
// option that changes the whole picture: text or graphic tiling, a graphic fitted to the
// picture).
const char* losslessJpegKey();
LosslessRoad losslessSettingsRoad(const WatermarkSettings& settings);
// What a JPEG file's headers alone say of the road, before any of its coded data is read:
// NotJpegSource (headers the library does not read cleanly), Orientation (orientation 2 to
// 8, turned upright by the loader), Progressive, ColourSpace, Unreadable (a quantisation
// table no encoder can use, or a picture larger than a decoder may allocate), else Taken.
// With lossless.turn an orientation whose turn is perfect is no hindrance; with
// lossless.extendTables, TablesFull for a Huffman table that lacks symbols and has no room
// left below 16 bits (the normal road would take the picture after the watermark is drawn
// all the same, unless its blocks need no code the table lacks: the headers decide it),
// unless lossless.makeTables codes such a source with tables of its own.
LosslessRoad losslessHeaderRoad(const QByteArray& bytes, int orientation,
                                const LosslessOptions& lossless = {});

// The keys of LosslessOptions::extendTables, ::makeTables and ::turn, and the options as the
// settings give them.
const char* losslessTablesKey();
const char* losslessMakeTablesKey();
const char* losslessTurnKey();
LosslessOptions losslessOptions(const WatermarkSettings& settings);

// How the blocks of a lossless result were coded. CodesCopied: the unchanged MCUs kept
// their very codes (the source's Huffman tables and entropy-coded data copied), and the
// changed ones were coded with the source's tables. TablesExtended: the same, but the
// source's tables lack codes a changed block needs, so they were written with those codes
// appended after their longest (which leaves every code they had as it was;
// LosslessOptions::extendTables). StandardTables: the source's tables lack a code a
// changed block needs and are not extended, so every block was coded again with the
// standard tables, read and written without libjpeg's whole-picture coefficient arrays.
// TablesMade: the source's tables can take the changed blocks neither as they are nor
// extended, so every MCU was coded again, those that stay from their very coefficients,
// with Huffman tables made for the output's blocks (LosslessOptions::makeTables), on a few
// threads (jpeg::writeStreamWithOwnTables). Library: the
// source's scans are not the single interleaved one the own reader takes (separate scans
// per component, for one), so libjpeg read and wrote the coefficients. Every result is read back
// before it is given: the MCUs coded anew decode to the blocks they were coded from (the library's:
// every block of the file).
enum class LosslessCoding {
    None,
    CodesCopied,
    TablesExtended,
    StandardTables,
    TablesMade,
    Library
};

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
// The same with the settings' options (the scan read as the programs read it).
LosslessResult encodeJpegLossless(const QByteArray& sourceBytes, const QImage& composed,
                                  const QImage& loaded, const LosslessOptions& lossless);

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
    // The same with the settings' options of the road: with lossless.turn, a source of
    // orientation 2 to 8 is turned upright in its coefficients where that is perfect, and
    // bytes() are those of the turned stream; with lossless.extendTables (and not
    // lossless.makeTables), a source whose headers say its tables cannot be extended
    // (losslessHeaderRoad: TablesFull) is refused.
    static std::shared_ptr<PartialJpeg> open(const QByteArray& bytes, int orientation,
                                             const jpeg::ScanReadOptions& options,
                                             const LosslessOptions& lossless);
    ~PartialJpeg();
    PartialJpeg(const PartialJpeg&) = delete;
    PartialJpeg& operator=(const PartialJpeg&) = delete;

    // A new bitmap of the picture's size, its pixels undefined; null when there is no
    // memory for it.
    QImage newBitmap() const;
    // Decodes into canvas (a bitmap of newBitmap()) every MCU under area not decoded yet.
    // Raises Error when the library cannot decode them (no valid source does that).
    void prepare(QImage& canvas, const QRect& area);
    // The same for several areas at once, decoded on a few threads.
    void prepare(QImage& canvas, const std::vector<QRect>& areas);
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
    friend LosslessResult encodeJpegLossless(PartialJpeg& source, const QImage& composed,
                                             const LosslessOptions& lossless);
    struct State;
    std::unique_ptr<State> d;
};

// The lossless road for a source loaded in part, composed being the bitmap it gave,
// drawn on. The changed MCUs are found among those decoded. When the road is not taken,
// the caller writes PartialJpeg::completed() another way.
LosslessResult encodeJpegLossless(PartialJpeg& source, const QImage& composed,
                                  const LosslessOptions& lossless = {});

} // namespace tessarin
