/*
 * Keeps the table of operators and answers every question about them from its rows. A GatewayKind
 * is only a place in that table: operators() joins the built-in rows and a build's extra ones
 * once, and row() turns the place back into the row. The lists of sources and built-in hosts are
 * made in the same order, so one index serves them all. Codes lead to an operator through
 * operatorOfCode, while historyPrefix and ownerOfPrefix write and read the prefixes of the
 * history. The cached lists are not changed once built, so spans and references into them stay
 * valid.
 */
#include "core/send/operators.h"

#include <algorithm>
#include <stdexcept>

#include "core/settings/address_form.h"
#include "core/text/translate.h"
#include "core/text/word_list.h"

#if !defined(TEXTREL_DEFAULT_FONEX_HOST) || !defined(TEXTREL_DEFAULT_MEGACOM_HOST)
#error "The build must define TEXTREL_DEFAULT_FONEX_HOST and TEXTREL_DEFAULT_MEGACOM_HOST"
#endif

namespace textrel {
namespace {

// The trunk prefix the history writes before a code: "0543", "0555".
constexpr std::string_view kTrunkPrefix = "0";

constexpr std::string_view kFonexCodes[] = {"543"};
constexpr FormFieldRule kFonexForm[] = {
    {"dest", FieldValue::Number},
    {"smsbody", FieldValue::Message},
};

// In the order of the operator-code box; a send carries the code's place.
constexpr std::string_view kMegacomCodes[] = {"555", "550", "551", "552", "553",
                                              "554", "556", "557", "558", "559"};
// Hour and Minutes are cut by position from the send's time text when the form is filled; the
// Fixed fields send the text given here.
constexpr FormFieldRule kMegacomForm[] = {
    {"destCode", FieldValue::CodeNumber}, {"dest", FieldValue::Number},
    {"smska", FieldValue::Message},       {"trans", FieldValue::Fixed, "1"},
    {"time", FieldValue::Fixed, "0"},     {"hh", FieldValue::Hour},
    {"ii", FieldValue::Minutes},
};

// A row's place is its GatewayKind, so the order matters. Fields left out take the defaults of
// Operator: FONEX therefore has a code that is not chosen, counts a completed answer as a delivery
// and uses encodeFormBody.
constexpr Operator kRows[] = {
    {
        .name = "FONEX",
        .key = "fonex",
        .variable = "TEXTREL_FONEX_HOST",
        .builtInAddress = TEXTREL_DEFAULT_FONEX_HOST,
        .codes = kFonexCodes,
        .path = "/cgi-bin/sms.pl",
        .query = "sms=send",
        .form = kFonexForm,
    },
    {
        // Its gateway answers a taken message with a redirect, and its page
        // of a 2xx says that the message was not sent.
        .name = "MEGACOM",
        .key = "megacom",
        .variable = "TEXTREL_MEGACOM_HOST",
        .builtInAddress = TEXTREL_DEFAULT_MEGACOM_HOST,
        .codes = kMegacomCodes,
        .codeChosen = true,
        .path = "/our_services/send_sms",
        .form = kMegacomForm,
        .deliveredBy = DeliveredBy::Redirect,
        .silentDelivery = true,
    },
};

// Swapped rows would still compile otherwise, and post one operator's messages to the other's
// gateway.
static_assert(kRows[GatewayKind::Fonex.index()].key == "fonex" &&
                  kRows[GatewayKind::Megacom.index()].key == "megacom",
              "the named kinds are the rows' places");
// Stops the build on a malformed default address, which would otherwise show only when the program
// runs. It covers the rows above, not those of extraOperators().
static_assert(std::ranges::all_of(kRows,
                                  [](const Operator& row) {
                                      return address_form::isAddress(row.builtInAddress);
                                  }),
              "TEXTREL_FONEX_HOST and TEXTREL_MEGACOM_HOST must be https://host[:port], "
              "http://host[:port] or host[:port]");
// historyPrefix takes codes.front() when the code is not chosen, which an empty list would make
// undefined; ownerOfPrefix drops the code of such an operator, so a second one could not be told
// from the first.
static_assert(std::ranges::all_of(kRows,
                                  [](const Operator& row) {
                                      return row.codeChosen ? !row.codes.empty()
                                                            : row.codes.size() == 1;
                                  }),
              "an operator whose code is not chosen has one code");

}  // namespace

const Operator& GatewayKind::row() const {
    const std::span<const Operator> rows = operators();
    // A GatewayKind can be made from any number, so the place is checked at each use: with two
    // rows, 2 throws "unknown gateway 2".
    if (m_index >= rows.size()) {
        throw std::invalid_argument("unknown gateway " + std::to_string(m_index));
    }
    return rows[m_index];
}

// Joined on the first call, not at namespace scope, so a caller running during static
// initialisation still gets a finished table. The rows are copied but their texts and code lists
// are only views, so what an extra row points to must live as long as the program.
std::span<const Operator> operators() {
    static const std::vector<Operator> rows = [] {
        std::vector<Operator> all(std::begin(kRows), std::end(kRows));
        const std::span<const Operator> extra = extraOperators();
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }();
    return rows;
}

std::optional<GatewayKind> operatorByKey(std::string_view key) {
    const std::span<const Operator> rows = operators();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key == key) {
            return GatewayKind(i);
        }
    }
    return std::nullopt;
}

// The code is compared whole, without the leading "0". Should two rows share a code, the earlier
// row wins.
std::optional<GatewayKind> operatorOfCode(std::string_view code) {
    const std::span<const Operator> rows = operators();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::ranges::find(rows[i].codes, code) != rows[i].codes.end()) {
            return GatewayKind(i);
        }
    }
    return std::nullopt;
}

// For MEGACOM "555" gives "0555", and the text is taken as it is, without a check against the
// codes. For FONEX the text is ignored and the result is "0543".
std::string historyPrefix(GatewayKind gateway, std::string_view codeText) {
    const Operator& row = gateway.row();
    // Appended rather than "0" + text, which GCC 12 mistakes for an overlapping copy.
    std::string prefix(kTrunkPrefix);
    prefix += row.codeChosen ? codeText : row.codes.front();
    return prefix;
}

std::vector<std::string> historyPrefixes(GatewayKind gateway) {
    std::vector<std::string> prefixes;
    for (const std::string_view code : gateway.row().codes) {
        // The code is passed for every operator; historyPrefix ignores it where it is not chosen,
        // and there the list holds that one code anyway.
        prefixes.push_back(historyPrefix(gateway, code));
    }
    return prefixes;
}

// Undoes historyPrefix: "0555" gives MEGACOM and "555", "0543" gives FONEX and an empty code.
// "555" without the zero, or a zero before an unknown code, gives nullopt.
std::optional<PrefixOwner> ownerOfPrefix(std::string_view prefix) {
    if (!prefix.starts_with(kTrunkPrefix)) {
        return std::nullopt;
    }
    const std::string_view code = prefix.substr(kTrunkPrefix.size());
    const std::optional<GatewayKind> gateway = operatorOfCode(code);
    if (!gateway) {
        return std::nullopt;
    }
    return PrefixOwner{*gateway, gateway->row().codeChosen ? std::string(code) : std::string()};
}

std::string codeNumber(GatewayKind gateway, std::string_view code) {
    const std::span<const std::string_view> codes = gateway.row().codes;
    const auto found = std::ranges::find(codes, code);
    // Places count from 1, which leaves "0" free for an unknown code: for MEGACOM "555" gives "1"
    // and "550", at index 1, gives "2". Reordering the codes changes what is sent.
    return found == codes.end() ? "0" : std::to_string(found - codes.begin() + 1);
}

std::string codeList(GatewayKind gateway) {
    const std::span<const std::string_view> codes = gateway.row().codes;
    // TRANSLATORS: joins the last two of a list: "555 или 559".
    return wordList(std::vector<std::string>(codes.begin(), codes.end()), _(" или "));
}

std::string operatorNames(std::string_view each, std::string_view last) {
    std::vector<std::string> names;
    for (const Operator& row : operators()) {
        // `each` is put before the name as it is, so it has to bring its own space: "не " gives
        // "не FONEX".
        names.push_back(std::string(each) + std::string(row.name));
    }
    // TRANSLATORS: joins the last two of a list: "FONEX и MEGACOM".
    return wordList(names, last.empty() ? std::string_view(_(" и ")) : last);
}

std::string operatorKeys() {
    std::vector<std::string> keys;
    for (const Operator& row : operators()) {
        keys.emplace_back(row.key);
    }
    return wordList(keys, _(" и "));
}

// Cached because callers get a span, which needs storage that outlives the call. The order is that
// of operators().
std::span<const GatewaySource> gatewaySources() {
    static const std::vector<GatewaySource> sources = [] {
        std::vector<GatewaySource> all;
        for (const Operator& row : operators()) {
            all.push_back({row.name, row.key, row.variable, row.builtInAddress});
        }
        return all;
    }();
    return sources;
}

GatewayHosts builtInGatewayHosts() {
    GatewayHosts hosts;
    for (const Operator& row : operators()) {
        // One host for each row, in the table's order, because submitGatewayForm picks the host by
        // the gateway's index: hosts[1] is MEGACOM's.
        hosts.push_back(parseGatewayHost(row.builtInAddress));
    }
    return hosts;
}

GatewaySettings loadGatewayHosts() {
    return loadGatewaySettings(gatewaySources());
}

}  // namespace textrel
