#pragma once

#include <string>
#include <string_view>

// What every request the client writes has in common.
namespace textrel {

// The User-Agent of every request, the CONNECT included.
inline constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// A host as it stands in "Host", in CONNECT and in an absolute target: an
// IPv6 address literal in brackets.
inline std::string hostForUrl(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace textrel
