/*
 * Tests a title bar placed as the first item of a frameless window. Dragging its middle piece
 * moves the window, and the maximize button or a double-click fills the screen's available area
 * and later restores the exact geometry. A left press gives the three top pieces a pressed look,
 * and any release takes it away. The fixture builds and shows the window once per test and finds
 * the middle piece by object name. Its helpers then send mouse events with explicit global
 * positions to that piece, so each window position can be checked against the cursor's offset.
 */
#include "KeloTitleBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The geometry every test starts from; tests compare against it to show the window did not move,
// and restoring from the maximized state must return exactly to it.
const QRect startGeometry(100, 120, 400, 300);

// A frameless window whose first item is the bar, as in the launcher's forms.
class TitleBarTest : public ::testing::Test {
protected:
    // Zero margins put the bar at the window's top-left. Processing events after show lets the
    // placement take effect before any test maps positions to global ones.
    void SetUp() override {
        window.setWindowFlags(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new KeloTitleBar(&window);
        layout->addWidget(bar);
        layout->addStretch();
        window.setGeometry(startGeometry);
        window.show();
        QCoreApplication::processEvents();
        top = bar->findChild<QWidget*>(QStringLiteral("top"));
    }

    // Mouse events on the bar's middle piece, at a global position.
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        // The local position is derived from the global one through the piece's current mapping,
        // so both stay consistent after the window has already moved.
        QMouseEvent e(type, QPointF(top->mapFromGlobal(global)), QPointF(global), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(top, &e);
    }
    void press(QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, global, button, button);
    }
    // During a drag no button changes state but the left one is reported as held.
    void moveTo(QPoint global) { send(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        // The given button is the one that changed, and no button is held afterwards.
        send(QEvent::MouseButtonRelease, global, button, Qt::NoButton);
    }

    // Returns whether the left piece shows its pressed image, and checks that the middle and right
    // pieces agree, so one call proves that all three switch together.
    bool pressedLook() const {
        const bool left =
            bar->topLeft->styleSheet().contains(QStringLiteral("topLeft_pressed.png"));
        EXPECT_EQ(bar->top->styleSheet().contains(QStringLiteral("top_pressed.png")), left);
        EXPECT_EQ(bar->topRight->styleSheet().contains(QStringLiteral("topRight_pressed.png")),
                  left);
        return left;
    }

    QWidget window;
    KeloTitleBar* bar = nullptr;
    QWidget* top = nullptr;
};

// Example: the window starts at (100,120). After a move by (40,25) from the press point it must
// sit at (140,145), and the grabbed local point (20,10) must map back under the cursor. After
// release, moving by (200,200) leaves it at (103,119).
TEST_F(TitleBarTest, DragKeepsTheGrabbedPointUnderTheCursor) {
    const QPoint grabbed(20, 10);
    const QPoint start = top->mapToGlobal(grabbed);
    press(start);
    EXPECT_TRUE(pressedLook());
    // Each delta is measured from the press point rather than from the previous move, and negative
    // offsets are included.
    for (const QPoint delta : {QPoint(40, 25), QPoint(-70, 90), QPoint(3, -1)}) {
        moveTo(start + delta);
        EXPECT_EQ(window.pos(), startGeometry.topLeft() + delta);
        EXPECT_EQ(top->mapToGlobal(grabbed), start + delta);
    }
    release(start + QPoint(3, -1));
    EXPECT_FALSE(pressedLook());
    moveTo(start + QPoint(200, 200));
    EXPECT_EQ(window.pos(), startGeometry.topLeft() + QPoint(3, -1));
    EXPECT_EQ(window.size(), startGeometry.size());
}

// The parameter chooses the input: true clicks the maximize button, false double-clicks the middle
// piece.
class MaximizeToggle : public TitleBarTest, public ::testing::WithParamInterface<bool> {
protected:
    void toggle() {
        if (GetParam()) {
            QTest::mouseClick(bar->btnMax, Qt::LeftButton);
        } else {
            QTest::mouseDClick(top, Qt::LeftButton);
        }
    }
};

// The window must fill the available area without entering Qt's maximized state, and the button's
// image swaps to the restore image and back.
TEST_P(MaximizeToggle, FillsTheAvailableAreaAndGivesBackTheExactGeometry) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // If the start geometry already equalled the available area, the two toggles could not be told
    // apart.
    ASSERT_NE(available, startGeometry);

    toggle();
    EXPECT_EQ(window.geometry(), available);
    EXPECT_TRUE(bar->btnMax->styleSheet().contains(QStringLiteral("btnRestore.png")));
    EXPECT_FALSE(window.windowState().testFlag(Qt::WindowMaximized));

    toggle();
    EXPECT_EQ(window.geometry(), startGeometry);
    EXPECT_TRUE(bar->btnMax->styleSheet().contains(QStringLiteral("btnMax.png")));
    EXPECT_FALSE(bar->btnMax->styleSheet().contains(QStringLiteral("btnRestore")));
}

// Names the instances "Button" and "DoubleClick" instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(KeloTitleBar, MaximizeToggle, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Button" : "DoubleClick");
});

// While maximized, a press still changes the look, but motion must not move or resize the window.
TEST_F(TitleBarTest, MaximizedWindowDoesNotMoveButShowsThePressedLook) {
    QTest::mouseClick(bar->btnMax, Qt::LeftButton);
    const QRect maximized = window.geometry();
    const QPoint start = top->mapToGlobal(QPoint(10, 10));
    press(start);
    EXPECT_TRUE(pressedLook());
    moveTo(start + QPoint(30, 30));
    EXPECT_EQ(window.geometry(), maximized);
    release(start + QPoint(30, 30));
    EXPECT_FALSE(pressedLook());
}

// A right press neither changes the look nor starts a drag. A right release after a left press
// ends both, so a later move leaves the window in place.
TEST_F(TitleBarTest, RightButtonNeitherDragsNorPressesButItsReleaseRestoresTheLook) {
    const QPoint start = top->mapToGlobal(QPoint(10, 10));
    press(start, Qt::RightButton);
    EXPECT_FALSE(pressedLook());
    moveTo(start + QPoint(30, 30));
    EXPECT_EQ(window.geometry(), startGeometry);

    press(start);
    ASSERT_TRUE(pressedLook());
    release(start, Qt::RightButton);
    EXPECT_FALSE(pressedLook());
    moveTo(start + QPoint(30, 30));
    EXPECT_EQ(window.geometry(), startGeometry);
}

// Without the maximize button, minimize takes a fixed place in the bar's coordinates, and a
// double-click no longer changes the window's size.
TEST_F(TitleBarTest, AfterHideMaxButtonMinimizeSitsBesideCloseAndDoubleClickDoesNothing) {
    bar->hideMaxButton();
    EXPECT_FALSE(bar->btnMax->isVisible());
    EXPECT_TRUE(bar->btnMin->isVisible());
    EXPECT_TRUE(bar->btnClose->isVisible());
    EXPECT_EQ(bar->btnMin->geometry(), QRect(84, 1, 25, 18));

    QTest::mouseDClick(top, Qt::LeftButton);
    EXPECT_EQ(window.geometry(), startGeometry);
}

// The single close button replaces the other three, it hides the window, and double-click stays
// inert.
TEST_F(TitleBarTest, OnlyCloseButtonLeavesOneButtonAndDoubleClickDoesNothing) {
    bar->showOnlyCloseButton();
    EXPECT_TRUE(bar->btnOnlyClose->isVisible());
    EXPECT_FALSE(bar->btnClose->isVisible());
    EXPECT_FALSE(bar->btnMax->isVisible());
    EXPECT_FALSE(bar->btnMin->isVisible());

    QTest::mouseDClick(top, Qt::LeftButton);
    EXPECT_EQ(window.geometry(), startGeometry);

    QTest::mouseClick(bar->btnOnlyClose, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// None of the three caption buttons may take focus. showNormal brings the window back so that
// close is tested on a visible window.
TEST_F(TitleBarTest, CaptionButtonsCloseAndMinimizeTheWindow) {
    EXPECT_FALSE(bar->btnOnlyClose->isVisible());
    for (QPushButton* b : {bar->btnMin, bar->btnMax, bar->btnClose}) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    QTest::mouseClick(bar->btnMin, Qt::LeftButton);
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    QTest::mouseClick(bar->btnClose, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// The default icon is 18 by 18. A path that does not load must keep the previous pixmap, which the
// unchanged cache key shows.
TEST_F(TitleBarTest, IconAndTitle) {
    EXPECT_EQ(bar->labelIco->pixmap().size(), QSize(18, 18));
    EXPECT_EQ(bar->labelTitle->text(), QStringLiteral("Kelo  0.8.6"));

    bar->setLabelIco(QStringLiteral(":/images/msgBoxIcon.png"));
    const qint64 icon = bar->labelIco->pixmap().cacheKey();
    EXPECT_EQ(bar->labelIco->pixmap().size(), QSize(16, 16));
    bar->setLabelIco(QStringLiteral(":/images/no_such_image.png"));
    EXPECT_EQ(bar->labelIco->pixmap().cacheKey(), icon);

    bar->setLabelTitle(QStringLiteral("Kelo 自动更新"));
    EXPECT_EQ(bar->labelTitle->text(), QStringLiteral("Kelo 自动更新"));
}

// With no parent window the bar shows no pressed look, and calling the slots directly must neither
// move nor hide the bar itself.
TEST(KeloTitleBar, WithoutHostWindowDoesNothing) {
    KeloTitleBar bar(nullptr);
    bar.show();
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(140, 10));
    EXPECT_FALSE(bar.topLeft->styleSheet().contains(QStringLiteral("pressed")));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(140, 10));
    const QRect geometry = bar.geometry();
    bar.on_btnMax_clicked();
    bar.on_btnMin_clicked();
    bar.on_btnClose_released();
    bar.on_btnOnlyClose_released();
    EXPECT_EQ(bar.geometry(), geometry);
    EXPECT_TRUE(bar.isVisible());
}

} // namespace
