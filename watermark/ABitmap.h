#pragma once

#include <array>

#include <QImage>
#include <QString>

class QFont;

namespace tessarin {

// The blending bitmap of the compositor and the colour probe.
//
// A TABitmap always holds 24-bit pixels (QImage::Format_BGR888: bytes blue,
// green, red in memory, rows from the top); whatever picture it is made from or
// given is converted on the way in. The blends and the text drawing work on a
// target QImage that the caller owns: they convert it to Format_BGR888 first
// (also when nothing ends up drawn) and change only its pixels that lie inside
// it. Repainting a display that shows the target is the caller's business.
// All pixel arithmetic is integer; "div 256" is a right shift, which truncates.
// A TABitmap is a value like QImage; the functions share no state between threads.
class TABitmap {
public:
    TABitmap() = default;
    // A 24-bit copy of any picture.
    explicit TABitmap(const QImage& picture);
    // A black bitmap of the given size.
    TABitmap(int width, int height);

    TABitmap& operator=(const QImage& picture);

    // Reads a picture file and converts it; throws Error when the file cannot be read.
    void LoadFromFile(const QString& fileName);

    const QImage& image() const { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    bool isNull() const { return m_image.isNull(); }

    // The pixel's bytes in memory order (blue, green, red). Throws Error when
    // (x, y) lies outside the bitmap.
    std::array<quint8, 3> GetPixelBytes(int x, int y) const;
    // The key value blue + 256 * green + 65536 * red. Throws Error like GetPixelBytes.
    quint32 GetPixelKey(int x, int y) const;

    // Blends the width x height rectangle from this bitmap's top-left corner into
    // target with that corner at (X, Y): d' = (s * a + d * (256 - a)) div 256 with
    // a = min(opacity, 255). Opacity 0 changes no pixel. The rectangle is clipped
    // to the target and to this bitmap.
    void BlendPlain(int X, int Y, int width, int height, QImage& target, quint16 opacity) const;

    // As BlendPlain, but pixels equal to key (blue in the low byte) are left out and
    // d' = (s * a) div 256 + (d * (255 - a)) div 256, so even opacity 0 darkens
    // every pixel that is not the key colour by one step.
    void BlendKeyed(int X, int Y, int width, int height, QImage& target, quint32 key,
                    quint8 opacity) const;

    // Draws one line of antialiased text with its top-left corner at (X, Y).
    // colour is an ordinary colour value, 0x00BBGGRR (red in the low byte). A font
    // given in points is taken at 96 pixels per inch. The text is rendered at three
    // times the size and every target pixel gets the 3 x 3 box average of that
    // rendering as its coverage. The rendering of the last text is kept (per thread)
    // for the next call, so tiled text is rendered once. Throws Error when the
    // rendering cannot be allocated or no QGuiApplication exists.
    static void DrawSmoothText(QImage& target, int X, int Y, const QFont& font, quint32 colour,
                               const QString& text, quint8 opacity);
    // The pixels DrawSmoothText may change for the same line at (X, Y), whether or not
    // they lie on the target. Needs a QGuiApplication, as the drawing does.
    static QRect SmoothTextArea(int X, int Y, const QFont& font, const QString& text);

private:
    QImage m_image;
};

} // namespace tessarin
