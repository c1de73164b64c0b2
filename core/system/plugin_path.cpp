/*
 * Picks the plugin folder by where the running executable lies: under the build tree or anywhere
 * else. The test runs at the first call and its answer is kept in a static, as is the folder
 * chosen from it.
 */
#include "core/system/plugin_path.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#if !defined(TEXTREL_INSTALLED_PLUGIN_DIR) || !defined(TEXTREL_BUILD_DIR) || \
    !defined(TEXTREL_BUILD_PLUGIN_DIR)
#error "The build must say where the plugins lie"
#endif

namespace textrel {
namespace {

std::filesystem::path executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    return std::filesystem::path(std::string(path, static_cast<std::size_t>(length))).parent_path();
}

bool inBuildTree() {
    const std::filesystem::path folder = executableFolder();
    char* build = ::realpath(TEXTREL_BUILD_DIR, nullptr);
    // The slash added to both sides makes whole folder names match: "/b/build2" is not under
    // "/b/build", while "/b/build" itself is.
    const bool inBuild = build != nullptr && !folder.empty() &&
                         (folder.string() + "/").rfind(std::string(build) + "/", 0) == 0;
    std::free(build);
    return inBuild;
}

}  // namespace

bool runFromBuildTree() {
    static const bool inBuild = inBuildTree();
    return inBuild;
}

std::filesystem::path pluginPath(std::string_view fileName) {
    static const std::filesystem::path folder =
        runFromBuildTree() ? TEXTREL_BUILD_PLUGIN_DIR : TEXTREL_INSTALLED_PLUGIN_DIR;
    return folder / fileName;
}

}  // namespace textrel
