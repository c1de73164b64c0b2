#pragma once

// What every command of textrel-send shares: its exit statuses, how it is
// called and how it reports a failure.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_paths.h"

namespace textrel::cli {

// The exit statuses a script can rely on.
enum ExitStatus : int {
    kSucceeded = 0,     // delivered and recorded; or listed, previewed
    kNotDelivered = 1,  // a network error, a gateway failure, MEGACOM "not sent"; a file not read
    kUsageError = 2,    // a wrong command line or input; nothing was sent
    kNotRecorded = 3,   // delivered, but the history could not be written
};

// A wrong command line or input: reported on stderr with status 2. `text` is
// the fixed text the windows show where there is one, `reason` says more.
class InputError : public std::runtime_error {
public:
    explicit InputError(std::string text, std::string reason = {})
        : std::runtime_error(text), m_reason(std::move(reason)) {}
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// One run of a command, as the command line gave it.
struct Invocation {
    DataPaths paths;
    bool useProxy = false;
    bool verbose = false;
    std::string format;  // history: "text", "csv" or "json"
    std::string number;  // history: keep this subscriber only; empty keeps all
    bool hasNumber = false;
    std::vector<std::string> arguments;  // after the command's name
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the arguments, for the usage text
    int (*run)(const Invocation&);
    bool takesHistoryOptions = false;  // --format and --number
};

// The table of commands, in the order the usage text lists them.
std::span<const Command> commands();
const Command* findCommand(std::string_view name);

// The text of --help.
std::string usageText();

// One line on stderr: "textrel-send: TEXT (REASON)".
void complain(std::string_view text, std::string_view reason = {});

// Writes the text to stdout and flushes it: kSucceeded, or kNotDelivered
// with a complaint when it cannot be written.
int printOut(std::string_view text);

// The message argument as UTF-8: itself, or standard input for "-" (one
// final line break dropped, as a shell's here-string or echo adds it).
std::string messageArgument(const std::string& argument);

// Throws InputError unless there are exactly `count` arguments.
void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis);

int runFonex(const Invocation& invocation);
int runMegacom(const Invocation& invocation);
int runPreview(const Invocation& invocation);
int runHistory(const Invocation& invocation);

}  // namespace textrel::cli
