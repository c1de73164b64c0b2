#include "core/form_encoding.h"

#include <array>
#include <cstring>

namespace textrel {
namespace {

// A byte's encoded form, stored in four bytes so that a whole entry can be
// copied at once; only the first `size` bytes count.
struct Encoded {
    char text[3] = {};
    unsigned char size = 0;
};
static_assert(sizeof(Encoded) == 4);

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

constexpr std::array<Encoded, 256> makeTable() {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<Encoded, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        if (isEscaped(b)) {
            t[b] = {{'%', kHex[b >> 4], kHex[b & 0x0F]}, 3};
        } else {
            t[b] = {{static_cast<char>(b)}, 1};
        }
    }
    return t;
}

constexpr std::array<Encoded, 256> kTable = makeTable();

constexpr bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::string encodeFormValue(std::string_view value) {
    // Table lookups instead of a branch per byte: spaces come every few
    // characters and would defeat the branch predictor.
    std::string out(value.size() * 3 + 1, '\0');
    char* end = out.data();
    for (const char c : value) {
        const Encoded& e = kTable[static_cast<unsigned char>(c)];
        std::memcpy(end, &e, sizeof e);
        end += e.size;
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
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
