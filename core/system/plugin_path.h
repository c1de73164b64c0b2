#pragma once

// Where the program's own plugins lie (the TLS layer, the numbers reader):
// one folder, <libdir>/textrel, found from the running program so that a
// tree installed anywhere finds its own, and the build tree's for a program
// run from the build tree.

#include <filesystem>
#include <string_view>

namespace textrel {

// The plugin file of that name. Without /proc, the folder the build was
// configured for: never a path that the current folder would complete.
std::filesystem::path pluginPath(std::string_view fileName);

}  // namespace textrel
