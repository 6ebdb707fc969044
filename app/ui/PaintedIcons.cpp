/*
 * Paints small pictures, colour swatches and the product logo at run time. Each function creates a
 * pixmap of a fixed size, fills it, draws on it with a painter of its own and returns the result
 * by value, so calls share no state. The coordinates are fixed numbers for these sizes and do not
 * scale. QPixmap needs a QGuiApplication, so the functions can be called only once the application
 * object exists.
 */
#include "app/ui/PaintedIcons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "core/ColourValues.h"

namespace tessarin {

QIcon paintedIcon(IconPicture picture) {
    const int size = 16;
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content, so it must be filled before drawing; transparent lets
    // the button show around the shape.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 40, 40);
    switch (picture) {
    case IconPicture::Open:
    // Both pictures share the folder body; only Open gets the lid on top.
    case IconPicture::Browse: {
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        // With a 1-pixel pen, a line centred at 1.5 covers exactly the pixel from 1 to 2; at whole
        // numbers antialiasing would spread it over two.
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        if (picture == IconPicture::Open) {
            p.setBrush(QColor(250, 225, 130));
            QPainterPath lid;
            lid.moveTo(3.5, 7.5);
            lid.lineTo(15.5, 7.5);
            lid.lineTo(13.5, 13.5);
            lid.lineTo(1.5, 13.5);
            lid.closeSubpath();
            p.drawPath(lid);
        }
        break;
    }
    case IconPicture::Insert: {
        p.setPen(QPen(QColor(0, 90, 170), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QFont f;
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("C"));
        break;
    }
    case IconPicture::Undo: {
        p.setPen(QPen(QColor(0, 120, 0), 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at 90 degrees, the top, and the negative span runs 250 degrees clockwise,
        // ending on the left just below the middle.
        p.drawArc(QRectF(3, 4, 11, 10), 90 * 16, -250 * 16);
        p.setBrush(QColor(0, 120, 0));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(1, 4), QPointF(8, 1), QPointF(8, 8)}));
        break;
    }
    case IconPicture::Settings: {
        p.setPen(QPen(dark, 1.5));
        for (int i = 0; i < 3; ++i) {
            const double y = 3.5 + i * 4.5;
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.setBrush(QColor(200, 200, 230));
            // The three knobs stand at x = 3.5, 7.5 and 11.5, each centred on its line at y = 3.5,
            // 8 or 12.5.
            p.drawRect(QRectF(3.5 + (i * 4) % 9, y - 1.5, 3, 3));
        }
        break;
    }
    case IconPicture::Marker: {
        p.setPen(QPen(QColor(160, 0, 0), 1));
        p.setBrush(QColor(230, 30, 30));
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    }
    case IconPicture::Placeholders: {
        QFont f;
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0, 0, 160));
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("%"));
        break;
    }
    case IconPicture::Probe: {
        p.setPen(QPen(dark, 2));
        p.drawLine(QPointF(3, 13), QPointF(11, 5));
        p.setBrush(dark);
        p.drawEllipse(QRectF(9.5, 1.5, 5, 5));
        break;
    }
    }
    return QIcon(pixmap);
}

QIcon swatch(int colourValue) {
    QPixmap pixmap(14, 14);
    pixmap.fill(colourFromValue(colourValue));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    // The outline reaches one pixel past the given size, so 13 frames the whole 14-pixel square.
    // The painter has no brush, which keeps the colour inside.
    p.drawRect(0, 0, 13, 13);
    return QIcon(pixmap);
}

QPixmap productLogo() {
    const QSize size(193, 70);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, QColor(255, 255, 255));
    background.setColorAt(1, QColor(255, 255, 179));
    p.setPen(QPen(QColor(150, 130, 60), 1));
    p.setBrush(background);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);

    // The sign of the program: a copyright circle over a picture frame.
    const QRectF mark(10, 10, 50, 50);
    p.setPen(QPen(QColor(0, 90, 170), 4));
    // The gradient brush is still set from the background; without this it would fill the circle
    // too.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    QFont sign;
    sign.setFamily(QStringLiteral("Arial"));
    sign.setPixelSize(34);
    sign.setBold(true);
    p.setFont(sign);
    p.setPen(QColor(0, 90, 170));
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("C"));

    QFont name = sign;
    name.setPixelSize(26);
    p.setFont(name);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRectF(68, 8, 120, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tessarin"));
    QFont line = sign;
    line.setPixelSize(13);
    line.setBold(false);
    line.setItalic(true);
    p.setFont(line);
    p.setPen(QColor(0, 90, 170));
    p.drawText(QRectF(70, 42, 120, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("pro · Wasserzeichen"));
    return pixmap;
}

} // namespace tessarin
