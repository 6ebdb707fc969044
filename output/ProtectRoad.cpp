/*
 * Carries one picture from its source file to a written output. loadProtection() fills a
 * ProtectedPicture, resizeProtection() and composeProtection() change it in place, in that order,
 * and outputSource() gives the view of it that prepareOutput() and writeOutput() work from.
 * furtherProtection() branches off a second picture for another output, starting from the copy
 * that resizeProtection() set aside. A picture may arrive only partly decoded; its partial member
 * then has to prepare an area before anything reads or draws there.
 */
#include "output/ProtectRoad.h"

#include <exception>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "core/AtomicFile.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "core/GuiApplication.h"
#include "output/PublicationLog.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/jpeg/ScanIndex.h"

namespace tessarin {

ProtectedPicture loadProtection(const QString& path, const LoadChoice& choice, BusyMessage* busy) {
    ProtectedPicture protection;
    protection.sourcePath = path;
    // Three roads, tried in turn: a partial JPEG load, a whole load from the bytes that attempt
    // has read, and the ordinary loaders below. The first two return from inside this block.
    if (choice.lossless && choice.jpegOutputsOnly) {
        PartialLoad load;
        if (choice.drawsText && fontsPending()) {
            // Reading the source and making the fonts ready take about as long each.
            std::exception_ptr failure;
            std::thread reading([&] {
                // An exception leaving a thread's function would end the program, so it is carried
                // over and thrown again on the calling thread.
                try {
                    load = loadPartialJpeg(path, nullptr, jpeg::ScanReadOptions(), choice.options);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            prepareFonts();
            // The thread writes load and failure, so neither may be read before the join.
            reading.join();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            load = loadPartialJpeg(path, busy, jpeg::ScanReadOptions(), choice.options);
        }
        if (load.partial) {
            protection.picture = std::move(load.picture);
            protection.format = std::move(load.format);
            protection.metadata = std::move(load.metadata);
            protection.partial = std::move(load.partial);
            return protection;
        }
        // With a single resized output this result is passed over, because the scaled decoding
        // below may give a smaller picture that is enough for it.
        if (load.whole && !choice.onlyOutput.active()) {
            // Refused after reading: loaded whole from the same bytes, the lossless road
            // decided from the headers.
            protection.picture = std::move(load.picture);
            protection.format = std::move(load.format);
            protection.metadata = std::move(load.metadata);
            protection.sourceRoad = load.headerRoad;
            protection.sourceBytes = std::move(load.bytes);
            protection.damage = std::move(load.damage);
            if (protection.picture.isEmpty())
                throw Error(ErrorKind::Unsupported, unreadablePictureText());
            return protection;
        }
    }
    // The stamp is taken before and after reading and kept only if both agree. A file that changed
    // meanwhile leaves sourceStamp at its default, so the pixels are not tied to another state of
    // the file.
    const FileStamp before = choice.lossless ? fileStamp(path) : FileStamp();
    LoadedPicture loaded;
    // Decodes the JPEG only as large as the one output needs. If that gives nothing, the ordinary
    // loader takes over with the same path.
    if (choice.onlyOutput.active())
        loaded = loadScaledJpeg(
            path,
            [&choice](QSize full) { return scaledDecodeDenominator(full, choice.onlyOutput); },
            protection.fullSize, busy);
    if (!loaded.loaded())
        loaded = loadPicture(path, busy);
    if (choice.lossless && fileStamp(path) == before)
        protection.sourceStamp = before;
    // A picture the loader does not take, or takes without pixels, is never written under
    // this file's name.
    if (!loaded.loaded() || loaded.picture.isEmpty())
        throw notLoadedError(loaded);
    protection.picture = std::move(loaded.picture);
    protection.format = std::move(loaded.format);
    protection.metadata = std::move(loaded.metadata);
    protection.damage = std::move(loaded.damage);
    return protection;
}

ComposeResult composeProtection(ProtectedPicture& protection, const ComposeOptions& options,
                                const Picture& graphic, bool lossless, qint32& runningNumber,
                                const ComposeObserver& observer, BusyMessage* busy) {
    // The lossless road compares the composed picture with the source's pixels.
    protection.loaded = QImage();
    // Has to happen before composeInto() draws into the picture. It is left out for a partial
    // load, for a source other than JPG and where the headers already ruled the lossless road out;
    // loaded then stays null.
    if (!protection.partial && lossless && protection.format == QLatin1String("JPG") &&
        protection.sourceRoad == LosslessRoad::Taken)
        protection.loaded = keepLoadedBitmap(protection.picture.bitmap());
    // Stands in for a null busy, so the calls below need no test.
    SilentBusyMessage none;
    BusyMessage& message = busy ? *busy : none;
    message.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    const BusyMessageCloser closer(message);
    ComposeObserver own = observer;
    if (protection.partial) {
        // Pixels are prepared first and the caller's observer is told afterwards, so neither it
        // nor the drawing meets an area that is not decoded yet. observer is held by reference,
        // which is enough as composeInto() ends before this function does.
        own.beforeDrawing = [&protection, &observer](const QRect& area) {
            protection.partial->prepare(protection.picture.bitmap(), area);
            if (observer.beforeDrawing)
                observer.beforeDrawing(area);
        };
        // The areas are prepared in one call. An observer that has only beforeDrawing still hears
        // of each of them, one at a time.
        own.beforeDrawingAll = [&protection, &observer](const std::vector<QRect>& areas) {
            protection.partial->prepare(protection.picture.bitmap(), areas);
            if (observer.beforeDrawingAll)
                observer.beforeDrawingAll(areas);
            else if (observer.beforeDrawing)
                for (const QRect& area : areas)
                    observer.beforeDrawing(area);
        };
    }
    return composeInto(protection.picture, options,
                       {protection.sourcePath, protection.metadata.get(), &graphic}, runningNumber,
                       own);
}

void resizeProtection(ProtectedPicture& protection, const ResizeOptions& resize,
                      const SharpenOptions& sharpen, bool keepLoaded, int threads) {
    // fullSize is set only when the picture was decoded smaller than its file; empty means the
    // bitmap is the full size.
    Picture& picture = protection.picture;
    // The picture at its full size, not decoded smaller.
    const bool whole = protection.fullSize.isEmpty();
    const QSize full = whole ? picture.size() : protection.fullSize;
    // Halving needs at least two pixels each way, and a picture decoded smaller is not halved
    // again.
    const bool halvable = whole && picture.width() >= 2 && picture.height() >= 2;
    if (keepLoaded) {
        // Taken before any change, and so before composeProtection() draws the watermark.
        // furtherProtection() starts from this copy, which is why resizing has to come before
        // composing.
        protection.asLoaded = picture;
        // Made once for every output that may start from it.
        if (halvable && !protection.halfLoaded)
            protection.halfLoaded = std::make_shared<const QImage>(
                halveForExport(picture.bitmap(), picture.iccProfile(), threads));
    }
    // The target is worked out from the full size but compared with the size at hand. If a picture
    // of 6000 x 4000 was decoded at 3000 x 2000 and that is the target, there is nothing left to
    // resize.
    const ResizeGeometry geometry = resizeGeometry(full, resize);
    const bool resized = resize.active() && geometry.changes(picture.size());
    // An untouched picture keeps its partial state, so the lossless road stays open to it.
    if (!resized && !sharpen.active())
        return;
    if (protection.partial) {
        // Resizing and sharpening read every pixel, so the whole area is prepared. After that the
        // bitmap no longer matches the source, and the partial state is dropped.
        protection.partial->prepare(picture.bitmap(), picture.bitmap().rect());
        protection.partial.reset();
    }
    const int depth = picture.fileBitDepth();
    // Depth and profile are fetched before setBitmap() replaces the picture's content; the profile
    // is set again afterwards.
    const QByteArray profile = picture.iccProfile();
    // Every output of at most half the size starts from the half size, whichever road made
    // it, so the same settings give the same pixels.
    const bool fromHalf = resized && halvable && halfSizeWillDo(full, geometry);
    // Already there if keepLoaded made it above or furtherProtection() handed over the main
    // picture's.
    if (fromHalf && !protection.halfLoaded)
        protection.halfLoaded =
            std::make_shared<const QImage>(halveForExport(picture.bitmap(), profile, threads));
    const QImage& from = fromHalf ? *protection.halfLoaded : picture.bitmap();
    // Sharpening alone still needs the three-byte format, so a picture with a palette is converted
    // even when its size stays.
    QImage bitmap = resized ? resizeForExport(from, geometry, resize.filter, profile, threads)
                            : picture.bitmap().convertToFormat(QImage::Format_BGR888);
    sharpenForExport(bitmap, sharpen);
    // Only 24 and 32 survive as file depth; an 8-bit source is noted as 24, since its bitmap has
    // no palette any more.
    picture.setBitmap(std::move(bitmap), depth == 24 || depth == 32 ? depth : 24);
    picture.setIccProfile(profile);
    // The new bitmap is its own full size. With the old value left in place, a second resize would
    // be worked out from the size before this one.
    protection.fullSize = QSize();
    if (!keepLoaded)
        protection.halfLoaded.reset();
}

void resizeForOutput(Picture& picture, const ResizeOptions& resize, const SharpenOptions& sharpen,
                     int threads) {
    // A bare picture wrapped for the call: with fullSize empty and no partial state it counts as
    // whole and fully decoded.
    ProtectedPicture protection;
    protection.picture = std::move(picture);
    resizeProtection(protection, resize, sharpen, false, threads);
    picture = std::move(protection.picture);
}

ProtectedPicture furtherProtection(ProtectedPicture& main, const ResizeOptions& resize,
                                   const SharpenOptions& sharpen, const ComposeOptions& options,
                                   const Picture& graphic, qint32 runningNumber, bool lastOutput,
                                   int threads, bool withWatermark) {
    ProtectedPicture further;
    further.sourcePath = main.sourcePath;
    further.format = main.format;
    // A copy of its own, so that composing and writing this output cannot touch the main picture's
    // metadata.
    if (main.metadata)
        further.metadata = std::make_unique<ImageMetadata>(*main.metadata);
    // Without a kept copy the main picture is taken as it stands, including whatever has been
    // drawn into it. The move for the last output saves one full bitmap but empties main.asLoaded,
    // so no further output may follow it.
    if (main.asLoaded.isEmpty())
        further.picture = main.picture;
    else if (lastOutput)
        further.picture = std::move(main.asLoaded);
    else
        further.picture = main.asLoaded;
    further.fullSize = main.fullSize;
    // Shared, not copied: the half size is const, and the reset in resizeProtection() only lets go
    // of this output's hold on it.
    further.halfLoaded = main.halfLoaded;
    resizeProtection(further, resize, sharpen, false, threads);
    // runningNumber is this function's own copy, so the numbers the watermark uses do not move the
    // caller's count.
    if (withWatermark)
        composeProtection(further, options, graphic, false, runningNumber);
    return further;
}

OutputSource outputSource(ProtectedPicture& protection) {
    // Holds a plain pointer to the metadata, so protection has to outlive the result.
    return {protection.picture, protection.metadata.get(), protection.format,
            protection.losslessSource()};
}

PreparedOutput prepareOutput(const OutputSource& source, const OutputTarget& target,
                             const WriterOptions& options, qint32& runningNumber) {
    PreparedOutput output;
    // Of the target only name and format are used here, so the file may still be empty and be
    // filled in on the result before writing.
    output.target = target;
    if (options.markPattern && !writerExtension(target.format).isEmpty()) {
        // The identifier is expanded before the JPEG parts, and both take runningNumber by
        // reference; the value noted at the end is the one after both.
        output.identifier =
            *expandedMarkIdentifier(options, target.name, source.metadata, runningNumber);
        output.marked = std::make_shared<const Picture>(markedPicture(
            source.picture, &source.lossless, output.identifier, options.markStrength));
    }
    if (target.format == QLatin1String("JPG")) {
        // A marked copy is whole and changed everywhere: no lossless road for it.
        JpegFileParts file =
            output.marked ? jpegFileParts(*output.marked, source.metadata, source.sourceFormat,
                                          options, target.name, runningNumber, nullptr)
                          : jpegFileParts(source.picture, source.metadata, source.sourceFormat,
                                          options, target.name, runningNumber, &source.lossless);
        // Only JPG is finished in memory here. For other formats the encoding waits for
        // writeOutputFile(), which therefore needs the same source and options again.
        output.bytes = std::move(file.head);
        output.rest = std::move(file.rest);
        output.inMemory = true;
    }
    output.runningNumber = runningNumber;
    return output;
}

QString writeOutput(const PreparedOutput& output, const OutputSource& source,
                    const WriterOptions& options) {
    // Written first, logged second: the log may have to hash the file on disk. If logging throws,
    // the output is already in place.
    const QString written = writeOutputFile(output, source, options);
    logOutput(output, source, options, written);
    return written;
}

QString writeOutputFile(const PreparedOutput& output, const OutputSource& source,
                        const WriterOptions& options) {
    QString written;
    if (output.inMemory) {
        // Head and rest are two blocks of one file, and their order matters.
        writeFileAtomically(output.target.file, QList<QByteArray>{output.bytes, output.rest});
        written = output.target.file;
    } else if (output.marked) {
        // The GIF writer reduces the colours of the picture it is given: a copy of the copy.
        Picture marked = *output.marked;
        if (writeFormat(output.target.format, marked, source.metadata, source.sourceFormat,
                        output.target.file, options, std::nullopt, nullptr))
            written = output.target.file;
    } else if (writeFormat(output.target.format, source.picture, source.metadata,
                           source.sourceFormat, output.target.file, options, std::nullopt,
                           &source.lossless)) {
        written = output.target.file;
    }
    // Still empty if writeFormat() returned false; logOutput() then adds no entry.
    return written;
}

void logOutput(const PreparedOutput& output, const OutputSource& source,
               const WriterOptions& options, const QString& written) {
    if (!written.isEmpty() && !options.publicationLog.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The bytes in memory are hashed in the order they were written, which gives the file's
        // digest without reading it back. Other formats went straight to disk, so the file is read
        // again, and a read that fails raises an Error instead of logging a wrong digest.
        if (output.inMemory) {
            hash.addData(output.bytes);
            hash.addData(output.rest);
        } else {
            QFile file(written);
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
                throw Error(ErrorKind::NotReadable,
                            QStringLiteral("Die geschriebene Datei %1 kann nicht gelesen werden")
                                .arg(written));
        }
        // A picture without a source path is logged with an empty one, and an unmarked output with
        // an empty identifier.
        appendPublicationLog(options.publicationLog,
                             {QDateTime::currentDateTime(),
                              source.lossless.path.isEmpty()
                                  ? QString()
                                  : QFileInfo(source.lossless.path).absoluteFilePath(),
                              QFileInfo(written).absoluteFilePath(), hash.result(),
                              output.identifier, output.runningNumber});
    }
}

} // namespace tessarin
