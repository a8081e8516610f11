#pragma once

#include "ButtonState.h"

#include <QSize>

class QPainter;

//! The symbol on a caption button.
enum class CaptionGlyph { Minimize, Maximize, Restore, Close };

//! A caption button that hangs from the title bar's top border (it sits at row 1 of
//! the bar). `opaque` buttons carry the title bar's rows behind them; the others are
//! drawn on transparency. Close glyphs turn white on red when hovered or pressed.
void drawCaptionButton(QPainter& p, QSize size, CaptionGlyph glyph, ButtonState state, bool opaque);
