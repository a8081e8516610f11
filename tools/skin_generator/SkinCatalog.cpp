/*
 * Lists every skin image file with its size, whether it keeps transparency, and a painter, and
 * renders one image on demand. The small factories bind a glyph, state or piece into a Paint
 * closure, so those entries share one signature with plain functions such as drawContentFrame.
 * renderSkinImage gives each painter a cleared canvas of the listed size and returns the picture
 * in a plain 32-bit format.
 */
#include "SkinCatalog.h"

#include "CaptionButtonArt.h"
#include "DialogArt.h"
#include "LogoArt.h"
#include "TitleBarArt.h"

#include <QPainter>

namespace {

using Paint = std::function<void(QPainter&, QSize)>;

Paint caption(CaptionGlyph glyph, ButtonState state, bool opaque) {
    // Captures by value, so the closure keeps its glyph, state and flag after the factory returns.
    return [=](QPainter& p, QSize s) { drawCaptionButton(p, s, glyph, state, opaque); };
}

Paint dialogButton(ButtonState state) {
    return [=](QPainter& p, QSize s) { drawDialogButton(p, s, state); };
}

Paint titlePiece(TitlePiece piece, bool pressed) {
    return [=](QPainter& p, QSize s) { drawTitlePiece(p, s, piece, pressed); };
}

} // namespace

std::vector<SkinImage> skinCatalog() {
    using S = ButtonState;
    using G = CaptionGlyph;
    // The trailing underscore keeps this size apart from the dialogButton factory.
    const QSize dialogButton_(69, 21);
    const QSize wide(43, 18);
    const QSize narrow(25, 18);
    // btnClose and btnOnlyClose have the same painters; maximize and restore are opaque on the
    // title bar, while minimize is drawn on transparency; the 16 and 18 icons share drawKeloIcon,
    // which picks its layout from the size.
    return {
        {"btn.png", dialogButton_, true, dialogButton(S::Normal)},
        {"btn_hover.png", dialogButton_, true, dialogButton(S::Hover)},
        {"btn_pressed.png", dialogButton_, true, dialogButton(S::Pressed)},
        {"btnClose.png", wide, true, caption(G::Close, S::Normal, false)},
        {"btnClose_hover.png", wide, true, caption(G::Close, S::Hover, false)},
        {"btnClose_pressed.png", wide, true, caption(G::Close, S::Pressed, false)},
        {"btnMax.png", narrow, false, caption(G::Maximize, S::Normal, true)},
        {"btnMax_hover.png", narrow, false, caption(G::Maximize, S::Hover, true)},
        {"btnMax_pressed.png", narrow, false, caption(G::Maximize, S::Pressed, true)},
        {"btnMin.png", narrow, true, caption(G::Minimize, S::Normal, false)},
        {"btnMin_hover.png", narrow, true, caption(G::Minimize, S::Hover, false)},
        {"btnMin_pressed.png", narrow, true, caption(G::Minimize, S::Pressed, false)},
        {"btnOnlyClose.png", wide, true, caption(G::Close, S::Normal, false)},
        {"btnOnlyClose_hover.png", wide, true, caption(G::Close, S::Hover, false)},
        {"btnOnlyClose_pressed.png", wide, true, caption(G::Close, S::Pressed, false)},
        {"btnRestore.png", narrow, false, caption(G::Restore, S::Normal, true)},
        {"btnRestore_hover.png", narrow, false, caption(G::Restore, S::Hover, true)},
        {"btnRestore_pressed.png", narrow, false, caption(G::Restore, S::Pressed, true)},
        {"content_border.png", {346, 112}, false, drawContentFrame},
        {"critical.png", {65, 65}, true, drawNoticeIcon},
        {"DlgBG.png", {457, 301}, true, drawDialogBackground},
        {"LeftLogo.png", {187, 193}, false, drawLeftLogo},
        {"msgBoxIcon.png", {16, 16}, true, drawKeloIcon},
        {"QMsgBox_bg.png", {317, 126}, false, drawMessageBody},
        {"top.png", {1, 28}, false, titlePiece(TitlePiece::Middle, false)},
        {"top_pressed.png", {1, 28}, false, titlePiece(TitlePiece::Middle, true)},
        {"topLeft.png", {158, 28}, false, titlePiece(TitlePiece::Left, false)},
        {"topLeft_pressed.png", {158, 28}, false, titlePiece(TitlePiece::Left, true)},
        {"topRight.png", {158, 28}, false, titlePiece(TitlePiece::Right, false)},
        {"topRight_pressed.png", {158, 28}, false, titlePiece(TitlePiece::Right, true)},
        {"Kelo18x18.png", {18, 18}, true, drawKeloIcon},
        {"widgetBottomBG.png", {24, 32}, false, drawBottomStrip},
    };
}

QImage renderSkinImage(const SkinImage& image) {
    // Images with alpha are painted on premultiplied ARGB and start transparent; the others start
    // white.
    QImage canvas(image.size,
                  image.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    canvas.fill(image.alpha ? Qt::transparent : Qt::white);
    {
        // The braces end the painter before the conversion, since a QPainter must finish before
        // its image is used.
        QPainter painter(&canvas);
        image.paint(painter, image.size);
    }
    // Premultiplied pixels are turned back into straight ARGB32 for the files.
    return canvas.convertToFormat(image.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
