// history: the history file as the history window lists it, or as CSV or
// JSON for other tools. The file is only read, never created.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/text.h"
#include "core/cp1251.h"
#include "core/history_file.h"

namespace textrel::cli {
namespace {

// One listed message, its texts in UTF-8.
struct Row {
    std::string prefix;
    std::string number;
    std::size_t slot = 0;  // 1 to 50
    std::string date;
    std::string time;
    std::string message;  // line breaks as stored, CR LF
};

// As the history window lists them: every record with a number, also after a
// free one, and in it every slot with a date, in slot order.
std::vector<std::vector<Row>> listed(const std::vector<HistoryRecord>& records,
                                     const Invocation& invocation) {
    const std::string wanted = utf8ToCp1251(invocation.number);
    std::vector<std::vector<Row>> subscribers;
    for (const HistoryRecord& record : records) {
        if (record.number().empty() || (invocation.hasNumber && record.number() != wanted)) {
            continue;
        }
        std::vector<Row>& rows = subscribers.emplace_back();
        const std::string prefix = cp1251ToUtf8(record.prefix());
        const std::string number = cp1251ToUtf8(record.number());
        const auto entries = record.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].date.empty()) {
                continue;
            }
            rows.push_back({prefix, number, i + 1, cp1251ToUtf8(entries[i].date),
                            cp1251ToUtf8(entries[i].time), cp1251ToUtf8(entries[i].message)});
        }
        // An empty record still shows its list entry.
        if (rows.empty()) {
            rows.push_back({prefix, number, 0, {}, {}, {}});
        }
    }
    return subscribers;
}

std::string listing(const std::vector<std::vector<Row>>& subscribers) {
    std::string out;
    for (const std::vector<Row>& rows : subscribers) {
        if (!out.empty()) {
            out += '\n';
        }
        out += rows.front().prefix + ' ' + rows.front().number + '\n';
        for (const Row& row : rows) {
            if (row.slot == 0) {
                continue;
            }
            out += "Дата:" + row.date + " Время:" + row.time + '\n';
            out += withoutCrLf(row.message) + '\n';
            out += "==================\n";
        }
    }
    return out;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled; records end in CR LF.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

std::string csv(const std::vector<std::vector<Row>>& subscribers) {
    std::string out = "prefix,number,slot,date,time,message\r\n";
    for (const std::vector<Row>& rows : subscribers) {
        for (const Row& row : rows) {
            if (row.slot == 0) {
                continue;
            }
            appendCsvField(out, row.prefix);
            out += ',';
            appendCsvField(out, row.number);
            out += ',';
            out += std::to_string(row.slot);
            out += ',';
            appendCsvField(out, row.date);
            out += ',';
            appendCsvField(out, row.time);
            out += ',';
            appendCsvField(out, row.message);
            out += "\r\n";
        }
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                    out += escaped;
                } else {
                    out += c;
                }
                break;
        }
    }
    out += '"';
}

std::string json(const std::vector<std::vector<Row>>& subscribers) {
    std::string out = "[";
    bool first = true;
    for (const std::vector<Row>& rows : subscribers) {
        for (const Row& row : rows) {
            if (row.slot == 0) {
                continue;
            }
            out += first ? "\n  {\"prefix\": " : ",\n  {\"prefix\": ";
            first = false;
            appendJsonString(out, row.prefix);
            out += ", \"number\": ";
            appendJsonString(out, row.number);
            out += ", \"slot\": " + std::to_string(row.slot) + ", \"date\": ";
            appendJsonString(out, row.date);
            out += ", \"time\": ";
            appendJsonString(out, row.time);
            out += ", \"message\": ";
            appendJsonString(out, row.message);
            out += '}';
        }
    }
    out += first ? "]\n" : "\n]\n";
    return out;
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
    const auto subscribers = listed(HistoryFile(path).Load(), invocation);
    if (format == "csv") {
        return printOut(csv(subscribers));
    }
    if (format == "json") {
        return printOut(json(subscribers));
    }
    return printOut(listing(subscribers));
}

}  // namespace textrel::cli
