#pragma once

// What every data file of the user (the history, the address book) does
// around a change: the lock beside the file, and opening it for reading, each
// by the trust rule of DataPlace. With replaceFileUnderLock() a change reads:
//
//     const DataPlace file(path);
//     const FileDescriptor lock = lockBeside(file, wait);
//     const FileDescriptor in = openDataFile(file, DataFileUse::Change);
//     ... read `in` when it is open, build the new bytes ...
//     replaceFileUnderLock(file, bytes, 0600, FileModeRule::KeepExisting);

#include <chrono>
#include <filesystem>

#include "core/files/data_place.h"
#include "core/system/pause.h"
#include "core/system/posix_file.h"

namespace textrel {

// Takes the lock that writers of the file share: flock() on "<file>.lock"
// beside it, waited for at most `wait` in tries that do not block. The lock
// file is made 0600 (an older one of the user's with no other hard link is
// narrowed to it), since whoever can open it can hold it, and is left in
// place; made beside the file of the folder's owner (root in a user's
// folder), it is given to them, so that a lock made by root does not shut
// them out. A lock file that is a link is followed by DataPlace's rule, and
// is never narrowed; a lock the rule refuses throws UntrustedFileError. The
// file itself is replaced by renames, so a lock on it would not hold. The
// pauses between tries go through `pause` (the windows' keeps their events
// flowing), else they sleep; a pause that says the wait is given up ends it
// as if it ran out, with "ожидание прервано" as the reason (EINTR). Throws
// FileError.
FileDescriptor lockBeside(const DataPlace& file, std::chrono::milliseconds wait,
                          Pause* pause = nullptr);

enum class DataFileUse {
    Read,    // only to read, so a file without the write right still reads
    Change,  // to be replaced: the file's write right is asked for too
};

// Opens the file at the place for reading, never waiting on a FIFO and never
// following a link put in its place meanwhile. A missing file, or one in a
// folder that is not there, gives a descriptor that is not open. Throws
// UntrustedFileError for a file the rule refuses (checked on the descriptor,
// so a file put there since the place was found counts too), FileError for
// anything else: no right to it, not a regular file, or, for a change, no
// right to write it (a save replaces the file, so the kernel would not ask).
FileDescriptor openDataFile(const DataPlace& file, DataFileUse use);

// Throws UntrustedFileError when the rule refuses the file at the path or
// its lock, before anything is changed: a send asks so before its post, so
// that it stops before the message goes. Any other fault is left to the
// change itself.
void requireTrustedDataFile(const std::filesystem::path& path);

}  // namespace textrel
