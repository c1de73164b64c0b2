#include "core/outbox/outbox_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/files/atomic_file.h"
#include "core/files/data_file.h"
#include "core/files/data_place.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

using Json = nlohmann::json;

constexpr const char* kReading = N_("Не удалось прочитать файл");
constexpr const char* kWriting = N_("Не удалось записать файл");

Json timeOrNull(const std::optional<OutboxTime>& time) {
    return time ? Json(*time) : Json(nullptr);
}

std::optional<OutboxTime> timeOf(const Json& line, const char* key) {
    const auto found = line.find(key);
    if (found == line.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<OutboxTime>();
}

Json jsonOf(const OutboxEvent& event) {
    Json line;
    switch (event.kind) {
        case OutboxEvent::Kind::Header:
            line["e"] = "header";
            line["at"] = event.at;
            line["nextMessage"] = event.nextMessage;
            line["nextPart"] = event.nextPart;
            line["lastPosts"] = event.lastPosts;
            break;
        case OutboxEvent::Kind::Queue: {
            line["e"] = "queue";
            line["at"] = event.at;
            line["message"] = event.message.id;
            line["first"] = event.firstPart;
            line["texts"] = event.message.texts;
            Json to = Json::array();
            for (const OutboxRecipient& recipient : event.message.recipients) {
                to.push_back({{"gateway", std::string(recipient.gateway.row().key)},
                              {"code", recipient.code},
                              {"number", recipient.number},
                              {"name", recipient.name}});
            }
            line["to"] = std::move(to);
            break;
        }
        case OutboxEvent::Kind::State:
            line["e"] = "state";
            line["at"] = event.at;
            line["part"] = event.part;
            line["state"] = stateWord(event.state);
            if (event.state == PartState::NotSent) {
                line["kind"] = event.notSent == NotSentKind::Unreached ? "unreached" : "refused";
                line["retryAt"] = timeOrNull(event.retryAt);
            }
            line["tries"] = event.tries;
            if (!event.reason.empty()) {
                line["reason"] = event.reason;
            }
            if (event.recording) {
                line["recording"] = true;
            }
            break;
    }
    return line;
}

OutboxEvent eventOf(const Json& line) {
    OutboxEvent event;
    const std::string kind = line.at("e").get<std::string>();
    event.at = line.at("at").get<OutboxTime>();
    if (kind == "header") {
        event.kind = OutboxEvent::Kind::Header;
        event.nextMessage = line.at("nextMessage").get<std::uint64_t>();
        event.nextPart = line.at("nextPart").get<std::uint64_t>();
        event.lastPosts = line.at("lastPosts").get<std::map<std::string, OutboxTime>>();
    } else if (kind == "queue") {
        event.kind = OutboxEvent::Kind::Queue;
        event.message.id = line.at("message").get<std::uint64_t>();
        event.message.queued = event.at;
        event.firstPart = line.at("first").get<std::uint64_t>();
        event.message.texts = line.at("texts").get<std::vector<std::string>>();
        for (const Json& to : line.at("to")) {
            OutboxRecipient recipient;
            const std::string key = to.at("gateway").get<std::string>();
            const std::optional<GatewayKind> gateway = operatorByKey(key);
            if (!gateway) {
                throw OutboxCorrupt(fill(_("неизвестный шлюз «%1»"), {key}));
            }
            recipient.gateway = *gateway;
            recipient.code = to.at("code").get<std::string>();
            recipient.number = to.at("number").get<std::string>();
            recipient.name = to.at("name").get<std::string>();
            event.message.recipients.push_back(std::move(recipient));
        }
    } else if (kind == "state") {
        event.kind = OutboxEvent::Kind::State;
        event.part = line.at("part").get<std::uint64_t>();
        const std::string word = line.at("state").get<std::string>();
        const std::optional<PartState> state = stateOfWord(word);
        if (!state) {
            throw OutboxCorrupt(fill(_("неизвестное состояние «%1»"), {word}));
        }
        event.state = *state;
        if (*state == PartState::NotSent) {
            event.notSent = line.at("kind").get<std::string>() == "refused"
                                ? NotSentKind::Refused
                                : NotSentKind::Unreached;
            event.retryAt = timeOf(line, "retryAt");
        }
        event.tries = line.at("tries").get<int>();
        event.reason = line.value("reason", std::string());
        event.recording = line.value("recording", false);
    } else {
        throw OutboxCorrupt(fill(_("неизвестная запись «%1»"), {kind}));
    }
    return event;
}

std::string linesOf(const std::vector<OutboxEvent>& events) {
    std::string text;
    for (const OutboxEvent& event : events) {
        // Texts are UTF-8; a byte that is not is kept as U+FFFD rather than
        // stop the write.
        text += jsonOf(event).dump(-1, ' ', false, Json::error_handler_t::replace);
        text += '\n';
    }
    return text;
}

// What the bytes hold, and how many of them are whole lines: a last line
// without its line feed is one a killed writer tore, and is left out.
struct Parsed {
    OutboxState state;
    std::size_t whole = 0;
};

Parsed parse(std::string_view bytes, const std::filesystem::path& path) {
    Parsed parsed;
    std::size_t lineNumber = 0;
    while (parsed.whole < bytes.size()) {
        const std::size_t end = bytes.find('\n', parsed.whole);
        if (end == std::string_view::npos) {
            break;
        }
        ++lineNumber;
        const std::string_view text = bytes.substr(parsed.whole, end - parsed.whole);
        try {
            parsed.state.apply(eventOf(Json::parse(text)));
        } catch (const std::exception& fault) {
            // Nothing of ours writes a bad whole line: a journal changed by
            // hand is left for the user to look at, rather than guessed.
            throwFileErrorBecause(EINVAL, _(kReading), path,
                                  fill(_("строка %1 очереди не читается (%2); исправьте или "
                                         "удалите файл"),
                                       {std::to_string(lineNumber), fault.what()}));
        }
        parsed.whole = end + 1;
    }
    return parsed;
}

std::string readAll(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwFileError(errno, _(kReading), path);
    }
    if (st.st_size > static_cast<off_t>(kOutboxReadLimit)) {
        throwFileErrorBecause(EFBIG, _(kReading), path, _("файл больше 64 МиБ"));
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = readFullyAt(fd, std::as_writable_bytes(std::span(bytes)), 0);
    if (got < 0) {
        throwFileError(errno, _(kReading), path);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The journal opened to append to, made 0600 when missing; `made` says so.
FileDescriptor openToAppend(const DataPlace& file, bool& made) {
    if (!file.reached()) {
        throwFileError(file.unreached(), _(kWriting), file.path());
    }
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const char* name = file.name().c_str();
    FileDescriptor fd(::openat(file.folder(), name, kFlags | O_CREAT | O_EXCL, 0600));
    made = static_cast<bool>(fd);
    if (!fd && errno == EEXIST) {
        fd = FileDescriptor(::openat(file.folder(), name, kFlags));
    }
    if (!fd) {
        throwFileError(errno, _(kWriting), file.path());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throwFileError(errno, _(kWriting), file.path());
    }
    file.requireTrusted(st, _(kWriting));
    return fd;
}

void flushFolder(const DataPlace& file) {
    const FileDescriptor folder(::openat(file.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        ::fsync(folder.get());
    }
}

}  // namespace

std::filesystem::path outboxBeside(const std::filesystem::path& history) {
    return history.parent_path() / "outbox.log";
}

OutboxFile::OutboxFile(std::filesystem::path path, std::chrono::milliseconds lockWait, Pause* pause,
                       std::size_t compactBound)
    : m_path(std::move(path)), m_lockWait(lockWait), m_pause(pause), m_compactBound(compactBound) {}

OutboxState OutboxFile::read() const {
    const FileDescriptor in = openDataFile(DataPlace(m_path), DataFileUse::Read);
    if (!in) {
        return {};
    }
    return parse(readAll(in.get(), m_path), m_path).state;
}

OutboxState OutboxFile::change(
    const std::function<std::vector<OutboxEvent>(const OutboxState&)>& change) {
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);
    bool made = false;
    const FileDescriptor fd = openToAppend(file, made);
    const std::string bytes = readAll(fd.get(), m_path);
    Parsed parsed = parse(bytes, m_path);
    if (parsed.whole < bytes.size()) {
        // A torn last line: the next line would otherwise be joined to it.
        if (::ftruncate(fd.get(), static_cast<off_t>(parsed.whole)) != 0 ||
            ::fdatasync(fd.get()) != 0) {
            throwFileError(errno, _(kWriting), m_path);
        }
    }
    OutboxState& state = parsed.state;
    const std::vector<OutboxEvent> events = change(state);
    if (events.empty()) {
        return std::move(state);
    }
    for (const OutboxEvent& event : events) {
        state.apply(event);
    }
    const std::string text = linesOf(events);
    if (!writeFully(fd.get(), text.data(), text.size()) || ::fdatasync(fd.get()) != 0) {
        const int error = errno;
        // What part of it went would be read as done.
        if (::ftruncate(fd.get(), static_cast<off_t>(parsed.whole)) == 0) {
            ::fdatasync(fd.get());
        }
        throwFileError(error, _(kWriting), m_path);
    }
    if (made) {
        flushFolder(file);
    }
    const std::size_t size = parsed.whole + text.size();
    if (size > m_compactBound) {
        const std::string compacted =
            linesOf(state.snapshot(outboxTime(std::chrono::system_clock::now())));
        // Only when it saves much, so that a large unfinished outbox is not
        // rewritten at every change.
        if (compacted.size() <= size / 2) {
            try {
                replaceFileUnderLock(file, std::as_bytes(std::span(compacted)), 0600,
                                     FileModeRule::KeepExisting);
            } catch (const FileError&) {
                // The journal as appended holds the change; the next one tries again.
            }
        }
    }
    return std::move(state);
}

FileDescriptor OutboxFile::lockRunner(std::chrono::milliseconds wait) const {
    return lockBeside(DataPlace(m_path).beside(".run"), wait, m_pause);
}

void OutboxFile::requireTrusted() const {
    requireTrustedDataFile(m_path);
    std::filesystem::path run = m_path;
    run += ".run";
    requireTrustedDataFile(run);
}

}  // namespace textrel
