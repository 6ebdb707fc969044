/*
 * Holds a bitmap with the values that describe it and copies, moves or resets them together.
 * setBitmap() has to come before setAlpha() and setIccProfile(), since it clears what both have
 * set. Constructors notify nobody; assignments and the setters here report through changed() after
 * the members are set.
 */
#include "picturefiles/Picture.h"

#include <utility>

namespace tessarin {

Picture::Picture(QImage bitmap, int fileBitDepth)
    : m_bitmap(std::move(bitmap)), m_fileBitDepth(fileBitDepth) {}

// m_onChange stays empty in the copy; a defaulted constructor would copy the handler, and changes
// to the copy would then reach the source's observer.
Picture::Picture(const Picture& other)
    : m_bitmap(other.m_bitmap), m_fileBitDepth(other.m_fileBitDepth),
      m_transparentColor(other.m_transparentColor), m_alpha(other.m_alpha),
      m_iccProfile(other.m_iccProfile) {}

Picture::Picture(Picture&& other) noexcept
    : m_bitmap(std::move(other.m_bitmap)), m_fileBitDepth(other.m_fileBitDepth),
      m_transparentColor(other.m_transparentColor), m_alpha(std::move(other.m_alpha)),
      m_iccProfile(std::move(other.m_iccProfile)) {
    // The bit depth and the transparent colour were only copied, so the source is reset by hand
    // and ends as an empty picture. Its observer is not told.
    other.m_bitmap = QImage();
    other.m_fileBitDepth = 0;
    other.m_transparentColor.reset();
    other.m_alpha = QImage();
    other.m_iccProfile = QByteArray();
}

Picture& Picture::operator=(const Picture& other) {
    if (this != &other) {
        m_bitmap = other.m_bitmap;
        m_fileBitDepth = other.m_fileBitDepth;
        m_transparentColor = other.m_transparentColor;
        m_alpha = other.m_alpha;
        m_iccProfile = other.m_iccProfile;
        changed();
    }
    return *this;
}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        m_bitmap = std::exchange(other.m_bitmap, QImage());
        m_fileBitDepth = std::exchange(other.m_fileBitDepth, 0);
        m_transparentColor = std::exchange(other.m_transparentColor, std::nullopt);
        m_alpha = std::exchange(other.m_alpha, QImage());
        m_iccProfile = std::exchange(other.m_iccProfile, QByteArray());
        // Runs inside a noexcept function: a handler that throws here ends the program.
        changed();
    }
    return *this;
}

void Picture::setBitmap(QImage bitmap, int fileBitDepth) {
    m_bitmap = std::move(bitmap);
    m_fileBitDepth = fileBitDepth;
    m_transparentColor.reset();
    m_alpha = QImage();
    m_iccProfile = QByteArray();
    changed();
}

void Picture::setAlpha(QImage alpha) {
    // An unfit plane becomes null, which also removes the plane held so far.
    if (alpha.format() != QImage::Format_Alpha8 || alpha.size() != m_bitmap.size())
        alpha = QImage();
    // Nothing changes for a picture without transparency: no notification.
    if (alpha.isNull() && m_alpha.isNull())
        return;
    m_alpha = std::move(alpha);
    changed();
}

void Picture::clear() {
    setBitmap(QImage());
}

int Picture::fileBitDepth() const {
    if (m_bitmap.isNull())
        return 0;
    // Depth 0 falls back to the bitmap: one in Format_RGB32 gives 32.
    return m_fileBitDepth > 0 ? m_fileBitDepth : m_bitmap.depth();
}

void Picture::setTransparentColor(std::optional<QRgb> color) {
    m_transparentColor = color;
    changed();
}

void Picture::changed() const {
    if (m_onChange)
        m_onChange();
}

} // namespace tessarin
