#include "core/contacts/address_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

#include "core/files/atomic_file.h"
#include "core/files/data_file.h"
#include "core/system/posix_file.h"
#include "core/text/ascii.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr const char* kNoNumber = N_("в карточке нет номера телефона");

enum class CardsOf { Import, Book };

// The cards of the bytes. A card without a number or with a name no listing
// could show is skipped for an import, and kept in the book, where it may be
// the user's own; so is, in the book, a card with a line that could not be
// kept: the card is written back whole rather than without it. A card that
// would not read back is skipped from both, so that the book keeps it as it
// was.
// Cards read from bytes fed in pieces: each contact taken goes to
// take(contact, its card's text), the cards and lines skipped into `parsed`.
template <typename Take>
class CardReading {
public:
    CardReading(CardsOf use, ParsedCards& parsed, Take take)
        : m_use(use), m_parsed(parsed), m_take(std::move(take)) {}

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t used = 0;
            const VcardStep step = m_reader.feed(bytes, used);
            bytes.remove_prefix(used);
            if (step != VcardStep::NeedMore) {
                taken(step);
            }
        }
    }

    void finish() {
        if (const VcardStep step = m_reader.finish(); step != VcardStep::NeedMore) {
            taken(step);
        }
    }

private:
    void taken(VcardStep step) {
        ++m_place;
        VcardCard card = m_reader.takeCard();
        const std::vector<VcardLineFault> faults = std::move(card.faults);
        Contact contact = contactOf(std::move(card));
        std::string fault;
        if (step == VcardStep::Malformed) {
            fault = m_reader.fault();
        } else if (!readsBack(contact)) {
            fault =
                _("карточка, записанная в адресную книгу, не прочиталась бы так же (строка "
                  "длиннее 1 МиБ или больше 1000 свойств)");
        } else if (m_use == CardsOf::Import && contact.numbers.empty()) {
            fault = _(kNoNumber);
        } else if (m_use == CardsOf::Import) {
            fault = nameFault(contact.name);
        }
        if (!fault.empty()) {
            m_parsed.skipped.push_back(
                {m_place, contact.name, std::move(fault), m_reader.cardText()});
            return;
        }
        const auto unkept = std::find_if(faults.begin(), faults.end(),
                                         [](const VcardLineFault& f) { return !f.kept; });
        if (m_use == CardsOf::Book && unkept != faults.end()) {
            m_parsed.skipped.push_back(
                {m_place, contact.name, unkept->reason, m_reader.cardText()});
            return;
        }
        for (const VcardLineFault& f : faults) {
            m_parsed.skippedLines.push_back(
                {m_place, contact.name, f.line, f.text, f.reason, f.kept});
        }
        if (m_use == CardsOf::Import) {
            // A reading is taken only from the book the program wrote: one in
            // a file from elsewhere could send a number's messages to another.
            for (ContactNumber& number : contact.numbers) {
                number.reading = {};
            }
        }
        m_take(std::move(contact), m_reader.cardText());
    }

    CardsOf m_use;
    ParsedCards& m_parsed;
    Take m_take;
    VcardReader m_reader;
    std::size_t m_place = 0;
};

template <typename Take>
void readCards(std::string_view bytes, CardsOf use, ParsedCards& parsed, Take take) {
    const std::optional<std::string> utf8 = utf16AsUtf8(bytes);
    CardReading<Take> reading(use, parsed, std::move(take));
    reading.feed(utf8 ? std::string_view(*utf8) : bytes);
    reading.finish();
}

ParsedCards parseCards(std::string_view bytes, CardsOf use) {
    ParsedCards parsed;
    readCards(bytes, use, parsed, [&parsed](Contact&& contact, std::string_view) {
        parsed.contacts.push_back(std::move(contact));
    });
    return parsed;
}

// The book opened by the data files' rules (openDataFile), its size checked
// against kBookLimit; no descriptor for a missing file.
FileDescriptor openBook(const DataPlace& place, DataFileUse use, std::size_t& size) {
    const std::filesystem::path& file = place.path();
    FileDescriptor in = openDataFile(place, use);
    if (!in) {
        return in;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        throwFileError(errno, _("Не удалось прочитать файл"), file);
    }
    if (static_cast<std::uint64_t>(st.st_size) > kBookLimit) {
        // TRANSLATORS: %2 is the book's limit, "20 МиБ".
        throw FileError(EFBIG, fill(_("Не удалось прочитать файл «%1»: он больше %2"),
                                    {file.string(), _(kBookLimitText)}));
    }
    size = static_cast<std::size_t>(st.st_size);
    return in;
}

// The book's bytes, by the data files' rules; nullopt for a missing file.
std::optional<std::string> readBook(const DataPlace& place, DataFileUse use) {
    std::size_t size = 0;
    const FileDescriptor in = openBook(place, use, size);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    const ssize_t got = readFully(in.get(), bytes.data(), bytes.size());
    if (got < 0) {
        throwFileError(errno, _("Не удалось прочитать файл"), place.path());
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The cards of a book that may hold a number ending in one of the six-digit
// numbers `six` (sorted), found by a walk over its lines that reads no card:
// a card with a TEL whose value's last six digits are one of them, or whose
// last digits the walk cannot trust (an "=" of quoted-printable among them).
// The reader reads those cards alone. Nothing when the walk cannot follow
// the cards as the reader would (a card inside a card, CR alone as a line
// end, a line over the reader's limit, UTF-16): the book is then read whole.
// The bytes come in pieces, and a history's hundred numbers among a
// 10,000-card book cost about half a millisecond.
class CandidateWalk {
public:
    explicit CandidateWalk(const std::vector<std::uint32_t>& six) : m_six(six) {
        for (const std::uint32_t number : six) {
            m_seen[(number & 0xFFFF) / 64] |= std::uint64_t{1} << (number % 64);
        }
    }

    // The candidate cards, one after another as they came.
    std::optional<std::string> walk(int fd) {
        constexpr std::size_t kPiece = 64 * 1024;
        std::string buffer(kPiece, '\0');
        std::size_t filled = 0;
        for (bool first = true;;) {
            if (filled == buffer.size()) {
                buffer.resize(buffer.size() * 2);  // a card larger than a piece
            }
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return std::nullopt;  // read whole, which says why
            }
            const bool end = got == 0;
            filled += static_cast<std::size_t>(got);
            const std::string_view bytes(buffer.data(), filled);
            if (first && (filled >= 2 || end)) {
                first = false;
                if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
                    return std::nullopt;
                }
            }
            walkLines(bytes, end);
            if (m_lost) {
                return std::nullopt;
            }
            if (end) {
                return std::move(m_candidates);
            }
            // The card under way stays, for the reader should it be one.
            const std::size_t kept = m_inCard ? std::min(m_cardFrom, m_lineStart) : m_lineStart;
            std::memmove(buffer.data(), buffer.data() + kept, filled - kept);
            filled -= kept;
            shift(kept);
        }
    }

private:
    struct Piece {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    static constexpr std::size_t kPieces = 8;

    // Whether the CR at i ends a line alone, which the walk, going by LF,
    // would not see: a CR followed by neither LF nor CR LF, nor at the end.
    static bool loneCr(std::string_view bytes, std::size_t i) {
        const std::string_view after = bytes.substr(i + 1, 2);
        return !after.empty() && after.front() != '\n' && after != "\r\n" && after != "\r";
    }

    // A bit for each of the sixteen bytes at `p` that is `c`, the first
    // byte's lowest: SSE2's compare and mask where there is one, else eight
    // bytes' low bits gathered by one multiply.
    static std::uint32_t bitsOf(const char* p, char c) {
#if defined(__SSE2__)
        __m128i block;
        std::memcpy(&block, p, sizeof block);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
#else
        using Block = unsigned char __attribute__((vector_size(16)));
        using Words = std::uint64_t __attribute__((vector_size(16)));
        Block block;
        std::memcpy(&block, p, sizeof block);
        const auto words = reinterpret_cast<Words>(block == static_cast<unsigned char>(c));
        constexpr std::uint64_t kLow = 0x0101010101010101u;
        constexpr std::uint64_t kGather = 0x0102040810204080u;
        const auto low = static_cast<std::uint32_t>(((words[0] & kLow) * kGather) >> 56);
        const auto high = static_cast<std::uint32_t>(((words[1] & kLow) * kGather) >> 56);
        return low | (high << 8);
#endif
    }

    static std::uint64_t bitsOf64(const char* p, char c) {
        return std::uint64_t{bitsOf(p, c)} | std::uint64_t{bitsOf(p + 16, c)} << 16 |
               std::uint64_t{bitsOf(p + 32, c)} << 32 | std::uint64_t{bitsOf(p + 48, c)} << 48;
    }

    // The buffer's first `kept` bytes went.
    void shift(std::size_t kept) {
        m_scanFrom -= std::min(m_scanFrom, kept);
        m_lineStart -= std::min(m_lineStart, kept);
        m_cardFrom -= std::min(m_cardFrom, kept);
        for (Piece& piece : m_pieces) {
            piece.begin -= std::min(piece.begin, kept);
            piece.end -= std::min(piece.end, kept);
        }
    }

    static bool isNameChar(char c) {
        static constexpr std::array<bool, 256> kNameChars = [] {
            std::array<bool, 256> table{};
            for (int b = 0; b < 256; ++b) {
                table[static_cast<std::size_t>(b)] = (b >= 'A' && b <= 'Z') ||
                                                     (b >= 'a' && b <= 'z') ||
                                                     (b >= '0' && b <= '9') || b == '-' || b == '_';
            }
            return table;
        }();
        return kNameChars[static_cast<unsigned char>(c)];
    }

    // A property named TEL, of any group and in any case.
    static bool isTel(std::string_view line) {
        const char* c = line.data();
        const std::size_t size = line.size();
        // "TEL;…" or "TEL:…" at once; anything else the long way. Every line
        // of the book comes here: the bytes are looked at as they are.
        if (size >= 4 && (c[0] | 0x20) == 't' && (c[1] | 0x20) == 'e' && (c[2] | 0x20) == 'l' &&
            (c[3] == ';' || c[3] == ':')) {
            return true;
        }
        std::size_t end = 0;
        while (end < size && isNameChar(c[end])) {
            ++end;
        }
        if (end == size || c[end] != '.') {
            // No group: TEL only as its whole name, with blanks after it.
            if (end != 3 || (c[0] | 0x20) != 't' || (c[1] | 0x20) != 'e' || (c[2] | 0x20) != 'l') {
                return false;
            }
        } else {
            const std::size_t start = end + 1;
            end = start;
            while (end < size && isNameChar(c[end])) {
                ++end;
            }
            if (end - start != 3 || (c[start] | 0x20) != 't' || (c[start + 1] | 0x20) != 'e' ||
                (c[start + 2] | 0x20) != 'l') {
                return false;
            }
        }
        while (end < size && ascii::isBlank(c[end])) {
            ++end;
        }
        return end < size && (c[end] == ';' || c[end] == ':');
    }

    // Whether the line, its blanks around it left out, is the word (upper
    // case), in any case.
    static bool isCardLine(std::string_view line, std::string_view word) {
        const std::string_view trimmed = ascii::trimBlanks(line);
        if (trimmed.size() != word.size()) {
            return false;
        }
        if (std::memcmp(trimmed.data(), word.data(), word.size()) == 0) {
            return true;  // as the book writes it
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (ascii::lower(trimmed[i]) != ascii::lower(word[i])) {
                return false;
            }
        }
        return true;
    }

    // Whether the TEL's logical line, its physical lines `pieces` (a
    // continuation's first blank left out), may end in one of the numbers:
    // its last six digits, read back from its end, are one, or an "=" of
    // quoted-printable is among them, whose digits may be other bytes.
    bool mayBeOne(const char* data, const Piece* pieces, std::size_t count) const {
        if (count > kPieces) {
            return true;  // too long to follow: read it
        }
        std::uint32_t six = 0;
        std::uint32_t scale = 1;
        int digits = 0;
        for (std::size_t p = count; p-- > 0 && digits < 6;) {
            const char* begin = data + pieces[p].begin;
            for (const char* at = data + pieces[p].end; at > begin && digits < 6;) {
                const auto c = static_cast<unsigned char>(*--at);
                if (static_cast<unsigned>(c - '0') < 10u) {
                    six += static_cast<std::uint32_t>(c - '0') * scale;
                    scale *= 10;
                    ++digits;
                } else if (c == '=') {
                    return true;
                }
            }
        }
        // Most numbers are told apart by their last sixteen bits alone.
        return digits == 6 && (m_seen[(six & 0xFFFF) / 64] >> (six % 64) & 1) != 0 &&
               std::binary_search(m_six.begin(), m_six.end(), six);
    }

    // Takes each line ended by an LF (and at the end, the last one). A CR is
    // told by the two bytes after it, so the last two wait for the next
    // piece. One loop over the book's lines, its state in locals: every line
    // of the book comes through it.
    void walkLines(std::string_view bytes, bool end) {
        const char* data = bytes.data();
        const std::size_t size = bytes.size();
        std::size_t i = m_scanFrom;  // the next bytes to look for LFs in
        std::uint64_t lfs = 0;       // LFs of the block at `at` not yet taken
        std::size_t at = 0;
        std::size_t lineStart = m_lineStart;
        bool inCard = m_inCard;
        bool candidate = m_candidate;
        std::size_t cardFrom = m_cardFrom;
        bool inTel = m_inTel;
        std::size_t pieceCount = m_pieceCount;
        std::array<Piece, kPieces> pieces = m_pieces;
        for (;;) {
            if (lfs == 0) {
                if (i + 66 <= size) {
                    // Sixty-four bytes at a time: a book's lines are short,
                    // and a search started at each costs more than the line.
                    lfs = bitsOf64(data + i, '\n');
                    // A CR before an LF ends a line as the walk sees it;
                    // any other (CR CR LF, or a CR alone) is looked at.
                    const std::uint64_t beforeLf = (lfs >> 1) | std::uint64_t{data[i + 64] == '\n'}
                                                                    << 63;
                    for (std::uint64_t other = bitsOf64(data + i, '\r') & ~beforeLf; other != 0;
                         other &= other - 1) {
                        if (loneCr(bytes, i + static_cast<std::size_t>(__builtin_ctzll(other)))) {
                            m_lost = true;
                            return;
                        }
                    }
                    at = i;
                    i += 64;
                } else if (i < size && (end || i + 2 < size)) {
                    if (data[i] == '\r' && loneCr(bytes, i)) {
                        m_lost = true;
                        return;
                    }
                    lfs = data[i] == '\n' ? 1 : 0;
                    at = i;
                    ++i;
                } else {
                    break;
                }
                continue;
            }
            const std::size_t newline = at + static_cast<std::size_t>(__builtin_ctzll(lfs));
            lfs &= lfs - 1;
            const std::size_t pos = lineStart;
            lineStart = newline + 1;
            if (!takeLine(data, pos, newline, lineStart, inCard, candidate, cardFrom, inTel,
                          pieceCount, pieces)) {
                m_lost = true;
                return;
            }
        }
        if (end && lineStart < size) {
            // A last line without its LF.
            if (!takeLine(data, lineStart, size, size, inCard, candidate, cardFrom, inTel,
                          pieceCount, pieces)) {
                m_lost = true;
                return;
            }
            lineStart = size;
        }
        m_scanFrom = i;
        m_lineStart = lineStart;
        m_inCard = inCard;
        m_candidate = candidate;
        m_cardFrom = cardFrom;
        m_inTel = inTel;
        m_pieceCount = pieceCount;
        m_pieces = pieces;
    }

    // The line from `pos` to the LF at `newline` (or the end), its line end
    // to `lineEnd`; the walk's state passed in and out, so that it stays in
    // registers. False when the walk cannot follow the book.
    [[gnu::always_inline]] inline bool takeLine(const char* data, std::size_t pos,
                                                std::size_t newline, std::size_t lineEnd,
                                                bool& inCard, bool& candidate,
                                                std::size_t& cardFrom, bool& inTel,
                                                std::size_t& pieceCount,
                                                std::array<Piece, kPieces>& pieces) {
        std::size_t length = newline - pos;
        while (length > 0 && data[pos + length - 1] == '\r') {
            --length;
        }
        if (length > kVcardLineLimit) {
            return false;  // one the reader cuts
        }
        std::string_view line(data + pos, length);
        if (!inCard) {
            if (line.starts_with("\xEF\xBB\xBF")) {
                line.remove_prefix(3);
            }
            // As the reader keeps of a line outside a card: its start.
            if (line.size() <= 64 && isCardLine(line, "BEGIN:VCARD")) {
                inCard = true;
                candidate = false;
                cardFrom = pos;
            }
            return true;
        }
        const char first = length == 0 ? '\0' : line.front();
        if (first == ' ' || first == '\t') {
            if (inTel) {
                if (pieceCount < kPieces) {
                    pieces[pieceCount] = {pos + 1, pos + length};
                }
                ++pieceCount;
            }
            return true;
        }
        if (inTel) {
            inTel = false;
            candidate = candidate || mayBeOne(data, pieces.data(), pieceCount);
        }
        const char lower = ascii::lower(first);
        if (lower == 'e' || lower == 'b') {
            if (isCardLine(line, "END:VCARD")) {
                inCard = false;
                if (candidate) {
                    m_candidates.append(data + cardFrom, lineEnd - cardFrom);
                }
                return true;
            }
            if (isCardLine(line, "BEGIN:VCARD")) {
                return false;  // an AGENT's card, or one not ended: the reader's to tell
            }
        }
        if (isTel(line)) {
            inTel = true;
            pieces[0] = {pos, pos + length};
            pieceCount = 1;
        }
        return true;
    }

    const std::vector<std::uint32_t>& m_six;
    std::array<std::uint64_t, 1024> m_seen{};  // the numbers' last sixteen bits
    std::string m_candidates;
    std::size_t m_scanFrom = 0;   // where the search for the next LF goes on
    std::size_t m_lineStart = 0;  // the start of the line it ends
    bool m_inCard = false;
    bool m_candidate = false;
    std::size_t m_cardFrom = 0;
    bool m_inTel = false;
    std::array<Piece, kPieces> m_pieces{};
    std::size_t m_pieceCount = 0;
    bool m_lost = false;
};

}  // namespace

ParsedCards parseContacts(std::string_view bytes) {
    return parseCards(bytes, CardsOf::Import);
}

ParsedCards parseBook(std::string_view bytes) {
    return parseCards(bytes, CardsOf::Book);
}

std::string writeBook(const ParsedCards& book) {
    std::string out = writeContacts(book.contacts);
    // Cards the book holds and Textrel cannot read are the user's too: they
    // go back as they were, after the others.
    for (const SkippedCard& card : book.skipped) {
        out += card.text;
        if (!out.ends_with('\n')) {
            out += "\r\n";
        }
    }
    return out;
}

std::string writeContacts(const std::vector<Contact>& contacts) {
    std::string out;
    for (const Contact& contact : contacts) {
        out += writeVcard(cardOf(contact));
    }
    return out;
}

ImportReport importContacts(std::vector<Contact>& contacts, std::string_view bytes) {
    return importContacts(contacts, parseContacts(bytes));
}

ImportReport importContacts(std::vector<Contact>& contacts, const ParsedCards& parsed) {
    std::vector<ParsedCards> files;
    files.push_back(parsed);
    return importContacts(contacts, std::move(files)).front();
}

std::vector<ImportReport> importContacts(std::vector<Contact>& contacts,
                                         std::vector<ParsedCards> files) {
    std::vector<ImportReport> reports(files.size());
    // Every number of every file is read before the merge, at once; one the
    // book has written so already is not read again, so an import of the
    // same file reads none. The book is indexed once for all the files.
    std::vector<Contact> cards;
    std::vector<std::size_t> ends;
    for (ParsedCards& file : files) {
        std::move(file.contacts.begin(), file.contacts.end(), std::back_inserter(cards));
        ends.push_back(cards.size());
    }
    readNumbersOf(cards, contacts);
    contacts.reserve(contacts.size() + cards.size());
    ContactMerger merger(contacts, cards.size());
    std::size_t next = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        ImportReport& report = reports[f];
        report.skipped = std::move(files[f].skipped);
        report.skippedLines = std::move(files[f].skippedLines);
        for (; next < ends[f]; ++next) {
            switch (merger.merge(std::move(cards[next]))) {
                case MergeResult::Added:
                    ++report.added;
                    break;
                case MergeResult::Merged:
                    ++report.merged;
                    break;
                case MergeResult::Unchanged:
                    ++report.unchanged;
                    break;
            }
        }
    }
    return reports;
}

std::string skippedCardsText(const std::vector<SkippedCard>& skipped, std::size_t shown) {
    std::string text;
    for (std::size_t k = 0; k < skipped.size() && k < shown; ++k) {
        const SkippedCard& card = skipped[k];
        if (k != 0) {
            text += "; ";
        }
        // TRANSLATORS: %1 is the card's number in the file, %2 its name, the last why.
        text += card.name.empty()
                    ? fill(_("карточка %1: %2"), {std::to_string(card.card), card.reason})
                    : fill(_("карточка %1 «%2»: %3"),
                           {std::to_string(card.card), card.name, card.reason});
    }
    if (skipped.size() > shown) {
        text += "; ";
        text += fill(_("…и ещё %1"), {std::to_string(skipped.size() - shown)});
    }
    return text;
}

std::string nothingToImport(const ParsedCards& parsed) {
    if (!parsed.contacts.empty()) {
        return {};
    }
    return parsed.skipped.empty() ? _("нет карточек vCard") : _("нет ни одного контакта");
}

std::string readImportFile(const std::filesystem::path& path, ImportSource source) {
    const bool standardInput = path == "-" && source == ImportSource::AnyFile;
    FileDescriptor opened;
    if (!standardInput) {
        // The window opens a FIFO without waiting for its writer, and then
        // refuses it: the window must not hang on what a file dialog gave.
        const int flags = source == ImportSource::RegularFile ? O_NONBLOCK | O_NOCTTY : 0;
        opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
        if (!opened) {
            throw ImportError(fileErrorText(errno, _("Не удалось открыть файл"), path));
        }
    }
    const int fd = standardInput ? STDIN_FILENO : opened.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw ImportError(fileErrorText(errno, _("Не удалось прочитать файл"), path));
    }
    if (S_ISDIR(st.st_mode)) {
        throw ImportError(fileErrorText(EISDIR, _("Не удалось прочитать файл"), path));
    }
    if (source == ImportSource::RegularFile && !S_ISREG(st.st_mode)) {
        throw ImportError(
            fill(_("Не импортировано: файл «%1» не обычный файл (канал, устройство или сокет); "
                   "ничего не записано"),
                 {path.string()}));
    }
    const std::string tooLarge =
        standardInput
            ? std::string(_("Не импортировано: стандартный ввод больше 20 МиБ; ничего не записано"))
            : fill(_("Не импортировано: файл «%1» больше 20 МиБ; ничего не записано"),
                   {path.string()});
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kImportLimit) {
        throw ImportError(tooLarge);
    }
    // A pipe tells no size: up to one byte over the limit is read to tell a
    // larger input. A file is read into a buffer of its size and one byte
    // more, which only a file that grows meanwhile fills.
    std::string bytes(
        S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : kImportLimit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ImportError(fileErrorText(errno, _("Не удалось прочитать файл"), path));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got > kImportLimit) {
            throw ImportError(tooLarge);
        }
        if (got == bytes.size()) {
            bytes.resize(kImportLimit + 1);
        }
    }
    bytes.resize(got);
    return bytes;
}

AddressBook::AddressBook(std::filesystem::path path, std::chrono::milliseconds lockWait,
                         Pause* pause)
    : m_path(std::move(path)), m_lockWait(lockWait), m_pause(pause) {}

std::vector<Contact> AddressBook::load() const {
    const std::optional<std::string> bytes = readBook(DataPlace(m_path), DataFileUse::Read);
    if (!bytes) {
        return {};
    }
    return parseBook(*bytes).contacts;
}

ContactList AddressBook::read(KeepCards keep) const {
    ContactList list;
    std::size_t size = 0;
    const FileDescriptor in = openBook(DataPlace(m_path), DataFileUse::Read, size);
    if (!in) {
        return list;
    }
    // One contact at a time into the list, from the file in pieces: neither
    // the book's bytes nor its contacts are ever held whole.
    const auto take = [&list, keep](Contact&& contact, std::string_view card) {
        list.add(contact, keep == KeepCards::Yes ? card : std::string_view());
    };
    list.reserveFor(size);
    ParsedCards skipped;
    CardReading reading(CardsOf::Book, skipped, take);
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece(kPiece, '\0');
    for (bool first = true;;) {
        const ssize_t got = readFully(in.get(), piece.data(), piece.size());
        if (got < 0) {
            throwFileError(errno, _("Не удалось прочитать файл"), m_path);
        }
        std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
        if (first && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) {
            // UTF-16 is read whole, as iconv turns it.
            std::string whole(bytes);
            whole.resize(size + 1);
            const ssize_t rest =
                readFully(in.get(), whole.data() + bytes.size(), whole.size() - bytes.size());
            if (rest < 0) {
                throwFileError(errno, _("Не удалось прочитать файл"), m_path);
            }
            whole.resize(bytes.size() + static_cast<std::size_t>(rest));
            readCards(whole, CardsOf::Book, skipped, take);
            break;
        }
        first = false;
        reading.feed(bytes);
        if (static_cast<std::size_t>(got) < piece.size()) {
            reading.finish();
            break;
        }
    }
    // A book written before its numbers' readings were kept, or changed by
    // another program, has numbers to read.
    list.readUnreadNumbers();
    return list;
}

void AddressBook::change(const std::function<bool(std::vector<Contact>&)>& apply) {
    // As every data file: a book that is a link stays one, its lock beside
    // the file it leads to.
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);
    ParsedCards parsed;
    if (const std::optional<std::string> bytes = readBook(file, DataFileUse::Change)) {
        parsed = parseBook(*bytes);
    }
    if (!apply(parsed.contacts)) {
        return;
    }
    // What libphonenumber says of each number is kept in the book, so that
    // reading it again reads none; one the book held without it is read now.
    readNumbersOf(parsed.contacts);
    const std::string out = writeBook(parsed);
    // A book no command could read again is not written.
    if (out.size() > kBookLimit) {
        throw BookTooLarge(EFBIG, fill(_("Не записано: адресная книга стала бы больше %1, и её "
                                         "нельзя было бы прочитать; она осталась прежней"),
                                       {_(kBookLimitText)}));
    }
    // Whom the user writes to is the user's alone: a new book is 0600.
    replaceFileUnderLock(file, std::as_bytes(std::span(out)), 0600, FileModeRule::KeepExisting);
}

namespace {

// The last six digits, or all of fewer. Numbers whose tails differ are not
// read to be compared: only an extension, which no SMS reaches, could make
// them one.
std::string numberTail(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits.size() > 6 ? digits.substr(digits.size() - 6) : digits;
}

// The names of the contacts but contacts[self] with one of its numbers.
std::vector<std::string> sharingNumbers(std::vector<Contact>& contacts, std::size_t self) {
    std::vector<std::string> names;
    for (ContactNumber& mine : contacts[self].numbers) {
        const std::string tail = numberTail(mine.text);
        std::optional<std::string> key;
        for (std::size_t k = 0; k < contacts.size(); ++k) {
            if (k == self ||
                std::find(names.begin(), names.end(), contacts[k].name) != names.end()) {
                continue;
            }
            for (ContactNumber& n : contacts[k].numbers) {
                if (n.text != mine.text && (tail.empty() || numberTail(n.text) != tail)) {
                    continue;
                }
                if (!key) {
                    key = numberKeyOf(mine);
                }
                if (n.text == mine.text || (!key->empty() && numberKeyOf(n) == *key)) {
                    names.push_back(contacts[k].name);
                    break;
                }
            }
        }
    }
    return names;
}

}  // namespace

ContactSaved AddressBook::add(Contact contact) {
    ContactSaved saved;
    change([&](std::vector<Contact>& contacts) {
        ContactMerger merger(contacts);
        saved.result = merger.merge(std::move(contact));
        const std::size_t k = merger.place();
        if (saved.result != MergeResult::Added) {
            saved.sameAs = contacts[k].name;
        }
        saved.sharing = sharingNumbers(contacts, k);
        return saved.result != MergeResult::Unchanged;
    });
    return saved;
}

ContactSaved AddressBook::edit(const Contact& before, Contact after) {
    // A reading holds for the text it was read from: a number the edit
    // changed is read again.
    for (ContactNumber& n : after.numbers) {
        const auto same = std::find_if(before.numbers.begin(), before.numbers.end(),
                                       [&](const ContactNumber& m) { return m.text == n.text; });
        n.reading = same != before.numbers.end() ? same->reading : NumberReading{};
    }
    ContactSaved saved;
    change([&](std::vector<Contact>& contacts) {
        const auto it = std::find(contacts.begin(), contacts.end(), before);
        saved.found = it != contacts.end();
        if (!saved.found) {
            return false;
        }
        const auto k = static_cast<std::size_t>(it - contacts.begin());
        // Made the same card as another contact (its name and numbers), the
        // edit is that contact: the two go into one, as an import would.
        const std::string name = foldedName(after.name);
        for (std::size_t j = 0; j < contacts.size(); ++j) {
            if (j == k || foldedName(contacts[j].name) != name) {
                continue;
            }
            std::vector<Contact> one = {contacts[j]};
            if (mergeContact(one, after) == MergeResult::Added) {
                continue;
            }
            saved.result = MergeResult::Merged;
            saved.sameAs = contacts[j].name;
            contacts[j] = std::move(one.front());
            contacts.erase(contacts.begin() + static_cast<std::ptrdiff_t>(k));
            saved.sharing = sharingNumbers(contacts, j < k ? j : j - 1);
            return true;
        }
        contacts[k] = std::move(after);
        saved.sharing = sharingNumbers(contacts, k);
        return true;
    });
    return saved;
}

bool AddressBook::remove(const Contact& contact) {
    bool found = false;
    change([&](std::vector<Contact>& contacts) {
        const auto it = std::find(contacts.begin(), contacts.end(), contact);
        found = it != contacts.end();
        if (found) {
            contacts.erase(it);  // one of two cards written alike stays
        }
        return found;
    });
    return found;
}

std::vector<Contact> AddressBook::removeNamed(std::string_view nameOrNumber) {
    std::vector<Contact> named;
    change([&](std::vector<Contact>& contacts) {
        std::vector<std::size_t> matches;
        if (isNumberText(nameOrNumber)) {
            const std::string key = numberKey(nameOrNumber);
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                for (ContactNumber& n : contacts[k].numbers) {
                    if (numberKeyOf(n) == key) {
                        matches.push_back(k);
                        break;
                    }
                }
            }
        } else {
            const std::string folded = foldedName(nameOrNumber);
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                if (foldedName(contacts[k].name) == folded) {
                    matches.push_back(k);
                }
            }
        }
        for (const std::size_t k : matches) {
            named.push_back(contacts[k]);
        }
        if (matches.size() != 1) {
            return false;
        }
        contacts.erase(contacts.begin() + static_cast<std::ptrdiff_t>(matches.front()));
        return true;
    });
    return named;
}

AddressBook::SubscriberNames AddressBook::namesOf(
    const std::vector<Subscriber>& subscribers) const {
    SubscriberNames found;
    std::vector<std::vector<std::string>>& names = found.names;
    names.resize(subscribers.size());
    std::vector<std::uint32_t> six;
    for (const Subscriber& s : subscribers) {
        if (s.number.size() == 6 && std::all_of(s.number.begin(), s.number.end(), ascii::isDigit)) {
            six.push_back(static_cast<std::uint32_t>(std::stoul(s.number)));
        }
    }
    std::sort(six.begin(), six.end());
    // Each subscriber's names in book order, each once, as RecipientNames
    // gives them.
    const auto name = [&](const ContactList& contacts) {
        const RecipientNames recipients(contacts);
        for (std::size_t s = 0; s < subscribers.size(); ++s) {
            for (const std::string_view one : recipients.namesOf(
                     subscribers[s].gateway, subscribers[s].code, subscribers[s].number)) {
                names[s].emplace_back(one);
            }
        }
    };
    const DataPlace place(m_path);
    std::size_t size = 0;
    const FileDescriptor in = openBook(place, DataFileUse::Read, size);
    if (!in || six.empty()) {
        return found;
    }
    const auto readWhole = [&] {
        const ContactList contacts = read();
        found.cardsRead = contacts.size();
        found.wholeBook = true;
        name(contacts);
        return found;
    };
    const std::optional<std::string> cards = CandidateWalk(six).walk(in.get());
    if (!cards) {
        return readWhole();  // a book the walk cannot follow
    }
    const ParsedCards parsed = parseBook(*cards);
    ContactList contacts(parsed.contacts);
    found.cardsRead = parsed.contacts.size() + parsed.skipped.size();
    contacts.readUnreadNumbers();
    name(contacts);
    return found;
}

ImportReport AddressBook::import(std::string_view bytes) {
    ParsedCards parsed = parseContacts(bytes);
    if (const std::string nothing = nothingToImport(parsed); !nothing.empty()) {
        const std::string why = skippedCardsText(parsed.skipped, kSkippedCardsTold);
        // TRANSLATORS: %1 says what the file lacks ("нет карточек vCard"), %2 why
        // its cards were left out.
        throw ImportError(
            why.empty()
                ? fill(_("Не импортировано: в файле %1; ничего не записано"), {nothing})
                : fill(_("Не импортировано: в файле %1 (%2); ничего не записано"), {nothing, why}));
    }
    ImportReport report;
    change([&](std::vector<Contact>& contacts) {
        std::vector<ParsedCards> files;
        files.push_back(std::move(parsed));
        report = std::move(importContacts(contacts, std::move(files)).front());
        return report.added + report.merged > 0;
    });
    return report;
}

}  // namespace textrel
