#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/contacts/contact_list.h"
#include "ui/background_work.h"
#include "ui/number_completion.h"

namespace textrel::ui {

// The address book as the windows show names from it: read when first asked
// for, never at start-up, and again only when the file has changed since. A
// large book is read off the window's thread, which meanwhile goes on
// handling events; until it is read the names are the ones read before.
class ContactCache : public QObject {
    Q_OBJECT
public:
    explicit ContactCache(std::filesystem::path file, QObject* parent = nullptr);

    const std::filesystem::path& file() const { return m_file; }

    // Starts a reading when the file has changed since the last one, or none
    // was made; a small book is read at once, before this returns. A file
    // that cannot be read gives no contacts, without a word: names are a
    // help beside the numbers, and the contacts window tells the error.
    void refresh();
    // refresh(), and until the book is read, events are handled: the caller
    // shows the window busy.
    void readNow();
    // Whether a reading has ended yet.
    bool loaded() const { return m_stamp.has_value(); }
    bool reading() const { return m_work.running(); }

    // The contacts as last read.
    const ContactList& contacts() const { return *m_read->contacts; }
    // What each operator's number field offers of them, made with them.
    const SharedOffers& offered() const { return m_read->offered; }

    // The names of the contacts with the recipient's number, as shown
    // (shownName), ", " between two people of one number; empty for none.
    QString namesOf(GatewayKind gateway, std::string_view code, std::string_view number) const;
    // The same for a history record's prefix ("0543", "0555", …) and number.
    QString namesOfRecord(std::string_view prefix, std::string_view number) const;

    // A book up to this size is read on the window's thread: a few
    // milliseconds, less than a thread costs to tell apart.
    static constexpr std::uintmax_t kReadHereUpTo = 64 * 1024;

signals:
    // A reading off the window's thread has begun.
    void readingStarted();
    // A reading has ended: the contacts, the names and the entries may differ.
    void contactsRead();

private:
    struct Stamp {
        bool exists = false;
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Read {
        std::shared_ptr<const ContactList> contacts;
        SharedOffers offered;
    };
    Stamp stampNow() const;
    static std::shared_ptr<Read> readBook(const std::filesystem::path& file, bool exists);

    std::filesystem::path m_file;
    std::shared_ptr<const Read> m_read;
    std::optional<Stamp> m_stamp;      // of the last reading ended
    std::optional<Stamp> m_readingOf;  // of the one under way
    // Declared last: waits for a reading under way before the rest goes.
    BackgroundWork m_work;
};

}  // namespace textrel::ui
