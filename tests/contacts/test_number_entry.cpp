/*
 * Checks how text entered for a send becomes a recipient at one operator, either as a phone number
 * or as a contact's name. numberEntryOf sorts a text into a number, something left as written, or
 * a refusal with its reason. recipientNamed looks for contacts by name and gives either one
 * recipient or a refusal that lists what matched, and matchText and matchesText are checked for
 * wording of the same form. The name tests each build the same small book afresh, so they share no
 * state, but they do depend on the positions of its contacts.
 */
#include "core/contacts/number_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textrel {
namespace {

constexpr GatewayKind F = GatewayKind::Fonex;
constexpr GatewayKind M = GatewayKind::Megacom;
using Kind = NumberEntry::Kind;

// One row of the table. The fields after kind that don't apply to it stay empty and aren't
// compared.
struct EntryCase {
    GatewayKind gateway;
    const char* text;
    // Empty means that no code was picked, so a MEGACOM number is accepted with whatever code of
    // that operator it carries, as 555 is in the first M row.
    const char* chosenCode;
    Kind kind;
    const char* number;      // Number: the six digits
    const char* code;        // Number on MEGACOM
    const char* reasonPart;  // Refused
};

class NumberEntryOf : public testing::TestWithParam<EntryCase> {};

TEST_P(NumberEntryOf, ReadsAWholeNumberForTheSendsOperator) {
    const EntryCase& c = GetParam();
    const NumberEntry entry = numberEntryOf(c.gateway, c.text, c.chosenCode);
    // The reason is printed on a mismatch, which tells why a number was refused unexpectedly.
    EXPECT_EQ(entry.kind, c.kind) << entry.reason;
    if (c.kind == Kind::Number) {
        EXPECT_EQ(entry.recipient.gateway, c.gateway);
        EXPECT_EQ(entry.recipient.number, c.number);
        // For FONEX the expected code is empty: 0543123456 gives just 123456.
        EXPECT_EQ(entry.recipient.code, c.code);
    }
    if (c.kind == Kind::Refused) {
        EXPECT_NE(entry.reason.find(c.reasonPart), std::string::npos) << entry.reason;
    } else {
        // A text left as written must come without a reason too, not only an accepted number.
        EXPECT_EQ(entry.reason, "");
    }
}

// A leading 0 and +996 are two ways to write the same number, and blanks, dashes and a tel: prefix
// don't matter. Length decides before the operator does: 054312345 is one digit short and +996 543
// 1234567 one too long, so both are left as written rather than refused. 555123 stays as written
// even with code 555 chosen, because its six characters aren't split into a code and a rest.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberEntryOf,
    testing::Values(
        EntryCase{F, "+996543123456", "", Kind::Number, "123456", "", ""},
        EntryCase{F, "+996 543 123456", "", Kind::Number, "123456", "", ""},
        EntryCase{F, "0543123456", "", Kind::Number, "123456", "", ""},
        EntryCase{F, "tel:+996-543-123456", "", Kind::Number, "123456", "", ""},
        EntryCase{M, "+996 555 987654", "", Kind::Number, "987654", "555", ""},
        EntryCase{M, "0550 000001", "550", Kind::Number, "000001", "550", ""},
        // Six characters are the number as written, whatever they are.
        EntryCase{F, "123456", "", Kind::AsWritten, "", "", ""},
        EntryCase{F, "12345a", "", Kind::AsWritten, "", "", ""},
        EntryCase{M, "555123", "555", Kind::AsWritten, "", "", ""},
        // Not whole, or no number: the send's own rule judges it.
        EntryCase{F, "12345", "", Kind::AsWritten, "", "", ""},
        EntryCase{F, "054312345", "", Kind::AsWritten, "", "", ""},
        EntryCase{F, "+996 543 1234567", "", Kind::AsWritten, "", "", ""},
        EntryCase{F, "Иван Петров", "", Kind::AsWritten, "", "", ""},
        EntryCase{F, "", "", Kind::AsWritten, "", "", ""},
        // Another tab's, another code's, another operator's, another country's.
        EntryCase{F, "0555123456", "", Kind::Refused, "", "",
                  "это номер MEGACOM 555 123456, а не FONEX"},
        EntryCase{M, "+996 543 123456", "", Kind::Refused, "", "",
                  "это номер FONEX 123456, а не MEGACOM"},
        EntryCase{M, "+996550123456", "555", Kind::Refused, "", "",
                  "это номер MEGACOM 550 123456, а не с кодом 555"},
        EntryCase{F, "+996 700 123456", "", Kind::Refused, "", "", "другого оператора, код 700"},
        EntryCase{M, "+7 495 123-45-67", "", Kind::Refused, "", "", "другой страны, +7"}));

// The tests below name contacts by index, 0 and 1 for the two called Азамат and 5 for Айгуль, so a
// new contact must not shift them.
std::vector<Contact> book() {
    std::vector<Contact> contacts = {
        makeContact("Азамат", "0543 111111"),      makeContact("Азамат", "+996 555 222222"),
        makeContact("Иван Петров", "0543 123456"), makeContact("Иван Сидоров", "0543 654321"),
        makeContact("Чужой", "+7 495 1234567"),    makeContact("Айгуль", "0557 111222"),
    };
    // The second number goes to whichever contact is last, here Айгуль. Her MEGACOM number stays
    // first, which the matchText checks need.
    contacts.back().numbers.push_back({"0543 333333", {}, {}});
    return contacts;
}

struct NameCase {
    GatewayKind gateway;
    const char* name;
    const char* number;   // sent to; empty: refused
    const char* code;     // MEGACOM
    const char* refusal;  // a part of it
};

TEST(RecipientNamed, OneContactOnTheTabOrARefusalThatTellsTheMatchesApart) {
    // Case and repeated blanks are ignored, and one word of a name is enough if it leaves a single
    // contact with a number on the tab. "Азамат" fits two contacts, yet each tab has just one of
    // them, so both sends succeed; "иван" fits two on FONEX and is refused with both listed.
    const NameCase cases[] = {
        {F, "Иван Петров", "123456", "", ""},
        {F, "иван  петров", "123456", "", ""},
        {F, "петров", "123456", "", ""},
        {F, "Азамат", "111111", "", ""},
        {M, "Азамат", "222222", "555", ""},
        {M, "айгуль", "111222", "557", ""},
        {F, "айгуль", "333333", "", ""},
        {F, "иван", "", "",
         "«иван» подходит нескольким контактам FONEX: Иван Петров — FONEX 123456; Иван Сидоров — "
         "FONEX 654321"},
        {M, "Иван Петров", "", "",
         "нет контакта «Иван Петров» с номером MEGACOM: Иван Петров — FONEX 123456"},
        {F, "Чужой", "", "", "Чужой — нет номера FONEX или MEGACOM"},
        {F, "Пётр", "", "", "номер должен состоять из 6 знаков, а контакта «Пётр» нет"},
    };
    const std::vector<Contact> contacts = book();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NamedRecipient named = recipientNamed(contacts, c.gateway, c.name);
        if (*c.number != '\0') {
            // This has to be an ASSERT, since the lines after it dereference the optional.
            ASSERT_TRUE(named.recipient.has_value()) << named.refusal;
            EXPECT_EQ(named.recipient->gateway, c.gateway);
            EXPECT_EQ(named.recipient->number, c.number);
            EXPECT_EQ(named.recipient->code, c.code);
            EXPECT_EQ(named.refusal, "");
        } else {
            EXPECT_FALSE(named.recipient.has_value());
            EXPECT_NE(named.refusal.find(c.refusal), std::string::npos) << named.refusal;
        }
    }
}

TEST(RecipientNamed, CountsTheContactsNamedOnEitherTab) {
    // A text that no contact has may still be a number as it is written.
    const std::vector<Contact> contacts = book();
    // Six letters that match nobody give zero, which tells this refusal apart from one where a
    // contact was found.
    EXPECT_EQ(recipientNamed(contacts, F, "абвгде").named, 0u);
    // The contact is counted although it has only a FONEX number and the MEGACOM send is refused.
    EXPECT_EQ(recipientNamed(contacts, M, "Иван Петров").named, 1u);
    EXPECT_EQ(recipientNamed(contacts, F, "иван").named, 2u);
}

TEST(MatchesText, TwoContactsOfOneNameAreToldApartByTheirNumbers) {
    const std::vector<Contact> contacts = book();
    // The indexes are positions in the book, and the entries are joined with "; " in the order
    // given.
    EXPECT_EQ(matchesText(contacts, {0, 1}), "Азамат — FONEX 111111; Азамат — MEGACOM 555 222222");
    // The tab's number first, else the first that can be sent to.
    EXPECT_EQ(matchText(contacts, 5), "Айгуль — MEGACOM 557 111222");
    // Naming the tab passes over her first number, 557 111222, in favour of the FONEX one.
    EXPECT_EQ(matchText(contacts, 5, F), "Айгуль — FONEX 333333");
    // Contact 2 has no MEGACOM number, so the text falls back to the FONEX one instead of coming
    // out without a number.
    EXPECT_EQ(matchText(contacts, 2, M), "Иван Петров — FONEX 123456");
}

}  // namespace
}  // namespace textrel
