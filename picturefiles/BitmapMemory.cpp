#include "picturefiles/BitmapMemory.h"

#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tessarin {

namespace {

#ifdef __linux__
constexpr size_t kHugePage = size_t(2) << 20;
// Below this a bitmap gains nothing from 2 MiB pages that would be worth the rounding.
constexpr qsizetype kLargeBitmap = qsizetype(16) << 20;

void releaseHugeBitmap(void* memory) {
    std::free(memory);
}

// A mapping of its own: its size is kept in its first page, before the pixels.
constexpr size_t kMappingHead = 4096;

size_t mappedSize(void* start) {
    return *static_cast<size_t*>(start);
}

// Each thread keeps the last mapping it gave up, for the next picture it decodes in part:
// the pages that picture's parts were written to are there already, so the next one costs
// no new faults, and a thread holds at most one such mapping.
struct KeptMapping {
    void* start = nullptr;
    ~KeptMapping() { drop(); }
    void drop() {
        if (start)
            munmap(start, mappedSize(start));
        start = nullptr;
    }
};
thread_local KeptMapping t_kept;

void releaseMapping(void* memory) {
    void* start = static_cast<uchar*>(memory) - kMappingHead;
    if (!t_kept.start || mappedSize(t_kept.start) < mappedSize(start))
        std::swap(t_kept.start, start);
    if (start)
        munmap(start, mappedSize(start));
}

void* newMapping(size_t mapped) {
    if (t_kept.start && mappedSize(t_kept.start) >= mapped) {
        void* start = t_kept.start;
        t_kept.start = nullptr;
        return start;
    }
    // A smaller one kept is of no use for a larger picture.
    t_kept.drop();
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    *static_cast<size_t*>(start) = mapped;
    return start;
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

QImage BitmapMemory::allocateSparse(QSize size, QImage::Format format) {
#ifdef __linux__
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (!size.isEmpty() && depth > 0 && format != QImage::Format_Indexed8 &&
        format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
        const qint64 bytes = bytesPerLine * size.height();
        if (bytes < (qint64(1) << 40)) {
            void* start = newMapping(kMappingHead + size_t(bytes));
            if (!start)
                return QImage();
            uchar* pixels = static_cast<uchar*>(start) + kMappingHead;
            QImage bitmap(pixels, size.width(), size.height(), qsizetype(bytesPerLine), format,
                          releaseMapping, pixels);
            if (!bitmap.isNull())
                return bitmap;
            munmap(start, mappedSize(start));
            return QImage();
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
