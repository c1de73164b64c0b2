/*
 * Checks which cookies CookieStore takes from Set-Cookie and Set-Cookie2 values, and which it
 * returns for a request. The tests store from an origin built by at() or overHttps() and compare
 * the resulting Cookie header, so the order of cookies is checked along with their choice. Two
 * tables cover single rules and plain answers meeting Secure cookies; each row gets a new store,
 * so rows cannot affect each other. A clock moved by hand drives expiry, and loops that run past
 * the limits drive eviction. The last test watches when the public suffix library enters the
 * process.
 */
#include "core/net/cookie_store.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_support.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// The host lies one label below megacom.example, and the path has a directory of its own. The rows
// on parent domains and default paths rest on both.
const std::string kHost = "www.megacom.example";
const std::string kPath = "/our_services/send_sms";

CookieOrigin at(std::string host, std::string path = kPath, std::uint16_t port = 80) {
    return CookieOrigin{std::move(host), port, std::move(path)};
}

// The final `true` marks the origin as secure; at() leaves that member at its default. Port 443
// alone is not what these tests rely on to say HTTPS.
CookieOrigin overHttps(std::string host, std::string path = kPath) {
    return CookieOrigin{std::move(host), 443, std::move(path), true};
}

// `from` comes last and has a default, so a row names it only when the cookie is set by another
// origin than plain kHost. An empty `cookieHeader` means nothing is sent, whether the cookie was
// refused, deleted or merely does not match the request.
struct SetCase {
    const char* what;
    std::vector<std::string> setCookies;  // each stored from `from`
    CookieOrigin request;
    std::string cookieHeader;
    CookieOrigin from = at(kHost);
};

TEST(CookieStore, SetCookieAndTheCookieHeader) {
    const SetCase cases[] = {
        {"returned on the next request", {"sid=abc; Path=/"}, at(kHost), "sid=abc"},
        {"host names compare without case",
         {"sid=abc; Path=/"},
         at("WWW.Megacom.Example"),
         "sid=abc"},
        {"a host-only cookie stays with its host",
         {"sid=abc; Path=/"},
         at("sms.www.megacom.example"),
         ""},
        {"a parent domain covers its hosts",
         {"sid=abc; Domain=.megacom.example; Path=/"},
         at("sms.megacom.example"),
         "sid=abc"},
        {"a domain without the dot as well",
         {"sid=abc; Domain=MEGACOM.example; Path=/"},
         at("megacom.example"),
         "sid=abc"},
        {"another domain is refused",
         {"sid=abc; Domain=fonex.example; Path=/"},
         at("fonex.example"),
         ""},
        {"a bare top-level name is refused", {"sid=abc; Domain=example; Path=/"}, at(kHost), ""},
        {"a suffix that is not a label is refused",
         {"sid=abc; Domain=com.example; Path=/"},
         at(kHost),
         ""},
        {"a host's final dot is no difference",
         {"sid=abc; Path=/"},
         at("www.megacom.example."),
         "sid=abc"},
        {"nor to a host written with one naming its domain",
         {"sid=abc; Domain=.fonex.example; Path=/"},
         at("www.fonex.example"),
         "sid=abc",
         at("sms.fonex.example.")},
        {"a domain with a final dot matches no host and is refused",
         {"sid=abc; Domain=megacom.example.; Path=/"},
         at("sms.megacom.example"),
         ""},
        {"also from the host it names",
         {"sid=abc; Domain=home.example.org.; Path=/"},
         at("home.example.org"),
         ""},
        {"also from a host written with a final dot",
         {"sid=abc; Domain=.fonex.example.; Path=/"},
         at("sms.fonex.example."),
         "",
         at("sms.fonex.example.")},
        {"a bare top-level name with a final dot is refused",
         {"sid=abc; Domain=kg.; Path=/"},
         at("www.megacom.kg."),
         "",
         at("sms.fonex.kg.")},
        {"a bare top-level name with a leading dot is refused",
         {"sid=abc; Domain=.kg; Path=/"},
         at("www.megacom.kg"),
         "",
         at("sms.fonex.kg")},
        {"a public suffix is refused",
         {"sid=abc; Domain=com.kg; Path=/"},
         at("www.megacom.com.kg"),
         "",
         at("sms.fonex.com.kg")},
        {"a public suffix of two labels too",
         {"sid=abc; Domain=.co.uk; Path=/"},
         at("www.megacom.co.uk"),
         "",
         at("sms.fonex.co.uk")},
        {"a public suffix run by a company too",
         {"sid=abc; Domain=github.io; Path=/"},
         at("megacom.github.io"),
         "",
         at("fonex.github.io")},
        {"the domain just below a public suffix is taken",
         {"sid=abc; Domain=fonex.com.kg; Path=/"},
         at("www.fonex.com.kg"),
         "sid=abc",
         at("sms.fonex.com.kg")},
        {"a host that is a public suffix may name itself",
         {"sid=abc; Domain=github.io; Path=/"},
         at("github.io"),
         "sid=abc",
         at("GitHub.io.")},
        {"and the cookie stays with that host",
         {"sid=abc; Domain=github.io; Path=/"},
         at("megacom.github.io"),
         "",
         at("github.io")},
        {"longer paths first",
         {"a=1; Path=/", "b=2; Path=/our_services", "c=3; Path=/our_services/send_sms"},
         at(kHost),
         "c=3; b=2; a=1"},
        {"equal paths keep their order of arrival",
         {"z=1; Path=/", "a=2; Path=/"},
         at(kHost),
         "z=1; a=2"},
        {"a path that is no prefix is not sent", {"a=1; Path=/cgi-bin"}, at(kHost), ""},
        {"a path is a plain prefix", {"a=1; Path=/our"}, at(kHost), "a=1"},
        {"a path equal to the request's is sent",
         {"a=1; Path=/cgi-bin/sms.pl"},
         at(kHost, "/cgi-bin/sms.pl"),
         "a=1"},
        {"the default path is the request's directory",
         {"a=1"},
         at(kHost, "/our_services/x"),
         "a=1"},
        {"and only that directory", {"a=1"}, at(kHost, "/other"), ""},
        {"a path not starting with a slash takes the default",
         {"a=1; Path=our"},
         at(kHost, "/our_services/y"),
         "a=1"},
        {"the last Path counts", {"a=1; Path=/our_services; Path=/"}, at(kHost, "/other"), "a=1"},
        {"an empty last Path takes the default",
         {"a=1; Path=/dog; Path="},
         at(kHost, "/our_services/y"),
         "a=1"},
        {"a relative last Path takes the default",
         {"a=1; Path=/; Path=relative"},
         at(kHost, "/other"),
         ""},
        {"secure cookies are not sent", {"a=1; Path=/; Secure", "b=2; Path=/"}, at(kHost), "b=2"},
        {"a secure cookie from HTTPS goes back over HTTPS",
         {"a=1; Path=/; Secure", "b=2; Path=/"},
         overHttps(kHost),
         "a=1; b=2",
         overHttps(kHost)},
        {"and never over plain HTTP",
         {"a=1; Path=/; Secure", "b=2; Path=/"},
         at(kHost),
         "b=2",
         overHttps(kHost)},
        {"a secure cookie from plain HTTP is refused",
         {"a=1; Path=/; Secure", "b=2; Path=/"},
         overHttps(kHost),
         "b=2"},
        {"empty values are not sent", {"a=; Path=/", "b=2; Path=/"}, at(kHost), "b=2"},
        {"same domain, path and name replaces",
         {"a=1; Path=/", "a=2; Path=/", "b=3; Path=/"},
         at(kHost),
         "a=2; b=3"},
        {"a different path keeps both",
         {"a=1; Path=/", "a=2; Path=/our_services"},
         at(kHost),
         "a=2; a=1"},
        {"Max-Age 0 deletes",
         {"a=1; Path=/", "b=2; Path=/", "a=x; Path=/; Max-Age=0"},
         at(kHost),
         "b=2"},
        {"an Expires in the past deletes",
         {"a=1; Path=/", "a=x; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
         at(kHost),
         ""},
        {"a date beyond the clock's range is far off",
         {"a=1; Path=/; Expires=Fri, 31 Dec 9999 23:59:59 GMT"},
         at(kHost),
         "a=1"},
        {"a date before 1970 has long expired",
         {"a=1; Path=/; Expires=Mon, 01 Jan 1601 00:00:00 GMT"},
         at(kHost),
         ""},
        {"blanks around names and values go", {"  a =  1 ;path=/ "}, at(kHost), "a=1"},
        {"quotes of a value stay", {"a=\"q v\"; Path=/"}, at(kHost), "a=\"q v\""},
        {"no equals sign is no cookie", {"justaname; Path=/"}, at(kHost), ""},
        {"an empty name is refused", {"=v; Path=/"}, at(kHost), ""},
        {"a carriage return is refused", {"a=b\rX-Evil: 1; Path=/"}, at(kHost), ""},
        {"a control character in a name is refused",
         {std::string("a\x01=b; Path=/")},
         at(kHost),
         ""},
        {"a tab in a value is refused", {"a=b\tc; Path=/"}, at(kHost), ""},
        {"a NUL in a value is refused", {std::string("a=b\0c; Path=/", 13)}, at(kHost), ""},
        {"DEL is refused", {"a=b\x7F; Path=/"}, at(kHost), ""},
        {"a cookie too large is refused",
         {"a=" + std::string(CookieStore::kCookieSizeLimit, 'v') + "; Path=/"},
         at(kHost),
         ""},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        CookieStore store;
        // The result of setCookie() is ignored here, as the rows judge by the header alone. Order
        // matters: a later value may replace or delete an earlier one.
        for (const auto& header : c.setCookies)
            store.setCookie(c.from, header);
        EXPECT_EQ(store.cookieHeader(c.request), c.cookieHeader);
    }
}

// RFC 6265bis, "leave Secure cookies alone": anyone on the way can write a
// plain answer, so none may touch a cookie of the HTTPS session to the host.
TEST(CookieStore, APlainAnswerLeavesSecureCookiesAlone) {
    // One answer from the server. The text "Set-Cookie2" is a marker and not a cookie: the loop
    // below turns it into a setCookie2() call with a fixed value.
    struct Step {
        CookieOrigin from;
        std::string setCookie;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string overHttps;  // the Cookie header of an HTTPS request to kPath
    };
    // The usual first step: a Secure cookie for the whole host, set over HTTPS. Rows that need
    // another domain or path for it spell out their own.
    const Step secure{overHttps(kHost), "sid=secure; Path=/; Secure"};
    // A plain answer is refused when its cookie has the name of a Secure one, covers hosts in
    // common and has a path equal to or below the Secure one's. Here paths are compared by whole
    // segments: /our_services is not below /our, so that cookie is taken, although sending would
    // treat /our as its prefix. Where both cookies stay, the one with the longer path comes first,
    // which explains the two orders expected.
    const Case cases[] = {
        {"a plain cookie of the name does not replace it",
         {secure, {at(kHost), "sid=plain; Path=/"}},
         "sid=secure"},
        {"nor does Max-Age=0 delete it",
         {secure, {at(kHost), "sid=x; Path=/; Max-Age=0"}},
         "sid=secure"},
        {"nor an Expires in the past",
         {secure, {at(kHost), "sid=x; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
         "sid=secure"},
        {"nor does a longer path shadow it",
         {secure, {at(kHost), "sid=plain; Path=/our_services"}},
         "sid=secure"},
        {"nor a parent domain",
         {secure, {at(kHost), "sid=plain; Domain=megacom.example; Path=/"}},
         "sid=secure"},
        {"nor from a host under a Secure domain cookie",
         {{overHttps(kHost), "sid=secure; Domain=megacom.example; Path=/; Secure"},
          {at("sms.megacom.example"), "sid=plain; Domain=megacom.example; Path=/"}},
         "sid=secure"},
        {"nor through Set-Cookie2", {secure, {at(kHost), "Set-Cookie2"}}, "sid=secure"},
        {"another name is taken", {secure, {at(kHost), "other=1; Path=/"}}, "sid=secure; other=1"},
        {"a path that is not under the Secure one is taken",
         {{overHttps(kHost), "sid=secure; Path=/our_services; Secure"},
          {at(kHost), "sid=plain; Path=/"}},
         "sid=secure; sid=plain"},
        {"a path that only starts like it is taken",
         {{overHttps(kHost), "sid=secure; Path=/our; Secure"},
          {at(kHost), "sid=plain; Path=/our_services"}},
         "sid=plain; sid=secure"},
        {"an HTTPS answer may replace it",
         {secure, {overHttps(kHost), "sid=new; Path=/"}},
         "sid=new"},
        {"and delete it", {secure, {overHttps(kHost), "sid=x; Path=/; Max-Age=0"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CookieStore store;
        for (const Step& step : c.steps) {
            if (step.setCookie == "Set-Cookie2")
                store.setCookie2(step.from, "sid=plain; Version=1; Path=/");
            else
                store.setCookie(step.from, step.setCookie);
        }
        // The request goes over HTTPS, since a plain one would leave out the Secure cookie and
        // hide whether it survived.
        EXPECT_EQ(store.cookieHeader(overHttps(kHost)), c.overHttps);
    }
}

TEST(CookieStore, AnAddressHostTakesOnlyItsOwnAddress) {
    CookieStore store;
    EXPECT_TRUE(store.setCookie(at("127.0.0.1", "/"), "a=1; Domain=127.0.0.1"));
    EXPECT_FALSE(store.setCookie(at("127.0.0.1", "/"), "b=2; Domain=0.0.1"));
    EXPECT_EQ(store.cookieHeader(at("127.0.0.1", "/x")), "a=1");
}

// A clock the test moves by hand.
struct TestClock {
    SystemClock::time_point now = SystemClock::time_point(std::chrono::seconds(1'623'233'894));
    // The function reads `now` through `this` at each call, so moving the clock reaches a store
    // already built. The TestClock must therefore outlive the store and stay where it is.
    WallClock function() {
        return WallClock([this] { return now; });
    }
};

TEST(CookieStore, ExpiredCookiesAreRemovedBeforeEachRequest) {
    TestClock clock;  // 2021-06-09 10:18:14 UTC
    CookieStore store(clock.function());
    // Runs out at 10:19:14, sixty seconds after the start.
    store.setCookie(at(kHost), "age=1; Path=/; Max-Age=60");
    // Max-Age wins over Expires, in either order.
    store.setCookie(at(kHost), "both=1; Path=/; Max-Age=60; Expires=Wed, 09 Jun 2021 09:00:00 GMT");
    // The same moment, 10:19:00, in the three date forms HTTP knows. It lies 46 seconds after the
    // start, so a form that was not understood would show up as a cookie that stays.
    store.setCookie(at(kHost), "rfc1123=1; Path=/; Expires=Wed, 09 Jun 2021 10:19:00 GMT");
    store.setCookie(at(kHost), "rfc850=1; Path=/; Expires=Wednesday, 09-Jun-21 10:19:00 GMT");
    store.setCookie(at(kHost), "asctime=1; Path=/; Expires=Wed Jun  9 10:19:00 2021");
    store.setCookie(at(kHost), "later=1; Path=/; Expires=Thu, 10 Jun 2021 10:18:14 GMT");
    // An unreadable date counts as no date, so this cookie has no end and outlives the others.
    store.setCookie(at(kHost), "bad=1; Path=/; Expires=sometime soon");
    EXPECT_EQ(store.cookieHeader(at(kHost)),
              "age=1; both=1; rfc1123=1; rfc850=1; asctime=1; later=1; bad=1");

    // Now 10:19:04: past the three dates of 10:19:00, but ten seconds short of the two Max-Age
    // cookies.
    clock.now += 50s;
    EXPECT_EQ(store.cookieHeader(at(kHost)), "age=1; both=1; later=1; bad=1");
    // Now 10:19:24, ten seconds past the end of both Max-Age cookies.
    clock.now += 20s;
    EXPECT_EQ(store.cookieHeader(at(kHost)), "later=1; bad=1");
    // The size shows that building the header erased the expired cookies instead of just passing
    // over them.
    EXPECT_EQ(store.size(), 2u);
    // Moves past 10:18:14 of the next day, when `later` ends. This time removeExpired() is called
    // directly, without a request.
    clock.now += 24h;
    store.removeExpired();
    ASSERT_EQ(store.size(), 1u);  // no readable date: kept for the run
    EXPECT_EQ(store.cookies()[0].name, "bad");
}

TEST(CookieStore, SetCookie2) {
    TestClock clock;
    CookieStore store(clock.function());
    // The result counts the cookies taken. A comma separates cookies only outside quotes, so "x,
    // y" stays one value and the comma after Max-Age starts `b`.
    EXPECT_EQ(store.setCookie2(at(kHost),
                               "a=\"x, y\"; Version=\"1\"; Path=\"/our_services\"; "
                               "Domain=\".megacom.example\"; Max-Age=\"30\", "
                               "b=2; Version=1; Discard; Path=/"),
              2u);
    // A port list that leaves out the request's port refuses; a bare Port
    // ties the cookie to the request's port.
    EXPECT_EQ(store.setCookie2(at(kHost), "c=3; Version=1; Port=\"81,8080\"; Path=/"), 0u);
    EXPECT_EQ(store.setCookie2(at(kHost), "d=4; Version=1; Port=\"80,8080\"; Path=/"), 1u);
    EXPECT_EQ(store.setCookie2(at(kHost), "e=5; Version=1; Port; Path=/"), 1u);
    // Reserved names, and other domains, are refused.
    EXPECT_EQ(store.setCookie2(at(kHost), "$Version=1; Path=/"), 0u);
    EXPECT_EQ(store.setCookie2(at(kHost), "f=6; Version=1; Domain=fonex.example"), 0u);
    EXPECT_EQ(store.setCookie2(at(kHost), "g=\"a\rb\"; Version=1"), 0u);

    // Only `a` names a domain; the others belong to kHost alone. Its value goes back with the
    // quotes it came with.
    EXPECT_EQ(store.cookieHeader(at("sms.megacom.example")), "a=\"x, y\"");
    EXPECT_EQ(store.cookieHeader(at(kHost)), "a=\"x, y\"; b=2; d=4; e=5");
    // On port 8080 `d` still goes, as its list holds 8080, while `e` is tied to port 80 by its
    // bare Port. Cookies without a Port attribute ignore the port.
    EXPECT_EQ(store.cookieHeader(at(kHost, kPath, 8080)), "a=\"x, y\"; b=2; d=4");
    // One second past the Max-Age of `a`.
    clock.now += 31s;
    EXPECT_EQ(store.cookieHeader(at(kHost)), "b=2; d=4; e=5");
    // Max-Age 0 deletes.
    EXPECT_EQ(store.setCookie2(at(kHost), "b=gone; Version=1; Path=/; Max-Age=0"), 0u);
    // A deletion returns 0 just as a refusal does, so the header has to show that `b` is gone.
    EXPECT_EQ(store.cookieHeader(at(kHost)), "d=4; e=5");
}

TEST(CookieStore, SetCookie2TakesTheSameDomainAndPathRules) {
    CookieStore store;
    // The host has a final dot, and the path gives the default directory /cgi-bin that cookie `c`
    // falls back to.
    const CookieOrigin fonex = at("sms.fonex.kg.", "/cgi-bin/sms.pl");
    EXPECT_EQ(store.setCookie2(fonex, "a=1; Version=1; Domain=\"kg.\"; Path=/"), 0u);
    EXPECT_EQ(store.setCookie2(at("sms.fonex.com.kg"), "b=2; Version=1; Domain=.com.kg; Path=/"),
              0u);
    // The empty last Path overrides "/" and brings back the default. So `c` is valid for the whole
    // domain but only under /cgi-bin, which the last two checks tell apart.
    EXPECT_EQ(store.setCookie2(fonex, "c=3; Version=1; Domain=\".fonex.kg\"; Path=/; Path=\"\""),
              1u);
    // Refused although the host itself is written with a final dot: the dot is ignored in a host,
    // not in a Domain attribute.
    EXPECT_EQ(store.setCookie2(fonex, "d=4; Version=1; Domain=\".fonex.kg.\"; Path=/"), 0u);
    EXPECT_EQ(store.cookieHeader(at("www.megacom.kg", "/")), "");
    EXPECT_EQ(store.cookieHeader(at("www.megacom.com.kg", "/")), "");
    EXPECT_EQ(store.cookieHeader(at("www.fonex.kg", "/")), "");
    EXPECT_EQ(store.cookieHeader(at("www.fonex.kg", "/cgi-bin/other.pl")), "c=3");
}

TEST(CookieStore, KeepsAtMostFiftyPerDomainDroppingTheOldest) {
    CookieStore store;
    // With room for fifty, c0 to c9 are pushed out and c10 to c59 stay.
    for (int i = 0; i < 60; ++i)
        store.setCookie(at(kHost), "c" + std::to_string(i) + "=v; Path=/");
    store.setCookie(at("fonex.example"), "other=v; Path=/");
    // Replacing keeps a cookie's age, so c10 is still the oldest.
    store.setCookie(at(kHost), "c10=new; Path=/");
    store.setCookie(at(kHost), "c60=v; Path=/");
    // The extra one is the cookie of fonex.example, which has a count of its own and loses nothing
    // to the full domain.
    EXPECT_EQ(store.size(), CookieStore::kDomainLimit + 1);
    std::string header = store.cookieHeader(at(kHost));
    EXPECT_EQ(header.find("c10="), std::string::npos);
    EXPECT_EQ(header.find("c9="), std::string::npos);
    // rfind() from position 0 matches only at the start, so c11 must now be the oldest cookie
    // left.
    EXPECT_EQ(header.rfind("c11=v; ", 0), 0u);
    EXPECT_NE(header.find("c60=v"), std::string::npos);
    EXPECT_EQ(store.cookieHeader(at("fonex.example")), "other=v");
}

// Evicting is deleting too: plain answers that fill the domain's room push
// out their own oldest, never a Secure cookie.
TEST(CookieStore, PlainCookiesMakeRoomBeforeSecureOnes) {
    CookieStore store;
    EXPECT_TRUE(store.setCookie(overHttps(kHost), "sid=secure; Path=/; Secure"));
    // Far more than the domain may hold, so each further cookie forces an eviction while the
    // Secure one is the oldest of them.
    for (std::size_t i = 0; i < 2 * CookieStore::kTotalLimit; ++i)
        store.setCookie(at(kHost), "c" + std::to_string(i) + "=v; Path=/");
    EXPECT_EQ(store.size(), CookieStore::kDomainLimit);
    // With equal paths the order is that of arrival, so the Secure cookie leads if it survived.
    EXPECT_TRUE(store.cookieHeader(overHttps(kHost)).starts_with("sid=secure; ")) << store.size();
    // A new host each time keeps the domain limit out of play; now the total limit does the
    // evicting.
    for (std::size_t i = 0; i < 2 * CookieStore::kTotalLimit; ++i)
        store.setCookie(at("host" + std::to_string(i) + ".example"), "c=v; Path=/");
    EXPECT_EQ(store.size(), CookieStore::kTotalLimit);
    // No "; " is expected this time: the plain cookies of kHost are older than those just added
    // and may be gone, leaving the Secure one alone.
    EXPECT_TRUE(store.cookieHeader(overHttps(kHost)).starts_with("sid=secure")) << store.size();
}

TEST(CookieStore, KeepsABoundedNumberInAll) {
    CookieStore store;
    // Forty per host stays below the domain limit, so of the 400 cookies only the total limit can
    // drop some. The oldest go first, which empties h0 and spares h9.
    for (int host = 0; host < 10; ++host)
        for (int i = 0; i < 40; ++i)
            store.setCookie(at("h" + std::to_string(host) + ".example"),
                            "c" + std::to_string(i) + "=v; Path=/");
    EXPECT_EQ(store.size(), CookieStore::kTotalLimit);
    EXPECT_EQ(store.cookieHeader(at("h0.example")), "");
    EXPECT_NE(store.cookieHeader(at("h9.example")), "");
}

// RTLD_NOLOAD makes dlopen() a question: it returns a handle only if the library is already in the
// process and never loads it. That handle adds a reference, which dlclose() gives back without
// unloading the library others hold.
bool pslLoaded() {
    void* library = ::dlopen(TEXTREL_PSL_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) {
        ::dlclose(library);
    }
    return library != nullptr;
}

// libpsl is no part of a start: it comes at the first cookie that names a
// domain, and the public suffix is refused by it then as ever.
TEST(CookieStore, ThePublicSuffixListIsLoadedAtTheFirstCookieThatNamesADomain) {
    // The steps must keep this order, since once the library is in, the first two checks can no
    // longer pass. Each failure returns its own number, which the message below explains.
    const int status = test::runInChild([] {
        if (pslLoaded()) {
            return 1;
        }
        CookieStore store;
        if (!store.setCookie(at(kHost), "a=1; Path=/") || pslLoaded()) {
            return 2;
        }
        // Status 3 stands for two failures: the suffix was accepted, or it was refused without the
        // library being loaded.
        if (store.setCookie(at("www.megacom.com.kg"), "b=2; Domain=com.kg; Path=/") ||
            !pslLoaded()) {
            return 3;
        }
        // One label below the suffix com.kg, so the same host may name it. This shows that the
        // list is consulted and not every Domain refused.
        return store.setCookie(at("www.megacom.com.kg"), "c=3; Domain=megacom.com.kg; Path=/") ? 0
                                                                                               : 4;
    });
    EXPECT_EQ(status, 0) << "1: loaded at the start, 2: by a host-only cookie, 3: a public "
                            "suffix taken, 4: a domain below one refused";
}

}  // namespace
}  // namespace textrel
