// fonex and megacom: one send through the windows' send command, its outcome
// as an exit status.

#include <filesystem>
#include <string>
#include <utility>

#include "cli/command.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "core/send/operator_codes.h"
#include "core/send/send_command.h"
#include "core/settings/gateway_settings.h"
#include "core/settings/proxy_settings.h"
#include "core/system/signal_hold.h"
#include "core/text/cp1251.h"

namespace textrel::cli {

// As ticking the main window's proxy box does, all or nothing; but a script that
// asked for the proxy is refused rather than sent directly.
void useProxy(HttpClient& client, const std::filesystem::path& file) {
    ProxyFileRead read = readProxyFile(file);
    if (read.status == ProxyFileRead::Status::Ready) {
        client.setProxy(std::move(read.config));
        return;
    }
    const ProxyFileView view = proxyFileView(read.status);
    throw CommandError(kSettingWrong, std::string(view.text.empty() ? view.label : view.text),
                       read.status == ProxyFileRead::Status::Missing ? file.string() : read.error);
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
        useProxy(client, invocation.paths.proxy);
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
        complainLine(kPastStoppingText);
    }
    return view.status;
}

int runFonex(const Invocation& invocation) {
    expectArguments(invocation, 2, "fonex NUMBER MESSAGE");
    const auto& arguments = invocation.arguments;
    return sendInput(
        invocation, makeSendInput(GatewayKind::Fonex, arguments[0], messageArgument(arguments[1])));
}

int runMegacom(const Invocation& invocation) {
    expectArguments(invocation, 3, "megacom CODE NUMBER MESSAGE");
    const auto& arguments = invocation.arguments;
    const std::string& code = arguments[0];
    const std::string codeNumber = megacomCodeNumber(code);
    if (codeNumber == "0") {
        refuseInput("неизвестный код оператора «" + code +
                    "»: 555, 550, 551, 552, 553, 554, 556, 557, 558 или 559");
    }
    SendInput input =
        makeSendInput(GatewayKind::Megacom, arguments[1], messageArgument(arguments[2]));
    input.codeNumber = codeNumber;
    input.codeText = utf8ToCp1251(code);
    return sendInput(invocation, input);
}

}  // namespace textrel::cli
