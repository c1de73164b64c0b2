/*
 * Converts the proxy's four texts to and from one fixed-size record, keeps that record in a file,
 * and builds the client's config from it. Saving first cuts the texts by a round trip through the
 * record, then offers the password to the keyring, then writes the file. Reading runs the other
 * way: file, record, config, and last a password lookup if the record has a user name but no
 * password. Both paths build the keyring key with secretKeyOf, so a saved password is looked up
 * under the key it was stored with.
 */
#include "core/settings/proxy_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/files/atomic_file.h"
#include "core/files/data_file.h"
#include "core/files/length_prefixed.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

struct FieldPlace {
    std::size_t offset;
    std::size_t size;  // the length byte and the capacity
};

// Each field starts where the one before ends: 0+16=16, 16+6=22, 22+21=43, and 43+21=64 is the
// record's size. The assertion below checks only the last end, so resizing a field means moving
// every later offset by hand.
constexpr FieldPlace kServer{0, 16};
constexpr FieldPlace kPort{16, 6};
constexpr FieldPlace kUsername{22, 21};
constexpr FieldPlace kPassword{43, 21};
static_assert(kPassword.offset + kPassword.size == kProxyRecordSize);

// Decimal with an optional sign and nothing else: no spaces, no hex prefix.
int parsePort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Reached by an empty text and by a lone sign alike.
    if (text.empty()) {
        throw std::invalid_argument(_("Порт прокси не является числом"));
    }
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument(_("Порт прокси не является числом"));
        }
        value = value * 10 + (c - '0');
        // "70000" stops here at its fifth digit; "70000x" does too, so it is reported as out of
        // range, not as no number.
        if (value > 65535) {
            break;  // out of range whatever follows, and no overflow
        }
    }
    // The sign is judged only now, so "-80" and "-0" get the range message, while "+8080" passes
    // as 8080.
    if (negative || value < 1 || value > 65535) {
        throw std::invalid_argument(_("Порт прокси должен быть от 1 до 65535"));
    }
    return static_cast<int>(value);
}

}  // namespace

std::array<char, kProxyRecordSize> encodeProxySettings(const ProxySettings& settings) {
    // Zeroed, so that a byte no field writes has a fixed value in the file.
    std::array<char, kProxyRecordSize> record{};
    const auto put = [&](FieldPlace place, const std::string& text) {
        writeLengthPrefixed(std::span<char>(record).subspan(place.offset, place.size), text);
    };
    put(kServer, settings.server);
    put(kPort, settings.port);
    put(kUsername, settings.username);
    put(kPassword, settings.password);
    return record;
}

ProxySettings decodeProxySettings(std::span<const char, kProxyRecordSize> record) {
    const auto get = [&](FieldPlace place) {
        return readLengthPrefixed(record.subspan(place.offset, place.size));
    };
    // The order must follow the members of ProxySettings: all four are strings, so a swap would
    // still compile.
    return ProxySettings{get(kServer), get(kPort), get(kUsername), get(kPassword)};
}

void saveProxySettings(const std::filesystem::path& path, const ProxySettings& settings) {
    const std::array<char, kProxyRecordSize> record = encodeProxySettings(settings);
    // The size is given because the record may hold zero bytes, at which a plain C string would
    // end.
    replaceFile(path, std::string_view(record.data(), record.size()), 0600);
}

PasswordPlace passwordPlace(const ProxySettings& settings) {
    if (settings.username.empty()) {
        return PasswordPlace::None;
    }
    return settings.password.empty() ? PasswordPlace::Keyring : PasswordPlace::File;
}

SecretKey secretKeyOf(const ProxySettings& settings) {
    // A user name typed with 25 characters is cut to 20 in the file; without the same cut here,
    // the key made at saving would differ from the one made after reading.
    const ProxySettings cut = decodeProxySettings(encodeProxySettings(settings));
    return SecretKey{cut.server, cut.port, cut.username};
}

ProxySaved saveProxy(const std::filesystem::path& path, const ProxySettings& settings,
                     SecretStore& keyring) {
    // From here on only the cut texts are used, so the keyring gets the same password the file
    // would have held.
    ProxySettings record = decodeProxySettings(encodeProxySettings(settings));
    ProxySaved saved;
    saved.place = passwordPlace(record);
    // A password without a user name is never sent; it stays where it was typed.
    if (saved.place == PasswordPlace::File) {
        const SecretAnswer answer = keyring.store(secretKeyOf(record), record.password);
        // Any other status leaves the password in the record, so it is not lost when the keyring
        // fails.
        if (answer.status == SecretStatus::Done) {
            record.password.clear();
            saved.place = PasswordPlace::Keyring;
        } else {
            saved.reason = answer.reason;
        }
    }
    saveProxySettings(path, record);
    return saved;
}

ProxyRecordRead loadProxySettings(const std::filesystem::path& path) {
    using Status = ProxyFileStatus;
    // Found and opened by the data files' rule: another user's record would
    // send the posts, and their password, through their proxy.
    FileDescriptor in;
    try {
        in = openDataFile(DataPlace(path), DataFileUse::Read);
    } catch (const UntrustedFileError& error) {
        return {Status::Unreadable, {}, error.what()};
    } catch (const FileError& error) {
        const int code = error.code().value();
        // ENOTDIR means that a part of the path is not a folder, so no file can be there.
        return {code == ENOTDIR ? Status::Missing : Status::Unreadable, {}, error.what()};
    }
    // An absent file comes back as an empty descriptor, not as an exception, hence the ENOENT
    // supplied by hand.
    if (!in) {
        return {Status::Missing, {}, fileErrorText(ENOENT, _("Не удалось открыть файл"), path)};
    }
    // One byte more than a record tells a longer file from a record.
    std::array<char, kProxyRecordSize + 1> buffer{};
    const ssize_t got = readFully(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
        return {Status::Invalid, {}, fileErrorText(errno, _("Не удалось прочитать файл"), path)};
    }
    // 64 bytes are a record; fewer are a short file, and 65 stand for any longer one.
    if (got != static_cast<ssize_t>(kProxyRecordSize)) {
        return {
            Status::Invalid, {}, fill(_("Файл «%1» не является записью прокси"), {path.string()})};
    }
    return {Status::Ready,
            decodeProxySettings(
                std::span<const char, kProxyRecordSize>(buffer.data(), kProxyRecordSize)),
            {}};
}

ProxyConfig toProxyConfig(const ProxySettings& settings) {
    // An empty server would mean no proxy: the posts would go out directly.
    if (settings.server.empty()) {
        throw std::invalid_argument(_("в записи прокси не указан сервер"));
    }
    ProxyConfig config;
    config.ProxyServer = settings.server;
    config.ProxyPort = parsePort(settings.port);
    config.ProxyUsername = settings.username;
    config.ProxyPassword = settings.password;
    return config;
}

ProxyFileRead readProxyFile(const std::filesystem::path& path, SecretStore* keyring) {
    ProxyFileRead read;
    ProxyRecordRead record = loadProxySettings(path);
    read.status = record.status;
    read.error = std::move(record.error);
    if (record.status != ProxyFileStatus::Ready) {
        return read;
    }
    try {
        // When this throws, nothing has been assigned, so the config keeps its defaults.
        read.config = toProxyConfig(record.settings);
    } catch (const std::invalid_argument& error) {  // no server, a bad port
        read.status = ProxyFileStatus::Invalid;
        read.error = error.what();
        return read;
    }
    read.place = passwordPlace(record.settings);
    // Without a keyring the place still reads Keyring, but the config has an empty password and no
    // lookup.
    if (read.place == PasswordPlace::Keyring && keyring != nullptr) {
        // The key is copied into the lookup, but the keyring is held by pointer and must outlive
        // the config and its copies.
        read.config.passwordLookup = [keyring, key = secretKeyOf(record.settings)] {
            const SecretAnswer answer = keyring->lookup(key);
            switch (answer.status) {
                case SecretStatus::Done:
                    return LookedUpPassword{true, answer.password, {}};
                case SecretStatus::None:  // the user name alone, as before there were keyrings
                    return LookedUpPassword{true, {}, {}};
                // Covers NoService, Locked and Failed: unlike None, these do not tell whether a
                // password exists, so the lookup fails with the reason.
                default:
                    // TRANSLATORS: of the proxy's password; %1 says what the keyring answered.
                    return LookedUpPassword{
                        false, {}, fill(_("в proxy.ini его нет, а %1"), {answer.reason})};
            }
        };
    }
    return read;
}

}  // namespace textrel
