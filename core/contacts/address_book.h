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
#include "core/contacts/contact_list.h"
#include "core/files/data_paths.h"
#include "core/system/pause.h"
#include "core/system/posix_file.h"
#include "core/text/translate.h"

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
// folded lines; a card with no number, one that cannot be read or would not
// read back the same once written (readsBack), and one whose name could not
// be listed (nameFault), is skipped with the reason, and a line that cannot
// be read costs that line.
ParsedCards parseContacts(std::string_view bytes);

// The address book's file contents for the contacts.
std::string writeContacts(const std::vector<Contact>& contacts);

// The address book's file as the book reads it: a card without a number and
// a name of any kind are kept, since the file is the user's; a card that
// cannot be read, or would not read back the same, is skipped with its text.
ParsedCards parseBook(std::string_view bytes);
// The file of the book: the contacts, then the skipped cards as they were.
// What parseBook() gives of it writes back as the same bytes.
std::string writeBook(const ParsedCards& book);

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
// Several files' cards merged in turn, a report for each: their numbers read
// at once, the book indexed once.
std::vector<ImportReport> importContacts(std::vector<Contact>& contacts,
                                         std::vector<ParsedCards> files);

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
// The most the address book reads of its file, and so the most a change may
// write: a few phone exports with their photos, which stay base64 text and
// are never decoded; a change that would write more is refused.
inline constexpr std::size_t kBookLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kBookLimitText = N_("64 МиБ");  // shown through _()

// An import refused before anything was written: a file over the limit, not
// there, not readable. what() is Russian.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ImportSource {
    AnyFile,      // textrel-send: a pipe or "<(…)" is read as it comes
    RegularFile,  // the window: opened without waiting, a FIFO or device refused
};

// The bytes of a file to import, at most kImportLimit; "-" reads standard
// input. Throws ImportError.
std::string readImportFile(const std::filesystem::path& path,
                           ImportSource source = ImportSource::AnyFile);

// A change refused before anything was written, because the book would be
// over kBookLimit and no command could read it again.
class BookTooLarge : public FileError {
public:
    using FileError::FileError;
};

// What add() or edit() did with a contact, for the caller to say.
struct ContactSaved {
    // add(): what the merge did. edit(): Merged when the edit made the
    // contact the same card as another (mergeContact), which took it.
    MergeResult result = MergeResult::Added;
    bool found = true;   // edit(): false when the contact was gone meanwhile
    std::string sameAs;  // Merged, Unchanged: the name of the contact that has it
    // The names of the other contacts that have one of its numbers.
    std::vector<std::string> sharing;
};

inline constexpr std::chrono::milliseconds kContactsLockWait{10'000};

// A subscriber of the history, as its record names it.
struct Subscriber {
    GatewayKind gateway;
    std::string code;    // for an operator whose code is chosen
    std::string number;  // the six digits
};

class AddressBook {
public:
    // The lock's pauses go through `pause` (the windows' keeps their events
    // flowing), else they sleep.
    explicit AddressBook(std::filesystem::path path = DataPaths().contacts,
                         std::chrono::milliseconds lockWait = kContactsLockWait,
                         Pause* pause = nullptr);

    const std::filesystem::path& path() const { return m_path; }
    // The lock's pauses from now on.
    void waitThrough(Pause* pause) { m_pause = pause; }

    // The contacts in file order; a missing file is an empty book. Throws
    // FileError when the file is there and cannot be read, or is over
    // kBookLimit; UntrustedFileError for a book that DataPlace's rule
    // refuses (another user's, or reached through their link). Cards of the
    // file that cannot be read are not given, and a change writes them back
    // as they were.
    std::vector<Contact> load() const;
    // The same as the programs read it for names and numbers: the contacts'
    // names and numbers with their readings, compactly; with KeepCards::Yes
    // each card as it came too, so that a contact can be had whole for an
    // edit or a removal (ContactList::contact). Numbers the book holds
    // without a reading are read.
    enum class KeepCards { No, Yes };
    ContactList read(KeepCards keep = KeepCards::No) const;
    // The names of each subscriber's contacts, as RecipientNames::namesOf
    // gives them, without reading every card: a walk over the book's lines
    // finds the cards with a number that ends in one of the subscribers' six
    // digits, and only those are read; a book the walk cannot follow as the
    // reader would is read whole. Throws as load().
    struct SubscriberNames {
        std::vector<std::vector<std::string>> names;  // of each subscriber
        std::size_t cardsRead = 0;                    // by the reader
        bool wholeBook = false;
    };
    SubscriberNames namesOf(const std::vector<Subscriber>& subscribers) const;

    // Under the lock: reads the file again, applies the change, and writes it
    // when the change returns true. Throws FileError (BookTooLarge for a
    // book over kBookLimit); the file then stays as it was.
    void change(const std::function<bool(std::vector<Contact>&)>& apply);

    // The changes both programs make, each through change().
    ContactSaved add(Contact contact);
    // Replaces the first contact equal to `before`; not found when none is
    // (changed meanwhile by someone else). Made the same card as another
    // contact, it goes into that one.
    ContactSaved edit(const Contact& before, Contact after);
    // Removes the first contact equal to `contact`; false when none is.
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
