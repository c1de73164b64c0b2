#pragma once

#include <string>
#include <string_view>

namespace textrel {

// Turns a Windows-1251 message into lowercase Latin text by a fixed table;
// characters the table does not know are dropped. Never fails.
std::string Transliterate(std::string_view cp1251Message);

}  // namespace textrel
