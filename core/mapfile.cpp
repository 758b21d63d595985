#include "mapfile.h"

#include "descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varlush {

namespace {

bool hostIsLittleEndian()
{
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

[[noreturn]] void throwErrno(int err, const std::string &path)
{
    throw InOutError::fromErrno(err, path);
}

// Reads exactly `size` bytes; the end of the file before that is code 100.
void readAll(int fd, unsigned char *data, std::size_t size, const std::string &path)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path);
        }
        if (n == 0)
            throw InOutError(InOutError::ReadBeyondEnd);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads up to `size` bytes, stopping early only at the end of the input.
std::size_t readUpTo(int fd, unsigned char *data, std::size_t size, const std::string &path)
{
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, data + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path);
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

} // namespace

int levelCountForSize(std::uint64_t size)
{
    const std::uint64_t levels = size / LevelBytes;
    if (levels < 1)
        throw MapFormatError(MapFormatError::Reason::TooShort);
    if (levels > static_cast<std::uint64_t>(MaxLevels))
        throw MapFormatError(MapFormatError::Reason::TooManyLevels);
    return static_cast<int>(levels);
}

void encodeMap(const LevelSet &levels, unsigned char *out)
{
    const std::size_t count = static_cast<std::size_t>(levels.LevelCount()) * CellsPerLevel;
    const Code *codes = levels.levelData(1);
    if (hostIsLittleEndian()) {
        std::memcpy(out, codes, count * sizeof(Code));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(codes[i]);
        out[4 * i] = static_cast<unsigned char>(v);
        out[4 * i + 1] = static_cast<unsigned char>(v >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(v >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(v >> 24);
    }
}

std::vector<unsigned char> encodeMap(const LevelSet &levels)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(levels.LevelCount()) * LevelBytes);
    encodeMap(levels, bytes.data());
    return bytes;
}

LevelSet decodeMap(const unsigned char *data, std::size_t size)
{
    const int count = levelCountForSize(size);
    LevelSet levels;
    levels.resetForLoad(count, std::string());
    const std::size_t cells = static_cast<std::size_t>(count) * CellsPerLevel;
    Code *codes = levels.levelData(1);
    if (hostIsLittleEndian()) {
        std::memcpy(codes, data, cells * sizeof(Code));
    } else {
        for (std::size_t i = 0; i < cells; ++i) {
            const std::uint32_t v = std::uint32_t(data[4 * i]) | std::uint32_t(data[4 * i + 1]) << 8 |
                                    std::uint32_t(data[4 * i + 2]) << 16 | std::uint32_t(data[4 * i + 3]) << 24;
            codes[i] = static_cast<Code>(v);
        }
    }
    return levels;
}

namespace {

// A regular file on a little-endian host: the size is known, so the file is
// refused before anything is read, and the codes go straight to their places.
LevelSet readRegularFile(int fd, std::uint64_t fileSize, const std::string &path)
{
    const int count = levelCountForSize(fileSize);
    LevelSet levels = LevelSet::forLoad(count, path);
    readAll(fd, reinterpret_cast<unsigned char *>(levels.levelData(1)), static_cast<std::size_t>(count) * LevelBytes,
            path);
    return levels;
}

// Anything else (a pipe, a device, a big-endian host) goes through a buffer.
LevelSet readBuffered(int fd, const struct stat &st, const std::string &path)
{
    // Room for one level more than the largest map: a stream that fills it
    // holds more than 99 levels and is refused, as a file of that size is.
    // Bytes short of a whole level after the 99th are ignored, as in a file.
    unsigned char buffer[(MaxLevels + 1) * LevelBytes];
    std::size_t size = 0;
    if (S_ISREG(st.st_mode)) {
        const int count = levelCountForSize(static_cast<std::uint64_t>(st.st_size));
        size = static_cast<std::size_t>(count) * LevelBytes;
        readAll(fd, buffer, size, path);
    } else {
        size = readUpTo(fd, buffer, sizeof buffer, path);
    }
    LevelSet levels = decodeMap(buffer, size);
    levels.setMapFileName(path);
    return levels;
}

} // namespace

LevelSet readMap(const std::string &path, Streams streams)
{
    // Without streams, nothing may wait: a FIFO opens at once without a
    // writer and is then refused with the rest that is not a file.
    const int wait = streams == Streams::Refused ? O_NONBLOCK : 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | wait));
    if (fd.get() < 0)
        throwErrno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno(errno, path);
    if (S_ISDIR(st.st_mode))
        throw InOutError(InOutError::AccessDenied);
    if (!S_ISREG(st.st_mode) && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::kindOf(st.st_mode));
    LevelSet levels = S_ISREG(st.st_mode) && hostIsLittleEndian()
                          ? readRegularFile(fd.get(), static_cast<std::uint64_t>(st.st_size), path)
                          : readBuffered(fd.get(), st, path);
    if (fd.close() != 0)
        throwErrno(errno, path);
    return levels;
}

void writeMap(const LevelSet &levels, const std::string &path, Streams streams)
{
    writeFileSafely(encodeMap(levels), path, streams);
}

} // namespace varlush
