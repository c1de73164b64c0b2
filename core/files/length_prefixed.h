#pragma once

#include <span>
#include <string>
#include <string_view>

namespace textrel {

// A length-prefixed text field: one length byte, then the field's capacity in
// character bytes, the text first and zeros after it. The span covers the
// whole field, so its capacity is its size less one (at most 255).

// Writes the text cut to the capacity and zeros the bytes after it.
void writeLengthPrefixed(std::span<char> field, std::string_view text);

// A length byte larger than the capacity is read as the capacity. The view
// points into the field.
std::string_view viewLengthPrefixed(std::span<const char> field);

inline std::string readLengthPrefixed(std::span<const char> field) {
    return std::string(viewLengthPrefixed(field));
}

// True when the length byte is zero.
inline bool isEmptyLengthPrefixed(std::span<const char> field) {
    return field[0] == 0;
}

}  // namespace textrel
