/*
 * Converts between QString and the core's byte strings, going through UTF-8 on the way to and from
 * Windows-1251.
 */
#include "ui/qt_text.h"

#include <QByteArray>
#include <QTextDocument>

#include "core/send/send_input.h"
#include "core/text/cp1251.h"

namespace textrel::ui {

std::string toCp1251(const QString& text) {
    return toCp1251(text, "?");
}

std::string toCp1251(const QString& text, std::string_view replacement) {
    // A named local, because the view passed on points into its bytes and must not outlive them.
    const QByteArray utf8 = text.toUtf8();
    return utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                        replacement);
}

QString fromCp1251(std::string_view cp1251) {
    return fromUtf8(cp1251ToUtf8(cp1251));
}

QString typedText(const QTextDocument& document) {
    QString text = document.toRawText();
    // Raw text ends a paragraph with U+2029 and marks a break inside one with U+2028; each becomes
    // one '\n', so the length is unchanged.
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

std::string wireText(const QString& typed) {
    const QByteArray utf8 = typed.toUtf8();
    // Qualified because this namespace's own wireText hides the core's.
    return textrel::wireText(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace textrel::ui
