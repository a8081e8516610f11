#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace kelo::crash {

//! Keeps an edit's text within a number of bytes of the local 8-bit encoding, as the
//! text travels on. Input that goes beyond the limit is cut to what fits (nothing, for a
//! typed character) and reported; every accepted change is reported too.
class EditLimiter : public QObject {
public:
    EditLimiter(QLineEdit* edit, std::function<void()> changed, std::function<void()> limitReached);
    EditLimiter(QPlainTextEdit* edit, std::function<void()> changed,
                std::function<void()> limitReached);

    //! Limits the text to \p bytes; 0 means no limit.
    void setLimit(int bytes) { m_limit = bytes; }

    //! \return the edit's text in the local 8-bit encoding, line breaks as CR LF.
    QByteArray localText() const;
    //! \return \p text as localText() gives it.
    static QByteArray localBytes(const QString& text);

private:
    QString currentText() const;
    void replaceText(const QString& text, int cursor);
    void onTextChanged();

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    std::function<void()> m_changed;
    std::function<void()> m_limitReached;
    QString m_accepted;
    int m_limit = 0;
    bool m_replacing = false;
};

} // namespace kelo::crash
