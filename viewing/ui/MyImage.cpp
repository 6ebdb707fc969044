/*
 * Draws a picture into a widget and keeps its size, its repaints and a cut-out copy in step with
 * it. Whether the picture is the control's own or held elsewhere, the code reads it through
 * m_shown. Changes meet in PictureChanged, which drops the copy, follows the picture's size with
 * AutoSize and asks for a repaint; paintEvent then works out the target rectangle and builds the
 * copy again if Transparent needs it.
 */
#include "viewing/ui/MyImage.h"

#include <QPainter>

#include "core/Error.h"

QRect destinationRect(QSize picture, QSize client, bool stretch, bool proportional, bool center) {
    int w = picture.width();
    int h = picture.height();
    const int cw = client.width();
    const int ch = client.height();
    if (stretch || (proportional && (w > cw || h > ch))) {
        if (proportional && w > 0 && h > 0) {
            // The longer side is fitted first and the other follows from q; if that one is too
            // long, the roles swap. A 400 x 200 picture in a 300 x 100 client becomes 300 x 150,
            // which is too tall, and ends as 200 x 100.
            const double q = double(w) / double(h);
            if (w > h) {
                w = cw;
                h = int(cw / q);
                if (h > ch) {
                    h = ch;
                    w = int(ch * q);
                }
            } else {
                h = ch;
                w = int(ch * q);
                if (w > cw) {
                    w = cw;
                    h = int(cw / q);
                }
            }
        } else {
            // Also taken when a side of the picture is 0, where no ratio can be formed.
            w = cw;
            h = ch;
        }
    }
    QRect rect(0, 0, w, h);
    if (center)
        rect.translate((cw - w) / 2, (ch - h) / 2);
    return rect;
}

TMyImage::TMyImage(QWidget* parent) : QWidget(parent) {
    resize(105, 105);
    m_picture.setOnChange([this] { PictureChanged(); });
}

QSize TMyImage::sizeHint() const {
    return m_autoSize && !m_shown->isEmpty() ? m_shown->size() : QSize(105, 105);
}

void TMyImage::setPicture(const tessarin::Picture& picture) {
    *m_shown = picture; // notifies
}

void TMyImage::showPicture(tessarin::Picture* picture) {
    // Falling back to the own picture keeps m_shown from ever being null, so the other methods use
    // it unchecked.
    m_shown = picture ? picture : &m_picture;
    PictureChanged();
}

void TMyImage::setStretch(bool on) {
    if (on != m_stretch) {
        m_stretch = on;
        PictureChanged();
    }
}

void TMyImage::setProportional(bool on) {
    if (on != m_proportional) {
        m_proportional = on;
        PictureChanged();
    }
}

void TMyImage::setCenter(bool on) {
    if (on != m_center) {
        m_center = on;
        PictureChanged();
    }
}

void TMyImage::setTransparent(bool on) {
    if (on != m_transparent) {
        m_transparent = on;
        PictureChanged();
    }
}

void TMyImage::setAutoSize(bool on) {
    m_autoSize = on;
    if (on)
        PictureChanged();
}

void TMyImage::PictureChanged() {
    // The copy was made from the old pixels.
    m_keyed = QImage();
    const bool hasGraphic = !m_shown->isEmpty();
    if (m_autoSize && hasGraphic && m_shown->width() >= 1 && m_shown->height() >= 1)
        resize(m_shown->size()); // position stays
    // Only a picture that covers the whole control without holes may skip the parent's
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 hasGraphic && !m_transparent && m_stretch && !m_proportional);
    // A change reported while paintEvent runs must not ask for another repaint, or painting could
    // keep triggering itself.
    if (!m_drawing)
        update();
}

QImage& TMyImage::canvas() {
    if (m_shown->isEmpty() && width() > 0 && height() > 0) {
        QImage bitmap(width(), height(), QImage::Format_BGR888);
        bitmap.fill(Qt::white);
        m_shown->setBitmap(std::move(bitmap));
    }
    if (m_shown->isEmpty())
        throw tessarin::Error(tessarin::ErrorKind::Failed,
                              QStringLiteral("Can only modify an image if it contains a bitmap"));
    // The caller is about to draw on the bitmap, which would leave the cut-out copy out of date.
    m_keyed = QImage();
    return m_shown->bitmap();
}

QColor TMyImage::transparentColor() const {
    if (m_shown->isEmpty())
        return {};
    if (m_shown->transparentColor())
        return QColor::fromRgb(*m_shown->transparentColor());
    const QImage& bitmap = m_shown->bitmap();
    if (bitmap.depth() == 1)
        return Qt::white;
    return bitmap.pixelColor(0, bitmap.height() - 1);
}

QRect TMyImage::destRect() const {
    return destinationRect(m_shown->size(), size(), m_stretch, m_proportional, m_center);
}

void TMyImage::paintEvent(QPaintEvent*) {
    if (m_shown->isEmpty())
        return;
    m_drawing = true;
    QPainter painter(this);
    const QRect target = destRect();
    if (m_transparent) {
        if (m_keyed.isNull()) {
            // The alpha byte is masked off here and in the comparison, so the colour alone
            // decides.
            const QRgb key = transparentColor().rgb() & 0xFFFFFF;
            m_keyed = m_shown->bitmap().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < m_keyed.height(); ++y) {
                // scanLine detaches the copy from shared data, so the shown bitmap keeps its
                // pixels.
                auto* line = reinterpret_cast<QRgb*>(m_keyed.scanLine(y));
                for (int x = 0; x < m_keyed.width(); ++x)
                    if ((line[x] & 0xFFFFFF) == key)
                        line[x] = 0;
            }
        }
        painter.drawImage(target, m_keyed);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_shown->bitmap());
    }
    m_drawing = false;
}
