/*
 * Turns Windows metafiles into bitmaps on a white ground. readMetafile picks the road by the EMF
 * signature: WmfPlayer plays a WMF record by record, keeping pen, brush, font and window mapping
 * in a WmfState and drawing with QPainter, while an EMF is converted to SVG by libemf2svg, edited
 * as text and rendered by QSvgRenderer. Both roads settle the bitmap's size first. Both also hold
 * the drawing to a work budget: the WMF road adds up each shape just before drawing it, the EMF
 * road counts the whole SVG document before rendering starts. Failures found on the way leave
 * through fail() as an Error.
 */
#include "picturefiles/MetafileReader.h"
#include "core/GuiApplication.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <variant>
#include <vector>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include "core/Error.h"
#include "core/Windows1252.h"
#include "picturefiles/BmpReader.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

// Joins the format's name and the reason, so fail("WMF", "stopped") reads "WMF error: stopped".
// The noreturn mark lets a function with a result call it without a return statement behind it.
[[noreturn]] void fail(const char* format, const QString& what,
                       ErrorKind kind = ErrorKind::Damaged) {
    throw Error(kind, QStringLiteral("%1 error: %2").arg(QLatin1String(format), what));
}

// Metafile pixels are measured at the screen resolution the program assumes.
constexpr double kScreenDpi = 96.0;

// Qt finds fonts only inside a GUI application and aborts the process when asked
// without one; a headless caller gets the metafile without its text instead.
bool canDrawText() {
    return fontsReady();
}

// ---------------------------------------------------------------------------------
// WMF

class WmfReader {
public:
    // Keeps the pointer and copies nothing, so the bytes must outlive the reader.
    WmfReader(const uchar* data, qsizetype size) : m_data(data), m_size(size) {}
    // The test subtracts n from the size instead of adding it to pos, so a huge position cannot
    // overflow the sum. If n exceeds the size, the right side is negative and a position of 0 or
    // more fails.
    bool has(qsizetype pos, qsizetype n) const { return pos >= 0 && n >= 0 && pos <= m_size - n; }
    // Little-endian, with the bounds check built in: i16() and u32() go through here and so raise
    // the same error at the end of the data.
    quint16 u16(qsizetype pos) const {
        if (!has(pos, 2))
            fail("WMF", QStringLiteral("the file is truncated"));
        return quint16(m_data[pos] | m_data[pos + 1] << 8);
    }
    qint16 i16(qsizetype pos) const { return static_cast<qint16>(u16(pos)); }
    quint32 u32(qsizetype pos) const { return u16(pos) | quint32(u16(pos + 2)) << 16; }
    // Makes no bounds check, unlike the number readers; a caller proves the range first, with
    // has() or with the bounds of the current record.
    const uchar* at(qsizetype pos) const { return m_data + pos; }
    qsizetype size() const { return m_size; }

private:
    const uchar* m_data;
    qsizetype m_size;
};

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
// ignored.
QColor colorRef(quint32 value) {
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

struct WmfPen {
    int style = 0; // 0 solid ... 5 null
    // In logical units, so it grows and shrinks with the window mapping; 0 means a line one pixel
    // wide at any scale.
    int width = 0;
    QColor color = Qt::black;
};
struct WmfBrush {
    int style = 0; // 0 solid, 1 null, 2 hatched, other: pattern
    QColor color = Qt::white;
    // Counts only with style 2, as an index into applyState()'s table of six patterns; a value
    // outside 0 to 5 fills solid.
    int hatch = 0;
};
struct WmfFont {
    // In logical units. drawText() drops the sign, and a height of 0 ends up as a 12-pixel font.
    int height = 0;
    // Tenths of a degree, counter-clockwise: 900 writes straight up.
    int escapement = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;
};
// Palettes and regions take an object slot but are never drawn with.
struct WmfUnused {};
using WmfObject = std::variant<std::monostate, WmfPen, WmfBrush, WmfFont, WmfUnused>;

// Everything META_SAVEDC stores and META_RESTOREDC brings back. Pen, brush and font are copies of
// the selected objects, not references to their slots, so deleting or replacing an object leaves
// what is already selected as it was.
struct WmfState {
    WmfPen pen;
    WmfBrush brush;
    WmfFont font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool opaqueBk = true;
    int textAlign = 0;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    // The pen position in logical units: set by META_MOVETO, moved on by META_LINETO, and by text
    // when bit 1 of textAlign is set.
    QPointF current;
    QPointF windowOrg;
    QPointF windowExt;
};

// The records the player understands, by function number.
enum : quint16 {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKCOLOR = 0x0201,
    META_SETBKMODE = 0x0102,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETTEXTALIGN = 0x012E,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBBITBLT = 0x0940,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
    META_CREATEPALETTE = 0x00F7,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_CREATEREGION = 0x06FF,
};

// The largest number of object slots a file may ask for; each slot is small, but a
// lying header must not make us reserve gigabytes.
constexpr int kMaxObjects = 65535;

// The drawing work one file may ask for, counted before each shape is drawn. The raster
// engine's time for an antialiased fill grows with the square of the height each edge
// crosses (a zigzag polygon of a few hundred points over a large picture takes tens of
// seconds, one of 32,767 points minutes), and with the length of the outline and the
// area. So a shape counts the squares of its edges' heights, its outline length and its
// area, all in bitmap pixels after the clip to the bitmap; a wide pen counts both sides
// of its stroke and its joins. Measured, one unit is at most about 15 nanoseconds of
// drawing, so the budget is a few seconds; a file that asks for more is refused rather
// than played for minutes.
constexpr double kMaxDrawingWork = double(qint64(1) << 28);
// Every record, drawn or not, costs its reading and the change of state it makes.
constexpr double kRecordWork = 100;
// Per pixel of a filled or wide outline, per pixel of a hairline, per ten pixels of area.
constexpr double kOutlineWork = 150;
// The gap between the two costs is wide: 100 pixels of outline count 15,000 units when filled or
// stroked wide, but 200 as a hairline.
constexpr double kHairlineWork = 2;
constexpr double kAreaPixelsPerUnit = 10;
// The edges of an ellipse or arc as the raster engine draws it.
constexpr int kCurveEdges = 64;

// Plays the records of one WMF onto a painter. record() changes m_state, applyState() carries it
// over to the painter, and each drawing record is charged before it is drawn. Reader and painter
// are held by reference and must outlive the player.
class WmfPlayer {
public:
    // The window starts as the picture's bounds, so a file that sets no window of its own still
    // fills the bitmap exactly. applyState() must run here, since records may draw before any of
    // them changes the state.
    WmfPlayer(const WmfReader& r, QPainter& painter, QSize size, QRectF bounds)
        : m_r(r), m_p(painter), m_size(size) {
        m_state.windowOrg = bounds.topLeft();
        m_state.windowExt = QPointF(bounds.width(), bounds.height());
        applyState();
    }

    // Walks the records from pos to the end record. Slots for the announced objects are made
    // first, all empty, with the count held to 0 to kMaxObjects. Leaving the loop without META_EOF
    // is an error, even when every record before it was drawn.
    void play(qsizetype pos, int objectCount) {
        m_objects.resize(size_t(qBound(0, objectCount, kMaxObjects)));
        while (m_r.has(pos, 6)) {
            const quint32 words = m_r.u32(pos);
            const quint16 function = m_r.u16(pos + 4);
            if (function == META_EOF)
                return;
            // The size counts 16-bit words including the 3 words of size and function, so fewer
            // than 3 is impossible, and a 0 would keep the loop on the spot for ever. Doubling
            // happens in 64 bits because the field can hold almost 2^32.
            if (words < 3 || qint64(words) * 2 > m_r.size() - pos)
                fail("WMF", QStringLiteral("a record runs past the end of the file"));
            charge(kRecordWork);
            m_params = pos + 6;
            // A record of 5 words is 10 bytes long: 6 of header and 4 of parameters, which p(0)
            // and p(1) then read.
            m_paramBytes = qsizetype(words) * 2 - 6;
            record(function);
            pos += qsizetype(words) * 2;
        }
        // Without its end record the file was cut short.
        fail("WMF", QStringLiteral("the file is truncated"));
    }

private:
    // The extent of a shape in bitmap pixels, each coordinate held to the bitmap, where
    // the raster engine clips it.
    struct ShapeExtent {
        double squares = 0; // the squares of the heights its edges cross, summed
        double length = 0;  // its outline
        double top = 0, bottom = 0, left = 0, right = 0;
        bool empty = true;
        // The number of segments; a wide pen pays for one join per edge.
        int edges = 0;
    };

    // Adds to the file's running total and is also the place where a stop request is noticed, so
    // it has to come before the drawing it pays for. The comparison is negated so that a total
    // that is not a number fails too.
    void charge(double work) {
        m_work += work;
        if (decoding::stopRequested())
            fail("WMF", QStringLiteral("stopped"), ErrorKind::Cancelled);
        if (!(m_work <= kMaxDrawingWork))
            fail("WMF", QStringLiteral("the metafile asks for too much drawing work"),
                 ErrorKind::TooLarge);
    }

    // Adds one outline to the extent without resetting it, so several outlines can be gathered
    // into one shape, as META_POLYPOLYGON does. An empty polygon leaves the extent untouched.
    void addOutline(ShapeExtent& e, const QPolygonF& logical, bool closed) const {
        const QTransform t = m_p.transform();
        const double w = m_size.width();
        const double h = m_size.height();
        // Maps a point to bitmap pixels and holds it inside the bitmap. On a bitmap 100 pixels
        // high, an edge from y = -50 to y = 300 counts as 100 high, not 350. Coordinates that are
        // not finite become 0, so they cannot spoil the sums.
        auto held = [&](QPointF q) {
            q = t.map(q);
            return QPointF(std::isfinite(q.x()) ? qBound(0.0, q.x(), w) : 0.0,
                           std::isfinite(q.y()) ? qBound(0.0, q.y(), h) : 0.0);
        };
        const qsizetype n = logical.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF a = held(logical[i]);
            if (e.empty) {
                e.top = e.bottom = a.y();
                e.left = e.right = a.x();
                e.empty = false;
            }
            e.top = qMin(e.top, a.y());
            e.bottom = qMax(e.bottom, a.y());
            e.left = qMin(e.left, a.x());
            e.right = qMax(e.right, a.x());
            // An open line of n points has n - 1 edges. The last point still has to widen the box
            // above before the loop ends; a closed outline goes on and joins it to the first
            // point.
            if (i + 1 == n && !closed)
                break;
            const QPointF b = held(logical[(i + 1) % n]);
            e.squares += (b.y() - a.y()) * (b.y() - a.y());
            // Horizontal plus vertical distance, which is never below the true length: a 3 by 4
            // edge counts 7, not 5.
            e.length += std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
            ++e.edges;
        }
    }

    // The square root of the determinant is the geometric mean of both scales: with factors 2 and
    // 8 the determinant is 16, the mean 4, and a pen of width 3 counts as 12 pixels.
    double penWidthOnBitmap() const {
        const QTransform t = m_p.transform();
        return m_state.pen.width * std::sqrt(std::abs(t.determinant()));
    }

    // Turns an extent into work units for the brush and the pen now selected, so it must run after
    // they are set. A 100 by 50 rectangle with a solid brush and a hairline pen costs 5,000 for
    // the squares, 45,000 for the outline, 500 for the area and 600 for the pen, 51,100 in all.
    void chargeShape(const ShapeExtent& e, bool filled) {
        if (e.empty)
            return;
        const double height = e.bottom - e.top;
        const double area = height * (e.right - e.left);
        double work = 0;
        if (filled && m_state.brush.style != 1)
            work += e.squares + kOutlineWork * e.length + area / kAreaPixelsPerUnit;
        if (m_state.pen.style != 5) {
            const double pen = penWidthOnBitmap();
            if (pen <= 1.5) {
                // Hairlines are drawn without the fill machinery.
                work += kHairlineWork * e.length;
            } else {
                // Both sides of every segment, and a join of the pen's size at each end.
                const double length = 2 * e.length + e.edges * pen;
                work += 2 * e.squares + e.edges * pen * pen + kOutlineWork * length +
                        e.length * pen / kAreaPixelsPerUnit;
            }
        }
        charge(work);
    }

    void chargePolygon(const QPolygonF& logical, bool closed, bool filled) {
        ShapeExtent e;
        addOutline(e, logical, closed);
        chargeShape(e, filled);
    }

    // Rectangles, ellipses and arcs as their box, with the edges of a drawn curve.
    void chargeBox(const QRectF& box, bool filled, int edges) {
        ShapeExtent e;
        addOutline(e, QPolygonF(box), true);
        // Replaces the count addOutline() made: a QPolygonF built from a rectangle repeats its
        // first corner and would give 5 edges, and a curve is drawn with many more than its box
        // has.
        e.edges = edges;
        chargeShape(e, filled);
    }

    // For work that depends on area alone, such as images and background fills. Only the part
    // inside the bitmap counts, and a rectangle wholly outside costs nothing.
    void chargeArea(const QRectF& logical) {
        const QRectF device = m_p.transform().mapRect(logical) & QRectF(QPointF(0, 0), m_size);
        if (device.isValid())
            charge(device.width() * device.height() / kAreaPixelsPerUnit);
    }

    // Parameter i of the current record (16-bit words); missing ones are an error.
    qint16 p(int i) const {
        // Checks against the record, not the file, so a short record cannot read into the next
        // one: with 6 parameter bytes, p(2) is the last allowed and p(3) would need 8.
        if (qsizetype(i) * 2 + 2 > m_paramBytes)
            fail("WMF", QStringLiteral("a record is too short"));
        return m_r.i16(m_params + 2 * i);
    }
    quint16 pu(int i) const { return static_cast<quint16>(p(i)); }
    quint32 p32(int i) const { return pu(i) | quint32(pu(i + 1)) << 16; }
    QPointF point(int xIndex) const { return QPointF(p(xIndex), p(xIndex + 1)); }
    QRectF rectFromLTRB(int bottomIndex) const {
        // Records store bottom, right, top, left.
        return QRectF(QPointF(p(bottomIndex + 3), p(bottomIndex + 2)),
                      QPointF(p(bottomIndex + 1), p(bottomIndex)))
            .normalized();
    }

    // Sets the painter's transform, pen, brush and background from m_state as a whole. It must run
    // after each change to one of these; text colour, text alignment and fill rule are left out
    // because the drawing code reads them straight from m_state.
    void applyState() {
        const QPointF ext = m_state.windowExt;
        QTransform t;
        // Points are moved by the origin first and scaled second, although the calls stand the
        // other way round. With origin (100, 50), extent 1000 by 500 and a 200 by 100 bitmap,
        // (600, 300) becomes (500, 250) and then (100, 50). A negative extent flips its axis; a
        // zero one would divide by zero, so the transform stays the identity.
        if (ext.x() != 0 && ext.y() != 0) {
            t.scale(m_size.width() / ext.x(), m_size.height() / ext.y());
            t.translate(-m_state.windowOrg.x(), -m_state.windowOrg.y());
        }
        m_p.setTransform(t);
        const WmfPen& pen = m_state.pen;
        if (pen.style == 5) {
            m_p.setPen(Qt::NoPen);
        } else {
            QPen qpen(pen.color);
            qpen.setWidthF(pen.width);
            // A cosmetic pen ignores the transform, which keeps a pen of width 0 one pixel wide
            // however the window is scaled.
            qpen.setCosmetic(pen.width == 0);
            static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                  Qt::DashDotLine, Qt::DashDotDotLine};
            qpen.setStyle(pen.style >= 0 && pen.style < 5 ? styles[pen.style] : Qt::SolidLine);
            qpen.setJoinStyle(Qt::MiterJoin);
            m_p.setPen(qpen);
        }
        const WmfBrush& brush = m_state.brush;
        if (brush.style == 1) {
            m_p.setBrush(Qt::NoBrush);
        } else if (brush.style == 2) {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                     Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
            m_p.setBrush(QBrush(brush.color, brush.hatch >= 0 && brush.hatch < 6
                                                 ? hatches[brush.hatch]
                                                 : Qt::SolidPattern));
        } else if (brush.style == 0) {
            m_p.setBrush(brush.color);
        } else {
            // Pattern brushes are shown as a mid grey.
            m_p.setBrush(QColor(128, 128, 128));
        }
        m_p.setBackground(m_state.bkColor);
        m_p.setBackgroundMode(m_state.opaqueBk ? Qt::OpaqueMode : Qt::TransparentMode);
    }

    // Reads a point count and then that many x, y pairs. The count comes from the file, but it is
    // 16 bits wide, which bounds the reservation, and p() raises an error as soon as the pairs run
    // past the record.
    QPolygonF polygon(int countIndex, int* next = nullptr) const {
        const int count = pu(countIndex);
        QPolygonF poly;
        poly.reserve(count);
        for (int i = 0; i < count; ++i)
            poly << point(countIndex + 1 + 2 * i);
        if (next)
            *next = countIndex + 1 + 2 * count;
        return poly;
    }

    // Takes the lowest free slot, because files name objects by slot number: if slot 1 of 0, 1 and
    // 2 is deleted, the next object created is number 1. This is why objects that are never drawn
    // with must be added too. Once kMaxObjects slots are taken, a further object is dropped.
    void addObject(WmfObject object) {
        for (auto& slot : m_objects) {
            if (std::holds_alternative<std::monostate>(slot)) {
                slot = std::move(object);
                return;
            }
        }
        // A file that creates more objects than its header announced: grow, within reason.
        if (m_objects.size() < size_t(kMaxObjects))
            m_objects.push_back(std::move(object));
    }

    // Draws one string at a logical position, with font, colour and alignment from m_state.
    // Without fonts it returns at once and leaves the current position where it was.
    void drawText(QPointF at, const QByteArray& bytes) {
        if (!canDrawText())
            return;
        const QString text = decodeWindows1252(bytes);
        const QTransform t = m_p.transform();
        const double scaleY = std::hypot(t.m21(), t.m22());
        const WmfFont& f = m_state.font;
        QFont font(f.face.isEmpty() ? QStringLiteral("Arial") : f.face);
        // The vertical scale of the transform turns the logical height into pixels: a height of
        // -240 at a scale of 0.1 gives a 24-pixel font.
        const double pixels = std::abs(f.height) * (scaleY > 0 ? scaleY : 1.0);
        // A font far larger than any picture draws nothing more but costs a glyph cache
        // of that size.
        font.setPixelSize(
            qRound(std::isfinite(pixels) && pixels > 0 ? qBound(1.0, pixels, 10000.0) : 12.0));
        // Both scales run from 1 to 1000 with 400 normal and 700 bold; 0 means normal.
        font.setWeight(
            static_cast<QFont::Weight>(f.weight <= 0 ? 400 : qBound(1, int(f.weight), 1000)));
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        font.setStrikeOut(f.strikeOut);
        // Transform, font and pen are set here for the text alone, past applyState(); save() and
        // restore() bring back what the shapes after it need.
        m_p.save();
        // Text is laid out in device pixels at the mapped position.
        const QPointF device = t.map(at);
        m_p.resetTransform();
        m_p.setFont(font);
        m_p.setPen(m_state.textColor);
        // Moving to the position before rotating makes the text turn around its reference point,
        // and the alignment offsets below then follow the turned baseline.
        m_p.translate(device);
        if (f.escapement != 0)
            m_p.rotate(-f.escapement / 10.0);
        // Each glyph is rendered at its size, whatever the bitmap shows of it.
        charge(double(text.size()) * font.pixelSize() * font.pixelSize() / kAreaPixelsPerUnit);
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(text);
        double x = 0;
        // Centred is 6 and right-aligned is 2, so the centred value has to be tested first, as it
        // contains the other bit. The vertical test below has the same order for baseline (24) and
        // bottom (8).
        if ((m_state.textAlign & 6) == 6)
            x = -width / 2;
        else if (m_state.textAlign & 2)
            x = -width;
        double y = 0;
        if ((m_state.textAlign & 24) == 24)
            y = 0; // baseline
        else if (m_state.textAlign & 8)
            y = -metrics.descent();
        else
            y = metrics.ascent();
        m_p.drawText(QPointF(x, y), text);
        m_p.restore();
        // The width was measured in bitmap pixels and the position is logical, so it is divided by
        // the horizontal scale: 50 pixels at a scale of 0.5 move the position on by 100 units. The
        // lower bound prevents a division by zero.
        if (m_state.textAlign & 1)
            m_state.current = at + QPointF(width / qMax(1e-9, std::hypot(t.m11(), t.m12())), 0);
    }

    // Draws the bitmap that fills the rest of the current record from dibPos on. A record that
    // ends before it, or has fewer than 16 bytes left for it, draws nothing and raises no error.
    void drawDib(qsizetype dibPos, QRectF dest, QRectF source) {
        if (dibPos >= m_params + m_paramBytes)
            return;
        const qsizetype length = m_params + m_paramBytes - dibPos;
        if (length < 16)
            return;
        // A device-independent bitmap is a BMP file without its 14-byte file header.
        QByteArray bmp("BM", 2);
        // Together with "BM" this makes the 14 bytes; the size and offset fields among them stay
        // zero.
        bmp.append(12, '\0');
        bmp.append(reinterpret_cast<const char*>(m_r.at(dibPos)), length);
        BmpPicture picture = decodeBmp(bmp);
        // Charged twice over, once for the bitmap's own pixels and once for the area it covers,
        // since a large bitmap drawn small and a small one drawn large both cost time.
        charge(double(picture.bitmap.width()) * picture.bitmap.height() / kAreaPixelsPerUnit);
        chargeArea(dest.normalized());
        // A source rectangle without positive width and height stands for the whole bitmap.
        if (source.isEmpty())
            source = QRectF(QPointF(0, 0), QSizeF(picture.bitmap.size()));
        m_p.drawImage(dest.normalized(), picture.bitmap, source.normalized());
    }

    // Carries out one record, whose parameters play() has already located. Parameters are stored
    // in reverse, y before x and height before width, which is why the indexes below mostly run
    // downwards.
    void record(quint16 function) {
        switch (function) {
        case META_SETWINDOWORG:
            m_state.windowOrg = QPointF(p(1), p(0));
            applyState();
            break;
        case META_SETWINDOWEXT:
            m_state.windowExt = QPointF(p(1), p(0));
            applyState();
            break;
        case META_SETBKCOLOR:
            m_state.bkColor = colorRef(p32(0));
            applyState();
            break;
        case META_SETBKMODE:
            m_state.opaqueBk = pu(0) == 2;
            applyState();
            break;
        case META_SETPOLYFILLMODE:
            m_state.fillRule = pu(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
            break;
        case META_SETTEXTALIGN:
            m_state.textAlign = pu(0);
            break;
        case META_SETTEXTCOLOR:
            m_state.textColor = colorRef(p32(0));
            break;
        case META_SAVEDC:
            // The depth is limited so that a file of nothing but saves cannot pile up states; a
            // save beyond 1000 is ignored.
            if (m_saved.size() < 1000)
                m_saved.push_back(m_state);
            break;
        case META_RESTOREDC: {
            // With 3 saved states, -1 restores the third, -3 the first, and -5 also the first,
            // because it reaches too far back. A 2 restores the second, and a 4 finds nothing and
            // changes nothing. The restored state and those saved after it are dropped.
            const int n = p(0);
            // Negative: relative to the latest save; positive: an absolute level.
            size_t keep = n < 0 ? (size_t(-n) <= m_saved.size() ? m_saved.size() + n : 0)
                                : size_t(n > 0 ? n - 1 : 0);
            if (keep < m_saved.size()) {
                m_state = m_saved[keep];
                m_saved.resize(keep);
                applyState();
            }
            break;
        }
        case META_CREATEPENINDIRECT: {
            WmfPen pen;
            // Only the low four bits give the line style. Word 2 is skipped, as the width is
            // stored as a point and only its x counts, so the colour starts at word 3.
            pen.style = pu(0) & 0x0f;
            pen.width = std::abs(p(1));
            pen.color = colorRef(p32(3));
            addObject(pen);
            break;
        }
        case META_CREATEBRUSHINDIRECT: {
            WmfBrush brush;
            brush.style = pu(0);
            brush.color = colorRef(p32(1));
            brush.hatch = pu(3);
            addObject(brush);
            break;
        }
        case META_CREATEFONTINDIRECT: {
            // Words 1 and 3 are not used. Words 5 and 6 each pack two single-byte fields, the
            // first of them in the low byte.
            WmfFont font;
            font.height = p(0);
            font.escapement = p(2);
            font.weight = p(4);
            font.italic = (pu(5) & 0xff) != 0;
            font.underline = (pu(5) >> 8) != 0;
            font.strikeOut = (pu(6) & 0xff) != 0;
            const qsizetype faceStart = m_params + 18;
            QByteArray face;
            // The face name starts after 9 words, at byte 18, and ends at a zero byte, after 32
            // bytes or with the record, whichever comes first. The loop keeps to the record
            // itself, as at() does not check.
            for (qsizetype i = faceStart; i < m_params + m_paramBytes && i < faceStart + 32; ++i) {
                const char c = static_cast<char>(*m_r.at(i));
                if (c == '\0')
                    break;
                face.append(c);
            }
            font.face = decodeWindows1252(face);
            addObject(font);
            break;
        }
        case META_CREATEPATTERNBRUSH:
        case META_DIBCREATEPATTERNBRUSH: {
            WmfBrush pattern;
            // Any style other than 0 to 2 makes applyState() paint the mid grey; the pattern
            // itself is not read.
            pattern.style = 3;
            addObject(pattern);
            break;
        }
        case META_CREATEPALETTE:
        case META_CREATEREGION:
            addObject(WmfUnused{});
            break;
        case META_SELECTOBJECT: {
            // Copies the object into the state. A number beyond the slots is ignored, and an empty
            // slot, palette or region matches none of the branches, so the selection stays as it
            // was.
            const size_t index = pu(0);
            if (index >= m_objects.size())
                break;
            const WmfObject& object = m_objects[index];
            if (const auto* pen = std::get_if<WmfPen>(&object))
                m_state.pen = *pen;
            else if (const auto* brush = std::get_if<WmfBrush>(&object))
                m_state.brush = *brush;
            else if (const auto* font = std::get_if<WmfFont>(&object))
                m_state.font = *font;
            applyState();
            break;
        }
        case META_DELETEOBJECT: {
            const size_t index = pu(0);
            // Emptying the slot lets addObject() use its number again; the other slots keep
            // theirs.
            if (index < m_objects.size())
                m_objects[index] = std::monostate();
            break;
        }
        case META_MOVETO:
            m_state.current = QPointF(p(1), p(0));
            break;
        case META_LINETO: {
            const QPointF to(p(1), p(0));
            // One open edge without a fill, so only the pen is charged.
            chargePolygon(QPolygonF({m_state.current, to}), false, false);
            m_p.drawLine(m_state.current, to);
            m_state.current = to;
            break;
        }
        case META_RECTANGLE:
            chargeBox(rectFromLTRB(0), true, 4);
            m_p.drawRect(rectFromLTRB(0));
            break;
        case META_ELLIPSE:
            chargeBox(rectFromLTRB(0), true, kCurveEdges);
            m_p.drawEllipse(rectFromLTRB(0));
            break;
        case META_ROUNDRECT:
            // Words 0 and 1 hold the height and width of the corner ellipse, so the box starts at
            // word 2; Qt wants radii, hence the halves.
            chargeBox(rectFromLTRB(2), true, kCurveEdges);
            m_p.drawRoundedRect(rectFromLTRB(2), p(1) / 2.0, p(0) / 2.0);
            break;
        case META_POLYGON: {
            const QPolygonF poly = polygon(0);
            chargePolygon(poly, true, true);
            m_p.drawPolygon(poly, m_state.fillRule);
            break;
        }
        case META_POLYLINE: {
            const QPolygonF poly = polygon(0);
            chargePolygon(poly, false, false);
            m_p.drawPolyline(poly);
            break;
        }
        case META_POLYPOLYGON: {
            // All polygons go into one path and are drawn together, so the fill rule works across
            // them and an inner polygon can cut a hole. For the same reason their outlines share
            // one extent and are charged once.
            const int count = pu(0);
            QPainterPath path;
            path.setFillRule(m_state.fillRule);
            // The points follow the table of counts. For two polygons of 3 and 4 points the counts
            // are words 1 and 2, the first polygon takes words 3 to 8 and the second starts at
            // word 9.
            int next = 1 + count;
            ShapeExtent extent;
            for (int i = 0; i < count; ++i) {
                const int points = pu(1 + i);
                QPolygonF poly;
                for (int k = 0; k < points; ++k)
                    poly << point(next + 2 * k);
                next += 2 * points;
                addOutline(extent, poly, true);
                if (!poly.isEmpty())
                    path.addPolygon(poly.isClosed() ? poly : poly << poly.first());
            }
            chargeShape(extent, true);
            m_p.drawPath(path);
            break;
        }
        case META_ARC:
        case META_PIE:
        case META_CHORD: {
            // The end point comes first, then the start point, then the box. The two points only
            // give directions from the centre and need not lie on the ellipse.
            const QRectF box = rectFromLTRB(4);
            const QPointF start(p(3), p(2));
            const QPointF end(p(1), p(0));
            const QPointF c = box.center();
            // Scaling each offset by the other side of the box treats the ellipse as a circle. In
            // a 200 by 100 box, a point 100 right of and 50 above the centre gives 10,000 for both
            // arguments and so 45 degrees.
            auto angle = [&](QPointF pt) {
                // Qt angles run counter-clockwise in 1/16 degree with y upward.
                return std::atan2(-(pt.y() - c.y()) * box.width(),
                                  (pt.x() - c.x()) * box.height()) *
                       180.0 / M_PI;
            };
            const double a0 = angle(start);
            // The arc runs counter-clockwise from start to end: 90 to -90 gives -180, which
            // becomes 180. Equal angles give 0, which becomes the full 360.
            double span = angle(end) - a0;
            if (span <= 0)
                span += 360;
            const int qa = qRound(a0 * 16);
            const int qs = qRound(span * 16);
            chargeBox(box, function != META_ARC, kCurveEdges);
            if (function == META_ARC)
                m_p.drawArc(box, qa, qs);
            else if (function == META_PIE)
                m_p.drawPie(box, qa, qs);
            else
                m_p.drawChord(box, qa, qs);
            break;
        }
        case META_TEXTOUT: {
            const int length = pu(0);
            const qsizetype textPos = m_params + 2;
            // The text is padded to a whole number of words, and the position follows it. A length
            // of 5 takes 6 bytes, words 1 to 3, so y is word 4 and x is word 5.
            const int padded = (length + 1) & ~1;
            const int after = 1 + padded / 2;
            // Ensures the copy stays inside the file; the p() calls for the position then check
            // that the text also ended inside the record.
            if (!m_r.has(textPos, length))
                fail("WMF", QStringLiteral("a text record is too short"));
            const QByteArray bytes(reinterpret_cast<const char*>(m_r.at(textPos)), length);
            drawText(QPointF(p(after + 1), p(after)), bytes);
            break;
        }
        case META_EXTTEXTOUT: {
            const QPointF at(p(1), p(0));
            const int length = pu(2);
            const int options = pu(3);
            int textWord = 4;
            // Either of these two options puts a box of four words, here in the order left, top,
            // right, bottom, between the header and the text, so the text starts at word 8 instead
            // of 4. Only option 2 fills the box with the background colour.
            if (options & 0x0006) {
                const QRectF box = QRectF(QPointF(p(4), p(5)), QPointF(p(6), p(7))).normalized();
                if (options & 0x0002) {
                    chargeArea(box);
                    m_p.fillRect(box, m_state.bkColor);
                }
                textWord = 8;
            }
            const qsizetype textPos = m_params + 2 * textWord;
            // Nothing is read behind the text in this record, so its length has to be held against
            // the record here.
            if (length > m_params + m_paramBytes - textPos || !m_r.has(textPos, length))
                fail("WMF", QStringLiteral("a text record is too short"));
            const QByteArray bytes(reinterpret_cast<const char*>(m_r.at(textPos)), length);
            drawText((m_state.textAlign & 1) ? m_state.current : at, bytes);
            break;
        }
        case META_INTERSECTCLIPRECT:
            // The first clip rectangle has nothing to be intersected with and is set as it is;
            // later ones can only shrink the clip. The rectangle is mapped with the window in
            // force at this moment.
            m_p.setClipRect(rectFromLTRB(0),
                            m_p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            break;
        case META_STRETCHDIB: {
            // rop(2 words), usage, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth,
            // yDest, xDest, DIB
            const QRectF source(p(6), p(5), p(4), p(3));
            const QRectF dest(p(10), p(9), p(8), p(7));
            // Eleven words come before the bitmap, hence 22 bytes.
            drawDib(m_params + 22, dest, source);
            break;
        }
        case META_DIBSTRETCHBLT: {
            // Laid out like META_STRETCHDIB but without the usage word: each index is one lower
            // and the bitmap starts after 10 words, at byte 20.
            const QRectF source(p(5), p(4), p(3), p(2));
            const QRectF dest(p(9), p(8), p(7), p(6));
            drawDib(m_params + 20, dest, source);
            break;
        }
        case META_DIBBITBLT: {
            // Source and destination share the one size in words 5 and 4, since this record does
            // not stretch. The bitmap starts after 8 words, at byte 16.
            const QRectF source(p(3), p(2), p(5), p(4));
            const QRectF dest(p(7), p(6), p(5), p(4));
            drawDib(m_params + 16, dest, source);
            break;
        }
        default:
            break; // records without a picture of their own (escapes, mapping modes, ROPs)
        }
    }

    const WmfReader& m_r;
    QPainter& m_p;
    QSize m_size;
    WmfState m_state;
    std::vector<WmfState> m_saved;
    std::vector<WmfObject> m_objects;
    // Start and length of the current record's parameters, set by play() before record() runs; p()
    // and the text and bitmap code measure against them.
    qsizetype m_params = 0;
    qsizetype m_paramBytes = 0;
    // Grows over the whole file and is never reset, so many small shapes reach the limit just as
    // one large shape does.
    double m_work = 0;
};

// libemf2svg ends every path it writes with a close command, and a figure the file
// itself closed gets a second one. Only the doubled close is the file's: a single one
// would turn an open line into a closed figure.
QByteArray reopenPaths(const QByteArray& svg) {
    // The white space before the d keeps attributes that merely end in d, such as id, from
    // matching.
    static const QRegularExpression path(QStringLiteral("\\sd=\"([^\"]*)\""));
    QString text = QString::fromUtf8(svg);
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        // Only the path data is rewritten, and the text between matches is copied as it stands.
        // "M0 0 L5 5 Z" loses its only close and becomes an open line, while "M0 0 L5 5 Z Z" keeps
        // one and stays closed.
        const QRegularExpressionMatch m = it.next();
        QString d = m.captured(1).trimmed();
        if (d.endsWith(QLatin1String("Z Z")))
            d.chop(2);
        else if (d.endsWith(QLatin1Char('Z')))
            d.chop(1);
        out += QStringView(text).mid(last, m.capturedStart(1) - last);
        out += d;
        last = m.capturedEnd(1);
    }
    out += QStringView(text).mid(last);
    return out.toUtf8();
}

// The size arrives in 64 bits and is checked before it is narrowed to int for QImage. What the
// metafile does not paint stays white.
QImage whiteBitmap(qint64 width, qint64 height, const char* format) {
    decoding::checkBitmapSize(width, height, 32, format);
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        fail(format, QStringLiteral("not enough memory for the picture"), ErrorKind::TooLarge);
    image.fill(Qt::white);
    return image;
}

} // namespace

// Finds the picture's bounds and size, makes the bitmap and plays the records onto it. The bounds
// become the player's first window, and the size in pixels comes from either the placeable header
// or the window records.
QImage decodeWmf(const QByteArray& bytes) {
    const WmfReader r(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    qsizetype pos = 0;
    QRectF bounds;
    qint64 width = 0;
    qint64 height = 0;
    if (r.has(0, 22) && r.u32(0) == 0x9AC6CDD7u) {
        const int left = r.i16(6), top = r.i16(8), right = r.i16(10), bottom = r.i16(12);
        const int inch = r.u16(14);
        if (inch == 0)
            fail("WMF", QStringLiteral("the header gives no units per inch"));
        // The corners are kept as stored, even if right is less than left: the sign then reaches
        // the player's window and flips the axis, while the bitmap's size uses the absolute
        // distance.
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
        // At 1440 units per inch, a box 2880 units wide is 2 inches and becomes 192 pixels.
        width = qRound64(std::abs(right - left) * kScreenDpi / inch);
        height = qRound64(std::abs(bottom - top) * kScreenDpi / inch);
        pos = 22;
    }
    // The standard header has 18 bytes: a type of 1 or 2, then its own length as 9 words. It
    // follows the placeable header if there is one and starts the file otherwise.
    if (!r.has(pos, 18) || (r.u16(pos) != 1 && r.u16(pos) != 2) || r.u16(pos + 2) != 9)
        fail("WMF", QStringLiteral("not a Windows metafile"));
    const int objects = r.u16(pos + 10);
    const qsizetype first = pos + 18;

    if (bounds.isNull()) {
        // No placeable header: the first window origin and extent give the size.
        QPointF org;
        QPointF ext;
        // Walks the records without drawing, with the same size test as play(), but a broken
        // record only ends the search here; play() reports it later. The first origin and the
        // first extent that are not zero count, wherever they stand.
        for (qsizetype at = first; r.has(at, 10);) {
            const quint32 words = r.u32(at);
            const quint16 function = r.u16(at + 4);
            if (function == META_EOF || words < 3 || qint64(words) * 2 > r.size() - at)
                break;
            if (function == META_SETWINDOWEXT && ext.isNull())
                ext = QPointF(r.i16(at + 8), r.i16(at + 6));
            if (function == META_SETWINDOWORG && org.isNull())
                org = QPointF(r.i16(at + 8), r.i16(at + 6));
            at += qsizetype(words) * 2;
        }
        if (ext.isNull())
            fail("WMF", QStringLiteral("the metafile gives no size"));
        // One logical unit becomes one pixel here, as no unit per inch is known. The extent keeps
        // its sign for the mapping, and only the bitmap's size takes the absolute value.
        bounds = QRectF(org, QSizeF(ext.x(), ext.y()));
        width = qRound64(std::abs(ext.x()));
        height = qRound64(std::abs(ext.y()));
    }
    QImage image = whiteBitmap(width, height, "WMF");
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    WmfPlayer player(r, painter, image.size(), bounds);
    player.play(first, objects);
    painter.end();
    return image;
}

// ---------------------------------------------------------------------------------
// EMF

namespace {

// The numbers of an SVG attribute (a path's data, a polygon's points, a transform's
// arguments), in order; command letters and separators between them are skipped.
std::vector<double> svgNumbers(QStringView text) {
    std::vector<double> numbers;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        // A number can start only with a digit, a sign or a point, so command letters, commas and
        // spaces are passed over one by one.
        if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.')) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // A sign belongs to the number only right after an exponent letter; elsewhere it starts
        // the next one. "M10-5 L1e-3,4" therefore gives 10, -5, 0.001 and 4.
        while (end < n && (text[end].isDigit() || text[end] == u'.' || text[end] == u'e' ||
                           text[end] == u'E' ||
                           ((text[end] == u'-' || text[end] == u'+') &&
                            (text[end - 1] == u'e' || text[end - 1] == u'E'))))
            ++end;
        bool ok = false;
        const double value = text.sliced(i, end - i).toDouble(&ok);
        if (ok && std::isfinite(value))
            numbers.push_back(value);
        i = end;
    }
    return numbers;
}

// The transform an element's "transform" attribute gives (matrix, translate, scale,
// rotate; anything else leaves the transform as it is).
QTransform svgTransform(QStringView text) {
    QTransform t;
    static const QRegularExpression part(
        QStringLiteral("(matrix|translate|scale|rotate)\\s*\\(([^)]*)\\)"));
    auto it = part.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const std::vector<double> v = svgNumbers(m.capturedView(2));
        const QStringView name = m.capturedView(1);
        QTransform step;
        if (name == u"matrix" && v.size() >= 6)
            step = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        else if (name == u"translate" && !v.empty())
            step = QTransform::fromTranslate(v[0], v.size() > 1 ? v[1] : 0);
        else if (name == u"scale" && !v.empty())
            step = QTransform::fromScale(v[0], v.size() > 1 ? v[1] : v[0]);
        else if (name == u"rotate" && !v.empty())
            step.rotate(v[0]);
        // In SVG the last function in the list acts on a point first, so each step goes in front.
        // "translate(10) scale(2)" takes x = 3 to 6 and then to 16.
        t = step * t;
    }
    return t;
}

// The raster engine draws the SVG document's paths faster than the WMF player's shapes
// (measured, one unit below 2 nanoseconds): the same few seconds are this many units.
constexpr double kMaxEmfDrawingWork = double(qint64(1) << 31);

// Counts the drawing work of the SVG document libemf2svg made, by the measure the WMF
// player charges (see kMaxDrawingWork), before anything is drawn: each shape's outline in
// bitmap pixels after the clip, the squares of its edges' heights, its area and, for a
// wide stroke, both sides of it. Control points of curves count as corners, which
// overstates a curve a little. Raises TooLarge past the budget, Cancelled on a stop.
void chargeSvgWork(const QByteArray& document, QSize size) {
    QXmlStreamReader xml(document);
    // One entry per open element, above an identity that is never removed. Each start tag must
    // push and each end tag pop, whatever the element is, or the shapes after it would get the
    // wrong transform.
    std::vector<QTransform> transforms{QTransform()};
    double work = 0;
    const double w = size.width();
    const double h = size.height();
    auto charge = [&](double units) {
        work += units;
        if (!(work <= kMaxEmfDrawingWork))
            fail("EMF", QStringLiteral("the metafile asks for too much drawing work"),
                 ErrorKind::TooLarge);
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (transforms.size() > 1)
                transforms.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (decoding::stopRequested())
            fail("EMF", QStringLiteral("stopped"), ErrorKind::Cancelled);
        const QXmlStreamAttributes a = xml.attributes();
        // The element's own transform acts first and its parent's after it, so the top of the
        // stack always leads straight to bitmap pixels.
        const QTransform t = svgTransform(a.value(QLatin1String("transform"))) * transforms.back();
        transforms.push_back(t);
        charge(kRecordWork);
        const QStringView name = xml.name();
        std::vector<double> v;
        bool closed = true;
        if (name == u"path") {
            v = svgNumbers(a.value(QLatin1String("d")));
        } else if (name == u"polygon" || name == u"polyline") {
            v = svgNumbers(a.value(QLatin1String("points")));
            closed = name == u"polygon";
        } else if (name == u"line") {
            v = {a.value(QLatin1String("x1")).toDouble(), a.value(QLatin1String("y1")).toDouble(),
                 a.value(QLatin1String("x2")).toDouble(), a.value(QLatin1String("y2")).toDouble()};
            closed = false;
        } else if (name == u"rect" || name == u"image" || name == u"ellipse" || name == u"circle" ||
                   name == u"text") {
            // Their box, and the edges a curve is drawn with.
            double x = a.value(QLatin1String("x")).toDouble(),
                   y = a.value(QLatin1String("y")).toDouble();
            double bw = a.value(QLatin1String("width")).toDouble(),
                   bh = a.value(QLatin1String("height")).toDouble();
            if (name == u"ellipse" || name == u"circle") {
                const double rx = a.value(QLatin1String(name == u"circle" ? "r" : "rx")).toDouble();
                const double ry = name == u"circle" ? rx : a.value(QLatin1String("ry")).toDouble();
                x = a.value(QLatin1String("cx")).toDouble() - rx;
                y = a.value(QLatin1String("cy")).toDouble() - ry;
                bw = 2 * rx;
                bh = 2 * ry;
            }
            // The transformed box is cut to the bitmap, and a box wholly outside adds nothing
            // beyond the charge for its element.
            const QRectF box = t.mapRect(QRectF(x, y, bw, bh)) & QRectF(0, 0, w, h);
            if (box.isValid())
                charge(box.height() * box.height() * 2 +
                       kOutlineWork * 2 * (box.width() + box.height()) +
                       box.width() * box.height() / kAreaPixelsPerUnit +
                       (name == u"ellipse" || name == u"circle" ? kCurveEdges * kOutlineWork : 0));
            continue;
        } else {
            continue;
        }
        // Widened by the mean scale, as in penWidthOnBitmap(), and compared with the same limit of
        // 1.5 pixels.
        const double stroke = a.value(QLatin1String("stroke-width")).toDouble() *
                              std::sqrt(std::abs(t.determinant()));
        const bool wide = stroke > 1.5 && a.value(QLatin1String("stroke")) != u"none";
        // The extremes start at the opposite edges, so the first point replaces all four. Without
        // any point they would stay reversed, which is why such an element is left before the area
        // is computed.
        double squares = 0, length = 0, top = h, bottom = 0, left = w, right = 0;
        qsizetype edges = 0;
        auto held = [&](double x, double y) {
            const QPointF q = t.map(QPointF(x, y));
            return QPointF(std::isfinite(q.x()) ? qBound(0.0, q.x(), w) : 0.0,
                           std::isfinite(q.y()) ? qBound(0.0, q.y(), h) : 0.0);
        };
        // The numbers are taken in pairs as x and y; an odd one at the end is ignored.
        const qsizetype points = qsizetype(v.size() / 2);
        for (qsizetype i = 0; i < points; ++i) {
            const QPointF p = held(v[size_t(2 * i)], v[size_t(2 * i + 1)]);
            top = qMin(top, p.y());
            bottom = qMax(bottom, p.y());
            left = qMin(left, p.x());
            right = qMax(right, p.x());
            if (i + 1 == points && !closed)
                break;
            const qsizetype j = (i + 1) % points;
            const QPointF q = held(v[size_t(2 * j)], v[size_t(2 * j + 1)]);
            squares += (q.y() - p.y()) * (q.y() - p.y());
            length += std::abs(q.x() - p.x()) + std::abs(q.y() - p.y());
            ++edges;
            if ((edges & 1023) == 0)
                charge(0);
        }
        if (points == 0)
            continue;
        const double area = qMax(0.0, bottom - top) * qMax(0.0, right - left);
        // The fill is counted without asking whether the element has one, so a mere line is rated
        // higher than it costs.
        double units = squares + kOutlineWork * length + area / kAreaPixelsPerUnit;
        if (wide)
            units += 2 * squares + double(edges) * stroke * stroke +
                     kOutlineWork * (2 * length + double(edges) * stroke) +
                     length * stroke / kAreaPixelsPerUnit;
        charge(units);
    }
}

} // namespace

// Checks the header, takes the bitmap's size from the frame, converts the records to SVG and
// renders that. The steps on the SVG text have to be done before QSvgRenderer gets it.
QImage decodeEmf(const QByteArray& bytes) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    auto u32 = [&](qsizetype pos) {
        return quint32(d[pos]) | quint32(d[pos + 1]) << 8 | quint32(d[pos + 2]) << 16 |
               quint32(d[pos + 3]) << 24;
    };
    // The length test comes first because the u32 helper checks nothing; with 88 bytes present,
    // every header field read below is inside the data. The last value is " EMF" read as a
    // little-endian number, the same four bytes readMetafile() looks for.
    if (bytes.size() < 88 || u32(0) != 1 || u32(40) != 0x464D4520u)
        fail("EMF", QStringLiteral("not an enhanced metafile"));
    const quint32 headerSize = u32(4);
    const quint32 fileSize = u32(48);
    if (headerSize < 88 || headerSize > quint32(bytes.size()) || fileSize > quint32(bytes.size()))
        fail("EMF", QStringLiteral("the file is truncated"));
    // The frame, inclusive, in hundredths of a millimetre.
    const qint64 left = static_cast<qint32>(u32(24)), top = static_cast<qint32>(u32(28));
    const qint64 right = static_cast<qint32>(u32(32)), bottom = static_cast<qint32>(u32(36));
    // A frame 10,000 hundredths of a millimetre wide, 100 mm, gives 10,000 * 96 / 2540 = 377.95
    // and so 378 pixels. The 64-bit edges keep the difference of two 32-bit values from
    // overflowing.
    const qint64 width = qRound64((right - left) * kScreenDpi / 2540.0);
    const qint64 height = qRound64((bottom - top) * kScreenDpi / 2540.0);
    QImage image = whiteBitmap(width, height, "EMF");

    generatorOptions options{};
    char nameSpace[] = "";
    options.nameSpace = nameSpace;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    // The SVG is asked for at the bitmap's own size, because chargeSvgWork() takes its coordinates
    // as bitmap pixels.
    options.imgWidth = double(width);
    options.imgHeight = double(height);
    char* svg = nullptr;
    size_t svgLength = 0;
    // The converter wants a writable buffer, so it gets a copy, which ends at the size the header
    // states; bytes behind that are left out. A stated size of 0 means the whole data.
    QByteArray input(bytes.constData(),
                     qMin<qsizetype>(bytes.size(), fileSize ? fileSize : bytes.size()));
    const int ok =
        libemf2svg().emf2svg(input.data(), size_t(input.size()), &svg, &svgLength, &options);
    // The result is copied into the byte array and the C buffer released before the outcome is
    // tested, so that the error below does not leak it. Freeing a null pointer does nothing.
    QByteArray document(svg ? svg : "", svg ? qsizetype(svgLength) : 0);
    std::free(svg);
    if (!ok || document.isEmpty())
        fail("EMF", QStringLiteral("the metafile cannot be converted"));
    // Text elements are taken out before the renderer sees them, as it would look for fonts. The
    // shortest match is used, so two text elements do not take the shapes between them along.
    if (!canDrawText()) {
        static const QRegularExpression text(QStringLiteral("<text[^>]*>.*?</text>"),
                                             QRegularExpression::DotMatchesEverythingOption);
        document = QString::fromUtf8(document).remove(text).toUtf8();
    }
    // Reopening comes before counting and rendering, so both work on the same document, and the
    // count has to finish before anything is drawn.
    document = reopenPaths(document);
    chargeSvgWork(document, image.size());
    QSvgRenderer renderer(document);
    if (!renderer.isValid())
        fail("EMF", QStringLiteral("the metafile cannot be drawn"));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, double(width), double(height)));
    painter.end();
    return image;
}

// The signature lies at bytes 40 to 43, hence the 44-byte minimum. Everything else goes to
// decodeWmf(), which raises an error if the data is no WMF either.
QImage readMetafile(const QString& path) {
    const QByteArray bytes = decoding::readWholeFile(path);
    if (bytes.size() >= 44 && std::memcmp(bytes.constData() + 40, " EMF", 4) == 0)
        return decodeEmf(bytes);
    return decodeWmf(bytes);
}

} // namespace tessarin
