#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "picturefiles/Picture.h"

// Where the picture is drawn in a control: picture is the picture's size, client the
// control's. Stretch scales to the control; Proportional keeps the proportions and also
// shrinks a picture larger than the control without Stretch; Center centres the result
// (a larger unscaled picture gets negative offsets).
QRect destinationRect(QSize picture, QSize client, bool stretch, bool proportional, bool center);

// The picture display control: holds a picture (or shows one held elsewhere), shows it,
// and gives other code a drawing surface on its bitmap. A new control is 105 x 105 pixels.
class TMyImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)
    Q_PROPERTY(bool Proportional READ proportional WRITE setProportional)
    Q_PROPERTY(bool Center READ center WRITE setCenter)
    Q_PROPERTY(bool Transparent READ transparent WRITE setTransparent)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(bool IncrementalDisplay READ incrementalDisplay WRITE setIncrementalDisplay)

public:
    explicit TMyImage(QWidget* parent = nullptr);

    // The picture shown: the control's own, or the one given to showPicture. Changes made
    // through the control's own picture (setBitmap, clear, changed) run the picture-changed
    // step.
    tessarin::Picture& picture() { return *m_shown; }
    const tessarin::Picture& picture() const { return *m_shown; }
    // Assigning copies the picture in.
    void setPicture(const tessarin::Picture& picture);
    // Shows a picture held elsewhere instead of its own (the preview's control shows the
    // working picture); nullptr goes back to its own. The picture must outlive the showing,
    // and its holder calls PictureChanged() after every change, since a picture tells its
    // holder alone.
    void showPicture(tessarin::Picture* picture);

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    bool center() const { return m_center; }
    void setCenter(bool on);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    // Kept for the settings that name it. It has no effect: pictures are decoded whole
    // before they are shown, so there is nothing to show while decoding.
    bool incrementalDisplay() const { return m_incrementalDisplay; }
    void setIncrementalDisplay(bool on) { m_incrementalDisplay = on; }

    // The drawing surface: the picture's bitmap. An empty picture first gets a white
    // 24-bit bitmap of the control's size. Raises tessarin::Error("Can only modify an
    // image if it contains a bitmap") when no bitmap can be had (a control without
    // width or height). Call picture().changed() after drawing so the control repaints.
    QImage& canvas();

    // The colour left out when Transparent is on: the one set on the picture, else the
    // bottom-left pixel's, white for a one-bit bitmap. Invalid for an empty picture.
    QColor transparentColor() const;

    // Where the picture is drawn now.
    QRect destRect() const;

    QSize sizeHint() const override;

public slots:
    // The picture-changed step: the size follows with AutoSize, and the control repaints.
    void PictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    tessarin::Picture m_picture;
    tessarin::Picture* m_shown = &m_picture;
    bool m_stretch = false;
    bool m_proportional = false;
    bool m_center = false;
    bool m_transparent = false;
    bool m_autoSize = false;
    bool m_incrementalDisplay = false;
    bool m_drawing = false;
    // The bitmap with its transparent colour cut out, made when first needed.
    mutable QImage m_keyed;
};
