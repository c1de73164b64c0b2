#pragma once

#include <filesystem>

namespace textrel {

// Where the history, the proxy record and the address book lie: by default
// the current directory, under their fixed names.
struct DataPaths {
    std::filesystem::path history = "SmsLog.dat";
    std::filesystem::path proxy = "proxy.ini";
    std::filesystem::path contacts = "contacts.vcf";

    static DataPaths in(const std::filesystem::path& folder) {
        return {folder / "SmsLog.dat", folder / "proxy.ini", folder / "contacts.vcf"};
    }
};

}  // namespace textrel
