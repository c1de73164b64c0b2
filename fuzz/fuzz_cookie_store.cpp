// Lines of "Set-Cookie" and "Set-Cookie2" values from a gateway, one a line;
// the first byte of a line picks the header, the origin, the request that
// follows and a step of the clock, and its top bit an answer over HTTPS. The
// store must stay bounded, never let a line end into a request, and never let
// a plain answer replace, delete or push out a Secure cookie.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/net/cookie_store.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::CookieOrigin;
using textrel::CookieStore;
using textrel::WallClock;
using textrel::fuzz::require;

const std::array<CookieOrigin, 4> kOrigins = {
    CookieOrigin{"www.megacom.example", 80, "/our_services/send_sms"},
    CookieOrigin{"sms.fonex.example", 80, "/cgi-bin/sms.pl"},
    CookieOrigin{"127.0.0.1", 8080, "/"},
    CookieOrigin{"MEGACOM.example", 81, "/our_services"},
};

// The Secure cookies, as what a plain answer may not change.
using Kept = std::tuple<std::string, std::string, std::string, std::string>;
std::vector<Kept> secureCookies(const CookieStore& store,
                                std::chrono::system_clock::time_point now) {
    std::vector<Kept> kept;
    for (const textrel::Cookie& c : store.cookies())
        if (c.secure && (!c.expires || *c.expires > now))
            kept.emplace_back(c.name, c.domain, c.path, c.value);
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 40));
    CookieStore store(WallClock([&] { return now; }));
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.empty())
            continue;
        const auto pick = static_cast<unsigned char>(line[0]);
        CookieOrigin origin = kOrigins[pick & 3];
        origin.secure = (pick & 0x80) != 0;
        now += std::chrono::seconds(pick >> 4);
        const std::vector<Kept> before = secureCookies(store, now);
        if (pick & 4)
            store.setCookie2(origin, line.substr(1));
        else
            store.setCookie(origin, line.substr(1));
        if (!origin.secure)
            require(secureCookies(store, now) == before,
                    "a plain answer leaves Secure cookies alone");
        require(store.size() <= CookieStore::kTotalLimit, "the store is bounded");
        const std::string header = store.cookieHeader(kOrigins[(pick >> 3) & 3]);
        require(header.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                "no line end or NUL reaches a request");
    }
    std::map<std::string, std::size_t> perDomain;
    for (const textrel::Cookie& c : store.cookies()) {
        require(!c.name.empty() && c.name.size() + c.value.size() <= CookieStore::kCookieSizeLimit,
                "every cookie kept is named and small");
        require(++perDomain[c.domain] <= CookieStore::kDomainLimit, "each domain is bounded");
    }
    return 0;
}
