#pragma once

// The texts the core and textrel-send show, in the user's language: GNU
// gettext, whose source texts are the Russian ones. Without a catalogue for
// the language (Russian, C, a language not translated) a text is its source,
// byte for byte. The program binds the catalogue at its start
// (core/system/translations.h). Header-only, so that the TLS plugin, which
// links no other room, translates its texts as the rest of the core does.

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef TEXTREL_TEXT_DOMAIN
#error "The build must name the texts' domain"
#endif

// Marks a text for the catalogue where it only stands in a table; _() turns
// it into the user's language where it is shown.
#define N_(text) text

namespace textrel {

inline constexpr const char* kTextDomain = TEXTREL_TEXT_DOMAIN;

// The text in the user's language. The catalogue's texts live as long as the
// process.
inline const char* _(const char* text) {
    return ::dgettext(kTextDomain, text);
}

// A text of a table, marked there with N_(): the same for a view.
inline std::string_view _(std::string_view text) {
    if (text.empty()) {
        return text;  // "" would give the catalogue's header
    }
    const std::string source(text);
    const char* translated = ::dgettext(kTextDomain, source.c_str());
    return translated == source.c_str() ? text : std::string_view(translated);
}

// The text with %1 to %9 replaced by the values, in one pass, so that a value
// holding "%2" stays as it is; whole sentences keep their word order in every
// language. Any other "%" stays as it is.
inline std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            const std::size_t index = static_cast<std::size_t>(next - '1');
            if (next >= '1' && next <= '9' && index < values.size()) {
                out += *(values.begin() + index);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace textrel
