// history: the history file as the history window lists it, or as CSV or
// JSON for other tools. The file is only read, never created.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/cp1251.h"
#include "core/history_file.h"

namespace textrel::cli {
namespace {

// Appends Windows-1251 text to the output as UTF-8, by a table of the 256
// bytes made once: a full history is a megabyte of text.
class Utf8Writer {
public:
    Utf8Writer() {
        for (unsigned b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const std::string utf8 = cp1251ToUtf8(std::string_view(&c, 1));
            m_table[b].size = static_cast<unsigned char>(utf8.copy(m_table[b].bytes, 3));
        }
    }
    // Writes the character at `at`, at most 3 bytes; returns the end.
    char* put(char* at, char c) const {
        const Code& code = m_table[static_cast<unsigned char>(c)];
        at[0] = code.bytes[0];
        at[1] = code.bytes[1];
        at[2] = code.bytes[2];
        return at + code.size;
    }
    void append(std::string& out, char c) const {
        const Code& code = m_table[static_cast<unsigned char>(c)];
        out.append(code.bytes, code.size);
    }
    void append(std::string& out, std::string_view cp1251) const {
        char* end = room(out, cp1251.size() * 3);
        for (const char c : cp1251) {
            end = put(end, c);
        }
        out.resize(static_cast<std::size_t>(end - out.data()));
    }

    // Makes room for `bytes` more at the end of `out`; returns where they go.
    // The caller cuts `out` back to what it wrote.
    static char* room(std::string& out, std::size_t bytes) {
        const std::size_t used = out.size();
        out.resize(used + bytes);
        return out.data() + used;
    }

private:
    struct Code {
        char bytes[3] = {};
        unsigned char size = 0;
    };
    std::array<Code, 256> m_table;
};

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

// The records the history window lists: every one with a number, also after
// a free one.
std::vector<const HistoryRecord*> listed(const std::vector<HistoryRecord>& records,
                                         const Invocation& invocation) {
    const std::string wanted = utf8ToCp1251(invocation.number);
    std::vector<const HistoryRecord*> result;
    for (const HistoryRecord& record : records) {
        if (!record.number().empty() && (!invocation.hasNumber || record.number() == wanted)) {
            result.push_back(&record);
        }
    }
    return result;
}

// Calls visit(slot, entry) for each slot the window shows: those with a date,
// in slot order, slots counted from 1.
template <typename Visit>
void forEachShown(const HistoryRecord& record, Visit visit) {
    for (std::size_t i = 0; i < kHistorySlotCount; ++i) {
        const HistoryEntry entry = record.entry(i);
        if (!entry.date.empty()) {
            visit(i + 1, entry);
        }
    }
}

void listing(const std::vector<const HistoryRecord*>& records, const Utf8Writer& utf8,
             Output& output) {
    std::string& out = output.text;
    for (const HistoryRecord* record : records) {
        output.spill();
        if (record != records.front()) {
            out += '\n';
        }
        utf8.append(out, record->prefix());
        out += ' ';
        utf8.append(out, record->number());
        out += '\n';
        forEachShown(*record, [&](std::size_t, const HistoryEntry& entry) {
            out += "Дата:";
            utf8.append(out, entry.date);
            out += " Время:";
            utf8.append(out, entry.time);
            out += '\n';
            // A line break as the terminal's: CR LF and a lone CR as LF.
            const std::string_view message = entry.message;
            char* end = Utf8Writer::room(out, message.size() * 3);
            for (std::size_t k = 0; k < message.size(); ++k) {
                if (message[k] != '\r') {
                    end = utf8.put(end, message[k]);
                } else if (k + 1 == message.size() || message[k + 1] != '\n') {
                    *end++ = '\n';
                }
            }
            out.resize(static_cast<std::size_t>(end - out.data()));
            out += "\n==================\n";
        });
    }
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled; records end in CR LF.
void appendCsvField(std::string& out, std::string_view cp1251, const Utf8Writer& utf8) {
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(cp1251.begin(), cp1251.end(), special)) {
        utf8.append(out, cp1251);
        return;
    }
    char* end = Utf8Writer::room(out, cp1251.size() * 3 + 2);
    *end++ = '"';
    for (const char c : cp1251) {
        end = utf8.put(end, c);
        if (c == '"') {
            *end++ = '"';
        }
    }
    *end++ = '"';
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void csv(const std::vector<const HistoryRecord*>& records, const Utf8Writer& utf8, Output& output) {
    std::string& out = output.text;
    out += "prefix,number,slot,date,time,message\r\n";
    for (const HistoryRecord* record : records) {
        output.spill();
        forEachShown(*record, [&](std::size_t slot, const HistoryEntry& entry) {
            appendCsvField(out, record->prefix(), utf8);
            out += ',';
            appendCsvField(out, record->number(), utf8);
            out += ',';
            out += std::to_string(slot);
            out += ',';
            appendCsvField(out, entry.date, utf8);
            out += ',';
            appendCsvField(out, entry.time, utf8);
            out += ',';
            appendCsvField(out, entry.message, utf8);
            out += "\r\n";
        });
    }
}

void appendJsonString(std::string& out, std::string_view cp1251, const Utf8Writer& utf8) {
    out += '"';
    for (const char c : cp1251) {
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
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    utf8.append(out, c);
                }
                break;
        }
    }
    out += '"';
}

void json(const std::vector<const HistoryRecord*>& records, const Utf8Writer& utf8,
          Output& output) {
    std::string& out = output.text;
    out += '[';
    bool first = true;
    for (const HistoryRecord* record : records) {
        output.spill();
        forEachShown(*record, [&](std::size_t slot, const HistoryEntry& entry) {
            out += first ? "\n  {\"prefix\": " : ",\n  {\"prefix\": ";
            first = false;
            appendJsonString(out, record->prefix(), utf8);
            out += ", \"number\": ";
            appendJsonString(out, record->number(), utf8);
            out += ", \"slot\": " + std::to_string(slot) + ", \"date\": ";
            appendJsonString(out, entry.date, utf8);
            out += ", \"time\": ";
            appendJsonString(out, entry.time, utf8);
            out += ", \"message\": ";
            appendJsonString(out, entry.message, utf8);
            out += '}';
        });
    }
    out += first ? "]\n" : "\n]\n";
}

}  // namespace

int runHistory(const Invocation& invocation) {
    expectArguments(invocation, 0, "history [--format text|csv|json] [--number NUMBER]");
    const std::string& format = invocation.format;
    if (format != "text" && format != "csv" && format != "json") {
        throw InputError("неизвестный формат «" + format + "»", "text, csv или json");
    }
    // Load takes a file it cannot read for an empty history; a script is told.
    const std::filesystem::path& path = invocation.paths.history;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        std::ifstream probe(path, std::ios::binary);
        if (!probe || std::filesystem::is_directory(path, error)) {
            complain("Ошибка при чтении данных",
                     path.string() + ": " + std::strerror(probe ? EISDIR : errno));
            return kNotDelivered;
        }
    }
    const std::vector<HistoryRecord> records = HistoryFile(path).Load();
    const std::vector<const HistoryRecord*> shown = listed(records, invocation);
    const Utf8Writer utf8;
    Output output;
    if (format == "csv") {
        csv(shown, utf8, output);
    } else if (format == "json") {
        json(shown, utf8, output);
    } else {
        listing(shown, utf8, output);
    }
    return output.finish();
}

}  // namespace textrel::cli
