/*
 * Owns descriptors, repeats short reads and writes until they are whole, and turns errno into
 * exceptions with a readable text. The read functions end in one loop, which the offset switches
 * between read() and pread(). The throwing functions build their text first and hand it to
 * FileError together with the error code.
 */
#include "core/system/posix_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text/charset.h"
#include "core/text/translate.h"

namespace textrel {

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileDescriptor::close() {
    // Giving up the number first keeps the destructor from closing it a second time. An object
    // that holds nothing reports success.
    const int fd = release();
    // Linux frees the descriptor even when close() fails, so it is never retried.
    return fd < 0 || ::close(fd) == 0;
}

ssize_t readFully(int fd, char* buffer, std::size_t size) {
    return readFully(fd, std::as_writable_bytes(std::span(buffer, size)));
}

namespace {

// Reads at the offset, or at the file position when it is negative.
ssize_t readWhole(int fd, std::span<std::byte> buffer, off_t offset) {
    // Counts the bytes already placed. With pread() it also moves the offset, since the file
    // position stays put: after 30 bytes from offset 100 the next call reads at 130.
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::span<std::byte> rest = buffer.subspan(done);
        const ssize_t n =
            offset < 0 ? ::read(fd, rest.data(), rest.size())
                       : ::pread(fd, rest.data(), rest.size(), offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes read before the failure are not reported.
            return -1;
        }
        // End of the file, so the count may be short: a 10-byte buffer over a 6-byte file gives 6.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t readFully(int fd, std::span<std::byte> buffer) {
    return readWhole(fd, buffer, -1);
}

ssize_t readFullyAt(int fd, std::span<std::byte> buffer, off_t offset) {
    return readWhole(fd, buffer, offset);
}

bool writeFully(int fd, const char* data, std::size_t size) {
    return writeFully(fd, std::as_bytes(std::span(data, size)));
}

bool writeFully(int fd, std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A short write leaves the tail for the next turn: 8 bytes taken of 20 leave 12.
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::string fileFailureText(const char* what, const std::filesystem::path& path,
                            std::string_view reason) {
    // TRANSLATORS: %1 says what failed ("Could not open the file"), %2 is
    // the file, %3 why.
    return fill(_("%1 «%2»: %3"), {what, path.string(), reason});
}

std::string fileErrorText(int error, const char* what, const std::filesystem::path& path) {
    return fileFailureText(what, path, systemErrorText(error));
}

void throwFileError(int error, const char* what, const std::filesystem::path& path) {
    throw FileError(error, fileErrorText(error, what, path));
}

// The code still goes into the exception, though the text doesn't mention it.
void throwFileErrorBecause(int error, const char* what, const std::filesystem::path& path,
                           const std::string& reason) {
    throw FileError(error, fileFailureText(what, path, reason));
}

}  // namespace textrel
