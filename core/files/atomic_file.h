#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/system/posix_file.h"

namespace textrel {

// How the replacement's permissions are set.
enum class FileModeRule {
    LessUmask,     // the given mode less the process's umask, as a newly created file
    Exact,         // the given mode as it is
    KeepExisting,  // the replaced file's mode; the given mode less the umask for a new file
};

// Replaces the file with the data so that the file is always either the old
// one or the new one, whole: the data goes to a new file in the same folder,
// is flushed to disk and renamed over the path, and then the folder is
// flushed. When a step fails the new file is removed, the old file stays as it
// was and FileError is thrown.
//
// The new file keeps the replaced file's owner and group, so that a save as
// root leaves another user's file theirs; where the owner or group cannot be
// given (a user saving another's file), nothing is replaced and FileError
// says why. A new file is the process's.
//
// A path that is a symbolic link stays a link: the file that followLinks()
// gives is replaced instead, and its refusals are the save's.
//
// A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless it
// is ignored; with SIGXFSZ ignored it is an EFBIG error like any other.
void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);
void replaceFile(const std::filesystem::path& path, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);

// replaceFile() for a caller that holds its own lock on the path, so that no other
// save of the path runs meanwhile: the new file then has the one name
// "<name>.tmp", and a new file that a writer killed before its rename left
// behind is removed by the next save rather than found by a search of the
// folder.
void replaceFileUnderLock(const std::filesystem::path& path, std::span<const std::byte> data,
                          mode_t mode, FileModeRule rule = FileModeRule::LessUmask);

// The file that a save, lock or read of the path means: the path itself, or,
// when it is a symbolic link, the end of its chain of links, a link's relative
// target counting from the link's folder. The end may be missing, as with a
// dangling link, and a save then creates it. Every data file of the user goes
// through here, so that one rule holds for all of them. Throws FileError,
// with the reason in its text:
// - for a link whose owner is neither the process's user nor the owner of the
//   folder it lies in (EACCES), the kernel's protected_symlinks rule: another
//   user's link would lead a save, as root anywhere, to their choice of file;
// - for a path or a chain that ends in anything but a regular file, such as a
//   device, a FIFO or a folder (EINVAL; EISDIR for a folder): its owner and
//   mode are no file's to take, and a save must not rename over it;
// - for a chain of more than 40 links (ELOOP) or a link that cannot be read.
std::filesystem::path followLinks(const std::filesystem::path& path);

}  // namespace textrel
