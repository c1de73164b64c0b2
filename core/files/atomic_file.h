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

// replaceFile() for a caller that holds its own lock on the path, so that no other
// save of the path runs meanwhile: the new file then has the one name
// "<name>.tmp", and a new file that a writer killed before its rename left
// behind is removed by the next save rather than found by a search of the
// folder.
void replaceFileUnderLock(const std::filesystem::path& path, std::span<const std::byte> data,
                          mode_t mode, FileModeRule rule = FileModeRule::LessUmask);

// The file that a save of the path replaces: the path itself, or, when it is
// a symbolic link, the end of its chain of links, a link's relative target
// counting from the link's folder. The end may be missing, as with a dangling
// link, and the save then creates it. A chain that ends in anything but a
// regular file (a device, a FIFO, a folder) is not followed, so that a save
// never renames a file over, say, /dev/null: the path itself is returned.
// Throws FileError for a chain of more than 40 links (ELOOP) or a link that
// cannot be read.
std::filesystem::path followLinks(const std::filesystem::path& path);

}  // namespace textrel
