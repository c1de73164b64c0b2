#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textrel {

struct FormField {
    std::string name;
    std::string value;  // Windows-1251 bytes
};

// Percent-encodes one value for an application/x-www-form-urlencoded body.
std::string encodeFormValue(std::string_view value);

// name=value pairs joined by '&'; names are not encoded.
std::string encodeFormBody(const std::vector<FormField>& fields);

}  // namespace textrel
