// The safe save's primitives on POSIX systems (safefile_platform.h): the
// target. Opening and identifying what a path names, its lock, and the names
// by which the process's own descriptors are reached (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N and their kin).
#include "safefile_posix.h"

#include "descriptor.h"
#include "errors.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varlush {

namespace saving {

namespace {

// ------------------------------------------------------- descriptor names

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

// ------------------------------------------------------------------ files

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Device;
}

// Fills in what the target's stat tells.
void describe(Target &target, const std::string &path)
{
    struct stat st {};
    if (::fstat(fdOf(target.file), &st) != 0)
        fail(errno, path);
    target.kind = kindOf(st.st_mode);
    target.size = static_cast<std::uint64_t>(st.st_size);
    target.links = static_cast<unsigned>(st.st_nlink);
    target.id = idOf(st);
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode;
}

bool isFifoOrSocket(Kind kind)
{
    return kind == Kind::Fifo || kind == Kind::Socket;
}

void setBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

} // namespace

Target openTarget(const std::string &path, Fifos fifos)
{
    Target target;

    // A FIFO is looked at before it is opened: held open for writing even
    // for a moment, it counts as a writer, and a reader already waiting on
    // it would take our letting go as the end of its stream. It is opened
    // once, for writing, as any program writing to it would, or not at all.
    struct stat first {};
    if (::stat(path.c_str(), &first) == 0 && S_ISFIFO(first.st_mode)) {
        target.kind = Kind::Fifo;
        if (fifos == Fifos::LookedAt)
            return target;
        target.file.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!target.file.valid())
            fail(errno, path);
        describe(target, path);
        if (isFifoOrSocket(target.kind))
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
        } else if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && fifos == Fifos::LookedAt) {
            // A FIFO that took the name meanwhile: opened without waiting
            // and for writing only, it has no reader yet.
            target.kind = Kind::Fifo;
            return target;
        } else {
            fail(err, path);
        }
    }
    describe(target, path);

    if (isFifoOrSocket(target.kind)) {
        if (fifos == Fifos::LookedAt)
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

Borrowed borrowDescriptor(int fd, const std::string &path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno, path);
    Borrowed own;
    own.kind = kindOf(st.st_mode);
    if (own.kind == Kind::Fifo && NotAFileError::kindOfOpen(fd) == NotAFileError::Kind::Pipe)
        own.kind = Kind::Pipe;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        fail(errno, path);
    own.writable = (flags & O_ACCMODE) != O_RDONLY;
    own.file.reset(fd);
    return own;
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

} // namespace varlush
