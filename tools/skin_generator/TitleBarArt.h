#pragma once

#include <QSize>

class QPainter;

//! Which piece of the title bar an image is.
enum class TitlePiece { Left, Middle, Right };

//! Fills `width` columns from `x` with title bar rows `firstRow` .. `firstRow + rows - 1`
//! (row 0 is the window's top border), so that every piece and caption button that
//! sits on the bar matches it row for row.
void paintTitleRows(QPainter& p, int x, int width, int firstRow, int rows, bool pressed);

//! A 28-pixel-high title bar piece; the left and right pieces carry the window's
//! side border, stepped along the window outline's cut corners.
void drawTitlePiece(QPainter& p, QSize size, TitlePiece piece, bool pressed);
