/*
 * Checks KeloMsgBox: the result of each way of answering it and the fixed size, frameless title
 * and button look it keeps for any text. It also covers its buttons' focus behaviour, dragging by
 * the top area, the test answerer and the rounded mask it applies. Buttons are found through the
 * box's buttonBox child. Modal runs go through execAndAnswer, which schedules the answer and a
 * 10-second fallback on the box before calling exec(). RoundedWindowMask is also checked on its
 * own, pixel by pixel, for several rectangles.
 */
#include "KeloMsgBox.h"
#include "KeloTitleBar.h"
#include "roundedWindowMask.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

QPushButton* button(KeloMsgBox& box, QDialogButtonBox::StandardButton which) {
    // Looks up the box's QDialogButtonBox by its object name and returns its standard button of
    // the given kind.
    return box.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

// Runs the box modally and performs `answer` from inside its event loop. A box that
// never ends its loop is ended with -1 so that the test fails instead of hanging.
int execAndAnswer(KeloMsgBox& box, const std::function<void()>& answer) {
    // Both timers use the box as context, so neither fires once the box is destroyed. The zero
    // timer runs only after exec() has started the box's loop.
    QTimer::singleShot(0, &box, answer);
    // -1 matches no expected answer, so a box that never closes shows up as a wrong result.
    QTimer::singleShot(10000, &box, [&box] { box.done(-1); });
    return box.exec();
}

enum class Answer { Ok, Cancel, TitleBarClose, Escape };

struct AnswerCase {
    const char* name;
    Answer answer;
    int result;
};

class MsgBoxAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Only Ok gives 1. Cancel, the title bar's single close button and Escape all give 0, and each
// leaves the box hidden.
TEST_P(MsgBoxAnswer, ReturnsOneOnlyForOk) {
    KeloMsgBox box(QStringLiteral("发现 Kelo 新的版本， 您确定要更新吗？"));
    const int result = execAndAnswer(box, [&box] {
        switch (GetParam().answer) {
        case Answer::Ok:
            QTest::mouseClick(button(box, QDialogButtonBox::Ok), Qt::LeftButton);
            break;
        case Answer::Cancel:
            QTest::mouseClick(button(box, QDialogButtonBox::Cancel), Qt::LeftButton);
            break;
        case Answer::TitleBarClose:
            QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("btnOnlyClose")),
                              Qt::LeftButton);
            break;
        case Answer::Escape:
            QTest::keyClick(&box, Qt::Key_Escape);
            break;
        }
    });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_FALSE(box.isVisible());
}

INSTANTIATE_TEST_SUITE_P(KeloMsgBox, MsgBoxAnswer,
                         ::testing::Values(AnswerCase{"Ok", Answer::Ok, 1},
                                           AnswerCase{"Cancel", Answer::Cancel, 0},
                                           AnswerCase{"TitleBarClose", Answer::TitleBarClose, 0},
                                           AnswerCase{"Escape", Answer::Escape, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class MsgBoxText : public ::testing::TestWithParam<QString> {};

TEST_P(MsgBoxText, KeepsItsFixedLookWhateverTheText) {
    KeloMsgBox box(GetParam());
    box.show();
    // Processing events lets showing and layout settle before sizes are read.
    QCoreApplication::processEvents();

    // The same 317 by 154 size is expected for every parameter, including the empty text and the
    // long repeated one, and the label does not wrap.
    EXPECT_EQ(box.size(), QSize(317, 154));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("提示"));

    const auto* text = box.findChild<QLabel*>(QStringLiteral("labelText"));
    EXPECT_EQ(text->text(), GetParam());
    EXPECT_FALSE(text->wordWrap());
    EXPECT_EQ(text->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("labelIcon"))->pixmap().size(), QSize(65, 65));

    EXPECT_EQ(button(box, QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(button(box, QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(button(box, QDialogButtonBox::Ok)->size(), QSize(69, 21));
    EXPECT_EQ(button(box, QDialogButtonBox::Cancel)->size(), QSize(69, 21));

    // The title bar keeps only its single close button.
    auto* bar = box.findChild<KeloTitleBar*>(QStringLiteral("widgetTitle"));
    EXPECT_EQ(bar->labelTitle->text(), QStringLiteral("提示"));
    EXPECT_EQ(bar->labelIco->pixmap().size(), QSize(16, 16));
    EXPECT_TRUE(bar->btnOnlyClose->isVisible());
    EXPECT_FALSE(bar->btnClose->isVisible());
    EXPECT_FALSE(bar->btnMax->isVisible());
    EXPECT_FALSE(bar->btnMin->isVisible());
}

// An empty text, a single line, a text with blank lines, and a long phrase repeated twelve times.
INSTANTIATE_TEST_SUITE_P(
    KeloMsgBox, MsgBoxText,
    ::testing::Values(QString(), QStringLiteral("Kelo 已经在运行了！"),
                      QStringLiteral("取消更新可能影响 Kelo 的正常使用！\n\n您确定取消吗？"),
                      QStringLiteral("一段很长的文字，").repeated(12)));

// Some desktop styles (e.g. on X11) ask for stock icons on dialog buttons.
class IconsOnDialogButtons : public QProxyStyle {
public:
    // Forces the buttons-have-icons hint on and leaves every other hint to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

TEST(KeloMsgBox, ButtonsShowTextOnlyWhenTheStyleAddsIcons) {
    // The previous style is saved by name and rebuilt afterwards, so later tests do not run under
    // the proxy.
    const QString previous = QApplication::style()->name();
    QApplication::setStyle(new IconsOnDialogButtons);
    {
        KeloMsgBox box(QStringLiteral("Kelo 已经在运行了！"));
        EXPECT_TRUE(button(box, QDialogButtonBox::Ok)->icon().isNull());
        EXPECT_TRUE(button(box, QDialogButtonBox::Cancel)->icon().isNull());
    }
    QApplication::setStyle(QStyleFactory::create(previous));
}

TEST(KeloMsgBox, ButtonsNeverTakeFocus) {
    KeloMsgBox box(QStringLiteral("Kelo 已经在运行了！"));
    box.show();
    QCoreApplication::processEvents();
    for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        QPushButton* b = button(box, which);
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        // A press without a release over the button checks focus without clicking.
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_NE(box.focusWidget(), b);
        // Release outside the button, so that nothing is clicked.
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-5, -5));
    }
    // Two Tabs would reach both buttons if they took tab focus; the box staying visible shows that
    // no button fired.
    QTest::keyClick(&box, Qt::Key_Tab);
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_NE(box.focusWidget(), button(box, QDialogButtonBox::Ok));
    EXPECT_NE(box.focusWidget(), button(box, QDialogButtonBox::Cancel));
    EXPECT_TRUE(box.isVisible());
}

TEST(KeloMsgBox, DoubleClickOnTitleChangesNothingAndDragMovesTheBox) {
    KeloMsgBox box(QStringLiteral("Kelo 已经在运行了！"));
    box.move(50, 60);
    box.show();
    QCoreApplication::processEvents();
    const QRect before = box.geometry();
    auto* top = box.findChild<QWidget*>(QStringLiteral("top"));
    QTest::mouseDClick(top, Qt::LeftButton);
    EXPECT_EQ(box.geometry(), before);

    const QPoint grab = top->mapToGlobal(QPoint(5, 5));
    // The events go straight to top with both local and global positions, so the drag is measured
    // from the global grab point.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(top, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(35, 25), QPointF(grab + QPoint(30, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(top, &move);
    // A 30 by 20 move of the cursor moves the box by the same amount and keeps its size.
    EXPECT_EQ(box.pos(), before.topLeft() + QPoint(30, 20));
    EXPECT_EQ(box.size(), QSize(317, 154));
}

TEST(KeloMsgBox, TestAnswererAnswersFromInsideTheModalLoop) {
    QStringList asked;
    for (const bool accept : {true, false}) {
        KeloMsgBox::setTestAnswerer([&](const QString& text) {
            asked << text;
            return accept;
        });
        // The answerer is cleared right after construction, yet exec() still returns its answer
        // and the text is recorded, so the box takes the answerer when it is built.
        KeloMsgBox box(QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？"));
        KeloMsgBox::setTestAnswerer({});
        // A fallback ending in -1 fails the expectation, rather than leaving the test hanging, if
        // the answerer is not used.
        QTimer::singleShot(10000, &box, [&box] { box.done(-1); });
        EXPECT_EQ(box.exec(), accept ? 1 : 0);
    }
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("无法连接服务器，仍然启动 Kelo 吗？")));
}

// The outline cuts 3, 2 and 1 pixels off the top three rows at each top corner and
// nothing else, also for a rectangle that does not start at the origin.
TEST(RoundedWindowMask, RemovesExactlyTheCornerSteps) {
    // The third rectangle starts at a negative x and is only 9 rows high.
    for (const QRect r : {QRect(0, 0, 317, 154), QRect(0, 0, 565, 268), QRect(-7, 11, 20, 9)}) {
        const QRegion mask = roundedWindowMask(r);
        int removed = 0;
        // Scanning one pixel beyond each edge also checks that the mask adds nothing outside the
        // rectangle.
        for (int y = r.top() - 1; y <= r.bottom() + 1; ++y) {
            for (int x = r.left() - 1; x <= r.right() + 1; ++x) {
                const int row = y - r.top();
                // Rows 0, 1 and 2 lose 3, 2 and 1 pixels at each end; later rows lose none.
                const int cut = row < 3 ? 3 - row : 0;
                const bool expected =
                    r.contains(QPoint(x, y)) && x >= r.left() + cut && x <= r.right() - cut;
                ASSERT_EQ(mask.contains(QPoint(x, y)), expected)
                    << "pixel " << x << "," << y << " of a " << r.width() << "x" << r.height()
                    << " rectangle";
                removed += r.contains(QPoint(x, y)) && !expected;
            }
        }
        // Twice 3 + 2 + 1 gives 12 removed pixels for every rectangle.
        EXPECT_EQ(removed, 12);
    }
}

TEST(RoundedWindowMask, IsTheMessageBoxOutline) {
    KeloMsgBox box(QStringLiteral("Kelo 已经在运行了！"));
    // The box's mask equals the outline of its own 317 by 154 rectangle at the origin.
    EXPECT_EQ(box.mask(), roundedWindowMask(QRect(0, 0, 317, 154)));
}

} // namespace
