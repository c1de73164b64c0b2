#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "core/net/proxy_config.h"

namespace textrel {

inline constexpr std::size_t kProxyRecordSize = 64;

// The record of "proxy.ini"; every text is Windows-1251. The format keeps the
// password in the clear, so the file is private to the user.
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
};
ProxyFileRead readProxyFile(const std::filesystem::path& path);

}  // namespace textrel
