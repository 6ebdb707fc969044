/*
 * The floor of the JPEG road: what one process needs at the least to turn a camera JPEG
 * into a smaller JPEG with its EXIF (BareRoad.h).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/mman.h>

#include <jpeglib.h>

#include "BareRoad.h"

/* A picture-sized buffer on 2 MiB pages, as the best loader would take it: a fraction of
   the page faults of 4 KiB pages. */
static void* bigBuffer(size_t bytes) {
    const size_t page = (size_t)2 << 20;
    /* Rounds up to whole pages, since aligned_alloc wants a multiple of the alignment; the mask
       works because page is a power of two. A 4000 x 3000 picture needs 36,000,000 bytes and gets
       18 pages, 37,748,736 bytes. */
    const size_t rounded = (bytes + page - 1) & ~(page - 1);
    void* memory = aligned_alloc(page, rounded);
    /* Only a hint, so its result is ignored: without huge pages the buffer works the same on small
       ones. */
    if (memory)
        madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

/* Measures the file by seeking to its end, then reads it in one go. An empty file, a failed
   allocation and a short read give NULL, as does a file that cannot be opened; otherwise the
   caller frees the bytes. */
static unsigned char* readFile(const char* path, unsigned long* size) {
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* bytes = length > 0 ? malloc((size_t)length) : NULL;
    if (bytes && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    *size = (unsigned long)length;
    return bytes;
}

int bareJpegRoad(const char* in, const char* out, int quality) {
    unsigned long inSize = 0;
    unsigned char* inBytes = readFile(in, &inSize);
    if (!inBytes) {
        fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }

    struct jpeg_error_mgr errors;
    struct jpeg_decompress_struct dinfo;
    dinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&dinfo);
    jpeg_save_markers(&dinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_mem_src(&dinfo, inBytes, inSize);
    jpeg_read_header(&dinfo, TRUE);
    /* Reading the header sets a default colour space, so this choice has to come after it and
       before the decoding starts. */
    dinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&dinfo);
    const size_t stride = (size_t)dinfo.output_width * 3;
    unsigned char* bitmap = bigBuffer(stride * dinfo.output_height);
    /* The library advances output_scanline with each row it delivers, so the counter both ends the
       loop and places the row in the bitmap. */
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = bitmap + stride * dinfo.output_scanline;
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);

    struct jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    /* Starting from NULL makes the library allocate the output and replace the buffer as it grows.
       Pointer and size are final after jpeg_finish_compress, and jpeg_destroy_compress does not
       free the buffer. */
    unsigned char* outBytes = NULL;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &outBytes, &outSize);
    cinfo.image_width = dinfo.output_width;
    cinfo.image_height = dinfo.output_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = dinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && memcmp(m->data, "Exif\0", 6) == 0)
            jpeg_write_marker(&cinfo, m->marker, m->data, m->data_length);
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = bitmap + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    jpeg_destroy_decompress(&dinfo);
    free(bitmap);
    free(inBytes);

    FILE* file = fopen(out, "wb");
    int failed = !file || fwrite(outBytes, 1, outSize, file) != outSize;
    /* fclose writes out what stdio still buffers, so an error such as a full disk may show up here
       first. */
    if (file && fclose(file) != 0)
        failed = 1;
    free(outBytes);
    if (failed) {
        fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

/* xorshift32: the same noise on every machine */
static uint32_t g_seed = 0x2545F491u;
/* The state must never be zero, which would map to itself for ever; a nonzero seed never gets
   there. */
static uint32_t nextRandom(void) {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

static unsigned char clampByte(int v) {
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

int bareJpegMake(const char* out, int width, int height) {
    g_seed = 0x2545F491u; /* the same photo from every call */
    FILE* file = fopen(out, "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    struct jpeg_error_mgr errors;
    struct jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char* row = malloc((size_t)width * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            /* sky above a horizon, a field below, some upright edges like trunks or poles */
            const int horizon = height * 2 / 5 + (int)((x % 997) * 0.05);
            int r, g, b;
            if (y < horizon) {
                r = 90 + y * 100 / height;
                g = 140 + y * 80 / height;
                b = 230 - y * 40 / height;
            } else {
                r = 70 + ((x / 7 + y / 5) % 40);
                g = 110 + ((x / 11 + y / 3) % 60);
                b = 40 + ((x + y) % 30);
            }
            /* Bands 150 columns wide, one in nine: columns 600 to 749, then 1950 to 2099 and so
               on. They start just under 300 rows above the horizon and run to the bottom,
               replacing sky and field alike. */
            if ((x / 150) % 9 == 4 && y > horizon - 300) {
                r = 60 + (x % 150) / 5;
                g = 45 + (x % 150) / 6;
                b = 30;
            }
            /* One draw from -12 to 12 shifts red and green together; blue gets its own from -8 to
               8. Changing the number or order of the draws alters the whole photo. */
            const int noise = (int)(nextRandom() % 25) - 12;
            row[x * 3 + 0] = clampByte(r + noise);
            row[x * 3 + 1] = clampByte(g + noise);
            row[x * 3 + 2] = clampByte(b + (int)(nextRandom() % 17) - 8);
        }
        JSAMPROW rows = row;
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    /* Writes the rest of the JPEG into the file, which the library leaves open for the fclose
       below. */
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(row);
    return fclose(file) == 0 ? 0 : 1;
}
