/*
 * Checks ICC profiles with Little CMS and converts pictures from them to sRGB. Profiles pass
 * through openProfile and describesRgb first, so damaged or non-RGB ones end as a null handle, an
 * empty result or false, not as an exception. transformToSrgb builds the conversion that usable()
 * tries out, actsAsSrgb() measures on a grid of colours and toSrgb() applies to a palette or to
 * whole pixel lines. linearLevels() makes no transform and reads the tone curves directly. No
 * state is shared between calls: each opens the profile anew.
 */
#include "picturefiles/ColourProfile.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <lcms2.h>

namespace tessarin {

namespace {

// Length of the fixed ICC header, whose first four bytes give the size of the whole profile.
constexpr qsizetype kHeaderSize = 128;
// Probe levels per channel for actsAsSrgb(): 0, 15, 30, ... 255.
constexpr int kProbeStep = 15;

// Little CMS hands out profiles and transforms both as void*. The two deleters make them distinct
// types here, so one cannot be closed as the other.
struct ProfileCloser {
    void operator()(void* p) const {
        if (p)
            cmsCloseProfile(p);
    }
};
struct TransformDeleter {
    void operator()(void* t) const {
        if (t)
            cmsDeleteTransform(t);
    }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Does not check the range: the caller makes sure that four bytes follow at. The bytes 00 00 02 0C
// give 524.
quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The length test comes first because bigEndian32 needs the bytes. A profile that claims 3144
// bytes but holds 2000 is refused; one followed by surplus bytes passes.
ProfileHandle openProfile(const QByteArray& profile) {
    if (profile.size() < kHeaderSize || bigEndian32(profile, 0) > quint32(profile.size()))
        return nullptr;
    return ProfileHandle(
        cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
}

ProfileHandle srgbProfile() {
    return ProfileHandle(cmsCreate_sRGBProfile());
}

// Device links, abstract profiles and named colours are left out, as they do not describe the
// colours of a device or a colour space.
bool describesRgb(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData)
        return false;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    return kind == cmsSigDisplayClass || kind == cmsSigInputClass || kind == cmsSigOutputClass ||
           kind == cmsSigColorSpaceClass;
}

// The memory layout of a QImage format for Little CMS, 0 when it has none.
cmsUInt32Number pixelType(QImage::Format format) {
    constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (format) {
    case QImage::Format_BGR888:
        return TYPE_BGR_8;
    case QImage::Format_RGB888:
        return TYPE_RGB_8;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // 0xAARRGGBB in the machine's byte order.
        return littleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;
    default:
        return 0;
    }
}

// A transform from profile to sRGB for the layout type, without the precalculated tables
// when only a few colours go through it.
TransformHandle transformToSrgb(const QByteArray& profile, cmsUInt32Number type, bool fewColours) {
    // Both profiles are closed on return, which the transform outlives: Little CMS needs them only
    // while creating it.
    const ProfileHandle source = openProfile(profile);
    if (!source || !describesRgb(source.get()))
        return nullptr;
    const ProfileHandle target = srgbProfile();
    if (!target)
        return nullptr;
    // Without this flag Little CMS leaves the fourth byte of each output pixel unwritten, and the
    // new image in toSrgb() would get random alpha.
    cmsUInt32Number flags = T_EXTRA(type) ? cmsFLAGS_COPY_ALPHA : 0;
    if (fewColours)
        flags |= cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    return TransformHandle(
        cmsCreateTransform(source.get(), type, target.get(), type, INTENT_PERCEPTUAL, flags));
}

} // namespace

QByteArray ColourProfile::usable(const QByteArray& profile) {
    // Making the transform reads every tag a conversion needs: a profile whose tag table
    // points outside it, or whose curves are cut short, fails here.
    return transformToSrgb(profile, TYPE_RGB_8, true) ? profile : QByteArray();
}

bool ColourProfile::actsAsSrgb(const QByteArray& profile) {
    const TransformHandle transform = transformToSrgb(profile, TYPE_RGB_8, true);
    if (!transform)
        return true; // nothing to convert with: the pixels stay as they are
    // 18 levels a channel, so 18 * 18 * 18 = 5832 colours or 17496 bytes.
    std::vector<uchar> probe;
    for (int r = 0; r <= 255; r += kProbeStep)
        for (int g = 0; g <= 255; g += kProbeStep)
            for (int b = 0; b <= 255; b += kProbeStep)
                probe.insert(probe.end(), {uchar(r), uchar(g), uchar(b)});
    std::vector<uchar> out(probe.size());
    const auto colours = cmsUInt32Number(probe.size() / 3);
    cmsDoTransform(transform.get(), probe.data(), out.data(), colours);
    // A level of 120 that comes out as 121 counts as rounding; 122 ends the test.
    for (size_t i = 0; i < probe.size(); ++i)
        if (std::abs(int(probe[i]) - int(out[i])) > 1)
            return false;
    return true;
}

// actsAsSrgb() is also true for a profile that gives no transform, so unusable ones leave here as
// well.
QImage ColourProfile::toSrgb(const QImage& bitmap, const QByteArray& profile) {
    if (bitmap.isNull() || profile.isEmpty() || actsAsSrgb(profile))
        return bitmap;

    // Only the colour table changes. Its entries keep their order, so the pixels' indices stay
    // right. QRgb has the layout of an ARGB32 pixel, and with equal input and output layouts the
    // table can be converted in place.
    if (bitmap.format() == QImage::Format_Indexed8) {
        const TransformHandle transform =
            transformToSrgb(profile, pixelType(QImage::Format_ARGB32), true);
        if (!transform)
            return bitmap;
        QList<QRgb> table = bitmap.colorTable();
        cmsDoTransform(transform.get(), table.data(), table.data(), cmsUInt32Number(table.size()));
        QImage converted = bitmap;
        converted.setColorTable(table);
        return converted;
    }

    const QImage::Format format = bitmap.format();
    QImage work = bitmap;
    // Formats without a Little CMS layout take a detour and are turned back at the end. For
    // premultiplied alpha this also restores the plain colours, which the profile's curves need.
    if (pixelType(format) == 0)
        work = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32
                                                               : QImage::Format_RGB32);
    const cmsUInt32Number type = pixelType(work.format());
    const TransformHandle transform = transformToSrgb(profile, type, false);
    if (work.isNull() || !transform)
        return bitmap;
    QImage converted(work.size(), work.format());
    if (converted.isNull())
        return bitmap;
    // A new QImage does not take over the resolution, which would otherwise be lost.
    converted.setDotsPerMeterX(bitmap.dotsPerMeterX());
    converted.setDotsPerMeterY(bitmap.dotsPerMeterY());
    // QImage pads its lines to four bytes: at 24 bits, 5 pixels take 15 bytes of a 16-byte line.
    // The strides keep the padding from being read as pixels. The last two are for planar data,
    // which this is not.
    cmsDoTransformLineStride(transform.get(), work.constBits(), converted.bits(),
                             cmsUInt32Number(work.width()), cmsUInt32Number(work.height()),
                             cmsUInt32Number(work.bytesPerLine()),
                             cmsUInt32Number(converted.bytesPerLine()), 0, 0);
    return converted.format() == format ? converted : converted.convertToFormat(format);
}

bool ColourProfile::linearLevels(const QByteArray& profile, Levels& levels) {
    const ProfileHandle source = openProfile(profile);
    if (!source || !describesRgb(source.get()))
        return false;
    // Filled in place of levels, so that a failure at a later channel leaves the caller's array
    // untouched.
    Levels read{};
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        if (!cmsIsTag(source.get(), tags[c]))
            return false;
        // The curve belongs to the profile: it is not freed here and is valid only while source is
        // open.
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source.get(), tags[c]));
        if (!curve)
            return false;
        float before = 0.0f;
        for (int i = 0; i < 256; ++i) {
            // Written as a negation so that NaN, for which each comparison is false, is refused
            // too.
            const float v = cmsEvalToneCurveFloat(curve, float(i) / 255.0f);
            // Rising from black to white; a curve that falls back would have no inverse.
            if (!(v >= before - 1e-6f) || v > 1.0001f)
                return false;
            // Evens out dips within the tolerance: 0.4999995 after 0.5 is stored as 0.5, so the
            // stored levels never fall.
            read[size_t(c)][size_t(i)] = std::max(v, before);
            before = read[size_t(c)][size_t(i)];
        }
        // A curve that rises but ends at 0.95 is refused here, as is one that starts at 0.02.
        if (read[size_t(c)][0] > 0.01f || read[size_t(c)][255] < 0.99f)
            return false;
    }
    levels = read;
    return true;
}

} // namespace tessarin
