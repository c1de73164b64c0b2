#include "core/contacts/vcard.h"

#include <cstring>

#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Outside a card only the start of a line matters: whether it begins one.
constexpr std::size_t kOutsideLineKeep = 64;
constexpr std::size_t kFoldOctets = 75;

// Case and surrounding blanks do not matter, so "begin:vcard " begins a card too.
bool isLine(std::string_view line, std::string_view word) {
    return ascii::equalsNoCase(ascii::trimBlanks(line), word);
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ascii::isDigit(c) || c == '-' ||
           c == '_';
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Where the line's name and parameters end: the first ':' outside a quoted
// parameter value, or npos.
std::size_t valueColon(std::string_view line) {
    // In TEL;TYPE="a:b":123 the colon inside the quotes is passed over and the one before 123 is
    // found. A quote that is never closed hides every later colon, and the line counts as having
    // none.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool decodeQuotedPrintable(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size()) {
            return false;
        }
        const int high = ascii::hexValue(in[i + 1]);
        const int low = ascii::hexValue(in[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Line breaks that quoted-printable decoding gave, as 4.0 writes them.
std::string escapeLineBreaks(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += "\\n";
            // CR LF is one break: "a\r\nb" gives "a\\nb", not two escapes in a row.
            if (i + 1 < in.size() && in[i + 1] == '\n') {
                ++i;
            }
        } else if (in[i] == '\n') {
            out += "\\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

// Tab is allowed, CR and LF are not, which is what keeps a stored value on one line. Bytes from
// 0x80 up pass, since they are parts of UTF-8 sequences.
bool hasControl(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) {
            return true;
        }
    }
    return false;
}

// 3.0's "ENCODING=b" and 2.1's BASE64 as 4.0's data URI: the base64 text is
// copied without its blanks, never decoded.
std::string dataUri(const std::string& mediaType, std::string_view base64) {
    std::string out = "data:" + mediaType + ";base64,";
    out.reserve(out.size() + base64.size());
    for (const char c : base64) {
        if (!ascii::isBlank(c)) {
            out += c;
        }
    }
    return out;
}

// "JPEG" as "image/jpeg"; a full media type stays.
std::string mediaTypeOf(std::string_view type) {
    if (type.empty()) {
        return "application/octet-stream";
    }
    const std::string lower = ascii::lowered(type);
    return lower.find('/') == std::string::npos ? "image/" + lower : lower;
}

// Bare 2.1 parameters that name an encoding rather than a type.
bool isEncodingWord(std::string_view word) {
    return ascii::equalsNoCase(word, "QUOTED-PRINTABLE") || ascii::equalsNoCase(word, "BASE64") ||
           ascii::equalsNoCase(word, "8BIT") || ascii::equalsNoCase(word, "7BIT");
}

// Takes quotes off only as a pair. A lone quote stays in the value, where takeProperty() finds and
// refuses it; the size test keeps a single '"' from serving as both ends.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The parts of a line's head, split at ';' outside quotes, one at a time:
// the name first, then each parameter. Every line of a card is split so, and
// a list made for each cost a third of a book's reading.
class HeadParts {
public:
    explicit HeadParts(std::string_view head) : m_rest(head) {}
    // The next part; false when none is left.
    bool next(std::string_view& part) {
        if (m_done) {
            return false;
        }
        bool quoted = false;
        for (std::size_t i = 0; i < m_rest.size(); ++i) {
            if (m_rest[i] == '"') {
                quoted = !quoted;
            } else if (m_rest[i] == ';' && !quoted) {
                part = m_rest.substr(0, i);
                m_rest.remove_prefix(i + 1);
                return true;
            }
        }
        part = m_rest;
        m_done = true;
        return true;
    }

private:
    std::string_view m_rest;
    bool m_done = false;
};

// 2.1's quoted-printable line, whose "=" at the end joins the next line: a
// parameter ENCODING=QUOTED-PRINTABLE, or the bare word.
bool isQuotedPrintable(std::string_view line) {
    const std::string_view head = line.substr(0, valueColon(line));
    if (head.find_first_of("Qq") == std::string_view::npos) {
        return false;  // most lines: no word that could say so
    }
    HeadParts parts(head);
    std::string_view part;
    parts.next(part);  // the name
    while (parts.next(part)) {
        part = ascii::trimBlanks(part);
        if (const std::size_t eq = part.find('='); eq != std::string_view::npos) {
            if (!ascii::equalsNoCase(ascii::trimBlanks(part.substr(0, eq)), "ENCODING")) {
                continue;
            }
            part = unquoted(ascii::trimBlanks(part.substr(eq + 1)));
        }
        if (ascii::equalsNoCase(part, "QUOTED-PRINTABLE")) {
            return true;
        }
    }
    return false;
}

// ":" and ";" would end the value; blanks at either end the reader trims
// from a value that is not quoted.
bool needsQuotes(std::string_view value) {
    return value.find_first_of(":;") != std::string_view::npos ||
           (!value.empty() && (ascii::isBlank(value.front()) || ascii::isBlank(value.back())));
}

// Appends one content line, folded at 75 octets without splitting a UTF-8
// sequence, each part ending in CRLF.
void appendFolded(std::string& out, std::string_view line) {
    std::size_t limit = kFoldOctets;
    bool first = true;
    while (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        // A property named END or BEGIN whose value's blanks end the first
        // part would read as the card's end or a new card: cut in the word.
        if (first && (isLine(line.substr(0, cut), "END:VCARD") ||
                      isLine(line.substr(0, cut), "BEGIN:VCARD"))) {
            cut = line.find_first_of(" \t") - 1;
        }
        first = false;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        limit = kFoldOctets - 1;  // the space that starts a continuation counts
    }
    out.append(line);
    out += "\r\n";
}

// The physical lines of a stretch of a card as they came, whatever their
// line ends (CR LF, LF, CR, CR CR LF, as the reader splits them), CR LF
// between them and none after the last.
std::string joinedLines(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && raw.substr(i, 3) == "\r\r\n") {
                i += 2;
            } else if (c == '\r' && raw.substr(i, 2) == "\r\n") {
                i += 1;
            }
            if (i + 1 < raw.size()) {
                out += "\r\n";
            }
        } else {
            out += c;
        }
    }
    return out;
}

// A line's start for a report: its first physical line up to 60 bytes,
// without a cut character, and "…" when there is more.
std::string lineHead(std::string_view lines) {
    constexpr std::size_t kHead = 60;
    const std::size_t end = std::min(lines.find('\r'), lines.size());
    std::size_t cut = std::min(end, kHead);
    while (cut > 0 && cut < lines.size() &&
           (static_cast<unsigned char>(lines[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string head(lines.substr(0, cut));
    if (cut < lines.size()) {
        head += "…";
    }
    return head;
}

// Character sets whose text is read as UTF-8 without a conversion.
bool isUtf8Charset(std::string_view charset) {
    return charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII" || charset == "ASCII";
}

// A value that is a URI, where a backslash is no escape in any version.
bool isUriValued(const VcardProperty& property) {
    const std::string_view type = property.parameter("VALUE");
    return property.name == "URL" || ascii::equalsNoCase(type, "URL") ||
           ascii::equalsNoCase(type, "URI") || ascii::equalsNoCase(type, "CID") ||
           ascii::equalsNoCase(type, "CONTENT-ID");
}

// 2.1 escapes only ";" (between the parts of a compound value): any other
// backslash is a backslash, which 4.0 writes doubled.
std::string backslashesOf21(std::string_view value) {
    if (value.find('\\') == std::string_view::npos) {
        return std::string(value);
    }
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == ';') {
            out += "\\;";
            ++i;
        } else {
            out += "\\\\";
        }
    }
    return out;
}

// "AGENT:" with nothing after it, as 2.1 writes one whose value is the card
// on the lines that follow.
bool isEmptyAgent(std::string_view line) {
    const std::size_t colon = valueColon(line);
    if (colon == std::string_view::npos || !ascii::trimBlanks(line.substr(colon + 1)).empty()) {
        return false;
    }
    std::string_view name;
    HeadParts(line.substr(0, colon)).next(name);
    name = ascii::trimBlanks(name);
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
    }
    return ascii::equalsNoCase(name, "AGENT");
}

// RFC 2045: blanks at the end of an encoded line were added on the way.
void dropTrailingBlanks(std::string& line) {
    while (!line.empty() && ascii::isBlank(line.back())) {
        line.pop_back();
    }
}

bool isPropertyName(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    return true;
}

// A parameter that a card could not be written back with: a quote (4.0 has
// no escape for it in a quoted value), a control character, bytes that are
// not UTF-8.
bool isWritableParameter(std::string_view value) {
    return value.find('"') == std::string_view::npos && !hasControl(value) && isValidUtf8(value);
}

}  // namespace

// A text as a 4.0 text value: "\\", "\,", "\;" and "\n" (RFC 2426 writes
// an AGENT's card so).
std::string escapedTextValue(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The first parameter of that name wins. A missing parameter and an empty one both give an empty
// view, and the view points into this property, so it must not outlive it.
std::string_view VcardProperty::parameter(std::string_view wanted) const {
    for (const VcardParameter& p : parameters) {
        if (ascii::equalsNoCase(p.name, wanted)) {
            return p.value;
        }
    }
    return {};
}

VcardStep VcardReader::feed(std::string_view data, std::size_t& used) {
    if (m_startPending) {
        m_startPending = false;
        startCard();
    }
    std::size_t pos = 0;
    // Where the next LF and the next CR are, each found by memchr once and
    // kept until passed; a search looks no further than kScan bytes, so that
    // a file of one kind of line end costs no scan to its end for the other
    // kind at every card.
    constexpr std::size_t kScan = 4096;
    constexpr std::size_t kUnknown = std::string_view::npos;
    std::size_t nextLf = kUnknown;  // the LF's place, or where the search stopped
    std::size_t nextCr = kUnknown;
    const auto next = [&](char c, std::size_t& known) {
        if (known == kUnknown || known < pos || (known == pos && data[pos] != c)) {
            const std::size_t span = std::min(data.size() - pos, kScan);
            const void* found = std::memchr(data.data() + pos, c, span);
            known = found != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(found) - data.data())
                        : pos + span;
        }
        return known;
    };
    while (pos < data.size()) {
        if (m_pendingCr != 0) {
            // A CR ends a line; what follows tells whether it is CR LF or
            // CR CR LF, or a line of its own.
            const char after = data[pos];
            VcardStep step = VcardStep::NeedMore;
            if (after == '\n') {
                ++pos;
                step = endLine(m_pendingCr == 2 ? "\r\r\n" : "\r\n");
                m_pendingCr = 0;
            } else if (after == '\r' && m_pendingCr == 1) {
                ++pos;
                m_pendingCr = 2;
            } else {
                // The first CR ends the line alone; a second one is still
                // to be told.
                --m_pendingCr;
                step = endLine("\r");
            }
            if (step != VcardStep::NeedMore) {
                used = pos;
                return step;
            }
            continue;
        }
        const std::size_t end = std::min(next('\n', nextLf), next('\r', nextCr));
        const std::string_view piece = data.substr(pos, end - pos);
        if (m_inCard) {
            m_raw.append(piece);
        }
        const std::size_t keep = m_inCard ? kVcardLineLimit + 1 : kOutsideLineKeep;
        const std::size_t room = keep - std::min(keep, m_line.size());
        m_line.append(piece.substr(0, room));
        if (piece.size() > room) {
            m_lineCut = true;
        }
        pos = end;
        if (pos == data.size()) {
            break;
        }
        const char lineEnd = data[pos];
        if (lineEnd != '\n' && lineEnd != '\r') {
            continue;  // where a search stopped, inside a long line
        }
        ++pos;
        if (lineEnd == '\r') {
            m_pendingCr = 1;
            continue;
        }
        const VcardStep step = endLine("\n");
        if (step != VcardStep::NeedMore) {
            used = pos;
            return step;
        }
    }
    used = data.size();
    return VcardStep::NeedMore;
}

VcardStep VcardReader::finish() {
    if (m_startPending) {
        m_startPending = false;
        startCard();
    }
    if (m_pendingCr != 0) {
        // The input ends in CR: the line ends there (a second CR after it
        // would end an empty line, which changes nothing).
        m_pendingCr = 0;
        const VcardStep step = endLine("\r");
        if (step != VcardStep::NeedMore) {
            return step;
        }
    } else if (!m_line.empty() || m_lineCut) {
        // A last line without its line end.
        const VcardStep step = endLine("");
        if (step != VcardStep::NeedMore) {
            return step;
        }
    }
    if (!m_inCard) {
        return VcardStep::NeedMore;
    }
    m_agentDepth = 0;
    flushLogical();
    m_inCard = false;
    if (m_fault.empty()) {
        m_fault = _("карточка не закончена строкой END:VCARD");
    }
    m_doneRaw.swap(m_raw);  // each keeps its room for the next card
    m_raw.clear();
    return VcardStep::Malformed;
}

VcardStep VcardReader::endLine(std::string_view lineEnd) {
    if (m_inCard) {
        m_raw.append(lineEnd);
    }
    const VcardStep step = takePhysicalLine();
    ++m_lineNumber;
    m_rawLineStart = m_raw.size();
    return step;
}

VcardStep VcardReader::takePhysicalLine() {
    // The line taken, and the buffer kept for the next one.
    m_taken.swap(m_line);
    m_line.clear();
    std::string& line = m_taken;
    const bool cut = m_lineCut;
    m_lineCut = false;
    if (!m_inCard) {
        // A BOM starts the file, or, in files joined by cat, any card.
        if (std::string_view(line).starts_with(kBom)) {
            line.erase(0, kBom.size());
        }
        if (!cut && isLine(line, "BEGIN:VCARD")) {
            startCard();
        }
        return VcardStep::NeedMore;
    }

    // A folded line that happens to read "BEGIN:VCARD" or "END:VCARD" after
    // its blank continues a value, as the writer may fold one there.
    const bool continuation = !line.empty() && ascii::isBlank(line.front());
    if (m_agentDepth > 0) {
        return takeAgentLine(line, cut, continuation);
    }
    if (!cut && !continuation && isLine(line, "END:VCARD")) {
        if (m_softBreak) {
            m_logical.pop_back();  // a "=" before the end joins nothing
            m_logicalDangling = true;
        }
        flushLogical();
        m_inCard = false;
        m_doneRaw.swap(m_raw);
        m_raw.clear();
        return m_fault.empty() ? VcardStep::Card : VcardStep::Malformed;
    }
    if (!cut && !continuation && isLine(line, "BEGIN:VCARD")) {
        if (m_card.version == "2.1" && !m_softBreak && !m_logicalCut && isEmptyAgent(m_logical)) {
            // 2.1's AGENT: the card that follows is its value.
            m_agentDepth = 1;
            m_agentText = line;
            m_agentCut = false;
            m_agentAfterEmpty = false;
            return VcardStep::NeedMore;
        }
        return endUnfinishedCard();
    }

    if (m_softBreak) {
        m_logical.pop_back();
        appendLogical(line);
    } else if (continuation) {
        if (m_logical.empty() && !m_logicalCut) {
            leaveOutOrphan();
            return VcardStep::NeedMore;
        }
        appendLogical(std::string_view(line).substr(1));
    } else {
        flushLogical();
        startLogical();
        appendLogical(line);
        m_logicalQp = isQuotedPrintable(line);
    }
    if (m_logicalQp) {
        dropTrailingBlanks(m_logical);
    }
    m_softBreak = m_logicalQp && !m_logical.empty() && m_logical.back() == '=';
    m_logicalRawEnd = m_raw.size();
    return VcardStep::NeedMore;
}

VcardStep VcardReader::takeAgentLine(const std::string& line, bool cut, bool continuation) {
    if (cut || m_agentText.size() + 1 + line.size() > kVcardLineLimit) {
        m_agentCut = true;
    }
    if (!m_agentCut) {
        m_agentText += '\n';
        m_agentText += line;
    }
    const bool lineStart = !cut && !continuation;
    if (lineStart && isLine(line, "END:VCARD")) {
        if (--m_agentDepth == 0) {
            finishAgent();
            return VcardStep::NeedMore;
        }
    } else if (lineStart && isLine(line, "BEGIN:VCARD")) {
        if (!m_agentAfterEmpty) {
            // The agent's card did not end: nor did this one.
            m_agentDepth = 0;
            m_agentText.clear();
            return endUnfinishedCard();
        }
        ++m_agentDepth;
    }
    m_agentAfterEmpty = lineStart && isEmptyAgent(line);
    return VcardStep::NeedMore;
}

VcardStep VcardReader::endUnfinishedCard() {
    // A card that never ended: refused, and this line begins the next.
    flushLogical();
    if (m_fault.empty()) {
        m_fault = _("карточка не закончена строкой END:VCARD");
    }
    // The new card's first line is not the old card's; the new card starts
    // with the next feed, so that card() and fault() still tell of the old
    // one.
    m_raw.resize(m_rawLineStart);
    m_doneRaw.swap(m_raw);  // each keeps its room for the next card
    m_raw.clear();
    m_startPending = true;
    return VcardStep::Malformed;
}

void VcardReader::startCard() {
    m_inCard = true;
    m_card = VcardCard{};
    m_fault.clear();
    resetLogical();
    m_unkeptFaults = 0;
    m_agentDepth = 0;
    m_agentText.clear();
    m_raw = "BEGIN:VCARD\r\n";
    m_rawLineStart = m_raw.size();
}

void VcardReader::startLogical() {
    m_logicalLine = m_lineNumber;
    m_logicalRawStart = m_rawLineStart;
}

void VcardReader::appendLogical(std::string_view part) {
    if (m_logicalCut) {
        return;
    }
    if (m_logical.size() + part.size() > kVcardLineLimit) {
        m_logical.clear();
        m_logicalCut = true;
        return;
    }
    m_logical.append(part);
}

bool VcardReader::cardFull() {
    if (m_card.properties.size() + m_unkeptFaults < kVcardPropertyLimit) {
        return false;
    }
    noteFault(_("в карточке больше 1000 свойств"));
    return true;
}

void VcardReader::flushLogical() {
    if ((!m_logical.empty() || m_logicalCut) && !cardFull()) {
        std::string why =
            m_logicalCut ? _("строка длиннее 1 МиБ") : takeProperty(m_logical, ValueForm::Encoded);
        if (!why.empty()) {
            leaveOut(std::move(why), !m_logicalDangling);
        }
    }
    resetLogical();
}

void VcardReader::resetLogical() {
    m_logical.clear();
    m_logicalCut = false;
    m_logicalQp = false;
    m_softBreak = false;
    m_logicalDangling = false;
}

void VcardReader::finishAgent() {
    std::string why;
    const std::string value = escapedTextValue(m_agentText);
    const std::string_view head = std::string_view(m_logical).substr(0, valueColon(m_logical) + 1);
    if (cardFull()) {
        // refused whole
    } else if (m_agentCut || head.size() + value.size() > kVcardLineLimit) {
        // Written back as one line, it must be a line the reader takes.
        why = _("карточка в свойстве AGENT длиннее 1 МиБ");
    } else if (!isValidUtf8(value)) {
        why = _("карточка в свойстве AGENT не в кодировке UTF-8");
    } else if (hasControl(value)) {
        why = _("управляющий знак в карточке свойства AGENT");
    } else {
        why = takeProperty(std::string(head) + value, ValueForm::AsWritten);
    }
    if (!why.empty()) {
        // Its lines as they came would be a card inside a 4.0 card.
        leaveOut(std::move(why), false);
    }
    m_agentText.clear();
    resetLogical();
}

void VcardReader::leaveOut(std::string reason, bool keepable) {
    std::string text = joinedLines(
        std::string_view(m_raw).substr(m_logicalRawStart, m_logicalRawEnd - m_logicalRawStart));
    VcardLineFault fault{m_logicalLine, lineHead(text), std::move(reason), keepable};
    if (keepable) {
        VcardProperty kept;
        kept.value = std::move(text);
        kept.verbatim = true;
        m_card.properties.push_back(std::move(kept));
    } else {
        ++m_unkeptFaults;
    }
    m_card.faults.push_back(std::move(fault));
}

void VcardReader::leaveOutOrphan() {
    // Blanks alone are nothing lost; written back, any of it would continue
    // the line before.
    const std::string_view raw = std::string_view(m_raw).substr(m_rawLineStart);
    if (ascii::trimBlanks(joinedLines(raw)).empty() || cardFull()) {
        return;
    }
    m_logicalLine = m_lineNumber;
    m_logicalRawStart = m_rawLineStart;
    m_logicalRawEnd = m_raw.size();
    leaveOut(_("продолжение строки без строки перед ним"), false);
}

void VcardReader::noteFault(std::string why) {
    // The first fault is kept, as later ones may only follow from it.
    if (m_fault.empty()) {
        m_fault = std::move(why);
    }
}

// The name, group and parameters of a line, up to its value's ":"; the
// reason they cannot be read, or empty.
std::string VcardReader::readHead(std::string_view text, PropertyHead& head) {
    HeadParts parts(text);
    VcardProperty& property = head.property;
    std::string_view name;
    parts.next(name);
    name = ascii::trimBlanks(name);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name.remove_prefix(dot + 1);
    }
    // An empty group is no group: ".BEGIN:VCARD" written back without its
    // dot would begin a card.
    if (!isPropertyName(name) ||
        (dot != std::string_view::npos && !isPropertyName(property.group))) {
        return _("неверное имя свойства");
    }
    property.name = upper(name);
    // BEGIN and END only delimit a card: one folded into a property
    // ("BEGIN:VCA" and " RD") would be written back on one line and read as
    // a new card or the end of this one.
    if (property.name == "BEGIN" || property.name == "END") {
        return fill(_("строка %1 внутри карточки"), {property.name});
    }
    for (std::string_view each; parts.next(each);) {
        const std::string_view part = ascii::trimBlanks(each);
        if (part.empty()) {
            continue;
        }
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            // 2.1 writes a type or an encoding alone: "TEL;CELL", "…;QUOTED-PRINTABLE".
            if (isEncodingWord(part)) {
                head.encoding = upper(part);
            } else if (!isWritableParameter(part)) {
                return fill(_("неверный параметр свойства %1"), {property.name});
            } else {
                property.parameters.push_back({"TYPE", std::string(part)});
            }
            continue;
        }
        const std::string pname = upper(ascii::trimBlanks(part.substr(0, eq)));
        const std::string_view pvalue = unquoted(ascii::trimBlanks(part.substr(eq + 1)));
        if (!isPropertyName(pname) || !isWritableParameter(pvalue)) {
            return fill(_("неверный параметр свойства %1"), {property.name});
        }
        if (pname == "ENCODING") {
            head.encoding = upper(pvalue);
        } else if (pname == "CHARSET") {
            head.charset = upper(pvalue);
        } else {
            property.parameters.push_back({pname, std::string(pvalue)});
        }
    }
    return {};
}

// Data in base64 (a photo, a sound) is kept as a data: URI of its type.
std::string VcardReader::takeBase64(PropertyHead& head, std::string_view value) {
    VcardProperty& property = head.property;
    std::string type;
    for (auto it = property.parameters.begin(); it != property.parameters.end(); ++it) {
        if (it->name == "TYPE") {
            type = it->value;
            property.parameters.erase(it);
            break;
        }
    }
    property.value = dataUri(mediaTypeOf(type), value);
    if (!isValidUtf8(property.value)) {
        return fill(_("свойство %1 не в кодировке UTF-8"), {property.name});
    }
    if (hasControl(property.value)) {
        return fill(_("управляющий знак в свойстве %1"), {property.name});
    }
    return {};
}

// Reads one unfolded line into the card; the reason it cannot, or empty.
std::string VcardReader::takeProperty(std::string_view line, ValueForm form) {
    if (ascii::trimBlanks(line).empty()) {
        return {};  // 2.1 ends a base64 value with an empty line
    }
    const std::size_t colon = valueColon(line);
    if (colon == std::string_view::npos) {
        return _("строка без «:»");
    }
    PropertyHead head;
    if (std::string why = readHead(line.substr(0, colon), head); !why.empty()) {
        return why;
    }
    if (form == ValueForm::AsWritten) {
        head.encoding.clear();
        head.charset.clear();
    }
    VcardProperty& property = head.property;
    const std::string_view value = line.substr(colon + 1);
    if (head.encoding == "B" || head.encoding == "BASE64") {
        if (std::string why = takeBase64(head, value); !why.empty()) {
            return why;
        }
        m_card.properties.push_back(std::move(property));
        return {};
    }
    std::string text;
    if (std::string why = decodeText(head, value, text); !why.empty()) {
        return why;
    }
    if (m_card.version == "2.1" && form == ValueForm::Encoded && !isUriValued(property)) {
        text = backslashesOf21(text);
    }
    if (head.encoding == "QUOTED-PRINTABLE") {
        text = escapeLineBreaks(text);
    }
    if (hasControl(text)) {
        return fill(_("управляющий знак в свойстве %1"), {property.name});
    }
    if (property.name == "VERSION") {
        m_card.version = std::string(ascii::trimBlanks(text));
        return {};
    }
    property.value = std::move(text);
    m_card.properties.push_back(std::move(property));
    return {};
}

// The text of a value that is no data: its transfer encoding undone, then
// its charset read into UTF-8.
std::string VcardReader::decodeText(const PropertyHead& head, std::string_view value,
                                    std::string& text) {
    const std::string& name = head.property.name;
    if (head.encoding == "QUOTED-PRINTABLE") {
        if (!decodeQuotedPrintable(value, text)) {
            return fill(_("испорченный quoted-printable в свойстве %1"), {name});
        }
    } else if (head.encoding.empty() || head.encoding == "8BIT" || head.encoding == "7BIT") {
        text = std::string(value);
    } else {
        return fill(_("неизвестное кодирование «%1» в свойстве %2"), {head.encoding, name});
    }
    if (!head.charset.empty() && !isUtf8Charset(head.charset)) {
        // Any set glibc's iconv reads; the converter stays open for the
        // card's next line in the same set.
        if (!m_converter || m_converter->charset() != head.charset) {
            m_converter.emplace(head.charset);
        }
        if (!m_converter->known()) {
            return fill(_("неизвестная кодировка «%1» в свойстве %2"), {head.charset, name});
        }
        std::optional<std::string> converted = m_converter->convert(text);
        if (!converted) {
            return fill(_("свойство %1 не в кодировке «%2»"), {name, head.charset});
        }
        text = std::move(*converted);
    }
    if (!isValidUtf8(text)) {
        return fill(_("свойство %1 не в кодировке UTF-8"), {name});
    }
    return {};
}

std::optional<std::string> utf16AsUtf8(std::string_view bytes) {
    if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF")) {
        return std::nullopt;
    }
    // iconv's UTF-16 reads the order from the mark, and drops it.
    CharsetToUtf8 converter("UTF-16");
    return converter.convert(bytes, 2, "\xEF\xBF\xBD");
}

std::size_t vcardLineLength(const VcardProperty& p) {
    return vcardLineLength(p.group, p.name, p.parameters, p.value.size());
}

std::size_t vcardLineLength(std::string_view group, std::string_view name,
                            const std::vector<VcardParameter>& parameters,
                            std::size_t valueLength) {
    std::size_t length = (group.empty() ? 0 : group.size() + 1) + name.size() + 1;
    for (const VcardParameter& parameter : parameters) {
        length += 2 + parameter.name.size() + parameter.value.size() +
                  (needsQuotes(parameter.value) ? 2 : 0);
    }
    return length + valueLength;
}

std::string writeVcard(const VcardCard& card) {
    std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    std::string line;
    for (const VcardProperty& p : card.properties) {
        if (p.verbatim) {
            out += p.value;
            out += "\r\n";
            continue;
        }
        line.clear();
        if (!p.group.empty()) {
            line += p.group;
            line += '.';
        }
        line += p.name;
        for (const VcardParameter& parameter : p.parameters) {
            line += ';';
            line += parameter.name;
            line += '=';
            if (needsQuotes(parameter.value)) {
                line += '"';
                line += parameter.value;
                line += '"';
            } else {
                line += parameter.value;
            }
        }
        line += ':';
        line += p.value;
        appendFolded(out, line);
    }
    out += "END:VCARD\r\n";
    return out;
}

}  // namespace textrel
