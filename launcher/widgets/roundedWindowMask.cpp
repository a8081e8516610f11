/*
 * Traces a polygon around r with stepped top corners. Right and bottom use + 1 because QRect's
 * right() and bottom() are the last pixels, while polygon edges lie between pixels.
 */
#include "roundedWindowMask.h"

#include <QPolygon>

QRegion roundedWindowMask(const QRect& r) {
    const int left = r.left();
    const int top = r.top();
    const int right = r.right();
    const int bottom = r.bottom();
    const QPolygon outline({
        {left, top + 3},
        {left + 1, top + 3},
        {left + 1, top + 2},
        {left + 2, top + 2},
        {left + 2, top + 1},
        {left + 3, top + 1},
        {left + 3, top},
        {right - 2, top},
        {right - 2, top + 1},
        {right - 1, top + 1},
        {right - 1, top + 2},
        {right, top + 2},
        {right, top + 3},
        {right + 1, top + 3},
        {right + 1, bottom + 1},
        {left, bottom + 1},
    });
    return QRegion(outline, Qt::OddEvenFill);
}
