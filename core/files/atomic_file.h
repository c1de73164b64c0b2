#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/data_place.h"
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
// is flushed to disk and renamed over the name, and then the folder is
// flushed. When a step fails the new file is removed, the old file stays as it
// was and FileError is thrown.
//
// The file is found by DataPlace's trust rule, and the file replaced must be
// one it trusts (UntrustedFileError otherwise): a link stays a link, and the
// file it leads to is replaced.
//
// The new file keeps the replaced file's owner and group, so that a save as
// root leaves another user's file theirs; where the owner or group cannot be
// given (a user saving another's file), nothing is replaced and FileError
// says why. With KeepExisting it keeps the replaced file's ACL as well, whose
// mask the mode's group bits would otherwise become. A new file is the
// process's.
//
// A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless it
// is ignored; with SIGXFSZ ignored it is an EFBIG error like any other.
void replaceFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);
void replaceFile(const std::filesystem::path& path, std::span<const std::byte> data, mode_t mode,
                 FileModeRule rule = FileModeRule::LessUmask);

// replaceFile() at a place, for a caller that holds its own lock on it
// (lockBeside()), so that no other save of the file runs meanwhile: the new
// file then has the one name "<name>.tmp", and a new file that a writer
// killed before its rename left behind is removed by the next save rather
// than found by a search of the folder.
void replaceFileUnderLock(const DataPlace& file, std::span<const std::byte> data, mode_t mode,
                          FileModeRule rule = FileModeRule::LessUmask);

}  // namespace textrel
