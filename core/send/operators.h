#pragma once

// Everything Textrel knows of an operator, in one row of one table: its name,
// its numbers, its gateway's settings, its form, how its gateway's answer
// tells a delivery, and what the window says of one. Everything else asks
// the rows.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/gateway_settings.h"
#include "core/text/form_encoding.h"

namespace textrel {

struct Operator;

// An operator, by its row's place in operators(). The windows' two have
// names; a build may add rows after them.
class GatewayKind {
public:
    static const GatewayKind Fonex;
    static const GatewayKind Megacom;

    constexpr GatewayKind() = default;
    constexpr explicit GatewayKind(std::size_t index) : m_index(index) {}

    constexpr std::size_t index() const { return m_index; }
    // Its row; throws std::invalid_argument for a place past the table.
    const Operator& row() const;

    constexpr bool operator==(const GatewayKind&) const = default;

private:
    std::size_t m_index = 0;
};

inline constexpr GatewayKind GatewayKind::Fonex{0};
inline constexpr GatewayKind GatewayKind::Megacom{1};

// What a field of a gateway's form holds.
enum class FieldValue {
    Number,      // the subscriber number
    Message,     // Transliterate of the message
    CodeNumber,  // the chosen code's place among the operator's codes, from 1
    Hour,        // characters 1 and 2 of the time text
    Minutes,     // characters 4 and 5 of the time text
    Fixed,       // the field's own text
};

struct FormFieldRule {
    std::string_view name;
    FieldValue value = FieldValue::Fixed;
    std::string_view text = {};  // Fixed: the value
};

// Which answer of the gateway says that it took the message.
enum class DeliveredBy {
    Completed,  // a 2xx head; anything else failed
    Redirect,   // a redirect; a 2xx is its page saying that it did not send
};

struct Operator {
    // "FONEX": the tab's caption, and the operator in every text.
    std::string_view name;
    // "fonex": its line in gateways.conf, and textrel-send's command.
    std::string_view key;
    // Where its gateway's address is set: the environment variable, and the
    // build's default (https://host[:port], http://host[:port] or host[:port]).
    std::string_view variable;
    std::string_view builtInAddress;
    // The three digits its numbers begin with after +996: libphonenumber's
    // national number is one of them and the subscriber's six digits. The
    // history records "0" and the code before the six digits.
    std::span<const std::string_view> codes;
    // The user chooses the code (the operator-code box, textrel-send's CODE)
    // and the form sends its place; else the operator has one code, which
    // goes unsaid.
    bool codeChosen = false;
    std::string_view path;
    std::string_view query = {};          // empty for none
    std::span<const FormFieldRule> form;  // in order
    std::string (*encodeBody)(const std::vector<FormField>&) = encodeFormBody;
    DeliveredBy deliveredBy = DeliveredBy::Completed;
    // The window says nothing of a delivered message: it is recorded
    // without a word.
    bool silentDelivery = false;
};

// The table: FONEX and MEGACOM, then a build's own rows (extraOperators()).
std::span<const Operator> operators();

// The rows a build adds after the two: none in the program's own. A test's
// copy of textrel-send links its own definition in place of this one's.
std::span<const Operator> extraOperators();

// The operator whose key ("fonex") the text is; nullopt for none.
std::optional<GatewayKind> operatorByKey(std::string_view key);

// The operator a number's code ("543") is one of; nullopt for none.
std::optional<GatewayKind> operatorOfCode(std::string_view code);

// The history's prefix of a send: "0" and the code, which for an operator
// whose code is chosen is the code as it was shown (the box's text).
std::string historyPrefix(GatewayKind gateway, std::string_view codeText = {});
// Every prefix the operator's sends are recorded under, one per code.
std::vector<std::string> historyPrefixes(GatewayKind gateway);

// Whose a history prefix is, and its code for an operator whose code is
// chosen ("0555": MEGACOM, "555"); nullopt for a prefix of no operator.
struct PrefixOwner {
    GatewayKind gateway;
    std::string code;  // empty when the operator's code is not chosen
};
std::optional<PrefixOwner> ownerOfPrefix(std::string_view prefix);

// The code number sent for a code shown: its place among the operator's
// codes, counted from 1, or "0" when it is none of them.
std::string codeNumber(GatewayKind gateway, std::string_view code);

// The operator's codes as a sentence lists them: "555, 550, … 558 или 559".
std::string codeList(GatewayKind gateway);

// The operators' names as a sentence lists them, each after `each`, the
// last two joined by `last`: "FONEX и MEGACOM", "не FONEX и не MEGACOM".
// The joiner is " и " in the user's language when `last` is empty.
std::string operatorNames(std::string_view each = {}, std::string_view last = {});
// Their keys, textrel-send's commands, so: "fonex и megacom".
std::string operatorKeys();

// The gateways as their settings know them, in the table's order.
std::span<const GatewaySource> gatewaySources();
// The build's default addresses, checked when it was compiled.
GatewayHosts builtInGatewayHosts();
// Every gateway's settings: its variable, the gateways.conf files, the
// build's default (loadGatewaySettings). Cheap enough to call before every send.
GatewaySettings loadGatewayHosts();

}  // namespace textrel
