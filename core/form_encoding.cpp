#include "core/form_encoding.h"

#include <algorithm>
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

// Writes the value's encoded form at `out`, which has room for three bytes
// per value byte and one to spare; returns the new end.
char* encodeInto(char* out, std::string_view value) {
    // Table lookups instead of a branch per byte: spaces come every few
    // characters and would defeat the branch predictor.
    for (const char c : value) {
        const Encoded& e = kTable[static_cast<unsigned char>(c)];
        std::memcpy(out, &e, sizeof e);
        out += e.size;
    }
    return out;
}

}  // namespace

std::string encodeFormValue(std::string_view value) {
    std::string out(value.size() * 3 + 1, '\0');
    out.resize(static_cast<std::size_t>(encodeInto(out.data(), value) - out.data()));
    return out;
}

std::string encodeFormBody(const std::vector<FormField>& fields) {
    // One buffer with room for the longest encoding, so that each byte is
    // written once and the body is never reallocated.
    std::size_t room = 1;
    for (const FormField& field : fields) {
        room += field.name.size() + 2 + field.value.size() * 3;
    }
    std::string body(room, '\0');
    char* const begin = body.data();
    char* end = begin;
    for (const FormField& field : fields) {
        if (end != begin) {
            *end++ = '&';
        }
        end = std::copy(field.name.begin(), field.name.end(), end);
        *end++ = '=';
        end = encodeInto(end, field.value);
    }
    while (end != begin && isBlank(end[-1])) {
        --end;
    }
    body.resize(static_cast<std::size_t>(end - begin));
    std::size_t blanks = 0;
    while (blanks < body.size() && isBlank(body[blanks])) {
        ++blanks;
    }
    body.erase(0, blanks);
    return body;
}

}  // namespace textrel
