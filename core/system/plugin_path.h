#pragma once

// Where the program's own plugins lie (the TLS layer, the numbers reader):
// one folder, fixed when the program is built. The installed program takes
// <libdir>/textrel of the prefix it was configured for, and a program run
// from the build tree takes the build tree's. A copy elsewhere never looks
// beside itself: whoever made that folder would choose the code it runs.

#include <filesystem>
#include <string_view>

namespace textrel {

// The plugin file of that name in that folder.
std::filesystem::path pluginPath(std::string_view fileName);

// Whether the program runs from the build tree, whose plugins and catalogues
// it then takes.
bool runFromBuildTree();

}  // namespace textrel
