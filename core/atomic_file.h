#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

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
// was and FileError is thrown.
//
// A path that is a symbolic link stays a link: the file that followLinks()
// gives is replaced instead.
//
// A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless it
// is ignored; with SIGXFSZ ignored it is an EFBIG error like any other.
void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);
void replaceFile(const std::filesystem::path& path, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);

// The file that a save of the path replaces: the path itself, or, when it is
// a symbolic link, the end of its chain of links, a link's relative target
// counting from the link's folder. The end may be missing, as with a dangling
// link, and the save then creates it. A chain that ends in anything but a
// regular file (a device, a FIFO, a folder) is not followed, so that a save
// never renames a file over, say, /dev/null: the path itself is returned.
// Throws FileError for a chain of more than 40 links (ELOOP) or a link that
// cannot be read.
std::filesystem::path followLinks(const std::filesystem::path& path);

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
ssize_t readFully(int fd, std::span<std::byte> buffer);

// Writes all of the data; EINTR is retried. False with errno set on failure.
bool writeFully(int fd, const char* data, std::size_t size);
bool writeFully(int fd, std::span<const std::byte> data);

// A failed file operation: errno as its code, and as its text what failed,
// for the user: Russian in UTF-8, the system's reason in the user's language.
class FileError : public std::system_error {
public:
    FileError(int error, const std::string& text)
        : std::system_error(error, std::generic_category()), m_text(text) {}
    const char* what() const noexcept override { return m_text.what(); }

private:
    std::runtime_error m_text;  // copied without throwing, as an exception must be
};

// The text of a failure of the file, such as "Не удалось открыть файл
// «proxy.ini»: Отказано в доступе": what failed, the path, and strerror()
// under the current locale, converted to UTF-8.
std::string fileErrorText(int error, const char* what, const std::filesystem::path& path);

// Throws FileError with fileErrorText().
[[noreturn]] void throwFileError(int error, const char* what, const std::filesystem::path& path);

}  // namespace textrel
