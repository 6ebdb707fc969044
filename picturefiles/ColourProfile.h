#pragma once

#include <array>

#include <QByteArray>
#include <QImage>

namespace tessarin {

// ICC colour profiles of the pictures, read and applied with Little CMS.
//
// A profile says how the numbers of the pixels are meant as colours; without one every
// viewer takes them as sRGB. The loader keeps the profile of a JPEG, PNG or TIFF file
// with the picture (Picture::iccProfile), the JPEG, PNG and TIFF writers write it again,
// and the GIF and BMP writers and the thumbnails, whose files cannot carry one, get their
// pixels converted to sRGB instead. Everything here is safe on any thread.
class ColourProfile {
public:
    // profile as it stands when Little CMS reads it as a whole (header, tag table and the
    // tags a conversion to sRGB needs) and it describes RGB data: the held pictures are
    // always RGB (or a palette of RGB colours), so a grey or CMYK profile, whose pixels
    // the decoder has turned into RGB, no longer fits them. A profile that claims more
    // bytes than it has is damaged. Empty for everything else, which the callers drop
    // without a word: a damaged profile costs the colours, never the picture.
    static QByteArray usable(const QByteArray& profile);

    // True when converting to sRGB would change nothing worth a file: no colour of a probe
    // grid moves by more than one level. sRGB profiles themselves pass (they differ from
    // Little CMS's own sRGB by rounding), and pictures with them are left alone.
    static bool actsAsSrgb(const QByteArray& profile);

    // The bitmap with its colours converted from profile to sRGB (perceptual intent,
    // which Little CMS takes as relative colorimetric for profiles without perceptual
    // tables). Palette pictures get their palette converted; other pixel formats keep
    // their format. An empty or unusable profile, or one that acts as sRGB, gives bitmap
    // unchanged.
    static QImage toSrgb(const QImage& bitmap, const QByteArray& profile);

    // The light of each of the 256 levels of red, green and blue (0 to 1, in that order), by
    // the tone curves of an RGB profile with a curve for each of them (a matrix profile's
    // TRC tags, as camera and working-space profiles have). False, and levels as they were,
    // for a profile without them, one whose curves do not rise from 0 to 1, and an unusable
    // one: the caller takes the sRGB curve then.
    using Levels = std::array<std::array<float, 256>, 3>;
    static bool linearLevels(const QByteArray& profile, Levels& levels);
};

} // namespace tessarin
