#include "core/system/plugin_loader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/tls/tls_plugin.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

namespace fs = std::filesystem;

const PluginSpec kTls = {.file = TEXTREL_TLS_PLUGIN_FILE,
                         .title = "модуль TLS программы",
                         .entry = "textrel_tls_plugin",
                         .version = TEXTREL_TLS_PLUGIN_VERSION};

// A folder of the build tree, whose folders above are the builder's.
class PluginFolder {
public:
    PluginFolder() {
        std::string pattern = std::string(TEXTREL_TEST_SCRATCH) + "/plugins-XXXXXX";
        fs::create_directories(TEXTREL_TEST_SCRATCH);
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = pattern;
    }
    ~PluginFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The ELF header of the file, changed by the case, written back.
void changeHeader(const fs::path& file, const std::function<void(ElfW(Ehdr) &)>& change) {
    std::string bytes = test::readBytes(file);
    ElfW(Ehdr) header{};
    bytes.copy(reinterpret_cast<char*>(&header), sizeof header);
    change(header);
    bytes.replace(0, sizeof header, reinterpret_cast<const char*>(&header), sizeof header);
    test::writeBytes(file, bytes);
}

// The size a refusal says a cut file needs: the number after "не меньше ".
std::uintmax_t neededSize(const std::string& reason) {
    const std::string mark = "а нужно не меньше ";
    const std::size_t at = reason.find(mark);
    return at == std::string::npos ? 0 : std::stoull(reason.substr(at + mark.size()));
}

// How the plugin's bytes are judged before any is mapped: a whole one loads,
// anything cut or not a shared object is refused with what is wrong.
TEST(PluginLoader, AFileIsLoadedOnlyWhole) {
    const std::uintmax_t size = fs::file_size(TEXTREL_BUILT_TLS_PLUGIN);
    const std::string cut = "файл обрезан: в нём ";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lay;  // on a copy of the built plugin
        // The reason after "не загружен: ", up to "; установите программу
        // заново"; empty for a plugin that loads.
        std::string why;
    };
    const Case cases[] = {
        {"the plugin as built", [](const fs::path&) {}, ""},
        {"without its table of sections, which the loader never reads",
         [](const fs::path& f) {
             changeHeader(f, [](ElfW(Ehdr) & h) { h.e_shoff = h.e_shnum = h.e_shstrndx = 0; });
         },
         ""},
        {"one byte short", [&](const fs::path& f) { fs::resize_file(f, size - 1); },
         cut + std::to_string(size - 1) + " байт, а нужно не меньше " + std::to_string(size)},
        {"cut to 4096 bytes", [](const fs::path& f) { fs::resize_file(f, 4096); },
         cut + "4096 байт, а нужно не меньше " + std::to_string(size)},
        {"empty", [](const fs::path& f) { fs::resize_file(f, 0); },
         "это не модуль программы: файл не ELF"},
        {"shorter than an ELF header", [](const fs::path& f) { fs::resize_file(f, 63); },
         "это не модуль программы: файл не ELF"},
        {"a text", [](const fs::path& f) { test::writeBytes(f, "#!/bin/sh\nexit 0\n"); },
         "это не модуль программы: файл не ELF"},
        {"a relocatable object, not a shared one",
         [](const fs::path& f) { changeHeader(f, [](ElfW(Ehdr) & h) { h.e_type = ET_REL; }); },
         "это не модуль программы: ELF другого рода"},
        {"a FIFO, never waited on",
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         },
         "это не обычный файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginFolder folder;
        const fs::path file = folder.path() / TEXTREL_TLS_PLUGIN_FILE;
        fs::copy_file(TEXTREL_BUILT_TLS_PLUGIN, file);
        c.lay(file);
        const LoadedPlugin plugin = loadPluginFrom(folder.path(), kTls);
        if (c.why.empty()) {
            ASSERT_NE(plugin.api, nullptr) << plugin.reason;
            EXPECT_EQ(static_cast<const textrel_tls_api*>(plugin.api)->version,
                      TEXTREL_TLS_PLUGIN_VERSION);
            continue;
        }
        EXPECT_EQ(plugin.api, nullptr);
        EXPECT_FALSE(plugin.missing);
        EXPECT_EQ(plugin.reason, "модуль TLS программы («" + file.string() +
                                     "») не загружен: " + c.why + "; установите программу заново");
    }
}

// Without its table of sections the first thing missing from a cut file is
// a segment the loader would map: the refusal names its end.
TEST(PluginLoader, ASegmentPastTheEndIsRefused) {
    PluginFolder folder;
    const fs::path file = folder.path() / TEXTREL_TLS_PLUGIN_FILE;
    fs::copy_file(TEXTREL_BUILT_TLS_PLUGIN, file);
    changeHeader(file, [](ElfW(Ehdr) & h) { h.e_shoff = h.e_shnum = h.e_shstrndx = 0; });
    fs::resize_file(file, 4096);
    const LoadedPlugin plugin = loadPluginFrom(folder.path(), kTls);
    EXPECT_EQ(plugin.api, nullptr);
    EXPECT_NE(plugin.reason.find("файл обрезан: в нём 4096 байт"), std::string::npos)
        << plugin.reason;
    EXPECT_GT(neededSize(plugin.reason), 4096u) << plugin.reason;
    EXPECT_LT(neededSize(plugin.reason), fs::file_size(TEXTREL_BUILT_TLS_PLUGIN)) << plugin.reason;
}

TEST(PluginLoader, AMissingFileOrFolderIsNotInstalled) {
    PluginFolder folder;
    for (const fs::path& place : {folder.path(), folder.path() / "lib/textrel"}) {
        SCOPED_TRACE(place);
        const LoadedPlugin plugin = loadPluginFrom(place, kTls);
        EXPECT_EQ(plugin.api, nullptr);
        EXPECT_TRUE(plugin.missing);
        EXPECT_EQ(plugin.reason, "не установлен модуль TLS программы («" +
                                     (place / TEXTREL_TLS_PLUGIN_FILE).string() +
                                     "»); установите программу заново");
    }
}

}  // namespace
}  // namespace textrel
