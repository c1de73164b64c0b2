// fonex and megacom: one send through the windows' send command, its outcome
// as an exit status.

#include <filesystem>
#include <string>
#include <utility>

#include "cli/command.h"
#include "cli/text.h"
#include "core/cp1251.h"
#include "core/gateway.h"
#include "core/history_file.h"
#include "core/http_client.h"
#include "core/operator_codes.h"
#include "core/proxy_settings.h"
#include "core/send_command.h"

namespace textrel::cli {
namespace {

constexpr std::string_view kInputText =
    "Одно из полей незаполнено. Заполните их, и повторите попытку ";
constexpr std::string_view kSentText = "Cообщение отправлено!";  // the first letter is a Latin C
constexpr std::string_view kNetworkText = "Прошла сетевая ошибка, проверьте соединение";
constexpr std::string_view kNotSentText = "Сообщение не отправлено!";
constexpr std::string_view kNotRecordedText = "сообщение отправлено, но не записано в историю";

// Posts as ClientPoster does, keeping why a post failed for the complaint.
class ReportingPoster final : public GatewayPoster {
public:
    ReportingPoster(HttpClient& client, GatewayHosts hosts)
        : m_client(client), m_hosts(std::move(hosts)) {}
    Delivery post(const SendRequest& request) override {
        GatewayReply reply = SubmitGatewayForm(m_client, m_hosts, request);
        m_reason = std::move(reply.result.reason);
        return reply.delivery;
    }
    const std::string& reason() const { return m_reason; }

private:
    HttpClient& m_client;
    GatewayHosts m_hosts;
    std::string m_reason;
};

// As ticking "Использовать Proxy" does, all or nothing; but a script that
// asked for the proxy is refused rather than sent directly.
void useProxy(HttpClient& client, const std::filesystem::path& file) {
    using Status = ProxyFileRead::Status;
    ProxyFileRead read = readProxyFile(file);
    switch (read.status) {
        case Status::Missing:
            throw InputError("Прокси не существуют", file.string());
        case Status::Unreadable:
            throw InputError("Ошибка при чтении данных", read.error);
        case Status::Invalid:
            throw InputError("Проверьте правильность данных прокси", read.error);
        case Status::Ready:
            break;
    }
    client.setProxy(std::move(read.config));
}

// The typed texts as the windows hand them to the send command.
SendInput sendInput(GatewayKind gateway, const std::string& number, const std::string& message) {
    const std::string typed = withCrLf(messageArgument(message));
    SendInput input;
    input.gateway = gateway;
    input.number = utf8ToCp1251(number);
    input.message = utf8ToCp1251(typed);
    // The history keeps a character outside Windows-1251 as "?", but the
    // transliteration has nothing for it, so the gateway gets nothing.
    input.wireMessage = utf8ToCp1251(typed, "");
    return input;
}

int send(const Invocation& invocation, const SendInput& input) {
    HttpClient client;
    if (invocation.useProxy) {
        useProxy(client, invocation.paths.proxy);
    }
    ReportingPoster poster(client, gatewayHostsFromEnvironment());
    HistoryFile history(invocation.paths.history);
    const SendResult result = SendCommand(poster, history).run(input);
    const bool fonex = input.gateway == GatewayKind::Fonex;
    switch (result.outcome) {
        case SendOutcome::InputMissing:
            throw InputError(std::string(kInputText), result.error);
        case SendOutcome::Delivered:
        case SendOutcome::RecordedSilently:
            if (invocation.verbose) {
                // MEGACOM's window says nothing of a delivered message. The
                // status stays that of the send, whether or not this is read.
                printOut(std::string(fonex ? kSentText : "Сообщение отправлено") + "\n");
            }
            return kSucceeded;
        case SendOutcome::NetworkError:
            complain(kNetworkText, poster.reason());
            return kNotDelivered;
        case SendOutcome::NotSent:
            complain(kNotSentText);
            return kNotDelivered;
        case SendOutcome::RecordingFailed:
            // FONEX's window shows its network text here, MEGACOM's the error's own.
            if (fonex) {
                complain(kNetworkText, std::string(kNotRecordedText) + ": " + result.error);
            } else {
                complain(result.error, kNotRecordedText);
            }
            return kNotRecorded;
    }
    return kNotDelivered;
}

}  // namespace

int runFonex(const Invocation& invocation) {
    expectArguments(invocation, 2, "fonex NUMBER MESSAGE");
    const auto& arguments = invocation.arguments;
    return send(invocation, sendInput(GatewayKind::Fonex, arguments[0], arguments[1]));
}

int runMegacom(const Invocation& invocation) {
    expectArguments(invocation, 3, "megacom CODE NUMBER MESSAGE");
    const auto& arguments = invocation.arguments;
    const std::string& code = arguments[0];
    if (megacomCodeNumber(code) == "0") {
        throw InputError(std::string(kInputText),
                         "неизвестный код оператора «" + code +
                             "»: 555, 550, 551, 552, 553, 554, 556, 557, 558 или 559");
    }
    SendInput input = sendInput(GatewayKind::Megacom, arguments[1], arguments[2]);
    input.codeNumber = megacomCodeNumber(code);
    input.codeText = utf8ToCp1251(code);
    return send(invocation, input);
}

}  // namespace textrel::cli
