#include "core/transliterate.h"

#include <array>
#include <cstring>
#include <string_view>

namespace textrel {
namespace {

struct Replacement {
    char text[3] = {};
    unsigned char size = 0;
};
static_assert(sizeof(Replacement) == 4);

constexpr Replacement make(const char* text) {
    Replacement r;
    while (text[r.size] != '\0') {
        r.text[r.size] = text[r.size];
        ++r.size;
    }
    return r;
}

// Byte to replacement, capital letters folded into their small ones.
constexpr std::array<Replacement, 256> makeTable() {
    std::array<Replacement, 256> t{};
    for (const char c : std::string_view(" !\"(),.:;=?")) {
        const char text[2] = {c, '\0'};
        t[static_cast<unsigned char>(c)] = make(text);
    }
    // Latin "u" and "v" too: dropping them would mangle every English word.
    for (unsigned char c = 'a'; c <= 'z'; ++c) {
        const char text[2] = {static_cast<char>(c), '\0'};
        t[c] = make(text);
    }
    // Windows-1251 "а" (0xE0) to "я" (0xFF) in order.
    constexpr const char* cyrillic[32] = {
        "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "j",   "k", "l", "m", "n", "o",  "p",
        "r", "s", "t", "u", "f", "h", "c",  "ch", "sh", "sch", "'", "y", "'", "e", "ju", "ja"};
    for (unsigned i = 0; i < 32; ++i) {
        t[0xE0 + i] = make(cyrillic[i]);
    }
    t[0xB8] = make("e");  // ё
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

constexpr std::array<Replacement, 256> kTable = makeTable();

}  // namespace

std::string Transliterate(std::string_view cp1251Message) {
    // Every replacement is stored as four bytes and the end moved by its size,
    // so the buffer holds three bytes per input byte and one to spare.
    std::string out(cp1251Message.size() * 3 + 1, '\0');
    char* end = out.data();
    for (const char c : cp1251Message) {
        const Replacement& r = kTable[static_cast<unsigned char>(c)];
        std::memcpy(end, &r, sizeof r);
        end += r.size;
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace textrel
