#pragma once

#include <QRect>
#include <QRegion>

//! The outline of a frameless launcher window: all of `r` except a three-step
//! staircase cut off each top corner (3, 2 and 1 pixels of the top three rows).
QRegion roundedWindowMask(const QRect& r);
