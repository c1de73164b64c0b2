#pragma once

// Where Qt's Unicode text meets the Windows-1251 text of the core.

#include <QString>
#include <string>
#include <string_view>

namespace textrel::ui {

// Characters outside Windows-1251 become '?'. Line breaks are kept as they are.
std::string toCp1251(const QString& text);
// The same, with each character outside Windows-1251 replaced by `replacement`
// (empty: dropped).
std::string toCp1251(const QString& text, std::string_view replacement);
QString fromCp1251(std::string_view cp1251);

// A multi-line field's text as the core stores it: each line break as CR LF.
QString withCrLf(const QString& text);
// Stored text for display: CR LF (and a lone CR) as a line break.
QString withoutCrLf(const QString& text);

}  // namespace textrel::ui
