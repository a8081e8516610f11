/*
 * Holds a single-line or plain-text edit's content to a byte limit in the local 8-bit encoding,
 * counting each line break as CR LF. Each textChanged signal goes to onTextChanged, which either
 * accepts the text as the new last-accepted copy or rebuilds it from that copy plus as much of the
 * inserted run as fits, and writes it back through replaceText. The m_replacing flag keeps that
 * write-back from running the check again on its own output.
 */
#include "EditLimiter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace kelo::crash {

// Parented to the edit, so the limiter is deleted with it; the edit's starting text is the first
// accepted copy.
EditLimiter::EditLimiter(QLineEdit* edit, std::function<void()> changed,
                         std::function<void()> limitReached)
    : QObject(edit), m_line(edit), m_changed(std::move(changed)),
      m_limitReached(std::move(limitReached)), m_accepted(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
}

EditLimiter::EditLimiter(QPlainTextEdit* edit, std::function<void()> changed,
                         std::function<void()> limitReached)
    : QObject(edit), m_plain(edit), m_changed(std::move(changed)),
      m_limitReached(std::move(limitReached)), m_accepted(edit->toPlainText()) {
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
}

QByteArray EditLimiter::localBytes(const QString& text) {
    QString windowsText = text;
    // Example: "a\nb" becomes "a\r\nb", four bytes instead of three.
    windowsText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return windowsText.toLocal8Bit();
}

QByteArray EditLimiter::localText() const {
    return localBytes(currentText());
}

QString EditLimiter::currentText() const {
    // Exactly one of the two edit pointers is set, by whichever constructor was used.
    return m_line ? m_line->text() : m_plain->toPlainText();
}

void EditLimiter::replaceText(const QString& text, int cursor) {
    m_replacing = true;
    if (m_line) {
        m_line->setText(text);
        m_line->setCursorPosition(cursor);
    } else {
        m_plain->setPlainText(text);
        QTextCursor position = m_plain->textCursor();
        position.setPosition(cursor);
        m_plain->setTextCursor(position);
    }
    m_replacing = false;
}

void EditLimiter::onTextChanged() {
    if (m_replacing) {
        return;
    }
    const QString text = currentText();
    // A limit of zero or less lets every change through.
    if (m_limit <= 0 || localBytes(text).size() <= m_limit) {
        m_accepted = text;
        if (m_changed) {
            m_changed();
        }
        return;
    }
    // Keep what the change left of the old text and as much of the new input as fits.
    const QString& old = m_accepted;
    // The common prefix and suffix of old and new text bracket the inserted run; the suffix is
    // bounded so it never overlaps the prefix. Example: old "abc", new "abXYc" gives prefix 2,
    // suffix 1, inserted "XY".
    qsizetype prefix = 0;
    while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
           old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
        ++suffix;
    }
    const QString head = old.left(prefix);
    const QString tail = old.right(suffix);
    const QString inserted = text.mid(prefix, text.size() - prefix - suffix);
    // Bytes already taken by the kept old text: with a limit of 4 and one byte per letter, head
    // "ab" and tail "c" use 3, so only "X" of "XY" is kept.
    qsizetype used = localBytes(head).size() + localBytes(tail).size();
    qsizetype kept = 0;
    while (kept < inserted.size()) {
        // Whole characters only: a surrogate pair moves as one.
        const qsizetype step =
            inserted[kept].isHighSurrogate() && kept + 1 < inserted.size() ? 2 : 1;
        const qsizetype size = localBytes(inserted.mid(kept, step)).size();
        // Stops at the first character that does not fit, so no later, smaller character is placed
        // after a gap.
        if (used + size > m_limit) {
            break;
        }
        used += size;
        kept += step;
    }
    const QString limited = head + inserted.left(kept) + tail;
    // The cursor goes right after the kept part of the insertion.
    replaceText(limited, static_cast<int>(prefix + kept));
    // When nothing of the input fits, the text is the old one again, so no change is reported, but
    // the limit still is.
    if (limited != old) {
        m_accepted = limited;
        if (m_changed) {
            m_changed();
        }
    }
    if (m_limitReached) {
        m_limitReached();
    }
}

} // namespace kelo::crash
