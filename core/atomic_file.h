#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace textrel {

// How the replacement's permissions are set.
enum class FileModeRule {
    LessUmask,  // the given mode less the process's umask, as a newly created file
    Exact,      // the given mode as it is, to carry over the old file's permissions
};

// Replaces the file with the data so that the file is always either the old
// one or the new one, whole: the data goes to a new file in the same folder,
// is flushed to disk and renamed over the path, and then the folder is
// flushed. When a step fails the new file is removed, the old file stays as it
// was and std::system_error is thrown.
//
// A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless it
// is ignored; with SIGXFSZ ignored it is an EFBIG error like any other.
void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);

// Removes the new files that replaceFile() calls for the path left behind
// when their process died before the rename. Only safe while no other
// replaceFile() for the path can run, that is under the caller's own lock.
void removeLeftoverReplacements(const std::filesystem::path& path);

// An open file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    // Closes now and reports close()'s error through errno; false on error.
    bool close();

private:
    int m_fd = -1;
};

// Reads until the buffer is full or the end of the file; EINTR is retried.
// Returns the bytes read, or -1 with errno set when a read fails.
ssize_t readFully(int fd, char* buffer, std::size_t size);

// Writes all of the data; EINTR is retried. False with errno set on failure.
bool writeFully(int fd, const char* data, std::size_t size);

// Throws std::system_error for errno with the path in its text.
[[noreturn]] void throwFileError(int error, const char* what, const std::filesystem::path& path);

}  // namespace textrel
