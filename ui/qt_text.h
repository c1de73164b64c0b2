#pragma once

// Where Qt's Unicode text meets the Windows-1251 text of the core.

#include <QString>
#include <string>
#include <string_view>

class QTextDocument;

namespace textrel::ui {

// Characters outside Windows-1251 become '?'. Line breaks are kept as they are.
std::string toCp1251(const QString& text);
// The same, with each character outside Windows-1251 replaced by `replacement`
// (empty: dropped).
std::string toCp1251(const QString& text, std::string_view replacement);
QString fromCp1251(std::string_view cp1251);

// The message as a field holds it: each line break as '\n', a no-break space
// kept as one (plain-text export would turn it into a space).
QString typedText(const QTextDocument& document);

// A typed message as the core posts it: line breaks as CR LF, and what has no
// Windows-1251 form left out, since the transliteration has nothing for it.
std::string wireText(const QString& typed);

// The core's UTF-8 texts.
QString fromUtf8(std::string_view utf8);

}  // namespace textrel::ui
