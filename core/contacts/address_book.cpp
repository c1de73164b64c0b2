#include "core/contacts/address_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/files/atomic_file.h"
#include "core/files/data_file.h"
#include "core/system/posix_file.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr const char* kNoNumber = N_("в карточке нет номера телефона");

enum class CardsOf { Import, Book };

// The cards of the bytes. A card without a number or with a name no listing
// could show is skipped for an import, and kept in the book, where it may be
// the user's own; so is, in the book, a card with a line that could not be
// kept: the card is written back whole rather than without it. A card that
// would not read back is skipped from both, so that the book keeps it as it
// was.
ParsedCards parseCards(std::string_view bytes, CardsOf use) {
    ParsedCards parsed;
    const std::optional<std::string> utf8 = utf16AsUtf8(bytes);
    if (utf8) {
        bytes = *utf8;
    }
    VcardReader reader;
    std::size_t place = 0;
    const auto take = [&](VcardStep step) {
        ++place;
        Contact contact = contactOf(reader.card());
        std::string fault;
        if (step == VcardStep::Malformed) {
            fault = reader.fault();
        } else if (!readsBack(contact)) {
            fault =
                _("карточка, записанная в адресную книгу, не прочиталась бы так же (строка "
                  "длиннее 1 МиБ или больше 1000 свойств)");
        } else if (use == CardsOf::Import && contact.numbers.empty()) {
            fault = _(kNoNumber);
        } else if (use == CardsOf::Import) {
            fault = nameFault(contact.name);
        }
        if (!fault.empty()) {
            parsed.skipped.push_back({place, contact.name, std::move(fault), reader.cardText()});
            return;
        }
        const std::vector<VcardLineFault>& faults = reader.card().faults;
        const auto unkept = std::find_if(faults.begin(), faults.end(),
                                         [](const VcardLineFault& f) { return !f.kept; });
        if (use == CardsOf::Book && unkept != faults.end()) {
            parsed.skipped.push_back({place, contact.name, unkept->reason, reader.cardText()});
            return;
        }
        for (const VcardLineFault& f : faults) {
            parsed.skippedLines.push_back({place, contact.name, f.line, f.text, f.reason, f.kept});
        }
        parsed.contacts.push_back(std::move(contact));
    };
    while (!bytes.empty()) {
        std::size_t used = 0;
        const VcardStep step = reader.feed(bytes, used);
        bytes.remove_prefix(used);
        if (step != VcardStep::NeedMore) {
            take(step);
        }
    }
    if (const VcardStep step = reader.finish(); step != VcardStep::NeedMore) {
        take(step);
    }
    return parsed;
}

// The book's bytes, by the data files' rules (openDataFile); nullopt for a
// missing file.
std::optional<std::string> readBook(const DataPlace& place, DataFileUse use) {
    const std::filesystem::path& file = place.path();
    const FileDescriptor in = openDataFile(place, use);
    if (!in) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        throwFileError(errno, _("Не удалось прочитать файл"), file);
    }
    if (static_cast<std::uint64_t>(st.st_size) > kBookLimit) {
        // TRANSLATORS: %2 is the book's limit, "20 МиБ".
        throw FileError(EFBIG, fill(_("Не удалось прочитать файл «%1»: он больше %2"),
                                    {file.string(), _(kBookLimitText)}));
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = readFully(in.get(), bytes.data(), bytes.size());
    if (got < 0) {
        throwFileError(errno, _("Не удалось прочитать файл"), file);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

}  // namespace

ParsedCards parseContacts(std::string_view bytes) {
    return parseCards(bytes, CardsOf::Import);
}

ParsedCards parseBook(std::string_view bytes) {
    return parseCards(bytes, CardsOf::Book);
}

std::string writeBook(const ParsedCards& book) {
    std::string out = writeContacts(book.contacts);
    // Cards the book holds and Textrel cannot read are the user's too: they
    // go back as they were, after the others.
    for (const SkippedCard& card : book.skipped) {
        out += card.text;
        if (!out.ends_with('\n')) {
            out += "\r\n";
        }
    }
    return out;
}

std::string writeContacts(const std::vector<Contact>& contacts) {
    std::string out;
    for (const Contact& contact : contacts) {
        out += writeVcard(cardOf(contact));
    }
    return out;
}

ImportReport importContacts(std::vector<Contact>& contacts, std::string_view bytes) {
    return importContacts(contacts, parseContacts(bytes));
}

ImportReport importContacts(std::vector<Contact>& contacts, const ParsedCards& parsed) {
    ImportReport report;
    report.skipped = parsed.skipped;
    report.skippedLines = parsed.skippedLines;
    ContactMerger merger(contacts);
    for (const Contact& contact : parsed.contacts) {
        switch (merger.merge(contact)) {
            case MergeResult::Added:
                ++report.added;
                break;
            case MergeResult::Merged:
                ++report.merged;
                break;
            case MergeResult::Unchanged:
                ++report.unchanged;
                break;
        }
    }
    return report;
}

std::string skippedCardsText(const std::vector<SkippedCard>& skipped, std::size_t shown) {
    std::string text;
    for (std::size_t k = 0; k < skipped.size() && k < shown; ++k) {
        const SkippedCard& card = skipped[k];
        if (k != 0) {
            text += "; ";
        }
        // TRANSLATORS: %1 is the card's number in the file, %2 its name, the last why.
        text += card.name.empty()
                    ? fill(_("карточка %1: %2"), {std::to_string(card.card), card.reason})
                    : fill(_("карточка %1 «%2»: %3"),
                           {std::to_string(card.card), card.name, card.reason});
    }
    if (skipped.size() > shown) {
        text += "; ";
        text += fill(_("…и ещё %1"), {std::to_string(skipped.size() - shown)});
    }
    return text;
}

std::string nothingToImport(const ParsedCards& parsed) {
    if (!parsed.contacts.empty()) {
        return {};
    }
    return parsed.skipped.empty() ? _("нет карточек vCard") : _("нет ни одного контакта");
}

std::string readImportFile(const std::filesystem::path& path, ImportSource source) {
    const bool standardInput = path == "-" && source == ImportSource::AnyFile;
    FileDescriptor opened;
    if (!standardInput) {
        // The window opens a FIFO without waiting for its writer, and then
        // refuses it: the window must not hang on what a file dialog gave.
        const int flags = source == ImportSource::RegularFile ? O_NONBLOCK | O_NOCTTY : 0;
        opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
        if (!opened) {
            throw ImportError(fileErrorText(errno, _("Не удалось открыть файл"), path));
        }
    }
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw ImportError(fileErrorText(errno, _("Не удалось прочитать файл"), path));
    }
    if (S_ISDIR(st.st_mode)) {
        throw ImportError(fileErrorText(EISDIR, _("Не удалось прочитать файл"), path));
    }
    if (source == ImportSource::RegularFile && !S_ISREG(st.st_mode)) {
        throw ImportError(
            fill(_("Не импортировано: файл «%1» не обычный файл (канал, устройство или сокет); "
                   "ничего не записано"),
                 {path.string()}));
    }
    const std::string tooLarge =
        standardInput
            ? std::string(_("Не импортировано: стандартный ввод больше 20 МиБ; ничего не записано"))
            : fill(_("Не импортировано: файл «%1» больше 20 МиБ; ничего не записано"),
                   {path.string()});
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kImportLimit) {
        throw ImportError(tooLarge);
    }
    // A pipe tells no size: up to one byte over the limit is read to tell a
    // larger input. A file is read into a buffer of its size and one byte
    // more, which only a file that grows meanwhile fills.
    std::string bytes(
        S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : kImportLimit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ImportError(fileErrorText(errno, _("Не удалось прочитать файл"), path));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got > kImportLimit) {
            throw ImportError(tooLarge);
        }
        if (got == bytes.size()) {
            bytes.resize(kImportLimit + 1);
        }
    }
    bytes.resize(got);
    return bytes;
}

AddressBook::AddressBook(std::filesystem::path path, std::chrono::milliseconds lockWait,
                         Pause* pause)
    : m_path(std::move(path)), m_lockWait(lockWait), m_pause(pause) {}

std::vector<Contact> AddressBook::load() const {
    const std::optional<std::string> bytes = readBook(DataPlace(m_path), DataFileUse::Read);
    if (!bytes) {
        return {};
    }
    return parseBook(*bytes).contacts;
}

void AddressBook::change(const std::function<bool(std::vector<Contact>&)>& apply) {
    // As every data file: a book that is a link stays one, its lock beside
    // the file it leads to.
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);
    ParsedCards parsed;
    if (const std::optional<std::string> bytes = readBook(file, DataFileUse::Change)) {
        parsed = parseBook(*bytes);
    }
    if (!apply(parsed.contacts)) {
        return;
    }
    const std::string out = writeBook(parsed);
    // A book no command could read again is not written.
    if (out.size() > kBookLimit) {
        throw BookTooLarge(EFBIG, fill(_("Не записано: адресная книга стала бы больше %1, и её "
                                         "нельзя было бы прочитать; она осталась прежней"),
                                       {_(kBookLimitText)}));
    }
    // Whom the user writes to is the user's alone: a new book is 0600.
    replaceFileUnderLock(file, std::as_bytes(std::span(out)), 0600, FileModeRule::KeepExisting);
}

namespace {

// The last six digits, or all of fewer. Numbers whose tails differ are not
// read to be compared: only an extension, which no SMS reaches, could make
// them one.
std::string numberTail(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits.size() > 6 ? digits.substr(digits.size() - 6) : digits;
}

// The names of the contacts but contacts[self] with one of its numbers.
std::vector<std::string> sharingNumbers(const std::vector<Contact>& contacts, std::size_t self) {
    std::vector<std::string> names;
    for (const ContactNumber& mine : contacts[self].numbers) {
        const std::string tail = numberTail(mine.text);
        std::optional<std::string> key;
        for (std::size_t k = 0; k < contacts.size(); ++k) {
            if (k == self ||
                std::find(names.begin(), names.end(), contacts[k].name) != names.end()) {
                continue;
            }
            for (const ContactNumber& n : contacts[k].numbers) {
                if (n.text != mine.text && (tail.empty() || numberTail(n.text) != tail)) {
                    continue;
                }
                if (!key) {
                    key = numberKey(mine.text);
                }
                if (n.text == mine.text || (!key->empty() && numberKey(n.text) == *key)) {
                    names.push_back(contacts[k].name);
                    break;
                }
            }
        }
    }
    return names;
}

}  // namespace

ContactSaved AddressBook::add(Contact contact) {
    ContactSaved saved;
    change([&](std::vector<Contact>& contacts) {
        ContactMerger merger(contacts);
        saved.result = merger.merge(std::move(contact));
        const std::size_t k = merger.place();
        if (saved.result != MergeResult::Added) {
            saved.sameAs = contacts[k].name;
        }
        saved.sharing = sharingNumbers(contacts, k);
        return saved.result != MergeResult::Unchanged;
    });
    return saved;
}

ContactSaved AddressBook::edit(const Contact& before, Contact after) {
    ContactSaved saved;
    change([&](std::vector<Contact>& contacts) {
        const auto it = std::find(contacts.begin(), contacts.end(), before);
        saved.found = it != contacts.end();
        if (!saved.found) {
            return false;
        }
        const auto k = static_cast<std::size_t>(it - contacts.begin());
        // Made the same card as another contact (its name and numbers), the
        // edit is that contact: the two go into one, as an import would.
        const std::string name = foldedName(after.name);
        for (std::size_t j = 0; j < contacts.size(); ++j) {
            if (j == k || foldedName(contacts[j].name) != name) {
                continue;
            }
            std::vector<Contact> one = {contacts[j]};
            if (mergeContact(one, after) == MergeResult::Added) {
                continue;
            }
            saved.result = MergeResult::Merged;
            saved.sameAs = contacts[j].name;
            contacts[j] = std::move(one.front());
            contacts.erase(contacts.begin() + static_cast<std::ptrdiff_t>(k));
            saved.sharing = sharingNumbers(contacts, j < k ? j : j - 1);
            return true;
        }
        contacts[k] = std::move(after);
        saved.sharing = sharingNumbers(contacts, k);
        return true;
    });
    return saved;
}

bool AddressBook::remove(const Contact& contact) {
    bool found = false;
    change([&](std::vector<Contact>& contacts) {
        const auto it = std::find(contacts.begin(), contacts.end(), contact);
        found = it != contacts.end();
        if (found) {
            contacts.erase(it);  // one of two cards written alike stays
        }
        return found;
    });
    return found;
}

std::vector<Contact> AddressBook::removeNamed(std::string_view nameOrNumber) {
    std::vector<Contact> named;
    change([&](std::vector<Contact>& contacts) {
        std::vector<std::size_t> matches;
        if (isNumberText(nameOrNumber)) {
            const std::string key = numberKey(nameOrNumber);
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                for (const ContactNumber& n : contacts[k].numbers) {
                    if (numberKey(n.text) == key) {
                        matches.push_back(k);
                        break;
                    }
                }
            }
        } else {
            const std::string folded = foldedName(nameOrNumber);
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                if (foldedName(contacts[k].name) == folded) {
                    matches.push_back(k);
                }
            }
        }
        for (const std::size_t k : matches) {
            named.push_back(contacts[k]);
        }
        if (matches.size() != 1) {
            return false;
        }
        contacts.erase(contacts.begin() + static_cast<std::ptrdiff_t>(matches.front()));
        return true;
    });
    return named;
}

ImportReport AddressBook::import(std::string_view bytes) {
    const ParsedCards parsed = parseContacts(bytes);
    if (const std::string nothing = nothingToImport(parsed); !nothing.empty()) {
        const std::string why = skippedCardsText(parsed.skipped, kSkippedCardsTold);
        // TRANSLATORS: %1 says what the file lacks ("нет карточек vCard"), %2 why
        // its cards were left out.
        throw ImportError(
            why.empty()
                ? fill(_("Не импортировано: в файле %1; ничего не записано"), {nothing})
                : fill(_("Не импортировано: в файле %1 (%2); ничего не записано"), {nothing, why}));
    }
    ImportReport report;
    change([&](std::vector<Contact>& contacts) {
        report = importContacts(contacts, parsed);
        return report.added + report.merged > 0;
    });
    return report;
}

}  // namespace textrel
