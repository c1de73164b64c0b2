#pragma once

// vCard 2.1, 3.0 and 4.0 as phones and address books export them, read line
// by line in the answer reader's manner: feed bytes, get a card, "need more",
// or a malformed card; and 4.0 (RFC 6350) as the address book writes it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/charset.h"

namespace textrel {

struct VcardParameter {
    std::string name;   // upper case, as 4.0 compares it: "TYPE"
    std::string value;  // as written, UTF-8; several values stay joined by ","
};

// One content line. The value is UTF-8 in 4.0's form: 2.1's quoted-printable
// decoded, its charset converted and its backslashes doubled (2.1 escapes
// only ";"), escapes ("\,", "\n") as written.
struct VcardProperty {
    std::string group;  // "item1" of "item1.TEL", else empty
    std::string name;   // upper case: "TEL", "X-SKYPE"
    std::vector<VcardParameter> parameters;
    std::string value;
    // A line that could not be read, kept to be written back as it came:
    // `value` holds its physical lines, CR LF between them (folds and
    // quoted-printable breaks as they were); the other fields are empty.
    bool verbatim = false;

    // The first value of the parameter named so (any case), or empty.
    std::string_view parameter(std::string_view name) const;
    bool operator==(const VcardProperty&) const = default;
};
inline bool operator==(const VcardParameter& a, const VcardParameter& b) {
    return a.name == b.name && a.value == b.value;
}

// A line of a card that could not be read: the card is read without it.
struct VcardLineFault {
    std::size_t line = 0;  // where it starts in the input, counted from 1
    std::string text;      // its start as it came, up to 60 bytes, "…" when there is more
    std::string reason;    // Russian
    // Kept among the card's properties as a verbatim one. A line that would
    // read otherwise when written back is not: a continuation with no line
    // before it, a quoted-printable line whose "=" would join the next one,
    // a 2.1 AGENT whose card is not UTF-8 text.
    bool kept = false;
};

// One card between BEGIN:VCARD and END:VCARD, without those two lines and
// without VERSION.
struct VcardCard {
    std::string version;  // "2.1", "3.0" or "4.0" as the card said; empty if it did not
    std::vector<VcardProperty> properties;
    std::vector<VcardLineFault> faults;  // the lines left out, in order
};

enum class VcardStep { Card, NeedMore, Malformed };

inline constexpr std::size_t kVcardLineLimit = 1024 * 1024;  // one unfolded line
// Properties of one card: a person's card has tens; a card of a million
// numbers would cost an import a reading of each.
inline constexpr std::size_t kVcardPropertyLimit = 1000;

// Reads cards from bytes as they arrive, any split of the input. feed()
// consumes bytes up to the end of one card and says Card (take it with
// card()), NeedMore (every byte given was consumed), or Malformed (one card
// could not be read, fault() says why, and the reader goes on with the next
// BEGIN:VCARD). Text outside cards is skipped. Lines end in CR LF, LF, CR or
// CR CR LF (iPhone exports); BEGIN, END and every name are read in any case.
// A line that cannot be read costs that line (card().faults), not the card;
// a card is Malformed only when it does not end or has over
// kVcardPropertyLimit lines. A 2.1 card's "AGENT:" followed by a card takes
// that card, to its END:VCARD, as its value.
class VcardReader {
public:
    VcardStep feed(std::string_view data, std::size_t& used);
    // No more bytes: a card left open is Malformed; a card whose END:VCARD
    // ends in a CR, which feed() keeps until the next byte tells CR from CR
    // LF, is Card; otherwise NeedMore, which here means the input ended
    // cleanly.
    VcardStep finish();

    const VcardCard& card() const { return m_card; }
    // The card just read, taken: card() is empty after it.
    VcardCard takeCard() { return std::exchange(m_card, {}); }
    const std::string& fault() const { return m_fault; }
    // The lines of the card just read or refused, as they came. They are
    // kept whole, so the memory a card takes grows with it: callers bound
    // the input (kImportLimit), as lines are bounded here.
    const std::string& cardText() const { return m_doneRaw; }

private:
    enum class ValueForm { Encoded, AsWritten };

    VcardStep endLine(std::string_view lineEnd);
    VcardStep takePhysicalLine();
    VcardStep takeAgentLine(const std::string& line, bool cut, bool continuation);
    VcardStep endUnfinishedCard();
    void startCard();
    void startLogical();
    void appendLogical(std::string_view part);
    void flushLogical();
    void resetLogical();
    void finishAgent();
    bool cardFull();
    // What a line says before its value: the property with its name, group
    // and parameters, and the value's transfer encoding and charset.
    struct PropertyHead {
        VcardProperty property;
        std::string encoding;
        std::string charset;
    };
    std::string takeProperty(std::string_view line, ValueForm form);
    std::string readHead(std::string_view text, PropertyHead& head);
    std::string takeBase64(PropertyHead& head, std::string_view value);
    std::string decodeText(const PropertyHead& head, std::string_view value, std::string& text);
    void leaveOut(std::string reason, bool keepable);
    void leaveOutOrphan();
    void noteFault(std::string why);

    VcardCard m_card;
    std::string m_line;      // the physical line being gathered, its end not yet seen
    std::string m_taken;     // the line before it, being taken
    bool m_lineCut = false;  // it was longer than a line may be
    int m_pendingCr = 0;     // CRs seen after it, whose line end the next byte tells
    std::size_t m_lineNumber = 1;
    std::string m_logical;  // the unfolded line being gathered
    bool m_logicalCut = false;
    bool m_logicalQp = false;        // its value is quoted-printable
    bool m_softBreak = false;        // and it ends in "=", which joins the next line
    bool m_logicalDangling = false;  // its "=" joined nothing, and would join a next line
    std::size_t m_logicalLine = 0;
    std::size_t m_logicalRawStart = 0;  // its physical lines in m_raw
    std::size_t m_logicalRawEnd = 0;
    std::size_t m_unkeptFaults = 0;
    std::size_t m_agentDepth = 0;  // inside a 2.1 AGENT's card, and how deep
    std::string m_agentText;       // its lines, LF between them
    bool m_agentCut = false;
    bool m_agentAfterEmpty = false;            // its last line was an "AGENT:" of its own
    std::optional<CharsetToUtf8> m_converter;  // the last non-UTF-8 CHARSET's
    bool m_inCard = false;
    bool m_startPending = false;  // a BEGIN:VCARD ended the card before
    std::string m_raw;            // the lines of the card being read
    std::size_t m_rawLineStart = 0;
    std::string m_doneRaw;
    std::string m_fault;
};

// A file that starts with a UTF-16 byte order mark (either order) as UTF-8,
// for the reader, a unit that is no character as U+FFFD; nothing for any
// other file.
std::optional<std::string> utf16AsUtf8(std::string_view bytes);

// A card as the address book writes it: BEGIN, VERSION:4.0, the properties
// in order, END, each line CRLF and folded at 75 octets; a verbatim property
// as it came.
std::string writeVcard(const VcardCard& card);

// A text as a 4.0 text value: "\\", "\,", "\;" and "\n" (RFC 2426 writes
// an AGENT's card so).
std::string escapedTextValue(std::string_view text);

// The length of the property's line as writeVcard() writes it, unfolded: what
// the reader holds against kVcardLineLimit.
std::size_t vcardLineLength(const VcardProperty& property);
// The same for a line of a value `valueLength` long, without making it.
std::size_t vcardLineLength(std::string_view group, std::string_view name,
                            const std::vector<VcardParameter>& parameters, std::size_t valueLength);

}  // namespace textrel
