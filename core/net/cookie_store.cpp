#include "core/net/cookie_store.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/system/system_library.h"
#include "core/text/ascii.h"
#include "core/tls/tls_boundary.h"

namespace textrel {

namespace {

using SystemClock = std::chrono::system_clock;

using ascii::equalsNoCase;
using ascii::isDigit;
using ascii::lowered;
using ascii::trimBlanks;

// A host name as cookies compare it: lower case, without the dot that ends
// a fully qualified name ("sms.example.kg." is "sms.example.kg").
std::string canonicalHost(std::string_view host) {
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return lowered(host);
}

bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), ascii::isControl);
}

// Splits at each separator that is not inside a quoted string.
std::vector<std::string_view> splitOutsideQuotes(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') {
            quoted = !quoted;
        } else if (s[i] == '\\' && quoted) {
            ++i;
        } else if (s[i] == separator && !quoted) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

std::vector<std::string_view> splitPlain(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

std::string unquote(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return std::string(s);
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// libpsl's list and its check, loaded at the first cookie that names a
// domain: linked, libpsl with the libidn2 and libunistring it brings was
// mapped and relocated at every start of either program.
struct PublicSuffixList {
    const psl_ctx_t* list = nullptr;
    decltype(psl_is_public_suffix2)* isPublicSuffix = nullptr;
};

const PublicSuffixList& publicSuffixList() {
    static const PublicSuffixList loaded = [] {
        PublicSuffixList psl;
        void* library = openSystemLibrary(TEXTREL_PSL_SONAME);
        const auto builtin = systemFunction<decltype(psl_builtin)>(library, "psl_builtin");
        psl.isPublicSuffix =
            systemFunction<decltype(psl_is_public_suffix2)>(library, "psl_is_public_suffix2");
        psl.list = builtin != nullptr ? builtin() : nullptr;
        return psl;
    }();
    return loaded;
}

// A domain under which unrelated owners have their hosts ("com.kg", "co.uk",
// "github.io"), from the list built into libpsl. A top-level name the list
// does not know counts as one.
bool isPublicSuffix(const std::string& domain) {
    const PublicSuffixList& psl = publicSuffixList();
    // Without the library or its list no domain can be trusted.
    return psl.list == nullptr || psl.isPublicSuffix == nullptr ||
           psl.isPublicSuffix(psl.list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

bool domainMatches(const std::string& host, std::string_view domain) {
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.' && !isAddressLiteral(host);
}

// RFC 6265's path-match: the path is the cookie path or lies under it.
bool pathMatches(std::string_view path, std::string_view cookiePath) {
    if (path == cookiePath)
        return true;
    return path.starts_with(cookiePath) &&
           (cookiePath.ends_with('/') || path[cookiePath.size()] == '/');
}

// The directory of the request path: "/cgi-bin" for "/cgi-bin/sms.pl".
std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    auto last = requestPath.rfind('/');
    if (last == 0)
        return "/";
    return std::string(requestPath.substr(0, last));
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isDateDelimiter(char c) {
    auto b = static_cast<unsigned char>(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x2F) || (b >= 0x3B && b <= 0x40) ||
           (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E);
}

// Reads 1 to maxDigits leading digits of a token that continues with a
// non-digit or ends; -1 when the token does not start so.
int leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits,
                  std::size_t* length = nullptr) {
    std::size_t n = 0;
    while (n < token.size() && isDigit(token[n]))
        ++n;
    if (n < minDigits || n > maxDigits)
        return -1;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 10 + (token[i] - '0');
    if (length)
        *length = n;
    return value;
}

bool parseTime(std::string_view token, int& h, int& m, int& s) {
    std::size_t len = 0;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        parts[i] = leadingNumber(token, 1, 2, &len);
        if (parts[i] < 0)
            return false;
        token.remove_prefix(len);
        if (i < 2) {
            if (token.empty() || token.front() != ':')
                return false;
            token.remove_prefix(1);
        }
    }
    h = parts[0];
    m = parts[1];
    s = parts[2];
    return true;
}

// The lenient cookie date algorithm of RFC 6265 (5.1.1), which also reads
// the Netscape and RFC 850 forms servers still send.
std::optional<SystemClock::time_point> parseCookieDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !isDateDelimiter(text[i]))
            ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty())
            continue;
        int h, m, s;
        if (!haveTime && parseTime(token, h, m, s)) {
            haveTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (int d = haveDay ? -1 : leadingNumber(token, 1, 2); d >= 0) {
            haveDay = true;
            day = d;
        } else if (!haveMonth && token.size() >= 3 &&
                   std::find(kMonths.begin(), kMonths.end(), lowered(token.substr(0, 3))) !=
                       kMonths.end()) {
            haveMonth = true;
            month = static_cast<int>(
                        std::find(kMonths.begin(), kMonths.end(), lowered(token.substr(0, 3))) -
                        kMonths.begin()) +
                    1;
        } else if (int y = haveYear ? -1 : leadingNumber(token, 2, 4); y >= 0) {
            haveYear = true;
            year = y;
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    if (year >= 0 && year <= 69)
        year += 2000;
    if (!haveTime || !haveDay || !haveMonth || !haveYear || year < 1601 || hour > 23 ||
        minute > 59 || second > 59 || day < 1)
        return std::nullopt;
    static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysIn[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    long long seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second;
    // The clock's range ends in 2262; dates past 2200 are as good as forever,
    // and any date before 1970 is long expired.
    constexpr long long kYear2200 = 7'258'118'400;
    return SystemClock::time_point(std::chrono::seconds(std::clamp(seconds, 0LL, kYear2200)));
}

// Max-Age: a number of seconds; zero or less means already expired.
std::optional<SystemClock::time_point> parseMaxAge(std::string_view text,
                                                   SystemClock::time_point now) {
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    if (negative)
        return SystemClock::time_point::min();
    // Beyond a century is as good as forever, and keeps the sum in range.
    constexpr long long kCentury = 100LL * 365 * 86400;
    long long seconds = 0;
    for (char c : digits)
        seconds = std::min(seconds * 10 + (c - '0'), kCentury);
    if (seconds == 0)
        return SystemClock::time_point::min();
    return now + std::chrono::seconds(seconds);
}

// What one Set-Cookie or Set-Cookie2 cookie said, before the checks.
struct Offer {
    std::string_view name;
    std::string_view value;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool secure = false;
    std::optional<SystemClock::time_point> expires;
    std::optional<SystemClock::time_point> maxAge;
    std::vector<std::uint16_t> ports;
    bool portRefused = false;
};

bool splitPair(std::string_view part, std::string_view& key, std::string_view& value) {
    auto eq = part.find('=');
    key = trimBlanks(part.substr(0, eq));
    value = eq == std::string_view::npos ? std::string_view() : trimBlanks(part.substr(eq + 1));
    return eq != std::string_view::npos;
}

void readPortList(Offer& offer, std::string_view value, bool given, std::uint16_t requestPort) {
    if (!given) {
        offer.ports = {requestPort};
        return;
    }
    const std::string list = unquote(value);
    for (std::string_view item : splitPlain(list, ',')) {
        item = trimBlanks(item);
        int port = leadingNumber(item, 1, 5);
        if (port <= 0 || port > 65535 || item.size() != std::to_string(port).size()) {
            offer.portRefused = true;
            return;
        }
        offer.ports.push_back(static_cast<std::uint16_t>(port));
    }
    if (std::find(offer.ports.begin(), offer.ports.end(), requestPort) == offer.ports.end())
        offer.portRefused = true;
}

// Reads "name=value; attr=value; ..." of one cookie. Set-Cookie2 attribute
// values may be quoted strings.
bool readOffer(std::string_view text, bool version2, const CookieOrigin& origin,
               SystemClock::time_point now, Offer& offer) {
    auto parts = version2 ? splitOutsideQuotes(text, ';') : splitPlain(text, ';');
    if (!splitPair(parts.front(), offer.name, offer.value))
        return false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view key, raw;
        bool given = splitPair(parts[i], key, raw);
        std::string value = version2 ? unquote(raw) : std::string(raw);
        if (equalsNoCase(key, "domain")) {
            std::string_view d = value;
            if (!d.empty() && d.front() == '.')
                d.remove_prefix(1);
            // A final dot stays, as RFC 6265 keeps it: such a domain then
            // matches no host, and the cookie is refused.
            if (!d.empty())
                offer.domain = lowered(d);
        } else if (equalsNoCase(key, "path")) {
            // The last Path counts, and an empty or relative one asks for
            // the default.
            if (!value.empty() && value.front() == '/')
                offer.path = value;
            else
                offer.path.reset();
        } else if (equalsNoCase(key, "secure")) {
            offer.secure = true;
        } else if (equalsNoCase(key, "max-age")) {
            if (auto t = parseMaxAge(value, now))
                offer.maxAge = t;
        } else if (equalsNoCase(key, "expires") && !version2) {
            if (auto t = parseCookieDate(value))
                offer.expires = t;
        } else if (equalsNoCase(key, "port") && version2) {
            readPortList(offer, raw, given, origin.port);
        }
    }
    return true;
}

// The cookie an offer makes for this origin, or nullopt when its Domain
// does not cover the request host.
std::optional<Cookie> makeCookie(const Offer& offer, const CookieOrigin& origin) {
    // A plain answer could otherwise plant a cookie that HTTPS posts carry.
    if (offer.secure && !origin.secure)
        return std::nullopt;
    Cookie cookie;
    cookie.name = offer.name;
    // Values are kept as sent; a quoted Set-Cookie2 value goes back quoted.
    cookie.value = offer.value;
    cookie.secure = offer.secure;
    // Max-Age wins over Expires whatever their order.
    cookie.expires = offer.maxAge ? offer.maxAge : offer.expires;
    cookie.ports = offer.ports;
    const std::string host = canonicalHost(origin.host);
    cookie.domain = host;
    if (offer.domain) {
        const std::string& domain = *offer.domain;
        // A bare top-level name would reach every host under it.
        if (domain.empty() || !domainMatches(host, domain) ||
            (domain.find('.') == std::string::npos && domain != host))
            return std::nullopt;
        if (isAddressLiteral(domain) || !isPublicSuffix(domain)) {
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (domain != host) {
            // A public suffix would let one site's cookies reach another's
            // hosts. A host that is itself one may name itself, and the
            // cookie then stays with that host alone.
            return std::nullopt;
        }
    }
    cookie.path = offer.path ? *offer.path : defaultPath(origin.path);
    return cookie;
}

}  // namespace

CookieStore::CookieStore(WallClock clock) : m_clock(std::move(clock)) {}

void CookieStore::setClock(WallClock clock) {
    m_clock = std::move(clock);
}

SystemClock::time_point CookieStore::now() const {
    return m_clock.now();
}

bool CookieStore::setCookie(const CookieOrigin& origin, std::string_view header) {
    Offer offer;
    if (!readOffer(header, false, origin, now(), offer))
        return false;
    auto cookie = makeCookie(offer, origin);
    return cookie && store(std::move(*cookie), origin.secure);
}

std::size_t CookieStore::setCookie2(const CookieOrigin& origin, std::string_view header) {
    std::size_t accepted = 0;
    for (std::string_view one : splitOutsideQuotes(header, ',')) {
        Offer offer;
        // Names starting with '$' are reserved for the request's attributes.
        if (!readOffer(one, true, origin, now(), offer) || offer.portRefused ||
            (!offer.name.empty() && offer.name.front() == '$'))
            continue;
        auto cookie = makeCookie(offer, origin);
        if (cookie && store(std::move(*cookie), origin.secure))
            ++accepted;
    }
    return accepted;
}

bool CookieStore::store(Cookie cookie, bool fromSecure) {
    if (cookie.name.empty() || hasControl(cookie.name) || hasControl(cookie.value) ||
        cookie.name.size() + cookie.value.size() > kCookieSizeLimit)
        return false;
    removeExpired();
    // RFC 6265bis, "leave Secure cookies alone": a plain answer, which anyone
    // on the way can write, never replaces, shadows or deletes a cookie of
    // the HTTPS session.
    if (!fromSecure && !cookie.secure &&
        std::any_of(m_cookies.begin(), m_cookies.end(), [&](const Cookie& c) {
            return c.secure && c.name == cookie.name &&
                   (domainMatches(c.domain, cookie.domain) ||
                    domainMatches(cookie.domain, c.domain)) &&
                   pathMatches(cookie.path, c.path);
        }))
        return false;
    auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie& c) {
        return c.domain == cookie.domain && c.path == cookie.path && c.name == cookie.name;
    });
    // An expired cookie is how a server deletes one.
    bool expired = cookie.expires && *cookie.expires <= now();
    if (same != m_cookies.end()) {
        if (expired) {
            m_cookies.erase(same);
            return false;
        }
        cookie.created = same->created;
        *same = std::move(cookie);
        return true;
    }
    if (expired)
        return false;
    cookie.created = ++m_arrivals;
    const std::string domain = cookie.domain;
    m_cookies.push_back(std::move(cookie));

    // Plain cookies make room first, so that a flood of them from plain
    // answers cannot push a Secure one out either.
    auto dropOldest = [this](auto&& belongs) {
        auto oldest = m_cookies.end();
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it)
            if (belongs(*it) &&
                (oldest == m_cookies.end() ||
                 std::pair(it->secure, it->created) < std::pair(oldest->secure, oldest->created)))
                oldest = it;
        if (oldest != m_cookies.end())
            m_cookies.erase(oldest);
    };
    auto inDomain = [&](const Cookie& c) { return c.domain == domain; };
    if (static_cast<std::size_t>(std::count_if(m_cookies.begin(), m_cookies.end(), inDomain)) >
        kDomainLimit)
        dropOldest(inDomain);
    if (m_cookies.size() > kTotalLimit)
        dropOldest([](const Cookie&) { return true; });
    return true;
}

void CookieStore::removeExpired() {
    const auto t = now();
    std::erase_if(m_cookies, [&](const Cookie& c) { return c.expires && *c.expires <= t; });
}

std::string CookieStore::cookieHeader(const CookieOrigin& origin) {
    removeExpired();
    const std::string host = canonicalHost(origin.host);
    const std::string_view path = origin.path.empty() ? std::string_view("/") : origin.path;
    std::vector<const Cookie*> due;
    for (const auto& c : m_cookies) {
        bool hostFits = c.hostOnly ? c.domain == host : domainMatches(host, c.domain);
        bool portFits = c.ports.empty() ||
                        std::find(c.ports.begin(), c.ports.end(), origin.port) != c.ports.end();
        if (hostFits && portFits && path.starts_with(c.path) && (origin.secure || !c.secure) &&
            !c.value.empty())
            due.push_back(&c);
    }
    std::stable_sort(due.begin(), due.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string header;
    for (const Cookie* c : due) {
        if (!header.empty())
            header += "; ";
        header += c->name;
        header += '=';
        header += c->value;
    }
    return header;
}

}  // namespace textrel
