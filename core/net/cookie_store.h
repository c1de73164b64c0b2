#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/wall_clock.h"

namespace textrel {

// Where a request goes, as far as cookies care.
struct CookieOrigin {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";  // the request target without its query
    bool secure = false;     // the request goes over HTTPS
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading or final dot
    std::string path;
    bool hostOnly = true;  // no Domain, or a public suffix naming the host: this host only
    bool secure = false;   // taken over HTTPS only, and sent back only over HTTPS
    std::optional<std::chrono::system_clock::time_point> expires;  // empty: for the run
    std::vector<std::uint16_t> ports;  // Set-Cookie2 "Port" list; empty: any port
    std::uint64_t created = 0;         // order of arrival; the oldest go first
};

// Cookies kept in memory for one run, from "Set-Cookie" (Netscape and RFC
// 6265 attributes) and "Set-Cookie2" (RFC 2965) answers.
//
// Host names and domains compare without case and without a final dot.
// Refused: a cookie whose Domain does not match the request host, is a bare
// top-level name or a public suffix ("co.uk", "github.io"; a host that is one
// may name itself, and such a cookie stays host-only); a cookie with an empty
// name; a Secure cookie from a plain HTTP answer; a plain answer's cookie that
// would replace, shadow or delete a Secure one (RFC 6265bis: the same name,
// domains that match either way, a path at or under the Secure one's); a name
// or value holding a control character, so that no answer can add a line to a
// later request; and a cookie over 4096 bytes.
//
// The last Path counts. Without one, or when it is empty or does not start
// with "/", a cookie takes the request path's directory ("/cgi-bin" for
// "/cgi-bin/sms.pl"). At most kDomainLimit cookies are kept per domain and
// kTotalLimit in all; the oldest make room, plain ones before Secure ones.
class CookieStore {
public:
    static constexpr std::size_t kDomainLimit = 50;
    static constexpr std::size_t kTotalLimit = 300;
    static constexpr std::size_t kCookieSizeLimit = 4096;

    explicit CookieStore(WallClock clock = {});

    void setClock(WallClock clock);

    // Takes one "Set-Cookie" value. False when the cookie was refused.
    bool setCookie(const CookieOrigin& origin, std::string_view header);
    // Takes one "Set-Cookie2" value, which may list several cookies separated
    // by commas. Returns how many were accepted.
    std::size_t setCookie2(const CookieOrigin& origin, std::string_view header);

    // Removes expired cookies, then returns the "Cookie" value for a request
    // (empty when none is due): name=value pairs joined by "; ", longer paths
    // first. Secure cookies are sent only to a secure origin; empty values are
    // left out.
    std::string cookieHeader(const CookieOrigin& origin);

    void removeExpired();
    void clear() { m_cookies.clear(); }

    const std::vector<Cookie>& cookies() const { return m_cookies; }
    std::size_t size() const { return m_cookies.size(); }

private:
    std::chrono::system_clock::time_point now() const;
    bool store(Cookie cookie, bool fromSecure);

    WallClock m_clock;
    std::vector<Cookie> m_cookies;
    std::uint64_t m_arrivals = 0;
};

}  // namespace textrel
