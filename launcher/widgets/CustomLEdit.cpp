/*
 * Gives a chat-style line edit its own key signals, an extra context-menu entry and a hint text.
 * The hint is not drawn separately: it is put into the edit as its real text, and hintShown
 * records whether text() currently holds the hint. focusInEvent removes it, focusOutEvent puts it
 * back, and setHintText applies a new hint at once when the edit is unfocused. Because event()
 * answers Return and Enter itself, QLineEdit's own returnPressed() reaches listeners only through
 * pasteAndSend_triggered().
 */
#include "CustomLEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

CustomLEdit::CustomLEdit(QWidget* parent) : QLineEdit(parent) {}

void CustomLEdit::setHintText(const QString& text) {
    hintText = text;
    // The hint lives in the edit's text, so removing a hint that is on display also has to clear
    // that text.
    if (hintShown && hintText.isEmpty()) {
        setPlainLook();
        clear();
        hintShown = false;
    } else if (!hasFocus() && !hintText.isEmpty() &&
               (hintShown || this->text().trimmed().isEmpty())) {
        showHint();
    }
}

void CustomLEdit::pasteAndSend_triggered() {
    paste();
    emit returnPressed();
}

// Keys are caught here rather than in keyPressEvent because QWidget::event uses Tab for focus
// changes before any key handler sees it. Returning true keeps QLineEdit from acting on these
// keys.
bool CustomLEdit::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
        case Qt::Key_Tab:
            emit tabPressed();
            e->accept();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit enterPressed(text());
            e->accept();
            return true;
        case Qt::Key_Space:
            // Only Ctrl exactly; Ctrl+Shift+Space and the rest fall through to normal handling.
            if (key->modifiers() == Qt::ControlModifier) {
                emit ctrlSpacePressed();
                e->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QLineEdit::event(e);
}

void CustomLEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (hintText.isEmpty()) {
        // With no hint, leaving the edit counts as submitting its current text.
        emit enterPressed(text());
        return;
    }
    // When the hint was showing, text() is the hint itself and is not blank, so hintShown is
    // checked too, and the hint is put back.
    if (text().trimmed().isEmpty() || hintShown) {
        showHint();
    } else {
        hintShown = false;
    }
}

void CustomLEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (hintShown && !hintText.isEmpty()) {
        setPlainLook();
        clear();
        hintShown = false;
    }
}

void CustomLEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    auto* pasteAndSend = new QAction(tr("Paste and send") + QLatin1Char('\t'), menu);
    pasteAndSend->setEnabled(!QApplication::clipboard()->text().isEmpty());
    connect(pasteAndSend, &QAction::triggered, this, &CustomLEdit::pasteAndSend_triggered);
    // Index 6 puts it right after the standard paste entry.
    const QList<QAction*> actions = menu->actions();
    // Menus with six or fewer entries get the action at the end.
    if (actions.size() > 6) {
        menu->insertAction(actions.at(6), pasteAndSend);
    } else {
        menu->addAction(pasteAndSend);
    }
    menu->exec(e->globalPos());
    // The action has the menu as its parent and is deleted with it.
    delete menu;
}

void CustomLEdit::showHint() {
    setPlainLook();
    setText(hintText);
    hintShown = true;
}

// Used when the hint is shown and when it is cleared, so both looks are upright and left-aligned.
void CustomLEdit::setPlainLook() {
    QFont upright = font();
    upright.setItalic(false);
    setFont(upright);
    setAlignment(Qt::AlignLeft);
}
