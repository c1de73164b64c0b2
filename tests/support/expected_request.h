#pragma once

// The bytes of one post, and of the CONNECT that opens a tunnel for it, as
// the client must write them, header by header in the one order, for
// comparing with what a server or a proxy received.

#include <string>
#include <string_view>

namespace textrel::test {

// Every request's, the CONNECT's included.
inline constexpr std::string_view kUserAgentLine =
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

struct RequestParts {
    std::string target = "/cgi-bin/sms.pl?sms=send";  // or the absolute form, through a proxy
    std::string host = {};                            // the "Host" value
    std::string body = {};
    // "Proxy-Connection: keep-alive" after "Content-Length" instead of
    // "Connection: keep-alive" first: a proxied post before any direct one.
    bool proxyConnection = false;
    // Lines after "User-Agent" (credentials, a cookie), each ending in CR LF.
    std::string moreLines = {};
};

inline std::string expectedRequest(const RequestParts& parts) {
    std::string request = "POST " + parts.target + " HTTP/1.0\r\n";
    if (!parts.proxyConnection) {
        request += "Connection: keep-alive\r\n";
    }
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(parts.body.size()) + "\r\n";
    if (parts.proxyConnection) {
        request += "Proxy-Connection: keep-alive\r\n";
    }
    request += "Host: " + parts.host + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += kUserAgentLine;
    request += parts.moreLines;
    request += "\r\n";
    request += parts.body;
    return request;
}

// The CONNECT for a tunnel to authority, "host:port" with the port always
// written; credentials: the Basic ones, base64, when the proxy is to get them.
inline std::string expectedConnect(const std::string& authority,
                                   const std::string& credentials = {}) {
    std::string request = "CONNECT " + authority + " HTTP/1.0\r\n";
    request += "Host: " + authority + "\r\n";
    request += kUserAgentLine;
    if (!credentials.empty()) {
        request += "Proxy-Authorization: Basic " + credentials + "\r\n";
    }
    request += "\r\n";
    return request;
}

}  // namespace textrel::test
