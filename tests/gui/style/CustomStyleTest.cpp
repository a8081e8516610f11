/*
 * Renders scroll bars, sliders, buttons and windows under CustomStyle and checks pixels and
 * geometry. For the scroll bar, writeSkin writes a folder of flat-coloured PNGs, each with a black
 * marker at its top-left, and CustomStyle is built on that folder. Rendering onto a canvas of the
 * colour untouched then shows which image fills each sub-control and whether it was turned. The
 * other tests use CustomStyle without a skin. They compare size hints, sub-element rectangles and
 * palettes, some of them against the stock Windows style.
 */
#include "CustomStyle.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every skin image is one flat colour with a black marker pixel in its top-left
// corner, so a rendering shows which image landed where and which way round.
struct SkinImage {
    const char* name;
    QSize size;
    QColor colour;
};

// The marker and untouched colours match no skin colour, so every probed pixel tells image, marker
// and bare canvas apart.
const QColor marker(0, 0, 0);
const QColor untouched(1, 2, 3);

// Arrows are 16 by 16, the button size asserted later. Slider caps are 3 pixels long along the bar
// and the slider middle is 2, so the cap and middle boundaries fall at fixed offsets.
const SkinImage skinImages[] = {
    {"ArrowL", {16, 16}, QColor(200, 0, 0)},   {"ArrowR", {16, 16}, QColor(0, 200, 0)},
    {"ArrowUp", {16, 16}, QColor(0, 0, 200)},  {"ArrowDown", {16, 16}, QColor(200, 200, 0)},
    {"BGH", {4, 4}, QColor(0, 200, 200)},      {"BGV", {4, 4}, QColor(200, 0, 200)},
    {"SlideL", {3, 16}, QColor(100, 0, 0)},    {"SlideMH", {2, 16}, QColor(0, 100, 0)},
    {"SlideR", {3, 16}, QColor(0, 0, 100)},    {"SlideU", {16, 3}, QColor(100, 100, 0)},
    {"SlideMV", {16, 2}, QColor(0, 100, 100)}, {"SlideD", {16, 3}, QColor(100, 0, 100)},
};

// An unknown name records a test failure and returns an invalid colour, which then also fails the
// comparison it is used in.
QColor colourOf(const QString& name) {
    for (const SkinImage& image : skinImages) {
        if (name == QLatin1String(image.name)) {
            return image.colour;
        }
    }
    ADD_FAILURE() << "no skin image " << name.toStdString();
    return {};
}

void writeSkin(const QString& folder) {
    for (const SkinImage& image : skinImages) {
        QImage pixels(image.size, QImage::Format_RGB32);
        pixels.fill(image.colour);
        pixels.setPixelColor(0, 0, marker);
        // Files are named tvTopChannel_SCB_ followed by the image name, inside the folder that
        // CustomStyle is later given.
        ASSERT_TRUE(pixels.save(folder + "/tvTopChannel_SCB_" + image.name + ".png"));
    }
}

class ScrollBar : public QScrollBar {
public:
    // Range 0 to 100 with value 50 puts the slider mid-bar, so both page parts have area. The 120
    // by 16 size leaves room for two 16-pixel buttons.
    explicit ScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {
        setRange(0, 100);
        setPageStep(20);
        setValue(50);
        resize(orientation == Qt::Horizontal ? QSize(120, 16) : QSize(16, 120));
    }

    QRect partRect(QStyle::SubControl part) const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        // Asks the widget's current style, so after setStyle this returns CustomStyle's geometry.
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
    }

    //! The bar painted over a canvas of the colour `untouched`.
    QImage rendered() {
        QImage canvas(size(), QImage::Format_RGB32);
        canvas.fill(untouched);
        // Only DrawChildren is passed, not DrawWindowBackground, so the widget background is not
        // painted and any pixel the style leaves alone stays untouched.
        render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        return canvas;
    }
};

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

struct ArrowCase {
    Qt::Orientation orientation;
    QStyle::SubControl pressed; // SC_None: nothing pressed
};

std::string arrowCaseName(const testing::TestParamInfo<ArrowCase>& info) {
    std::string name = info.param.orientation == Qt::Horizontal ? "Horizontal" : "Vertical";
    switch (info.param.pressed) {
    case QStyle::SC_ScrollBarSubLine:
        return name + "SubLinePressed";
    case QStyle::SC_ScrollBarAddLine:
        return name + "AddLinePressed";
    default:
        return name + "AtRest";
    }
}

class ScrollBarArrows : public testing::TestWithParam<ArrowCase> {};

// The add-line button shows its image upright, the sub-line button the same
// image turned by 180 degrees; only a pressed button switches to the pressed
// image.
TEST_P(ScrollBarArrows, ShowTheImageOfTheirOwnState) {
    const auto [orientation, pressed] = GetParam();
    QTemporaryDir skin;
    writeSkin(skin.path());
    CustomStyle style(skin.path());
    ScrollBar bar(orientation);
    bar.setStyle(&style);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    // The button is held while rendering and released only afterwards, so the image catches the
    // pressed state.
    if (pressed != QStyle::SC_None) {
        QTest::mousePress(&bar, Qt::LeftButton, {}, bar.partRect(pressed).center());
    }
    const QImage image = bar.rendered();
    if (pressed != QStyle::SC_None) {
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, bar.partRect(pressed).center());
    }

    const bool horizontal = orientation == Qt::Horizontal;
    // ArrowR and ArrowDown serve as the at-rest image and ArrowL and ArrowUp as the pressed one,
    // for both buttons alike.
    const QColor normal = colourOf(horizontal ? "ArrowR" : "ArrowDown");
    const QColor sunken = colourOf(horizontal ? "ArrowL" : "ArrowUp");

    const QRect subLine = bar.partRect(QStyle::SC_ScrollBarSubLine);
    ASSERT_EQ(subLine.size(), QSize(16, 16));
    EXPECT_EQ(pixel(image, subLine.x() + 8, subLine.y() + 8),
              pressed == QStyle::SC_ScrollBarSubLine ? sunken : normal);
    // Turning the 16 by 16 image by 180 degrees carries the marker from its top-left pixel to the
    // bottom-right one.
    EXPECT_EQ(pixel(image, subLine.right(), subLine.bottom()), marker) << "turned by 180 degrees";
    EXPECT_NE(pixel(image, subLine.x(), subLine.y()), marker);

    const QRect addLine = bar.partRect(QStyle::SC_ScrollBarAddLine);
    ASSERT_EQ(addLine.size(), QSize(16, 16));
    EXPECT_EQ(pixel(image, addLine.x() + 8, addLine.y() + 8),
              pressed == QStyle::SC_ScrollBarAddLine ? sunken : normal);
    EXPECT_EQ(pixel(image, addLine.x(), addLine.y()), marker) << "drawn upright";
}

// Each orientation at rest and with either button held: six cases in all.
INSTANTIATE_TEST_SUITE_P(CustomStyle, ScrollBarArrows,
                         testing::Values(ArrowCase{Qt::Horizontal, QStyle::SC_None},
                                         ArrowCase{Qt::Horizontal, QStyle::SC_ScrollBarAddLine},
                                         ArrowCase{Qt::Horizontal, QStyle::SC_ScrollBarSubLine},
                                         ArrowCase{Qt::Vertical, QStyle::SC_None},
                                         ArrowCase{Qt::Vertical, QStyle::SC_ScrollBarAddLine},
                                         ArrowCase{Qt::Vertical, QStyle::SC_ScrollBarSubLine}),
                         arrowCaseName);

// Along the bar: position along it, across it, as image coordinates.
QColor along(const QImage& image, Qt::Orientation orientation, int along, int across) {
    return orientation == Qt::Horizontal ? image.pixelColor(along, across)
                                         : image.pixelColor(across, along);
}

class ScrollBarTrackAndSlider : public testing::TestWithParam<Qt::Orientation> {};

TEST_P(ScrollBarTrackAndSlider, AreStretchedBetweenTheButtons) {
    const Qt::Orientation orientation = GetParam();
    const bool horizontal = orientation == Qt::Horizontal;
    QTemporaryDir skin;
    writeSkin(skin.path());
    CustomStyle style(skin.path());
    ScrollBar bar(orientation);
    bar.setStyle(&style);
    const QImage image = bar.rendered();

    const QColor track = colourOf(horizontal ? "BGH" : "BGV");
    for (const QStyle::SubControl page :
         {QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage}) {
        const QRect rect = bar.partRect(page);
        ASSERT_TRUE(rect.isValid());
        // Sampling both the centre and the bottom-right corner shows that the track image covers
        // each page part to its edge.
        EXPECT_EQ(pixel(image, rect.center().x(), rect.center().y()), track);
        EXPECT_EQ(pixel(image, rect.right(), rect.bottom()), track) << "stretched to the full part";
    }

    const QRect slider = bar.partRect(QStyle::SC_ScrollBarSlider);
    const int start = horizontal ? slider.left() : slider.top();
    const int end = horizontal ? slider.right() : slider.bottom();
    // More than 6 pixels leaves room for two 3-pixel caps and at least one middle pixel.
    ASSERT_GT(end - start + 1, 6);
    // Row 8 is mid-way across the 16-pixel bar, away from row 0 where the markers sit.
    const int across = 8;
    EXPECT_EQ(along(image, orientation, start, 0), marker) << "start cap at the slider's corner";
    EXPECT_EQ(along(image, orientation, start + 2, across),
              colourOf(horizontal ? "SlideL" : "SlideU"));
    EXPECT_EQ(along(image, orientation, start + 3, 0), marker) << "middle begins 3 pixels in";
    // From start + 4 to end - 3, every pixel in row 8 is the middle colour; the last 3 pixels
    // belong to the end cap.
    for (int i = start + 4; i <= end - 3; ++i) {
        ASSERT_EQ(along(image, orientation, i, across),
                  colourOf(horizontal ? "SlideMH" : "SlideMV"))
            << "at " << i;
    }
    EXPECT_EQ(along(image, orientation, end - 2, 0), marker) << "end cap right after the middle";
    EXPECT_EQ(along(image, orientation, end, across), colourOf(horizontal ? "SlideR" : "SlideD"));
}

INSTANTIATE_TEST_SUITE_P(CustomStyle, ScrollBarTrackAndSlider,
                         testing::Values(Qt::Horizontal, Qt::Vertical),
                         [](const testing::TestParamInfo<Qt::Orientation>& info) {
                             return info.param == Qt::Horizontal ? "Horizontal" : "Vertical";
                         });

// Two 16-pixel buttons leave the slider barLength - 32 pixels at most.
TEST(CustomStyle, ShortSliderHasBothCapsAndNoMiddle) {
    QTemporaryDir skin;
    writeSkin(skin.path());
    CustomStyle style(skin.path());
    // For a length of 6, the two 3-pixel caps fill the slider exactly. For both lengths, the end
    // cap starts 3 pixels after the start and no pixel in row 8 has the middle colour.
    for (const int sliderLength : {6, 4}) {
        SCOPED_TRACE(sliderLength);
        ScrollBar bar(Qt::Horizontal);
        bar.setStyle(&style);
        // 32 is the two 16-pixel buttons, so the slider gets exactly sliderLength pixels, as
        // asserted next.
        bar.resize(32 + sliderLength, 16);
        const QRect slider = bar.partRect(QStyle::SC_ScrollBarSlider);
        ASSERT_EQ(slider.width(), sliderLength);
        const QImage image = bar.rendered();

        EXPECT_EQ(pixel(image, slider.x() + 1, 8), colourOf("SlideL"));
        EXPECT_EQ(pixel(image, slider.x() + 3, 0), marker) << "end cap 3 pixels after the start";
        EXPECT_EQ(pixel(image, slider.x() + 4, 8), colourOf("SlideR"));
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_NE(pixel(image, x, 8), colourOf("SlideMH")) << "at " << x;
        }
    }
}

// A missing image leaves its part unpainted and is not remembered as missing:
// once the file is there, the next paint shows it.
TEST(CustomStyle, MissingImagePaintsNothingAndIsLookedForAgain) {
    QTemporaryDir skin;
    // The skin folder is still empty here, so every image is missing.
    CustomStyle style(skin.path());
    ScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);

    // With no images, every pixel stays untouched: nothing is painted in their place.
    const QImage bare = bar.rendered();
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            ASSERT_EQ(pixel(bare, x, y), untouched) << x << "," << y;
        }
    }

    writeSkin(skin.path());
    const QRect addLine = bar.partRect(QStyle::SC_ScrollBarAddLine);
    // The vertical add-line button at rest uses ArrowDown, which this render finds on disk now.
    EXPECT_EQ(pixel(bar.rendered(), addLine.x() + 8, addLine.y() + 8), colourOf("ArrowDown"));
}

TEST(CustomStyle, ScrollBarWithAnOptionOfAnotherTypeDrawsNothing) {
    QTemporaryDir skin;
    writeSkin(skin.path());
    CustomStyle style(skin.path());
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(untouched);
    // A plain QStyleOptionComplex is not the slider option a scroll bar comes with. The expected
    // result is an untouched canvas, not a drawing made from it.
    QStyleOptionComplex option;
    option.rect = canvas.rect();
    option.subControls = QStyle::SC_All;
    {
        // The painter lives in its own scope so that it has ended before the canvas is compared.
        QPainter painter(&canvas);
        style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter);
    }
    QImage expected(40, 40, QImage::Format_RGB32);
    expected.fill(untouched);
    EXPECT_EQ(canvas, expected);
}

TEST(CustomStyle, PushButtonIs26HighWhateverItsFont) {
    CustomStyle style;
    // Tiny, normal and large fonts all give a 26-pixel height hint.
    for (const int pixelSize : {6, 13, 40}) {
        QPushButton button(QStringLiteral("确 定"));
        QFont font = button.font();
        font.setPixelSize(pixelSize);
        button.setFont(font);
        button.setStyle(&style);
        EXPECT_EQ(button.sizeHint().height(), 26) << "font of " << pixelSize << " pixels";
    }
}

TEST(CustomStyle, RadioButtonIsWiderAndNarrowedOnBothSides) {
    CustomStyle style;
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QRadioButton plain(QStringLiteral("自动更新"));
    plain.setStyle(windows.get());
    QRadioButton radio(QStringLiteral("自动更新"));
    radio.setStyle(&style);
    // Compared with the same button under the stock Windows style, it is 20 pixels wider and of
    // the same height.
    EXPECT_EQ(radio.sizeHint().width(), plain.sizeHint().width() + 20);
    EXPECT_EQ(radio.sizeHint().height(), plain.sizeHint().height());

    radio.resize(120, 30);
    QStyleOptionButton option;
    option.initFrom(&radio);
    // For a 120 by 30 button, the contents start at 25 and the click area runs from x = 5 to 114,
    // 5 pixels in from each side.
    EXPECT_EQ(style.subElementRect(QStyle::SE_RadioButtonContents, &option, &radio),
              QRect(25, 0, 90, 30));
    EXPECT_EQ(style.subElementRect(QStyle::SE_RadioButtonClickRect, &option, &radio),
              QRect(5, 0, 110, 30));
    // Without a widget, the option's rectangle stands in and nothing is narrowed.
    EXPECT_EQ(style.subElementRect(QStyle::SE_RadioButtonContents, &option, nullptr),
              QRect(20, 0, 100, 30));

    // The click area is the whole button less 5 pixels on either side.
    radio.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&radio));
    // x = 2 and x = 117 lie in the 5-pixel margins and are expected not to check the button; 6 and
    // 112 lie inside the click area.
    const struct {
        int x;
        bool checks;
    } clicks[] = {{2, false}, {117, false}, {6, true}, {112, true}};
    for (const auto& click : clicks) {
        // Reset before each click, so a click that checks the button is told apart from an earlier
        // one.
        radio.setChecked(false);
        QTest::mouseClick(&radio, Qt::LeftButton, {}, QPoint(click.x, 15));
        EXPECT_EQ(radio.isChecked(), click.checks) << "click at x = " << click.x;
    }
}

class Slider : public QSlider {
public:
    using QSlider::QSlider;
    QRect partRect(QStyle::SubControl part) const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, part, this);
    }
};

TEST(CustomStyle, SliderHandleIs13By27AndGrooveTakesRows9To17) {
    CustomStyle style;
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
        Slider slider(orientation);
        slider.setStyle(&style);
        EXPECT_EQ(slider.sizeHint().height(), 27);

        // The slider is 27 pixels thick in either orientation, the same as the height hint checked
        // above.
        slider.resize(orientation == Qt::Horizontal ? QSize(200, 27) : QSize(27, 200));
        slider.setRange(0, 10);
        const QRect atMinimum = slider.partRect(QStyle::SC_SliderHandle);
        EXPECT_EQ(atMinimum.size(), QSize(13, 27));
        slider.setValue(5);
        const QRect atMiddle = slider.partRect(QStyle::SC_SliderHandle);
        EXPECT_EQ(atMiddle.size(), QSize(13, 27));
        EXPECT_NE(atMiddle.topLeft(), atMinimum.topLeft()) << "the handle still moves";

        const QRect groove = slider.partRect(QStyle::SC_SliderGroove);
        // The groove spans rows 9 to 17, nine rows centred in the 27-pixel height.
        EXPECT_EQ(groove.top(), 9);
        EXPECT_EQ(groove.bottom(), 17);
    }
}

TEST(CustomStyle, OnlyWindowsGetTheGreyBackground) {
    const QColor grey(241, 241, 241);
    CustomStyle style;
    QWidget window;
    QWidget child(&window);
    // The child gets a red Window colour of its own, so the test shows that polishing turns only
    // the top-level window grey.
    QPalette red = child.palette();
    red.setColor(QPalette::Window, Qt::red);
    child.setPalette(red);

    window.setStyle(&style);
    child.setStyle(&style);
    window.show(); // polishes both
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(window.palette().color(group, QPalette::Window), grey);
        EXPECT_EQ(child.palette().color(group, QPalette::Window), QColor(Qt::red));
    }

    QPalette applicationPalette;
    // Polishing a palette directly, as is done for an application palette, also turns Window grey
    // in all three colour groups.
    style.polish(applicationPalette);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(applicationPalette.color(group, QPalette::Window), grey);
    }
}

} // namespace
