#pragma once

// Loading one of the program's plugins (plugin_path.h) with dlopen, only
// when it is safe and whole: the file and every folder above it belong to
// root or the running user and nobody else may write to them, the file is
// no link, and it is a complete ELF file, so that a cut one is refused
// before it is mapped (a cut file mapped by the loader ends the process
// with SIGBUS). The file loaded is the one checked: dlopen is given the
// checked descriptor. Its entry point then says which boundary it was
// built for.

#include <filesystem>
#include <string>
#include <string_view>

namespace textrel {

struct PluginSpec {
    std::string_view file;  // "textrel-tls.so"
    // The module in the texts, marked with N_(): "модуль TLS программы".
    std::string_view title;
    // A C function without arguments that returns, as a const void*, a
    // struct whose first member is an int: the boundary's version, compared
    // with `version`.
    const char* entry = nullptr;
    int version = 0;
};

struct LoadedPlugin {
    const void* api = nullptr;  // what the entry returned; null when not loaded
    bool missing = false;       // the file is not there at all
    // Why it was not loaded, in the user's language, from "не установлен …"
    // to "…; установите программу заново".
    std::string reason;
};

// The plugin from the program's plugin folder. A loaded plugin stays loaded.
LoadedPlugin loadPlugin(const PluginSpec& spec);

// The same from the given folder (an absolute path).
LoadedPlugin loadPluginFrom(const std::filesystem::path& folder, const PluginSpec& spec);

}  // namespace textrel
