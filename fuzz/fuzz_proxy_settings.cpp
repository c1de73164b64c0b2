// An arbitrary "proxy.ini": the reader takes exactly one 64-byte record, its
// fields survive a save and a reload unchanged, and a record is taken only
// when it names a server and its port is a decimal number from 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/settings/proxy_settings.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::fuzz::require;

// Shared by all inputs of the process; each run writes proxy.ini anew, then saves over it.
const textrel::fuzz::ScratchDir scratch;

// States the port rule apart from the code under test, by text alone, so no number can overflow.
// One leading plus and leading zeros are allowed: "+0080" leaves "80" and passes, while "000"
// leaves nothing and fails as zero.
bool isPort(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto digits = text.find_first_not_of('0');
    // For text without a digit other than zero, find gives npos, and substr would throw on it; the
    // clamp turns that into an empty value.
    const std::string_view value = text.substr(std::min(digits, text.size()));
    // Comparing as text is right only for equal lengths and digits alone, which the earlier terms
    // ensure: "65536" sorts after "65535" and is refused.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
           !value.empty() && (value.size() < 5 || (value.size() == 5 && value <= "65535"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = scratch / "proxy.ini";
    textrel::fuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const textrel::ProxyRecordRead read = textrel::loadProxySettings(path);
    // Size alone decides here: any content of the right size must be Ready, and there are no
    // settings to check otherwise.
    if (read.status != textrel::ProxyFileStatus::Ready) {
        require(size != textrel::kProxyRecordSize, "a 64-byte file is read");
        require(read.status == textrel::ProxyFileStatus::Invalid,
                "a file of another size is invalid");
        return 0;
    }
    require(size == textrel::kProxyRecordSize, "only a 64-byte file is read");
    const textrel::ProxySettings& settings = read.settings;
    // Saves over the input file and compares the fields, not the bytes, of the two reads.
    textrel::saveProxySettings(path, settings);
    const textrel::ProxySettings again = textrel::loadProxySettings(path).settings;
    require(again.server == settings.server && again.port == settings.port &&
                again.username == settings.username && again.password == settings.password,
            "a record read, saved and read again is the same");
    // Only invalid_argument counts as a refusal; another exception would leave the target and end
    // the run as a crash.
    bool taken = true;
    try {
        const textrel::ProxyConfig config = textrel::toProxyConfig(settings);
        require(config.ProxyServer == settings.server && config.ProxyPort >= 1 &&
                    config.ProxyPort <= 65535 && std::to_string(config.ProxyPort).size() <= 5,
                "the client gets the server and a port in range");
    } catch (const std::invalid_argument&) {
        taken = false;
    }
    // Equality checks both directions: a bad record taken fails, and so does a good one refused.
    require(taken == (!settings.server.empty() && isPort(settings.port)),
            "a record is taken exactly when it has a server and a port");
    return 0;
}
