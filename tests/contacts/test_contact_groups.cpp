// The groups of a card, as phones and address books write CATEGORIES.
#include "core/contacts/contact_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/contacts/address_book.h"

namespace textrel {
namespace {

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
    EXPECT_EQ(contactsInGroup(contacts, "семья"), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(contactsInGroup(contacts, "  СЕМЬЯ "), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(contactsInGroup(contacts, "Работа"), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(contactsInGroup(contacts, "Сем").empty());
    EXPECT_TRUE(contactsInGroup(contacts, "").empty());
}

}  // namespace
}  // namespace textrel
