#pragma once

// vCard 2.1, 3.0 and 4.0 as phones and address books export them, read line
// by line in the answer reader's manner: feed bytes, get a card, "need more",
// or a malformed card; and 4.0 (RFC 6350) as the address book writes it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textrel {

struct VcardParameter {
    std::string name;   // upper case, as 4.0 compares it: "TYPE"
    std::string value;  // as written, UTF-8; several values stay joined by ","
};

// One content line. The value is UTF-8 in 4.0's form: 2.1's quoted-printable
// decoded and its charset converted, escapes ("\,", "\n") as written.
struct VcardProperty {
    std::string group;  // "item1" of "item1.TEL", else empty
    std::string name;   // upper case: "TEL", "X-SKYPE"
    std::vector<VcardParameter> parameters;
    std::string value;

    // The first value of the parameter named so (any case), or empty.
    std::string_view parameter(std::string_view name) const;
    bool operator==(const VcardProperty&) const = default;
};
inline bool operator==(const VcardParameter& a, const VcardParameter& b) {
    return a.name == b.name && a.value == b.value;
}

// One card between BEGIN:VCARD and END:VCARD, without those two lines and
// without VERSION.
struct VcardCard {
    std::string version;  // "2.1", "3.0" or "4.0" as the card said; empty if it did not
    std::vector<VcardProperty> properties;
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
// BEGIN:VCARD). Text outside cards is skipped.
class VcardReader {
public:
    VcardStep feed(std::string_view data, std::size_t& used);
    // No more bytes: a card left open is Malformed; otherwise NeedMore, which
    // here means the input ended cleanly.
    VcardStep finish();

    const VcardCard& card() const { return m_card; }
    VcardCard takeCard() { return std::move(m_card); }
    const std::string& fault() const { return m_fault; }
    // The lines of the card just read or refused, as they came. They are
    // kept whole, so the memory a card takes grows with it: callers bound
    // the input (kImportLimit), as lines are bounded here.
    const std::string& cardText() const { return m_doneRaw; }

private:
    VcardStep takePhysicalLine();
    void startCard();
    void appendLogical(std::string_view part);
    void flushLogical();
    void takeProperty(std::string_view line);
    void noteFault(std::string why);

    VcardCard m_card;
    std::string m_line;      // the physical line being gathered, LF not yet seen
    bool m_lineCut = false;  // it was longer than a line may be
    std::string m_logical;   // the unfolded line being gathered
    bool m_logicalCut = false;
    bool m_logicalQp = false;  // its value is quoted-printable
    bool m_softBreak = false;  // and it ends in "=", which joins the next line
    bool m_inCard = false;
    bool m_startPending = false;  // a BEGIN:VCARD ended the card before
    std::string m_raw;            // the lines of the card being read
    std::size_t m_rawLineStart = 0;
    std::string m_doneRaw;
    std::string m_fault;
};

// A card as the address book writes it: BEGIN, VERSION:4.0, the properties
// in order, END, each line CRLF and folded at 75 octets.
std::string writeVcard(const VcardCard& card);

// The length of the property's line as writeVcard() writes it, unfolded: what
// the reader holds against kVcardLineLimit.
std::size_t vcardLineLength(const VcardProperty& property);

}  // namespace textrel
