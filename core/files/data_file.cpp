#include "core/files/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files/atomic_file.h"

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
            throwFileError(errno, "Не удалось заблокировать файл", lockPath);
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ms) {
            throwFileError(EWOULDBLOCK, "Не удалось дождаться блокировки файла", lockPath);
        }
        if (pauses.givenUp()) {
            throwFileErrorBecause(EINTR, "Не удалось дождаться блокировки файла", lockPath,
                                  "ожидание прервано");
        }
        pauses.pauseUntil(std::chrono::steady_clock::now() +
                          std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(50ms));
    }
}

void requireRegular(int fd, const std::filesystem::path& path, const char* what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwFileError(errno, what, path);
    }
    if (!S_ISREG(st.st_mode)) {
        throwFileErrorBecause(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, what, path,
                              "это не обычный файл");
    }
}

}  // namespace

FileDescriptor lockBeside(const std::filesystem::path& file, std::chrono::milliseconds wait,
                          Pause* pause) {
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    const std::filesystem::path lockFile = followLinks(lockPath);
    const bool linked = lockFile != lockPath;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600));
    if (lock) {
        // Best effort: a user cannot give a file away, and needs not to.
        struct stat owner {};
        if (::lstat(file.c_str(), &owner) == 0 && S_ISREG(owner.st_mode) &&
            owner.st_uid != ::geteuid()) {
            [[maybe_unused]] const int given = ::fchown(lock.get(), owner.st_uid, owner.st_gid);
        }
    } else if (errno == EEXIST) {
        lock = FileDescriptor(::open(lockFile.c_str(), O_RDWR | kFlags));
        if (!lock && errno == EACCES) {
            // Another user's lock file: a read-only descriptor locks as well.
            lock = FileDescriptor(::open(lockFile.c_str(), O_RDONLY | kFlags));
        }
        if (!lock) {
            throwFileError(errno, "Не удалось открыть файл блокировки", lockPath);
        }
        requireRegular(lock.get(), lockPath, "Не удалось открыть файл блокировки");
        // Older lock files took the history's mode, often 0644. What a link
        // leads to is some other file of the user's, and keeps its mode.
        struct stat st {};
        if (!linked && ::fstat(lock.get(), &st) == 0 && st.st_uid == ::geteuid() &&
            (st.st_mode & 0077) != 0) {
            ::fchmod(lock.get(), st.st_mode & 0700);
        }
    } else {
        // Such as a folder without the write right: EACCES, the real cause.
        throwFileError(errno, "Не удалось создать файл блокировки", lockPath);
    }
    SleepingPause sleeping;
    waitForLock(lock.get(), lockPath, wait, pause != nullptr ? *pause : sleeping);
    return lock;
}

FileDescriptor openDataFile(const std::filesystem::path& file, DataFileUse use) {
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the open.
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) {
        if (errno == ENOENT) {
            return in;
        }
        throwFileError(errno, "Не удалось открыть файл", file);
    }
    requireRegular(in.get(), file, "Не удалось прочитать файл");
    // The file is replaced, not written in place, so its write right has to
    // be asked for: a write-protected file stays.
    if (use == DataFileUse::Change && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        throwFileError(errno, "Не удалось записать файл", file);
    }
    return in;
}

}  // namespace textrel
