#include "core/text/cp1251.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/text/byte_expansion.h"

namespace textrel {
namespace {

constexpr char32_t kUndefined = 0xFFFD;

// Code points of bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
constexpr std::array<char32_t, 64> kHighHalf = {
    0x0402,     0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC,     0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kUndefined, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0,     0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401,     0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0,     0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451,     0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

constexpr char32_t toUnicode(unsigned char b) {
    if (b < 0x80) {
        return b;
    }
    if (b >= 0xC0) {
        return char32_t{0x0410} + (b - 0xC0u);
    }
    return kHighHalf[b - 0x80u];
}

// Returns -1 for a code point outside the code page.
int fromUnicode(char32_t cp) {
    if (cp < 0x80) {
        return static_cast<int>(cp);
    }
    if (cp >= 0x0410 && cp <= 0x044F) {
        return static_cast<int>(0xC0 + (cp - 0x0410));
    }
    if (cp == kUndefined) {
        return -1;
    }
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        if (kHighHalf[i] == cp) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

constexpr std::array<unsigned char, 256> makeLowerTable() {
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        t[i] = static_cast<unsigned char>(i);
    }
    for (unsigned i = 'A'; i <= 'Z'; ++i) {
        t[i] = static_cast<unsigned char>(i + 0x20);
    }
    for (unsigned i = 0xC0; i <= 0xDF; ++i) {
        t[i] = static_cast<unsigned char>(i + 0x20);
    }
    // The letters outside the two alphabets, capital then small.
    constexpr unsigned char pairs[][2] = {
        {0xA8, 0xB8},  // Ё ё
        {0x80, 0x90},  // Ђ ђ
        {0x81, 0x83},  // Ѓ ѓ
        {0x8A, 0x9A},  // Љ љ
        {0x8C, 0x9C},  // Њ њ
        {0x8D, 0x9D},  // Ќ ќ
        {0x8E, 0x9E},  // Ћ ћ
        {0x8F, 0x9F},  // Џ џ
        {0xA1, 0xA2},  // Ў ў
        {0xA3, 0xBC},  // Ј ј
        {0xA5, 0xB4},  // Ґ ґ
        {0xAA, 0xBA},  // Є є
        {0xBD, 0xBE},  // Ѕ ѕ
        {0xB2, 0xB3},  // І і
        {0xAF, 0xBF},  // Ї ї
    };
    for (const auto& p : pairs) {
        t[p[0]] = p[1];
    }
    return t;
}

constexpr std::array<unsigned char, 256> kLower = makeLowerTable();

// Each byte's UTF-8 form: at most three bytes, for the code points up to U+FFFD.
constexpr ExpansionTable makeUtf8Table() {
    ExpansionTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp = toUnicode(static_cast<unsigned char>(b));
        ByteExpansion& e = table[b];
        if (cp < 0x80) {
            e.text[e.size++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            e.text[e.size++] = static_cast<char>(0xC0 | (cp >> 6));
            e.text[e.size++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            e.text[e.size++] = static_cast<char>(0xE0 | (cp >> 12));
            e.text[e.size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            e.text[e.size++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return table;
}

constexpr ExpansionTable kUtf8 = makeUtf8Table();

// The same as four bytes each, the length last, so that an entry is stored
// whole and the end moved by its length: one pass, no copy of a varying size.
constexpr Utf8Words makeUtf8Words() {
    Utf8Words words{};
    for (std::size_t b = 0; b < words.size(); ++b) {
        for (std::size_t k = 0; k < kUtf8[b].size; ++k) {
            words[b][k] = kUtf8[b].text[k];
        }
        words[b][3] = static_cast<char>(kUtf8[b].size);
    }
    return words;
}

constexpr Utf8Words kUtf8Words = makeUtf8Words();

}  // namespace

std::string utf8ToCp1251(std::string_view utf8) {
    return utf8ToCp1251(utf8, "?");
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Utf8Step decodeUtf8At(std::string_view utf8, std::size_t i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
        return {1, b};
    }
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0Fu;
        if (b == 0xE0) {
            lo = 0xA0;
        } else if (b == 0xED) {
            hi = 0x9F;
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07u;
        if (b == 0xF0) {
            lo = 0x90;
        } else if (b == 0xF4) {
            hi = 0x8F;
        }
    }
    std::size_t used = 1;
    if (len != 0) {
        while (used < len && i + used < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[i + used]);
            const bool ok = used == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) {
                break;
            }
            cp = (cp << 6) | (c & 0x3Fu);
            ++used;
        }
    }
    if (used != len) {
        return {used, std::nullopt};
    }
    return {used, cp};
}

bool isValidUtf8(std::string_view utf8) {
    // Every value of a card is checked: ASCII eight bytes at a time, and the
    // two-byte sequences of Cyrillic without a call.
    std::size_t i = 0;
    while (i < utf8.size()) {
        while (utf8.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, utf8.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) != 0) {
                break;
            }
            i += 8;
        }
        if (i == utf8.size()) {
            break;
        }
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        const Utf8Step step = decodeUtf8At(utf8, i);
        if (!step.codePoint) {
            return false;
        }
        i += step.length;
    }
    return true;
}

std::string utf8ToCp1251(std::string_view utf8, std::string_view replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Step step = decodeUtf8At(utf8, i);
        i += step.length;
        const int mapped = step.codePoint ? fromUnicode(*step.codePoint) : -1;
        if (mapped < 0) {
            out += replacement;
        } else {
            out += static_cast<char>(mapped);
        }
    }
    return out;
}

std::optional<char> codePointToCp1251(char32_t codePoint) {
    const int mapped = fromUnicode(codePoint);
    if (mapped < 0) {
        return std::nullopt;
    }
    return static_cast<char>(mapped);
}

std::string cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    appendCp1251AsUtf8(out, cp1251);
    return out;
}

void appendCp1251AsUtf8(std::string& out, std::string_view cp1251) {
    if (cp1251.empty()) {
        return;
    }
    // Three bytes a byte at most, and the fourth of the last entry stored.
    const std::size_t start = out.size();
    out.resize(start + 3 * cp1251.size() + 1);
    char* end = out.data() + start;
    for (const char c : cp1251) {
        const std::array<char, 4>& word = kUtf8Words[static_cast<unsigned char>(c)];
        std::memcpy(end, word.data(), word.size());
        end += word[3];
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

const Utf8Words& cp1251Utf8Words() {
    return kUtf8Words;
}

char toLowerCp1251(char c) {
    return static_cast<char>(kLower[static_cast<unsigned char>(c)]);
}

std::string toLowerCp1251(std::string_view cp1251) {
    std::string out(cp1251);
    for (char& c : out) {
        c = toLowerCp1251(c);
    }
    return out;
}

}  // namespace textrel
