/*
 * Checks CustomLEdit's key signals, its sending of the text on focus loss, its hint text and the
 * paste-and-send entry of its context menu. The fixture puts the edit beside a second line edit in
 * an active window, so setFocus really moves focus. QSignalSpy members count tabPressed,
 * ctrlSpacePressed, enterPressed and QLineEdit's returnPressed from construction on. The focus
 * helpers assert that the move took place. withContextMenu opens the menu with a synthetic
 * context-menu event and works on it from a zero timer while the menu's own loop runs.
 */
#include "CustomLEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The edit beside a second widget in an active window, so that focus really
// moves between them.
class CustomLEditTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus changes only take effect in the active window, so the test waits for activation
        // before giving the edit focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    void focusElsewhere() {
        other->setFocus();
        ASSERT_FALSE(edit->hasFocus());
    }

    void focusEdit() {
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    //! Opens the edit's context menu and hands the open menu to `inMenu`. A
    //! menu still open afterwards (a failed check) is closed, so nothing hangs.
    void withContextMenu(const std::function<void(QMenu*)>& inMenu) {
        bool seen = false;
        // Queued before the event is sent: the menu runs its own event loop, which fires this
        // timer while the menu is the active popup. If sendEvent returns without such a loop, the
        // timer has not run yet and seen is still false.
        QTimer::singleShot(0, [&] {
            // QPointer becomes null if the menu is destroyed while inMenu runs, so the visibility
            // check below never touches a deleted menu.
            QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            seen = menu != nullptr;
            if (menu) {
                inMenu(menu);
            }
            if (menu && menu->isVisible()) {
                menu->close();
            }
        });
        const QPoint at = edit->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
        QApplication::sendEvent(edit, &event);
        EXPECT_TRUE(seen) << "no context menu opened";
    }

    QWidget window;
    // Members are built in declaration order, so window exists before its children and edit exists
    // before the spies connect to it.
    CustomLEdit* edit = new CustomLEdit(&window);
    QWidget* other = new QLineEdit(&window);
    QSignalSpy tabPressed{edit, &CustomLEdit::tabPressed};
    QSignalSpy ctrlSpacePressed{edit, &CustomLEdit::ctrlSpacePressed};
    QSignalSpy enterPressed{edit, &CustomLEdit::enterPressed};
    QSignalSpy returnPressed{edit, &QLineEdit::returnPressed};
};

TEST_F(CustomLEditTest, TabIsASignalAndKeepsTheFocus) {
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(tabPressed.count(), 1);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(CustomLEditTest, ReturnAndEnterSendTheTextWithoutReturnPressed) {
    // The keypad Enter key arrives with KeypadModifier, as from a numeric keypad; Return comes
    // without modifiers.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& key : keys) {
        // Only enterPressed is cleared per key, so returnPressed is checked to stay at zero across
        // both keys.
        enterPressed.clear();
        edit->setText(QStringLiteral("你好 there"));
        QTest::keyClick(edit, key.key, key.modifiers);
        ASSERT_EQ(enterPressed.count(), 1);
        EXPECT_EQ(enterPressed.at(0).at(0).toString(), QStringLiteral("你好 there"));
        EXPECT_EQ(returnPressed.count(), 0);
        EXPECT_EQ(edit->text(), QStringLiteral("你好 there"));
    }
}

TEST_F(CustomLEditTest, OnlyControlAloneWithSpaceIsASignal) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        int emitted;
        const char* text; // what the edit holds afterwards
    } cases[] = {
        {Qt::ControlModifier, 1, "ab"},
        {Qt::ControlModifier | Qt::ShiftModifier, 0, "ab"},
        {Qt::NoModifier, 0, "ab "},
    };
    for (const auto& c : cases) {
        ctrlSpacePressed.clear();
        edit->setText(QStringLiteral("ab"));
        // Sent directly rather than by keyClick so that isAccepted() can be read afterwards; the
        // space text lets a plain press insert a space.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, c.modifiers, QStringLiteral(" "));
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(ctrlSpacePressed.count(), c.emitted) << "modifiers " << c.modifiers;
        EXPECT_EQ(edit->text(), QLatin1String(c.text)) << "modifiers " << c.modifiers;
        // Handled keys stop here; the others are left to the edit's parents.
        EXPECT_EQ(press.isAccepted(), c.emitted == 1 || c.modifiers == Qt::NoModifier);
    }
}

TEST_F(CustomLEditTest, WithoutHintEveryFocusLossSendsTheText) {
    // Without a hint, leaving the edit while it is still empty already emits enterPressed with
    // empty text, which is why two signals are counted.
    focusElsewhere();
    focusEdit();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    focusElsewhere();
    ASSERT_EQ(enterPressed.count(), 2);
    EXPECT_EQ(enterPressed.at(0).at(0).toString(), QString());
    EXPECT_EQ(enterPressed.at(1).at(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

TEST_F(CustomLEditTest, HintReplacesBlankInputWhileUnfocused) {
    const QString hint = QStringLiteral("说点什么");
    edit->setHintText(hint);
    QFont italic = edit->font();
    italic.setItalic(true);
    // Italic and right alignment are set first so the checks below show that showing the hint
    // resets them to upright and left.
    edit->setFont(italic);
    edit->setAlignment(Qt::AlignRight);

    QTest::keyClicks(edit, QStringLiteral("   "));
    focusElsewhere();
    EXPECT_EQ(edit->text(), hint);
    EXPECT_FALSE(edit->font().italic());
    EXPECT_EQ(edit->alignment(), Qt::AlignLeft);

    focusEdit();
    EXPECT_EQ(edit->text(), QString()) << "the blanks are gone too";

    QTest::keyClicks(edit, QStringLiteral("hi"));
    focusElsewhere();
    EXPECT_EQ(edit->text(), QStringLiteral("hi"));
    focusEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("hi"));
    // With a hint set, none of these focus losses emitted enterPressed.
    EXPECT_EQ(enterPressed.count(), 0);
}

TEST_F(CustomLEditTest, SettingTheHintShowsItOnAnEmptyUnfocusedEdit) {
    focusElsewhere();
    // Drops the empty-text signal from the focus loss just above, made while no hint was set yet.
    enterPressed.clear();
    edit->setHintText(QStringLiteral("说点什么"));
    EXPECT_EQ(edit->text(), QStringLiteral("说点什么"));
    edit->setHintText(QStringLiteral("写下消息"));
    EXPECT_EQ(edit->text(), QStringLiteral("写下消息"));
    focusEdit();
    EXPECT_EQ(edit->text(), QString());

    // Taking the hint away takes the shown hint with it.
    focusElsewhere();
    edit->setHintText(QString());
    EXPECT_EQ(edit->text(), QString());
    focusEdit();
    focusElsewhere();
    // Once the hint is gone, a focus loss sends the empty text again, here from the last focus
    // change.
    ASSERT_EQ(enterPressed.count(), 1);
    EXPECT_EQ(enterPressed.at(0).at(0).toString(), QString());
}

TEST_F(CustomLEditTest, PasteAndSendFollowsPasteAndNeedsClipboardText) {
    // With the clipboard empty, paste-and-send is expected disabled, and Escape closes the menu
    // without changing the text.
    QApplication::clipboard()->clear();
    edit->setText(QStringLiteral("ab"));
    withContextMenu([](QMenu* menu) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_GT(actions.size(), 6);
        // Index 5 is the standard Paste entry, whose text carries an ampersand mnemonic; the added
        // entry follows directly at index 6.
        EXPECT_TRUE(actions.at(5)->text().startsWith(QLatin1String("&Paste")));
        EXPECT_EQ(actions.at(6)->text(), QStringLiteral("Paste and send\t"));
        EXPECT_FALSE(actions.at(6)->isEnabled());
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));

    QApplication::clipboard()->setText(QStringLiteral("剪贴"));
    withContextMenu([](QMenu* menu) {
        QAction* pasteAndSend = menu->actions().value(6);
        ASSERT_NE(pasteAndSend, nullptr);
        EXPECT_TRUE(pasteAndSend->isEnabled());
        // Clicking inside the entry's geometry triggers it: the clipboard text is inserted at the
        // cursor, which setText left at the end, and returnPressed is emitted once.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pasteAndSend).center());
    });
    EXPECT_EQ(edit->text(), QStringLiteral("ab剪贴"));
    EXPECT_EQ(returnPressed.count(), 1);
}

// With a hint set, the focus change around the menu sends nothing, so the only
// signal is the paste's returnPressed().
TEST_F(CustomLEditTest, PasteAndSendIsNotEnterPressed) {
    edit->setHintText(QStringLiteral("说点什么"));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    withContextMenu([](QMenu* menu) {
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(menu->actions().value(6)).center());
    });
    // The edit held focus and no text, so the paste leaves just the clipboard text.
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
    EXPECT_EQ(returnPressed.count(), 1);
    EXPECT_EQ(enterPressed.count(), 0);
}

} // namespace
