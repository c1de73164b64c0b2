#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

// Appends each input byte's expansion to out: the size first, then the bytes,
// so the text grows once.
inline void appendExpanded(const ExpansionTable& table, std::string_view input, std::string& out) {
    std::size_t size = 0;
    for (const char c : input) {
        size += table[static_cast<unsigned char>(c)].size;
    }
    const std::size_t start = out.size();
    out.resize(start + size);
    char* end = out.data() + start;
    for (const char c : input) {
        const ByteExpansion& e = table[static_cast<unsigned char>(c)];
        end = std::copy_n(e.text, e.size, end);
    }
}

}  // namespace textrel
