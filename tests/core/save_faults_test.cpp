// Saves that fail inside the system calls the core makes. This test is linked
// with -Wl,--wrap for write, fchmod, fsync, close, renameat and flock, so each
// call can be made to fail with a chosen error at a chosen point, as a full
// disk, a failing device or a network file system would, and another program
// can be made to write the file at the moment the save takes its lock.
#include "mapfile.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace varlush;

namespace {

enum class Call { None, Write, Fchmod, Fsync, Close, Rename };

// The armed fault: `call` fails with `error`; a write fails once `atByte`
// bytes have gone to the file (a write crossing that point stores the bytes
// before it, as a disk filling up would).
struct Fault {
    Call call = Call::None;
    int error = 0;
    std::size_t atByte = 0;
    std::size_t written = 0;
    int hits = 0;
} fault;

// Run once, by the first exclusive lock taken, as soon as it is held.
std::function<void()> afterLock;

} // namespace

extern "C" {
ssize_t __real_write(int fd, const void *data, size_t size);
int __real_fchmod(int fd, mode_t mode);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int fromDir, const char *from, int toDir, const char *to);
int __real_flock(int fd, int operation);

int __wrap_flock(int fd, int operation)
{
    const int result = __real_flock(fd, operation);
    if (result == 0 && (operation & LOCK_EX) && afterLock) {
        const std::function<void()> run = std::move(afterLock);
        afterLock = nullptr;
        run();
    }
    return result;
}

ssize_t __wrap_write(int fd, const void *data, size_t size)
{
    if (fault.call != Call::Write || fd <= 2)
        return __real_write(fd, data, size);
    if (fault.written >= fault.atByte) {
        ++fault.hits;
        errno = fault.error;
        return -1;
    }
    const size_t allowed = std::min(size, fault.atByte - fault.written);
    const ssize_t n = __real_write(fd, data, allowed);
    if (n > 0)
        fault.written += static_cast<std::size_t>(n);
    return n;
}

int __wrap_fchmod(int fd, mode_t mode)
{
    if (fault.call == Call::Fchmod) {
        ++fault.hits;
        errno = fault.error;
        return -1;
    }
    return __real_fchmod(fd, mode);
}

int __wrap_fsync(int fd)
{
    if (fault.call == Call::Fsync) {
        ++fault.hits;
        errno = fault.error;
        return -1;
    }
    return __real_fsync(fd);
}

// Like Linux, the descriptor is released even when close reports an error.
int __wrap_close(int fd)
{
    const int result = __real_close(fd);
    if (fault.call == Call::Close && fd > 2) {
        ++fault.hits;
        errno = fault.error;
        return -1;
    }
    return result;
}

int __wrap_renameat(int fromDir, const char *from, int toDir, const char *to)
{
    if (fault.call == Call::Rename) {
        ++fault.hits;
        errno = fault.error;
        return -1;
    }
    return __real_renameat(fromDir, from, toDir, to);
}
} // extern "C"

namespace {

// Saves `levels` over the map at `path` with `armed` in place; returns what
// the user is told ("" when the save went through).
std::string saveWith(const Fault &armed, const LevelSet &levels, const std::string &path)
{
    fault = armed;
    std::string said;
    try {
        writeMap(levels, path);
    } catch (const MapError &e) {
        said = e.what();
    }
    const int hits = fault.hits;
    fault = Fault();
    if (armed.call != Call::None && hits == 0)
        return "(the fault was never reached)";
    return said;
}

struct Case {
    const char *name;
    Call call;
    int error;
    const char *message;
};

} // namespace

// A full disk at every byte offset of a 99-level map.
TEST(SaveFaults, DiskFullAtEveryByte)
{
    TempDir dir;
    const std::string path = dir.file("map.mp");
    writeMap(numberedMap(2, 7), path);
    const std::string old = readBytes(path);
    const LevelSet big = numberedMap(MaxLevels, -5000);

    int failures = 0;
    for (std::size_t at = 0; at < std::size_t(MaxLevels) * LevelBytes && failures < 5; ++at) {
        const std::string said = saveWith({Call::Write, ENOSPC, at}, big, path);
        const bool ok =
            said == "Disk full" && readBytes(path) == old && dir.entries() == std::vector<std::string>{"map.mp"};
        EXPECT_TRUE(ok) << "full at byte " << at << ": " << said;
        failures += !ok;
    }
    EXPECT_EQ(saveWith({}, big, path), "");
    EXPECT_EQ(encodeMap(readMap(path)), encodeMap(big));
}

// Every call of the save failing in every way that matters: the old map stays,
// nothing is left behind, and the message names the trouble.
TEST(SaveFaults, EachCallFailing)
{
    const Case cases[] = {
        {"write: quota", Call::Write, EDQUOT, "Disk full"},
        {"write: device error", Call::Write, EIO, "I/O error 5"},
        {"write: file too big", Call::Write, EFBIG, "Disk full"},
        {"fchmod: not permitted", Call::Fchmod, EPERM, "File access denied"},
        {"fsync: device error", Call::Fsync, EIO, "I/O error 5"},
        {"fsync: disk full (delayed allocation)", Call::Fsync, ENOSPC, "Disk full"},
        {"close: network file system full", Call::Close, ENOSPC, "Disk full"},
        {"close: device error", Call::Close, EIO, "I/O error 5"},
        {"rename: read-only file system", Call::Rename, EROFS, "File access denied"},
        {"rename: access denied", Call::Rename, EACCES, "File access denied"},
        {"rename: device error", Call::Rename, EIO, "I/O error 5"},
    };
    for (const Case &c : cases) {
        for (std::size_t at : {std::size_t(0), std::size_t(LevelBytes), std::size_t(3 * LevelBytes - 1)}) {
            if (c.call != Call::Write && at != 0)
                continue;
            TempDir dir;
            const std::string path = dir.file("map.mp");
            writeMap(numberedMap(1, 3), path);
            const std::string old = readBytes(path);
            EXPECT_EQ(saveWith({c.call, c.error, at}, numberedMap(3, 11), path), c.message) << c.name << " at " << at;
            EXPECT_EQ(readBytes(path), old) << c.name;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"map.mp"}) << c.name;
        }
    }
}

// A new map that cannot be written leaves no file at all.
TEST(SaveFaults, NewMapLeavesNothing)
{
    for (Call call : {Call::Write, Call::Fsync, Call::Close, Call::Rename}) {
        TempDir dir;
        EXPECT_EQ(saveWith({call, ENOSPC, 100}, numberedMap(2, 1), dir.file("new.mp")), "Disk full");
        EXPECT_TRUE(dir.entries().empty());
    }
}

// A folder that will not let the new file take the old one's name (sticky,
// or the map mounted over its name) still lets the map be written in place.
TEST(SaveFaults, RenameRefusedWritesInPlace)
{
    for (int error : {EPERM, EBUSY, EXDEV}) {
        TempDir dir;
        const std::string path = dir.file("map.mp");
        writeMap(numberedMap(4, 3), path);
        struct stat before {};
        ::stat(path.c_str(), &before);
        EXPECT_EQ(saveWith({Call::Rename, error, 0}, numberedMap(2, 11), path), "") << error;
        EXPECT_EQ(encodeMap(readMap(path)), encodeMap(numberedMap(2, 11))) << error;
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << error;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"map.mp"}) << error;
    }
}

// Written in place (here because of a second hard link), a save that fails
// at any point puts the old bytes back, at their old length.
TEST(SaveFaults, InPlaceFailurePutsTheOldBytesBack)
{
    struct InPlaceCase {
        Call call;
        int error;
        std::size_t atByte;
        const char *message;
    };
    const InPlaceCase cases[] = {
        {Call::Write, ENOSPC, 0, "Disk full"},
        {Call::Write, ENOSPC, 100, "Disk full"},
        {Call::Write, EFBIG, 3 * LevelBytes, "Disk full"},
        {Call::Write, EIO, 5 * LevelBytes + 1, "I/O error 5"},
        {Call::Fsync, EIO, 0, "I/O error 5"},
        {Call::Close, ENOSPC, 0, "Disk full"},
    };
    for (const InPlaceCase &c : cases) {
        for (int newLevels : {1, 9}) { // shorter and longer than the old map
            if (c.call == Call::Write && c.atByte >= std::size_t(newLevels) * LevelBytes)
                continue;
            TempDir dir;
            const std::string path = dir.file("map.mp");
            writeMap(numberedMap(4, 3), path);
            ASSERT_EQ(::link(path.c_str(), dir.file("twin.mp").c_str()), 0);
            const std::string old = readBytes(path);
            const std::string said = saveWith({c.call, c.error, c.atByte}, numberedMap(newLevels, 11), path);
            EXPECT_EQ(said, c.message) << c.error << " at " << c.atByte << ", " << newLevels << " levels";
            if (c.call != Call::Close) { // close has already let go of the file
                EXPECT_EQ(readBytes(dir.file("twin.mp")), old) << c.error << " at " << c.atByte;
            }
        }
    }
}

// The caller looks at the map's stamp; then, just as the save has taken its
// lock, another program (which takes no lock) writes the map in place at the
// same size and puts its old time of writing back. The save, comparing under
// its lock, writes nothing over that; the change time told it.
TEST(SaveFaults, AWriteJustAfterTheLockIsCaught)
{
    for (const bool linked : {false, true}) { // replaced, or written in place
        TempDir dir;
        const std::string path = dir.file("map.mp");
        writeMap(numberedMap(1, 3), path);
        if (linked)
            std::filesystem::create_hard_link(path, dir.file("twin.mp"));
        const FileStamp known = stampOf(path);
        // Past the clock's step, so that a change shows in the change time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string theirs = bytesOf(numberedMap(1, 9));
        afterLock = [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
            const timespec times[2] = {{0, UTIME_OMIT}, {known.modifiedSeconds, known.modifiedNanoseconds}};
            EXPECT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        };
        SaveOptions options;
        options.expected = &known;
        EXPECT_THROW(writeMap(numberedMap(1, 4), path, options), ChangedByOthersError) << linked;
        EXPECT_FALSE(afterLock) << "the lock was never taken";
        afterLock = nullptr;
        EXPECT_EQ(readBytes(path), theirs) << linked;
        const FileStamp now = stampOf(path);
        EXPECT_EQ(now.size, known.size);
        EXPECT_EQ(now.modifiedSeconds, known.modifiedSeconds);
        EXPECT_EQ(now.modifiedNanoseconds, known.modifiedNanoseconds);
        EXPECT_EQ(dir.entries().size(), linked ? 2u : 1u) << linked;
    }
}
