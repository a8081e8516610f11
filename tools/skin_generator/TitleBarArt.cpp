/*
 * Paints title bar art: paintTitleRows colours each row from a fixed 28-row scheme, a border row
 * and then a gradient whose ends change while pressed, and drawTitlePiece fills a whole piece with
 * those rows and adds the stepped side border on the end pieces.
 */
#include "TitleBarArt.h"

#include "SkinPalette.h"

#include <QPainter>

namespace {

constexpr int titleHeight = 28;

void pixel(QPainter& p, int x, int y, const QColor& c) {
    p.fillRect(x, y, 1, 1, c);
}

} // namespace

void paintTitleRows(QPainter& p, int x, int width, int firstRow, int rows, bool pressed) {
    const QColor top = pressed ? skin::titlePressedTop : skin::titleTop;
    const QColor bottom = pressed ? skin::titlePressedBottom : skin::titleBottom;
    for (int i = 0; i < rows; ++i) {
        const int row = firstRow + i;
        // Rows 1 to 27 spread t over 0 to 1: row 1 takes the top colour, row 14 is t = 0.5, row 27
        // the bottom colour.
        const QColor c =
            row == 0 ? skin::border : skin::mix(top, bottom, (row - 1) / double(titleHeight - 2));
        // Output row i is always drawn at y = i, so a button starting at bar row 5 paints rows 5
        // onward from its own top.
        p.fillRect(x, i, width, 1, c);
    }
}

void drawTitlePiece(QPainter& p, QSize size, TitlePiece piece, bool pressed) {
    paintTitleRows(p, 0, size.width(), 0, size.height(), pressed);
    const int last = size.width() - 1;
    // The outline removes 3, 2 and 1 pixels of the top three rows at each top
    // corner; the border follows the steps.
    if (piece == TitlePiece::Left) {
        pixel(p, 2, 1, skin::border);
        pixel(p, 1, 2, skin::border);
        p.fillRect(0, 3, 1, size.height() - 3, skin::border);
    } else if (piece == TitlePiece::Right) {
        pixel(p, last - 2, 1, skin::border);
        pixel(p, last - 1, 2, skin::border);
        p.fillRect(last, 3, 1, size.height() - 3, skin::border);
    }
}
