/*
 * Walks UTF-8 text one character at a time and appends a form fit for display. Most printable
 * ASCII is copied at once; everything else goes through decodeUtf8At(), whose step length moves
 * the position on, past malformed parts too. Controls and malformed parts are then written as
 * their raw bytes in hex, invisible characters as their code point, and the rest unchanged.
 */
#include "core/text/shown_text.h"

#include <algorithm>
#include <iterator>

#include "core/text/cp1251.h"

namespace textrel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

struct Range {
    char32_t first;
    char32_t last;
};

// Unicode's Cf and Zs (but U+0020), with Zl and Zp, in order.
constexpr Range kInvisible[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool isInvisible(char32_t c) {
    // The ranges must stay sorted and disjoint: this finds the first one starting after c, so only
    // the one before it can hold c. U+200B stops at 0x2028 and falls within 0x2000 to 0x200F.
    const auto after = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), c,
                                        [](char32_t v, const Range& r) { return v < r.first; });
    return after != std::begin(kInvisible) && c <= std::prev(after)->last;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

void appendHexBytes(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would give a negative index into kHex.
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

void appendCodePoint(std::string& out, char32_t c) {
    const int digits = c > 0xFFFF ? 8 : 4;
    out += digits == 8 ? "\\U" : "\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 15];
    }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view utf8, const Escaping& how) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Tested before the next character is taken, so a text of exactly the limit ends without
        // the ellipsis.
        if (how.limit != 0 && characters == how.limit) {
            out += "…";
            return;
        }
        ++characters;
        const char c = utf8[i];
        // The common case, plain ASCII, without decoding.
        if (c >= 0x20 && c < 0x7F && c != '\\' && (c != '"' || !how.quotes)) {
            out += c;
            ++i;
            continue;
        }
        const Utf8Step step = decodeUtf8At(utf8, i);
        const std::string_view bytes = utf8.substr(i, step.length);
        i += step.length;
        if (!step.codePoint) {
            appendHexBytes(out, bytes);
            continue;
        }
        const char32_t point = *step.codePoint;
        if ((point == '\t' || point == '\n' || point == '\\') && how.listing) {
            out += c;
        } else if (point == '\\' || point == '"') {
            // A quote gets here only with how.quotes set; otherwise the ASCII branch has already
            // copied it.
            out += '\\';
            out += c;
        } else if (point == '\t') {
            out += "\\t";
        } else if (point == '\n') {
            out += "\\n";
        } else if (point == '\r') {
            out += "\\r";
        } else if (isControl(point)) {
            // U+009B, encoded as C2 9B, comes out as "\xC2\x9B".
            appendHexBytes(out, bytes);
        } else if (how.invisibles && isInvisible(point)) {
            appendCodePoint(out, point);
        } else {
            out += bytes;
        }
    }
}

std::string escapedText(std::string_view utf8, const Escaping& how) {
    std::string out;
    out.reserve(utf8.size());
    appendEscaped(out, utf8, how);
    return out;
}

}  // namespace textrel
