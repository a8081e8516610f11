#pragma once

#include "ButtonState.h"

#include <QSize>

class QPainter;

//! A dialog push button's plate (the button draws its own text on it), corners
//! rounded on transparency.
void drawDialogButton(QPainter& p, QSize size, ButtonState state);

//! The message box body: white, with the window border on the left, right and bottom.
void drawMessageBody(QPainter& p, QSize size);

//! The light strip under a dialog's body that carries its buttons; repeats sideways.
void drawBottomStrip(QPainter& p, QSize size);

//! The soft rounded frame around the update dialog's text and progress.
void drawContentFrame(QPainter& p, QSize size);

//! A whole empty dialog: title bar, body, bottom strip, outline with cut top corners.
void drawDialogBackground(QPainter& p, QSize size);
