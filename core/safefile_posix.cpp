// The safe save's primitives on POSIX systems (safefile_platform.h).
#include "safefile_platform.h"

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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace varlush {

namespace saving {

namespace {

int fdOf(const File &file)
{
    return static_cast<int>(file.native());
}

void setBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

} // namespace

void fail(Error err, const std::string &path)
{
    throw InOutError::fromErrno(static_cast<int>(err), path);
}

Error lastError()
{
    return errno;
}

void File::reset(std::intptr_t native)
{
    if (valid()) {
        const int saved = errno;
        ::close(static_cast<int>(native_));
        errno = saved;
    }
    native_ = native;
}

Error File::close()
{
    const int fd = static_cast<int>(release());
    return ::close(fd) == 0 ? 0 : errno;
}

// While a save runs, a write past the process's file-size limit must come back
// as EFBIG ("Disk full") rather than end the program with the user's edits by
// SIGXFSZ. The library offers nothing for this and changing the disposition
// would touch the whole process, so the signal is blocked for this thread
// only, and one raised meanwhile is taken off the pending set before the old
// mask returns.
struct SaveScope::State {
    sigset_t set{};
    sigset_t previous{};
    bool blocked = false;
};

SaveScope::SaveScope() : state_(new State)
{
    sigemptyset(&state_->set);
    sigaddset(&state_->set, SIGXFSZ);
    state_->blocked =
        ::pthread_sigmask(SIG_BLOCK, &state_->set, &state_->previous) == 0 && !sigismember(&state_->previous, SIGXFSZ);
}

SaveScope::~SaveScope()
{
    if (!state_->blocked)
        return;
    const int saved = errno;
    sigset_t pending;
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
#ifdef __APPLE__
        int taken = 0;
        ::sigwait(&state_->set, &taken);
#else
        const timespec now{};
        ::sigtimedwait(&state_->set, nullptr, &now);
#endif
    }
    ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
    errno = saved;
}

// ---------------------------------------------------------------- contents

// A descriptor set non-blocking by whoever handed it to us is waited on.
Error writeAll(File &file, const unsigned char *data, std::size_t size)
{
    const int fd = fdOf(file);
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return ::write(fd, data, size); });
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

Error writeAt(File &file, const unsigned char *data, std::size_t size, std::uint64_t offset)
{
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = retryInterrupted(
            [&] { return ::pwrite(fdOf(file), data + put, size - put, static_cast<off_t>(offset + put)); });
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        put += static_cast<std::size_t>(n);
    }
    return 0;
}

long long readAt(File &file, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = retryInterrupted(
            [&] { return ::pread(fdOf(file), data + got, size - got, static_cast<off_t>(offset + got)); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

Error seek(File &file, std::uint64_t offset)
{
    return ::lseek(fdOf(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : errno;
}

Error truncate(File &file, std::uint64_t size)
{
    return retryInterrupted([&] { return ::ftruncate(fdOf(file), static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

Error sync(File &file)
{
    return ::fsync(fdOf(file)) == 0 ? 0 : errno;
}

Error secureLength(File &file, std::uint64_t oldSize, std::uint64_t newSize)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && newSize > limit.rlim_cur)
        return EFBIG;
    if (newSize <= oldSize)
        return 0;
    const int fd = fdOf(file);
#ifdef __linux__
    // The room is set aside without the file growing, so that nothing but the
    // writing itself changes its length.
    if (retryInterrupted([&] {
            return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                               static_cast<off_t>(newSize - oldSize));
        }) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        const Error err = errno;
        // What was set aside before the disk filled up goes again.
        (void)!::ftruncate(fd, static_cast<off_t>(oldSize));
        return err;
    }
#endif
    // Elsewhere the file grows to its new length (with zeros where the system
    // has to write them to take the room), and is cut back when that fails.
    const int err = ::posix_fallocate(fd, static_cast<off_t>(oldSize), static_cast<off_t>(newSize - oldSize));
    if (err == 0 || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL)
        return 0;
    (void)!::ftruncate(fd, static_cast<off_t>(oldSize));
    return err;
}

// Not std::tmpfile(): glibc's ignores TMPDIR, where users put large temporary
// files when /tmp is a small RAM disk.
File spoolFile(const std::string &path)
{
    const char *env = std::getenv("TMPDIR");
    const std::string folder = env && env[0] == '/' ? env : "/tmp";
    File spool;
#ifdef O_TMPFILE
    spool.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
#endif
    if (!spool.valid()) {
        std::string name = folder + "/varlush-XXXXXX";
        spool.reset(::mkostemp(&name[0], O_CLOEXEC));
        if (!spool.valid())
            fail(errno, path);
        ::unlink(name.c_str());
    }
    return spool;
}

void writeThroughDescriptor(int fd, const Producer &produce, const std::string &path, Streams streams)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno, path);
    if ((S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::kindOfOpen(fd));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        fail(errno, path);
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw InOutError(InOutError::AccessDenied);
    File borrowed(fd);
    try {
        produce([&](const unsigned char *data, std::size_t size) {
            if (const Error err = writeAll(borrowed, data, size))
                fail(err, path);
        });
    } catch (...) {
        borrowed.release();
        throw;
    }
    borrowed.release();
}

// ---------------------------------------------------------------- the target

namespace {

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

FileId idOf(const struct stat &st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Fills in what the target's stat tells.
void describe(Target &target, const std::string &path)
{
    struct stat st {};
    if (::fstat(fdOf(target.file), &st) != 0)
        fail(errno, path);
    target.kind = S_ISREG(st.st_mode)                            ? Kind::Regular
                  : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? Kind::Stream
                                                                 : Kind::Device;
    target.size = static_cast<std::uint64_t>(st.st_size);
    target.links = static_cast<unsigned>(st.st_nlink);
    target.id = idOf(st);
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode;
}

} // namespace

Target openTarget(const std::string &path, Streams streams)
{
    Target target;

    // A FIFO is looked at before it is opened: held open for writing even
    // for a moment, it counts as a writer, and a reader already waiting on
    // it would take our letting go as the end of its stream. It is opened
    // once, for writing, as any program writing to it would.
    struct stat first {};
    if (::stat(path.c_str(), &first) == 0 && S_ISFIFO(first.st_mode)) {
        target.kind = Kind::Stream;
        target.stream = NotAFileError::Kind::Fifo;
        if (streams == Streams::Refused)
            return target;
        target.file.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!target.file.valid())
            fail(errno, path);
        describe(target, path);
        if (target.kind == Kind::Stream)
            return target;
        // The name was given to something else meanwhile: on as for any file.
        target = Target();
    }

    // Open what is there through the kernel, without creating or cutting
    // anything, and without waiting on a FIFO. For reading too, where the
    // file allows it, so that an in-place write can put the old bytes back.
    const int common = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    auto openExisting = [&](int access) {
        int fd = ::open(path.c_str(), access | common | O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP) {
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                target.viaLink = true;
                fd = ::open(path.c_str(), access | common);
            }
        }
        return fd;
    };
    target.readable = true;
    target.file.reset(openExisting(O_RDWR));
    if (!target.file.valid() && errno == EACCES) {
        target.readable = false;
        target.file.reset(openExisting(O_WRONLY));
    }
    if (!target.file.valid()) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT && ::lstat(path.c_str(), &st) != 0) {
            target.kind = Kind::Missing;
            return target;
        }
        if (err == ENOENT && S_ISLNK(st.st_mode)) {
            // A link to a file still to be made: the kernel follows it to
            // create the file, under its rules for links.
            target.viaLink = true;
            target.readable = true;
            target.file.reset(::open(path.c_str(), O_RDWR | O_CREAT | common, 0666));
            if (!target.file.valid())
                fail(errno, path);
            target.made = true;
        } else if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
                   streams == Streams::Refused) {
            target.kind = Kind::Stream;
            target.stream = NotAFileError::Kind::Fifo;
            return target;
        } else {
            fail(err, path);
        }
    }
    describe(target, path);

    if (target.kind == Kind::Stream) {
        target.stream = NotAFileError::kindOf(target.mode);
        if (streams == Streams::Refused)
            return target;
        // Held for reading and writing, a FIFO would never miss a reader; let
        // go of it and open it again as any program writing to it would,
        // waiting for the reader as they do.
        target.file.reset();
        target.file.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!target.file.valid())
            fail(errno, path);
    }
    setBlocking(fdOf(target.file));
    return target;
}

void inspect(Target &target, const std::string &path)
{
    describe(target, path);
}

// flock, not fcntl's locks: those belong to the process and go when any of
// its descriptors of the file closes, and they tie nothing between two
// openings by one process (two windows, two threads).
Lock tryLock(File &file)
{
    if (retryInterrupted([&] { return ::flock(fdOf(file), LOCK_EX | LOCK_NB); }) == 0)
        return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::Busy : Lock::Unsupported;
}

// The link points at nothing again, as it did before.
void removeMade(const Target &target, const std::string &path)
{
    char real[PATH_MAX];
    struct stat now {};
    if (::realpath(path.c_str(), real) != nullptr && ::lstat(real, &now) == 0 && idOf(now) == target.id &&
        now.st_size == 0)
        ::unlink(real);
}

} // namespace saving

int ownDescriptorNamedBy(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 8; ++hops) {
        const std::string name = saving::tidied(current);
        const int fd = saving::descriptorInName(name);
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

namespace saving {

// ------------------------------------------------------------- replacement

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
    File file;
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
    int create(mode_t mode)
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
    int giveName()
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

    // Closes the file, reporting what close says (a network file system
    // reports a full disk only here). A duplicate of the descriptor keeps
    // the file locked until it has taken the map's name.
    int close()
    {
        lock.reset(::fcntl(fdOf(file), F_DUPFD_CLOEXEC, 0));
        return file.close();
    }

    int renameOver()
    {
        if (::renameat(folder.get(), name.c_str(), folder.get(), mapName.c_str()) != 0)
            return errno;
        name.clear();
        lock.reset();
        return 0;
    }

    void discard()
    {
        file.reset();
        lock.reset();
        if (!name.empty()) {
            const int saved = errno;
            ::unlinkat(folder.get(), name.c_str(), 0);
            errno = saved;
            name.clear();
        }
    }
};

Temporary::Temporary() : state_(new State) {}

Temporary::~Temporary()
{
    state_->discard();
}

File &Temporary::file()
{
    return state_->file;
}

bool Temporary::place(const std::string &path, const Target *existing)
{
    State &s = *state_;
    if (!existing || !existing->viaLink) {
        s.folderPath = folderOf(path);
        s.mapName = baseOf(path);
        if (!existing && s.mapName.empty())
            fail(ENOENT, path);
    } else {
#ifdef __linux__
        // The kernel followed the links when it opened the file; ask it where
        // it arrived rather than following them again by hand.
        std::string target(4096, '\0');
        const std::string self = "/proc/self/fd/" + std::to_string(fdOf(existing->file));
        const ssize_t n = ::readlink(self.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/')
            return false;
        target.resize(static_cast<std::size_t>(n));
        s.folderPath = folderOf(target);
        s.mapName = baseOf(target);
#else
        return false;
#endif
    }
    s.prefix = temporaryPrefix(s.mapName);
    if (existing) {
        // Checked to be that very file now.
        if (s.mapName.empty() || s.mapName == "." || s.mapName == "..")
            return false;
        struct stat now {};
        const std::string full = s.folderPath + "/" + s.mapName;
        if (::lstat(full.c_str(), &now) != 0 || idOf(now) != existing->id)
            return false;
    }
    s.folder.reset(openFolder(s.folderPath));
    if (s.folder.get() < 0) {
        if (existing)
            return false;
        fail(errno, path);
    }
    return true;
}

Step Temporary::create(bool replacement, const std::string &path)
{
    if (const int err = state_->create(replacement ? 0600 : 0666)) {
        // A folder removed meanwhile takes no new file, whatever the error
        // says (EPERM for an unnamed one): the path leads nowhere.
        struct stat folder {};
        if (::fstat(state_->folder.get(), &folder) == 0 && folder.st_nlink == 0)
            fail(ENOENT, path);
        // A folder that takes no new entries (or a special file system that
        // makes none) leaves in-place writing.
        if (replacement && (isFolderTrouble(err) || err == ENOENT))
            return Step::Refused;
        fail(err, path);
    }
    return Step::Done;
}

Step Temporary::adopt(const Target &old)
{
    struct stat made {};
    const int fd = fdOf(state_->file);
    if (::fstat(fd, &made) != 0)
        return Step::Refused;
    // Root saving another user's map, or a user saving a map of one of their
    // groups, can give the new file the old owner and group; anyone else
    // writes in place, so that the map stays theirs.
    if ((made.st_uid != old.owner || made.st_gid != old.group) && ::fchown(fd, old.owner, old.group) != 0)
        return Step::Refused;
    return copyAttributes(fdOf(old.file), fd) ? Step::Done : Step::Refused;
}

void Temporary::settle(const Target &old, const std::string &path)
{
    if (::fchmod(fdOf(state_->file), old.mode & 07777) != 0)
        fail(errno, path);
}

Step Temporary::commit(Target *old, const std::string &path)
{
    State &s = *state_;
    if (const int err = s.giveName()) {
        if (old && isFolderTrouble(err))
            return Step::Refused;
        fail(err, path);
    }
    if (const int err = s.close())
        fail(err, path);
    if (const int err = s.renameOver()) {
        // A sticky folder lets nobody but the owner replace a file, even one
        // they may write; a file mounted over its name cannot be replaced
        // at all.
        if (old && (err == EPERM || err == EBUSY || err == EXDEV))
            return Step::Refused;
        fail(err, path);
    }
    return Step::Done;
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

} // namespace saving

} // namespace varlush
