#include "core/form_encoding.h"

#include <array>

namespace textrel {
namespace {

constexpr std::array<bool, 256> makeEscapedBytes() {
    std::array<bool, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        // 0x80 itself is copied, as the gateways have always received it; a
        // form decoder yields the same byte for it either way.
        t[b] = b < 0x21 || b > 0x80;
    }
    for (const char c : std::string_view(" #%*<>[]")) {
        t[static_cast<unsigned char>(c)] = true;
    }
    // A form decoder reads these as a field separator or a space, so left
    // alone they would split or change a value such as "+12345" or "12&a=b".
    for (const char c : std::string_view("&+;")) {
        t[static_cast<unsigned char>(c)] = true;
    }
    return t;
}

constexpr std::array<bool, 256> kEscaped = makeEscapedBytes();

constexpr bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::string encodeFormValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (kEscaped[b]) {
            const char escape[3] = {'%', kHex[b >> 4], kHex[b & 0x0F]};
            out.append(escape, 3);
        } else {
            out += c;
        }
    }
    return out;
}

std::string encodeFormBody(const std::vector<FormField>& fields) {
    std::string body;
    for (const FormField& field : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += field.name;
        body += '=';
        body += encodeFormValue(field.value);
    }
    std::string_view trimmed(body);
    while (!trimmed.empty() && isBlank(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && isBlank(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    return std::string(trimmed);
}

}  // namespace textrel
