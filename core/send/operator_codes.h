#pragma once

#include <array>
#include <string>
#include <string_view>

namespace textrel {

// The MEGACOM operator codes in the order the operator-code box lists them.
// A send carries the code's position, counted from 1, not the code itself.
inline constexpr std::array<std::string_view, 10> kMegacomCodes = {
    "555", "550", "551", "552", "553", "554", "556", "557", "558", "559"};

// The code number sent for a code shown, or "0" when it is none of them.
inline std::string megacomCodeNumber(std::string_view code) {
    for (std::size_t i = 0; i < kMegacomCodes.size(); ++i) {
        if (kMegacomCodes[i] == code) {
            return std::to_string(i + 1);
        }
    }
    return "0";
}

}  // namespace textrel
