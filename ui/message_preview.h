#pragma once

// What a message field will send, shown in the field itself: the characters
// that the transliteration drops are underlined as a spelling checker marks a
// word, a line break (always dropped) gets a faint mark at its line's end, and
// the tooltip tells what the recipient will see. The text is never touched.

#include <QList>
#include <QString>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <string>

#include "ui/qt_text.h"

class QPlainTextEdit;
class QTextDocument;

namespace textrel::ui {

// What the gateway's message field receives for a typed message, before form
// encoding; the conversions are those of a send.
std::string sentText(const QString& typed);

// The character that starts at index i of text: its size in UTF-16 units (a
// surrogate pair is one character) and whether any of it reaches the gateway.
struct TypedCharacter {
    qsizetype size = 1;
    bool sent = false;
};
TypedCharacter typedCharacterAt(QStringView text, qsizetype i);

// The tooltip of a field holding a typed message; empty for an empty message.
QString previewToolTip(const QString& typed);

// The document positions of the line breaks, each of which gets a mark.
QList<int> lineBreakPositions(const QTextDocument& document);

// Underlines every character that is not sent. A line break is left alone:
// it has no glyph to underline.
class DroppedCharacterHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit DroppedCharacterHighlighter(QTextDocument* document);

    static QTextCharFormat droppedFormat();

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat m_dropped = droppedFormat();
};

// Gives a message field the underline, the line-end marks and the tooltip.
void attachMessagePreview(QPlainTextEdit* field);

}  // namespace textrel::ui
