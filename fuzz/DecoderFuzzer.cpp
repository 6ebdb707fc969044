// One fuzz target per build definition: feeds the bytes to a decoder's or the metadata
// reader's byte entry point (the metadata target also runs the carry-over's edits on what
// it read). A tessarin::Error is the expected answer to bad input;
// anything else (a crash, a sanitizer report, another exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"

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
