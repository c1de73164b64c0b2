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

namespace textrel {
namespace {

constexpr const char* kNoNumber = "в карточке нет номера телефона";

enum class WithoutNumber { Skip, Keep };

// The cards of the bytes; a card without a number is skipped for an import
// and kept in the book, where it may be the user's own. So is, in the book,
// a card with a line that could not be kept: the card is written back whole
// rather than without it.
ParsedCards parseCards(std::string_view bytes, WithoutNumber withoutNumber) {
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
        if (step == VcardStep::Malformed) {
            parsed.skipped.push_back({place, contact.name, reader.fault(), reader.cardText()});
            return;
        }
        if (contact.numbers.empty() && withoutNumber == WithoutNumber::Skip) {
            parsed.skipped.push_back({place, contact.name, kNoNumber, reader.cardText()});
            return;
        }
        const std::vector<VcardLineFault>& faults = reader.card().faults;
        const auto unkept = std::find_if(faults.begin(), faults.end(),
                                         [](const VcardLineFault& f) { return !f.kept; });
        if (withoutNumber == WithoutNumber::Keep && unkept != faults.end()) {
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
        throwFileError(errno, "Не удалось прочитать файл", file);
    }
    if (static_cast<std::uint64_t>(st.st_size) > kImportLimit) {
        throw FileError(EFBIG,
                        "Не удалось прочитать файл «" + file.string() + "»: он больше 20 МиБ");
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = readFully(in.get(), bytes.data(), bytes.size());
    if (got < 0) {
        throwFileError(errno, "Не удалось прочитать файл", file);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

}  // namespace

ParsedCards parseContacts(std::string_view bytes) {
    return parseCards(bytes, WithoutNumber::Skip);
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
        text += (k == 0 ? "карточка " : "; карточка ") + std::to_string(card.card);
        if (!card.name.empty()) {
            text += " «" + card.name + "»";
        }
        text += ": " + card.reason;
    }
    if (skipped.size() > shown) {
        text += "; …и ещё " + std::to_string(skipped.size() - shown);
    }
    return text;
}

std::string nothingToImport(const ParsedCards& parsed) {
    if (!parsed.contacts.empty()) {
        return {};
    }
    return parsed.skipped.empty() ? "нет карточек vCard" : "нет ни одного контакта";
}

std::string readImportFile(const std::filesystem::path& path) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "стандартный ввод" : "файл «" + path.string() + "»";
    FileDescriptor opened;
    if (!standardInput) {
        opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!opened) {
            throw ImportError(fileErrorText(errno, "Не удалось открыть файл", path));
        }
    }
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw ImportError(fileErrorText(errno, "Не удалось прочитать файл", path));
    }
    if (S_ISDIR(st.st_mode)) {
        throw ImportError(fileErrorText(EISDIR, "Не удалось прочитать файл", path));
    }
    const std::string tooLarge =
        "Не импортировано: " + shown + " больше 20 МиБ; ничего не записано";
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
            throw ImportError(fileErrorText(errno, "Не удалось прочитать файл", path));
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
    return parseCards(*bytes, WithoutNumber::Keep).contacts;
}

void AddressBook::change(const std::function<bool(std::vector<Contact>&)>& apply) {
    // As every data file: a book that is a link stays one, its lock beside
    // the file it leads to.
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);
    ParsedCards parsed;
    if (const std::optional<std::string> bytes = readBook(file, DataFileUse::Change)) {
        parsed = parseCards(*bytes, WithoutNumber::Keep);
    }
    if (!apply(parsed.contacts)) {
        return;
    }
    std::string out = writeContacts(parsed.contacts);
    // Cards the book holds and Textrel cannot read are the user's too: they
    // go back as they were, after the others.
    for (const SkippedCard& card : parsed.skipped) {
        out += card.text;
        if (!out.ends_with('\n')) {
            out += "\r\n";
        }
    }
    // Whom the user writes to is the user's alone: a new book is 0600.
    replaceFileUnderLock(file, std::as_bytes(std::span(out)), 0600, FileModeRule::KeepExisting);
}

MergeResult AddressBook::add(Contact contact) {
    MergeResult result = MergeResult::Added;
    change([&](std::vector<Contact>& contacts) {
        result = mergeContact(contacts, std::move(contact));
        return result != MergeResult::Unchanged;
    });
    return result;
}

bool AddressBook::edit(const Contact& before, Contact after) {
    bool found = false;
    change([&](std::vector<Contact>& contacts) {
        for (Contact& contact : contacts) {
            if (contact == before) {
                contact = std::move(after);
                found = true;
                break;
            }
        }
        return found;
    });
    return found;
}

bool AddressBook::remove(const Contact& contact) {
    bool found = false;
    change([&](std::vector<Contact>& contacts) {
        const auto removed = std::erase(contacts, contact);
        found = removed > 0;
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
        throw ImportError("Не импортировано: в файле " + nothing +
                          (why.empty() ? "" : " (" + why + ")") + "; ничего не записано");
    }
    ImportReport report;
    change([&](std::vector<Contact>& contacts) {
        report = importContacts(contacts, parsed);
        return report.added + report.merged > 0;
    });
    return report;
}

}  // namespace textrel
