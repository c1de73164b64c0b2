#include "core/files/atomic_file.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/xattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/system/system_library.h"
#include "core/text/translate.h"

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

void replaceWith(const DataPlace& place, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule, NewFileName naming);

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule) {
    replaceFile(path, std::as_bytes(std::span(data)), mode, rule);
}

void replaceFile(const std::filesystem::path& path, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule) {
    replaceWith(DataPlace(path), data, mode, rule, NewFileName::Unique);
}

void replaceFileUnderLock(const DataPlace& file, std::span<const std::byte> data, mode_t mode,
                          FileModeRule rule) {
    replaceWith(file, data, mode, rule, NewFileName::UnderLock);
}

namespace {

constexpr const char* kReplacing = N_("Не удалось заменить файл");

// libacl, loaded at the first file replaced that has an ACL of its own:
// linked, it was mapped at every start of either program, and most files
// have none.
struct LibAcl {
    decltype(acl_get_fd)* getFd = nullptr;
    decltype(acl_get_file)* getFile = nullptr;
    decltype(acl_equiv_mode)* equivMode = nullptr;
    decltype(acl_set_fd)* setFd = nullptr;
    decltype(acl_free)* free = nullptr;

    bool loaded() const {
        return getFd != nullptr && getFile != nullptr && equivMode != nullptr && setFd != nullptr &&
               free != nullptr;
    }
};

const LibAcl& libAcl() {
    static const LibAcl loaded = [] {
        void* library = openSystemLibrary(TEXTREL_ACL_SONAME);
        LibAcl acl;
        acl.getFd = systemFunction<decltype(acl_get_fd)>(library, "acl_get_fd");
        acl.getFile = systemFunction<decltype(acl_get_file)>(library, "acl_get_file");
        acl.equivMode = systemFunction<decltype(acl_equiv_mode)>(library, "acl_equiv_mode");
        acl.setFd = systemFunction<decltype(acl_set_fd)>(library, "acl_set_fd");
        acl.free = systemFunction<decltype(acl_free)>(library, "acl_free");
        return acl;
    }();
    return loaded;
}

struct AclFree {
    void operator()(std::remove_pointer_t<acl_t>* acl) const { libAcl().free(acl); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// What the save replaces: the file's stat and, when it says more than the
// mode does, its ACL.
struct Replaced {
    bool exists = false;
    struct stat st {};
    Acl acl;
};

Replaced replacedFile(int dir, const DataPlace& place, bool keepAcl) {
    Replaced old;
    const char* name = place.name().c_str();
    // Looked at without opening it, so that a device put there is not opened.
    const FileDescriptor file(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return old;
        }
        throwFileError(errno, _(kReplacing), place.path());
    }
    if (::fstat(file.get(), &old.st) != 0) {
        throwFileError(errno, _(kReplacing), place.path());
    }
    place.requireTrusted(old.st, _(kReplacing));
    old.exists = true;
    if (!keepAcl) {
        return old;
    }
    // Read through a descriptor of the file itself; one the user may not
    // read, through its name under /proc.
    constexpr const char* kReadingRights =
        N_("Не удалось прочитать права доступа при сохранении файла");
    const FileDescriptor readable(
        ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat again {};
    const bool byDescriptor = readable && ::fstat(readable.get(), &again) == 0 &&
                              again.st_dev == old.st.st_dev && again.st_ino == old.st.st_ino;
    const std::string byName = "/proc/self/fd/" + std::to_string(file.get());
    // A file without an ACL of its own has only its mode to keep, and needs
    // no libacl: its mode is what an ACL read from it would say.
    const ssize_t stored =
        byDescriptor ? ::fgetxattr(readable.get(), XATTR_NAME_POSIX_ACL_ACCESS, nullptr, 0)
                     : ::getxattr(byName.c_str(), XATTR_NAME_POSIX_ACL_ACCESS, nullptr, 0);
    if (stored < 0) {
        // A file system without ACLs has none to keep.
        if (errno != ENODATA && errno != ENOTSUP && errno != ENOSYS) {
            throwFileError(errno, _(kReadingRights), place.path());
        }
        return old;
    }
    // Without libacl the ACL cannot be kept, and the mode alone would hand
    // the owning group what the mask allows: the old file stays.
    const LibAcl& lib = libAcl();
    if (!lib.loaded()) {
        throwFileError(ENOSYS, _(kReadingRights), place.path());
    }
    acl_t acl =
        byDescriptor ? lib.getFd(readable.get()) : lib.getFile(byName.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        if (errno != ENOTSUP && errno != ENOSYS) {
            throwFileError(errno, _(kReadingRights), place.path());
        }
        return old;
    }
    old.acl.reset(acl);
    if (lib.equivMode(acl, nullptr) == 0) {
        old.acl.reset();  // the mode says it all
    }
    return old;
}

void replaceWith(const DataPlace& place, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule, NewFileName naming) {
    const std::filesystem::path& path = place.path();
    if (!place.reached()) {
        throwFileError(place.unreached(), _("Не удалось открыть папку при сохранении файла"), path);
    }
    const std::string& name = place.name();

    // The folder is opened first so that every failure before the rename
    // leaves the old file untouched.
    FileDescriptor dir(::openat(place.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throwFileError(errno, _("Не удалось открыть папку при сохранении файла"), path);
    }

    // Owner, group, mode and ACL come from the file replaced, which the rule
    // must trust as it is now.
    const Replaced old = replacedFile(dir.get(), place, rule == FileModeRule::KeepExisting);
    const bool replacing = old.exists;
    bool setMode = rule == FileModeRule::Exact;
    if (rule == FileModeRule::KeepExisting && replacing) {
        mode = old.st.st_mode & 07777;
        setMode = true;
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
        throwFileError(errno, _("Не удалось создать новый файл при сохранении файла"), path);
    }

    const char* failedStep = nullptr;
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) {
        failedStep = N_("Не удалось прочитать новый файл при сохранении файла");
    } else if (replacing && (made.st_uid != old.st.st_uid || made.st_gid != old.st.st_gid) &&
               ::fchown(file.get(), old.st.st_uid, old.st.st_gid) != 0) {
        // Such as a user saving another user's file in a shared folder: the
        // file would become theirs.
        failedStep = N_("Не удалось оставить файлу его владельца и группу при сохранении файла");
    } else if (setMode && ::fchmod(file.get(), mode) != 0) {
        failedStep = N_("Не удалось задать права доступа при сохранении файла");
    } else if (old.acl && libAcl().setFd(file.get(), old.acl.get()) != 0) {
        // After the mode, whose group bits would else become the ACL's mask.
        failedStep = N_("Не удалось задать права доступа при сохранении файла");
    } else if (!writeFully(file.get(), data)) {
        failedStep = N_("Не удалось записать данные при сохранении файла");
    } else if (::fsync(file.get()) != 0) {
        failedStep = N_("Не удалось сбросить данные на диск при сохранении файла");
    } else if (!file.close()) {
        failedStep = N_("Не удалось закрыть новый файл при сохранении файла");
    } else if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        failedStep = N_("Не удалось переименовать новый файл при сохранении файла");
    }
    if (failedStep != nullptr) {
        const int error = errno;
        file.close();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        throwFileError(error, _(failedStep), path);
    }

    // The new file is in place by now; a failure to flush the folder only
    // leaves the rename's durability to the file system, so it is not reported
    // as a save that did not happen.
    ::fsync(dir.get());
}

}  // namespace

}  // namespace textrel
