/*
 * Packs text into fixed-size fields that start with a length byte and views it again in place, so
 * no terminator is needed.
 */
#include "core/files/length_prefixed.h"

#include <algorithm>
#include <cassert>

namespace textrel {

void writeLengthPrefixed(std::span<char> field, std::string_view text) {
    assert(!field.empty() && field.size() <= 256);
    const std::size_t length = std::min(text.size(), field.size() - 1);
    field[0] = static_cast<char>(static_cast<unsigned char>(length));
    const auto end = std::copy_n(text.begin(), length, field.begin() + 1);
    std::fill(end, field.end(), '\0');
}

std::string_view viewLengthPrefixed(std::span<const char> field) {
    assert(!field.empty());
    // Through unsigned char, a length above 127 stays positive where char is signed.
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(field[0]), field.size() - 1);
    return std::string_view(field.data() + 1, length);
}

}  // namespace textrel
