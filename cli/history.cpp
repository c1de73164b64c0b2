// history: the history file as the history window lists it, or as CSV or
// JSON for other tools. The file is only read, never created.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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
// with one that cannot be read (said once on stderr), no names.
class Names {
public:
    explicit Names(const std::filesystem::path& book) {
        std::error_code error;
        if (!std::filesystem::exists(book, error)) {
            return;
        }
        try {
            m_names.emplace(AddressBook(book).load());
        } catch (const UntrustedFileError&) {
            throw;  // another user's names are not shown beside the user's history
        } catch (const FileError& failure) {
            complain(_("имена контактов не показаны"), failure.what());
        }
    }

    // The names of the record's subscriber, UTF-8, ", " between two people
    // of one number, or empty. Asked once per record, not for each of its
    // fifty entries: a lookup reads numbers.
    std::string of(const HistoryRecord& record) const {
        if (!m_names) {
            return {};
        }
        // "0" and the operator's code: "0543", "0555".
        const std::optional<PrefixOwner> owner = ownerOfPrefix(record.prefix());
        if (!owner) {
            return {};
        }
        return joinedNames(m_names->namesOf(owner->gateway, owner->code, record.number()));
    }

private:
    std::optional<RecipientNames> m_names;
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

// As appendCsvText, for a stored Windows-1251 text; records end in CR LF.
void appendCsvField(std::string& out, std::string_view cp1251) {
    if (!needsCsvQuotes(cp1251)) {
        appendCp1251AsUtf8(out, cp1251);
        return;
    }
    out += mayRunAsFormula(cp1251) ? "\"'" : "\"";
    for (std::size_t quote; (quote = cp1251.find('"')) != std::string_view::npos;) {
        appendCp1251AsUtf8(out, cp1251.substr(0, quote));
        out += "\"\"";
        cp1251.remove_prefix(quote + 1);
    }
    appendCp1251AsUtf8(out, cp1251);
    out += '"';
}

class Csv final : public Format {
public:
    void begin(std::string& out) override {
        out += "prefix,number,slot,date,time,message,name\r\n";
    }
    // A date that was lost is an empty field.
    void record(std::string& out, const HistoryRecord& record,
                const std::vector<ShownEntry>& shownEntries, std::string_view name) override {
        for (const ShownEntry& shown : shownEntries) {
            appendCsvField(out, record.prefix());
            out += ',';
            appendCsvField(out, record.number());
            out += ',';
            out += std::to_string(shown.slot);
            out += ',';
            appendCsvField(out, shown.entry.date);
            out += ',';
            appendCsvField(out, shown.entry.time);
            out += ',';
            appendCsvField(out, shown.entry.message);
            out += ',';
            appendCsvText(out, name);
            out += "\r\n";
        }
    }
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
    try {
        // Only the opening throws, before any record; nothing is written then.
        HistoryFile(invocation.paths.history)
            .readEach([&](std::size_t k, const HistoryRecord& record, std::size_t held) {
                if (k == 0) {
                    names.emplace(invocation.paths.contacts);  // once the history opened
                }
                if (isListed(record) && (!invocation.hasNumber || record.number() == wanted)) {
                    output.spill();
                    writer->record(output.text, record, shownEntries(record, held),
                                   names->of(record));
                }
            });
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
