#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "core/net/proxy_config.h"
#include "core/settings/secret_store.h"

namespace textrel {

inline constexpr std::size_t kProxyRecordSize = 64;

// The record of "proxy.ini"; every text is Windows-1251. The format keeps the
// password in the clear, so the file is private to the user; where a keyring
// takes the password, the record's field is left empty (see saveProxy).
struct ProxySettings {
    std::string server;
    std::string port;
    std::string username;
    std::string password;
};

// Fields are cut to their capacity (15, 5, 20 and 20 characters).
std::array<char, kProxyRecordSize> encodeProxySettings(const ProxySettings& settings);
ProxySettings decodeProxySettings(std::span<const char, kProxyRecordSize> record);

// Replaces the file with one record, mode 0600; the old file stays as it was
// when this throws std::system_error.
void saveProxySettings(const std::filesystem::path& path, const ProxySettings& settings);

// Where the password of a record lies: nowhere (no user name, so the proxy
// gets no credentials), in the record, or, the record's field empty, in the
// desktop keyring's item for the record's server, port and user name, if it
// holds one.
enum class PasswordPlace { None, File, Keyring };
PasswordPlace passwordPlace(const ProxySettings& settings);

// The keyring's key for the settings, cut as the record cuts them.
SecretKey secretKeyOf(const ProxySettings& settings);

// How a save went: where the password went, and, when a password went into
// the file because the keyring did not take it, why.
struct ProxySaved {
    PasswordPlace place = PasswordPlace::None;
    std::string reason;
};

// Saves the record, with its password in the keyring when the keyring takes
// it: the record's password field is then empty, the rest as always. Without
// a keyring that takes it (none running, locked, refused) the password stays
// in the file, as the record always kept it. An empty password leaves the
// keyring as it is. Throws std::system_error as saveProxySettings does; the
// keyring is written first, so the file never names a password it lacks.
ProxySaved saveProxy(const std::filesystem::path& path, const ProxySettings& settings,
                     SecretStore& keyring);

// What reading the proxy file found: no file; one that cannot be opened (also
// a folder); one that cannot be read or is not exactly one record; a record.
enum class ProxyFileStatus { Missing, Unreadable, Invalid, Ready };

// The record, when the status is Ready; `error` says why it is not.
struct ProxyRecordRead {
    ProxyFileStatus status = ProxyFileStatus::Missing;
    ProxySettings settings;
    std::string error;
};

// Opens read-only and reads exactly one record; never throws for the file.
ProxyRecordRead loadProxySettings(const std::filesystem::path& path);

// The client settings for the record; throws std::invalid_argument when the
// server is empty or the port is not a decimal number from 1 to 65535.
ProxyConfig toProxyConfig(const ProxySettings& settings);

// The proxy file read for use, all or nothing: the client takes `config` only
// when the status is Ready. `error` says why it is not.
struct ProxyFileRead {
    using Status = ProxyFileStatus;  // Invalid also for a record the client cannot take

    Status status = Status::Missing;
    ProxyConfig config;
    std::string error;
    PasswordPlace place = PasswordPlace::None;  // when Ready
};
// With a keyring, a record whose password lies there gets a lookup in the
// config that asks it when the proxy first wants the credentials; nothing
// is asked here.
ProxyFileRead readProxyFile(const std::filesystem::path& path, SecretStore* keyring = nullptr);

}  // namespace textrel
