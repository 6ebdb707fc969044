#include <gtest/gtest.h>

#include <QPainter>

#include "core/Error.h"
#include "viewing/ui/MyImage.h"

using namespace tessarin;

namespace {

struct RectCase {
    QSize picture;
    QSize client;
    bool stretch;
    bool proportional;
    bool center;
    QRect expected;
};

TEST(MyImageDestination, FollowsStretchProportionalAndCenter) {
    const std::vector<RectCase> cases = {
        // The worked examples.
        {{400, 100}, {200, 200}, true, true, true, {0, 75, 200, 50}},
        {{100, 400}, {200, 200}, true, true, true, {75, 0, 50, 200}},
        {{50, 50}, {200, 200}, false, true, true, {75, 75, 50, 50}},
        {{300, 200}, {200, 200}, true, false, false, {0, 0, 200, 200}},
        // Neither scaling nor centring: the picture's own size at the origin.
        {{300, 200}, {200, 200}, false, false, false, {0, 0, 300, 200}},
        // A larger picture without scaling is centred with negative offsets.
        {{300, 201}, {200, 200}, false, false, true, {-50, 0, 300, 201}},
        // Proportional alone shrinks a larger picture.
        {{400, 100}, {200, 200}, false, true, false, {0, 0, 200, 50}},
        // Stretch with proportions enlarges a smaller picture.
        {{50, 25}, {200, 200}, true, true, false, {0, 0, 200, 100}},
        // A wide picture in a flat client: the height limits, the width follows.
        {{400, 300}, {200, 100}, true, true, true, {33, 0, 133, 100}},
        // A tall picture in a narrow client: the width limits.
        {{300, 400}, {100, 200}, true, true, true, {0, 33, 100, 133}},
        // Square: w <= h, the height decides.
        {{80, 80}, {200, 100}, true, true, true, {50, 0, 100, 100}},
        // No picture size with Proportional: plain stretch.
        {{0, 0}, {200, 100}, true, true, false, {0, 0, 200, 100}},
        // Odd differences: div truncates toward zero.
        {{50, 50}, {101, 101}, false, false, true, {25, 25, 50, 50}},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(destinationRect(c.picture, c.client, c.stretch, c.proportional, c.center),
                  c.expected)
            << c.picture.width() << 'x' << c.picture.height() << " in " << c.client.width() << 'x'
            << c.client.height() << " s" << c.stretch << " p" << c.proportional << " c" << c.center;
    }
}

TEST(MyImage, ANewControlIs105By105AndItsCanvasToo) {
    TMyImage image;
    EXPECT_EQ(image.size(), QSize(105, 105));
    EXPECT_TRUE(image.picture().isEmpty());
    QImage& canvas = image.canvas();
    EXPECT_EQ(canvas.size(), QSize(105, 105));
    EXPECT_EQ(image.picture().size(), QSize(105, 105));
    // Drawing goes into the picture itself.
    QPainter(&canvas).fillRect(0, 0, 10, 10, Qt::red);
    image.picture().changed();
    EXPECT_EQ(image.picture().bitmap().pixelColor(5, 5), QColor(Qt::red));
}

TEST(MyImage, NoCanvasWithoutABitmap) {
    TMyImage image;
    image.resize(0, 40);
    try {
        image.canvas();
        FAIL() << "a canvas without a bitmap";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Can only modify an image if it contains a bitmap"));
    }
}

TEST(MyImage, AutoSizeFollowsThePictureAndKeepsThePosition) {
    TMyImage image;
    image.move(12, 34);
    image.setAutoSize(true);
    QImage bitmap(320, 200, QImage::Format_BGR888);
    bitmap.fill(Qt::white);
    image.picture().setBitmap(bitmap);
    EXPECT_EQ(image.geometry(), QRect(12, 34, 320, 200));
    image.setAutoSize(false);
    image.picture().setBitmap(QImage(10, 10, QImage::Format_BGR888));
    EXPECT_EQ(image.size(), QSize(320, 200));
}

TEST(MyImage, OpaqueOnlyWhenTheStretchedPictureCoversTheControl) {
    TMyImage image;
    image.picture().setBitmap(QImage(10, 10, QImage::Format_BGR888));
    EXPECT_FALSE(image.testAttribute(Qt::WA_OpaquePaintEvent));
    image.setStretch(true);
    EXPECT_TRUE(image.testAttribute(Qt::WA_OpaquePaintEvent));
    image.setProportional(true);
    EXPECT_FALSE(image.testAttribute(Qt::WA_OpaquePaintEvent));
    image.setProportional(false);
    image.setTransparent(true);
    EXPECT_FALSE(image.testAttribute(Qt::WA_OpaquePaintEvent));
    image.setTransparent(false);
    image.picture().clear();
    EXPECT_FALSE(image.testAttribute(Qt::WA_OpaquePaintEvent));
}

QImage render(TMyImage& image) {
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::green); // the parent's background
    image.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

TEST(MyImage, TransparentPaintingLeavesTheKeyColourOut) {
    struct Case {
        const char* name;
        QImage bitmap;
        std::optional<QRgb> setColour;
        QPoint keyPixel;   // a pixel of the key colour: shows the background
        QPoint otherPixel; // a pixel of another colour: shows itself
    };
    QImage bottomLeftKey(4, 4, QImage::Format_BGR888);
    bottomLeftKey.fill(Qt::blue);
    bottomLeftKey.setPixelColor(0, 3, Qt::red);
    bottomLeftKey.setPixelColor(2, 0, Qt::red);
    QImage setKey = bottomLeftKey;
    QImage mono(4, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(1);           // black
    mono.setPixel(0, 3, 1); // bottom-left black: not the key for one bit
    mono.setPixel(1, 1, 0); // white
    const std::vector<Case> cases = {
        {"bottom-left pixel", bottomLeftKey, std::nullopt, {2, 0}, {1, 1}},
        {"colour set on it", setKey, qRgb(0, 0, 255), {1, 1}, {2, 0}},
        {"one bit: white", mono, std::nullopt, {1, 1}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMyImage image;
        image.resize(4, 4);
        image.picture().setBitmap(c.bitmap);
        if (c.setColour)
            image.picture().setTransparentColor(c.setColour);
        const QImage opaque = render(image);
        EXPECT_NE(opaque.pixelColor(c.keyPixel), QColor(Qt::green));
        image.setTransparent(true);
        const QImage keyed = render(image);
        EXPECT_EQ(keyed.pixelColor(c.keyPixel), QColor(Qt::green));
        EXPECT_EQ(keyed.pixelColor(c.otherPixel), opaque.pixelColor(c.otherPixel));
    }
}

TEST(MyImage, PaintsIntoTheDestinationRectangle) {
    TMyImage image;
    image.resize(200, 200);
    QImage bitmap(400, 100, QImage::Format_BGR888);
    bitmap.fill(Qt::red);
    image.picture().setBitmap(bitmap);
    image.setStretch(true);
    image.setProportional(true);
    image.setCenter(true);
    const QImage shown = render(image);
    EXPECT_EQ(shown.pixelColor(100, 74), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(100, 76), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(100, 123), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(100, 126), QColor(Qt::green));
}

TEST(MyImage, AssigningAPictureCopiesItIn) {
    TMyImage image;
    QImage bitmap(3, 2, QImage::Format_BGR888);
    bitmap.fill(Qt::yellow);
    Picture source(bitmap, 24);
    int sourceChanges = 0;
    source.setOnChange([&] { ++sourceChanges; });
    image.setPicture(source);
    EXPECT_EQ(image.picture().size(), QSize(3, 2));
    // Later changes of the source do not reach the control, and the control's
    // notification is its own.
    source.clear();
    EXPECT_EQ(image.picture().size(), QSize(3, 2));
    image.picture().clear();
    EXPECT_EQ(sourceChanges, 1);
}

} // namespace
