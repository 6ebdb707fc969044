/*
 * Writes an identifier into pictures, alters them and reads it back. The pictures are generated
 * scenes with fixed seeds, camera photos and simple patterns; marked() works on a copy, so the
 * original stays at hand for comparing pixels and PSNR. Beyond the reading itself, the tests bound
 * what the mark may cost: no colour shift, nothing on flat areas, at least 40 dB on photos. The
 * opposite direction counts as much: a picture without a mark must yield no identifier and a
 * confidence of exactly 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <QImage>
#include <QPainter>

#include "MarkTestSupport.h"
#include "watermark/InvisibleMark.h"

namespace tessarin {
namespace {

using namespace marktest;

// Built on first use and shared by the tests, as generating it for each of them would take time.
// Callers get it const and mark a copy.
const QImage& scene() {
    static const QImage picture = scenePicture(1600, 1067, 7);
    return picture;
}

// The mark is written in place. The copy shares its pixels with the original until the first
// write, which detaches it, so the caller's picture stays unmarked.
QImage marked(const QImage& picture, const QString& id, int strength = MarkStrengthDefault) {
    QImage copy = picture;
    embedInvisibleMark(copy, id, strength);
    return copy;
}

TEST(InvisibleMarkIdentifier, TakesOneToTenOfItsCharacters) {
    // The cases set out the rule: capital letters, digits and the hyphen, one to ten of them. Ten
    // characters pass and eleven fail; small letters, blanks, underscores, slashes and umlauts
    // fail at any length.
    const struct {
        const char* id;
        bool valid;
    } cases[] = {
        {"A", true},          {"TS-0001", true}, {"ABCDEFGHIJ", true},   {"0123456789", true},
        {"----------", true}, {"", false},       {"ABCDEFGHIJK", false}, {"ts-1", false},
        {"TS 1", false},      {"TS_1", false},   {"Ä", false},           {"TS/1", false},
    };
    for (const auto& c : cases) {
        // Decoded as UTF-8 the umlaut is a single character, so it is refused for what it is and
        // not for its length.
        EXPECT_EQ(isMarkIdentifier(QString::fromUtf8(c.id)), c.valid) << c.id;
        if (!c.valid) {
            QImage picture = scene();
            // The writing checks the identifier itself and throws, so a caller that skips the test
            // beforehand cannot write one that is not valid.
            EXPECT_THROW(embedInvisibleMark(picture, QString::fromUtf8(c.id), 4),
                         std::invalid_argument)
                << c.id;
        }
    }
}

TEST(InvisibleMark, ReadsBackEveryIdentifierItWrote) {
    // Covers the shortest and the longest identifiers, and one that repeats a single character.
    for (const char* id : {"A", "TS-0001", "ABCDEFGHIJ", "0123456789", "Z-9", "----------"}) {
        const MarkReading r = detectInvisibleMark(marked(scene(), QLatin1String(id)));
        EXPECT_EQ(r.identifier, QLatin1String(id));
        EXPECT_GT(r.confidence, 0.5) << id;
    }
}

TEST(InvisibleMark, EveryStrengthIsReadAndStrongerCostsMorePsnr) {
    // A start value above the PSNR expected of the weakest mark. From then on each strength has to
    // come out strictly below the one before it.
    double previous = 99;
    for (int strength : {1, 4, 7, 10}) {
        const QImage m = marked(scene(), QStringLiteral("TS-7"), strength);
        EXPECT_EQ(detectInvisibleMark(m).identifier, QLatin1String("TS-7")) << strength;
        const double p = psnr(scene(), m);
        EXPECT_LT(p, previous) << strength;
        previous = p;
    }
}

// Every pixel format a picture can come in: the mark is written into its colours, alpha
// and format kept where they can be, palettes made 24-bit.
TEST(InvisibleMark, TakesEveryPixelFormat) {
    const struct {
        QImage::Format format;
        QImage::Format after;
    } cases[] = {
        {QImage::Format_BGR888, QImage::Format_BGR888},
        {QImage::Format_RGB888, QImage::Format_RGB888},
        {QImage::Format_RGB32, QImage::Format_RGB32},
        {QImage::Format_ARGB32, QImage::Format_ARGB32},
        {QImage::Format_Grayscale8, QImage::Format_Grayscale8},
        {QImage::Format_Indexed8, QImage::Format_BGR888},
        {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32},
        {QImage::Format_RGB16, QImage::Format_BGR888},
    };
    for (const auto& c : cases) {
        QImage picture = scene().convertToFormat(c.format);
        // Only this case gets a translucent block, to see whether the alpha outlives the marking.
        // The painter ends with the braces, before the picture is copied and marked.
        if (c.format == QImage::Format_ARGB32) {
            QPainter p(&picture);
            // Source replaces the pixels together with their alpha. The default mode would blend
            // the colour over the opaque scene and leave the alpha at 255.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(0, 0, 200, 200, QColor(10, 200, 30, 77));
        }
        const QImage before = picture;
        embedInvisibleMark(picture, QStringLiteral("FMT-1"), MarkStrengthDefault);
        // The picture may be converted in place, so the caller can find another format afterwards:
        // a palette or a 16-bit picture comes back as BGR888, a premultiplied one as plain ARGB32.
        EXPECT_EQ(picture.format(), c.after) << c.format;
        EXPECT_EQ(picture.size(), before.size());
        EXPECT_EQ(detectInvisibleMark(picture).identifier, QLatin1String("FMT-1")) << c.format;
        if (c.format == QImage::Format_ARGB32) {
            // Steps of 13 and 11 sample the block at scattered places without visiting all 40000
            // pixels.
            for (int y = 0; y < 200; y += 13)
                for (int x = 0; x < 200; x += 11)
                    ASSERT_EQ(qAlpha(picture.pixel(x, y)), 77) << x << "," << y;
        }
    }
}

// The lightness changes, the colour does not: red, green and blue move alike.
TEST(InvisibleMark, MovesTheColoursAlike) {
    const QImage before = scene();
    const QImage after = marked(before, QStringLiteral("GREY-1"));
    int changed = 0;
    for (int y = 0; y < before.height(); y += 7)
        for (int x = 0; x < before.width(); x += 7) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            const int dr = qRed(b) - qRed(a), dg = qGreen(b) - qGreen(a), db = qBlue(b) - qBlue(a);
            // Both 0 and 255 leave no remainder, so this catches either end of the range. A
            // channel stopped there moves less than the others: 254 raised by 3 ends at 255, a
            // change of 1.
            const bool clipped = qRed(b) % 255 == 0 || qGreen(b) % 255 == 0 || qBlue(b) % 255 == 0;
            if (!clipped) {
                ASSERT_EQ(dr, dg) << x << "," << y;
                ASSERT_EQ(dg, db) << x << "," << y;
            }
            changed += dg != 0;
        }
    // About 35000 pixels are sampled. Without this check a mark that changed nothing would pass,
    // since equal differences of 0 satisfy the comparisons above.
    EXPECT_GT(changed, 1000);
}

// A flat area and a clean gradient get nothing (one level would show there as a pattern), a
// steep gradient little; photos stay above 40 dB.
TEST(InvisibleMark, StaysBelowVisibilityOnFlatAreasAndGradients) {
    QImage flat(1600, 1000, QImage::Format_BGR888);
    flat.fill(QColor(128, 128, 128));
    // Over the 1000 rows red rises from 60 to 159, green from 120 to 199 and blue from 200 to 239,
    // so neighbouring rows differ by one level at most in each channel.
    QImage sky(1600, 1000, QImage::Format_BGR888);
    for (int y = 0; y < sky.height(); ++y)
        for (int x = 0; x < sky.width(); ++x)
            sky.setPixel(x, y, qRgb(60 + y / 10, 120 + y * 8 / 100, 200 + y / 25));
    // Red runs through its full range across the width and blue down the height, while green stays
    // at 90.
    QImage steep(1600, 1000, QImage::Format_BGR888);
    for (int y = 0; y < steep.height(); ++y)
        for (int x = 0; x < steep.width(); ++x)
            steep.setPixel(x, y, qRgb(x * 255 / 1599, 90, y * 255 / 999));
    // The largest change allowed in each picture. The amplitude is a fraction and pixels are whole
    // levels, so it is rounded up.
    const struct {
        const QImage* picture;
        int largest;
    } cases[] = {
        {&flat, 0}, {&sky, 0}, {&steep, int(std::ceil(markAmplitude(MarkStrengthDefault)))}};
    for (const auto& c : cases) {
        const QImage m = marked(*c.picture, QStringLiteral("FLAT-1"));
        // Green alone is enough to measure, since the mark moves the three channels alike.
        int largest = 0;
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                largest = std::max(
                    largest, std::abs(qGreen(m.pixel(x, y)) - qGreen(c.picture->pixel(x, y))));
        EXPECT_LE(largest, c.largest);
    }
    for (const auto& [name, photo] : cameraPhotos())
        EXPECT_GE(psnr(photo, marked(photo, QStringLiteral("P-1"))), 40.0) << name.toStdString();
}

// The usual life of a published picture, on a smaller table than the robustness program
// (bench/MarkRobustness.cpp) prints: one large camera photo and two scenes. WebP after halving
// is measured there and not claimed: at the default strength it reads only about half of the
// photos.
TEST(InvisibleMark, SurvivesRecompressionScalingBrightnessAndCrop) {
    std::vector<std::pair<QString, QImage>> photos;
    for (auto& p : cameraPhotos())
        if (p.first == QLatin1String("canon_makernote_iptc.jpg"))
            photos.push_back(p);
    // Stops if the photo is not among the camera pictures; otherwise the test would go on with the
    // scenes alone and still pass.
    ASSERT_EQ(photos.size(), 1u);
    photos.emplace_back(QStringLiteral("scene 2400"), scenePicture(2400, 1600, 3));
    photos.emplace_back(QStringLiteral("scene 3000 upright"), scenePicture(2000, 3000, 4));
    std::vector<Attack> attacks = singleAttacks();
    for (Attack& a : pairedAttacks())
        if (std::string(a.name) != "half + WebP 75")
            attacks.push_back(std::move(a));
    // Exactly one pair may be left out. If its name changed, the comparison above would no longer
    // match it and this count would be one too high.
    ASSERT_EQ(attacks.size(), singleAttacks().size() + pairedAttacks().size() - 1);
    for (const auto& [name, photo] : photos) {
        // Marked once for each photo. The alterations are each applied to this picture and do not
        // build on one another.
        const QImage m = marked(photo, QStringLiteral("LIFE-42"));
        for (const Attack& a : attacks)
            EXPECT_EQ(detectInvisibleMark(a.apply(m)).identifier, QLatin1String("LIFE-42"))
                << name.toStdString() << ": " << a.name;
    }
}

// What it does not survive, stated in the architecture page: a quarter turn, a mirror, a
// crop to a small part.
TEST(InvisibleMark, DoesNotClaimWhatItDoesNotSurvive) {
    const QImage m = marked(scenePicture(2400, 1600, 5), QStringLiteral("GONE-1"));
    // The crop keeps 200 x 150 of 2400 x 1600 pixels, less than one hundredth of the area.
    const QImage attacked[] = {
        m.transformed(QTransform().rotate(90)),
        m.mirrored(true, false),
        m.copy(0, 0, 200, 150),
    };
    // Fails as soon as one of these can be read after all, a sign that the documented limits no
    // longer fit.
    for (const QImage& a : attacked)
        EXPECT_NE(detectInvisibleMark(a).identifier, QLatin1String("GONE-1"));
}

TEST(InvisibleMark, FindsNothingInUnmarkedPictures) {
    std::vector<QImage> pictures;
    // Sizes grow from 600 x 500 to 2077 x 1179, each with its own seed, so that no single size or
    // scene decides the result.
    for (int i = 0; i < 8; ++i)
        pictures.push_back(scenePicture(600 + 211 * i, 500 + 97 * i, 100 + unsigned(i)));
    for (const auto& [name, photo] : cameraPhotos()) {
        pictures.push_back(photo);
        // Halving and recompressing adds the block pattern of JPEG, which must not be taken for a
        // mark either.
        pictures.push_back(jpegAgain(scaledToWidth(photo, photo.width() / 2), 75));
    }
    for (int i = 0; i < 8; ++i) {
        QImage noise(700, 500, QImage::Format_Grayscale8);
        // A small generator of its own with a fixed seed gives the same noise in each run. The
        // arithmetic is unsigned, so its overflow wraps and is well defined.
        unsigned s = 12345u + unsigned(i);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                s = s * 1664525u + 1013904223u;
                // Takes the top eight bits, because the low bits of such a generator repeat after
                // short periods.
                noise.scanLine(y)[x] = uchar(s >> 24);
            }
        pictures.push_back(noise);
        QImage flat(800, 600, QImage::Format_RGB32);
        flat.fill(QColor(30 * i, 255 - 30 * i, 128));
        pictures.push_back(flat);
        QImage gradient(900, 600, QImage::Format_BGR888);
        // Red starts again each time it passes 255: every 256 pixels for i = 0, every 32 for i =
        // 7. That puts regular hard edges into the picture, which a search for a repeating pattern
        // might mistake for one.
        for (int y = 0; y < gradient.height(); ++y)
            for (int x = 0; x < gradient.width(); ++x)
                gradient.setPixel(x, y, qRgb((x * (i + 1)) % 256, y * 255 / 599, 40));
        pictures.push_back(gradient);
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const MarkReading r = detectInvisibleMark(pictures[i]);
        // The number leads back to the picture: first the eight scenes, then two for each photo,
        // then noise, flat and gradient in turn.
        EXPECT_FALSE(r.found()) << i << ": " << r.identifier.toStdString();
        EXPECT_EQ(r.confidence, 0.0);
    }
}

// A picture of more than 8 megapixels is marked in bands on several threads: every band
// carries the mark, and the joins between them are not seen by the reading.
TEST(InvisibleMark, ALargePictureIsMarkedWholeInItsBands) {
    // About 10.7 million pixels, enough to pass the limit for marking in bands.
    const QImage large = scaledToWidth(scene(), 4000); // 4000 x 2668
    const QImage m = marked(large, QStringLiteral("BAND-3"));
    EXPECT_EQ(detectInvisibleMark(m).identifier, QLatin1String("BAND-3"));
    // Four strips of 667 rows cover all 2668. Each is read on its own, so a part left unmarked
    // cannot hide behind the rest of the picture.
    for (int band = 0; band < 4; ++band)
        EXPECT_EQ(detectInvisibleMark(m.copy(0, band * 667, 4000, 667)).identifier,
                  QLatin1String("BAND-3"))
            << band;
    EXPECT_GE(psnr(large, m), 40.0);
}

// Small, empty and degenerate pictures: nothing breaks, and what is read is what was written.
TEST(InvisibleMark, TakesTinyAndEmptyPictures) {
    // From a single pixel to strips that are long in one direction and only 20 or 40 pixels in the
    // other.
    for (QSize size : {QSize(1, 1), QSize(7, 3), QSize(31, 31), QSize(40, 2000), QSize(3000, 20)}) {
        QImage picture(size, QImage::Format_BGR888);
        picture.fill(Qt::darkCyan);
        embedInvisibleMark(picture, QStringLiteral("TINY"), 10);
        EXPECT_EQ(picture.size(), size);
        const MarkReading r = detectInvisibleMark(picture);
        // Finding nothing is allowed, as there may be no room for a mark in a small flat picture.
        // A wrong identifier is not.
        EXPECT_TRUE(!r.found() || r.identifier == QLatin1String("TINY"))
            << size.width() << "x" << size.height() << ": " << r.identifier.toStdString();
    }
    QImage none;
    // A picture without pixels is passed over without an exception and stays null. The identifier
    // is valid, so it is the picture alone that is tested here.
    embedInvisibleMark(none, QStringLiteral("NONE"), 4);
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(detectInvisibleMark(QImage()).found());
}

} // namespace
} // namespace tessarin
