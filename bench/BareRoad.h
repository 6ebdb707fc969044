/*
 * The floor of the JPEG road, for bench/bare_jpeg_road.c and the benchmarks that compare
 * with it in-process.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Reads IN whole, decodes it with libjpeg-turbo into one bitmap (on 2 MiB pages, as the best
   loader would take it), encodes that at quality and writes OUT with IN's EXIF (APP1)
   segment copied. 0 when done; else it says why on stderr. */
int bareJpegRoad(const char* in, const char* out, int quality);

/* Writes a camera-like test photo of width x height (smooth light, edges and sensor noise
   from a fixed seed) at quality 90 to OUT. 0 when done. */
int bareJpegMake(const char* out, int width, int height);

#ifdef __cplusplus
}
#endif
