#pragma once

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace textrel::test {

// A length-prefixed text field of the data files, built here independently of
// the code under test: the length byte, the text, zeros up to the capacity.
inline std::string lengthPrefixed(std::string_view text, std::size_t capacity) {
    std::string bytes(1 + capacity, '\0');
    bytes[0] = static_cast<char>(text.size());
    bytes.replace(1, text.size(), text);
    return bytes;
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends, so that no test touches the current directory.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "textrel-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

    // The names of the files in the folder, sorted, as one text such as "a b".
    std::string listing() const {
        std::string names;
        std::vector<std::string> sorted;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            sorted.push_back(entry.path().filename().string());
        }
        std::sort(sorted.begin(), sorted.end());
        for (const auto& name : sorted) {
            names += names.empty() ? name : " " + name;
        }
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Starts the body in a forked child, for limits, identities and signal
// settings that must not touch the test process, or to run beside another.
// The child's exit status is the body's result, or 99 when it throws.
inline pid_t startChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (child == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return child;
}

// The child's exit status, or 128 plus the signal's number when a signal ended it.
inline int waitChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int runInChild(const std::function<int()>& body) {
    return waitChild(startChild(body));
}

// A stand-in for /dev/null in a scratch folder: a character device with its
// numbers where the test may make one (root), else a FIFO, which is no
// regular file either. Its mode is 0666, as the real one's.
inline void makeDeviceStandIn(const std::filesystem::path& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 &&
        ::mkfifo(path.c_str(), 0666) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
    }
    ::chmod(path.c_str(), 0666);
}

// A uid and gid that no one on the machine uses, for files that are another
// user's; giving a file to them takes root.
inline constexpr uid_t kOtherUser = 4242;
inline constexpr gid_t kOtherGroup = 4243;

// Gives up root for the other user, in a child.
inline bool becomeOtherUser() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0;
}

// A user who is neither the test's nor kOtherUser: one whom kOtherUser's
// files and links are another user's, for a run as a user other than root.
inline constexpr uid_t kThirdUser = 4244;
inline constexpr gid_t kThirdGroup = 4245;

// Gives up root for the user for good, in a child: real, effective and saved
// ids alike.
inline bool becomeUser(uid_t uid, gid_t gid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Root may open any file, so a check of rights runs in a child that gives up
// root for nobody; false when it cannot.
inline bool becomeOrdinaryUser() {
    if (::geteuid() != 0) {
        return true;
    }
    const gid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

}  // namespace textrel::test
