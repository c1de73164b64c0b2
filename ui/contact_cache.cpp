#include "ui/contact_cache.h"

#include <exception>
#include <system_error>
#include <utility>

#include "core/contacts/address_book.h"
#include "core/send/operators.h"
#include "core/text/shown_text.h"
#include "ui/qt_text.h"

namespace textrel::ui {

ContactCache::ContactCache(std::filesystem::path file) : m_file(std::move(file)) {}

ContactCache::Stamp ContactCache::stampNow() const {
    std::error_code error;
    Stamp stamp;
    const auto status = std::filesystem::status(m_file, error);
    if (error || !std::filesystem::exists(status)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.written = std::filesystem::last_write_time(m_file, error);
    stamp.size =
        std::filesystem::is_regular_file(status) ? std::filesystem::file_size(m_file, error) : 0;
    return stamp;
}

const std::vector<Contact>& ContactCache::contacts() {
    const Stamp now = stampNow();
    if (m_stamp && *m_stamp == now) {
        return m_contacts;
    }
    m_stamp = now;
    m_changed = true;
    m_contacts.clear();
    if (now.exists) {
        try {
            m_contacts = AddressBook(m_file).load();
        } catch (const std::exception&) {
            m_contacts.clear();
        }
    }
    return m_contacts;
}

bool ContactCache::changedSinceLastLook() {
    return std::exchange(m_changed, false);
}

QString ContactCache::nameOf(GatewayKind gateway, std::string_view code, std::string_view number) {
    const Contact* contact = contactFor(contacts(), gateway, code, number);
    // Names come from any file a user imported: shown escaped.
    return contact != nullptr ? fromUtf8(escapedText(contact->name)) : QString();
}

QString ContactCache::nameOfRecord(std::string_view prefix, std::string_view number) {
    const std::optional<PrefixOwner> owner = ownerOfPrefix(prefix);
    return owner ? nameOf(owner->gateway, owner->code, number) : QString();
}

}  // namespace textrel::ui
