#include "platform.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void preparePlatform(int &, char **&)
{
#ifdef SIGXFSZ
    // A file-size limit then makes a write fail with EFBIG ("Disk full"),
    // reported like any other failure, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int openForReading(const std::string &path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool isFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool namesSocket(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {

FileIdentity identity(const struct stat &st)
{
    FileIdentity id;
    id.known = !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

} // namespace

FileIdentity identityOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? identity(st) : FileIdentity();
}

FileIdentity identityOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? identity(st) : FileIdentity();
}

bool isOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) >= 0;
}

bool isTerminal(int fd)
{
    return ::isatty(fd) != 0;
}

bool namesTerminal(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Only a descriptor can be asked (isatty); one opened for reading will
    // do, or, where the device is only writable, for writing.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}
