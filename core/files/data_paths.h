#pragma once

#include <filesystem>

namespace textrel {

// Where the history and the proxy record lie: by default the current
// directory, under their fixed names.
struct DataPaths {
    std::filesystem::path history = "SmsLog.dat";
    std::filesystem::path proxy = "proxy.ini";

    static DataPaths in(const std::filesystem::path& folder) {
        return {folder / "SmsLog.dat", folder / "proxy.ini"};
    }
};

}  // namespace textrel
