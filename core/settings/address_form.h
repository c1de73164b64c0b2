#pragma once

// The form of a gateway address, checked without converting anything: so
// that the build's defaults are checked when compiled, by the rule that
// parseGatewayAddress() (gateway_address.h) applies at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text/ascii.h"

namespace textrel::address_form {

struct Address {
    std::string_view host;
    std::uint16_t port = 80;
    bool https = false;
    bool international = false;  // a name with bytes beyond ASCII, still to convert
};

// A name in another script, as written: far more than its ASCII form may be.
constexpr std::size_t kWrittenNameLimit = 1024;

using ascii::isDigit;

constexpr bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name as DNS and /etc/hosts know it, or a dotted IPv4 address; "_" for
// the odd internal name. Nothing the request line or a header could choke on.
constexpr bool isNameByte(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

// Four decimal parts of 0 to 255 without leading zeros, as inet_pton takes them.
constexpr bool isDottedQuad(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && digits < 4 && isDigit(text[digits])) {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0')) {
            return false;
        }
        text.remove_prefix(digits);
        if (part < 3) {
            if (text.empty() || text[0] != '.') {
                return false;
            }
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

// Groups of one to four hex digits between colons, one "::" at most standing
// for the missing groups, and a dotted IPv4 tail counting as two groups.
constexpr bool isIpv6Literal(std::string_view text) {
    int groups = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        compressed = true;
        i = 2;
    } else if (text.starts_with(':')) {
        return false;
    }
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && end - i < 5 && isHexDigit(text[end])) {
            ++end;
        }
        if (end < text.size() && text[end] == '.') {
            if (!isDottedQuad(text.substr(i))) {
                return false;
            }
            groups += 2;
            break;
        }
        if (end == i || end - i > 4) {
            return false;
        }
        ++groups;
        if (end == text.size()) {
            break;
        }
        if (text[end] != ':') {
            return false;
        }
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            i = end + 2;
        } else if (end + 1 == text.size()) {
            return false;  // a lone colon at the end
        } else {
            i = end + 1;
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

// A host the resolver would read as a number: inet_aton takes "127.1",
// "2130706433", "0x7f.1" and the octal "010" as addresses of its own making.
// As a URL parser does, a last label of digits, or "0x" and hex digits, makes
// the whole host a number.
constexpr bool endsInNumber(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    const std::size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) {
        return false;
    }
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        last.remove_prefix(2);
        for (const char c : last) {
            if (!isHexDigit(c)) {
                return false;
            }
        }
        return true;
    }
    for (const char c : last) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// Decimal digits only, their value 1 to 65535 whatever the leading zeros, as
// RFC 3986 reads a port.
constexpr std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
        if (port > 65535) {
            return std::nullopt;
        }
    }
    if (port < 1) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// A name as it goes on the wire, or a dotted IPv4 address.
constexpr bool isWireName(std::string_view host) {
    // The longest name DNS allows.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const char c : host) {
        if (!isNameByte(c)) {
            return false;  // also every "/", "?", "#", "@" and blank
        }
    }
    // Only the dotted form means what it says.
    return !endsInNumber(host) || isDottedQuad(host);
}

constexpr std::optional<Address> splitAddress(std::string_view text) {
    Address result;
    if (ascii::startsWithNoCase(text, "https://")) {
        result.https = true;
        result.port = 443;
        text.remove_prefix(8);
    } else if (ascii::startsWithNoCase(text, "http://")) {
        text.remove_prefix(7);
    }
    std::string_view rest;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || !isIpv6Literal(text.substr(1, close - 1))) {
            return std::nullopt;
        }
        result.host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        result.host = text.substr(0, colon);
        for (const char c : result.host) {
            // Beyond ASCII: a name in another script, checked once converted.
            if (static_cast<unsigned char>(c) >= 0x80) {
                result.international = true;
            } else if (!isNameByte(c)) {
                return std::nullopt;  // also every "/", "?", "#", "@" and blank
            }
        }
        if (result.international ? result.host.size() > kWrittenNameLimit
                                 : !isWireName(result.host)) {
            return std::nullopt;
        }
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty()) {
        return result;
    }
    if (rest[0] != ':') {
        return std::nullopt;
    }
    const auto port = portNumber(rest.substr(1));
    if (!port) {
        return std::nullopt;
    }
    result.port = *port;
    return result;
}

// Whether the text has the form of an address: what a build's default must be.
constexpr bool isAddress(std::string_view text) {
    return splitAddress(text).has_value();
}

}  // namespace textrel::address_form
