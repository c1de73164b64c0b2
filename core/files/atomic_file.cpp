#include "core/files/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace textrel {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::string_view kLockedTemporarySuffix = ".tmp";

// Unique within the process by the counter and across processes by the pid;
// O_EXCL settles a clash with a file left behind by a crash.
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%.*s%ld-%u", static_cast<int>(kTemporaryMark.size()),
                  kTemporaryMark.data(), static_cast<long>(::getpid()), counter.fetch_add(1));
    return name + suffix;
}

enum class NewFileName { Unique, UnderLock };

void replaceWith(const std::filesystem::path& link, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule, NewFileName naming);

}  // namespace

std::filesystem::path followLinks(const std::filesystem::path& path) {
    // As many links as the kernel follows in one path.
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // A dangling link's target is created by the save. The path
            // itself is left to the save to report, such as ENOTDIR.
            if (errno == ENOENT || links == 0) {
                return current;
            }
            throwFileError(errno, "Не удалось пройти по ссылке", path);
        }
        if (!S_ISLNK(st.st_mode)) {
            return S_ISREG(st.st_mode) ? current : path;
        }
        if (links == kMaxLinks) {
            throwFileError(ELOOP, "Не удалось пройти по ссылке", path);
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(current.c_str(), target.data(), target.size());
        if (size < 0 || size == static_cast<ssize_t>(target.size())) {
            throwFileError(size < 0 ? errno : ENAMETOOLONG, "Не удалось прочитать ссылку", current);
        }
        target.resize(static_cast<std::size_t>(size));
        // A relative target counts from the link's folder, an absolute one
        // replaces it. Joined without normalising, so that ".." is taken by
        // the kernel from where the folder really lies.
        current = current.parent_path() / target;
    }
}

void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule) {
    replaceFile(path, std::as_bytes(std::span(data)), mode, rule);
}

void replaceFile(const std::filesystem::path& path, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule) {
    replaceWith(path, data, mode, rule, NewFileName::Unique);
}

void replaceFileUnderLock(const std::filesystem::path& path, std::span<const std::byte> data,
                          mode_t mode, FileModeRule rule) {
    replaceWith(path, data, mode, rule, NewFileName::UnderLock);
}

namespace {

void replaceWith(const std::filesystem::path& link, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule, NewFileName naming) {
    const std::filesystem::path path = followLinks(link);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throwFileError(EISDIR, "Не удалось заменить файл", path);
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

    // The folder is opened first so that every failure before the rename
    // leaves the old file untouched.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throwFileError(errno, "Не удалось открыть папку при сохранении файла", path);
    }

    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    std::string temporary;
    FileDescriptor file;
    if (naming == NewFileName::UnderLock) {
        // Under the caller's lock a file of this name can only be the leftover
        // of a writer that died before its rename.
        temporary = name + std::string(kLockedTemporarySuffix);
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        file = FileDescriptor(::openat(dir.get(), temporary.c_str(), kFlags, mode));
    }
    for (int attempt = 0; naming == NewFileName::Unique && attempt < 100 && !file; ++attempt) {
        temporary = temporaryName(name);
        file = FileDescriptor(::openat(dir.get(), temporary.c_str(), kFlags, mode));
        if (!file && errno != EEXIST) {
            break;
        }
    }
    if (!file) {
        throwFileError(errno, "Не удалось создать новый файл при сохранении файла", path);
    }

    const char* failedStep = nullptr;
    if (rule == FileModeRule::Exact && ::fchmod(file.get(), mode) != 0) {
        failedStep = "Не удалось задать права доступа при сохранении файла";
    } else if (!writeFully(file.get(), data)) {
        failedStep = "Не удалось записать данные при сохранении файла";
    } else if (::fsync(file.get()) != 0) {
        failedStep = "Не удалось сбросить данные на диск при сохранении файла";
    } else if (!file.close()) {
        failedStep = "Не удалось закрыть новый файл при сохранении файла";
    } else if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        failedStep = "Не удалось переименовать новый файл при сохранении файла";
    }
    if (failedStep != nullptr) {
        const int error = errno;
        file.close();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        throwFileError(error, failedStep, path);
    }

    // The new file is in place by now; a failure to flush the folder only
    // leaves the rename's durability to the file system, so it is not reported
    // as a save that did not happen.
    ::fsync(dir.get());
}

}  // namespace

}  // namespace textrel
