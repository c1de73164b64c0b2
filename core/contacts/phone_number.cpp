/*
 * Reads phone numbers through the libphonenumber plugin and decides from the reading whether an
 * SMS can be sent, and to whom. readNumber() yields a NumberReading, and recipientOf(),
 * numberKey() and isWholeNumber() work from that alone, so a stored reading serves them as well as
 * a fresh one. keptReading() and readingFromKept() write and parse the stored form and must change
 * together. The one shared state is the plugin table behind parser(), loaded at first use;
 * readNumbers() makes sure of it before starting threads.
 */
#include "core/contacts/phone_number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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

// Blanks are dropped only in front of the scheme, which is matched in any letter case and taken
// off once.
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
    // Null when the plugin could not be loaded; readings then stay Unread.
    const TextrelPhoneApi* api = nullptr;
    std::string reason;
};

// The static is initialised once even when threads race for it. A failed load is remembered too,
// so the plugin is not tried again while the program runs.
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

Recipient refused(std::string reason) {
    Recipient recipient;
    recipient.reason = std::move(reason);
    return recipient;
}

// Read on threads of their own from this many numbers, in slices of at least
// kSlice: below it a thread costs more than it saves.
constexpr std::size_t kSlice = 512;
constexpr unsigned kMostThreads = 8;

// A kept text: a blank as "_", and every byte but the few a number is
// written with as %XX, so that the parameter holds no quote, comma, colon,
// semicolon, blank or caret that another program might read as its own
// syntax, and the TEL line mostly stays within a line's 75 octets.
bool keptAsItIs(char c) {
    // "_", "%" and "~" are left out on purpose: they have a meaning in the kept form, so in a text
    // they become %5F, %7E and the like and decoding stays unambiguous.
    return ascii::isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
           c == '-' || c == '.' || c == '(' || c == ')' || c == '#' || c == '*' || c == '/';
}

void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        if (keptAsItIs(c)) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            // Through unsigned char, since a negative char would index outside kHex. A comma,
            // 0x2C, gives "%2C".
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
}

// The digits at the start of `rest`, taken off it.
std::string_view leadingDigits(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && ascii::isDigit(rest[end])) {
        ++end;
    }
    const std::string_view digits = rest.substr(0, end);
    rest.remove_prefix(end);
    return digits;
}

// Leading zeros of the national number are lost in the integer, so this may differ from
// libphonenumber's own E.164; keptReading() compares the two.
std::string composedE164(std::uint16_t country, std::uint64_t national) {
    return '+' + std::to_string(country) + std::to_string(national);
}

// `most` keeps the value within its type: 3 digits fit the 16-bit country and 19 the 64-bit
// national number. Empty text is refused, so callers may use front() afterwards.
template <typename Number>
bool digitsOf(std::string_view text, std::size_t most, Number& value) {
    if (text.empty() || text.size() > most ||
        !std::all_of(text.begin(), text.end(), ascii::isDigit)) {
        return false;
    }
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

}  // namespace

NumberReading readNumber(std::string_view numberText) {
    const std::string_view text = withoutTelScheme(numberText);
    NumberReading reading;
    const TextrelPhoneApi* api = parser().api;
    // Unread, not NotANumber: the text was never judged, and keptReading() stores nothing for it.
    if (api == nullptr) {
        return reading;
    }
    TextrelPhoneNumber number{};
    if (text.size() > kLongestNumberText || api->parse(text.data(), text.size(), &number) != 1) {
        reading.kind = NumberReading::Kind::NotANumber;
        return reading;
    }
    reading.kind = NumberReading::Kind::Number;
    reading.extension = number.hasExtension != 0;
    reading.country = static_cast<std::uint16_t>(number.country);
    reading.national = number.national;
    // One byte less than the array is copied, so the zero it was filled with stays as the
    // terminator e164Text() relies on.
    const std::size_t length =
        std::min(::strnlen(number.e164, sizeof number.e164), reading.e164.size() - 1);
    std::memcpy(reading.e164.data(), number.e164, length);
    return reading;
}

std::vector<NumberReading> readNumbers(std::span<const std::string_view> numberTexts) {
    std::vector<NumberReading> readings(numberTexts.size());
    if (numberTexts.empty() || parser().api == nullptr) {
        return readings;  // loaded here, before any thread asks for it
    }
    // Each thread writes only the elements of its own slice, and the vector already has its full
    // size, so no lock is needed.
    const auto readSlice = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            readings[k] = readNumber(numberTexts[k]);
        }
    };
    // hardware_concurrency() may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // 500 numbers give 500 / 512 + 1 = 1, so the calling thread reads them alone; 100,000 on 8
    // cores give min(8, 8, 196) = 8.
    const std::size_t threads =
        std::min<std::size_t>({cores, kMostThreads, numberTexts.size() / kSlice + 1});
    // Rounded up so that no number is left over: 1025 numbers on 3 threads make slices of 342, 342
    // and 341.
    const std::size_t per = (numberTexts.size() + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t from = std::min(t * per, numberTexts.size());
        const std::size_t to = std::min(from + per, numberTexts.size());
        try {
            workers.emplace_back(readSlice, from, to);
        } catch (const std::system_error&) {
            readSlice(from, to);  // no thread to be had: read here
        }
    }
    // The first slice is the calling thread's own, which is why the loop above starts at 1.
    readSlice(0, std::min(per, numberTexts.size()));
    // Joined before returning, since the workers hold references to `readings` and `numberTexts`.
    for (std::thread& worker : workers) {
        worker.join();
    }
    return readings;
}

// A text found to be no number is kept too, as "~" and the text, so that it is not read again
// either.
std::string keptReading(const NumberReading& reading, std::string_view numberText) {
    if (!reading.known() || numberText.size() > kLongestNumberText) {
        return {};
    }
    // "996-543123456", "x" after it for an extension, then libphonenumber's
    // E.164 when it is not the two together (a national number's leading
    // zeros), then "~" and the text: "996-543123456~+996_543_123456".
    std::string kept;
    if (reading.kind == NumberReading::Kind::Number) {
        kept = std::to_string(reading.country) + '-' + std::to_string(reading.national);
        if (reading.extension) {
            kept += 'x';
        }
        // An Italian number keeps its zero this way: country 39, national 612345678 and E.164
        // "+390612345678" become "39-612345678-390612345678". The "+" is dropped here and put back
        // by readingFromKept().
        if (reading.e164Text() != composedE164(reading.country, reading.national)) {
            kept += '-';
            kept += reading.e164Text().substr(1);
        }
    }
    kept += '~';
    appendEncoded(kept, numberText);
    return kept;
}

// Anything not exactly in keptReading()'s form gives nullopt, as does a reading made from another
// text.
std::optional<NumberReading> readingFromKept(std::string_view kept, std::string_view numberText) {
    std::string_view rest = kept;
    NumberReading reading;
    if (!rest.starts_with('~')) {
        const std::string_view country = leadingDigits(rest);
        if (!digitsOf(country, 3, reading.country) || !rest.starts_with('-')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        const std::string_view national = leadingDigits(rest);
        if (!digitsOf(national, 19, reading.national)) {
            return std::nullopt;
        }
        reading.kind = NumberReading::Kind::Number;
        if (rest.starts_with('x')) {
            reading.extension = true;
            rest.remove_prefix(1);
        }
        // "+", the country's and the national number's digits as written,
        // unless libphonenumber's own E.164 follows.
        std::string_view e164 = {};
        if (rest.starts_with('-')) {
            rest.remove_prefix(1);
            e164 = leadingDigits(rest);
            if (e164.empty()) {
                return std::nullopt;
            }
        }
        // For 996 and 543123456 this is 1 + 3 + 9 = 13 characters, the "+" included.
        const std::size_t length =
            1 + (e164.empty() ? country.size() + national.size() : e164.size());
        // The length must leave room for the terminating NUL. A leading zero without an E.164 is
        // refused, because the integers have dropped it and the digits copied below would no
        // longer agree with them.
        if (length < 2 || length >= reading.e164.size() ||
            (e164.empty() && (country.front() == '0' || national.front() == '0'))) {
            return std::nullopt;
        }
        char* out = reading.e164.data();
        *out++ = '+';
        if (e164.empty()) {
            out = std::copy(country.begin(), country.end(), out);
            std::copy(national.begin(), national.end(), out);
        } else {
            std::copy(e164.begin(), e164.end(), out);
        }
    } else {
        reading.kind = NumberReading::Kind::NotANumber;
    }
    if (!rest.starts_with('~')) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    // The text it was read from, compared as it is decoded.
    std::size_t at = 0;
    // `i` walks the encoded text and `at` the original: an escape moves `i` by three and `at` by
    // one.
    for (std::size_t i = 0; i < rest.size(); ++i, ++at) {
        char c = rest[i];
        if (c == '_') {
            c = ' ';
        } else if (c == '%') {
            if (i + 2 >= rest.size() || ascii::hexValue(rest[i + 1]) < 0 ||
                ascii::hexValue(rest[i + 2]) < 0) {
                return std::nullopt;
            }
            // "%2C" gives 2 * 16 + 12 = 44, the comma.
            c = static_cast<char>(ascii::hexValue(rest[i + 1]) * 16 + ascii::hexValue(rest[i + 2]));
            i += 2;
        }
        if (at >= numberText.size() || numberText[at] != c) {
            return std::nullopt;  // written for another text: read it again
        }
    }
    // The kept text ended early, so it matches only the beginning of numberText.
    if (at != numberText.size()) {
        return std::nullopt;
    }
    return reading;
}

Recipient recipientOf(std::string_view numberText) {
    return recipientOf(readNumber(numberText));
}

// The checks run from the general to the particular, and the first that fails gives the reason: a
// foreign number with an extension is refused as foreign.
Recipient recipientOf(const NumberReading& reading) {
    if (!reading.known()) {
        return refused(parser().reason);
    }
    if (reading.kind == NumberReading::Kind::NotANumber) {
        return refused(_("это не номер телефона"));
    }
    if (reading.country != kKyrgyzstan) {
        // TRANSLATORS: the last placeholder lists the operators, "FONEX и MEGACOM".
        return refused(fill(_("номер другой страны, +%1: Textrel пишет только абонентам %2"),
                            {std::to_string(reading.country), operatorNames()}));
    }
    if (reading.extension) {
        return refused(_("у номера есть добавочный, на него SMS не отправить"));
    }
    const std::string national = std::to_string(reading.national);
    // With exactly nine digits the cuts below are sure to give three and six: 543123456 becomes
    // "543" and "123456".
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
    // Otherwise the code stays empty, so it plays no part when two such recipients are compared.
    if (gateway->row().codeChosen) {
        recipient.code = code;
    }
    return recipient;
}

std::string numberKey(std::string_view numberText) {
    return numberKey(readNumber(numberText), numberText);
}

// "0543 123456" and "+996 543 123456" share the key "+996543123456". Unread texts and those that
// are no number fall back to their digits, so without the plugin these two get different keys.
std::string numberKey(const NumberReading& reading, std::string_view numberText) {
    if (reading.kind == NumberReading::Kind::Number) {
        return std::string(reading.e164Text());
    }
    std::string digits;
    for (const char c : withoutTelScheme(numberText)) {
        if (c >= '0' && c <= '9') {
            // A "+" counts only before the first digit: "(+12) 3+4" gives "+1234".
            digits += c;
        } else if (c == '+' && digits.empty()) {
            digits = "+";
        }
    }
    return digits == "+" ? std::string() : digits;
}

bool isWholeNumber(std::string_view numberText) {
    return isWholeNumber(readNumber(numberText));
}

// False for an unread number as well. A foreign number needs no length check here, since
// libphonenumber has accepted it.
bool isWholeNumber(const NumberReading& reading) {
    return reading.kind == NumberReading::Kind::Number &&
           (reading.country != kKyrgyzstan ||
            std::to_string(reading.national).size() == kNationalLength);
}

// Looks at the characters alone and needs no plugin; a single letter after the scheme, as in
// "12345a", makes it false.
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
