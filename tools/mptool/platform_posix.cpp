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

namespace {

bool holdsData(const struct stat &st)
{
    return !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

bool sameAs(const struct stat &opened, const std::string &path)
{
    struct stat other {};
    if (!holdsData(opened) || ::stat(path.c_str(), &other) != 0)
        return false;
    return opened.st_dev == other.st_dev && opened.st_ino == other.st_ino;
}

} // namespace

bool sameStoredFile(int fd, const std::string &path)
{
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && sameAs(opened, path);
}

bool sameStoredFile(const std::string &a, const std::string &b)
{
    struct stat first {};
    return ::stat(a.c_str(), &first) == 0 && sameAs(first, b);
}
