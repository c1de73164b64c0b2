// history: the history file as the history window lists it, or as CSV or
// JSON for other tools. The file is only read, never created.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/formats.h"
#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/files/history_view.h"
#include "core/send/send_command.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"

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
            complain("не удалось записать стандартный вывод");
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

using Listed = std::vector<const HistoryRecord*>;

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
        } catch (const FileError& failure) {
            complain("имена контактов не показаны", failure.what());
        }
    }

    // The name of the record's subscriber, UTF-8, or empty. Looked up once
    // per record, not for each of its fifty entries: a lookup reads numbers.
    std::string_view of(const HistoryRecord& record) {
        if (!m_names) {
            return {};
        }
        if (&record == m_last) {
            return m_lastName;
        }
        m_last = &record;
        // FONEX's prefix is "0543", MEGACOM's "0" and the code.
        const std::string_view prefix = record.prefix();
        if (prefix == kFonexPrefix) {
            m_lastName = m_names->nameOf(GatewayKind::Fonex, {}, record.number());
        } else if (prefix.starts_with('0')) {
            m_lastName = m_names->nameOf(GatewayKind::Megacom, prefix.substr(1), record.number());
        } else {
            m_lastName = {};
        }
        return m_lastName;
    }

private:
    std::optional<RecipientNames> m_names;
    const HistoryRecord* m_last = nullptr;
    std::string_view m_lastName;
};

// The records the history window lists, of the one number when asked.
Listed listed(const std::vector<HistoryRecord>& records, const Invocation& invocation) {
    const std::string wanted = utf8ToCp1251(invocation.number);
    Listed result;
    for (const std::size_t k : listedRecords(records)) {
        if (!invocation.hasNumber || records[k].number() == wanted) {
            result.push_back(&records[k]);
        }
    }
    return result;
}

// Calls visit(record, shown) for each entry of the records, in order, letting
// the output spill between records.
template <typename Visit>
void forEachEntry(const Listed& records, Output& output, Visit visit) {
    for (const HistoryRecord* record : records) {
        output.spill();
        for (const ShownEntry& shown : shownEntries(*record)) {
            visit(*record, shown);
        }
    }
}

void listing(const Listed& records, Names& names, Output& output) {
    std::string& out = output.text;
    for (const HistoryRecord* record : records) {
        output.spill();
        if (record != records.front()) {
            out += '\n';
        }
        appendCp1251AsUtf8(out, listEntry(*record));
        if (const std::string_view name = names.of(*record); !name.empty()) {
            out += " (" + escapedText(name, {.listing = true}) + ")";
        }
        out += '\n';
        for (const ShownEntry& shown : shownEntries(*record)) {
            appendEntryLines(out, shown.entry, Controls::Escaped);
        }
    }
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled; records end in CR LF.
void appendCsvField(std::string& out, std::string_view cp1251) {
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(cp1251.begin(), cp1251.end(), special)) {
        appendCp1251AsUtf8(out, cp1251);
        return;
    }
    out += '"';
    for (std::size_t quote; (quote = cp1251.find('"')) != std::string_view::npos;) {
        appendCp1251AsUtf8(out, cp1251.substr(0, quote));
        out += "\"\"";
        cp1251.remove_prefix(quote + 1);
    }
    appendCp1251AsUtf8(out, cp1251);
    out += '"';
}

void csv(const Listed& records, Names& names, Output& output) {
    std::string& out = output.text;
    out += "prefix,number,slot,date,time,message,name\r\n";
    forEachEntry(records, output, [&](const HistoryRecord& record, const ShownEntry& shown) {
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
        appendCsvText(out, names.of(record));
        out += "\r\n";
    });
}

void appendJsonString(std::string& out, std::string_view cp1251) {
    out += '"';
    const auto plain = [](char c) {
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    };
    while (!cp1251.empty()) {
        const auto end = std::find_if_not(cp1251.begin(), cp1251.end(), plain);
        const auto run = static_cast<std::size_t>(end - cp1251.begin());
        appendCp1251AsUtf8(out, cp1251.substr(0, run));
        cp1251.remove_prefix(run);
        if (cp1251.empty()) {
            break;
        }
        const char c = cp1251.front();
        cp1251.remove_prefix(1);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                out += escaped;
                break;
            }
        }
    }
    out += '"';
}

void json(const Listed& records, Names& names, Output& output) {
    std::string& out = output.text;
    out += '[';
    bool first = true;
    forEachEntry(records, output, [&](const HistoryRecord& record, const ShownEntry& shown) {
        out += first ? "\n  {\"prefix\": " : ",\n  {\"prefix\": ";
        first = false;
        appendJsonString(out, record.prefix());
        out += ", \"number\": ";
        appendJsonString(out, record.number());
        out += ", \"slot\": " + std::to_string(shown.slot) + ", \"date\": ";
        appendJsonString(out, shown.entry.date);
        out += ", \"time\": ";
        appendJsonString(out, shown.entry.time);
        out += ", \"message\": ";
        appendJsonString(out, shown.entry.message);
        out += ", \"name\": ";
        if (const std::string_view name = names.of(record); !name.empty()) {
            appendJsonText(out, name);
        } else {
            out += "null";
        }
        out += '}';
    });
    out += first ? "]\n" : "\n]\n";
}

}  // namespace

int runHistory(const Invocation& invocation) {
    expectArguments(invocation, 0, "history [--format text|csv|json] [--number NUMBER]");
    const std::string& format = invocation.format;
    if (format != "text" && format != "csv" && format != "json") {
        throw InputError("неизвестный формат «" + format + "»", "text, csv или json");
    }
    std::vector<HistoryRecord> records;
    try {
        records = HistoryFile(invocation.paths.history).read();
    } catch (const std::system_error& error) {
        // The window shows such a history as empty; a script is told.
        complain(kReadErrorText, error.what());
        return kNotDelivered;
    }
    const Listed shown = listed(records, invocation);
    Names names(invocation.paths.contacts);
    Output output;
    if (format == "csv") {
        csv(shown, names, output);
    } else if (format == "json") {
        json(shown, names, output);
    } else {
        listing(shown, names, output);
    }
    return output.finish();
}

}  // namespace textrel::cli
