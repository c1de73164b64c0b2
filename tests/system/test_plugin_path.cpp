#include "core/system/plugin_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace textrel {
namespace {

// A program run from the build tree finds the plugins built beside it, and
// both plugins lie in the one folder.
TEST(PluginPath, TheBuildTreesPluginsForAProgramRunFromIt) {
    const std::filesystem::path tls = pluginPath("textrel-tls.so");
    EXPECT_TRUE(tls.is_absolute()) << tls;
    EXPECT_TRUE(std::filesystem::is_regular_file(tls)) << tls;
    EXPECT_TRUE(std::filesystem::is_regular_file(pluginPath("textrel-phonenumber.so")));
    EXPECT_EQ(pluginPath("a.so").parent_path(), tls.parent_path());
}

}  // namespace
}  // namespace textrel
