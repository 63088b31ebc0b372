#include "NavigatorGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace NavigatorGlyphs {

namespace {

QPolygonF triangle(QPointF a, QPointF b, QPointF c)
{
    return QPolygonF({a, b, c});
}

// Draws one picture in one colour, offset by (dx, dy), on a GlyphSize square.
void draw(QPainter& p, int button, const QColor& color, qreal dx, qreal dy)
{
    p.save();
    p.translate(dx, dy);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPen line(color, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    switch (button) {
    case 0:   // First: a bar and a triangle pointing left
        p.drawRect(QRectF(4, 4, 2, 8));
        p.drawPolygon(triangle({12, 4}, {12, 12}, {7, 8}));
        break;
    case 1:   // Prior
        p.drawPolygon(triangle({10.5, 4}, {10.5, 12}, {5.5, 8}));
        break;
    case 2:   // Next
        p.drawPolygon(triangle({5.5, 4}, {5.5, 12}, {10.5, 8}));
        break;
    case 3:   // Last: a triangle pointing right and a bar
        p.drawPolygon(triangle({4, 4}, {4, 12}, {9, 8}));
        p.drawRect(QRectF(10, 4, 2, 8));
        break;
    case 4:   // Insert: a plus
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case 5:   // Delete: a minus
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case 6:   // Edit: a triangle pointing up
        p.drawPolygon(triangle({3, 11}, {13, 11}, {8, 5}));
        break;
    case 7: {  // Post: a tick
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(3.5, 8);
        tick.lineTo(6.5, 11);
        tick.lineTo(12.5, 4.5);
        p.drawPath(tick);
        break;
    }
    case 8:   // Cancel: a cross
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(line);
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case 9: {  // Refresh: three quarters of a circle ending in an arrow head
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(color, 1.6));
        p.setBrush(Qt::NoBrush);
        const QRectF circle(3.5, 3.5, 9, 9);
        p.drawArc(circle, 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The arc ends at the top; the head points right.
        p.drawPolygon(triangle({8, 1}, {8, 6}, {11, 3.5}));
        break;
    }
    default:
        break;
    }
    p.restore();
}

QColor colorOf(int button)
{
    switch (button) {
    case 7: return QColor(0, 112, 0);     // a green tick
    case 8: return QColor(160, 0, 0);     // a red cross
    default: return QColor(0, 0, 0);
    }
}

} // namespace

QPixmap Picture(int button, bool enabled)
{
    QPixmap pixmap(GlyphSize, GlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (enabled) {
        draw(p, button, colorOf(button), 0, 0);
    } else {
        // Greyed and embossed: a white copy one pixel down and right under a grey one.
        draw(p, button, QColor(255, 255, 255), 1, 1);
        draw(p, button, QColor(128, 128, 128), 0, 0);
    }
    p.end();
    return pixmap;
}

QIcon Icon(int button)
{
    QIcon icon;
    icon.addPixmap(Picture(button, true), QIcon::Normal);
    icon.addPixmap(Picture(button, false), QIcon::Disabled);
    return icon;
}

} // namespace NavigatorGlyphs
