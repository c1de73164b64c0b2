// The plugin: the one place that calls libphonenumber (see phone_plugin.h).

#include "core/contacts/phone_plugin.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstring>
#include <string>

namespace {

// Returns 1 with `out` filled, or 0 with `out` untouched. "KG" is the region assumed for a number
// written without a country code.
int parsePhoneNumber(const char* text, size_t size, TextrelPhoneNumber* out) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    try {
        const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
        PhoneNumber number;
        if (util->Parse(std::string(text, size), "KG", &number) !=
            PhoneNumberUtil::NO_PARSING_ERROR) {
            return 0;
        }
        std::string e164;
        util->Format(number, PhoneNumberUtil::E164, &e164);
        out->country = number.country_code();
        out->national = number.national_number();
        out->hasExtension = number.has_extension() ? 1 : 0;
        // Cleared first and filled to one byte short of its size, so the text always ends in NUL.
        std::memset(out->e164, 0, sizeof out->e164);
        std::memcpy(out->e164, e164.data(), std::min(e164.size(), sizeof out->e164 - 1));
        return 1;
    } catch (...) {
        // No C++ exception may leave through the plugin's C interface, so a failure counts as no
        // number.
        return 0;
    }
}

const TextrelPhoneApi kApi = {TEXTREL_PHONE_PLUGIN_VERSION, parsePhoneNumber};

}  // namespace

// The table is static, so the pointer holds while the plugin stays loaded.
extern "C" const void* textrel_phone_plugin(void) {
    return &kApi;
}
