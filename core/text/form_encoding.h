#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textrel {

struct FormField {
    std::string name;
    std::string value;  // Windows-1251 bytes
};

// Percent-encodes one value for an application/x-www-form-urlencoded body:
// bytes below 0x21 and above 0x80, and " #%*<>[]&+;", become '%' and two
// uppercase hex digits; every other byte is copied. A space is "%20", never '+'.
std::string encodeFormValue(std::string_view value);

// name=value pairs joined by '&'; names are not encoded. Bytes up to 0x20 are
// stripped from both ends of the whole body.
std::string encodeFormBody(const std::vector<FormField>& fields);

}  // namespace textrel
