#pragma once

#include <vector>

#include <QImage>

namespace tessarin::bench {

// Smooth light and shade with fine noise (BGR888), so that the coders have work similar
// to a photograph's. The same size always gives the same picture.
QImage photoLike(int width, int height);

// 6000 x 4000 and 4000 x 3000 pictures of photoLike, made once.
const QImage& picture24Mp();
const QImage& picture12Mp();

// libjpeg-turbo alone, as the yardstick of the program's own JPEG work: the rows of a
// BGR888 picture encoded into memory at quality (baseline, 4:2:0, or 4:4:4 with
// fullChroma), and such a file decoded into a new BGR888 picture.
std::vector<unsigned char> bareJpegEncode(const QImage& picture, int quality,
                                          bool fullChroma = false);
QImage bareJpegDecode(const std::vector<unsigned char>& file);

} // namespace tessarin::bench
