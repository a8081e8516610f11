/*
 * Paints the title bar's caption buttons. drawCaptionButton may first lay the title bar behind the
 * button, then for hover or pressed draws a background plate whose colours depend on whether the
 * glyph is Close, and finally draws the glyph pixel by pixel in the colour the state chose. The
 * plate is square on top and rounded below, so it hangs from the bar's border. Pressed glyphs sit
 * one row lower.
 */
#include "CaptionButtonArt.h"

#include "SkinPalette.h"
#include "TitleBarArt.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Top edge square (it meets the bar's border), bottom corners rounded.
QPainterPath hangingShape(const QRectF& r, double radius) {
    // Each bottom corner is a quadratic curve with its control point at the corner itself, so
    // radius is where the curve leaves each edge.
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - radius);
    path.quadTo(r.bottomRight(), {r.right() - radius, r.bottom()});
    path.lineTo(r.left() + radius, r.bottom());
    path.quadTo(r.bottomLeft(), {r.left(), r.bottom() - radius});
    path.closeSubpath();
    return path;
}

void drawBackground(QPainter& p, QSize size, const QColor& top, const QColor& bottom,
                    const QColor& edge) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    // The outline rectangle is inset half a pixel sideways so the 1-pixel pen lands on whole
    // pixels, and starts at y -1 so its top line falls outside the image, leaving the top open
    // against the bar's border.
    p.fillPath(hangingShape(QRectF(0, 0, size.width(), size.height()), 3.5), fill);
    p.setPen(QPen(edge, 1));
    p.drawPath(hangingShape(QRectF(0.5, -1, size.width() - 1, size.height() + 0.5), 3));
    p.restore();
}

// Glyphs are drawn pixel by pixel so that they stay crisp: a 9x9 box centred on the
// button, rows 5 to 13.
void drawGlyph(QPainter& p, QSize size, CaptionGlyph glyph, const QColor& c, int shift) {
    // Centres the 9-pixel box: a 25-wide button puts it at columns 8 to 16, a 43-wide one at 17 to
    // 25.
    const int left = size.width() / 2 - 4;
    const int top = 5 + shift;
    const auto px = [&](int x, int y) { p.fillRect(left + x, top + y, 1, 1, c); };
    const auto hline = [&](int x0, int x1, int y) {
        p.fillRect(left + x0, top + y, x1 - x0 + 1, 1, c);
    };
    const auto vline = [&](int x, int y0, int y1) {
        p.fillRect(left + x, top + y0, 1, y1 - y0 + 1, c);
    };
    switch (glyph) {
    case CaptionGlyph::Minimize:
        hline(0, 8, 8);
        break;
    case CaptionGlyph::Maximize:
        // Maximize doubles its top line as the window's title bar.
        hline(0, 8, 0);
        hline(0, 8, 1);
        hline(0, 8, 8);
        vline(0, 0, 8);
        vline(8, 0, 8);
        break;
    case CaptionGlyph::Restore:
        // Back window, only where the front one does not cover it.
        hline(2, 8, 0);
        hline(2, 8, 1);
        vline(8, 0, 6);
        hline(7, 8, 6);
        // Front window.
        hline(0, 6, 2);
        hline(0, 6, 3);
        hline(0, 6, 8);
        vline(0, 2, 8);
        vline(6, 2, 8);
        break;
    case CaptionGlyph::Close:
        // Both diagonals share pixel (4, 4), so the cross is 17 pixels.
        for (int i = 0; i < 9; ++i) {
            px(i, i);
            px(8 - i, i);
        }
        break;
    }
}

} // namespace

void drawCaptionButton(QPainter& p, QSize size, CaptionGlyph glyph, ButtonState state,
                       bool opaque) {
    // Opaque buttons get the title bar's rows painted first, so plate and glyph sit on them.
    if (opaque) {
        paintTitleRows(p, 0, size.width(), 1, size.height(), false);
    }
    const bool close = glyph == CaptionGlyph::Close;
    QColor glyphColor = skin::titleText;
    switch (state) {
    // Normal draws no plate: only the glyph, in the title text colour.
    case ButtonState::Normal:
        break;
    case ButtonState::Hover:
        if (close) {
            drawBackground(p, size, skin::mix(skin::closeHover, skin::white, 0.2), skin::closeHover,
                           skin::mix(skin::closeHover, skin::closePressed, 0.6));
            glyphColor = skin::white;
        } else {
            // Other glyphs hover on a translucent white plate with a blue edge, and their glyph
            // takes the border colour.
            drawBackground(p, size, QColor(255, 255, 255, 200), QColor(255, 255, 255, 110),
                           QColor(0x8C, 0xC8, 0xEE));
            glyphColor = skin::border;
        }
        break;
    case ButtonState::Pressed:
        if (close) {
            drawBackground(p, size, skin::closePressed,
                           skin::mix(skin::closePressed, skin::closeHover, 0.3),
                           skin::mix(skin::closePressed, Qt::black, 0.2));
            glyphColor = skin::white;
        } else {
            // Other glyphs press on a blue plate lighter at the bottom than the top; their glyph
            // keeps the title text colour.
            drawBackground(p, size, QColor(0xA9, 0xD5, 0xF2), QColor(0xC4, 0xE3, 0xF6),
                           skin::border);
        }
        break;
    }
    drawGlyph(p, size, glyph, glyphColor, state == ButtonState::Pressed ? 1 : 0);
}
