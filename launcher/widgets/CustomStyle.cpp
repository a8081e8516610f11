/*
 * Restyles widgets on top of the built-in "Windows" style. The light grey window colour is applied
 * through both polish() overloads. Sizes are fixed for push buttons, radio buttons and sliders,
 * and scroll bars are drawn by hand. drawComplexControl sends scroll bars to drawScrollBar. That
 * function asks proxy()->subControlRect for each part's rectangle, so these geometry overrides
 * also decide where it draws. It paints each part from PNG images in imageFolder, loaded through
 * skinImage and kept in QPixmapCache.
 */
#include "CustomStyle.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTransform>

namespace {

const QColor windowBackground(241, 241, 241);

// The slider caps are laid out as this many pixels long, whatever the images.
constexpr int sliderCapLength = 3;

} // namespace

CustomStyle::CustomStyle(const QString& imageFolder)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))), imageFolder(imageFolder) {}

void CustomStyle::polish(QWidget* widget) {
    // Child widgets are left alone and inherit the colour from their window.
    if (!widget->isWindow()) {
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, windowBackground);
    widget->setPalette(palette);
}

void CustomStyle::polish(QPalette& palette) {
    palette.setColor(QPalette::Window, windowBackground);
}

int CustomStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    if (metric == PM_SliderLength) {
        // Matches the 13-pixel handle width set in subControlRect.
        return 13;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize CustomStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_PushButton:
        result.setHeight(26);
        break;
    case CT_RadioButton:
        // The 20 extra pixels make room for the 20-pixel shift of the contents in subElementRect.
        result.rwidth() += 20;
        break;
    case CT_Slider:
        result.setHeight(27);
        break;
    default:
        break;
    }
    return result;
}

QRect CustomStyle::subElementRect(SubElement element, const QStyleOption* option,
                                  const QWidget* widget) const {
    QRect result;
    // Without a widget the option's rectangle stands in for the widget's.
    const QRect whole = widget ? widget->rect() : option->rect;
    switch (element) {
    case SE_RadioButtonContents:
        // For example, a 120-pixel-wide button gets contents from x = 20 to x = 119, and then 25
        // to 114 after the radio-button narrowing below.
        result = whole.adjusted(20, 0, 0, 0);
        break;
    case SE_RadioButtonClickRect:
        result = whole;
        break;
    default:
        result = QProxyStyle::subElementRect(element, option, widget);
        break;
    }
    // Every sub-element of a radio button, the click area included, loses 5 pixels on each side.
    if (qobject_cast<const QRadioButton*>(widget)) {
        result.adjust(5, 0, -5, 0);
    }
    return result;
}

QRect CustomStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl subControl, const QWidget* widget) const {
    QRect result = QProxyStyle::subControlRect(control, option, subControl, widget);
    if (control == CC_Slider) {
        if (subControl == SC_SliderHandle) {
            // setSize keeps the base style's top-left corner; only the width and height change.
            result.setSize(QSize(13, 27));
        } else if (subControl == SC_SliderGroove) {
            // Rows 9 to 17 make a 9-pixel groove centred on row 13 of the 27-pixel slider height.
            result.setTop(9);
            result.setBottom(17);
        }
    }
    return result;
}

void CustomStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        drawScrollBar(option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void CustomStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* scrollBar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!scrollBar) {
        return;
    }
    // One copy is reused for all parts, so each pass below resets the state and rectangle that the
    // previous part changed.
    QStyleOptionSlider part = *scrollBar;
    for (const SubControl subControl :
         {SC_ScrollBarSubLine, SC_ScrollBarAddLine, SC_ScrollBarSubPage, SC_ScrollBarAddPage,
          SC_ScrollBarSlider}) {
        // Only the parts the option asks for are drawn, in the order listed: arrows first, the
        // slider last.
        if (!(scrollBar->subControls & subControl)) {
            continue;
        }
        part.state = scrollBar->state;
        part.rect = scrollBar->rect;
        part.rect = proxy()->subControlRect(CC_ScrollBar, &part, subControl, widget);
        if (!part.rect.isValid()) {
            continue;
        }
        // Only the part under the mouse or being pressed keeps the pressed and hover states, so a
        // single part looks pressed.
        if (!(scrollBar->activeSubControls & subControl)) {
            part.state &= ~(State_Sunken | State_MouseOver);
        }

        const bool horizontal = part.state & State_Horizontal;
        const int x = part.rect.x();
        const int y = part.rect.y();
        const int w = part.rect.width();
        const int h = part.rect.height();
        switch (subControl) {
        case SC_ScrollBarSubLine:
        case SC_ScrollBarAddLine: {
            const bool sunken = part.state & State_Sunken;
            // The image is chosen by orientation and pressed state. The sub-line button uses the
            // same image turned 180 degrees, and it is drawn at its natural size at the part's
            // corner.
            QPixmap arrow =
                horizontal
                    ? skinImage(sunken ? QStringLiteral("ArrowL") : QStringLiteral("ArrowR"))
                    : skinImage(sunken ? QStringLiteral("ArrowUp") : QStringLiteral("ArrowDown"));
            if (subControl == SC_ScrollBarSubLine) {
                arrow = arrow.transformed(QTransform().rotate(180));
            }
            painter->drawPixmap(x, y, arrow);
            break;
        }
        case SC_ScrollBarSubPage:
        case SC_ScrollBarAddPage: {
            const QPixmap track =
                skinImage(horizontal ? QStringLiteral("BGH") : QStringLiteral("BGV"));
            painter->drawPixmap(x, y,
                                track.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            break;
        }
        case SC_ScrollBarSlider:
            if (horizontal) {
                // Caps keep their natural size; the middle is stretched to the length minus two
                // cap lengths. For a 40-pixel slider at x the middle is 34 pixels wide at x + 3,
                // and the right cap is at x + 37. Six pixels or fewer give an empty middle, and
                // the right cap then sits at x + 3.
                const QPixmap middle = skinImage(QStringLiteral("SlideMH"))
                                           .scaled(w - 2 * sliderCapLength, h,
                                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
                painter->drawPixmap(x, y, skinImage(QStringLiteral("SlideL")));
                painter->drawPixmap(x + sliderCapLength, y, middle);
                painter->drawPixmap(x + sliderCapLength + middle.width(), y,
                                    skinImage(QStringLiteral("SlideR")));
            } else {
                const QPixmap middle = skinImage(QStringLiteral("SlideMV"))
                                           .scaled(w, h - 2 * sliderCapLength,
                                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
                painter->drawPixmap(x, y, skinImage(QStringLiteral("SlideU")));
                painter->drawPixmap(x, y + sliderCapLength, middle);
                painter->drawPixmap(x, y + sliderCapLength + middle.height(),
                                    skinImage(QStringLiteral("SlideD")));
            }
            break;
        default:
            break;
        }
    }
}

QPixmap CustomStyle::skinImage(const QString& name) const {
    // For example, the folder ":/images" and the name "BGH" give
    // ":/images/tvTopChannel_SCB_BGH.png".
    return cachedPixmap(imageFolder + QStringLiteral("/tvTopChannel_SCB_") + name +
                        QStringLiteral(".png"));
}

QPixmap CustomStyle::cachedPixmap(const QString& path) {
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap)) {
        return pixmap;
    }
    QImageReader reader(path);
    // The format is read from the file's bytes, not its extension.
    reader.setDecideFormatFromContent(true);
    pixmap = QPixmap::fromImage(reader.read(), Qt::OrderedDither | Qt::OrderedAlphaDither);
    if (!pixmap.isNull()) {
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}
