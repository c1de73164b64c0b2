#include "core/system/plugin_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "core/system/plugin_path.h"
#include "core/system/posix_file.h"
#include "core/text/charset.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

namespace fs = std::filesystem;

constexpr unsigned char kNativeClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeData = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// Why the plugin is not loaded; empty while it may be.
using Refusal = std::optional<std::string>;

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Root's or the running user's, and writable by nobody else: the group's
// write bit counts as another's. A folder of root's with the sticky bit (as
// /tmp) is the one exception: there no one may rename or remove another's
// entry, and what someone else adds is theirs, which the next step refuses.
// `owned` and `writable` say so of a file or a folder: %1 is the folder,
// %2 the other user's uid or the mode.
Refusal untrusted(const struct stat& st, const char* owned, const char* writable,
                  std::string_view name = {}) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        return fill(owned, {name, std::to_string(st.st_uid)});
    }
    const bool rootsSticky = S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootsSticky) {
        return fill(writable, {name, modeText(st.st_mode)});
    }
    return std::nullopt;
}

Refusal untrustedFolder(const struct stat& st, const fs::path& folder) {
    return untrusted(st, _("папка «%1» принадлежит другому пользователю (uid %2)"),
                     _("папку «%1» могут менять другие пользователи (права %2)"), folder.string());
}

// Every folder named on the way to the plugin's, links followed as the
// kernel follows them, so that no link on the way lies where another user
// could have made it.
Refusal checkNamedFolders(const fs::path& folder, bool& missing) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) {
            missing = errno == ENOENT;
            return fileErrorText(errno, _("не открыть папку"), prefix);
        }
        if (Refusal refusal = untrustedFolder(st, prefix)) {
            return refusal;
        }
    }
    return std::nullopt;
}

// The folder itself, opened folder by folder from the root without
// following a link, each checked through the descriptor that the next is
// opened from, so nothing can be swapped in between.
Refusal openRealFolder(const fs::path& folder, FileDescriptor& opened) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return fileErrorText(errno, _("не открыть папку"), folder);
    }
    const fs::path relative = fs::path(resolved).relative_path();
    std::free(resolved);
    fs::path reached = "/";
    FileDescriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto parts = relative.begin();
    while (true) {
        struct stat st {};
        if (!current || ::fstat(current.get(), &st) != 0) {
            // A link or a file put in the place of a folder since it was
            // resolved gives ELOOP or ENOTDIR here.
            return fileErrorText(errno, _("не открыть папку"), reached);
        }
        if (Refusal refusal = untrustedFolder(st, reached)) {
            return refusal;
        }
        if (parts == relative.end()) {
            break;
        }
        reached /= *parts;
        current = FileDescriptor(
            ::openat(current.get(), parts->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ++parts;
    }
    opened = std::move(current);
    return std::nullopt;
}

template <typename T>
bool readAt(int fd, T& value, std::uint64_t offset) {
    return readFullyAt(fd, std::as_writable_bytes(std::span(&value, 1)),
                       static_cast<off_t>(offset)) == static_cast<ssize_t>(sizeof value);
}

// Whether [offset, offset + count * size) lies within the file.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t length) {
    if (size != 0 && count > (UINT64_MAX - offset) / size) {
        return false;
    }
    return offset + count * size <= length;
}

std::string cut(std::uint64_t length, std::uint64_t needed) {
    return fill(_("файл обрезан: в нём %1 байт, а нужно не меньше %2"),
                {std::to_string(length), std::to_string(needed)});
}

// A complete ELF shared object of this machine's class: the headers and
// every segment the loader maps lie within the file, and so does the table
// of sections.
Refusal checkElf(int fd, std::uint64_t length) {
    ElfW(Ehdr) header{};
    if (length < sizeof header || !readAt(fd, header, 0) ||
        std::string_view(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG) {
        return std::string(_("это не модуль программы: файл не ELF"));
    }
    if (header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeData ||
        header.e_type != ET_DYN) {
        return std::string(_("это не модуль программы: ELF другого рода"));
    }
    if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
        (header.e_shnum != 0 && header.e_shentsize != sizeof(ElfW(Shdr)))) {
        return std::string(_("это не модуль программы: заголовки ELF неверного размера"));
    }
    // With many entries the counts lie in the first section header.
    std::uint64_t segments = header.e_phnum;
    std::uint64_t sections = header.e_shnum;
    if (header.e_shoff != 0 && (segments == PN_XNUM || sections == 0)) {
        ElfW(Shdr) first{};
        if (!within(header.e_shoff, 1, sizeof first, length) ||
            !readAt(fd, first, header.e_shoff)) {
            return cut(length, header.e_shoff + sizeof first);
        }
        segments = segments == PN_XNUM ? first.sh_info : segments;
        sections = sections == 0 ? first.sh_size : sections;
    }
    if (!within(header.e_phoff, segments, sizeof(ElfW(Phdr)), length)) {
        return cut(length, header.e_phoff + segments * sizeof(ElfW(Phdr)));
    }
    if (header.e_shoff != 0 && !within(header.e_shoff, sections, sizeof(ElfW(Shdr)), length)) {
        return cut(length, header.e_shoff + sections * sizeof(ElfW(Shdr)));
    }
    for (std::uint64_t k = 0; k < segments; ++k) {
        ElfW(Phdr) segment{};
        if (!readAt(fd, segment, header.e_phoff + k * sizeof segment)) {
            return cut(length, header.e_phoff + (k + 1) * sizeof segment);
        }
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, 1, segment.p_filesz, length)) {
            return cut(length, segment.p_offset + segment.p_filesz);
        }
    }
    return std::nullopt;
}

// TRANSLATORS: in the texts of a plugin, %1 is the module ("the program's TLS
// module"), %2 its file.
LoadedPlugin refused(const PluginSpec& spec, const fs::path& path, const std::string& why) {
    LoadedPlugin plugin;
    plugin.reason = fill(_("%1 («%2») не загружен: %3; установите программу заново"),
                         {_(spec.title), path.string(), why});
    return plugin;
}

LoadedPlugin notInstalled(const PluginSpec& spec, const fs::path& path) {
    LoadedPlugin plugin;
    plugin.missing = true;
    plugin.reason = fill(_("не установлен %1 («%2»); установите программу заново"),
                         {_(spec.title), path.string()});
    return plugin;
}

}  // namespace

LoadedPlugin loadPluginFrom(const fs::path& folder, const PluginSpec& spec) {
    const fs::path path = folder / spec.file;
    bool missing = false;
    if (Refusal refusal = checkNamedFolders(folder, missing)) {
        return missing ? notInstalled(spec, path) : refused(spec, path, *refusal);
    }
    FileDescriptor opened;
    if (Refusal refusal = openRealFolder(folder, opened)) {
        return refused(spec, path, *refusal);
    }
    const std::string name(spec.file);
    // Without blocking, so that a FIFO in its place cannot hold the program.
    FileDescriptor file(
        ::openat(opened.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return notInstalled(spec, path);
        }
        if (errno == ELOOP) {
            return refused(spec, path, _("это символическая ссылка, а не сам файл модуля"));
        }
        return refused(spec, path, fileErrorText(errno, _("не открыть файл"), path));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return refused(spec, path, fileErrorText(errno, _("не открыть файл"), path));
    }
    if (!S_ISREG(st.st_mode)) {
        return refused(spec, path, _("это не обычный файл"));
    }
    if (Refusal refusal = untrusted(st, _("файл принадлежит другому пользователю (uid %2)"),
                                    _("файл могут менять другие пользователи (права %2)"))) {
        return refused(spec, path, *refusal);
    }
    if (Refusal refusal = checkElf(file.get(), static_cast<std::uint64_t>(st.st_size))) {
        return refused(spec, path, *refusal);
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file.get());
    void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return refused(spec, path, why != nullptr ? systemTextToUtf8(why) : _("ошибка загрузчика"));
    }
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, spec.entry));
    const void* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || *static_cast<const int*>(api) != spec.version) {
        ::dlclose(handle);
        LoadedPlugin plugin;
        plugin.reason = fill(_("%1 («%2») от другой её версии; установите программу заново"),
                             {_(spec.title), path.string()});
        return plugin;
    }
    LoadedPlugin plugin;
    plugin.api = api;
    return plugin;
}

LoadedPlugin loadPlugin(const PluginSpec& spec) {
    return loadPluginFrom(pluginPath(spec.file).parent_path(), spec);
}

}  // namespace textrel
