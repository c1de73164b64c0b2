// An arbitrary gateways.conf, and the same bytes as a gateway variable: the
// rule never throws, an error is one printable line of UTF-8, an address
// taken reads back the same when written out again, and each gateway has a
// pause within the bounds.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/gateway_settings.h"
#include "core/text/cp1251.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::fuzz::require;

// Two gateways as the operator table names them.
constexpr textrel::GatewaySource kBuiltIn[] = {
    {"FONEX", "fonex", "TEXTREL_FONEX_HOST", "fonex.built.in"},
    {"MEGACOM", "megacom", "TEXTREL_MEGACOM_HOST", "megacom.built.in"},
};

void requirePrintable(const std::string& error) {
    require(textrel::isValidUtf8(error), "an error is valid UTF-8");
    for (const char c : error) {
        // Where char is signed, a UTF-8 byte such as 0xD0 would be negative and fail the check
        // against 0x20, so it is compared unsigned.
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7F, "an error holds no control character");
    }
}

void requireRoundTrip(const textrel::GatewayHost& host) {
    const bool ipv6 = host.host.find(':') != std::string::npos;
    const std::string address = std::string(host.https ? "https://" : "http://") +
                                (ipv6 ? "[" + host.host + "]" : host.host) + ":" +
                                std::to_string(host.port);
    const auto again = textrel::parseGatewayAddress(address);
    require(
        again && again->host == host.host && again->port == host.port && again->https == host.https,
        "an address taken reads back the same");
}

// Runs the settings rule on a made-up environment and a single made-up file. The lambdas hold
// views, not copies, so the caller's bytes must outlive the call.
textrel::GatewaySettings settingsFor(std::string_view variable, std::string_view file) {
    const textrel::EnvironmentLookup environment =
        [variable](std::string_view name) -> std::optional<std::string> {
        // A fixed home makes the path the rule builds predictable, so the reader below can match
        // it exactly.
        if (name == "HOME") {
            return "/h";
        }
        // An empty variable is reported as not set at all.
        if (name == "TEXTREL_MEGACOM_HOST" && !variable.empty()) {
            return std::string(variable);
        }
        return std::nullopt;
    };
    const textrel::SettingsFileReader reader = [file](const std::string& path) {
        textrel::SettingsFile read;
        if (path == "/h/.config/textrel/gateways.conf") {
            read.status = textrel::SettingsFile::Status::Read;
            read.text = std::string(file);
        }
        return read;
    };
    return textrel::readGatewaySettings(environment, reader, kBuiltIn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const textrel::GatewaySettings fromFile = settingsFor({}, bytes);
    requirePrintable(fromFile.error);
    // Hosts and pauses are checked only when there is no error.
    if (fromFile.error.empty()) {
        for (const textrel::GatewayHost& host : fromFile.hosts) {
            requireRoundTrip(host);
        }
        require(fromFile.delays.size() == std::size(kBuiltIn), "a pause per gateway");
        for (const auto delay : fromFile.delays) {
            require(delay.count() >= 0 && delay <= textrel::kMaxGatewayDelay,
                    "a pause within the bounds");
        }
    }

    // An environment value ends at its first NUL, so the bytes are cut there; with no NUL, find
    // gives npos and substr keeps everything.
    const std::string_view variable = bytes.substr(0, bytes.find('\0'));
    const textrel::GatewaySettings fromVariable = settingsFor(variable, {});
    requirePrintable(fromVariable.error);
    const auto parsed = textrel::parseGatewayAddress(variable);
    // An empty variable counts as unset and must give no error; otherwise the parser's own answer
    // on the same bytes decides.
    require(fromVariable.error.empty() == (variable.empty() || parsed.has_value()),
            "a variable is taken exactly when it is an address");
    if (parsed) {
        // Index 1 is MEGACOM in kBuiltIn, the gateway whose variable settingsFor() fills in.
        require(fromVariable.hosts.at(1).host == parsed->host, "the variable's host is taken");
        requireRoundTrip(*parsed);
    }
    return 0;
}
