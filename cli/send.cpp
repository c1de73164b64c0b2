// An operator's send, named by its row's key: one send through the
// windows' send command, its outcome as an exit status.

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "cli/command.h"
#include "core/contacts/number_entry.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "core/send/send_command.h"
#include "core/settings/gateway_settings.h"
#include "core/settings/proxy_settings.h"
#include "core/settings/secret_store.h"
#include "core/system/signal_hold.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

// With --verbose, where the proxy password lies, as a line on stderr: stdout
// stays the one outcome line a script reads.
void tellPasswordPlace(const ProxyFileRead& read, const std::filesystem::path& file) {
    switch (read.place) {
        case PasswordPlace::File: {
            std::error_code ignored;
            const std::filesystem::path whole = std::filesystem::absolute(file, ignored);
            complainLine(fill(_("пароль прокси: в файле «%1»"),
                              {escapedText((whole.empty() ? file : whole).string())}));
            break;
        }
        case PasswordPlace::Keyring:
            complainLine(
                _("пароль прокси: в связке ключей; его возьмут оттуда, если прокси его попросит"));
            break;
        case PasswordPlace::None:
            break;
    }
}

}  // namespace

// As ticking the main window's proxy box does, all or nothing; but a script that
// asked for the proxy is refused rather than sent directly. A password left to
// the keyring is looked up only when the proxy asks for it.
void useProxy(HttpClient& client, const std::filesystem::path& file, bool verbose) {
    ProxyFileRead read = readProxyFile(file, &desktopKeyring());
    if (read.status == ProxyFileRead::Status::Ready) {
        if (verbose) {
            tellPasswordPlace(read, file);
            if (auto lookup = std::move(read.config.passwordLookup)) {
                read.config.passwordLookup = [lookup = std::move(lookup)] {
                    LookedUpPassword found = lookup();
                    if (found.known) {
                        complainLine(found.password.empty()
                                         ? _("в связке ключей нет пароля прокси: прокси получит "
                                             "имя пользователя без пароля")
                                         : _("пароль прокси взят из связки ключей"));
                    }
                    return found;
                };
            }
        }
        client.setProxy(std::move(read.config));
        return;
    }
    const ProxyFileView view = proxyFileView(read.status);
    throw CommandError(kSettingWrong, std::string(view.text.empty() ? view.label : view.text),
                       read.status == ProxyFileRead::Status::Missing ? file.string() : read.error);
}

namespace {

// The NUMBER argument as the send takes it: six characters as they are, a
// number written in full as its six digits; another operator's number is
// refused with the command that sends to it.
std::string numberArgument(GatewayKind gateway, const std::string& number,
                           std::string_view code = {}) {
    const NumberEntry entry = numberEntryOf(gateway, number, code);
    switch (entry.kind) {
        case NumberEntry::Kind::AsWritten:
            return number;
        case NumberEntry::Kind::Number:
            return entry.recipient.number;
        case NumberEntry::Kind::Refused:
            break;
    }
    refuseInput(entry.recipient.sendable ? fill(_("%1; отправьте его командой %2"),
                                                {entry.reason, sendCommandFor(entry.recipient)})
                                         : entry.reason);
}

}  // namespace

std::string sendCommandFor(const Recipient& r) {
    std::string command(r.gateway.row().key);
    if (!r.code.empty()) {
        command += " " + r.code;
    }
    return command + " " + r.number;
}

int sendInput(const Invocation& invocation, const SendInput& input) {
    // Once the request goes out the gateway may have the message, so Ctrl+C,
    // SIGTERM and SIGHUP are held from there until its outcome is told: it is
    // recorded, or said to be delivered and not recorded. A second one gives
    // up the wait for the history's lock. Declared first, so that it holds
    // until the lines below are written; the status stays the message's.
    SignalHold signals;
    HttpClient client;
    client.setBeforeRequest([&signals] { signals.hold(); });
    if (invocation.useProxy) {
        useProxy(client, invocation.paths.proxy, invocation.verbose);
    }
    ClientPoster poster(client, loadGatewayHosts());
    HistoryFile history(invocation.paths.history, kHistoryLockWait, &signals);
    const SendResult result = SendCommand(poster, history).run(input);
    const OutcomeView view = outcomeView(input.gateway, result.outcome);
    if (invocation.verbose) {
        // One line for scripts, the same for both gateways; the status stays
        // that of the send, whether or not this is read.
        printOut("outcome: " + std::string(view.keyword) + "\n");
    }
    if (const std::string line = outcomeLine(view, result.reason); !line.empty()) {
        complainLine(line);
    } else if (result.outcome == SendOutcome::Delivered && signals.count() > 0) {
        // Whoever sent the signal may think it stopped the message.
        complainLine(_(kPastStoppingText));
    }
    return view.status;
}

int runOperatorSend(const Invocation& invocation) {
    const Command& command = *invocation.command;
    const GatewayKind gateway = command.gateway;
    const bool codeChosen = gateway.row().codeChosen;
    expectArguments(invocation, codeChosen ? 3 : 2,
                    std::string(command.name) + " " + std::string(command.synopsis));
    const auto& arguments = invocation.arguments;
    const std::size_t first = codeChosen ? 1 : 0;
    std::string chosenNumber;
    if (codeChosen) {
        const std::string& code = arguments[0];
        chosenNumber = codeNumber(gateway, code);
        if (chosenNumber == "0") {
            // TRANSLATORS: %2 lists the operator's codes.
            refuseInput(fill(_("неизвестный код оператора «%1»: %2"), {code, codeList(gateway)}));
        }
    }
    const std::string number =
        numberArgument(gateway, arguments[first], codeChosen ? arguments[0] : std::string());
    SendInput input = makeSendInput(gateway, number, messageArgument(arguments[first + 1]));
    if (codeChosen) {
        input.codeNumber = chosenNumber;
        input.codeText = utf8ToCp1251(arguments[0]);
    }
    return sendInput(invocation, input);
}

}  // namespace textrel::cli
