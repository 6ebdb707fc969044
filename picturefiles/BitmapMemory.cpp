/*
 * Places big bitmaps in buffers aligned to 2 MiB and asks Linux to back them with huge pages,
 * falling back to a plain QImage when that path does not apply or yields nothing. The other two
 * helpers work on memory that already exists: one passes the same advice for a raw buffer, the
 * other writes one byte per 4 KiB step. Both belong before the real data is written.
 */
#include "picturefiles/BitmapMemory.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tessarin {

namespace {

#ifdef __linux__
constexpr size_t kHugePage = size_t(2) << 20;
// Below this a bitmap gains nothing from 2 MiB pages that would be worth the rounding.
constexpr qsizetype kLargeBitmap = qsizetype(16) << 20;

// Runs when the last QImage sharing the buffer lets go of it; free() matches the aligned_alloc()
// in allocate().
void releaseHugeBitmap(void* memory) {
    std::free(memory);
}
#endif

} // namespace

QImage BitmapMemory::allocate(QSize size, QImage::Format format) {
#ifdef __linux__
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (!size.isEmpty() && depth > 0 && format != QImage::Format_Indexed8 &&
        format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        // Rows padded to 32 bits, as QImage lays them out itself.
        const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
        // 4001 pixels of 24 bits need 12003 bytes, padded to a row of 12004.
        const qint64 bytes = bytesPerLine * size.height();
        if (bytes >= kLargeBitmap && bytes < (qint64(1) << 40)) {
            // Rounds up to whole huge pages: 36012000 bytes become 18 pages, 37748736 bytes.
            const size_t rounded = (size_t(bytes) + kHugePage - 1) & ~(kHugePage - 1);
            if (void* memory = std::aligned_alloc(kHugePage, rounded)) {
                madvise(memory, rounded, MADV_HUGEPAGE); // only advice: failure is harmless
                QImage bitmap(static_cast<uchar*>(memory), size.width(), size.height(),
                              qsizetype(bytesPerLine), format, releaseHugeBitmap, memory);
                // A null QImage has not taken over the buffer, so it is freed here before the
                // ordinary allocation is tried.
                if (!bitmap.isNull())
                    return bitmap;
                std::free(memory);
            }
        }
    }
#endif
    return QImage(size, format);
}

void BitmapMemory::adviseLargePages(void* data, qsizetype bytes) {
#ifdef __linux__
    // From 4 MiB on, at least one whole huge page lies inside the buffer however it is aligned.
    if (!data || bytes < qsizetype(kHugePage) * 2)
        return;
    // The start rounds up and the end below rounds down, so neighbouring memory stays out: 6 MiB
    // at address 3 MiB give the range from 4 to 8 MiB.
    const auto start =
        (reinterpret_cast<quintptr>(data) + kHugePage - 1) & ~quintptr(kHugePage - 1);
    const auto end =
        (reinterpret_cast<quintptr>(data) + quintptr(bytes)) & ~quintptr(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Overwrites one byte in every 4096 with zero, so it must run before pixels are stored. bits()
// first detaches a bitmap that shares its data.
void BitmapMemory::touchInOrder(QImage& bitmap) {
    if (bitmap.isNull())
        return;
    constexpr qsizetype kPage = 4096;
    // volatile keeps the compiler from dropping stores whose values nobody reads.
    volatile uchar* bits = bitmap.bits();
    const qsizetype bytes = bitmap.sizeInBytes();
    for (qsizetype i = 0; i < bytes; i += kPage)
        bits[i] = 0;
}

} // namespace tessarin
