#pragma once

// The terminal's UTF-8 text as the core takes it.

#include <string>
#include <string_view>
#include <vector>

namespace textrel::cli {

// The characters of UTF-8 text, each as its bytes (an ill-formed part as one).
std::vector<std::string_view> characters(std::string_view utf8);

// Every line break (LF, CR LF or a lone CR) as CR LF, as the windows store it.
std::string withCrLf(std::string_view text);
// Stored text for a terminal: CR LF and a lone CR as LF.
std::string withoutCrLf(std::string_view text);

}  // namespace textrel::cli
