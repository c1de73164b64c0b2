#include "core/settings/gateway_address.h"

#include <idn2.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/system/system_library.h"
#include "core/text/ascii.h"

#if !defined(TEXTREL_DEFAULT_FONEX_HOST) || !defined(TEXTREL_DEFAULT_MEGACOM_HOST)
#error "The build must define TEXTREL_DEFAULT_FONEX_HOST and TEXTREL_DEFAULT_MEGACOM_HOST"
#endif

namespace textrel {
namespace {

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

static_assert(splitAddress(TEXTREL_DEFAULT_FONEX_HOST).has_value(),
              "TEXTREL_FONEX_HOST must be https://host[:port], http://host[:port] or host[:port]");
static_assert(
    splitAddress(TEXTREL_DEFAULT_MEGACOM_HOST).has_value(),
    "TEXTREL_MEGACOM_HOST must be https://host[:port], http://host[:port] or host[:port]");

// What libidn2 refused in a name, for the user.
std::string idnFault(int rc) {
    std::string why;
    switch (rc) {
        case IDN2_ENCODING_ERROR:
        case IDN2_ICONV_FAIL:
        case IDN2_NFC:
            why = "оно не в UTF-8";
            break;
        case IDN2_TOO_BIG_LABEL:
        case IDN2_PUNYCODE_BIG_OUTPUT:
            why = "часть имени в этом виде длиннее 63 знаков";
            break;
        case IDN2_TOO_BIG_DOMAIN:
            why = "имя в этом виде длиннее 253 знаков";
            break;
        case IDN2_DISALLOWED:
        case IDN2_UNASSIGNED:
        case IDN2_CONTEXTJ:
        case IDN2_CONTEXTO:
        case IDN2_CONTEXTJ_NO_RULE:
        case IDN2_CONTEXTO_NO_RULE:
            why = "в нём есть знак, которого не бывает в именах узлов";
            break;
        default:
            why = "оно не по правилам IDNA";
            break;
    }
    return "имя узла не переводится в вид для DNS (IDNA): " + why;
}

// libidn2, loaded at the first name beyond ASCII: the built-in and most
// set addresses are ASCII, and linked it was mapped at every start.
struct Idn2 {
    decltype(idn2_to_ascii_8z)* toAscii = nullptr;
    decltype(idn2_free)* free = nullptr;
};

const Idn2& idn2() {
    static const Idn2 loaded = [] {
        void* library = openSystemLibrary(TEXTREL_IDN2_SONAME);
        Idn2 idn;
        idn.toAscii = systemFunction<decltype(idn2_to_ascii_8z)>(library, "idn2_to_ascii_8z");
        idn.free = systemFunction<decltype(idn2_free)>(library, "idn2_free");
        return idn;
    }();
    return loaded;
}

// A name in UTF-8 in its ASCII form, as curl takes one: UTS #46
// non-transitional (so "ß" stays itself), else transitional for what only
// IDNA 2003 reads; nullopt with the fault otherwise.
std::optional<std::string> asciiName(const std::string& written, std::string& fault) {
    const Idn2& idn = idn2();
    if (idn.toAscii == nullptr || idn.free == nullptr) {
        fault = "имя узла не переводится в вид для DNS (IDNA): нет библиотеки libidn2";
        return std::nullopt;
    }
    char* converted = nullptr;
    int rc = idn.toAscii(written.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) {
        idn.free(converted);
        converted = nullptr;
        rc = idn.toAscii(written.c_str(), &converted, IDN2_TRANSITIONAL);
    }
    const std::unique_ptr<char, decltype(idn2_free)*> owned(converted, idn.free);
    if (rc != IDN2_OK || converted == nullptr) {
        fault = idnFault(rc);
        return std::nullopt;
    }
    return std::string(converted);
}

}  // namespace

std::optional<GatewayHost> parseGatewayAddress(std::string_view address, std::string& fault) {
    fault.clear();
    const auto parsed = splitAddress(address);
    if (!parsed) {
        return std::nullopt;
    }
    GatewayHost host;
    host.host = std::string(parsed->host);
    host.port = parsed->port;
    host.https = parsed->https;
    if (parsed->international) {
        std::optional<std::string> ascii = asciiName(host.host, fault);
        // What the conversion made must be a name as any other: no blank,
        // no colon, no number of the resolver's reading.
        if (!ascii || !isWireName(*ascii)) {
            return std::nullopt;
        }
        host.shown = std::move(host.host);
        host.host = std::move(*ascii);
    }
    return host;
}

std::optional<GatewayHost> parseGatewayAddress(std::string_view address) {
    std::string fault;
    return parseGatewayAddress(address, fault);
}

GatewayHost parseGatewayHost(std::string_view setting) {
    auto parsed = parseGatewayAddress(setting);
    if (!parsed) {
        throw std::invalid_argument("invalid gateway address: " + std::string(setting));
    }
    return std::move(*parsed);
}

bool isPlaceholderHost(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    constexpr std::string_view kDomain = "example";
    return host.size() >= kDomain.size() &&
           ascii::equalsNoCase(host.substr(host.size() - kDomain.size()), kDomain) &&
           (host.size() == kDomain.size() || host[host.size() - kDomain.size() - 1] == '.');
}

GatewayHosts builtInGatewayHosts() {
    return {parseGatewayHost(TEXTREL_DEFAULT_FONEX_HOST),
            parseGatewayHost(TEXTREL_DEFAULT_MEGACOM_HOST)};
}

}  // namespace textrel
