/*
 * Paints the dialog pieces, each filling the given size from (0, 0): the push button plate,
 * message body, bottom strip and content frame. drawDialogBackground builds a whole dialog from
 * title pieces and the bottom strip by translating the painter, then draws the outline and erases
 * the top corners. Antialiased drawing sits inside save and restore so render hints and pens do
 * not reach the caller.
 */
#include "DialogArt.h"

#include "SkinPalette.h"
#include "TitleBarArt.h"

#include <QPainter>
#include <QPainterPath>

void drawDialogButton(QPainter& p, QSize size, ButtonState state) {
    QColor top = skin::white;
    QColor bottom{0xE0, 0xEF, 0xFA};
    QColor edge{0x8C, 0xC5, 0xEA};
    // Hover darkens the bottom and the edge; pressed also tints the top, so the gradient turns
    // around and the plate looks pushed in.
    if (state == ButtonState::Hover) {
        bottom = QColor(0xD0, 0xE8, 0xF8);
        edge = skin::border;
    } else if (state == ButtonState::Pressed) {
        top = QColor(0xC6, 0xE2, 0xF5);
        bottom = QColor(0xE4, 0xF1, 0xFB);
        edge = QColor(0x16, 0x79, 0xB8);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel edge on whole pixels.
    const QRectF plate(0.5, 0.5, size.width() - 1, size.height() - 1);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(edge, 1));
    p.drawRoundedRect(plate, 3, 3);
    if (state != ButtonState::Pressed) {
        // A thin light line under the top edge gives the plate a little lift.
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawLine(QPointF(3, 1.5), QPointF(size.width() - 3, 1.5));
    }
    p.restore();
}

void drawMessageBody(QPainter& p, QSize size) {
    const int w = size.width();
    const int h = size.height();
    p.fillRect(0, 0, w, h, skin::white);
    p.fillRect(0, 0, w, 1, skin::softLine);
    p.fillRect(0, 0, 1, h, skin::border);
    p.fillRect(w - 1, 0, 1, h, skin::border);
    p.fillRect(0, h - 1, w, 1, skin::border);
}

void drawBottomStrip(QPainter& p, QSize size) {
    p.fillRect(0, 0, size.width(), 1, skin::softLine);
    // Row 0 is a separating line; rows 1 to h-1 blend from stripTop to stripBottom: for h = 33,
    // row 1 has factor 0 and row 32 factor 31/31 = 1.
    for (int y = 1; y < size.height(); ++y) {
        p.fillRect(
            0, y, size.width(), 1,
            skin::mix(skin::stripTop, skin::stripBottom, (y - 1) / double(size.height() - 2)));
    }
}

void drawContentFrame(QPainter& p, QSize size) {
    p.fillRect(0, 0, size.width(), size.height(), skin::white);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin::softLine, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    p.restore();
}

void drawDialogBackground(QPainter& p, QSize size) {
    const int w = size.width();
    const int h = size.height();
    constexpr int titleHeight = 28;
    constexpr int stripHeight = 33;
    drawTitlePiece(p, QSize(w, titleHeight), TitlePiece::Left, false);
    p.save();
    // The right piece is 158 wide and is moved to end at the right edge, covering the left piece's
    // end: for w = 457 it starts at x 299.
    p.translate(w - 158, 0);
    drawTitlePiece(p, QSize(158, titleHeight), TitlePiece::Right, false);
    p.restore();

    // The body is filled below the title; the strip is then painted over its bottom 33 rows.
    p.fillRect(0, titleHeight, w, h - titleHeight, skin::white);
    p.save();
    p.translate(0, h - stripHeight);
    drawBottomStrip(p, QSize(w, stripHeight));
    p.restore();
    // The border is drawn after the strip so it lies on top of it.
    p.fillRect(0, titleHeight, 1, h - titleHeight, skin::border);
    p.fillRect(w - 1, titleHeight, 1, h - titleHeight, skin::border);
    p.fillRect(0, titleHeight, w, 1, skin::border);
    p.fillRect(0, h - 1, w, 1, skin::border);

    // The same cut corners as the window outline.
    p.save();
    // Clear mode erases pixels to full transparency: rows 0, 1 and 2 lose 3, 2 and 1 pixels at
    // each end, a stepped corner.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (int row = 0; row < 3; ++row) {
        const int cut = 3 - row;
        p.fillRect(0, row, cut, 1, Qt::transparent);
        p.fillRect(w - cut, row, cut, 1, Qt::transparent);
    }
    p.restore();
}
