#include "core/send_command.h"

#include <exception>

#include "core/local_time.h"

namespace textrel {
namespace {

// Why the input cannot be sent, or empty when it can.
std::string inputFault(const SendInput& input) {
    if (input.number.size() != kNumberLength)
        return "номер должен состоять из 6 знаков";
    // Before the first choice the code number is empty: refused like "0".
    if (input.gateway == GatewayKind::Megacom &&
        (input.codeNumber.empty() || input.codeNumber == "0"))
        return "не выбран код оператора";
    if (input.message.empty())
        return "сообщение пусто";
    if (input.message.size() > kMessageLimit)
        return "сообщение длиннее 120 знаков";
    return {};
}

}  // namespace

std::string megacomPrefix(const std::string& codeText) {
    // Appended rather than "0" + text, which GCC 12 mistakes for an overlapping copy.
    std::string prefix = "0";
    prefix += codeText;
    return prefix;
}

SendResult SendCommand::run(const SendInput& input, const std::function<void()>& beforeRecording) {
    // MEGACOM sends the hour and minutes of the moment the command starts.
    const std::string timeAtStart = timeText(m_clock.nowTime());
    if (std::string fault = inputFault(input); !fault.empty())
        return {SendOutcome::InputMissing, std::move(fault)};

    SendRequest request;
    request.gateway = input.gateway;
    request.number = input.number;
    request.message = input.wireMessage;
    if (input.gateway == GatewayKind::Megacom) {
        request.codeNumber = input.codeNumber;
        request.timeText = timeAtStart;
    }
    const Delivery delivery = m_poster.post(request);

    switch (delivery) {
        case Delivery::Failed:
            return {SendOutcome::NetworkError, {}};
        case Delivery::NotSent:
            return {SendOutcome::NotSent, {}};
        case Delivery::Delivered:
            break;
    }
    if (input.gateway == GatewayKind::Fonex) {
        if (beforeRecording)
            beforeRecording();
        return record(kFonexPrefix, input, SendOutcome::Delivered);
    }
    return record(megacomPrefix(input.codeText), input, SendOutcome::RecordedSilently);
}

SendResult SendCommand::record(const std::string& prefix, const SendInput& input,
                               SendOutcome recorded) {
    try {
        // The date and time of the recording itself.
        const std::time_t now = m_clock.nowTime();
        m_history.Append(prefix, input.number, input.message, dateText(now), timeText(now));
    } catch (const std::exception& e) {
        return {SendOutcome::RecordingFailed, e.what()};
    }
    return {recorded, {}};
}

}  // namespace textrel
