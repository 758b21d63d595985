#include "safefile.h"

#include "descriptor.h"
#include "errors.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace varlush {

namespace {

// Whether this thread's write goes to the disk (Flush::ToDisk). It rides
// along the one call of writeFileSafely that sets it, instead of through every
// road of the writer's arguments.
thread_local Flush flushing = Flush::ToDisk;

// fsync(2) when the write goes to the disk; 0 when the system may keep it.
int flushToDisk(int fd)
{
    return flushing == Flush::ToDisk ? ::fsync(fd) : 0;
}

[[noreturn]] void throwErrno(int err, const std::string &path)
{
    throw InOutError::fromErrno(err, path);
}

// While a save runs, a write past the process's file-size limit must come back
// as EFBIG ("Disk full") rather than end the program with the user's edits by
// SIGXFSZ. The library offers nothing for this and changing the disposition
// would touch the whole process, so the signal is blocked for this thread
// only, and one raised meanwhile is taken off the pending set before the old
// mask returns.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGXFSZ);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &set_, &previous_) == 0 && !sigismember(&previous_, SIGXFSZ);
    }
    ~FileSizeSignalBlock()
    {
        if (!blocked_)
            return;
        const int saved = errno;
        sigset_t pending;
        if (::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
#ifdef __APPLE__
            int taken = 0;
            ::sigwait(&set_, &taken);
#else
            const timespec now{};
            ::sigtimedwait(&set_, nullptr, &now);
#endif
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    FileSizeSignalBlock(const FileSizeSignalBlock &) = delete;
    FileSizeSignalBlock &operator=(const FileSizeSignalBlock &) = delete;

private:
    sigset_t set_{};
    sigset_t previous_{};
    bool blocked_ = false;
};

// Writes everything at the descriptor's position or throws. A write that
// stores nothing is a full disk; a descriptor set non-blocking by whoever
// handed it to us is waited on.
void writeAll(int fd, const unsigned char *data, std::size_t size, const std::string &path)
{
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return ::write(fd, data, size); });
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            throwErrno(errno, path);
        }
        if (n == 0)
            throw InOutError(InOutError::DiskFull);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

using Producer = std::function<void(const ByteSink &)>;

// Writes what `produce` makes at the descriptor's position; returns how many
// bytes that was.
std::size_t writeProduced(int fd, const Producer &produce, const std::string &path)
{
    std::size_t total = 0;
    produce([&](const unsigned char *data, std::size_t size) {
        writeAll(fd, data, size, path);
        total += size;
    });
    return total;
}

void setBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The path with empty and "." components dropped, for recognising names only.
std::string tidied(const std::string &path)
{
    std::string out = path.empty() || path[0] != '/' ? "" : "/";
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/')
                out += '/';
            out += part;
        }
        i = end + 1;
    }
    return out;
}

bool parseNumber(const std::string &text, long &value)
{
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0;
}

// The descriptor number a name stands for, or -1: /dev/stdin and its kin,
// and the folders in which the system lists a process's descriptors.
int descriptorInName(const std::string &name)
{
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return -1;
    const std::string folder = name.substr(0, slash);
    long number = -1;
    if (!parseNumber(name.substr(slash + 1), number) || number > 1 << 30)
        return -1;
    if (folder == "/dev/fd" || folder == "/proc/self/fd" || folder == "/proc/thread-self/fd")
        return static_cast<int>(number);
    const std::string procPrefix = "/proc/";
    if (folder.compare(0, procPrefix.size(), procPrefix) == 0 && folder.size() > procPrefix.size() + 3 &&
        folder.compare(folder.size() - 3, 3, "/fd") == 0) {
        long pid = -1;
        if (parseNumber(folder.substr(procPrefix.size(), folder.size() - procPrefix.size() - 3), pid) &&
            pid == static_cast<long>(::getpid()))
            return static_cast<int>(number);
    }
    return -1;
}

// --------------------------------------------------------------- in place

// Writes over a regular file's old bytes, then cuts it to length and flushes
// it. This is the road when a replacement is impossible or would not be the
// same file to its users. It never truncates first: until the new bytes are
// all written the file keeps its old length, and a failure puts the old bytes
// back (when they could be read), so a full disk or a file-size limit costs
// nothing.
void writeOver(Fd &fd, const struct stat &st, const Producer &produce, const std::string &path)
{
    setBlocking(fd.get());
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    std::vector<unsigned char> old;
    // Maps are small; a huge file that is no map is written without a copy.
    constexpr std::size_t largestCopy = std::size_t(64) << 20;
    bool haveOld = false;
    if ((::fcntl(fd.get(), F_GETFL) & O_ACCMODE) == O_RDWR && oldSize <= largestCopy) {
        old.resize(oldSize);
        // The descriptor was opened here and is still at the start.
        haveOld = readFully(fd.get(), old.data(), oldSize) == static_cast<ssize_t>(oldSize);
    }
    try {
        if (::lseek(fd.get(), 0, SEEK_SET) != 0)
            throwErrno(errno, path);
        const std::size_t size = writeProduced(fd.get(), produce, path);
        if (oldSize > size && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
            throwErrno(errno, path);
        if (flushToDisk(fd.get()) != 0)
            throwErrno(errno, path);
    } catch (...) {
        if (haveOld) {
            const int saved = errno;
            for (std::size_t put = 0; put < old.size();) {
                const ssize_t n = retryInterrupted(
                    [&] { return ::pwrite(fd.get(), old.data() + put, old.size() - put, static_cast<off_t>(put)); });
                if (n <= 0)
                    break;
                put += static_cast<std::size_t>(n);
            }
            if (::ftruncate(fd.get(), static_cast<off_t>(oldSize)) == 0)
                ::fsync(fd.get());
            errno = saved;
        }
        throw;
    }
    if (fd.close() != 0)
        throwErrno(errno, path);
}

// What a producer makes, held in a file of our own in the temporary folder
// (unnamed, or unlinked at once) until it goes over a file in place. A slow
// producer (a picture takes seconds) would otherwise leave the file half
// old, half new for as long as it runs, and broken for good if the program
// were killed meanwhile, or where the old bytes could not be read to be put
// back; now the file is not touched until the bytes are all made, and is
// then written in one short copy. Not std::tmpfile(): glibc's ignores TMPDIR,
// where users put large temporary files when /tmp is a small RAM disk.
void spoolProduced(Fd &spool, const Producer &produce, const std::string &path)
{
    const char *env = std::getenv("TMPDIR");
    const std::string folder = env && env[0] == '/' ? env : "/tmp";
#ifdef O_TMPFILE
    spool.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
#endif
    if (spool.get() < 0) {
        std::string name = folder + "/varlush-XXXXXX";
        spool.reset(::mkostemp(&name[0], O_CLOEXEC));
        if (spool.get() < 0)
            throwErrno(errno, path);
        ::unlink(name.c_str());
    }
    writeProduced(spool.get(), produce, path);
}

// Hands what was spooled to a sink, from the start.
Producer spooled(const Fd &spool, const std::string &path)
{
    return [&spool, &path](const ByteSink &put) {
        std::vector<unsigned char> chunk(std::size_t(1) << 16);
        for (off_t at = 0;;) {
            const ssize_t n = retryInterrupted([&] { return ::pread(spool.get(), chunk.data(), chunk.size(), at); });
            if (n < 0)
                throwErrno(errno, path);
            if (n == 0)
                return;
            put(chunk.data(), static_cast<std::size_t>(n));
            at += n;
        }
    };
}

// ------------------------------------------------------------ replacement

// Temporary files are named "." + 8 hex digits of the map's own name + "~" +
// 6 random characters: short, so that they fit wherever the map's name fits
// however long that is, and telling which map they were meant for, so that a
// later save of that map can clear what a killed one left.
constexpr std::size_t TemporaryNameSize = 16;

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

// Removes the temporary files of `mapName` that a save killed on the way left
// in the folder. A save holds an exclusive lock on its temporary file from its
// making to the rename, so one that can be locked belongs to no living save;
// only the user's own regular files with one link, untouched for a minute,
// are considered at all.
void clearLeftovers(int folder, const std::string &mapName)
{
    const std::string prefix = temporaryPrefix(mapName);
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
        if (name.size() != TemporaryNameSize || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            st.st_uid != ::geteuid() || now - st.st_mtime < 60 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(d);
}

bool isFolderTrouble(int err)
{
    // The folder refuses a new entry although the file itself may be written:
    // read-only or sticky folder, no free inodes, a quota on inodes.
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EMLINK: return true;
    default: return false;
    }
}

// A new file in a folder that will be renamed over the target. On Linux it is
// made without a name (O_TMPFILE), so that a save killed on the way leaves
// nothing behind; it gets its short name only just before the rename.
// Elsewhere, or where the file system makes no unnamed files, mkostemp makes
// it with its name. The names are the map's prefix and mkostemp's 6 letters.
class Temporary {
public:
    Temporary(int folder, const std::string &folderPath, const std::string &mapName)
        : folder_(folder), folderPath_(folderPath), prefix_(temporaryPrefix(mapName))
    {}
    ~Temporary() { discard(); }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Makes the file as open(2) would make one of `mode`: the umask (or the
    // folder's default ACL) applies. Returns 0 or the errno of the failure.
    int create(mode_t mode)
    {
#if defined(__linux__) && defined(O_TMPFILE)
        if (canNameUnnamed()) {
            const int fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_.reset(fd);
                unnamed_ = true;
                ::flock(fd, LOCK_EX);
                return 0;
            }
            // Not every file system can make unnamed files.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return errno;
        }
#endif
        std::string name;
        const int fd = makeNamed(name);
        if (fd < 0)
            return errno;
        fd_.reset(fd);
        name_ = name;
        ::flock(fd, LOCK_EX);
        // mkostemp makes the file 0600; a new map gets what the umask gives.
        const mode_t wanted = mode == 0600 ? mode : mode & ~currentUmask();
        if (wanted != 0600 && ::fchmod(fd, wanted) != 0)
            return errno;
        return 0;
    }

    int fd() const
    {
        return fd_.get();
    }

    // Gives the unnamed file its short name. Returns 0 or the errno.
    int name()
    {
        if (!unnamed_)
            return 0;
#ifdef __linux__
        // No call links a file at a fresh name of the system's choosing, so
        // mkostemp picks one by making an empty file of it, which gives way
        // to this file at once.
        std::string name;
        const int placeholder = makeNamed(name);
        if (placeholder < 0)
            return errno;
        ::close(placeholder);
        ::unlinkat(folder_, name.c_str(), 0);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        int result = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT)
            result = ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
        if (result != 0)
            return errno;
        name_ = name;
        unnamed_ = false;
        return 0;
#else
        return ENOTSUP;
#endif
    }

    // Closes the file, reporting what close says (a network file system
    // reports a full disk only here). A duplicate of the descriptor keeps
    // the file locked until it has taken the map's name.
    int close()
    {
        lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        return fd_.close() == 0 ? 0 : errno;
    }

    int renameOver(const std::string &target)
    {
        if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
            return errno;
        name_.clear();
        lock_.reset();
        return 0;
    }

    void discard()
    {
        fd_.reset();
        lock_.reset();
        if (!name_.empty()) {
            const int saved = errno;
            ::unlinkat(folder_, name_.c_str(), 0);
            errno = saved;
            name_.clear();
        }
    }

private:
    // An unnamed file can be given a name through /proc, or by root with
    // AT_EMPTY_PATH.
    static bool canNameUnnamed()
    {
        return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    }

    // A new empty file in the folder, of a fresh name: its descriptor, or -1
    // with errno. Reached through the folder's descriptor where /proc lists
    // it, so that it is made in that very folder even if the folder was
    // renamed meanwhile.
    int makeNamed(std::string &name) const
    {
        std::string where = folderPath_;
#ifdef __linux__
        if (::access("/proc/self/fd", X_OK) == 0)
            where = "/proc/self/fd/" + std::to_string(folder_);
#endif
        std::string pattern = where + "/" + prefix_ + "XXXXXX";
        const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
        if (fd >= 0)
            name = pattern.substr(pattern.size() - TemporaryNameSize);
        return fd;
    }

    int folder_;
    std::string folderPath_;
    std::string prefix_;
    Fd fd_;
    Fd lock_;
    std::string name_;
    bool unnamed_ = false;
};

// Thrown inside a replacement when it cannot carry the old file's identity
// or the folder refuses it: the caller writes in place instead.
struct CannotReplace {};

#ifdef __linux__
std::vector<std::string> attributeNames(int fd)
{
    std::vector<std::string> names;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP)
            return names; // the file system keeps none
        throw CannotReplace();
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, &list[0], list.size());
    if (size < 0)
        throw CannotReplace();
    list.resize(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < list.size();) {
        const std::size_t end = list.find('\0', i);
        names.push_back(list.substr(i, end - i));
        i = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// The old file's extended attributes, its ACLs among them, go to the new one;
// the new one keeps none that the old one lacked (a folder's default ACL, for
// instance, which the old file did not have).
void copyAttributes(int from, int to)
{
    const std::vector<std::string> wanted = attributeNames(from);
    for (const std::string &name : attributeNames(to))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0)
            throw CannotReplace();
    for (const std::string &name : wanted) {
        ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            throw CannotReplace();
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(from, name.c_str(), &value[0], value.size());
        if (size < 0)
            throw CannotReplace();
        value.resize(static_cast<std::size_t>(size));
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            throw CannotReplace();
    }
}
#else
void copyAttributes(int, int) {}
#endif

// Where the file behind `fd` lives, as a folder and a name in it, checked to
// be that very file now. Empty when that cannot be told.
bool locate(int fd, const struct stat &st, const std::string &path, bool viaLink, std::string &folder,
            std::string &name)
{
    if (!viaLink) {
        folder = folderOf(path);
        name = baseOf(path);
    } else {
#ifdef __linux__
        // The kernel followed the links when it opened the file; ask it where
        // it arrived rather than following them again by hand.
        std::string target(4096, '\0');
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(self.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/')
            return false;
        target.resize(static_cast<std::size_t>(n));
        folder = folderOf(target);
        name = baseOf(target);
#else
        (void)fd;
        return false;
#endif
    }
    if (name.empty() || name == "." || name == "..")
        return false;
    struct stat now {};
    const std::string full = folder + "/" + name;
    return ::lstat(full.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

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

// Replaces the regular file open as `old` by a new file holding what
// `produce` makes.
// Throws CannotReplace when in-place writing is the right road.
void replace(const Fd &old, const struct stat &st, const Producer &produce, const std::string &path, bool viaLink)
{
    std::string folderPath;
    std::string name;
    if (!locate(old.get(), st, path, viaLink, folderPath, name))
        throw CannotReplace();
    Fd folder(openFolder(folderPath));
    if (folder.get() < 0)
        throw CannotReplace();

    Temporary temp(folder.get(), folderPath, name);
    if (const int err = temp.create(0600)) {
        // A folder that takes no new entries (or a special file system that
        // makes none) leaves in-place writing.
        if (isFolderTrouble(err) || err == ENOENT)
            throw CannotReplace();
        throwErrno(err, path);
    }

    struct stat made {};
    if (::fstat(temp.fd(), &made) != 0)
        throwErrno(errno, path);
    // Root saving another user's map, or a user saving a map of one of their
    // groups, can give the new file the old owner and group; anyone else
    // writes in place, so that the map stays theirs.
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(temp.fd(), st.st_uid, st.st_gid) != 0)
        throw CannotReplace();
    copyAttributes(old.get(), temp.fd());

    writeProduced(temp.fd(), produce, path);
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0)
        throwErrno(errno, path);
    if (flushToDisk(temp.fd()) != 0)
        throwErrno(errno, path);
    if (const int err = temp.name()) {
        if (isFolderTrouble(err))
            throw CannotReplace();
        throwErrno(err, path);
    }
    if (const int err = temp.close())
        throwErrno(err, path);
    if (const int err = temp.renameOver(name)) {
        // A sticky folder lets nobody but the owner replace a file, even one
        // they may write; a file mounted over its name cannot be replaced
        // at all.
        if (err == EPERM || err == EBUSY || err == EXDEV)
            throw CannotReplace();
        throwErrno(err, path);
    }
    clearLeftovers(folder.get(), name);
}

// A name that does not exist yet: the map appears whole or not at all.
void create(const Producer &produce, const std::string &path)
{
    const std::string folderPath = folderOf(path);
    const std::string name = baseOf(path);
    if (name.empty())
        throw InOutError::fromErrno(ENOENT, path);
    Fd folder(openFolder(folderPath));
    if (folder.get() < 0)
        throwErrno(errno, path);
    Temporary temp(folder.get(), folderPath, name);
    if (const int err = temp.create(0666))
        throwErrno(err, path);
    writeProduced(temp.fd(), produce, path);
    if (flushToDisk(temp.fd()) != 0)
        throwErrno(errno, path);
    if (const int err = temp.name())
        throwErrno(err, path);
    if (const int err = temp.close())
        throwErrno(err, path);
    if (const int err = temp.renameOver(name))
        throwErrno(err, path);
    clearLeftovers(folder.get(), name);
}

void writeThroughDescriptor(int fd, const Producer &produce, const std::string &path, Streams streams)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwErrno(errno, path);
    if ((S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::kindOf(st.st_mode));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        throwErrno(errno, path);
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw InOutError(InOutError::AccessDenied);
    writeProduced(fd, produce, path);
}

} // namespace

int ownDescriptorNamedBy(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 8; ++hops) {
        const std::string name = tidied(current);
        const int fd = descriptorInName(name);
        if (fd >= 0)
            return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
        // Only to recognise the name; the file is still opened by the kernel.
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return -1;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(name.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return -1;
        target.resize(static_cast<std::size_t>(n));
        current = target[0] == '/' ? target : folderOf(name) + "/" + target;
    }
    return -1;
}

void writeToDescriptor(const unsigned char *data, std::size_t size, int fd)
{
    const FileSizeSignalBlock noSignal;
    writeThroughDescriptor(
        fd, [&](const ByteSink &put) { put(data, size); }, std::string(), Streams::Allowed);
}

namespace {

// A file made through a link to a name that did not exist yet, when the
// writing failed: the link points at nothing again, as it did before.
void removeMadeThroughLink(const struct stat &made, const std::string &path)
{
    char real[PATH_MAX];
    struct stat now {};
    if (::realpath(path.c_str(), real) != nullptr && ::lstat(real, &now) == 0 && now.st_dev == made.st_dev &&
        now.st_ino == made.st_ino && now.st_size == 0)
        ::unlink(real);
}

// `inMemory`: the producer only hands over bytes already made, so writing
// in place needs no spool.
void writeSafely(const Producer &produce, const std::string &path, Streams streams, bool inMemory)
{
    const FileSizeSignalBlock noSignal;

    const int own = ownDescriptorNamedBy(path);
    if (own >= 0) {
        writeThroughDescriptor(own, produce, path, streams);
        return;
    }

    // A FIFO is looked at before it is opened: held open for writing even
    // for a moment, it counts as a writer, and a reader already waiting on
    // it would take our letting go as the end of its stream. It is opened
    // once, for writing, as any program writing to it would.
    struct stat first {};
    if (::stat(path.c_str(), &first) == 0 && S_ISFIFO(first.st_mode)) {
        if (streams == Streams::Refused)
            throw NotAFileError(NotAFileError::Kind::Fifo);
        Fd stream(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (stream.get() < 0)
            throwErrno(errno, path);
        struct stat st {};
        if (::fstat(stream.get(), &st) != 0)
            throwErrno(errno, path);
        if (S_ISFIFO(st.st_mode)) {
            writeProduced(stream.get(), produce, path);
            if (stream.close() != 0)
                throwErrno(errno, path);
            return;
        }
        // The name was given to something else meanwhile: on as for any file.
    }

    // Open what is there through the kernel, without creating or cutting
    // anything, and without waiting on a FIFO. For reading too, where the
    // file allows it, so that an in-place write can put the old bytes back.
    const int common = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool viaLink = false;
    auto openExisting = [&](int access) {
        int fd = ::open(path.c_str(), access | common | O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP) {
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                viaLink = true;
                fd = ::open(path.c_str(), access | common);
            }
        }
        return fd;
    };
    bool madeThroughLink = false;
    Fd fd(openExisting(O_RDWR));
    if (fd.get() < 0 && errno == EACCES)
        fd.reset(openExisting(O_WRONLY));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT && ::lstat(path.c_str(), &st) != 0) {
            create(produce, path);
            return;
        }
        if (err == ENOENT && S_ISLNK(st.st_mode)) {
            // A link to a file still to be made: the kernel follows it to
            // create the file, under its rules for links.
            viaLink = true;
            fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | common, 0666));
            if (fd.get() < 0)
                throwErrno(errno, path);
            madeThroughLink = true;
        } else if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
                   streams == Streams::Refused) {
            throw NotAFileError(NotAFileError::Kind::Fifo);
        } else {
            throwErrno(err, path);
        }
    }

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno(errno, path);

    if (!S_ISREG(st.st_mode)) {
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            if (streams == Streams::Refused)
                throw NotAFileError(NotAFileError::kindOf(st.st_mode));
            // Held for reading and writing, a FIFO would never miss a
            // reader; let go of it and open it again as any program writing
            // to it would, waiting for the reader as they do.
            fd.reset();
            fd.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            if (fd.get() < 0)
                throwErrno(errno, path);
        }
        setBlocking(fd.get());
        writeProduced(fd.get(), produce, path);
        if (fd.close() != 0)
            throwErrno(errno, path);
        return;
    }

    try {
        if (st.st_nlink == 1) {
            try {
                replace(fd, st, produce, path, viaLink);
                return;
            } catch (const CannotReplace &) {
                // On to writing in place.
            }
        }
        if (inMemory) {
            writeOver(fd, st, produce, path);
        } else {
            Fd spool;
            spoolProduced(spool, produce, path);
            writeOver(fd, st, spooled(spool, path), path);
        }
    } catch (...) {
        if (madeThroughLink)
            removeMadeThroughLink(st, path);
        throw;
    }
}

} // namespace

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, Streams streams)
{
    writeSafely([&](const ByteSink &put) { put(bytes.data(), bytes.size()); }, path, streams, true);
}

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, Streams streams, Flush flush)
{
    struct Scope {
        explicit Scope(Flush f) { flushing = f; }
        ~Scope() { flushing = Flush::ToDisk; }
    } scope(flush);
    writeFileSafely(bytes, path, streams);
}

void writeFileSafely(const Producer &produce, const std::string &path, Streams streams)
{
    writeSafely(produce, path, streams, false);
}

} // namespace varlush
