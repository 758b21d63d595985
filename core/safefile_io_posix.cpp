// The safe save's primitives on POSIX systems (safefile_platform.h): errors,
// open files, and the contents: positioned reads and writes, truncating,
// flushing, room on the disk, the spool.
#include "safefile_posix.h"

#include "descriptor.h"
#include "errors.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varlush::saving {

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

} // namespace varlush::saving
