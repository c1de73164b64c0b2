#pragma once

// Where the gateway addresses come from, per gateway, the first found winning:
// the environment variable, the user's gateways.conf, the system's, the
// build's default. A bad setting is an error, never passed over for the next.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/gateway_address.h"

namespace textrel {

// A gateway's pause between two posts of the outbox when no file sets one,
// and the longest a file may set.
inline constexpr std::chrono::seconds kDefaultGatewayDelay{3};
inline constexpr std::chrono::seconds kMaxGatewayDelay{3600};

// A gateway's key and this, "KEY.delay": the line of its pause in gateways.conf.
inline constexpr std::string_view kGatewayDelaySuffix = ".delay";

// One gateway as its settings know it; each row of the operator table
// (core/send/operators.h) gives one.
struct GatewaySource {
    std::string_view name;      // the operator's, as the user reads it
    std::string_view key;       // its line in gateways.conf: "KEY = АДРЕС"
    std::string_view variable;  // the environment variable that sets it
    std::string_view builtIn;   // the build's address, as the build wrote it
};

// What the caller found: the hosts, one per source in their order, or an
// error for the user (one Russian line in UTF-8, every byte of a setting in
// it made printable) and then nothing may be sent.
struct GatewaySettings {
    GatewayHosts hosts;
    std::string error;  // empty when the hosts are to be used
    // Per source, why its gateway cannot be sent to although nothing is
    // wrong: no source set it, and the build's default is only a
    // placeholder. Says where to write the address. Empty when the gateway
    // has one.
    std::vector<std::string> unset = {};
    // Per source, the least time between two posts of the outbox to its
    // gateway: "KEY.delay = N" seconds in a file that is read.
    std::vector<std::chrono::seconds> delays = {};

    // The gateway's unset text; empty also for one past the sources.
    std::string_view unsetOf(std::size_t gateway) const {
        return gateway < unset.size() ? std::string_view(unset[gateway]) : std::string_view();
    }
    // The gateway's pause; the default for one past the sources.
    std::chrono::seconds delayOf(std::size_t gateway) const {
        return gateway < delays.size() ? delays[gateway] : kDefaultGatewayDelay;
    }
};

// A variable's value, nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// One settings file as its reader found it.
struct SettingsFile {
    enum class Status { Missing, Read, Unreadable };
    Status status = Status::Missing;
    std::string text;   // Read: the file's bytes
    std::string error;  // Unreadable: why, for the user
};
using SettingsFileReader = std::function<SettingsFile(const std::string& path)>;

// The help text that both programs print: where each gateway's address is
// looked for, in order, and the file's form. Lines end in "\n".
std::string gatewaySettingsHelp(std::span<const GatewaySource> gateways);

// The gateways.conf files to look in, in order: $XDG_CONFIG_HOME/textrel
// (~/.config when it is unset, empty or relative), then each absolute folder
// of $XDG_CONFIG_DIRS (/etc/xdg when it is unset or empty).
std::vector<std::string> gatewaySettingsFiles(const EnvironmentLookup& environment);

// Where the user writes the addresses: $XDG_CONFIG_HOME/textrel/gateways.conf,
// or ~/.config's when the variable is unset, empty or relative; nullopt
// without an absolute home.
std::optional<std::string> userSettingsFile(const EnvironmentLookup& environment);

// The rule itself. Files are read in order only while a gateway is still
// missing, and a file that is read is checked whole: a bad line in it is an
// error even for a gateway that an earlier source has set. A gateway left at
// a placeholder of the build (isPlaceholderHost) is unset. A gateway's pause
// is the first that a file read sets, else kDefaultGatewayDelay.
GatewaySettings readGatewaySettings(const EnvironmentLookup& environment,
                                    const SettingsFileReader& readFile,
                                    std::span<const GatewaySource> gateways);

// Whose a settings file is: the user's own (userSettingsFile()), found and
// opened by the data files' rule (DataPlace), or the system's, root's.
enum class SettingsFileOwner { System, User };

// A settings file from the disk: missing when it or its folder does not
// exist; unreadable when it cannot be opened or read, is not a regular file or
// is larger than any such file should be, and the user's when the data files'
// rule refuses it (another user's file or link). Never blocks on a FIFO.
SettingsFile readSettingsFile(const std::string& path,
                              SettingsFileOwner owner = SettingsFileOwner::System);

// readGatewaySettings with the process's environment and the disk. Cheap
// enough to call before every send.
GatewaySettings loadGatewaySettings(std::span<const GatewaySource> gateways);

}  // namespace textrel
