// Reading map files on POSIX systems.
#include "mapfile.h"

#include "descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varlush {

LevelSet readMap(const std::string &path, Streams streams)
{
    // Without streams, nothing may wait: a FIFO opens at once without a
    // writer and is then refused with the rest that is not a file.
    const int wait = streams == Streams::Refused ? O_NONBLOCK : 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | wait));
    if (fd.get() < 0)
        throw InOutError::fromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw InOutError::fromErrno(errno, path);
    if (S_ISDIR(st.st_mode))
        throw InOutError(InOutError::AccessDenied);
    if (!S_ISREG(st.st_mode) && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::kindOf(st.st_mode));

    // Room for one level more than the largest map: a stream that fills it
    // holds more than 99 levels and is refused, as a file of that size is.
    // Bytes short of a whole level after the 99th are ignored, as in a file.
    unsigned char buffer[(MaxLevels + 1) * LevelBytes];
    std::size_t size = sizeof buffer;
    if (S_ISREG(st.st_mode)) {
        // The size is known: a file that holds no map is refused before
        // anything is read, and one that ends early was cut while being read.
        size = static_cast<std::size_t>(levelCountForSize(static_cast<std::uint64_t>(st.st_size))) * LevelBytes;
    }
    const ssize_t got = readFully(fd.get(), buffer, size);
    if (got < 0)
        throw InOutError::fromErrno(errno, path);
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(got) < size)
        throw InOutError(InOutError::ReadBeyondEnd);
    LevelSet levels = decodeMap(buffer, static_cast<std::size_t>(got));
    levels.setMapFileName(path);
    if (fd.close() != 0)
        throw InOutError::fromErrno(errno, path);
    return levels;
}

} // namespace varlush
