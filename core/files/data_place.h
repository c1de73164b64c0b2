#pragma once

// The one rule by which every data file of the user (the history, the address
// book, the proxy record, the user's gateways.conf, and the lock beside each)
// is found and trusted, as git's safe.directory and the kernel's
// protected_symlinks, protected_hardlinks and protected_regular rules have
// it:
// - the path is walked part by part from descriptors (openat with O_PATH and
//   O_NOFOLLOW), so that no part is looked up twice; a link is followed only
//   when it is the process user's, or root's in a folder that no one else may
//   write, and only in a folder of the user's or root's: in another user's
//   folder no link is followed at all;
// - a user other than root keeps nothing in a folder of another user (root's
//   folders, such as /tmp, count as the system's, not as another user's);
// - a file that is neither the process user's, nor root's, nor its folder
//   owner's is not used: in a shared folder anyone may have put it there;
// - outside the user's own folder a file with other hard links is not used,
//   so that nothing is written through a link another user made.
// Root may so work in another user's folder on that user's files, and leaves
// them theirs (replaceFile(), lockBeside()).

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/system/posix_file.h"

namespace textrel {

// A data file, its lock, a link or a folder that the rule refuses, EACCES.
// what() names it, its owner and what to do.
class UntrustedFileError : public FileError {
public:
    UntrustedFileError(const char* what, const std::filesystem::path& path,
                       const std::string& reason);
};

// The owner as the texts name them: "пользователь bob", "пользователь с
// номером 4242" for a uid without a name, "root".
std::string ownerText(uid_t uid);

// Where a data file lies: its folder, held open, and its name in that folder.
class DataPlace {
public:
    // The path, relative to the current folder unless absolute. Throws
    // UntrustedFileError for what the rule refuses on the way, FileError for a
    // loop of links (ELOOP), a link that cannot be read, or a file there that
    // is not a regular one (EINVAL, EISDIR for a folder): its owner and mode
    // are no data file's. A folder of the path that is not there, is no
    // folder or may not be searched gives a place that is not reached, with
    // the reason (unreached()), for each use to tell in its own words.
    explicit DataPlace(const std::filesystem::path& path);

    // The place of the path's last part itself, not followed if it is a link
    // and whatever it is; the folders on the way are walked by the rule.
    static DataPlace itself(const std::filesystem::path& path);

    // The place of "<name><suffix>" beside the file (its lock), found by the
    // same rule: a link there is followed as the file's would be.
    DataPlace beside(std::string_view suffix) const;

    // False when a folder of the path cannot be reached: the file then is
    // not there either, and cannot be made. unreached() says why, as errno:
    // ENOENT, ENOTDIR, EACCES.
    bool reached() const { return static_cast<bool>(m_folder); }
    int unreached() const { return m_unreached; }
    // An O_PATH descriptor of the folder, when reached.
    int folder() const { return m_folder.get(); }
    const std::string& name() const { return m_name; }
    // As the texts name the file: the path given or, past a link, the link's
    // folder joined with its target.
    const std::filesystem::path& path() const { return m_path; }
    uid_t folderOwner() const { return m_folderOwner; }
    // A link was followed to the place.
    bool linked() const { return m_linked; }
    // Nothing is there, and the part missing came from a link's target: a
    // link the user made to nothing.
    bool dangling() const { return m_dangling; }

    // What lies at the name now, not following a link: nothing (nullopt), or a
    // regular file the rule trusts. Throws as the constructor does.
    std::optional<struct stat> look() const;
    // Throws unless the file of the descriptor's stat, found at the place, is
    // one the rule lets the process use: UntrustedFileError for another
    // user's, FileError for one that is not a regular file (`what` leads the
    // text).
    void requireTrusted(const struct stat& file, const char* what) const;

    DataPlace(DataPlace&&) noexcept = default;
    DataPlace& operator=(DataPlace&&) noexcept = default;

private:
    DataPlace() = default;
    friend class PlaceWalk;

    FileDescriptor m_folder;
    uid_t m_folderOwner = 0;
    std::string m_name;
    std::filesystem::path m_path;
    bool m_linked = false;
    bool m_dangling = false;
    int m_unreached = 0;
};

}  // namespace textrel
