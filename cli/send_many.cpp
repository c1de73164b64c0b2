// send: one message to several recipients, and in several parts, through
// the outbox; a line for each part, and the status of them all.

#include <string>
#include <utility>
#include <vector>

#include "cli/outbox.h"
#include "core/contacts/address_book.h"
#include "core/contacts/contact_groups.h"
#include "core/contacts/contact_list.h"
#include "core/contacts/number_entry.h"
#include "core/contacts/phone_number.h"
#include "core/files/data_place.h"
#include "core/files/history_file.h"
#include "core/outbox/message_split.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

// Shown through _().
constexpr std::string_view kSynopsis =
    N_("send [--split] [--wait] ПОЛУЧАТЕЛЬ… [--group ГРУППА]… -m MESSAGE");

// The address book, read once when a name or a group needs it.
class Book {
public:
    explicit Book(const std::filesystem::path& path) : m_path(path) {}

    const ContactList& contacts() {
        if (!m_read) {
            try {
                m_contacts = AddressBook(m_path).read();
            } catch (const UntrustedFileError&) {
                throw;  // status 4, as every command's
            } catch (const FileError& error) {
                throw CommandError(kNotDelivered, error.what());
            }
            m_read = true;
        }
        return m_contacts;
    }

private:
    std::filesystem::path m_path;
    bool m_read = false;
    ContactList m_contacts;
};

OutboxRecipient recipientFrom(const Recipient& recipient, std::string name) {
    return {recipient.gateway, recipient.code, recipient.number, std::move(name)};
}

OutboxRecipient contactRecipient(const ContactList& contacts, std::size_t k,
                                 std::string_view group) {
    const std::string name(contacts.name(k));
    const ContactList::Number* number = sendableNumber(contacts, k);
    if (number == nullptr) {
        throw InputError(
            group.empty()
                ? fill(_("контакту «%1» Textrel не отправляет, ничего не отправлено"), {name})
                : fill(
                      _("контакту «%1» из группы «%2» Textrel не отправляет, ничего не отправлено"),
                      {name, group}),
            unsendableReason(contacts, k));
    }
    return recipientFrom(contacts.recipient(*number), name);
}

// A recipient argument: a number in any form libphonenumber reads, or a
// contact's name, as `to` takes it.
OutboxRecipient namedRecipient(const std::string& given, Book& book) {
    if (isNumberText(given)) {
        const Recipient recipient = recipientOf(given);
        if (!recipient.sendable) {
            throw InputError(
                fill(_("номеру «%1» Textrel не отправляет, ничего не отправлено"), {given}),
                recipient.reason);
        }
        return recipientFrom(recipient, {});
    }
    const ContactList& contacts = book.contacts();
    const std::vector<std::size_t> named = contactsNamed(contacts, given);
    if (named.empty()) {
        throw InputError(fill(_("нет контакта «%1», ничего не отправлено"), {given}));
    }
    if (named.size() > 1) {
        // Each with its number, so that two of one name are told apart.
        throw InputError(
            fill(_("«%1» подходит нескольким контактам, ничего не отправлено"), {given}),
            matchesText(contacts, named));
    }
    return contactRecipient(contacts, named.front(), {});
}

// Every recipient in the order given, each once.
std::vector<OutboxRecipient> recipientsOf(const Invocation& invocation) {
    Book book(invocation.paths.contacts);
    std::vector<OutboxRecipient> recipients;
    const auto add = [&recipients](OutboxRecipient recipient) {
        for (const OutboxRecipient& each : recipients) {
            if (each.gateway == recipient.gateway && each.code == recipient.code &&
                each.number == recipient.number) {
                return;
            }
        }
        recipients.push_back(std::move(recipient));
    };
    const auto addGroups = [&](std::size_t after) {
        for (const auto& [position, group] : invocation.groups) {
            if (position != after) {
                continue;
            }
            const ContactList& contacts = book.contacts();
            const std::vector<std::size_t> members = contactsInGroup(contacts, group);
            if (members.empty()) {
                throw InputError(
                    fill(_("в адресной книге нет группы «%1», ничего не отправлено"), {group}));
            }
            for (const std::size_t k : members) {
                add(contactRecipient(contacts, k, group));
            }
        }
    };
    const std::vector<std::string>& arguments = invocation.arguments;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        addGroups(k);
        add(namedRecipient(arguments[k], book));
    }
    addGroups(arguments.size());
    return recipients;
}

// The message's parts, or the refusal of a send that would not take it.
std::vector<std::string> partsOf(const Invocation& invocation) {
    if (!invocation.split) {
        const std::string typed = messageArgument(*invocation.message);
        const std::size_t length = recordedText(typed).size();
        if (length == 0) {
            refuseInput(_("сообщение пусто"));
        }
        if (length > kMessageLimit) {
            refuseInput(fill(_("%1; длинное сообщение делит --split"), {_(kMessageTooLong)}));
        }
        return {typed};
    }
    const std::string typed =
        messageArgument(*invocation.message, kMaxMessageParts * kMessageLimit, kMessageOverParts);
    MessageSplit split = splitMessage(typed);
    if (!split.fault.empty()) {
        refuseInput(split.fault);
    }
    return std::move(split.parts);
}

}  // namespace

int runSend(const Invocation& invocation) {
    if (!invocation.message) {
        throw InputError(_("не указано сообщение"), fill(_("ожидается: %1"), {_(kSynopsis)}));
    }
    if (invocation.arguments.empty() && invocation.groups.empty()) {
        throw InputError(_("не указан получатель"), fill(_("ожидается: %1"), {_(kSynopsis)}));
    }
    OutboxMessage message;
    message.texts = partsOf(invocation);
    message.recipients = recipientsOf(invocation);

    // Whatever would stop a post stops the send before anything is queued.
    const GatewaySettings settings = loadGatewayHosts();
    std::string settingFault = settings.error;
    for (const OutboxRecipient& to : message.recipients) {
        if (settingFault.empty()) {
            settingFault = settings.unsetOf(to.gateway.index());
        }
    }
    if (!settingFault.empty()) {
        complainLine(outcomeLine(outcomeView(SendOutcome::SettingWrong), settingFault));
        return kSettingWrong;
    }
    if (invocation.useProxy) {
        // Checked now, so that a proxy record that cannot be used queues nothing;
        // the run says where its password lies.
        HttpClient client;
        useProxy(client, invocation.paths.proxy, false);
    }
    HistoryFile(invocation.paths.history).requireTrusted();
    SignalHold signals;
    OutboxFile outbox = outboxFile(invocation, &signals);
    outbox.requireTrusted();

    const WallClock clock;
    outbox.change([&](const OutboxState& state) {
        message.id = state.nextMessage();
        message.queued = outboxTime(clock.now());
        return std::vector{OutboxEvent::queue(message, state.nextPart(), message.queued)};
    });
    const RunReport report =
        runOutboxFor(invocation, signals, settings, {{message.id}, invocation.wait});
    std::vector<std::uint64_t> parts;
    for (const auto& [id, part] : report.end.state.parts()) {
        if (part.message == message.id) {
            parts.push_back(id);
        }
    }
    return reportParts(invocation, report, parts);
}

}  // namespace textrel::cli
