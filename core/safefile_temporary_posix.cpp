// The safe save's primitives on POSIX systems (safefile_platform.h): the
// temporary file of a replacement. Making it (unnamed where the system can),
// giving it the old file's owner, extended attributes and ACLs, naming it,
// renaming it over the map, and clearing what killed saves left.
#include "safefile_posix.h"

#include "descriptor.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace varlush::saving {

namespace {

// The user's umask. Linux shows it in /proc/self/status. Elsewhere it can
// only be read by setting it and setting it back, and a file another thread
// made in between would get the wrong mode, so that is the last resort.
mode_t currentUmask()
{
#ifdef __linux__
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const std::string key = "Umask:";
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const std::size_t digits = line.find_first_not_of(" \t", key.size());
        unsigned mask = 0;
        const char *end = line.data() + line.size();
        if (digits != std::string::npos && std::from_chars(line.data() + digits, end, mask, 8).ptr == end &&
            mask <= 0777)
            return static_cast<mode_t>(mask);
        break;
    }
#endif
    const mode_t mask = ::umask(S_IRWXG | S_IRWXO);
    ::umask(mask);
    return mask;
}

// What an errno means to a save.
Cause causeOf(int err)
{
    switch (err) {
    case EACCES: return Cause::NoRight;
    case EPERM: return Cause::NotAllowed;
    case EROFS: return Cause::ReadOnly;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EMLINK: return Cause::NoRoom;
    case ENOENT: return Cause::Missing;
    case EBUSY: return Cause::Busy;
    case EXDEV: return Cause::OtherDevice;
    default: return Cause::Other;
    }
}

Failure failure(int err)
{
    return Failure{err, causeOf(err)};
}

#ifdef __linux__
// The names of a file's extended attributes; false when they cannot be listed.
bool attributeNames(int fd, std::vector<std::string> &names)
{
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // the file system keeps none
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, &list[0], list.size());
    if (size < 0)
        return false;
    list.resize(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < list.size();) {
        const std::size_t end = list.find('\0', i);
        names.push_back(list.substr(i, end - i));
        i = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
}

// The old file's extended attributes, its ACLs among them, go to the new one;
// the new one keeps none that the old one lacked (a folder's default ACL, for
// instance, which the old file did not have).
bool copyAttributes(int from, int to)
{
    std::vector<std::string> wanted, present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present))
        return false;
    for (const std::string &name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string &name : wanted) {
        ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(from, name.c_str(), &value[0], value.size());
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}
#else
bool copyAttributes(int, int)
{
    return true;
}
#endif

// A folder to make and rename files in; only searched, never listed, so it
// needs no read permission where O_PATH exists.
int openFolder(const std::string &folderPath)
{
#if defined(O_PATH)
    return ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// An unnamed file can be given a name through /proc, or by root with
// AT_EMPTY_PATH.
bool canNameUnnamed()
{
    return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
}

} // namespace

// On Linux the file is made without a name (O_TMPFILE), so that a save killed
// on the way leaves nothing behind; it gets its short name only just before
// the rename. Elsewhere, or where the file system makes no unnamed files,
// mkostemp makes it with its name. The names are the map's prefix and
// mkostemp's 6 letters. The file is locked from its making to the rename, so
// that leftovers can be told from the files of living saves.
struct Temporary::State {
    Fd folder;
    std::string folderPath;
    std::string mapName;
    std::string prefix;
    Fd lock; // a duplicate that keeps the lock once the file is closed
    std::string name;
    bool unnamed = false;

    // A new empty file in the folder, of a fresh name: its descriptor, or -1
    // with errno. Reached through the folder's descriptor where /proc lists
    // it, so that it is made in that very folder even if the folder was
    // renamed meanwhile.
    int makeNamed(std::string &made) const
    {
        std::string where = folderPath;
#ifdef __linux__
        if (::access("/proc/self/fd", X_OK) == 0)
            where = "/proc/self/fd/" + std::to_string(folder.get());
#endif
        std::string pattern = where + "/" + prefix + "XXXXXX";
        const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
        if (fd >= 0)
            made = pattern.substr(pattern.size() - TemporaryNameSize);
        return fd;
    }

    // Makes the file as open(2) would make one of `mode`: the umask (or the
    // folder's default ACL) applies. Returns 0 or the errno of the failure.
    int create(File &file, mode_t mode)
    {
#if defined(__linux__) && defined(O_TMPFILE)
        if (canNameUnnamed()) {
            const int fd = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd >= 0) {
                file.reset(fd);
                unnamed = true;
                ::flock(fd, LOCK_EX);
                return 0;
            }
            // Not every file system can make unnamed files.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return errno;
        }
#endif
        std::string made;
        const int fd = makeNamed(made);
        if (fd < 0)
            return errno;
        file.reset(fd);
        name = made;
        ::flock(fd, LOCK_EX);
        // mkostemp makes the file 0600; a new map gets what the umask gives.
        const mode_t wanted = mode == 0600 ? mode : mode & ~currentUmask();
        if (wanted != 0600 && ::fchmod(fd, wanted) != 0)
            return errno;
        return 0;
    }

    // Gives the unnamed file its short name. Returns 0 or the errno.
    int giveName(const File &file)
    {
        if (!unnamed)
            return 0;
#ifdef __linux__
        // No call links a file at a fresh name of the system's choosing, so
        // mkostemp picks one by making an empty file of it, which gives way
        // to this file at once.
        std::string made;
        const int placeholder = makeNamed(made);
        if (placeholder < 0)
            return errno;
        ::close(placeholder);
        ::unlinkat(folder.get(), made.c_str(), 0);
        const std::string self = "/proc/self/fd/" + std::to_string(fdOf(file));
        int result = ::linkat(AT_FDCWD, self.c_str(), folder.get(), made.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT)
            result = ::linkat(fdOf(file), "", folder.get(), made.c_str(), AT_EMPTY_PATH);
        if (result != 0)
            return errno;
        name = made;
        unnamed = false;
        return 0;
#else
        return ENOTSUP;
#endif
    }
};

Temporary::Owned Temporary::made()
{
    return Owned(new State, [](State *state) { delete state; });
}

void Temporary::discard()
{
    State &s = *state_;
    file_.reset();
    s.lock.reset();
    if (!s.name.empty()) {
        const int saved = errno;
        ::unlinkat(s.folder.get(), s.name.c_str(), 0);
        errno = saved;
        s.name.clear();
    }
}

Error Temporary::place(const std::string &path, const Target *existing)
{
    State &s = *state_;
    if (!existing || !existing->viaLink) {
        s.folderPath = folderOf(path);
        s.mapName = baseOf(path);
        if (!existing && s.mapName.empty())
            return ENOENT;
    } else {
#ifdef __linux__
        // The kernel followed the links when it opened the file; ask it where
        // it arrived rather than following them again by hand.
        std::string target(4096, '\0');
        const std::string self = "/proc/self/fd/" + std::to_string(fdOf(existing->file));
        const ssize_t n = ::readlink(self.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/')
            return ENOENT;
        target.resize(static_cast<std::size_t>(n));
        s.folderPath = folderOf(target);
        s.mapName = baseOf(target);
#else
        return ENOTSUP;
#endif
    }
    s.prefix = temporaryPrefix(s.mapName);
    if (existing) {
        // Checked to be that very file now.
        if (s.mapName.empty() || s.mapName == "." || s.mapName == "..")
            return ENOENT;
        struct stat now {};
        const std::string full = s.folderPath + "/" + s.mapName;
        if (::lstat(full.c_str(), &now) != 0 || idOf(now) != existing->id)
            return ENOENT;
    }
    s.folder.reset(openFolder(s.folderPath));
    return s.folder.get() < 0 ? errno : 0;
}

Failure Temporary::create(bool replacement)
{
    State &s = *state_;
    const int err = s.create(file_, replacement ? 0600 : 0666);
    if (err == 0)
        return Failure();
    // A folder removed meanwhile takes no new file, whatever the error says
    // (EPERM for an unnamed one): the path leads nowhere.
    struct stat folder {};
    if (::fstat(s.folder.get(), &folder) == 0 && folder.st_nlink == 0)
        return Failure{ENOENT, Cause::FolderGone};
    return failure(err);
}

bool Temporary::ownedAs(const Target &old) const
{
    struct stat made {};
    return ::fstat(fdOf(file_), &made) == 0 && made.st_uid == old.owner && made.st_gid == old.group;
}

// Root may give a file to anyone, a user only to a group of their own.
Error Temporary::giveOwner(const Target &old)
{
    return ::fchown(fdOf(file_), old.owner, old.group) == 0 ? 0 : errno;
}

bool Temporary::copyAccess(const Target &old)
{
    return copyAttributes(fdOf(old.file), fdOf(file_));
}

Error Temporary::settle(const Target &old)
{
    return ::fchmod(fdOf(file_), old.mode & 07777) == 0 ? 0 : errno;
}

Failure Temporary::name()
{
    const int err = state_->giveName(file_);
    return err == 0 ? Failure() : failure(err);
}

// Reports what close says (a network file system reports a full disk only
// here). A duplicate of the descriptor keeps the file locked until it has
// taken the map's name.
Error Temporary::close()
{
    state_->lock.reset(::fcntl(fdOf(file_), F_DUPFD_CLOEXEC, 0));
    return file_.close();
}

Failure Temporary::renameOver(Target *)
{
    State &s = *state_;
    if (::renameat(s.folder.get(), s.name.c_str(), s.folder.get(), s.mapName.c_str()) != 0)
        return failure(errno);
    s.name.clear();
    s.lock.reset();
    return Failure();
}

// A save holds an exclusive lock on its temporary file from its making to the
// rename, so one that can be locked belongs to no living save. Each file is
// looked at without following a link, opened only when it is taken for a
// leftover and is still the file looked at, and removed only while its name
// still leads to it.
void Temporary::clearLeftovers(const std::function<bool(const Leftover &)> &isLeftover)
{
    const int folder = state_->folder.get();
    const std::string &prefix = state_->prefix;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Leftover seen;
        seen.nameLength = name.size();
        seen.plain = S_ISREG(st.st_mode);
        seen.own = st.st_nlink == 1 && st.st_uid == ::geteuid();
        seen.ageSeconds = static_cast<std::int64_t>(now - st.st_mtime);
        if (!isLeftover(seen))
            continue;
        // The file looked at, and no other put in its place since.
        Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
            opened.st_ino != st.st_ino || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(d);
}

} // namespace varlush::saving
