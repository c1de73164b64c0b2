#pragma once

#include <QPlainTextEdit>

namespace textrel::ui {

// Length of a message as it is sent and stored: a line break counts two
// characters (carriage return and line feed).
qsizetype messageLength(const QString& text);

// A multi-line message field that never holds more than its limit: typed text
// that does not fit is refused, pasted or dropped text is cut to what fits.
class MessageField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MessageField(QWidget* parent = nullptr, qsizetype limit = 120);

    qsizetype limit() const { return m_limit; }
    // The whole text counted as messageLength() counts it.
    qsizetype length() const;
    // Empties the field as one edit, which Undo brings back; clear() would
    // forget the undo history.
    void clearUndoably();

Q_SIGNALS:
    void keyReleased();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Room left for new text when the selection is replaced by it.
    qsizetype room() const;
    // Trims text that arrived another way (for example through setPlainText).
    void enforceLimit();

    qsizetype m_limit;
    bool m_trimming = false;
};

}  // namespace textrel::ui
