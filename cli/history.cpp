// history: the history file as the history window lists it, or as CSV or
// JSON for other tools. The file is only read, never created.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/formats.h"
#include "core/contacts/address_book.h"
#include "core/files/data_place.h"
#include "core/files/history_file.h"
#include "core/files/history_view.h"
#include "core/send/operators.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

// The output, written to stdout in pieces as it grows, so that a full
// history is never held whole and its buffer stays in the cache.
class Output {
public:
    // A piece and a record's rows beyond it, so that the text is not moved
    // as it grows.
    Output() { text.reserve(kPiece + kPiece / 2); }

    std::string text;

    // Called between records.
    void spill() {
        if (text.size() >= kPiece) {
            write();
        }
    }
    // kSucceeded, or kNotDelivered with a complaint when stdout failed.
    int finish() {
        write();
        if (m_failed || std::fflush(stdout) != 0) {
            complain(_("не удалось записать стандартный вывод"));
            return kNotDelivered;
        }
        return kSucceeded;
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    void write() {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            m_failed = true;
        }
        text.clear();
    }

    bool m_failed = false;
};

// The contacts' names for the records' numbers; without an address book, or
// with one that cannot be read (said once on stderr), no names. Only the
// book's cards with one of the records' numbers are read.
class Names {
public:
    // The records listed, as (prefix, number).
    using Records = std::vector<std::pair<std::string, std::string>>;

    Names(const std::filesystem::path& book, const Records& records) {
        std::vector<Subscriber> subscribers;
        std::vector<std::string> keys;
        for (const auto& [prefix, number] : records) {
            // "0" and the operator's code: "0543", "0555".
            if (const std::optional<PrefixOwner> owner = ownerOfPrefix(prefix)) {
                subscribers.push_back({owner->gateway, owner->code, number});
                keys.push_back(prefix + '\0' + number);
            }
        }
        try {
            const std::vector<std::vector<std::string>> names =
                AddressBook(book).namesOf(subscribers).names;
            for (std::size_t k = 0; k < names.size(); ++k) {
                std::vector<std::string_view> each(names[k].begin(), names[k].end());
                m_names.emplace(keys[k], joinedNames(each));
            }
        } catch (const UntrustedFileError&) {
            throw;  // another user's names are not shown beside the user's history
        } catch (const FileError& failure) {
            complain(_("имена контактов не показаны"), failure.what());
        }
    }

    // The names of the record's subscriber, UTF-8, ", " between two people
    // of one number, or empty.
    std::string of(const HistoryRecord& record) const {
        std::string key(record.prefix());
        key += '\0';
        key += record.number();
        const auto it = m_names.find(key);
        return it != m_names.end() ? it->second : std::string();
    }

private:
    std::unordered_map<std::string, std::string> m_names;
};

// One format's writing: what comes before the records, the slots shown of
// each listed record as it is read, with its subscriber's name (UTF-8, or
// empty), and what comes after.
struct Format {
    virtual ~Format() = default;
    virtual void begin(std::string&) {}
    virtual void record(std::string& out, const HistoryRecord& record,
                        const std::vector<ShownEntry>& shown, std::string_view name) = 0;
    virtual void end(std::string&) {}
};

class Listing final : public Format {
public:
    void record(std::string& out, const HistoryRecord& record, const std::vector<ShownEntry>& shown,
                std::string_view name) override {
        if (!m_first) {
            out += '\n';
        }
        m_first = false;
        appendCp1251AsUtf8(out, listEntry(record));
        if (!name.empty()) {
            out += " (" + shownName(name, true) + ")";
        }
        out += '\n';
        for (const ShownEntry& entry : shown) {
            appendEntryLines(out, entry, Controls::Escaped);
        }
    }

private:
    bool m_first = true;
};

// The bytes' UTF-8 forms with the quote doubled, as the text of a quoted
// field has it (a field without a quote comes out as by the plain forms),
// each as one word: its bytes in memory order and its length in the byte
// cp1251Utf8Words() keeps it in.
using CsvWords = std::array<std::uint32_t, 256>;

const CsvWords& csvFieldWords() {
    static const CsvWords words = [] {
        Utf8Words doubled = cp1251Utf8Words();
        doubled['"'] = {'"', '"', '\0', 2};
        CsvWords packed;
        std::memcpy(packed.data(), doubled.data(), sizeof packed);
        return packed;
    }();
    return words;
}

constexpr std::uint32_t wordLength(std::uint32_t word) {
    return std::endian::native == std::endian::little ? word >> 24 : word & 0xFF;
}

// What a field of `size` stored bytes may take: three bytes a byte (a
// quote takes two), the quotes and apostrophe around it, and the byte past
// the end that the last word's store writes.
constexpr std::size_t csvFieldRoom(std::size_t size) {
    return 3 * size + 4;
}

// As appendCsvText, for a stored Windows-1251 text, written at `at` in one
// pass through the table, each byte's word stored whole and the end moved by
// its length, two bytes a turn; returns the field's end.
char* writeCsvField(char* at, std::string_view cp1251, const CsvWords& words) {
    const bool quoted = needsCsvQuotes(cp1251);
    if (quoted) {
        *at++ = '"';
        if (mayRunAsFormula(cp1251)) {
            *at++ = '\'';
        }
    }
    const auto word = [&words](char c) { return words[static_cast<unsigned char>(c)]; };
    const char* from = cp1251.data();
    const char* const end = from + cp1251.size();
    for (; end - from >= 2; from += 2) {
        const std::uint32_t first = word(from[0]);
        const std::uint32_t second = word(from[1]);
        std::memcpy(at, &first, sizeof first);
        at += wordLength(first);
        std::memcpy(at, &second, sizeof second);
        at += wordLength(second);
    }
    if (from != end) {
        const std::uint32_t last = word(*from);
        std::memcpy(at, &last, sizeof last);
        at += wordLength(last);
    }
    if (quoted) {
        *at++ = '"';
    }
    return at;
}

// Each row up to its name is written into one buffer kept from row to row,
// straight from the stored bytes, and added to the output whole; the prefix
// and number, the same in every row of a record, are written once for it.
// Records end in CR LF.
class Csv final : public Format {
public:
    void begin(std::string& out) override {
        out += "prefix,number,slot,date,time,message,name\r\n";
    }
    // A date that was lost is an empty field.
    void record(std::string& out, const HistoryRecord& record,
                const std::vector<ShownEntry>& shownEntries, std::string_view name) override {
        const std::string_view prefix = record.prefix();
        const std::string_view number = record.number();
        const std::size_t leadRoom = csvFieldRoom(prefix.size()) + csvFieldRoom(number.size()) + 2;
        if (m_row.size() < leadRoom) {
            m_row.resize(leadRoom);
        }
        char* at = writeCsvField(m_row.data(), prefix, m_words);
        *at++ = ',';
        at = writeCsvField(at, number, m_words);
        *at++ = ',';
        const auto lead = static_cast<std::size_t>(at - m_row.data());
        for (const ShownEntry& shown : shownEntries) {
            const HistoryEntry& entry = shown.entry;
            const std::size_t room = lead + kSlotAndCommas + csvFieldRoom(entry.date.size()) +
                                     csvFieldRoom(entry.time.size()) +
                                     csvFieldRoom(entry.message.size());
            if (m_row.size() < room) {
                m_row.resize(room);  // keeps the lead
            }
            char* const start = m_row.data();
            at = std::to_chars(start + lead, start + m_row.size(), shown.slot).ptr;
            *at++ = ',';
            at = writeCsvField(at, entry.date, m_words);
            *at++ = ',';
            at = writeCsvField(at, entry.time, m_words);
            *at++ = ',';
            at = writeCsvField(at, entry.message, m_words);
            *at++ = ',';
            out.append(start, static_cast<std::size_t>(at - start));
            appendCsvText(out, name);
            out += "\r\n";
        }
    }

private:
    // The slot's digits and the four commas after the lead.
    static constexpr std::size_t kSlotAndCommas = 32;

    const CsvWords& m_words = csvFieldWords();
    std::string m_row;
};

void appendJsonString(std::string& out, std::string_view cp1251) {
    out += '"';
    // Runs without an escape go through the byte table whole.
    while (!cp1251.empty()) {
        const auto end = std::find_if(cp1251.begin(), cp1251.end(), needsJsonEscape);
        const auto run = static_cast<std::size_t>(end - cp1251.begin());
        appendCp1251AsUtf8(out, cp1251.substr(0, run));
        cp1251.remove_prefix(run);
        if (cp1251.empty()) {
            break;
        }
        appendJsonEscape(out, cp1251.front());
        cp1251.remove_prefix(1);
    }
    out += '"';
}

class Json final : public Format {
public:
    void begin(std::string& out) override { out += '['; }
    // A date that was lost is null.
    void record(std::string& out, const HistoryRecord& record,
                const std::vector<ShownEntry>& shownEntries, std::string_view name) override {
        for (const ShownEntry& shown : shownEntries) {
            out += m_first ? "\n  {\"prefix\": " : ",\n  {\"prefix\": ";
            m_first = false;
            appendJsonString(out, record.prefix());
            out += ", \"number\": ";
            appendJsonString(out, record.number());
            out += ", \"slot\": " + std::to_string(shown.slot) + ", \"date\": ";
            if (shown.dateLost) {
                out += "null";
            } else {
                appendJsonString(out, shown.entry.date);
            }
            out += ", \"time\": ";
            appendJsonString(out, shown.entry.time);
            out += ", \"message\": ";
            appendJsonString(out, shown.entry.message);
            out += ", \"name\": ";
            if (!name.empty()) {
                appendJsonText(out, name);
            } else {
                out += "null";
            }
            out += '}';
        }
    }
    void end(std::string& out) override { out += m_first ? "]\n" : "\n]\n"; }

private:
    bool m_first = true;
};

std::unique_ptr<Format> makeFormat(const std::string& name) {
    if (name == "csv") {
        return std::make_unique<Csv>();
    }
    if (name == "json") {
        return std::make_unique<Json>();
    }
    return std::make_unique<Listing>();
}

}  // namespace

int runHistory(const Invocation& invocation) {
    expectArguments(invocation, 0, "history [--format text|csv|json] [--number NUMBER]");
    const std::string& format = invocation.format;
    if (format != "text" && format != "csv" && format != "json") {
        throw InputError(fill(_("неизвестный формат «%1»"), {format}), _("text, csv или json"));
    }
    const std::unique_ptr<Format> writer = makeFormat(format);
    const std::string wanted = utf8ToCp1251(invocation.number);
    Output output;
    writer->begin(output.text);
    std::optional<Names> names;
    const HistoryFile history(invocation.paths.history);
    const auto listed = [&](const HistoryRecord& record) {
        return isListed(record) && (!invocation.hasNumber || record.number() == wanted);
    };
    try {
        // Only the opening throws, before any record; nothing is written then.
        const auto write = [&](const HistoryRecord& record, std::size_t held) {
            if (listed(record)) {
                output.spill();
                writer->record(output.text, record, shownEntries(record, held),
                               names ? names->of(record) : std::string());
            }
        };
        std::error_code missing;
        if (std::filesystem::exists(invocation.paths.contacts, missing)) {
            // Read once and held: the book is read for the listed records'
            // numbers alone, before the first of them is written.
            const HistoryRead read = history.readHeld();
            Names::Records records;
            for (const HistoryRecord& record : read.records) {
                if (listed(record)) {
                    records.emplace_back(record.prefix(), record.number());
                }
            }
            if (!records.empty()) {
                names.emplace(invocation.paths.contacts, records);
            }
            for (std::size_t k = 0; k < read.records.size(); ++k) {
                write(read.records[k], read.held[k]);
            }
        } else {
            history.readEach([&](std::size_t, const HistoryRecord& record, std::size_t held) {
                write(record, held);
            });
        }
    } catch (const UntrustedFileError&) {
        throw;  // status 4, as every command's
    } catch (const std::system_error& error) {
        // The window shows such a history as empty; a script is told.
        complain(_(kReadErrorText), error.what());
        return kNotDelivered;
    }
    writer->end(output.text);
    return output.finish();
}

}  // namespace textrel::cli
