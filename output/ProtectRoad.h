#pragma once

#include <memory>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "output/SavePicture.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "watermark/Compositor.h"
#include "watermark/ExportResize.h"

namespace tessarin {

class BusyMessage;
class OutputGuard;

// The road of a picture from its file to its protected files. "Bild speichern", the batch
// and every command of tessarin-cli take it; each caller brings its rules for names,
// folders and formats (the save command's in SaveProtected.h, the batch's in BatchRun.h, a
// file given for compose), the road does the rest, in this order:
//
//   1. loadProtection     the file read and decoded, turned upright: whole, or for the
//                         lossless JPEG road only where the watermark is drawn
//      resizeProtection   the picture brought to its output's size (in linear light)
//                         and sharpened, before composing, so the watermark's sizes,
//                         margins and anchors apply to the output as written
//   2. composeProtection  text, graphic and frame (composeInto)
//      (an invisible mark belongs here, after composing)
//   3. for each output (the main one, then the further ones of OutputPlan.h, each
//      composed on its own resized copy of the picture as loaded: furtherProtection):
//        the target       name, folder and format by the caller's rules, checked by the
//                         output guard
//        prepareOutput    the invisible mark, the last change of the pixels, on a copy
//                         (watermark/InvisibleMark.h); a JPEG's bytes made in memory: the
//                         picture's stream, the carry-over (with the metadata policy and the rights
//                         template), the colour profile, the comment
//        writeOutput      written atomically; the publication log's line
//                         (PublicationLog.h)
//   4. the thumbnail      of the source, by the caller's rules (ThumbnailMaker.h)
//
// The desktop program loads and composes in its own windows (the preview's display control,
// the insert command) and joins the road at step 3 with what it shows.
//
// Errors are tessarin::Error with the text the user sees. Every step runs on the calling
// thread and keeps no state between calls; the batch runs steps 1 to 3 of several pictures
// on several threads at once, each picture on one thread at a time (its output may be
// written on another thread than the one that prepared it).

// A picture on the road: its source file and what loading and composing made of it.
struct ProtectedPicture {
    QString sourcePath;
    Picture picture;
    // The loader's format text of the source.
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    // The decoder's words for what it read past in a damaged source (LoadedPicture::damage);
    // the picture is protected as far as it could be read, and the caller tells it.
    QString damage;
    // For the lossless JPEG road: the source's pixels as loaded, kept before composing
    // (keepLoadedBitmap), or the source loaded only in part.
    QImage loaded;
    std::shared_ptr<PartialJpeg> partial;
    // The source file's stamp, the same before and after loading it whole (unknown when it
    // changed meanwhile): the lossless road copies from the file again only while it holds.
    FileStamp sourceStamp;
    // A JPEG source the partial load read and refused: what its headers say of the lossless
    // road (not Taken: no pixels are kept for it, the usual encoder writes it), and when they
    // allow it, the bytes read, which the road copies from.
    LosslessRoad sourceRoad = LosslessRoad::Taken;
    QByteArray sourceBytes;
    // The picture as loaded, before its resize, kept while further outputs are to be made
    // from it (resizeProtection's keepLoaded), and its half size in linear light
    // (halveForExport), made once for the outputs of at most half its size.
    Picture asLoaded;
    std::shared_ptr<const QImage> halfLoaded;
    // The upright size of the source's picture when it was decoded smaller (a JPEG's scaled
    // decode); empty: the picture's own size. Its resize is worked out on this size.
    QSize fullSize;

    LosslessSource losslessSource() const {
        return {sourcePath, loaded, partial, sourceStamp, sourceBytes, sourceRoad};
    }
};

// What the road needs to know before it loads.
struct LoadChoice {
    // The lossless JPEG road is wanted (WriterOptions::lossless).
    bool lossless = false;
    // Every output of the picture is a JPEG file: then a JPEG source the lossless road takes
    // is decoded only where the watermark is drawn.
    bool jpegOutputsOnly = false;
    // The resize of the one output to be made, when it is the only one: a JPEG source is then
    // decoded at the smallest of libjpeg's scales (scaledDecodeDenominator) that still holds
    // the resized picture. Off: decoded whole.
    ResizeOptions onlyOutput = {};
    // The road's further choices (losslessOptions): a source turned upright by its
    // orientation turned in its coefficients where that is perfect, tables to be extended.
    LosslessOptions options;
    // Text will be drawn into the picture: where the application fonts need is still to be
    // made on this thread (fontsPending), it is made while another thread reads the source
    // of the lossless road, which then reports nothing to busy.
    bool drawsText = false;
};

// Step 1. Raises unreadablePictureText() (PictureLoader.h) for a file of no known type or without a
// picture, and what the loader raises (LoadPicture, LoadPartialJpeg). busy shows the loader's
// message.
ProtectedPicture loadProtection(const QString& path, const LoadChoice& choice,
                                BusyMessage* busy = nullptr);

// Step 1, continued: the picture resized by resize and sharpened by sharpen
// (resizeForExport, sharpenForExport), keeping its file's bit depth and colour profile; a
// picture neither changes stays as it is, to the byte. A picture loaded in part is decoded
// whole first. keepLoaded: the picture as loaded stays in asLoaded, with its half size. An
// output of at most half the size of a picture decoded whole is resampled from the half size
// (halveForExport), on every road alike. Raises what
// resizeGeometry raises (a size over the limits, before anything is allocated).
// threads as for resizeForExport.
void resizeProtection(ProtectedPicture& protection, const ResizeOptions& resize,
                      const SharpenOptions& sharpen, bool keepLoaded = false, int threads = 1);

// The same for a picture outside the road (the desktop's insert command shows the picture at
// its output's size and look): resized and sharpened in place.
void resizeForOutput(Picture& picture, const ResizeOptions& resize, const SharpenOptions& sharpen,
                     int threads = 1);

// Step 2: composeInto with the picture's file, metadata and the graphic, each "%LFDNR%"
// advancing runningNumber. A JPEG source loaded whole keeps its pixels as loaded first when
// the lossless road is wanted; a source loaded in part decodes what each drawing covers
// before it is drawn. "Wasserzeichen wird eingefügt..." shows in busy while it draws.
ComposeResult composeProtection(ProtectedPicture& protection, const ComposeOptions& options,
                                const Picture& graphic, bool lossless, qint32& runningNumber,
                                const ComposeObserver& observer = {}, BusyMessage* busy = nullptr);

// Steps 1 and 2 of a further output: main's picture as loaded (asLoaded, else its picture)
// resized and sharpened, and composed with a copy of runningNumber, so its watermark shows
// the numbers of the main output's and uses none. Source, format and metadata are main's
// (copied); the lossless road does not take it. lastOutput: no output after this one needs
// main's picture as loaded, which this one then takes (a full-size output is composed in it
// rather than in a copy). withWatermark false: resized and sharpened only (the desktop saves
// a picture without its watermark when the user asks so).
ProtectedPicture furtherProtection(ProtectedPicture& main, const ResizeOptions& resize,
                                   const SharpenOptions& sharpen, const ComposeOptions& options,
                                   const Picture& graphic, qint32 runningNumber,
                                   bool lastOutput = false, int threads = 1,
                                   bool withWatermark = true);

// What an output is made from: the composed picture, its source's metadata and format,
// and the source for the lossless JPEG road. A view: it owns nothing.
struct OutputSource {
    Picture& picture;
    const ImageMetadata* metadata = nullptr;
    QString sourceFormat;
    LosslessSource lossless;
};
OutputSource outputSource(ProtectedPicture& protection);

// One file of step 3: where it goes, its writer's format text, and the name the JPEG
// comment's file placeholders see (empty for a file given by its path).
struct OutputTarget {
    QString file;
    QString format;
    QString name;
};

// An output ready to be written: a JPEG's bytes, made in memory, or nothing yet for the
// writers that write their file themselves.
struct PreparedOutput {
    OutputTarget target;
    // In memory: the file is bytes followed by rest (JpegFileParts).
    QByteArray bytes;
    QByteArray rest;
    bool inMemory = false;
    // The picture to write when it is not the source's: the copy with the invisible mark.
    std::shared_ptr<const Picture> marked;
    // The mark's identifier (empty without the mark) and the running number after the
    // output's placeholders, for the publication log.
    QString identifier;
    qint32 runningNumber = 0;
};

// Step 3, first half: with the mark on, its identifier expanded (expandedMarkIdentifier,
// advancing runningNumber) and a marked copy of the picture made (markedPicture), which the
// output is made from instead; then a JPEG's bytes (JpegFileBytes, its comment advancing
// runningNumber); the other formats are left to writeOutput.
PreparedOutput prepareOutput(const OutputSource& source, const OutputTarget& target,
                             const WriterOptions& options, qint32& runningNumber);

// Step 3, second half: the file written (writeFormat for what is not in memory yet), then,
// with options.publicationLog, its line appended (appendPublicationLog). Gives the path
// written, empty for a format that has no writer (nothing written).
QString writeOutput(const PreparedOutput& output, const OutputSource& source,
                    const WriterOptions& options);

// writeOutput in its two parts, for a caller that writes several outputs at once and
// appends their lines in an order of its own: the file written, giving the path written
// (empty: nothing written), and then the line of that path, with options.publicationLog.
QString writeOutputFile(const PreparedOutput& output, const OutputSource& source,
                        const WriterOptions& options);
void logOutput(const PreparedOutput& output, const OutputSource& source,
               const WriterOptions& options, const QString& written);

} // namespace tessarin
