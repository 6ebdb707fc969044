#pragma once

#include <QImage>
#include <QString>

namespace tessarin {

// The invisible mark: an identifier of up to ten characters (A-Z, 0-9, "-") hidden in the
// lightness of a picture so that it survives the usual life of a published picture:
// re-compression, downscaling, a brightness change, a small crop.
//
// How it is made. The identifier (6 bits a character, 60 bits) and a CRC-24 over it are
// coded by a convolutional code (constraint length 7, rate 1/3, 270 bits). One square tile
// of 32 x 32 cells carries the code twice over: every cell holds a known synchronisation
// chip and one code bit spread by a pseudo-random sign; the cells are joined smoothly
// (bilinear) and the tile repeats over the whole picture. The tile's size follows the
// picture's size (32 cells of max(4, long side / 400) pixels), so a downscaled copy holds
// the same pattern, only smaller. The pattern is added to red, green and blue alike, with
// an amplitude the local activity of the picture masks (weak on flat areas and gradients).
//
// How it is read. The lightness is brought to at most about 2000 pixels, its fine residual
// taken and normalised; the residual's autocorrelation shows the tile's period (the scale),
// folding the residual by that period and correlating it with the synchronisation chips
// gives the tile's offset (the crop), the cells then give soft decisions that the Viterbi
// decoder turns back into bits; only a CRC that holds and an identifier of the valid form
// count. Rotation and mirroring are not looked for.
//
// Both keep no state and take any bitmap format. Detection runs on the calling thread;
// embedding does a picture of more than 8 megapixels in bands on up to 4 threads of its own
// (each band its rows), which it joins before it returns.

inline constexpr int MarkIdentifierMaximum = 10;
inline constexpr int MarkStrengthMinimum = 1;
inline constexpr int MarkStrengthMaximum = 10;
inline constexpr int MarkStrengthDefault = 4;

// True for 1 to 10 characters of A-Z, 0-9 and "-".
bool isMarkIdentifier(const QString& identifier);

// The mark's peak amplitude in levels of 0-255 on a busy area for a strength of 1-10
// (clamped).
double markAmplitude(int strength);

// Adds the mark of identifier (isMarkIdentifier, else std::invalid_argument) to bitmap.
// A bitmap with a palette or of fewer or more bits than 8 a channel becomes 24-bit (or 32-bit
// with its alpha channel) first; alpha stays as it is.
void embedInvisibleMark(QImage& bitmap, const QString& identifier, int strength);

// What detection found: the identifier (empty for none) and a confidence from 0 to 1 (the
// correlation of the soft decisions with the code word decoded; about 0.1 and below for
// what is no mark).
struct MarkReading {
    QString identifier;
    double confidence = 0;
    bool found() const { return !identifier.isEmpty(); }
};

MarkReading detectInvisibleMark(const QImage& bitmap);

} // namespace tessarin
