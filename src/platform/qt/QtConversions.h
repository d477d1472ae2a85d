/*
 * Inline converters between the platform's point, rectangle, transform and colour types and Qt's,
 * used wherever Path and the painting code hand values to Qt.
 */
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

inline QPointF toQt(Point p) { return { p.x, p.y }; }
// A negative size flips the origin. For example, x=10 with width -4 becomes x=6 with width 4.
inline QRectF toQt(const Rect& r) { return QRectF(r.x(), r.y(), r.width(), r.height()).normalized(); }
inline Point fromQt(QPointF p) { return { p.x(), p.y() }; }
inline Rect fromQt(const QRectF& r) { return { r.x(), r.y(), r.width(), r.height() }; }

// Both act on row vectors, p' = p * M, so the entries line up one for one.
inline QTransform toQt(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
inline AffineTransform fromQt(const QTransform& t) { return { t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy() }; }

inline QColor toQt(const Color& c)
{
    // The colour goes through RGB first, so a colour in any model reaches Qt as float RGBA.
    Color rgb = c.toRGB();
    return QColor::fromRgbF(float(rgb.red()), float(rgb.green()), float(rgb.blue()), float(rgb.alpha()));
}

}
