#include "core/contacts/vcard.h"

namespace textrel {

std::string_view VcardProperty::parameter(std::string_view) const {
    return {};
}

VcardStep VcardReader::feed(std::string_view data, std::size_t& used) {
    used = data.size();
    return VcardStep::NeedMore;
}

VcardStep VcardReader::finish() {
    return VcardStep::NeedMore;
}

std::string writeVcard(const VcardCard&) {
    return {};
}

}  // namespace textrel
