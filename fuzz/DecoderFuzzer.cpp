// One fuzz target per build definition: feeds the bytes to a decoder's or the metadata
// reader's byte entry point (the metadata target also runs the carry-over's edits on what
// it read). A tessarin::Error is the expected answer to bad input;
// anything else (a crash, a sanitizer report, another exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QGuiApplication>

#include "core/Error.h"
#include "picturefiles/BmpReader.h"
#include "picturefiles/CarryOver.h"
#include "picturefiles/GifReader.h"
#include "picturefiles/HeifReader.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/MetafileReader.h"
#include "picturefiles/PngReader.h"
#include "picturefiles/TiffReader.h"
#include "picturefiles/WebpReader.h"
#include "picturefiles/jpeg/JPEG_IO.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/TurnedJpeg.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The metafile player draws text, which needs a font database: an offscreen
    // application provides one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
#if defined(FUZZ_JPEG)
        // As the loader does it: the orientation from the file's own EXIF data.
        const auto slot = tessarin::ImageMetadata::readBytes(bytes);
        const int orientation = slot ? slot->exifOrientation() : 0;
        // The partial load makes the index of the entropy-coded data on two threads, the
        // whole road below on one: they must agree on what they take and on every file.
        const tessarin::jpeg::ScanReadOptions twoThreads{.splitFromBits = 0};
        const tessarin::jpeg::ScanReadOptions oneThread{.splitFromBits = UINT64_MAX};
        const std::shared_ptr<tessarin::PartialJpeg> partial =
            tessarin::PartialJpeg::open(bytes, orientation, twoThreads);
        if (!partial != !tessarin::PartialJpeg::open(bytes, orientation, oneThread))
            __builtin_trap();
        QImage loaded;
        try {
            loaded = tessarin::decodeJpeg(bytes, orientation);
        } catch (const tessarin::Error&) {
            // The partial load takes no file the loader refuses.
            if (partial)
                __builtin_trap();
            throw;
        }
        // The lossless writer on what decoded: a mark in the top left corner changed, the
        // source's entropy-coded data taken apart and copied around it.
        QImage composed = loaded.convertToFormat(QImage::Format_BGR888);
        if (!composed.isNull()) {
            composed.setPixel(0, 0, qRgb(255, 0, 255));
            const tessarin::LosslessResult full =
                tessarin::encodeJpegLossless(bytes, composed, loaded, oneThread);
            // The same mark on the picture loaded only where it is drawn: the loader's pixels
            // there, and the same file.
            if (partial) {
                QImage canvas = partial->newBitmap();
                // The corners at the first and the last MCU: the index is right to the end.
                const int W = canvas.width();
                const int H = canvas.height();
                for (const QRect corner : {QRect(0, 0, 8, 8), QRect(W - 8, H - 8, 8, 8)}) {
                    const QRect r = corner & QRect(0, 0, W, H);
                    partial->prepare(canvas, r);
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        if (std::memcmp(canvas.constScanLine(y) + r.left() * 3,
                                        loaded.constScanLine(y) + r.left() * 3,
                                        size_t(r.width()) * 3) != 0)
                            __builtin_trap();
                }
                canvas.setPixel(0, 0, qRgb(255, 0, 255));
                const tessarin::LosslessResult part =
                    tessarin::encodeJpegLossless(*partial, canvas);
                if (part.road != full.road || part.jpeg != full.jpeg)
                    __builtin_trap();
            }
        }
#elif defined(FUZZ_LOSSLESS)
        // The lossless road beside the normal one: the normal road encodes the picture as
        // loaded with a mark drawn on it; wherever the lossless road writes, its file decodes
        // (no warning, no error) to that picture outside the MCUs the mark touches and their
        // neighbours (the colour planes' upsampling reaches one sample into them), with the
        // source's tables kept, extended or replaced by tables made for the output.
        const auto slot = tessarin::ImageMetadata::readBytes(bytes);
        const int orientation = slot ? slot->exifOrientation() : 0;
        const QImage loaded =
            tessarin::decodeJpeg(bytes, orientation).convertToFormat(QImage::Format_BGR888);
        tessarin::jpeg::JpegHeader header;
        if (loaded.isNull() || !tessarin::jpeg::readJpegHeader(bytes, header))
            return 0;
        const bool grey = header.components == 1;
        const int unitWidth = grey ? 8 : header.maxH * 8;
        const int unitHeight = grey ? 8 : header.maxV * 8;
        const int W = loaded.width();
        const int H = loaded.height();
        QImage composed = loaded.copy();
        const QRect mark = QRect(W / 3, H / 3, 5, 3) & QRect(0, 0, W, H);
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                composed.setPixel(x, y, qRgb(255, 0, 255));
        composed.setPixel(0, 0, qRgb(255, 0, 255));
        // The MCUs the mark changed and every MCU beside one of them.
        const int columns = (W + unitWidth - 1) / unitWidth;
        const int rows = (H + unitHeight - 1) / unitHeight;
        std::vector<unsigned char> near(size_t(columns) * size_t(rows), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (std::memcmp(composed.constScanLine(y) + x * 3, loaded.constScanLine(y) + x * 3,
                                3) != 0)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int c = x / unitWidth + dx;
                            const int r = y / unitHeight + dy;
                            if (c >= 0 && r >= 0 && c < columns && r < rows)
                                near[size_t(r) * size_t(columns) + size_t(c)] = 1;
                        }
        // Tables kept, extended, or made for the output where they fall short.
        using Options = tessarin::LosslessOptions;
        for (const Options& options : {Options{false}, Options{true}, Options{false, false, true},
                                       Options{true, false, true}}) {
            const tessarin::LosslessResult result =
                tessarin::encodeJpegLossless(bytes, composed, loaded, options);
            if (result.road != tessarin::LosslessRoad::Taken)
                continue;
            QImage written;
            try {
                tessarin::jpeg::JpegHeader out;
                if (!tessarin::jpeg::readJpegHeader(result.jpeg, out))
                    __builtin_trap();
                written = tessarin::decodeJpeg(result.jpeg, 1);
            } catch (const tessarin::Error&) {
                __builtin_trap(); // a lossless file that does not decode
            }
            if (written.size() != loaded.size())
                __builtin_trap();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (!near[size_t(y / unitHeight) * size_t(columns) + size_t(x / unitWidth)] &&
                        std::memcmp(written.constScanLine(y) + x * 3,
                                    loaded.constScanLine(y) + x * 3, 3) != 0)
                        __builtin_trap();
        }
        // A source the loader turns upright, turned in its coefficients: the scan index's road
        // writes the stream libjpeg's writes, on one thread and on three, and turns only what
        // libjpeg's turns.
        const bool turnable = (header.space == JCS_GRAYSCALE && header.components == 1) ||
                              (header.space == JCS_YCbCr && header.components == 3);
        if (orientation >= 2 && orientation <= 8 && header.layoutTaken && turnable) {
            tessarin::jpeg::ScanIndex index;
            if (index.read(header.layout, reinterpret_cast<const unsigned char*>(bytes.constData()),
                           size_t(bytes.size()))) {
                QByteArray library;
                const bool turned =
                    tessarin::jpeg::turnUprightByLibrary(bytes, orientation, library);
                for (const int threads : {1, 3}) {
                    QByteArray fromIndex;
                    if (tessarin::jpeg::turnFromIndex(index, orientation, fromIndex, {threads}) &&
                        (!turned || fromIndex != library))
                        __builtin_trap();
                }
            }
        }
        // A source the loader turns upright, turned in its coefficients and loaded in part:
        // the file written decodes, to the turned source's pixels away from the mark.
        if (orientation >= 2 && orientation <= 8) {
            const std::shared_ptr<tessarin::PartialJpeg> turned = tessarin::PartialJpeg::open(
                bytes, orientation, {}, tessarin::LosslessOptions{false, true});
            if (turned) {
                QImage canvas = turned->newBitmap();
                if (canvas.size() != loaded.size())
                    __builtin_trap();
                const QRect corner = QRect(0, 0, 8, 8) & QRect(0, 0, W, H);
                turned->prepare(canvas, corner);
                canvas.setPixel(0, 0, qRgb(255, 0, 255));
                const tessarin::LosslessResult result = tessarin::encodeJpegLossless(
                    *turned, canvas, tessarin::LosslessOptions{false, true});
                if (result.road == tessarin::LosslessRoad::Taken) {
                    QImage written;
                    QImage upright;
                    try {
                        written = tessarin::decodeJpeg(result.jpeg, 1);
                        upright = tessarin::decodeJpeg(turned->bytes(), 1);
                    } catch (const tessarin::Error&) {
                        __builtin_trap();
                    }
                    if (written.size() != upright.size())
                        __builtin_trap();
                    // Away from the first two MCU rows and columns (the mark and its reach).
                    for (int y = 2 * unitHeight + 2 * unitWidth; y < H; ++y)
                        if (std::memcmp(written.constScanLine(y), upright.constScanLine(y),
                                        size_t(W) * 3) != 0)
                            __builtin_trap();
                }
            }
        }
#elif defined(FUZZ_PNG)
        tessarin::decodePng(bytes);
#elif defined(FUZZ_GIF)
        tessarin::decodeGif(bytes);
#elif defined(FUZZ_TIFF)
        try {
            tessarin::decodeTiff(bytes);
        } catch (const tessarin::Error&) {
        }
        // The metadata of the first directory, as the loader takes it, carried.
        if (auto slot = tessarin::ImageMetadata::fromTiff(bytes)) {
            static const QByteArray target =
                tessarin::encodeJpeg(QImage(8, 8, QImage::Format_BGR888), 70);
            tessarin::carryOverMetadata(target, *slot, QSize(8, 8), false);
        }
#elif defined(FUZZ_BMP)
        tessarin::decodeBmp(bytes);
#elif defined(FUZZ_WMF)
        tessarin::decodeWmf(bytes);
#elif defined(FUZZ_EMF)
        tessarin::decodeEmf(bytes);
#elif defined(FUZZ_HEIF) || defined(FUZZ_WEBP)
        // HEIC and AVIF share the decoder (libheif); AVIF goes to libavif first, and HEIC
        // has its configuration boxes walked first. The seeds hold both kinds; each input
        // takes the AVIF road first, then the HEIC road. The metadata blocks go through the
        // slot as the loader hands them over.
#if defined(FUZZ_HEIF)
        try {
            tessarin::decodeHeif(bytes, "AVIF");
        } catch (const tessarin::Error&) {
        }
        const tessarin::BlockPicture read = tessarin::decodeHeif(bytes, "HEIC");
#else
        const tessarin::BlockPicture read = tessarin::decodeWebp(bytes);
#endif
        auto slot = tessarin::ImageMetadata::fromBlocks(read.exif, read.xmp, read.icc);
        if (slot) {
            slot->exifValue(QStringLiteral("Model"));
            static const QByteArray target =
                tessarin::encodeJpeg(QImage(8, 8, QImage::Format_BGR888), 70);
            tessarin::carryOverMetadata(target, *slot, read.bitmap.size(), true);
        }
#elif defined(FUZZ_METADATA)
        auto slot = tessarin::ImageMetadata::readBytes(bytes);
        if (slot) {
            // Touch everything a caller reads.
            slot->commentText();
            slot->exifValue(QStringLiteral("Model"));
            slot->iptcValue(QStringLiteral("ByLine"), QString());
            slot->patchExifSize(1234, 567);
            // The carry-over edits everything it carries: EXIF (orientation, thumbnail,
            // GPS), XMP (values, GPS, the extension) and the Photoshop block.
            static const QByteArray target =
                tessarin::encodeJpeg(QImage(8, 8, QImage::Format_BGR888), 70);
            tessarin::carryOverMetadata(target, *slot, QSize(8, 8), true);
            tessarin::carriedXmp(*slot, QSize(8, 8), true);
            // With the rights added and under each policy.
            tessarin::RightsValues rights;
            rights.creator = QStringLiteral("Erika Muster");
            rights.copyright = QStringLiteral("\u00A9 Erika Muster");
            rights.credit = QStringLiteral("Credit");
            rights.dataMining = 4;
            for (const auto policy : {tessarin::MetadataPolicy::WithoutPersonalData,
                                      tessarin::MetadataPolicy::OnlyRights}) {
                tessarin::carryOverMetadata(target, *slot, QSize(8, 8), false, &rights, policy);
                tessarin::carriedXmp(*slot, QSize(8, 8), false, &rights, policy);
            }
        }
#else
#error "define one FUZZ_ target"
#endif
    } catch (const tessarin::Error&) {
    }
    return 0;
}
