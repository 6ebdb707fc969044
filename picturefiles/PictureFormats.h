#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "picturefiles/BlockWriters.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"

namespace tessarin {

// The table of picture formats: one row per format the program reads or writes, with
// everything a place that lists formats needs (the loader, the size estimate, the writers
// and their naming, the batch wizard's switches, the dialogs' filters, the command-line
// tool's extensions). A new format is a new row with its reader and writer.
//
// The functions of a row raise tessarin::Error as its decoder or encoder does; they keep no
// state and may run on any thread.

// What a reader gives for a file.
struct ReadPicture {
    enum Result {
        Decoded,
        NotOfThisFormat, // not a file of the format, or one without any picture
        Undecodable,     // a file of the format whose picture cannot be decoded
    };
    Result result = Decoded;
    QImage bitmap;
    int fileBitDepth = 0; // 0: the bitmap's own depth
    QImage alpha;
    QByteArray iccProfile;
    // The formats that keep metadata give the file's (EXIF, IPTC, XMP, colour profile).
    std::unique_ptr<ImageMetadata> metadata;
    // What the decoder read past in a damaged file, in its own words; empty: whole.
    QString damage;
};

// What a writer writes: the picture into a file, with the options and the metadata blocks
// its format carries (the JPEG writer writes the file's bytes the output road made).
struct PictureWrite {
    Picture& picture; // the GIF writer puts its colour reduction into it
    QString file;
    int quality = 70;
    int pngFilter = 4;
    bool webpLossless = false;
    MetadataBlocks blocks; // the colour profile, carried EXIF and XMP, as the format takes them
    QByteArray jpegFile;   // JPEG only: the whole file
};

// Where in the loader's order a format reads a path that contains one of its texts.
enum class LoaderStep {
    Chain,    // the first format of the chain whose text the path contains, only that one
    OnItsOwn, // every such format on its own, after the chain
    Newer,    // the first such format, only for a path that no other step takes
};

struct PictureFormat {
    const char* text; // the format text ("JPG"); a metafile reads as "JPG"
    // What a path contains (in capitals, anywhere) for the loader to take it.
    std::array<const char*, 2> pathTexts;
    LoaderStep step;
    int loaderOrder; // the order of the loader's steps, across all formats
    ReadPicture (*read)(const QString& path);
    decoding::HeaderSize (*headerSize)(const decoding::FileHead& file);
    // The writer and its extension in small letters; none for a format the program does
    // not write.
    void (*write)(const PictureWrite& job);
    const char* extension;
    // What the writer takes from the picture's source: EXIF and XMP blocks, the XMP packet
    // alone, or nothing (the colour profile goes with the pixels where the format has room).
    bool carriesExif;
    bool carriesXmp;
    // A source of this format has metadata blocks the writers carry over.
    bool keepsMetadata;
    // The writer of a picture saved in its own format ("JPG" for HEIC, which has none).
    const char* ownWriter;
    // The batch wizard's search switch and output format radio.
    const char* searchKey;
    const char* outputKey;
    // The entry of "saveformat" (-1: none) and the place in the save-as command's search of
    // the chosen path (0: not offered there).
    int saveFormatEntry;
    int saveUnderRank;
    // The open dialog's filter: a German caption and the file patterns.
    const char* caption;
    const char* patterns;
};

// Every format, in the order of the "saveformat" list (BMP, GIF, JPG, PNG, TIF, WEBP, AVIF)
// and then those only read (the metafiles, HEIC).
const std::vector<PictureFormat>& pictureFormats();

// The row of a format text (case matters); null for none.
const PictureFormat* formatOfText(const QString& text);
// The writer's row of a format text; null for a text no writer has.
const PictureFormat* writerOfText(const QString& text);

// The metadata of a JPEG file (ImageMetadata::readBytes), or an empty slot for a file whose
// metadata the program does not read.
std::unique_ptr<ImageMetadata> jpegFileMetadata(const QString& path, const QByteArray& bytes);
// What the JPEG row's reader gives for a file's bytes and the metadata jpegFileMetadata read
// of them: the reader of that row reads the file and takes this road.
ReadPicture readJpegBytes(const QByteArray& bytes, std::unique_ptr<ImageMetadata> metadata);

// Only ASCII letters change: a Unicode upper-casing would turn "ı" into "I" and find
// extensions that are not there.
QString asciiUpper(const QString& text);
// True when upperPath contains one of the format's texts.
bool pathNames(const PictureFormat& format, const QString& upperPath);
// The formats the loader reads a path with, in the order it reads them (usually one; a path
// that contains the texts of several formats, as "bild.jpg.png", is read by each in turn).
std::vector<const PictureFormat*> readersOfPath(const QString& path);

// True when the loader reads the path as a metafile, whose texts need fonts (so a
// graphical application, core/GuiApplication.h).
bool readsAsMetafile(const QString& path);

// The name filter of a dialog that offers every format read (or written: writable), e.g.
// "*.png *.gif *.jpg ..." in the table's order.
QStringList formatPatterns(bool writable);

} // namespace tessarin
