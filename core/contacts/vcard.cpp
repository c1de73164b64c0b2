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

// ISO-8859-1 is the code points 0 to 255, byte for byte.
std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    for (const char c : in) {
        appendUtf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

// Windows-1252: ISO-8859-1 but for 0x80 to 0x9F, where it has letters and
// signs (0 for the five bytes it leaves undefined, which become U+FFFD).
std::string cp1252ToUtf8(std::string_view in) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(in.size() * 2);
    for (const char c : in) {
        const auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        if (b >= 0x80 && b < 0xA0) {
            cp = kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// Line breaks that quoted-printable decoding gave, as 4.0 writes them.
std::string escapeLineBreaks(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += "\\n";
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

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Splits the head of a line at ';' outside quotes.
std::vector<std::string_view> headParts(std::string_view head) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '"') {
            quoted = !quoted;
        } else if (head[i] == ';' && !quoted) {
            parts.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(head.substr(start));
    return parts;
}

// 2.1's quoted-printable line, whose "=" at the end joins the next line: a
// parameter ENCODING=QUOTED-PRINTABLE, or the bare word.
bool isQuotedPrintable(std::string_view line) {
    const std::vector<std::string_view> parts = headParts(line.substr(0, valueColon(line)));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = ascii::trimBlanks(parts[i]);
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

bool needsQuotes(std::string_view value) {
    return value.find_first_of(":;") != std::string_view::npos;
}

// Appends one content line, folded at 75 octets without splitting a UTF-8
// sequence, each part ending in CRLF.
void appendFolded(std::string& out, std::string_view line) {
    std::size_t limit = kFoldOctets;
    while (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        limit = kFoldOctets - 1;  // the space that starts a continuation counts
    }
    out.append(line);
    out += "\r\n";
}

}  // namespace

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
    while (pos < data.size()) {
        const char* start = data.data() + pos;
        const void* end = std::memchr(start, '\n', data.size() - pos);
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - start)
                           : data.size() - pos;
        const std::string_view piece(start, length);
        if (m_inCard) {
            if (m_line.empty() && !m_lineCut) {
                m_rawLineStart = m_raw.size();
            }
            m_raw.append(piece);
        }
        const std::size_t keep = m_inCard ? kVcardLineLimit + 1 : kOutsideLineKeep;
        const std::size_t room = keep - std::min(keep, m_line.size());
        m_line.append(piece.substr(0, room));
        if (piece.size() > room) {
            m_lineCut = true;
        }
        pos += length;
        if (end == nullptr) {
            break;
        }
        ++pos;  // the LF
        if (m_inCard) {
            m_raw += '\n';
        }
        const VcardStep step = takePhysicalLine();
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
    if (!m_line.empty() || m_lineCut) {
        // A last line without its LF.
        const VcardStep step = takePhysicalLine();
        if (step != VcardStep::NeedMore) {
            return step;
        }
    }
    if (!m_inCard) {
        return VcardStep::NeedMore;
    }
    flushLogical();
    m_inCard = false;
    if (m_fault.empty()) {
        m_fault = _("карточка не закончена строкой END:VCARD");
    }
    m_doneRaw = std::move(m_raw);
    m_raw.clear();
    return VcardStep::Malformed;
}

VcardStep VcardReader::takePhysicalLine() {
    std::string line = std::move(m_line);
    m_line.clear();
    const bool cut = m_lineCut;
    m_lineCut = false;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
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

    if (cut) {
        // Too long to be a card's line; its card is refused, and nothing
        // more of the line is kept.
        flushLogical();
        noteFault(_("строка длиннее 1 МиБ"));
        m_logicalCut = true;
        return VcardStep::NeedMore;
    }
    // A folded line that happens to read "BEGIN:VCARD" or "END:VCARD" after
    // its blank continues a value, as the writer may fold one there.
    const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    if (!continuation && isLine(line, "END:VCARD")) {
        if (m_softBreak) {
            m_logical.pop_back();  // a "=" before the end joins nothing
        }
        flushLogical();
        m_inCard = false;
        m_doneRaw = std::move(m_raw);
        m_raw.clear();
        return m_fault.empty() ? VcardStep::Card : VcardStep::Malformed;
    }
    if (!continuation && isLine(line, "BEGIN:VCARD")) {
        // A card that never ended: refused, and this line begins the next.
        flushLogical();
        if (m_fault.empty()) {
            m_fault = _("карточка не закончена строкой END:VCARD");
        }
        // The new card's first line is not the old card's; the new card
        // starts with the next feed, so that card() and fault() still tell
        // of the old one.
        m_raw.resize(m_rawLineStart);
        m_doneRaw = std::move(m_raw);
        m_raw.clear();
        m_startPending = true;
        return VcardStep::Malformed;
    }

    if (m_softBreak) {
        m_logical.pop_back();
        appendLogical(line);
    } else if (continuation) {
        if (!m_logical.empty() || m_logicalCut) {
            appendLogical(std::string_view(line).substr(1));
        }
        // A continuation with no line before it has nothing to continue.
    } else {
        flushLogical();
        appendLogical(line);
        m_logicalQp = isQuotedPrintable(line);
    }
    m_softBreak = m_logicalQp && !m_logical.empty() && m_logical.back() == '=';
    return VcardStep::NeedMore;
}

void VcardReader::startCard() {
    m_inCard = true;
    m_card = VcardCard{};
    m_fault.clear();
    m_logical.clear();
    m_logicalCut = false;
    m_softBreak = false;
    m_raw = "BEGIN:VCARD\r\n";
}

void VcardReader::appendLogical(std::string_view part) {
    if (m_logicalCut) {
        return;
    }
    if (m_logical.size() + part.size() > kVcardLineLimit) {
        noteFault(_("строка длиннее 1 МиБ"));
        m_logical.clear();
        m_logicalCut = true;
        return;
    }
    m_logical.append(part);
}

void VcardReader::flushLogical() {
    if (!m_logical.empty() && !m_logicalCut) {
        takeProperty(m_logical);
    }
    m_logical.clear();
    m_logicalCut = false;
    m_logicalQp = false;
    m_softBreak = false;
}

void VcardReader::noteFault(std::string why) {
    if (m_fault.empty()) {
        m_fault = std::move(why);
    }
}

void VcardReader::takeProperty(std::string_view line) {
    if (ascii::trimBlanks(line).empty()) {
        return;  // 2.1 ends a base64 value with an empty line
    }
    if (m_card.properties.size() == kVcardPropertyLimit) {
        noteFault(_("в карточке больше 1000 свойств"));
        return;
    }
    const std::size_t colon = valueColon(line);
    if (colon == std::string_view::npos) {
        noteFault(_("строка без «:»"));
        return;
    }
    const std::vector<std::string_view> parts = headParts(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);

    VcardProperty property;
    std::string_view name = ascii::trimBlanks(parts.front());
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name.remove_prefix(dot + 1);
    }
    const auto isName = [](std::string_view s) {
        if (s.empty()) {
            return false;
        }
        for (const char c : s) {
            if (!isNameChar(c)) {
                return false;
            }
        }
        return true;
    };
    if (!isName(name) || (!property.group.empty() && !isName(property.group))) {
        noteFault(_("неверное имя свойства"));
        return;
    }
    property.name = upper(name);

    std::string encoding;
    std::string charset;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = ascii::trimBlanks(parts[i]);
        if (part.empty()) {
            continue;
        }
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            // 2.1 writes a type or an encoding alone: "TEL;CELL", "…;QUOTED-PRINTABLE".
            if (isEncodingWord(part)) {
                encoding = upper(part);
            } else if (part.find('"') != std::string_view::npos || hasControl(part) ||
                       !isValidUtf8(part)) {
                noteFault(fill(_("неверный параметр свойства %1"), {property.name}));
                return;
            } else {
                property.parameters.push_back({"TYPE", std::string(part)});
            }
            continue;
        }
        const std::string pname = upper(ascii::trimBlanks(part.substr(0, eq)));
        const std::string_view pvalue = unquoted(ascii::trimBlanks(part.substr(eq + 1)));
        // A quote inside a value could not be written back (4.0 has no
        // escape for it in a quoted value), nor a control character.
        if (!isName(pname) || pvalue.find('"') != std::string_view::npos || hasControl(pvalue) ||
            !isValidUtf8(pvalue)) {
            noteFault(fill(_("неверный параметр свойства %1"), {property.name}));
            return;
        }
        if (pname == "ENCODING") {
            encoding = upper(pvalue);
        } else if (pname == "CHARSET") {
            charset = upper(pvalue);
        } else {
            property.parameters.push_back({pname, std::string(pvalue)});
        }
    }

    std::string decoded;
    if (encoding == "QUOTED-PRINTABLE") {
        if (!decodeQuotedPrintable(value, decoded)) {
            noteFault(fill(_("испорченный quoted-printable в свойстве %1"), {property.name}));
            return;
        }
    } else if (encoding == "B" || encoding == "BASE64") {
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
            noteFault(fill(_("свойство %1 не в кодировке UTF-8"), {property.name}));
            return;
        }
        if (hasControl(property.value)) {
            noteFault(fill(_("управляющий знак в свойстве %1"), {property.name}));
            return;
        }
        m_card.properties.push_back(std::move(property));
        return;
    } else if (encoding.empty() || encoding == "8BIT" || encoding == "7BIT") {
        decoded = std::string(value);
    } else {
        noteFault(fill(_("неизвестное кодирование «%1» в свойстве %2"), {encoding, property.name}));
        return;
    }

    if (charset == "WINDOWS-1251" || charset == "CP1251") {
        decoded = cp1251ToUtf8(decoded);
    } else if (charset == "ISO-8859-1" || charset == "LATIN1") {
        decoded = latin1ToUtf8(decoded);
    } else if (charset == "WINDOWS-1252" || charset == "CP1252") {
        decoded = cp1252ToUtf8(decoded);
    } else if (!charset.empty() && charset != "UTF-8" && charset != "UTF8" &&
               charset != "US-ASCII" && charset != "ASCII") {
        noteFault(fill(_("неизвестная кодировка «%1» в свойстве %2"), {charset, property.name}));
        return;
    }
    if (!isValidUtf8(decoded)) {
        noteFault(fill(_("свойство %1 не в кодировке UTF-8"), {property.name}));
        return;
    }
    if (encoding == "QUOTED-PRINTABLE") {
        decoded = escapeLineBreaks(decoded);
    }
    if (hasControl(decoded)) {
        noteFault(fill(_("управляющий знак в свойстве %1"), {property.name}));
        return;
    }
    if (property.name == "VERSION") {
        m_card.version = std::string(ascii::trimBlanks(decoded));
        return;
    }
    property.value = std::move(decoded);
    m_card.properties.push_back(std::move(property));
}

std::string writeVcard(const VcardCard& card) {
    std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    std::string line;
    for (const VcardProperty& p : card.properties) {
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
