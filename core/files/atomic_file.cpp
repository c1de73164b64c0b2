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

// The kernel's protected_symlinks rule, in every folder rather than only in
// sticky ones: a link is followed when the process's user or the folder's
// owner made it.
void requireTrustedLink(const std::filesystem::path& link, const struct stat& st) {
    if (st.st_uid == ::geteuid()) {
        return;
    }
    const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) == 0 && dir.st_uid == st.st_uid) {
        return;
    }
    throwFileErrorBecause(EACCES, "Не удалось пройти по ссылке", link,
                          "её владелец — не вы и не владелец папки, в которой она лежит");
}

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
        if (S_ISREG(st.st_mode)) {
            return current;
        }
        if (!S_ISLNK(st.st_mode)) {
            const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            if (links == 0) {
                throwFileErrorBecause(error, "Не удалось открыть файл", path,
                                      "это не обычный файл");
            }
            throwFileErrorBecause(error, "Не удалось пройти по ссылке", path,
                                  "она ведёт не на обычный файл, а на «" + current.string() + "»");
        }
        if (links == kMaxLinks) {
            throwFileError(ELOOP, "Не удалось пройти по ссылке", path);
        }
        requireTrustedLink(current, st);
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

    // Owner, group and mode come from the file replaced, which followLinks()
    // found regular or missing.
    struct stat old {};
    bool replacing = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            throwFileErrorBecause(S_ISDIR(old.st_mode) ? EISDIR : EINVAL,
                                  "Не удалось заменить файл", path, "это не обычный файл");
        }
        replacing = true;
    }  // else missing, or a folder that the steps below report
    bool setMode = rule == FileModeRule::Exact;
    if (rule == FileModeRule::KeepExisting && replacing) {
        mode = old.st_mode & 07777;
        setMode = true;
    }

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
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) {
        failedStep = "Не удалось прочитать новый файл при сохранении файла";
    } else if (replacing && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
               ::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
        // Such as a user saving another user's file in a shared folder: the
        // file would become theirs.
        failedStep = "Не удалось оставить файлу его владельца и группу при сохранении файла";
    } else if (setMode && ::fchmod(file.get(), mode) != 0) {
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
