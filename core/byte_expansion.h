#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace textrel {

// What one input byte becomes: up to three bytes, kept in four so that an
// entry is copied whole and the end moved by its size, without a branch per
// byte.
struct ByteExpansion {
    char text[3] = {};
    unsigned char size = 0;
};
static_assert(sizeof(ByteExpansion) == 4);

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
    const std::size_t start = out.size();
    // One spare byte: the last entry is copied whole.
    out.resize(start + input.size() * sizeof(ByteExpansion::text) + 1);
    char* end = out.data() + start;
    for (const char c : input) {
        const ByteExpansion& e = table[static_cast<unsigned char>(c)];
        std::memcpy(end, &e, sizeof e);
        end += e.size;
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace textrel
