#include "ui/message_preview.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <array>

#include "core/text/transliterate.h"
#include "ui/plain_text.h"
#include "ui/qt_text.h"

namespace textrel::ui {

namespace {

// The context of the preview's texts.
struct MessagePreview {
    Q_DECLARE_TR_FUNCTIONS(MessagePreview)
};

// The preview wraps the recipient's text at this width; it has no line
// breaks of its own.
constexpr qsizetype kToolTipWidth = 48;

const QColor kMarkColor(220, 0, 0);
// Faint: the line's end is not a character the user typed.
const QColor kLineBreakMarkColor(220, 0, 0, 110);
const QString kLineBreakMark = QString(QChar(0x21B5));  // ↵

// The answers for the Latin, Cyrillic and nearby code points, nearly all that
// is ever typed, looked up once: re-marking a field runs per keystroke.
constexpr char16_t kTabled = 0x500;
const std::array<bool, kTabled>& sentTable() {
    static const std::array<bool, kTabled> table = [] {
        std::array<bool, kTabled> t{};
        for (char16_t c = 0; c < kTabled; ++c) {
            t[c] = survivesTransliteration(c);
        }
        return t;
    }();
    return table;
}

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar::LineSeparator;
}

// How a dropped character is named in the list: itself, unless it cannot be
// seen on its own.
QString characterName(QStringView c) {
    if (isLineBreak(c.at(0))) {
        return MessagePreview::tr("перевод строки");
    }
    const char32_t cp =
        c.size() == 2 ? QChar::surrogateToUcs4(c.at(0), c.at(1)) : c.at(0).unicode();
    if (cp == 0x00A0) {
        return MessagePreview::tr("неразрывный пробел");
    }
    if (cp == U'\t') {
        return MessagePreview::tr("табуляция");
    }
    const QChar::Category category = QChar::category(cp);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing) {
        return QString(QChar(0x25CC)) + c.toString();  // on a dotted circle, as fonts show it
    }
    if (!QChar::isPrint(cp) || QChar::isSpace(cp)) {
        return QStringLiteral("U+") + QString::number(static_cast<uint>(cp), 16)
                                          .toUpper()
                                          .rightJustified(4, QLatin1Char('0'));
    }
    return c.toString();
}

// Lines of at most width characters, broken after a space where there is one;
// joined again they are the text.
QStringList wrapped(const QString& text, qsizetype width) {
    QStringList lines;
    qsizetype start = 0;
    while (text.size() - start > width) {
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), start + width - 1);
        const qsizetype end = space >= start ? space + 1 : start + width;
        lines.append(text.mid(start, end - start));
        start = end;
    }
    lines.append(text.mid(start));
    return lines;
}

// Paints the line-end marks over the field's own painting and fills in the
// tooltip when it is about to show, so that typing costs nothing for it.
class PreviewFilter : public QObject {
public:
    explicit PreviewFilter(QPlainTextEdit* field)
        : QObject(field), m_field(field), m_viewport(field->viewport()) {
        field->installEventFilter(this);
        m_viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_field && event->type() == QEvent::ToolTip) {
            // A tooltip asked for over the text comes here too, from the viewport.
            m_field->setToolTip(plainToolTip(previewToolTip(typedText(*m_field->document()))));
        } else if (watched == m_viewport && event->type() == QEvent::Paint && !m_painting) {
            m_painting = true;
            QCoreApplication::sendEvent(watched, event);  // the field paints its text
            m_painting = false;
            paintLineBreakMarks(static_cast<QPaintEvent*>(event)->rect());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void paintLineBreakMarks(const QRect& area) {
        const QList<int> positions = lineBreakPositions(*m_field->document());
        if (positions.isEmpty()) {
            return;
        }
        QPainter painter(m_viewport);
        painter.setFont(m_field->font());
        painter.setPen(kLineBreakMarkColor);
        const QFontMetrics metrics(m_field->font());
        QTextCursor cursor(m_field->document());
        for (const int position : positions) {
            cursor.setPosition(position);
            const QRect line = m_field->cursorRect(cursor);
            const QRect mark(line.right() + 2, line.top(),
                             metrics.horizontalAdvance(kLineBreakMark), line.height());
            if (mark.intersects(area)) {
                painter.drawText(QPoint(mark.left(), line.top() + metrics.ascent()),
                                 kLineBreakMark);
            }
        }
    }

    // Events keep coming while the field is destroyed; the viewport is
    // compared by its own pointer then, never asked of the field.
    QPlainTextEdit* m_field;
    QWidget* m_viewport;
    bool m_painting = false;
};

}  // namespace

std::string sentText(const QString& typed) {
    return Transliterate(wireText(typed));
}

TypedCharacter typedCharacterAt(QStringView text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.unicode() < kTabled) {
        return {1, sentTable()[c.unicode()]};
    }
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        return {2, survivesTransliteration(QChar::surrogateToUcs4(c, text.at(i + 1)))};
    }
    if (c.isSurrogate()) {
        // A lone half: whatever the conversion to UTF-8 makes of it on the way.
        return {1, !Transliterate(toCp1251(QString(c), "")).empty()};
    }
    return {1, survivesTransliteration(c.unicode())};
}

QString previewToolTip(const QString& typed) {
    if (typed.isEmpty()) {
        return {};
    }
    const std::string sent = sentText(typed);
    QStringList lines{MessagePreview::tr("Получатель увидит:")};
    if (sent.empty()) {
        lines.append(MessagePreview::tr("(пусто)"));
        lines.append(MessagePreview::tr("Сообщение будет отправлено пустым."));
    } else {
        lines.append(wrapped(QString::fromLatin1(sent.data(), static_cast<qsizetype>(sent.size())),
                             kToolTipWidth));
        // The Russian plural forms come from textrel_ru.qm.
        lines.append(
            MessagePreview::tr("Длина: %n знаков", nullptr, static_cast<int>(sent.size())));
    }

    qsizetype dropped = 0;
    QStringList names;
    for (qsizetype i = 0; i < typed.size();) {
        const TypedCharacter c = typedCharacterAt(typed, i);
        if (!c.sent) {
            ++dropped;
            const QString name = characterName(QStringView(typed).mid(i, c.size));
            if (!names.contains(name)) {
                names.append(name);
            }
        }
        i += c.size;
    }
    if (dropped > 0) {
        lines.append(
            MessagePreview::tr("Не уйдут %n знаков: %1", nullptr, static_cast<int>(dropped))
                .arg(names.join(QStringLiteral(", "))));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<int> lineBreakPositions(const QTextDocument& document) {
    QList<int> positions;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QChar::LineSeparator) {
                positions.append(block.position() + static_cast<int>(i));
            }
        }
        if (block.next().isValid()) {
            positions.append(block.position() + block.length() - 1);
        }
    }
    return positions;
}

DroppedCharacterHighlighter::DroppedCharacterHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document) {}

QTextCharFormat DroppedCharacterHighlighter::droppedFormat() {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(kMarkColor);
    return format;
}

void DroppedCharacterHighlighter::highlightBlock(const QString& text) {
    qsizetype run = -1;  // start of the dropped characters being passed
    qsizetype i = 0;
    while (i < text.size()) {
        const TypedCharacter c = typedCharacterAt(text, i);
        const bool marked = !c.sent && !isLineBreak(text.at(i));
        if (marked && run < 0) {
            run = i;
        } else if (!marked && run >= 0) {
            setFormat(static_cast<int>(run), static_cast<int>(i - run), m_dropped);
            run = -1;
        }
        i += c.size;
    }
    if (run >= 0) {
        setFormat(static_cast<int>(run), static_cast<int>(text.size() - run), m_dropped);
    }
}

void attachMessagePreview(QPlainTextEdit* field) {
    new DroppedCharacterHighlighter(field->document());
    new PreviewFilter(field);
}

}  // namespace textrel::ui
