/*
 * Puts a fixed placeholder sentence into the text itself when the edit loses focus while empty,
 * greyed by a style sheet. It removes the sentence again on focus in, when the text equals it.
 */
#include "CustomTextEdit.h"

CustomTextEdit::CustomTextEdit(QWidget* parent) : QTextEdit(parent) {}

QString CustomTextEdit::placeholderSentence() {
    return tr("这家伙很懒什么都没留下... ");
}

void CustomTextEdit::focusOutEvent(QFocusEvent* e) {
    QTextEdit::focusOutEvent(e);
    // Text made of spaces only is not empty, so it keeps no placeholder.
    if (toPlainText().isEmpty()) {
        setStyleSheet(tr("color: #CCCCCC;"));
        setPlainText(placeholderSentence());
    } else {
        setStyleSheet(tr(""));
    }
}

void CustomTextEdit::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    // Decided from the text alone: the placeholder is not remembered.
    if (toPlainText() == placeholderSentence()) {
        setStyleSheet(tr(""));
        clear();
    }
}
