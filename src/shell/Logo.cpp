/*
 * Paints the logo into a transparent pixmap: first the badge, then the trace over it, then two
 * lines of text to the right.
 */
#include "Logo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Logo {

QPixmap Draw()
{
    QPixmap pixmap(Width, Height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // A load-cell trace: a flat line that rises to a plateau, in a rounded badge.
    QLinearGradient badge(0, 0, 0, Height);
    badge.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    badge.setColorAt(1, QColor(0x12, 0x2f, 0x57));
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawRoundedRect(QRectF(1, 1, 40, Height - 2), 6, 6);

    QPainterPath trace;
    trace.moveTo(6, 31);
    trace.lineTo(14, 31);
    // Each control point keeps the height of its end, so the curve leaves 31 and reaches 12 level
    // and joins the flat parts without a corner.
    trace.cubicTo(20, 31, 20, 12, 26, 12);
    trace.lineTo(36, 12);
    p.setPen(QPen(QColor(0xff, 0xc4, 0x3d), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    QFont name(QStringLiteral("Arial"));
    name.setPixelSize(19);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(0x1f, 0x4e, 0x8c));
    // The text starts at 46, clear of the badge that ends at 41, and stops at 46 + 97 = 143, one
    // pixel short of the edge.
    p.drawText(QRectF(46, 2, Width - 47, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QUENLAR"));

    QFont tag(QStringLiteral("Arial"));
    tag.setPixelSize(10);
    p.setFont(tag);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRectF(46, 25, Width - 47, 15), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tovrin calibration"));
    return pixmap;
}

} // namespace Logo
