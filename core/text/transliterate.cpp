#include "core/text/transliterate.h"

#include <optional>
#include <string_view>

#include "core/text/byte_expansion.h"
#include "core/text/cp1251.h"

namespace textrel {
namespace {

// Byte to replacement, capital letters folded into their small ones.
constexpr ExpansionTable makeTable() {
    ExpansionTable t{};
    for (const char c : std::string_view(" !\"(),.:;=?")) {
        t[static_cast<unsigned char>(c)] = expansion(std::string_view(&c, 1));
    }
    // Latin "u" and "v" too: dropping them would mangle every English word.
    for (char c = 'a'; c <= 'z'; ++c) {
        t[static_cast<unsigned char>(c)] = expansion(std::string_view(&c, 1));
    }
    // Windows-1251 "а" (0xE0) to "я" (0xFF) in order.
    constexpr const char* cyrillic[32] = {
        "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "j",   "k", "l", "m", "n", "o",  "p",
        "r", "s", "t", "u", "f", "h", "c",  "ch", "sh", "sch", "'", "y", "'", "e", "ju", "ja"};
    for (unsigned i = 0; i < 32; ++i) {
        t[0xE0 + i] = expansion(cyrillic[i]);
    }
    t[0xB8] = expansion("e");  // ё
    // The letters the table knows in capital form: A-Z, А-Я and Ё.
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        t[c] = t[c + 0x20];
    }
    for (unsigned c = 0xC0; c <= 0xDF; ++c) {
        t[c] = t[c + 0x20];
    }
    t[0xA8] = t[0xB8];
    return t;
}

constexpr ExpansionTable kTable = makeTable();

}  // namespace

std::string Transliterate(std::string_view cp1251Message) {
    std::string out;
    appendExpanded(kTable, cp1251Message, out);
    return out;
}

std::string_view transliterationOf(char cp1251Char) {
    const ByteExpansion& e = kTable[static_cast<unsigned char>(cp1251Char)];
    return {e.text, e.size};
}

bool survivesTransliteration(char32_t codePoint) {
    const std::optional<char> c = codePointToCp1251(codePoint);
    return c && kTable[static_cast<unsigned char>(*c)].size != 0;
}

}  // namespace textrel
