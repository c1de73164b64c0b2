#pragma once

// What is written where a send's six characters go (the window's number
// fields, the NUMBER of textrel-send's operator sends): a number as people
// write it, or a contact's name, read for the one operator the send is for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contacts/contact_list.h"

namespace textrel {

struct NumberEntry {
    enum class Kind {
        // Six characters, or no whole number: the send's own rule judges the
        // text as it is written.
        AsWritten,
        // A whole number of the send's operator: `recipient` holds its six
        // digits and, for an operator whose code is chosen, its code.
        Number,
        // A whole number that this send cannot take: `reason` says whose it is.
        Refused,
    };
    Kind kind = Kind::AsWritten;
    Recipient recipient;  // Number; Refused for the other operator's number
    std::string reason;   // Refused
};

// The UTF-8 text as a number for a send to `gateway`. Six characters are the
// number as they are, whatever they are ("12345a" too). A whole number in
// any form libphonenumber reads ("+996 543 123456", "0543123456", a "tel:"
// URI) is the send's when it is of that operator; for one whose code is
// chosen, with `chosenCode` given ("555"), only with that code. Any other
// whole number is refused, saying which operator or country it is.
NumberEntry numberEntryOf(GatewayKind gateway, std::string_view text,
                          std::string_view chosenCode = {});

// A contact as a list of matches shows it, so that two of one name are told
// apart: the name, " — ", and the operator's name, the chosen code and the
// number ("Азамат — NAME 555 654321"), or "нет номера" and the operators'
// names joined by "или". The number shown is its first of `gateway`,
// and without one (or without a gateway) its first that can be sent to.
std::string matchText(const ContactList& contacts, std::size_t k,
                      std::optional<GatewayKind> gateway = std::nullopt);

// Why contact k has no number that can be sent to: its first number and why
// that one cannot be ("0312 123456: …"), or that it has none.
std::string unsendableReason(const ContactList& contacts, std::size_t k);

// The contacts `k` of `named` as matchText() shows them, "; " between them.
std::string matchesText(const ContactList& contacts, const std::vector<std::size_t>& named,
                        std::optional<GatewayKind> gateway = std::nullopt);

struct NamedRecipient {
    std::optional<Recipient> recipient;  // the one contact named that has a number there
    std::string refusal;                 // otherwise: why nothing can be sent, the matches listed
    std::size_t named = 0;               // the contacts the name names, on either tab
};

// The contact a name typed in a number field names for a send to `gateway`:
// among the contacts the name names (contactsNamed), the one with a number of
// that operator, its first such number. None, or several, is a refusal that
// lists each match with its number.
NamedRecipient recipientNamed(const ContactList& contacts, GatewayKind gateway,
                              std::string_view name);

}  // namespace textrel
