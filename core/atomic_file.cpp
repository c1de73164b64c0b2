#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace textrel {

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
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
    const int fd = release();
    // Linux frees the descriptor even when close() fails, so it is never retried.
    return fd < 0 || ::close(fd) == 0;
}

ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void throwFileError(int error, const char* what, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(),
                            std::string(what) + " \"" + path.string() + "\"");
}

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

// Unique within the process by the counter and across processes by the pid;
// O_EXCL settles a clash with a file left behind by a crash.
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%.*s%ld-%u", static_cast<int>(kTemporaryMark.size()),
                  kTemporaryMark.data(), static_cast<long>(::getpid()), counter.fetch_add(1));
    return name + suffix;
}

}  // namespace

void removeLeftoverReplacements(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const std::string leftover = path.filename().string() + std::string(kTemporaryMark);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->path().filename().string().starts_with(leftover) && it->is_regular_file(ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throwFileError(EISDIR, "Cannot replace", path);
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

    // The folder is opened first so that every failure before the rename
    // leaves the old file untouched.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throwFileError(errno, "Cannot open the folder of", path);
    }

    std::string temporary;
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = temporaryName(name);
        file = FileDescriptor(
            ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!file && errno != EEXIST) {
            break;
        }
    }
    if (!file) {
        throwFileError(errno, "Cannot create a new file beside", path);
    }

    const char* failedStep = nullptr;
    if (rule == FileModeRule::Exact && ::fchmod(file.get(), mode) != 0) {
        failedStep = "Cannot set the permissions of the new file for";
    } else if (!writeFully(file.get(), data.data(), data.size())) {
        failedStep = "Cannot write the new file for";
    } else if (::fsync(file.get()) != 0) {
        failedStep = "Cannot flush the new file for";
    } else if (!file.close()) {
        failedStep = "Cannot close the new file for";
    } else if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        failedStep = "Cannot rename the new file over";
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

}  // namespace textrel
