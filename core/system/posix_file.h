#pragma once

// Descriptors, whole reads and writes, and file errors for the user, over
// POSIX calls.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

namespace textrel {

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
// The same from the given offset, leaving the file position as it is.
ssize_t readFullyAt(int fd, std::span<std::byte> buffer, off_t offset);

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
// «proxy.ini»: Отказано в доступе": what failed (in the user's language: the
// caller's _()), the path, and strerror() under the current locale, converted
// to UTF-8.
std::string fileErrorText(int error, const char* what, const std::filesystem::path& path);

// The same with a reason of the caller's.
std::string fileFailureText(const char* what, const std::filesystem::path& path,
                            std::string_view reason);

// Throws FileError with fileErrorText().
[[noreturn]] void throwFileError(int error, const char* what, const std::filesystem::path& path);

// The same with a reason of the program's own in place of the system's, for a
// refusal that no call returned, such as "это не обычный файл".
[[noreturn]] void throwFileErrorBecause(int error, const char* what,
                                        const std::filesystem::path& path,
                                        const std::string& reason);

}  // namespace textrel
