#include "core/send/send_command.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/files/data_place.h"
#include "core/system/local_time.h"
#include "core/text/ascii.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

// Why the input cannot be sent, or empty when it can.
std::string inputFault(const SendInput& input) {
    if (input.number.size() != kNumberLength)
        return _("номер должен состоять из 6 знаков");
    // A line break in a number would be recorded and split the history's list.
    if (std::any_of(input.number.begin(), input.number.end(), ascii::isControl))
        return _("номер содержит управляющий знак");
    // Before the first choice the code number is empty: refused like "0".
    if (input.gateway.row().codeChosen && (input.codeNumber.empty() || input.codeNumber == "0"))
        return _("не выбран код оператора");
    if (input.message.empty())
        return _("сообщение пусто");
    if (input.message.size() > kMessageLimit)
        return std::string(_(kMessageTooLong));
    return {};
}

}  // namespace

ClientPoster::ClientPoster(HttpClient& client, GatewayHosts hosts, std::string settingError)
    : ClientPoster(client, GatewaySettings{std::move(hosts), std::move(settingError)}) {}

ClientPoster::ClientPoster(HttpClient& client, GatewaySettings settings)
    : m_client(client), m_settings(std::move(settings)) {}

PostReply ClientPoster::post(const SendRequest& request) {
    if (!m_settings.error.empty())
        return {Delivery::NotPosted, m_settings.error};
    if (const std::string_view unset = m_settings.unsetOf(request.gateway.index()); !unset.empty())
        return {Delivery::NotPosted, std::string(unset)};
    GatewayReply reply = submitGatewayForm(m_client, m_settings.hosts, request);
    return {reply.delivery, std::move(reply.result.reason)};
}

SendResult SendCommand::run(const SendInput& input) {
    // A form with the time sends the hour and minutes of the moment the
    // command starts.
    const std::string timeAtStart = timeText(m_clock.nowTime());
    if (std::string fault = inputFault(input); !fault.empty())
        return {SendOutcome::InputRefused, std::move(fault)};
    // A history the message could not be recorded in by the rule stops the
    // send before it goes, rather than deliver it unrecorded.
    try {
        m_history.requireTrusted();
    } catch (const UntrustedFileError& refused) {
        return {SendOutcome::FileRefused, refused.what()};
    }

    SendRequest request;
    request.gateway = input.gateway;
    request.number = input.number;
    request.message = input.wireMessage;
    if (input.gateway.row().codeChosen) {
        request.codeNumber = input.codeNumber;
    }
    request.timeText = timeAtStart;
    PostReply reply = m_poster.post(request);
    switch (reply.delivery) {
        case Delivery::NotPosted:
            return {SendOutcome::SettingWrong, std::move(reply.reason)};
        case Delivery::Failed:
            return {SendOutcome::NotDelivered, std::move(reply.reason)};
        case Delivery::NotSent:
            return {SendOutcome::NotSent, {}};
        case Delivery::Delivered:
            break;
    }
    return record(historyPrefix(input.gateway, input.codeText), input);
}

SendResult SendCommand::record(const std::string& prefix, const SendInput& input) {
    try {
        // The date and time of the recording itself.
        const std::time_t now = m_clock.nowTime();
        if (!m_history.Append(prefix, input.number, input.message, dateText(now), timeText(now)))
            return {SendOutcome::DeliveredNotRecorded,
                    _("в истории нет места для этого сообщения")};
    } catch (const std::exception& e) {
        return {SendOutcome::DeliveredNotRecorded, e.what()};
    }
    return {SendOutcome::Delivered, {}};
}

}  // namespace textrel
