#pragma once

// What every data file of the user (the history, the address book) does
// around a change: the lock beside the file, and opening it for reading. With
// followLinks() and replaceFileUnderLock() a change reads:
//
//     const std::filesystem::path file = followLinks(path);
//     const FileDescriptor lock = lockBeside(file, wait);
//     const FileDescriptor in = openDataFile(file, DataFileUse::Change);
//     ... read `in` when it is open, build the new bytes ...
//     replaceFileUnderLock(file, bytes, 0600, FileModeRule::KeepExisting);

#include <chrono>
#include <filesystem>

#include "core/system/pause.h"
#include "core/system/posix_file.h"

namespace textrel {

// Takes the lock that writers of the file share: flock() on "<file>.lock"
// beside it, waited for at most `wait` in tries that do not block. The lock
// file is made 0600 (an older one of the user's is narrowed to it), since
// whoever can open it can hold it, and is left in place; made beside another
// user's file, it is given to that file's owner, so that a lock made by root
// does not shut them out. A lock file that is a link is followed by
// followLinks()'s rule, and is never narrowed. The file itself is replaced by
// renames, so a lock on it would not hold. The pauses between tries go through
// `pause` (the windows' keeps their events flowing), else they sleep; a pause
// that says the wait is given up ends it as if it ran out, with "ожидание
// прервано" as the reason (EINTR). Throws FileError.
FileDescriptor lockBeside(const std::filesystem::path& file, std::chrono::milliseconds wait,
                          Pause* pause = nullptr);

enum class DataFileUse {
    Read,    // only to read, so a file without the write right still reads
    Change,  // to be replaced: the file's write right is asked for too
};

// Opens the file that followLinks() gave for reading, never waiting on a FIFO
// and never following a link put in its place meanwhile. A missing file gives
// a descriptor that is not open. Throws FileError for anything else: no right
// to it, not a regular file, or, for a change, no right to write it (a save
// replaces the file, so the kernel would not ask).
FileDescriptor openDataFile(const std::filesystem::path& file, DataFileUse use);

}  // namespace textrel
