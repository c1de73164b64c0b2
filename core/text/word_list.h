#pragma once

// A list in a Russian sentence: "a, b и c", "a или b".

#include <span>
#include <string>
#include <string_view>

namespace textrel {

// The items joined by ", ", the last two by `last` (" и ", " или ").
inline std::string wordList(std::span<const std::string> items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? last : std::string_view(", ");
        }
        text += items[i];
    }
    return text;
}

}  // namespace textrel
