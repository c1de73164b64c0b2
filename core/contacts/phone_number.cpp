#include "core/contacts/phone_number.h"

namespace textrel {

Recipient recipientOf(std::string_view) {
    return {};
}

std::string numberKey(std::string_view numberText) {
    return std::string(numberText);
}

std::string recipientText(const Recipient&) {
    return {};
}

}  // namespace textrel
