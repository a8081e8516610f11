/*
 * Paints the crash reporter's icon with QPainter into transparent square pixmaps and gathers the
 * 16, 32 and 48 pixel sizes into one QIcon.
 */
#include "FaultSenderIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelo::crash {
namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 32-unit grid scaled to the pixmap, so each size gets the same
    // shape.
    painter.scale(size / 32.0, size / 32.0);

    // A rounded speech bubble with its tail at the lower left.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 28, 21), 6, 6);
    QPainterPath tail;
    tail.moveTo(7, 22);
    tail.lineTo(6, 30);
    tail.lineTo(14, 23);
    tail.closeSubpath();
    painter.setPen(QPen(QColor(0x16, 0x71, 0x9c), 1.2));
    painter.setBrush(QColor(0x1D, 0x96, 0xDF));
    // Uniting the two paths outlines bubble and tail as one shape, with no seam where they
    // overlap.
    painter.drawPath(bubble.united(tail));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The white bar and the dot under it form the exclamation mark inside the bubble.
    painter.drawRoundedRect(QRectF(14.2, 6.5, 3.6, 10.5), 1.6, 1.6);
    painter.drawEllipse(QRectF(14.1, 18.2, 3.8, 3.8));
    return pixmap;
}

} // namespace

QIcon faultSenderIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace kelo::crash
