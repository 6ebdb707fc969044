#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QImage>

namespace tessarin {

// The picture a display control holds: a bitmap (empty = no picture), the bit depth of
// the file it came from, the colour profile of that file, an optional transparent colour
// and a change notification.
//
// A plain value: copying or moving a Picture copies the bitmap (implicitly shared, so
// cheap), the bit depth and the transparent colour, never the change notification,
// which belongs to the object that holds the picture. Every change that goes through
// this class calls the notification; code that edits the bitmap's pixels in place calls
// changed() when it is done. Usable on any thread; a notification runs on the thread
// that made the change.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage bitmap, int fileBitDepth = 0);
    Picture(const Picture& other);
    Picture(Picture&& other) noexcept;
    // Assigning copies the content in and notifies this picture's observer.
    Picture& operator=(const Picture& other);
    Picture& operator=(Picture&& other) noexcept;
    ~Picture() = default;

    bool isEmpty() const { return m_bitmap.isNull(); }
    int width() const { return m_bitmap.width(); }
    int height() const { return m_bitmap.height(); }
    QSize size() const { return m_bitmap.size(); }

    const QImage& bitmap() const { return m_bitmap; }
    // Writable access for drawing; call changed() afterwards.
    QImage& bitmap() { return m_bitmap; }

    // Takes a bitmap; fileBitDepth 0 means "as the bitmap's own depth". Clears the
    // transparent colour, the alpha plane and the colour profile, which belonged to the old bitmap.
    void setBitmap(QImage bitmap, int fileBitDepth = 0);
    // Empties the picture.
    void clear();

    // Bits per pixel of the file the bitmap was read from (1, 4, 8, 16, 24 or 32); for a
    // bitmap made in memory its own depth. 0 for an empty picture.
    int fileBitDepth() const;

    // The colour left out when the picture is drawn transparently; none set means
    // "take it from the bitmap" (the display control decides how).
    const std::optional<QRgb>& transparentColor() const { return m_transparentColor; }
    void setTransparentColor(std::optional<QRgb> color);

    // The transparency that the file gave the picture: one byte per pixel
    // (QImage::Format_Alpha8, 0 transparent to 255 opaque) beside the bitmap, whose
    // colours are those flattened onto white (colour x alpha + white x (1 - alpha)).
    // Null when the file had none. Only the graphic watermark uses it; everything else
    // sees the flattened bitmap.
    const QImage& alpha() const { return m_alpha; }
    // Takes an alpha plane for the bitmap held now; one of another size, or of another
    // format than Format_Alpha8, is dropped.
    void setAlpha(QImage alpha);
    // True when the picture has an alpha plane of its bitmap's size.
    bool hasAlpha() const { return !m_alpha.isNull() && m_alpha.size() == m_bitmap.size(); }

    // The ICC profile that says how the pixels are meant as colours (see ColourProfile.h);
    // empty: sRGB. The loader sets it after the bitmap; drawing into the bitmap keeps it,
    // because the watermark's colours are taken as numbers, as for every picture.
    const QByteArray& iccProfile() const { return m_iccProfile; }
    void setIccProfile(QByteArray profile) { m_iccProfile = std::move(profile); }

    using ChangeHandler = std::function<void()>;
    void setOnChange(ChangeHandler handler) { m_onChange = std::move(handler); }
    // Tells the observer that the picture changed.
    void changed() const;

private:
    QImage m_bitmap;
    int m_fileBitDepth = 0;
    std::optional<QRgb> m_transparentColor;
    QImage m_alpha;
    QByteArray m_iccProfile;
    ChangeHandler m_onChange;
};

} // namespace tessarin
