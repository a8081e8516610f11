#pragma once

#include <QLineEdit>
#include <QString>

// A single-line edit for chat-style input: Tab, Return/Enter and Ctrl+Space
// become signals of their own, its context menu offers "Paste and send", and it
// shows a hint text while it is empty and unfocused.
class CustomLEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CustomLEdit(QWidget* parent = nullptr);

    //! Sets the text shown while the edit is empty and unfocused. With an empty
    //! hint, every loss of focus emits enterPressed() instead.
    void setHintText(const QString& text);

signals:
    void tabPressed();
    void ctrlSpacePressed();
    void enterPressed(const QString& text);

public slots:
    //! Pastes the clipboard at the cursor, then emits returnPressed().
    void pasteAndSend_triggered();

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void showHint();
    void setPlainLook();

    QString hintText;
    bool hintShown = false;
};
