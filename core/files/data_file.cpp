#include "core/files/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text/translate.h"

namespace textrel {

namespace {

// Tries without blocking, with growing pauses, so that a process that keeps
// the lock (a hung copy of the program, or anyone else who can open the lock
// file) holds up a change only until the wait is over, not for good. A pause
// that ran long (a modal window's loop) is followed by one more try, and so is
// one that the caller gave up during: a lock let go by then is still taken.
void waitForLock(int fd, const std::filesystem::path& lockPath, std::chrono::milliseconds wait,
                 Pause& pauses) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause = 1ms;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            throwFileError(errno, _("Не удалось заблокировать файл"), lockPath);
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ms) {
            throwFileError(EWOULDBLOCK, _("Не удалось дождаться блокировки файла"), lockPath);
        }
        if (pauses.givenUp()) {
            throwFileErrorBecause(EINTR, _("Не удалось дождаться блокировки файла"), lockPath,
                                  _("ожидание прервано"));
        }
        pauses.pauseUntil(std::chrono::steady_clock::now() +
                          std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(50ms));
    }
}

}  // namespace

FileDescriptor lockBeside(const DataPlace& file, std::chrono::milliseconds wait, Pause* pause) {
    const DataPlace lockPlace = file.beside(".lock");
    const std::filesystem::path& lockPath = lockPlace.path();
    if (!lockPlace.reached()) {
        throwFileError(lockPlace.unreached(), _("Не удалось создать файл блокировки"), lockPath);
    }
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int folder = lockPlace.folder();
    const char* name = lockPlace.name().c_str();
    FileDescriptor lock(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600));
    if (lock) {
        // Best effort: a user cannot give a file away, and needs not to. Only
        // the folder owner's file is another's that the rule lets be used.
        struct stat owner {};
        if (file.reached() &&
            ::fstatat(file.folder(), file.name().c_str(), &owner, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(owner.st_mode) && owner.st_uid != ::geteuid() &&
            owner.st_uid == file.folderOwner()) {
            [[maybe_unused]] const int given = ::fchown(lock.get(), owner.st_uid, owner.st_gid);
        }
    } else if (errno == EEXIST) {
        lock = FileDescriptor(::openat(folder, name, O_RDWR | kFlags));
        if (!lock && errno == EACCES) {
            // Another user's lock file: a read-only descriptor locks as well.
            lock = FileDescriptor(::openat(folder, name, O_RDONLY | kFlags));
        }
        if (!lock) {
            throwFileError(errno, _("Не удалось открыть файл блокировки"), lockPath);
        }
        struct stat st {};
        if (::fstat(lock.get(), &st) != 0) {
            throwFileError(errno, _("Не удалось открыть файл блокировки"), lockPath);
        }
        lockPlace.requireTrusted(st, _("Не удалось открыть файл блокировки"));
        // Older lock files took the history's mode, often 0644. What a link
        // leads to, or a file with another name, is some other file of the
        // user's, and keeps its mode.
        if (!lockPlace.linked() && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
            (st.st_mode & 0077) != 0) {
            ::fchmod(lock.get(), st.st_mode & 0700);
        }
    } else {
        // Such as a folder without the write right: EACCES, the real cause.
        throwFileError(errno, _("Не удалось создать файл блокировки"), lockPath);
    }
    SleepingPause sleeping;
    waitForLock(lock.get(), lockPath, wait, pause != nullptr ? *pause : sleeping);
    return lock;
}

FileDescriptor openDataFile(const DataPlace& file, DataFileUse use) {
    if (!file.reached()) {
        if (file.unreached() == ENOENT) {
            return {};
        }
        throwFileError(file.unreached(), _("Не удалось открыть файл"), file.path());
    }
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the open.
    FileDescriptor in(::openat(file.folder(), file.name().c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) {
        if (errno == ENOENT) {
            return in;
        }
        throwFileError(errno, _("Не удалось открыть файл"), file.path());
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        throwFileError(errno, _("Не удалось прочитать файл"), file.path());
    }
    file.requireTrusted(st, _("Не удалось прочитать файл"));
    // The file is replaced, not written in place, so its write right has to
    // be asked for: a write-protected file stays.
    if (use == DataFileUse::Change &&
        ::faccessat(file.folder(), file.name().c_str(), W_OK, AT_EACCESS) != 0) {
        throwFileError(errno, _("Не удалось записать файл"), file.path());
    }
    return in;
}

void requireTrustedDataFile(const std::filesystem::path& path) {
    try {
        const DataPlace file(path);
        file.look();
        file.beside(".lock").look();
    } catch (const UntrustedFileError&) {
        throw;
    } catch (const std::system_error&) {
        // Not the rule's: the change reports it as it happens.
    }
}

}  // namespace textrel
