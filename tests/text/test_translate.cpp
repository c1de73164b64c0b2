#include "core/text/translate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace textrel {
namespace {

struct FillCase {
    const char* name;
    std::string_view text;
    std::initializer_list<std::string_view> values;
    std::string_view filled;
};

TEST(Fill, PutsEachValueInItsPlaceOnce) {
    const FillCase cases[] = {
        {"in order",
         "нет контакта «%1» с номером %2",
         {"Иван", "FONEX"},
         "нет контакта «Иван» с номером FONEX"},
        {"another order", "%2 — %1", {"a", "b"}, "b — a"},
        {"twice", "0%1123456, +996 %1", {"543"}, "0543123456, +996 543"},
        // A value is never filled again, whatever it holds.
        {"a value holding a placeholder", "%1 и %2", {"%2", "x"}, "%2 и x"},
        {"a placeholder without a value", "%1 %3", {"a"}, "a %3"},
        {"a percent sign of the text", "знак % и 100%", {}, "знак % и 100%"},
        {"a percent sign at the end", "%1%", {"5"}, "5%"},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(fill(c.text, c.values), c.filled) << c.name;
    }
}

// Without a catalogue bound, as in this test, a text is its source, the
// same bytes; a table's view stays the very view it was.
TEST(Translate, WithoutACatalogueTheSourceItself) {
    const char* text = "Cообщение отправлено!";
    EXPECT_EQ(_(text), text);
    constexpr std::string_view table =
        N_("Одно из полей незаполнено. Заполните их, и повторите попытку ");
    const std::string_view shown = _(table);
    EXPECT_EQ(shown.data(), table.data());
    EXPECT_EQ(shown, table);
    EXPECT_TRUE(_(std::string_view()).empty());
}

}  // namespace
}  // namespace textrel
