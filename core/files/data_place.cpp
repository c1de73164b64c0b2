/*
 * Turns a path into an open folder descriptor and a name in that folder, and decides by owner,
 * mode and link count whether what lies there may be used. The path is split into a queue of
 * parts; the walk takes them from the front, moves one folder descriptor along, and puts the
 * target of a followed link back at the front. A part is judged by the stat of its own descriptor,
 * so the check and the next step concern the same object. The result either holds its folder or
 * carries the errno that stopped the walk, while refusals are thrown.
 */
#include "core/files/data_place.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "core/text/translate.h"

namespace textrel {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// One part of a path still to walk; `fromLink` when a link's target gave it.
struct Part {
    std::string name;
    bool fromLink = false;
};

// Puts the parts of the text before the rest. A final slash names a folder,
// as a final "." does.
void pushParts(std::deque<Part>& rest, std::string_view text, bool fromLink) {
    std::vector<Part> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            slash = text.size();
        }
        // Empty parts are dropped, so a leading or doubled slash adds nothing: "a//b/" gives "a",
        // "b" and, from the check below, ".". A leading slash therefore has to be noticed by the
        // caller.
        if (slash > start) {
            parts.push_back({std::string(text.substr(start, slash - start)), fromLink});
        }
        start = slash + 1;
    }
    if (!text.empty() && text.back() == '/') {
        parts.push_back({".", fromLink});
    }
    // In front and in order, so that a link's target is walked before what followed the link: with
    // "f" still to go, a target "x/y" makes the queue "x", "y", "f".
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// The stat is taken from the descriptor beside it, and the two must change together: the owner and
// mode in it decide what may be used in that folder.
struct Folder {
    FileDescriptor fd;  // O_PATH
    struct stat st {};
};

Folder openFolder(int at, const char* name, const std::filesystem::path& shown) {
    Folder folder{FileDescriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC)), {}};
    if (!folder.fd || ::fstat(folder.fd.get(), &folder.st) != 0) {
        throwFileError(errno, _("Не удалось открыть файл"), shown);
    }
    return folder;
}

// The sticky bit makes no difference here: a folder of mode 1777 counts as one that others may
// write, since 01777 & 0022 is not zero.
bool othersMayWrite(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A link is followed only where no one but the user and root can have put
// it: the user's own, or root's in a folder that no one else may write, and
// never in another user's folder, where the owner could put any of them.
void requireTrustedLink(const std::filesystem::path& link, const struct stat& st,
                        const struct stat& folder) {
    const char* what = _("Не удалось пройти по ссылке");
    const uid_t self = ::geteuid();
    // The folder is judged before the link's owner, so that even the user's own link is refused in
    // another user's folder. This holds for root too: with uid 0, a folder of uid 1000 ends here.
    if (folder.st_uid != self && folder.st_uid != 0) {
        throw UntrustedFileError(
            what, link,
            fill(_("она лежит в папке, владелец которой — %1, а в чужой папке Textrel не проходит "
                   "по ссылкам; укажите путь без неё"),
                 {ownerText(folder.st_uid)}));
    }
    // The user's own link passes even in a root folder that others may write, such as /tmp; root's
    // link there does not.
    if (st.st_uid == self || (st.st_uid == 0 && !othersMayWrite(folder))) {
        return;
    }
    if (st.st_uid == 0) {
        throw UntrustedFileError(what, link,
                                 _("это ссылка пользователя root, но папку, в которой она лежит, "
                                   "могут менять и другие; укажите путь без неё"));
    }
    throw UntrustedFileError(what, link,
                             fill(_("её владелец — %1, а Textrel проходит только по вашим ссылкам; "
                                    "замените её своей или укажите путь без неё"),
                                  {ownerText(st.st_uid)}));
}

// A user other than root keeps nothing in another user's folder: its owner
// could read, replace or link whatever lies there. Root's folders are the
// system's, such as /tmp.
void requireUsersFolder(const std::filesystem::path& file, const struct stat& folder) {
    const uid_t self = ::geteuid();
    // Root is let through, and so has to rely on the owner and hard link checks of
    // requireTrusted().
    if (self == 0 || folder.st_uid == self || folder.st_uid == 0) {
        return;
    }
    throw UntrustedFileError(_("Не удалось открыть файл"), file,
                             fill(_("он лежит в папке, владелец которой — %1, а в чужой папке "
                                    "Textrel ваших данных не держит; выберите свою папку"),
                                  {ownerText(folder.st_uid)}));
}

std::string readLinkAt(int link, const std::filesystem::path& shown) {
    std::string target(PATH_MAX, '\0');
    // The empty name makes readlinkat() read the link that the descriptor holds, the one whose
    // owner was checked, even if the name has been given to another link since.
    const ssize_t size = ::readlinkat(link, "", target.data(), target.size());
    // readlinkat() cuts a long target without an error and adds no end mark, so a completely
    // filled buffer may hold only part of the target and is refused.
    if (size < 0 || size == static_cast<ssize_t>(target.size())) {
        throwFileError(size < 0 ? errno : ENAMETOOLONG, _("Не удалось прочитать ссылку"), shown);
    }
    target.resize(static_cast<std::size_t>(size));
    return target;
}

}  // namespace

UntrustedFileError::UntrustedFileError(const char* what, const std::filesystem::path& path,
                                       const std::string& reason)
    : FileError(EACCES, fileFailureText(what, path, reason)) {}

std::string ownerText(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // The name found points into `buffer`, so the text has to be built before this function
    // returns. An entry too big for the buffer makes the call fail, and the uid is shown instead.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0') {
        return fill(_("пользователь %1"), {found->pw_name});
    }
    return fill(_("пользователь с uid %1"), {std::to_string(uid)});
}

// Walks the parts from a folder, following the links the rule trusts, to the
// folder of the last part.
class PlaceWalk {
public:
    // `itself`: the last part is taken as it is, not looked at.
    explicit PlaceWalk(std::filesystem::path given, bool itself = false)
        : m_given(std::move(given)), m_itself(itself) {}

    DataPlace run(Folder folder, std::filesystem::path shown, std::deque<Part> rest) {
        int links = 0;
        DataPlace place;
        while (!rest.empty()) {
            const Part part = std::move(rest.front());
            rest.pop_front();
            // Decided before a link's target is queued. A link at the end of the path is thus the
            // last part itself, and its own folder is checked below; the last part of its target
            // is then checked again in the folder where it lies.
            const bool last = rest.empty();
            const std::filesystem::path here = shown / part.name;
            if (last) {
                requireUsersFolder(here, folder.st);
            }
            if (last && m_itself) {
                settle(place, std::move(folder), part.name, here);
                return place;
            }
            if (part.name == "." || part.name == "..") {
                // Reached by a path such as "dir/", whose final slash became ".": it names a
                // folder, never a file.
                if (last) {
                    refuseKind(EISDIR, here, place.m_linked);
                }
                if (part.name == "..") {
                    // Opened from the held descriptor, so after a link to a folder it gives the
                    // parent of the real folder, not the folder that held the link.
                    folder = openFolder(folder.fd.get(), "..", m_given);
                }
                shown = here;
                continue;
            }
            // O_PATH with O_NOFOLLOW opens a link itself instead of its target, needs no read
            // right on the file, and does not wait on a FIFO.
            FileDescriptor fd(
                ::openat(folder.fd.get(), part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!fd) {
                // Nothing there: the file is made there, or, past a missing
                // folder, cannot be.
                if (last && errno == ENOENT) {
                    place.m_dangling = part.fromLink;
                    // A missing last part still gives a reached place, as the folder is there and
                    // the file can be made in it. Any other error, or a missing folder earlier on,
                    // gives an unreached one.
                    settle(place, std::move(folder), part.name, here);
                    return place;
                }
                return unreached(std::move(place), errno, last ? here : m_given, part.fromLink);
            }
            if (::fstat(fd.get(), &st) != 0) {
                throwFileError(errno, _("Не удалось открыть файл"), m_given);
            }
            if (S_ISLNK(st.st_mode)) {
                // Has to come before the target is read or queued, as nothing later asks who made
                // the link.
                requireTrustedLink(here, st, folder.st);
                // The count runs over the whole walk, so that links leading to each other end it:
                // 40 are followed, the 41st throws.
                if (++links > kMaxLinks) {
                    throwFileError(ELOOP, _("Не удалось пройти по ссылке"), m_given);
                }
                const std::string target = readLinkAt(fd.get(), here);
                if (target.empty()) {
                    throwFileError(ENOENT, _("Не удалось пройти по ссылке"), m_given);
                }
                // Stays set for the rest of the walk, so a link to a folder in the middle of the
                // path counts as well as one at its end.
                place.m_linked = true;
                // A relative target counts from the link's folder, an
                // absolute one from the root. Joined without normalising, so
                // that ".." is taken from where the folder really lies.
                if (target.starts_with('/')) {
                    folder = openFolder(AT_FDCWD, "/", m_given);
                    shown = "/";
                }
                pushParts(rest, target, true);
                continue;
            }
            if (S_ISDIR(st.st_mode) && !last) {
                // The stat moves along with the descriptor, so the next part is judged by the
                // owner and mode of the folder just entered.
                folder.fd = std::move(fd);
                folder.st = st;
                shown = here;
                continue;
            }
            if (!last) {
                return unreached(std::move(place), ENOTDIR, m_given, false);
            }
            if (!S_ISREG(st.st_mode)) {
                refuseKind(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, here, place.m_linked);
            }
            // Must come before the check, which reads the folder's owner and the path from the
            // place.
            settle(place, std::move(folder), part.name, here);
            place.requireTrusted(st, _("Не удалось открыть файл"));
            return place;
        }
        return unreached(std::move(place), ENOENT, m_given, false);  // an empty path
    }

private:
    static DataPlace unreached(DataPlace place, int error, const std::filesystem::path& shown,
                               bool fromLink) {
        place.m_unreached = error;
        // Only a missing part of the link's own target counts. If "a" leads to an existing folder
        // and "a/f" lacks "f", that part came from the given path and the place is not dangling.
        place.m_dangling = error == ENOENT && fromLink;
        // m_folder is left unopened, which is what makes reached() false.
        place.m_path = shown;
        return place;
    }

    static void settle(DataPlace& place, Folder folder, const std::string& name,
                       const std::filesystem::path& shown) {
        place.m_folderOwner = folder.st.st_uid;
        place.m_folder = std::move(folder.fd);
        place.m_name = name;
        place.m_path = shown;
    }

    // Its owner and mode are no data file's, and a save must not rename over
    // it.
    [[noreturn]] void refuseKind(int error, const std::filesystem::path& reached,
                                 bool linked) const {
        if (!linked && error == EISDIR) {
            throwFileError(error, _("Не удалось открыть файл"), m_given);
        }
        if (!linked) {
            throwFileErrorBecause(error, _("Не удалось открыть файл"), m_given,
                                  _("это не обычный файл"));
        }
        // Past a link the given path alone would not show what was found, so the text names the
        // path reached too.
        throwFileErrorBecause(
            error, _("Не удалось пройти по ссылке"), m_given,
            fill(_("она ведёт не на обычный файл, а на «%1»"), {reached.string()}));
    }

    std::filesystem::path m_given;
    bool m_itself;
};

namespace {

DataPlace walkFromStart(const std::filesystem::path& path, bool itself) {
    std::deque<Part> rest;
    pushParts(rest, path.native(), false);
    const bool absolute = path.native().starts_with('/');
    // A relative path starts with an empty shown path, so that the texts keep it relative: ""
    // joined with "a" is "a", not "./a".
    Folder start = openFolder(AT_FDCWD, absolute ? "/" : ".", path);
    return PlaceWalk(path, itself).run(std::move(start), absolute ? "/" : "", std::move(rest));
}

}  // namespace

DataPlace::DataPlace(const std::filesystem::path& path) {
    *this = walkFromStart(path, false);
}

DataPlace DataPlace::itself(const std::filesystem::path& path) {
    return walkFromStart(path, true);
}

DataPlace DataPlace::beside(std::string_view suffix) const {
    std::filesystem::path given = m_path;
    // Appended to the last name without a slash: "d/h.dat" with ".lock" becomes "d/h.dat.lock".
    given += suffix;
    if (!reached()) {
        DataPlace place;
        place.m_path = given;
        place.m_unreached = m_unreached;
        return place;
    }
    std::deque<Part> rest;
    rest.push_back({m_name + std::string(suffix), false});
    // Walks one part from the folder already held, so the new place stays in that folder even if
    // the path leads elsewhere by now. Opening "." gives it a descriptor of its own and a fresh
    // stat of the folder. Its linked() tells only of a link at the new name, not of those followed
    // to this file.
    return PlaceWalk(given).run(openFolder(m_folder.get(), ".", given), m_path.parent_path(),
                                std::move(rest));
}

std::optional<struct stat> DataPlace::look() const {
    // A place that was not reached gives the same answer as a missing file; a caller that needs
    // the reason asks unreached().
    if (!reached()) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstatat(m_folder.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwFileError(errno, _("Не удалось открыть файл"), m_path);
    }
    if (S_ISLNK(st.st_mode)) {
        // Put in the file's place since it was found.
        throwFileError(ELOOP, _("Не удалось открыть файл"), m_path);
    }
    requireTrusted(st, _("Не удалось открыть файл"));
    return st;
}

void DataPlace::requireTrusted(const struct stat& file, const char* what) const {
    if (!S_ISREG(file.st_mode)) {
        throwFileErrorBecause(S_ISDIR(file.st_mode) ? EISDIR : EINVAL, what, m_path,
                              _("это не обычный файл"));
    }
    const uid_t self = ::geteuid();
    // Needs the folder's owner that the walk recorded. For uid 1000 in /tmp, owned by root, files
    // of 1000 and 0 pass and one of 1001 is refused; for root in a folder of 1000, a file of 1000
    // passes as the folder owner's.
    if (file.st_uid != self && file.st_uid != 0 && file.st_uid != m_folderOwner) {
        throw UntrustedFileError(
            what, m_path,
            fill(_("его владелец — %1, а лежит он в папке, которая не его (её владелец — %2): "
                   "такой файл мог подложить кто угодно, и Textrel его не берёт; удалите его или "
                   "выберите другую папку"),
                 {ownerText(file.st_uid), ownerText(m_folderOwner)}));
    }
    // Applies to the user's own file too: with a second hard link it is refused in /tmp but
    // accepted in a folder of the user's.
    if (file.st_nlink > 1 && m_folderOwner != self) {
        throw UntrustedFileError(
            what, m_path,
            fill(
                _("у него есть другие жёсткие ссылки, а лежит он в чужой папке (её владелец — %1): "
                  "Textrel не пишет в файл, видный и под другими именами; сделайте из него "
                  "отдельный файл или выберите свою папку"),
                {ownerText(m_folderOwner)}));
    }
}

}  // namespace textrel
