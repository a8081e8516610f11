#pragma once

#include <QSize>

class QPainter;

//! The Kelo mark, a speech bubble with a voice level, drawn pixel-snapped for the
//! 16- and 18-pixel title icons, on transparency.
void drawKeloIcon(QPainter& p, QSize size);

//! The update dialog's left picture: the mark large, the name and the tagline.
void drawLeftLogo(QPainter& p, QSize size);

//! The message box's round attention sign, on transparency.
void drawNoticeIcon(QPainter& p, QSize size);
