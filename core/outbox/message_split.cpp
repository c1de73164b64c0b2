#include "core/outbox/message_split.h"

#include "core/send/send_input.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

// One character as the send counts it: a code point (or an ill-formed
// sequence, recorded as one "?"), or a line break of any form.
struct Unit {
    std::string_view bytes;
    std::size_t weight = 1;  // characters recorded: a line break is CR LF
    bool blank = false;      // a split may fall here, and drops it
};

std::vector<Unit> unitsOf(std::string_view text) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = decodeUtf8At(text, i).length;
        if (text.substr(i, 2) == "\r\n") {
            length = 2;
        }
        const std::string_view bytes = text.substr(i, length);
        const bool lineBreak = bytes == "\r\n" || bytes == "\r" || bytes == "\n";
        units.push_back({bytes, recordedText(bytes).size(), lineBreak || bytes == " "});
        i += length;
    }
    return units;
}

std::string joined(const std::vector<Unit>& units, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t k = from; k < to; ++k) {
        text += units[k].bytes;
    }
    return text;
}

// The pieces of at most `room` characters, greedily: each ends before the
// last blank that lets it fit, or is cut where a word does not fit at all.
std::vector<std::string> pieces(const std::vector<Unit>& units, std::size_t room) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        while (start < units.size() && units[start].blank) {
            ++start;
        }
        if (start == units.size()) {
            return out;
        }
        std::size_t weight = 0;
        std::size_t end = start;
        std::size_t lastBlank = start;  // none yet
        while (end < units.size() && weight + units[end].weight <= room) {
            if (units[end].blank) {
                lastBlank = end;
            }
            weight += units[end].weight;
            ++end;
        }
        if (end < units.size() && !units[end].blank && lastBlank > start) {
            end = lastBlank;  // the word that does not fit goes whole to the next part
        }
        std::size_t last = end;
        while (last > start && units[last - 1].blank) {
            --last;
        }
        out.push_back(joined(units, start, last));
        start = end;
    }
}

}  // namespace

std::string partNumbering(std::size_t index, std::size_t count) {
    constexpr std::string_view kRoman[kMaxMessageParts + 1] = {"", "I", "II", "III", "IV", "V"};
    return "(" + std::string(kRoman[index]) + " из " + std::string(kRoman[count]) + ") ";
}

MessageSplit splitMessage(std::string_view typedUtf8) {
    MessageSplit split;
    const std::vector<Unit> units = unitsOf(typedUtf8);
    std::size_t total = 0;
    for (const Unit& unit : units) {
        total += unit.weight;
    }
    if (total == 0) {
        split.fault = _("сообщение пусто");
        return split;
    }
    if (total <= kMessageLimit) {
        split.parts.emplace_back(typedUtf8);
        return split;
    }
    // Room for the longest numbering, "(III из III) ", whatever the count
    // comes to.
    const std::size_t room = kMessageLimit - recordedText(partNumbering(3, 3)).size();
    std::vector<std::string> texts = pieces(units, room);
    if (texts.empty()) {
        split.fault = _("сообщение пусто");
        return split;
    }
    if (texts.size() > kMaxMessageParts) {
        split.fault = std::string(_(kMessageOverParts));
        return split;
    }
    if (texts.size() == 1) {
        split.parts = std::move(texts);  // only blanks were over: no numbering for one part
        return split;
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        split.parts.push_back(partNumbering(k + 1, texts.size()) + texts[k]);
    }
    return split;
}

}  // namespace textrel
