#include "core/text/form_encoding.h"

#include <algorithm>

#include "core/text/byte_expansion.h"

namespace textrel {
namespace {

constexpr bool isEscaped(unsigned b) {
    // 0x80 itself is copied, as the gateways have always received it; a form
    // decoder yields the same byte for it either way.
    if (b < 0x21 || b > 0x80) {
        return true;
    }
    // "&", "+" and ";" too: a form decoder reads them as a field separator or a
    // space, so a value such as "+12345" or "12&a=b" would arrive changed.
    return std::string_view("#%*<>[]&+;").find(static_cast<char>(b)) != std::string_view::npos;
}

constexpr ExpansionTable makeTable() {
    constexpr char kHex[] = "0123456789ABCDEF";
    ExpansionTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        if (isEscaped(b)) {
            t[b] = {{'%', kHex[b >> 4], kHex[b & 0x0F]}, 3};
        } else {
            t[b] = {{static_cast<char>(b)}, 1};
        }
    }
    return t;
}

// Table lookups instead of a branch per byte: spaces come every few
// characters and would defeat the branch predictor.
constexpr ExpansionTable kTable = makeTable();

// What the body's ends are stripped of: a space and every byte below it.
constexpr bool isSpaceOrBelow(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::string encodeFormValue(std::string_view value) {
    std::string out;
    appendExpanded(kTable, value, out);
    return out;
}

std::string encodeFormBody(const std::vector<FormField>& fields) {
    // Room for the longest encoding, so that the body is never reallocated.
    std::size_t room = 1;
    for (const FormField& field : fields) {
        room += field.name.size() + 2 + field.value.size() * 3;
    }
    std::string body;
    body.reserve(room);
    for (const FormField& field : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += field.name;
        body += '=';
        appendExpanded(kTable, field.value, body);
    }
    const auto last = std::find_if_not(body.rbegin(), body.rend(), isSpaceOrBelow);
    body.erase(last.base(), body.end());
    const auto first = std::find_if_not(body.begin(), body.end(), isSpaceOrBelow);
    body.erase(body.begin(), first);
    return body;
}

}  // namespace textrel
