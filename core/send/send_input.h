#pragma once

// What the user typed for one send, as the send takes it: Windows-1251 text
// with each line break as CR LF, once as the history records it and once as
// the gateway is sent it.

#include <string>
#include <string_view>

#include "core/send/gateway.h"
#include "core/text/translate.h"

namespace textrel {

struct SendInput {
    GatewayKind gateway;
    std::string number;
    // As recorded: a character without a Windows-1251 form as "?".
    std::string message;
    // As posted: such characters left out, since the transliteration has
    // nothing for them.
    std::string wireMessage;
    // An operator whose code is chosen: the code's place ("0" when the box
    // names none, empty before the first choice) and the code the box shows.
    std::string codeNumber;
    std::string codeText;
};

inline constexpr std::size_t kMessageLimit = 120;  // a line break counting two
inline constexpr std::size_t kNumberLength = 6;
// Why a message over the limit is refused; shown through _().
inline constexpr std::string_view kMessageTooLong = N_("сообщение длиннее 120 знаков");

// The typed number and message, UTF-8 with line breaks as LF, CR LF or a lone
// CR, as one send's input; a chosen code is the caller's to add.
SendInput makeSendInput(GatewayKind gateway, std::string_view number, std::string_view message);

// The typed message as the history records it, and as the gateway gets it.
std::string recordedText(std::string_view typedUtf8);
std::string wireText(std::string_view typedUtf8);

}  // namespace textrel
