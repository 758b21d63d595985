#include "mapfile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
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

// Closes a descriptor on every path out of a scope, keeping errno intact.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

[[noreturn]] void throwErrno(int err, const std::string &path)
{
    throw InOutError::fromErrno(err, path);
}

// Writes everything or throws. A write that stores nothing is a full disk.
void writeAll(int fd, const unsigned char *data, std::size_t size, const std::string &path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path);
        }
        if (n == 0)
            throw InOutError(InOutError::DiskFull);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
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

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links so that saving through a link replaces its target
// and keeps the link. A dangling link resolves to the file it names.
std::string resolveLinks(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return current;
        target.resize(static_cast<std::size_t>(n));
        current = (!target.empty() && target[0] == '/') ? target : folderOf(current) + target;
    }
    return current; // a loop: opening it reports the error
}

std::string temporaryNameFor(const std::string &target, std::mt19937_64 &random)
{
    const auto slash = target.find_last_of('/');
    const std::string folder = folderOf(target);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char &c : suffix)
        c = digits[random() % (sizeof(digits) - 1)];
    return folder + "." + base + "." + suffix + ".tmp";
}

void writeInPlace(const std::vector<unsigned char> &bytes, const std::string &target)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno(errno, target);
    writeAll(fd.get(), bytes.data(), bytes.size(), target);
    if (fd.close() != 0)
        throwErrno(errno, target);
}

void writeReplacing(const std::vector<unsigned char> &bytes, const std::string &target, const struct stat *old)
{
    // A read-only map stays read-only, as it would if it were rewritten in place.
    if (old && ::access(target.c_str(), W_OK) != 0)
        throwErrno(errno, target);

    // The name only has to be unlikely to be taken; O_EXCL makes it safe.
    static std::uint64_t counter = 0;
    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter);
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = temporaryNameFor(target, random);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST)
            throwErrno(errno, target);
    }
    if (raw < 0)
        throwErrno(EEXIST, target);

    Fd fd(raw);
    try {
        writeAll(fd.get(), bytes.data(), bytes.size(), target);
        if (old) {
            // Keep the owner where we may (root saving someone's map) and the mode.
            if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
                const int ignored = ::fchown(fd.get(), old->st_uid, old->st_gid);
                (void)ignored;
            }
            if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
                throwErrno(errno, target);
        }
        if (::fsync(fd.get()) != 0)
            throwErrno(errno, target);
        if (fd.close() != 0)
            throwErrno(errno, target);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throwErrno(errno, target);
    } catch (...) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throw;
    }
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
    // Room for one byte more than the largest map, so that an oversized
    // stream is told apart from a full one.
    unsigned char buffer[MaxLevels * LevelBytes + 1];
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

LevelSet readMap(const std::string &path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno(errno, path);
    if (S_ISDIR(st.st_mode))
        throw InOutError(InOutError::AccessDenied);
    LevelSet levels = S_ISREG(st.st_mode) && hostIsLittleEndian()
                          ? readRegularFile(fd.get(), static_cast<std::uint64_t>(st.st_size), path)
                          : readBuffered(fd.get(), st, path);
    if (fd.close() != 0)
        throwErrno(errno, path);
    return levels;
}

void writeMap(const LevelSet &levels, const std::string &path)
{
    writeFileSafely(encodeMap(levels), path);
}

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path)
{
    const std::string target = resolveLinks(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throwErrno(errno, target);
        writeReplacing(bytes, target, nullptr);
        return;
    }
    if (S_ISDIR(st.st_mode))
        throw InOutError(InOutError::AccessDenied);
    if (!S_ISREG(st.st_mode)) {
        writeInPlace(bytes, target);
        return;
    }
    writeReplacing(bytes, target, &st);
}

} // namespace varlush
