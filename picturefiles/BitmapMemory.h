#pragma once

#include <QImage>
#include <QSize>

namespace tessarin {

// Memory for the large bitmaps the decoders fill.
//
// A camera picture takes tens of megabytes, and the first write to each 4 KiB page of a
// fresh allocation costs a trip into the kernel; on a virtual machine these faults take
// longer than decoding the picture. Large bitmaps are therefore placed on 2 MiB pages
// where the system offers them (Linux: transparent huge pages on request), which also
// lets the loader turn a sideways picture upright without a miss of the address cache on
// every row it writes. Elsewhere, and for small bitmaps, this is an ordinary QImage.
class BitmapMemory {
public:
    // A bitmap of size and format with uninitialised pixels; a null image when memory
    // runs out. It behaves as every QImage does (copies share it until one is changed).
    static QImage allocate(QSize size, QImage::Format format);
    // A bitmap of size and format, pixels uninitialised, for a picture decoded only in
    // part: a mapping of its own whose pages the system provides only where they are
    // written. So its memory is that of the parts written, not of the whole picture. When
    // the last copy goes, the thread that lets it go keeps it (one at a time) for the next
    // such bitmap it takes, whose parts then cost no new pages; any other is given back to
    // the system. A null image when memory runs out.
    static QImage allocateSparse(QSize size, QImage::Format format);

    // Touches the pages of bitmap from the first to the last, so that the system provides
    // them in order before a writer that jumps between rows fills them.
    static void touchInOrder(QImage& bitmap);

    // Asks for 2 MiB pages for the whole 2 MiB pages inside the untouched buffer of size
    // bytes at data (a file read whole, an encoder's output), so that filling it costs a
    // few faults instead of one for every 4 KiB. Only advice: it changes no byte.
    static void adviseLargePages(void* data, qsizetype bytes);
};

} // namespace tessarin
