// libjpeg's system-dependent memory hooks (its jmemsys.h interface), given by this program
// in place of the library's own, which are plain malloc and free.
//
// A decompressor that keeps the whole picture's coefficients (the lossless road reads
// every block of a camera picture: 72 MB for 24 megapixels) zeroes them before use; on
// fresh memory of 4 KiB pages that costs a trip into the kernel for every page, which on a
// virtual machine took a third of the road's time. Large requests are therefore placed on
// 2 MiB pages where the system offers them (BitmapMemory::adviseLargePages), as the large
// bitmaps are. The memory itself is malloc's, so the pairing with free is unchanged.
//
// libjpeg calls these through its symbol table, so the program's definitions take the
// place of the library's (the link forces this file in: picturefiles/CMakeLists.txt).
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "picturefiles/BitmapMemory.h"

extern "C" {

void* jpeg_get_large(j_common_ptr, size_t sizeofobject) {
    void* memory = std::malloc(sizeofobject);
    tessarin::BitmapMemory::adviseLargePages(memory, qsizetype(sizeofobject));
    return memory;
}

void jpeg_free_large(j_common_ptr, void* object, size_t) {
    std::free(object);
}

} // extern "C"
