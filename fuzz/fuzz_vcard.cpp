// Cards read in random pieces are the cards read whole, lines left out
// included, what the address book writes of them reads back as the same
// contacts with no line lost, and importing them twice changes nothing the
// second time.
#include <algorithm>
#include <string>

#include "core/contacts/address_book.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::fuzz::require;

// The cards' texts as 4.0, and the refusals, read in pieces of 1 to 64 bytes
// sized by `splits` (whole when it is empty).
std::string read(std::string_view input, std::string_view splits) {
    textrel::VcardReader reader;
    std::string out;
    const auto take = [&](textrel::VcardStep step) {
        out += step == textrel::VcardStep::Card ? writeVcard(reader.card()) : reader.fault() + "\n";
        for (const textrel::VcardLineFault& f : reader.card().faults) {
            out += std::to_string(f.line) + (f.kept ? " kept " : " left ") + f.text + ": " +
                   f.reason + "\n";
        }
    };
    for (std::size_t next = 0; !input.empty();) {
        std::size_t piece =
            splits.empty() ? input.size()
                           : 1 + static_cast<unsigned char>(splits[next++ % splits.size()]) % 64;
        piece = std::min(piece, input.size());
        std::size_t used = 0;
        const textrel::VcardStep step = reader.feed(input.substr(0, piece), used);
        require(used <= piece, "a reader takes no more than it is given");
        require(used == piece || step != textrel::VcardStep::NeedMore,
                "a reader that wants more takes everything");
        input.remove_prefix(used);
        if (step != textrel::VcardStep::NeedMore) {
            take(step);
        }
    }
    if (const textrel::VcardStep step = reader.finish(); step != textrel::VcardStep::NeedMore) {
        take(step);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view splits = input.substr(0, std::min<std::size_t>(8, size));
    const std::string_view cards = input.substr(splits.size());
    require(read(cards, {}) == read(cards, splits), "the cards do not depend on the pieces");

    const textrel::ParsedCards parsed = textrel::parseContacts(cards);
    const std::string book = textrel::writeContacts(parsed.contacts);
    const textrel::ParsedCards again = textrel::parseContacts(book);
    require(again.skipped.empty() && again.contacts == parsed.contacts,
            "the book reads back as the contacts it was written from");
    require(std::all_of(again.skippedLines.begin(), again.skippedLines.end(),
                        [](const textrel::SkippedLine& line) { return line.kept; }),
            "a line the book writes back is kept again");

    std::vector<textrel::Contact> contacts;
    textrel::importContacts(contacts, cards);
    const textrel::ImportReport second = textrel::importContacts(contacts, cards);
    require(second.added == 0 && second.merged == 0, "a second import changes nothing");
    return 0;
}
