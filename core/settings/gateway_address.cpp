#include "core/settings/gateway_address.h"

#include <idn2.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/settings/address_form.h"
#include "core/system/system_library.h"
#include "core/text/ascii.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

using address_form::isWireName;
using address_form::splitAddress;

// What libidn2 refused in a name, for the user.
std::string idnFault(int rc) {
    std::string why;
    switch (rc) {
        case IDN2_ENCODING_ERROR:
        case IDN2_ICONV_FAIL:
        case IDN2_NFC:
            why = _("оно не в UTF-8");
            break;
        case IDN2_TOO_BIG_LABEL:
        case IDN2_PUNYCODE_BIG_OUTPUT:
            why = _("часть имени в этом виде длиннее 63 знаков");
            break;
        case IDN2_TOO_BIG_DOMAIN:
            why = _("имя в этом виде длиннее 253 знаков");
            break;
        case IDN2_DISALLOWED:
        case IDN2_UNASSIGNED:
        case IDN2_CONTEXTJ:
        case IDN2_CONTEXTO:
        case IDN2_CONTEXTJ_NO_RULE:
        case IDN2_CONTEXTO_NO_RULE:
            why = _("в нём есть знак, которого не бывает в именах узлов");
            break;
        default:
            why = _("оно не по правилам IDNA");
            break;
    }
    return fill(_("имя узла не переводится в вид для DNS (IDNA): %1"), {why});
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
        fault = _("имя узла не переводится в вид для DNS (IDNA): нет библиотеки libidn2");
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

}  // namespace textrel
