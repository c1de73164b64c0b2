#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/contacts/contact.h"

namespace textrel::ui {

// The address book as the windows show names from it: read when first asked
// for, never at start-up, and again only when the file has changed since.
class ContactCache {
public:
    explicit ContactCache(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // A file that cannot be read gives no contacts, without a word: names are
    // a help beside the numbers, and the contacts window tells the error.
    const std::vector<Contact>& contacts();
    // Whether contacts() has read the file yet.
    bool loaded() const { return m_stamp.has_value(); }
    // True when the contacts changed at the last contacts() call.
    bool changedSinceLastLook();

    // The names of the contacts with the recipient's number, as shown
    // (shownName), ", " between two people of one number; empty for none.
    QString namesOf(GatewayKind gateway, std::string_view code, std::string_view number);
    // The same for a history record's prefix ("0543", "0555", …) and number.
    QString namesOfRecord(std::string_view prefix, std::string_view number);

private:
    struct Stamp {
        bool exists = false;
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampNow() const;

    std::filesystem::path m_file;
    std::vector<Contact> m_contacts;
    std::optional<Stamp> m_stamp;
    bool m_changed = false;
};

}  // namespace textrel::ui
