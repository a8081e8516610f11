/*
 * Paints the logo pictures. bubble() makes the speech-bubble mark from a rounded rectangle united
 * with a triangular tail, and logoFill colours it with a vertical light-to-dark gradient.
 * drawKeloIcon places its bars on whole pixels for 16- and 18-pixel icons; drawLeftLogo draws the
 * mark large with rings, shadow, shine, rounded bars and two lines of text; drawNoticeIcon draws a
 * shaded disc with an exclamation mark. Each turns antialiasing on only between save and restore.
 */
#include "LogoArt.h"

#include "SkinPalette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

QLinearGradient logoFill(const QRectF& box) {
    // The gradient spans the given box, so on the icon it follows the bubble's body and not the
    // whole image.
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, skin::logoLight);
    fill.setColorAt(1, skin::logoDark);
    return fill;
}

// A rounded body with a tail at its lower left.
QPainterPath bubble(const QRectF& body, const QPointF& tailTip) {
    // The corner radius is 34% of the shorter side: a 16 by 11 body gets 3.74.
    const double radius = std::min(body.width(), body.height()) * 0.34;
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    QPainterPath tail;
    // The tail starts inside the body and its second point lies just above the bottom edge, so the
    // triangle overlaps the body; united and simplified, they fill as one outline with no seam.
    tail.moveTo(body.left() + body.width() * 0.20, body.bottom() - radius * 0.5);
    tail.lineTo(body.left() + body.width() * 0.46, body.bottom() - 0.5);
    tail.lineTo(tailTip);
    tail.closeSubpath();
    return shape.united(tail).simplified();
}

QFont uiFont(int pixelSize, bool bold) {
    QFont font;
    // Families are listed in order of preference.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace

void drawKeloIcon(QPainter& p, QSize size) {
    // Both title icons share the layout; the 16-pixel one sits one row higher.
    const bool small = size.width() < 18;
    const QRectF body = small ? QRectF(0, 1, 16, 11) : QRectF(1, 1, 16, 12);
    const QPointF tip = small ? QPointF(2, 15.5) : QPointF(3, 17);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(bubble(body, tip), logoFill(body));
    p.restore();
    // Voice level: three bars, the middle one tallest, on whole pixels.
    const int first = small ? 4 : 5;
    const int midTop = small ? 3 : 3;
    const int midRows = small ? 7 : 8;
    const int sideTop = small ? 5 : 5;
    const int sideRows = small ? 3 : 4;
    p.fillRect(first, sideTop, 2, sideRows, skin::white);
    p.fillRect(first + 3, midTop, 2, midRows, skin::white);
    p.fillRect(first + 6, sideTop, 2, sideRows, skin::white);
}

void drawLeftLogo(QPainter& p, QSize size) {
    const int w = size.width();
    const int h = size.height();
    // White like the dialog body around it, so the picture has no visible edge.
    p.fillRect(0, 0, w, h, skin::white);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(44, 26, 98, 72);
    const QPointF centre = body.center();

    // Sound rings spreading from the mark.
    p.setBrush(Qt::NoBrush);
    // Three rings with horizontal radii 52, 64 and 76, flattened to 75% in height and fading from
    // alpha 0.28 through 0.20 to 0.12.
    for (int ring = 0; ring < 3; ++ring) {
        const double radius = 52 + ring * 12;
        QColor c = skin::logoLight;
        c.setAlphaF(0.28f - ring * 0.08f);
        p.setPen(QPen(c, 2));
        p.drawEllipse(centre, radius, radius * 0.75);
    }

    // Soft shadow, then the mark.
    const QPainterPath mark = bubble(body, QPointF(body.left() + 10, body.bottom() + 20));
    // The shadow is the same path moved down 3 pixels and drawn before the mark.
    p.fillPath(mark.translated(0, 3), QColor(0x17, 0x7F, 0xC7, 40));
    p.fillPath(mark, logoFill(body));
    QPainterPath shine;
    // The shine covers the top of the body, inset 6 at the sides and 4 at the top: with a 72-high
    // body it is 72 - 4 - 39.6 = 28.4 high.
    shine.addRoundedRect(body.adjusted(6, 4, -6, -body.height() * 0.55), 18, 18);
    p.fillPath(shine, QColor(255, 255, 255, 40));

    // Voice level bars.
    p.setPen(Qt::NoPen);
    p.setBrush(skin::white);
    const double bar = 11;
    const double gap = 8;
    const double heights[] = {22, 40, 30, 16};
    // The four bars span 4*11 + 3*8 = 68 units, centred: the body's centre x is 93, so the first
    // bar starts at 59.
    const double total = 4 * bar + 3 * gap;
    for (int i = 0; i < 4; ++i) {
        const double x = centre.x() - total / 2 + i * (bar + gap);
        p.drawRoundedRect(QRectF(x, centre.y() - heights[i] / 2, bar, heights[i]), bar / 2,
                          bar / 2);
    }
    p.restore();

    p.setPen(skin::titleText);
    p.setFont(uiFont(30, true));
    p.drawText(QRect(0, 126, w, 38), Qt::AlignCenter, QStringLiteral("Kelo"));
    p.setPen(skin::text);
    p.setFont(uiFont(12, false));
    p.drawText(QRect(0, 162, w, 20), Qt::AlignCenter, QStringLiteral("我们自己的语音工具"));
}

void drawNoticeIcon(QPainter& p, QSize size) {
    const QRectF box(0, 0, size.width(), size.height());
    const QPointF centre = box.center();
    // Leaves a 4-pixel margin: a 65-wide icon gets a radius of 28.5.
    const double radius = size.width() / 2.0 - 4;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0E, 0x4F, 0x7A, 45));
    // The shadow disc is 1.5 larger and 1.5 lower than the disc drawn over it.
    p.drawEllipse(centre + QPointF(0, 1.5), radius + 1.5, radius + 1.5);
    const QRectF disc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.setBrush(logoFill(disc));
    p.setPen(QPen(QColor(255, 255, 255, 235), 2));
    p.drawEllipse(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 45));
    p.drawEllipse(QRectF(disc.left() + 8, disc.top() + 4, disc.width() - 16, disc.height() * 0.45));
    // The exclamation mark.
    p.setBrush(skin::white);
    const double stroke = 7;
    // The bar runs from 18 above the centre to 6 below; the dot of radius 4.5 sits 14 below,
    // leaving a gap from 6 to 9.5.
    p.drawRoundedRect(QRectF(centre.x() - stroke / 2, centre.y() - 18, stroke, 24), stroke / 2,
                      stroke / 2);
    p.drawEllipse(QPointF(centre.x(), centre.y() + 14), 4.5, 4.5);
    p.restore();
}
