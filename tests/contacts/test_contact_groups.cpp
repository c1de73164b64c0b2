// The groups of a card, as phones and address books write CATEGORIES.
#include "core/contacts/contact_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/contacts/address_book.h"
#include "core/contacts/contact_list.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

// Each string in lines must end in its own CRLF, because END:VCARD is appended straight after it.
// A count other than one is reported with EXPECT, since ASSERT can't be used in a function that
// returns a value. The empty Contact then keeps front() from being called on an empty vector.
Contact cardWith(const std::string& lines) {
    const ParsedCards parsed = parseContacts(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nTEL:+996543123456\r\n" + lines + "END:VCARD\r\n");
    EXPECT_EQ(parsed.contacts.size(), 1u);
    return parsed.contacts.empty() ? Contact{} : parsed.contacts.front();
}

TEST(ContactGroups, CategoriesAsCardsWriteThem) {
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::string> groups;
    };
    // In the third row the value splits into "Работа", " Семья " and an empty piece; the blanks
    // are trimmed and the empty piece gives no group. Across several lines the groups keep the
    // order of first appearance, so the second "Дом" adds nothing, and the item1. prefix doesn't
    // hide the property.
    const Case cases[] = {
        {"none", "", {}},
        {"one", "CATEGORIES:Друзья\r\n", {"Друзья"}},
        {"several, blanks around them dropped",
         "CATEGORIES:Работа, Семья ,\r\n",
         {"Работа", "Семья"}},
        {"an escaped comma is part of the name",
         "CATEGORIES:Иван\\, Пётр и др.,Дом\r\n",
         {"Иван, Пётр и др.", "Дом"}},
        {"several lines, each group once",
         "CATEGORIES:Дом\r\nitem1.CATEGORIES:Работа,Дом\r\n",
         {"Дом", "Работа"}},
        {"a name in lower case", "categories:Дача\r\n", {"Дача"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contactGroups(cardWith(c.lines)), c.groups);
    }
}

TEST(ContactGroups, AGroupIsNamedAsANameIs) {
    const std::vector<Contact> contacts = {cardWith("CATEGORIES:Семья\r\n"),
                                           cardWith("CATEGORIES:Работа,семья\r\n"),
                                           cardWith("CATEGORIES:Семьянины\r\n"), cardWith("")};
    // The whole name has to match, whatever its case: contact 0 has "Семья", contact 1 "семья",
    // while "Семьянины" at index 2 stays out.
    EXPECT_EQ(contactsInGroup(contacts, "семья"), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(contactsInGroup(contacts, "  СЕМЬЯ "), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(contactsInGroup(contacts, "Работа"), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(contactsInGroup(contacts, "Сем").empty());
    // An empty name picks nobody, not even contact 3, which has no groups.
    EXPECT_TRUE(contactsInGroup(contacts, "").empty());
}

// The list the book is read into keeps each contact's groups as the card's
// CATEGORIES give them, across the pieces the book is read in, and a group
// names its members there as it does among whole contacts.
TEST(ContactGroups, TheListReadFromTheBookKeepsEachContactsGroups) {
    // The last kind folds its value: a line break followed by a blank continues the line, so
    // "Работа" still belongs to the first CATEGORIES.
    const std::string kinds[] = {
        "",
        "CATEGORIES:Семья\r\n",
        "categories:Работа, семья\r\n",
        "CATEGORIES:Иван\\, Пётр и др.,\r\n Работа\r\nitem1.CATEGORIES:СЕМЬЯ\r\n",
    };
    // Which of the groups below each kind is in.
    const std::vector<std::vector<bool>> in = {
        {false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
    std::string bytes;
    int cards = 0;
    // The text grows to at least 201608 bytes. Card k is of kind k % 4, which the membership check
    // below relies on.
    for (; bytes.size() < 3 * 64 * 1024 + 5000; ++cards) {
        bytes += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Контакт " + std::to_string(cards) +
                 "\r\nTEL:0543 " + std::to_string(100000 + cards) + "\r\n" + kinds[cards % 4] +
                 "END:VCARD\r\n";
    }
    const test::TempDir dir;
    test::writeBytes(dir / "contacts.vcf", bytes);
    const AddressBook book(dir / "contacts.vcf");
    const std::vector<Contact> whole = book.load();
    const ContactList list = book.read();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(cards));
    for (std::size_t k = 0; k < list.size(); ++k) {
        std::vector<std::string> groups;
        for (const std::uint32_t g : list.groups(k)) {
            groups.push_back(list.groupNames().at(g));
        }
        // The strings are compared exactly, so the indexes in the list must lead back to the
        // spelling that contactGroups gives.
        ASSERT_EQ(groups, contactGroups(whole[k])) << k;
    }
    // "Семья", "семья" and "СЕМЬЯ" count as one group, shown as first met; cards 1, 2 and 3 bring
    // in the three names in this order.
    EXPECT_EQ(groupsOf(list), (std::vector<std::string>{"Семья", "Работа", "Иван, Пётр и др."}));

    // The order must follow the columns of in.
    const std::string named[] = {" семья ", "РАБОТА", "иван, пётр и др."};
    for (std::size_t g = 0; g < std::size(named); ++g) {
        SCOPED_TRACE(named[g]);
        std::vector<std::size_t> members;
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Card 6, for example, is of kind 2, so it belongs to the first two groups but not to
            // the third.
            if (in[k % 4][g]) {
                members.push_back(k);
            }
        }
        EXPECT_EQ(contactsInGroup(list, named[g]), members);
        EXPECT_EQ(contactsInGroup(whole, named[g]), members);
    }
    EXPECT_TRUE(contactsInGroup(list, "Сем").empty());
    EXPECT_TRUE(contactsInGroup(list, "").empty());
}

}  // namespace
}  // namespace textrel
