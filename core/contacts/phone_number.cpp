#include "core/contacts/phone_number.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/contacts/phone_plugin.h"
#include "core/system/plugin_loader.h"
#include "core/text/ascii.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr int kKyrgyzstan = 996;
// A Kyrgyz mobile number: the operator's three digits and six of the
// subscriber's.
constexpr std::size_t kNationalLength = 9;

std::string_view withoutTelScheme(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (text.size() >= 4 && ascii::equalsNoCase(text.substr(0, 4), "tel:")) {
        text.remove_prefix(4);
    }
    return text;
}

// The plugin, loaded once at the first number and kept to the end; why it
// is not there, when it is not.
struct Parser {
    const TextrelPhoneApi* api = nullptr;
    std::string reason;
};

const Parser& parser() {
    static const Parser loaded = [] {
        const LoadedPlugin plugin = loadPlugin({.file = kPhonePluginName,
                                                .title = N_("модуль номеров программы"),
                                                .entry = "textrel_phone_plugin",
                                                .version = TEXTREL_PHONE_PLUGIN_VERSION});
        return Parser{static_cast<const TextrelPhoneApi*>(plugin.api),
                      fill(_("номера не прочитать: %1"), {plugin.reason})};
    }();
    return loaded;
}

bool parse(std::string_view text, TextrelPhoneNumber& number) {
    // libphonenumber refuses longer input itself; the bound keeps the copy small.
    const TextrelPhoneApi* api = parser().api;
    return api != nullptr && text.size() <= 250 &&
           api->parse(text.data(), text.size(), &number) == 1;
}

Recipient refused(std::string reason) {
    Recipient recipient;
    recipient.reason = std::move(reason);
    return recipient;
}

}  // namespace

Recipient recipientOf(std::string_view numberText) {
    TextrelPhoneNumber number{};
    if (!parse(withoutTelScheme(numberText), number)) {
        if (parser().api == nullptr) {
            return refused(parser().reason);
        }
        return refused(_("это не номер телефона"));
    }
    if (number.country != kKyrgyzstan) {
        // TRANSLATORS: the last placeholder lists the operators, "FONEX и MEGACOM".
        return refused(fill(_("номер другой страны, +%1: Textrel пишет только абонентам %2"),
                            {std::to_string(number.country), operatorNames()}));
    }
    if (number.hasExtension != 0) {
        return refused(_("у номера есть добавочный, на него SMS не отправить"));
    }
    const std::string national = std::to_string(number.national);
    if (national.size() != kNationalLength) {
        return refused(_("номер не из 9 цифр после +996: нет кода оператора или лишние цифры"));
    }
    const std::string code = national.substr(0, 3);
    const std::optional<GatewayKind> gateway = operatorOfCode(code);
    if (!gateway) {
        return refused(fill(_("номер другого оператора, код %1: Textrel пишет только абонентам %2"),
                            {code, operatorNames()}));
    }
    Recipient recipient;
    recipient.sendable = true;
    recipient.gateway = *gateway;
    recipient.number = national.substr(3);
    if (gateway->row().codeChosen) {
        recipient.code = code;
    }
    return recipient;
}

std::string numberKey(std::string_view numberText) {
    const std::string_view text = withoutTelScheme(numberText);
    TextrelPhoneNumber number{};
    if (parse(text, number)) {
        return number.e164;
    }
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '+' && digits.empty()) {
            digits = "+";
        }
    }
    return digits == "+" ? std::string() : digits;
}

bool isWholeNumber(std::string_view numberText) {
    TextrelPhoneNumber number{};
    return parse(withoutTelScheme(numberText), number) &&
           (number.country != kKyrgyzstan ||
            std::to_string(number.national).size() == kNationalLength);
}

bool isNumberText(std::string_view text) {
    text = withoutTelScheme(text);
    bool digit = false;
    for (const char c : text) {
        if (ascii::isDigit(c)) {
            digit = true;
        } else if (c != '+' && c != ' ' && c != '-' && c != '.' && c != '(' && c != ')' &&
                   c != '\t') {
            return false;
        }
    }
    return digit;
}

std::string recipientText(const Recipient& recipient) {
    if (!recipient.sendable) {
        return {};
    }
    const std::string code =
        recipient.gateway.row().codeChosen ? recipient.code : historyPrefix(recipient.gateway);
    return code + " " + recipient.number;
}

}  // namespace textrel
