#pragma once

#include <array>

#include <QImage>

#include "picturefiles/Picture.h"

namespace tessarin {

// The brightness histogram of a picture, drawn as a black area on white into a bitmap
// of 256 x 200 pixels. No widgets; everything runs on the calling thread.

// One counter per brightness 0 to 255. 64 bits wide: a picture of more than 2^31
// pixels of one brightness is possible within the decoder's limits only in theory,
// but the scaling multiplies the counts by 170, which 32 bits would not hold for
// ordinary photographs.
using HistogramCounts = std::array<qint64, 256>;

// The brightness of a colour: the luma of ITU-R BT.601 in whole numbers,
// (77 red + 150 green + 29 blue + 128) / 256, which keeps a grey value as it is. Alpha
// plays no part.
int pixelBrightness(int red, int green, int blue);

// Counts one brightness per pixel of the whole picture, whatever its pixel format; a
// null picture counts nothing.
HistogramCounts countBrightness(const QImage& picture);

// The peak heights: when the largest counter is 170 or more every counter becomes
// counter * 170 / largest, rounded down, so the largest is exactly 170; otherwise the
// counts themselves, one pixel per count.
std::array<int, 256> scaleHistogram(const HistogramCounts& counts);

// The histogram bitmap (Format_Grayscale8, 256 x 200, black 0 and white 255): a curve
// 3 pixels wide through (i, 198 - height i) for i from 1 to 255, starting at (0, 200),
// an empty bin raised to 2, with everything below it filled black.
QImage histogramBitmap(const std::array<int, 256>& heights);

// Counts the source picture and puts the histogram into target. A failure on the way
// (no memory) ends the drawing quietly with a white bitmap in target: a histogram is
// never worth a message, and the last picture's one would mislead.
void DrawHistogram(const Picture& source, Picture& target) noexcept;

// The histogram window can show one colour channel instead of the brightness.
enum class HistogramChannel { Brightness, Red, Green, Blue };

// Counts the channel's value of every pixel (Brightness: countBrightness), whatever the
// pixel format; a null picture counts nothing. Raises std::bad_alloc when a strip of a
// rare format cannot be converted.
HistogramCounts countChannel(const QImage& picture, HistogramChannel channel);

// histogramBitmap's drawing in Format_RGB32, the area in the channel's colour (black for
// the brightness, then the same picture as histogramBitmap's).
QImage channelHistogramBitmap(const std::array<int, 256>& heights, HistogramChannel channel);

// DrawHistogram for a channel; the brightness draws histogramBitmap's bitmap itself.
void DrawHistogram(const Picture& source, Picture& target, HistogramChannel channel) noexcept;

} // namespace tessarin
