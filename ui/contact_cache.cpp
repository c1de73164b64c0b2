/*
 * Keeps the last reading of the address book and looks up names in it. refresh() compares the
 * file's present stamp with those of the last reading and of the one under way, and starts a
 * reading only if it matches neither. Small books are read in place, larger ones through m_work;
 * either way the result replaces m_read whole, on the window's thread, and contactsRead() follows.
 * Lookups therefore see either the old book or the new one, never a mixture.
 */
#include "ui/contact_cache.h"

#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <system_error>
#include <utility>

#include "core/contacts/address_book.h"
#include "core/send/operators.h"
#include "core/text/shown_text.h"
#include "ui/qt_text.h"

namespace textrel::ui {

namespace {

void giveBackMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

ContactCache::ContactCache(std::filesystem::path file, QObject* parent)
    : QObject(parent), m_file(std::move(file)) {
    // An empty reading stands in until the first real one, so contacts() and offered() can
    // dereference m_read without a check.
    auto none = std::make_shared<Read>();
    none->contacts = std::make_shared<const ContactList>();
    none->offered = std::make_shared<const OfferedContacts>(none->contacts);
    m_read = std::move(none);
}

ContactCache::Stamp ContactCache::stampNow() const {
    std::error_code error;
    Stamp stamp;
    const auto status = std::filesystem::status(m_file, error);
    // A missing file gives the default stamp. Two such stamps are equal, so an absent book is not
    // read again, while one that vanishes differs from its old stamp and is replaced by an empty
    // list.
    if (error || !std::filesystem::exists(status)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.written = std::filesystem::last_write_time(m_file, error);
    stamp.size =
        std::filesystem::is_regular_file(status) ? std::filesystem::file_size(m_file, error) : 0;
    return stamp;
}

// Static and given its own copy of the path, because it may run on the worker thread, where the
// members must not be touched.
std::shared_ptr<ContactCache::Read> ContactCache::readBook(const std::filesystem::path& file,
                                                           bool exists) {
    auto contacts = std::make_shared<ContactList>();
    if (exists) {
        try {
            *contacts = AddressBook(file).read();
        } catch (const std::exception&) {
            *contacts = {};
        }
    }
    // What the reading used and let go goes back to the system, before the
    // offers are made and after: it is several times what is kept, and a
    // thread's heap would keep it.
    giveBackMemory();
    auto read = std::make_shared<Read>();
    read->contacts = contacts;
    read->offered = std::make_shared<const OfferedContacts>(contacts);
    giveBackMemory();
    return read;
}

void ContactCache::refresh() {
    const Stamp now = stampNow();
    if ((m_stamp && *m_stamp == now && !m_readingOf) || (m_readingOf && *m_readingOf == now)) {
        return;  // read so, or being read so
    }
    if (m_work.running()) {
        return;  // changed again meanwhile: the next refresh() reads it
    }
    // A missing file has size 0 and so takes this branch too.
    if (now.size <= kReadHereUpTo) {
        m_read = readBook(m_file, now.exists);
        m_stamp = now;
        emit contactsRead();
        return;
    }
    m_readingOf = now;
    emit readingStarted();
    // The worker fills this holder, not m_read, which the window may be using meanwhile.
    auto result = std::make_shared<std::shared_ptr<Read>>();
    m_work.start(
        this, [file = m_file, exists = now.exists, result] { *result = readBook(file, exists); },
        [this, result, now] {
            m_read = std::move(*result);
            // The stamp was taken before the reading, so a change made during it shows up as a
            // difference at the next refresh().
            m_stamp = now;
            // Cleared before the signal, so a slot that calls refresh() finds no reading under
            // way.
            m_readingOf.reset();
            emit contactsRead();
        });
}

void ContactCache::readNow() {
    refresh();
    m_work.wait();
}

QString ContactCache::namesOf(GatewayKind gateway, std::string_view code,
                              std::string_view number) const {
    std::vector<std::string_view> names;
    const ContactList& list = contacts();
    for (const std::size_t k : contactsFor(list, gateway, code, number)) {
        names.push_back(list.name(k));
    }
    // Names come from any file a user imported: shown escaped.
    return fromUtf8(shownName(joinedNames(names)));
}

QString ContactCache::namesOfRecord(std::string_view prefix, std::string_view number) const {
    const std::optional<PrefixOwner> owner = ownerOfPrefix(prefix);
    return owner ? namesOf(owner->gateway, owner->code, number) : QString();
}

}  // namespace textrel::ui
