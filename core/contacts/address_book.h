#pragma once

// The address book: contacts.vcf beside the history, vCard 4.0 in UTF-8 with
// CRLF, saved whole and atomically, mode 0600, under a lock, so that the
// window and textrel-send may change it at once without losing a change.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/contacts/contact.h"
#include "core/files/data_paths.h"
#include "core/system/pause.h"

namespace textrel {

// A card that was not taken, and why (Russian).
struct SkippedCard {
    std::size_t card = 0;  // its place in the input, counted from 1
    std::string name;      // as far as it was read; may be empty
    std::string reason;
    std::string text;  // the card's lines as they were read
};

// A line of a taken card that was left out of its contact, and why.
struct SkippedLine {
    std::size_t card = 0;  // the card's place in the input, counted from 1
    std::string name;      // the contact's
    std::size_t line = 0;  // the line's place in the input, counted from 1
    std::string text;      // its start as it came (VcardLineFault::text)
    std::string reason;
    bool kept = false;  // the contact keeps it, to be written back as it came
};

// What a read of cards gave.
struct ParsedCards {
    std::vector<Contact> contacts;
    std::vector<SkippedCard> skipped;
    std::vector<SkippedLine> skippedLines;
};

// Every card in the bytes: UTF-8 BOM or UTF-16 with its BOM, any line ends,
// folded lines; a card with no number, or one that cannot be read, is
// skipped with the reason, and a line that cannot be read costs that line.
ParsedCards parseContacts(std::string_view bytes);

// The address book's file contents for the contacts.
std::string writeContacts(const std::vector<Contact>& contacts);

struct ImportReport {
    std::size_t added = 0;
    std::size_t merged = 0;     // into a contact with the same number, adding to it
    std::size_t unchanged = 0;  // already there whole
    std::vector<SkippedCard> skipped;
    std::vector<SkippedLine> skippedLines;
};

// The cards merged into the contacts, one by one (mergeContact).
ImportReport importContacts(std::vector<Contact>& contacts, std::string_view bytes);
ImportReport importContacts(std::vector<Contact>& contacts, const ParsedCards& parsed);

// Why cards read from a file give nothing to import (Russian), or empty when
// they give a contact: "нет карточек vCard" or "нет ни одного контакта"
// (each skipped card says why). An import of such a file is refused: "0
// added, 0 skipped" is no answer to a file.
std::string nothingToImport(const ParsedCards& parsed);
// The first `shown` skipped cards as "карточка 2 «Имя»: причина", joined by
// "; ", and how many more there are.
std::string skippedCardsText(const std::vector<SkippedCard>& skipped, std::size_t shown);
inline constexpr std::size_t kSkippedCardsTold = 10;

// The most an import reads of one file.
inline constexpr std::size_t kImportLimit = 20 * 1024 * 1024;

// An import refused before anything was written: a file over the limit, not
// there, not readable. what() is Russian.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a file to import, at most kImportLimit; "-" reads standard
// input. Throws ImportError.
std::string readImportFile(const std::filesystem::path& path);

inline constexpr std::chrono::milliseconds kContactsLockWait{10'000};

class AddressBook {
public:
    // The lock's pauses go through `pause` (the windows' keeps their events
    // flowing), else they sleep.
    explicit AddressBook(std::filesystem::path path = DataPaths().contacts,
                         std::chrono::milliseconds lockWait = kContactsLockWait,
                         Pause* pause = nullptr);

    const std::filesystem::path& path() const { return m_path; }

    // The contacts in file order; a missing file is an empty book. Throws
    // FileError when the file is there and cannot be read, or is over
    // kImportLimit; UntrustedFileError for a book that DataPlace's rule
    // refuses (another user's, or reached through their link). Cards of the file that cannot be
    // read are not given, and a change writes them back as they were.
    std::vector<Contact> load() const;

    // Under the lock: reads the file again, applies the change, and writes it
    // when the change returns true. Throws FileError; the file then stays as
    // it was.
    void change(const std::function<bool(std::vector<Contact>&)>& apply);

    // The changes both programs make, each through change().
    MergeResult add(Contact contact);
    // Replaces the contact equal to `before`; false when none is (changed
    // meanwhile by someone else).
    bool edit(const Contact& before, Contact after);
    // Removes the contacts equal to `contact`; false when none is.
    bool remove(const Contact& contact);
    // Removes the contact the text names: by its whole name (foldedName), or,
    // for a number (isNumberText), by a number of it (numberKey). Only when
    // exactly one is named is it removed; every contact named is returned, so
    // that the caller can tell none from several.
    std::vector<Contact> removeNamed(std::string_view nameOrNumber);
    // Throws ImportError, writing nothing, when the bytes give nothing to
    // import (nothingToImport).
    ImportReport import(std::string_view bytes);

private:
    std::filesystem::path m_path;
    std::chrono::milliseconds m_lockWait;
    Pause* m_pause;
};

}  // namespace textrel
