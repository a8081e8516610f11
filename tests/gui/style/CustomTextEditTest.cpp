/*
 * Checks CustomTextEdit's placeholder: when the edit is empty and unfocused it shows the
 * placeholder text with a grey style sheet, and on focus it clears both again. One window holding
 * the edit and a line edit is made active so that focus really moves. Each case clears the edit,
 * types through an input-method commit, then moves focus away and back.
 */
#include "CustomTextEdit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString placeholder = QStringLiteral("这家伙很懒什么都没留下... ");

// Chinese text arrives as an input method's commit, as it does from a real one.
void typeText(QWidget* widget, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

TEST(CustomTextEdit, PlaceholderWhileEmptyAndUnfocused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CustomTextEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        QString typed;
        QString unfocusedText;
        QString unfocusedStyle;
        QString refocusedText;
    } cases[] = {
        {QString(), placeholder, QStringLiteral("color: #CCCCCC;"), QString()},
        {QStringLiteral("我在这里"), QStringLiteral("我在这里"), QString(),
         QStringLiteral("我在这里")},
        // Only the text tells the placeholder apart, so typing it loses it.
        {placeholder, placeholder, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        // Cleared while focused, so the placeholder from the previous case is gone before typing.
        edit->clear();
        typeText(edit, c.typed);
        ASSERT_EQ(edit->toPlainText(), c.typed);

        other->setFocus();
        EXPECT_EQ(edit->toPlainText(), c.unfocusedText);
        // Only an empty edit gets the grey style sheet; typed text, even the placeholder's own,
        // leaves the edit unstyled.
        EXPECT_EQ(edit->styleSheet(), c.unfocusedStyle);

        edit->setFocus();
        EXPECT_EQ(edit->toPlainText(), c.refocusedText);
        EXPECT_EQ(edit->styleSheet(), QString());
    }
}

} // namespace
