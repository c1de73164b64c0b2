#pragma once

// The terminal's UTF-8 text as the core takes it.

#include <string>
#include <string_view>
#include <vector>

namespace textrel::cli {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The characters of well-formed UTF-8 text, each as its bytes.
std::vector<std::string_view> characters(std::string_view utf8);

// Every line break (LF, CR LF or a lone CR) as CR LF, as the windows store it.
std::string withCrLf(std::string_view text);
// Stored text for a terminal: CR LF and a lone CR as LF.
std::string withoutCrLf(std::string_view text);

}  // namespace textrel::cli
