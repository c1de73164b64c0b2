#pragma once

#include <array>
#include <string>
#include <string_view>

namespace textrel {

// What one input byte becomes: up to three bytes.
struct ByteExpansion {
    char text[3] = {};
    unsigned char size = 0;
};

using ExpansionTable = std::array<ByteExpansion, 256>;

constexpr ByteExpansion expansion(std::string_view text) {
    ByteExpansion e;
    for (char c : text.substr(0, sizeof e.text)) {
        e.text[e.size++] = c;
    }
    return e;
}

// Appends each input byte's expansion to out.
inline void appendExpanded(const ExpansionTable& table, std::string_view input, std::string& out) {
    out.reserve(out.size() + input.size());
    for (const char c : input) {
        const ByteExpansion& e = table[static_cast<unsigned char>(c)];
        out.append(e.text, e.size);
    }
}

}  // namespace textrel
