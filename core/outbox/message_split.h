#pragma once

// A message longer than one send takes, as the parts it goes in: each part
// within the 120 characters of one send (counted as the send counts them,
// a line break as two), numbered so that the recipient reads them in order.
// The transliteration drops digits and "/", so the numbering is Roman, in
// Latin letters, which it keeps: "(II из III) " reaches the phone as
// "(ii iz iii) ".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/translate.h"

namespace textrel {

inline constexpr std::size_t kMaxMessageParts = 5;

// What a message over the parts is refused with.
// Marked for the catalogue, shown through _().
inline constexpr std::string_view kMessageOverParts =
    N_("сообщение не умещается в 5 частей по 120 знаков");

// The numbering that begins part `index` (from 1) of `count` (at most
// kMaxMessageParts): "(II из III) ".
std::string partNumbering(std::size_t index, std::size_t count);

struct MessageSplit {
    // The parts as typed (UTF-8), each beginning with its numbering; a
    // message that one send takes is its one part, as it is.
    std::vector<std::string> parts;
    // Why the message cannot go: empty, or over kMaxMessageParts.
    std::string fault;
};

// Splits at word boundaries, a space or a line break, which the split drops;
// a word longer than a part is cut. No part begins or ends with a blank.
MessageSplit splitMessage(std::string_view typedUtf8);

}  // namespace textrel
