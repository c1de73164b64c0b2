#pragma once

// What every command of textrel-send shares: how it is called and how it
// reports a failure. The exit statuses are the core's (core/send_outcome.h).

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/contacts/phone_number.h"
#include "core/files/data_paths.h"
#include "core/net/http_client.h"
#include "core/send/operators.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"

namespace textrel::cli {

// A failure that ends the run with its status, reported on stderr as
// "textrel-send: TEXT (REASON)": a wrong command line or input (kUsageError),
// a wrong setting (kSettingWrong). `text` is the fixed text the windows show
// where there is one, `reason` says more.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitStatus status, std::string text, std::string reason = {})
        : std::runtime_error(text), m_status(status), m_reason(std::move(reason)) {}
    ExitStatus status() const { return m_status; }
    const std::string& reason() const { return m_reason; }

private:
    ExitStatus m_status;
    std::string m_reason;
};

// A wrong command line or input; nothing was sent.
class InputError : public CommandError {
public:
    explicit InputError(std::string text, std::string reason = {})
        : CommandError(kUsageError, std::move(text), std::move(reason)) {}
};

// Refuses the number or message the user gave, as a send does: the windows'
// input text, and the reason.
[[noreturn]] void refuseInput(std::string reason);

struct Command;

// One run of a command, as the command line gave it.
struct Invocation {
    const Command* command = nullptr;
    DataPaths paths;
    bool useProxy = false;
    bool verbose = false;
    std::string format;  // history: "text", "csv" or "json"; contacts: also "vcf"
    std::string number;  // history: keep this subscriber only; empty keeps all
    bool hasNumber = false;
    std::vector<std::string> arguments;  // after the command's name
    unsigned given = 0;                  // the options given, of Option
    // send: --split, --wait, -m MESSAGE, and each --group NAME with how many
    // arguments came before it.
    bool split = false;
    bool wait = false;
    std::optional<std::string> message;
    std::vector<std::pair<std::size_t, std::string>> groups;
};

// The options a command takes besides --help and --version.
enum Option : unsigned {
    kDirOption = 1,
    kProxyOption = 2,
    kVerboseOption = 4,
    kFormatOption = 8,
    kNumberOption = 16,
    kSplitOption = 32,
    kWaitOption = 64,
    kGroupOption = 128,
    kMessageOption = 256,
};

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the arguments, for the usage text
    int (*run)(const Invocation&);
    unsigned options = 0;      // of Option: those this form takes
    GatewayKind gateway = {};  // an operator's send: the operator
};

// The table of commands, in the order the usage text lists them: one send
// per operator (named by its row's key), then the others.
std::span<const Command> commands();
const Command* findCommand(std::string_view name);
// The options any form of the command takes; each form refuses the others.
unsigned optionsOf(std::string_view name);

// The text of --help.
std::string usageText();

// One line on stderr: "textrel-send: TEXT (REASON)", what came from outside
// made printable.
void complain(std::string_view text, std::string_view reason = {});
// One line on stderr as it is given, after "textrel-send: ".
void complainLine(std::string_view line);

// Writes the text to stdout and flushes it: kSucceeded, or kNotDelivered
// with a complaint when it cannot be written.
int printOut(std::string_view text);

// The message argument as UTF-8: itself, or standard input for "-" (one
// final line break dropped, as a shell's here-string or echo adds it). Input
// longer than any message of `characters` can be is refused unread, with
// `tooLong` as the reason.
std::string messageArgument(const std::string& argument, std::size_t characters = kMessageLimit,
                            std::string_view tooLong = kMessageTooLong);

// Throws InputError unless there are exactly `count` arguments.
void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis);

// An operator's send: [CODE] NUMBER MESSAGE.
int runOperatorSend(const Invocation& invocation);
int runPreview(const Invocation& invocation);
int runHistory(const Invocation& invocation);
int runContacts(const Invocation& invocation);
int runTo(const Invocation& invocation);
int runSend(const Invocation& invocation);
int runOutbox(const Invocation& invocation);

// Gives the client the proxy of the file, as ticking the main window's proxy
// box does; throws CommandError (kSettingWrong) for a record that cannot be
// used. With `verbose`, says on stderr where the proxy password lies.
void useProxy(HttpClient& client, const std::filesystem::path& file, bool verbose);

// One send of the input, as an operator's send command makes it: the outcome
// as a stderr line and the exit status.
int sendInput(const Invocation& invocation, const SendInput& input);

// The command that sends to the recipient, for a hint: the operator's key,
// a chosen code and the number ("KEY 555 123456").
std::string sendCommandFor(const Recipient& recipient);

}  // namespace textrel::cli
