/*
 * Keeps the field's text within a limit counted in message characters rather than QString units.
 * Keys, input method commits and pasted text are measured against room() before the base class
 * inserts them. Whatever changes the text by another route is trimmed afterwards by
 * enforceLimit(), which runs on each textChanged. fitting() and messageLength() must charge the
 * same costs, or a cut text could still exceed the limit.
 */
#include "ui/message_field.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace textrel::ui {

namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar::LineSeparator;
}

// The longest prefix of text that fits in room, never splitting a surrogate
// pair or a CR LF pair.
QString fitting(const QString& text, qsizetype room) {
    // used counts message characters, i counts UTF-16 units. With room 3, "a\nb" spends 1 on the
    // letter and 2 on the break, so "a\n" is returned. Zero or negative room gives an empty
    // string.
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype step = 1;
        qsizetype cost = 1;
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            step = 2;
            cost = 2;
        } else if (isLineBreak(c)) {
            cost = 2;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            step = 2;
        }
        if (used + cost > room) {
            break;
        }
        used += cost;
        i += step;
    }
    return text.left(i);
}

}  // namespace

qsizetype messageLength(const QString& text) {
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
            length += 2;
        } else if (isLineBreak(c)) {
            length += 2;
        } else if (c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()) {
            // the second half of one character
        } else {
            ++length;
        }
    }
    return length;
}

MessageField::MessageField(QWidget* parent, qsizetype limit)
    : QPlainTextEdit(parent), m_limit(limit) {
    connect(this, &QPlainTextEdit::textChanged, this, &MessageField::enforceLimit);
}

qsizetype MessageField::length() const {
    return messageLength(toPlainText());
}

void MessageField::clearUndoably() {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

qsizetype MessageField::room() const {
    // The selection counts as free because the new text replaces it: limit 120, length 118 and 5
    // selected leave 7. selectedText() separates paragraphs with U+2029, which costs 2 like the
    // "\n" of toPlainText().
    return m_limit - length() + messageLength(textCursor().selectedText());
}

void MessageField::keyPressEvent(QKeyEvent* event) {
    QString typed;
    // Return's own text is not printable and would miss the test below, so a break is measured as
    // "\n", which costs 2.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        typed = QStringLiteral("\n");
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        typed = event->text();
    }
    if (!typed.isEmpty() && messageLength(typed) > room()) {
        event->accept();  // refused, as a full field refuses a key
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageField::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    Q_EMIT keyReleased();
}

void MessageField::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && messageLength(commit) > room()) {
        // Only the commit string is shortened; the preedit text and replacement range pass on
        // unchanged.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(fitting(commit, room()), event->replacementStart(),
                            event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

bool MessageField::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void MessageField::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) {
        return;
    }
    const QString text = fitting(source->text(), room());
    if (text.isEmpty()) {
        return;
    }
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

void MessageField::enforceLimit() {
    if (m_trimming || length() <= m_limit) {
        return;
    }
    // Removing text emits textChanged and re-enters this method; the flag makes that inner call
    // return at once.
    m_trimming = true;
    const QString text = toPlainText();
    // An index into toPlainText() serves as a document position, since a paragraph break takes one
    // place in both.
    const qsizetype keep = fitting(text, m_limit).size();
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(keep));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_trimming = false;
}

}  // namespace textrel::ui
