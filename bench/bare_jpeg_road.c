/*
 * The floor of the JPEG road: what one process needs at the least to turn a camera JPEG
 * into a smaller JPEG with its EXIF. Used by scripts/bench-jpeg-road beside tessarin-cli.
 *
 *   bare_jpeg_road road IN OUT QUALITY   read IN whole, decode it with libjpeg-turbo into
 *                                        one bitmap, encode that at QUALITY and write OUT
 *                                        with IN's EXIF (APP1) segment copied
 *   bare_jpeg_road make OUT WIDTH HEIGHT write a camera-like test photo (smooth light,
 *                                        edges and sensor noise from a fixed seed) at q90
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "BareRoad.h"

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "road") == 0)
        return bareJpegRoad(argv[2], argv[3], atoi(argv[4]));
    if (argc == 5 && strcmp(argv[1], "make") == 0)
        return bareJpegMake(argv[2], atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "usage: bare_jpeg_road road IN OUT QUALITY | make OUT WIDTH HEIGHT\n");
    return 2;
}
