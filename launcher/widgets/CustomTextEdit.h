#pragma once

#include <QTextEdit>

// A multi-line edit that shows a grey placeholder sentence while it is empty
// and unfocused.
class CustomTextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit CustomTextEdit(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    static QString placeholderSentence();
};
