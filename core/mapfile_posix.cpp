// Reading map files on POSIX systems.
#include "mapfile.h"

#include "descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varlush {

namespace {

// Reads the map at the position of `fd`, which `st` describes, up to its end.
// `path` names it for the system's errors.
LevelSet readOpened(int fd, const struct stat &st, const std::string &path)
{
    if (S_ISDIR(st.st_mode))
        throw InOutError(InOutError::AccessDenied);

    // Room for one level more than the largest map: a stream that fills it
    // holds more than 99 levels and is refused, as a file of that size is.
    // Bytes short of a whole level after the 99th are ignored, as in a file.
    unsigned char buffer[(MaxLevels + 1) * LevelBytes];
    std::size_t size = sizeof buffer;
    // The size is known for a file: a file that holds no map is refused
    // before anything is read, and one that ends early was cut while being
    // read. A file handed over open (standard input) counts from where it
    // stands.
    const off_t at = S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const bool sized = at >= 0 && at <= st.st_size;
    if (sized)
        size = static_cast<std::size_t>(levelCountForSize(static_cast<std::uint64_t>(st.st_size - at))) * LevelBytes;
    const ssize_t got = readFully(fd, buffer, size);
    if (got < 0)
        throw InOutError::fromErrno(errno, path);
    if (sized && static_cast<std::size_t>(got) < size)
        throw InOutError(InOutError::ReadBeyondEnd);
    return decodeMap(buffer, static_cast<std::size_t>(got));
}

} // namespace

// readMap without the subject its errors get.
static LevelSet readNamed(const std::string &path, Streams streams)
{
    // Without streams, no device or socket is opened at all (opening a
    // device may do something, a socket cannot be opened), and nothing may
    // wait: a pipe, or whatever stands at the name by the time it is
    // opened, opens at once and is refused below, by what was opened.
    if (streams == Streams::Refused) {
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode) &&
            !S_ISFIFO(named.st_mode))
            throw NotAFileError(NotAFileError::kindOf(named.st_mode));
    }
    const int wait = streams == Streams::Refused ? O_NONBLOCK : 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | wait));
    if (fd.get() < 0) {
        const int err = errno;
        // A socket cannot be opened at all (Linux says ENXIO, others
        // EOPNOTSUPP): told as what it is, as it is where streams are refused,
        // not by the bare number of that error.
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && S_ISSOCK(named.st_mode))
            throw NotAFileError(NotAFileError::Kind::Socket);
        throw InOutError::fromErrno(err, path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw InOutError::fromErrno(errno, path);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::kindOfOpen(fd.get()));
    LevelSet levels = readOpened(fd.get(), st, path);
    levels.setMapFileName(path);
    if (fd.close() != 0)
        throw InOutError::fromErrno(errno, path);
    return levels;
}

LevelSet readMap(const std::string &path, Streams streams)
{
    return aboutFile(path, [&] { return readNamed(path, streams); });
}

LevelSet readMapFrom(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw InOutError::fromErrno(errno);
    return readOpened(fd, st, std::string());
}

} // namespace varlush
