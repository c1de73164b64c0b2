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

// Applies the whole lines of `bytes` to `state`, counting them on from
// `lineNumber`; returns how many bytes they take. A last line without its
// line feed is one a killed writer tore, and is left out.
std::size_t parseInto(OutboxState& state, std::string_view bytes, std::size_t& lineNumber,
                      const std::filesystem::path& path) {
    std::size_t whole = 0;
    while (whole < bytes.size()) {
        const std::size_t end = bytes.find('\n', whole);
        if (end == std::string_view::npos) {
            break;
        }
        ++lineNumber;
        const std::string_view text = bytes.substr(whole, end - whole);
        try {
            state.apply(eventOf(Json::parse(text)));
        } catch (const std::exception& fault) {
            // Nothing of ours writes a bad whole line: a journal changed by
            // hand is left for the user to look at, rather than guessed.
            throwFileErrorBecause(EINVAL, _(kReading), path,
                                  fill(_("строка %1 очереди не читается (%2); исправьте или "
                                         "удалите файл"),
                                       {std::to_string(lineNumber), fault.what()}));
        }
        whole = end + 1;
    }
    return whole;
}

// The bytes of the journal from `from` to its end.
std::string readFrom(int fd, std::size_t from, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwFileError(errno, _(kReading), path);
    }
    if (st.st_size > static_cast<off_t>(kOutboxReadLimit)) {
        throwFileErrorBecause(EFBIG, _(kReading), path, _("файл больше 64 МиБ"));
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::string bytes(size > from ? size - from : 0, '\0');
    const ssize_t got =
        readFullyAt(fd, std::as_writable_bytes(std::span(bytes)), static_cast<off_t>(from));
    if (got < 0) {
        throwFileError(errno, _(kReading), path);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The most of the journal's last bytes that are checked before only the
// lines after them are read.
constexpr std::size_t kTailChecked = 64;

bool sameFile(int a, int b) {
    struct stat one {};
    struct stat other {};
    return ::fstat(a, &one) == 0 && ::fstat(b, &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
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
    OutboxState state;
    std::size_t lines = 0;
    parseInto(state, readFrom(in.get(), 0, m_path), lines, m_path);
    return state;
}

void OutboxFile::catchUp(FileDescriptor fd) {
    Known& known = m_known;
    // The lines known are still there when the file is the one they were
    // read from and still ends them the same; else it is read whole.
    bool onward = known.file && sameFile(known.file.get(), fd.get());
    std::size_t from = onward ? known.whole - known.tail.size() : 0;
    std::string bytes = readFrom(fd.get(), from, m_path);
    if (onward && bytes.compare(0, known.tail.size(), known.tail) != 0) {
        onward = false;
        from = 0;
        bytes = readFrom(fd.get(), 0, m_path);
    }
    if (!onward) {
        known = Known();
        m_compactAgainAt = 0;
    }
    known.file = std::move(fd);
    const std::size_t skipped = onward ? known.tail.size() : 0;
    std::size_t lines = known.lines;
    std::size_t parsed = 0;
    try {
        parsed = skipped +
                 parseInto(known.state, std::string_view(bytes).substr(skipped), lines, m_path);
    } catch (...) {
        known = Known();  // part of the lines applied: read again next time
        throw;
    }
    if (parsed < bytes.size()) {
        // A torn last line: the next line would otherwise be joined to it.
        if (::ftruncate(known.file.get(), static_cast<off_t>(from + parsed)) != 0 ||
            ::fdatasync(known.file.get()) != 0) {
            const int error = errno;
            known = Known();
            throwFileError(error, _(kWriting), m_path);
        }
    }
    known.whole = from + parsed;
    known.lines = lines;
    const std::size_t kept = std::min(parsed, kTailChecked);
    known.tail.assign(bytes, parsed - kept, kept);
}

const OutboxState& OutboxFile::change(
    const std::function<std::vector<OutboxEvent>(const OutboxState&)>& change) {
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);
    bool made = false;
    catchUp(openToAppend(file, made));
    Known& known = m_known;
    const std::vector<OutboxEvent> events = change(known.state);
    if (events.empty()) {
        return known.state;
    }
    const std::string text = linesOf(events);
    try {
        for (const OutboxEvent& event : events) {
            known.state.apply(event);
        }
    } catch (...) {
        known = Known();  // some of them applied, none written: read again next time
        throw;
    }
    const int fd = known.file.get();
    if (!writeFully(fd, text.data(), text.size()) || ::fdatasync(fd) != 0) {
        const int error = errno;
        // What part of it went would be read as done.
        if (::ftruncate(fd, static_cast<off_t>(known.whole)) == 0) {
            ::fdatasync(fd);
        }
        known = Known();
        throwFileError(error, _(kWriting), m_path);
    }
    if (made) {
        flushFolder(file);
    }
    known.whole += text.size();
    known.lines += events.size();
    known.tail += text;
    known.tail.erase(0, known.tail.size() - std::min(known.tail.size(), kTailChecked));
    const std::size_t size = known.whole;
    if (size > m_compactBound && size >= m_compactAgainAt) {
        const std::string compacted =
            linesOf(known.state.snapshot(outboxTime(std::chrono::system_clock::now())));
        // Only when it saves much, so that a large unfinished outbox is not
        // rewritten at every change; and tried again only once the journal
        // has grown by a quarter, so that the snapshot's cost is shared out
        // among the changes it took to grow.
        if (compacted.size() <= size / 2) {
            try {
                replaceFileUnderLock(file, std::as_bytes(std::span(compacted)), 0600,
                                     FileModeRule::KeepExisting);
                // The next change reads the new journal whole; the state
                // returned still holds the messages it left out.
                known.file.close();
                m_compactAgainAt = 0;
            } catch (const FileError&) {
                // The journal as appended holds the change; the next one tries again.
            }
        } else {
            m_compactAgainAt = size + size / 4;
        }
    }
    return known.state;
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
