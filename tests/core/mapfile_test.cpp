#include "mapfile.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/stat.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

using namespace varlush;

namespace {

// A map whose cells hold codes that show every corner of the format.
LevelSet oddMap(int count)
{
    const Code odd[] = {0, 1, 2, 3, 4, 5, 9, -1, -3, INT_MAX, INT_MIN, 0x01020304};
    return mapOf(count, [&](int level, int cell) {
        const int k = (level - 1) * CellsPerLevel + cell - 1; // the cell's place in the file
        return odd[(k + level) % 12];
    });
}

#ifndef _WIN32
// The process's file-size limit, lowered for a while with SIGXFSZ ignored, so
// that writes past it fail with EFBIG as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
    }
    ~FileSizeLimit()
    {
        restore();
        ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    void lowerTo(rlim_t bytes)
    {
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    void restore() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    struct sigaction previous_ {};
    rlimit saved_{};
};
#endif

template <typename F> int ioCode(F &&f)
{
    try {
        f();
    } catch (const InOutError &e) {
        return e.code();
    }
    return 0;
}

template <typename F> std::string message(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(MapFile, ByteLayoutIsLittleEndianInCellOrder)
{
    TempDir dir;
    LevelSet s;
    s.addLevel();
    s.setMap(3, 2, 2, 0x11223344); // level 2, row 2, column 3
    s.setMap(7, 6, 1, -2);         // last cell of level 1
    writeMap(s, dir.file("a.mp"));
    const std::string bytes = readBytes(dir.file("a.mp"));
    ASSERT_EQ(bytes.size(), 2u * 168u);
    const std::size_t at = ((2 - 1) * 42 + (2 - 1) * 7 + (3 - 1)) * 4;
    EXPECT_EQ(bytes.substr(at, 4), std::string("\x44\x33\x22\x11", 4));
    EXPECT_EQ(bytes.substr(164, 4), std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 336 - 8);
}

TEST(MapFile, RoundTripKeepsEveryCode)
{
    TempDir dir;
    for (int count : {1, 2, 98, 99}) {
        LevelSet s = oddMap(count);
        // The level on screen and the name are not part of the file.
        while (s.Level() != count)
            s.nextLevel();
        const std::string path = dir.file("m" + std::to_string(count) + ".mp");
        writeMap(s, path);
        EXPECT_EQ(readBytes(path).size(), static_cast<std::size_t>(count) * 168);
        const LevelSet back = readMap(path);
        EXPECT_EQ(back.LevelCount(), count);
        EXPECT_EQ(back.Level(), 1);
        EXPECT_EQ(back.MapFileName(), path);
        LevelSet expected = s;
        while (expected.Level() != 1)
            expected.previousLevel();
        expected.setMapFileName(path);
        EXPECT_EQ(back, expected) << count << " levels";
        // And the bytes survive a second trip unchanged.
        writeMap(back, path + "2");
        EXPECT_EQ(readBytes(path + "2"), readBytes(path));
    }
}

TEST(MapFile, LevelCountFromSize)
{
    TempDir dir;
    struct Case {
        std::size_t size;
        int levels;
    }; // 0: refused as too short, -1: too many
    const Case cases[] = {{0, 0},         {4, 0},          {167, 0},
                          {168, 1},       {170, 1},        {171, 1},
                          {335, 1},       {336, 2},        {99 * 168 + 167, 99},
                          {99 * 168, 99}, {100 * 168, -1}, {1000000, -1}};
    for (const Case c : cases) {
        const std::string path = dir.file("s.mp");
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            bytes[i] = static_cast<char>(1 + (i / 4) % 4);
        writeBytes(path, bytes);
        if (c.levels > 0) {
            const LevelSet s = readMap(path);
            EXPECT_EQ(s.LevelCount(), c.levels) << c.size;
            EXPECT_EQ(s.Map(7, 6, c.levels), 1 + (c.levels * 42 - 1) % 4);
        } else {
            try {
                readMap(path);
                ADD_FAILURE() << c.size << " bytes accepted";
            } catch (const MapFormatError &e) {
                EXPECT_EQ(e.reason(),
                          c.levels == 0 ? MapFormatError::Reason::TooShort : MapFormatError::Reason::TooManyLevels)
                    << c.size;
                EXPECT_FALSE(std::string(e.what()).empty());
            }
        }
    }
}

TEST(MapFile, ErrorMessages)
{
    TempDir dir;
    const LevelSet s;
    std::filesystem::create_directory(std::filesystem::u8path(dir.file("folder.mp")));
    struct Case {
        std::string path;
        bool write;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("missing.mp"), false, "File not found"},
        {dir.file("no/such/folder.mp"), false, "Invalid filename"},
        {dir.file("no/such/folder.mp"), true, "Invalid filename"},
        {dir.file("folder.mp"), false, "File access denied"},
        {dir.file("folder.mp"), true, "File access denied"},
#ifndef _WIN32
        // (Windows answers a name too long for its file system with a code
        // that depends on the version and the file system; Wine says 2.)
        {dir.file(std::string(5000, 'x')), false, "Invalid filename"},
#endif
    };
    for (const Case &c : cases) {
        const std::string got = c.write ? message([&] { writeMap(s, c.path); }) : message([&] { readMap(c.path); });
        EXPECT_EQ(got, c.message) << (c.write ? "write " : "read ") << c.path.substr(0, 80);
    }
}

TEST(MapFile, UnknownSystemErrorsKeepTheirNumber)
{
    // EIO is 5 on Linux, which must not pass for the table's code 5.
    const InOutError e = InOutError::fromErrno(EIO);
    EXPECT_EQ(e.systemError(), EIO);
    EXPECT_EQ(e.code(), InOutError::Other);
    EXPECT_EQ(std::string(e.what()), "I/O error " + std::to_string(EIO));
    EXPECT_EQ(std::string(InOutError::fromErrno(EMFILE).what()), "Too many open files");
    EXPECT_EQ(std::string(InOutError::fromErrno(ENOSPC).what()), "Disk full");
    EXPECT_EQ(std::string(InOutError(InOutError::ReadBeyondEnd).what()), "Read beyond end of file");
}

TEST(MapFile, ReadOnlyMapOpens)
{
    TempDir dir;
    const std::string path = dir.file("ro.mp");
    writeMap(oddMap(3), path);
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(readMap(path).LevelCount(), 3);
}

// Modes, links, devices and the kernel's file-size limit are POSIX matters;
// Windows' own cases (the read-only attribute, sharing, hard links, NUL) are
// in win32_file_test.cpp.
#ifndef _WIN32

TEST(MapFile, SaveReplacesWithoutLeftoversAndKeepsMode)
{
    TempDir dir;
    const std::string path = dir.file("keep.mp");
    writeBytes(path, std::string(999, 'z'));
    ::chmod(path.c_str(), 0640);
    writeMap(oddMap(2), path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path).size(), 336u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.mp"});
}

TEST(MapFile, SaveThroughSymlinkKeepsTheLink)
{
    TempDir dir;
    ::mkdir(dir.file("real").c_str(), 0755);
    writeMap(LevelSet(), dir.file("real/target.mp"));
    ASSERT_EQ(::symlink("real/target.mp", dir.file("link.mp").c_str()), 0);
    writeMap(oddMap(4), dir.file("link.mp"));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("link.mp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readMap(dir.file("real/target.mp")).LevelCount(), 4);
}

TEST(MapFile, DeviceTargetsAreWrittenInPlace)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(message([] { writeMap(LevelSet(), "/dev/full"); }), "Disk full");
    EXPECT_NO_THROW(writeMap(LevelSet(), "/dev/null"));
    EXPECT_THROW(readMap("/dev/null"), MapFormatError); // an empty stream is no map
}

// A save that runs out of room at any byte leaves the old map as it was.
TEST(MapFile, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("old.mp");
    writeMap(oddMap(5), path);
    const std::string old = readBytes(path);

    FileSizeLimit fileSize;
    const LevelSet big = oddMap(99);
    for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(167), rlim_t(168), rlim_t(8191), rlim_t(99 * 168 - 1)}) {
        fileSize.lowerTo(limit);
        const int code = ioCode([&] { writeMap(big, path); });
        fileSize.restore();
        EXPECT_EQ(code, InOutError::DiskFull) << "limit " << limit;
        EXPECT_EQ(readBytes(path), old) << "limit " << limit;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.mp"}) << "limit " << limit;
    }
}

// The same with the kernel's own limit at every byte offset of a 99-level map:
// each time the old file is intact, the temporary file is gone, and the user
// is told the disk is full.
TEST(MapFile, SaveFailingAtEveryByteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("old.mp");
    writeMap(oddMap(3), path);
    const std::string old = readBytes(path);

    const LevelSet big = oddMap(MaxLevels);
    int failures = 0;
    FileSizeLimit fileSize;
    for (rlim_t limit = 0; limit < rlim_t(MaxLevels) * LevelBytes && failures < 5; ++limit) {
        fileSize.lowerTo(limit);
        const std::string said = message([&] { writeMap(big, path); });
        fileSize.restore();
        const bool ok =
            said == "Disk full" && readBytes(path) == old && dir.entries() == std::vector<std::string>{"old.mp"};
        EXPECT_TRUE(ok) << "limit " << limit << ": " << said;
        failures += !ok;
    }

    // And with room for the whole map, the save goes through.
    writeMap(big, path);
    EXPECT_EQ(encodeMap(readMap(path)), encodeMap(big));
}

TEST(MapFile, ReadOnlyTargetIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anything";
    TempDir dir;
    const std::string path = dir.file("ro.mp");
    writeMap(oddMap(1), path);
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(message([&] { writeMap(oddMap(2), path); }), "File access denied");
    EXPECT_EQ(readMap(path).LevelCount(), 1);
}

// ------------------------------------------------- maps from open descriptors

// Standard input as a shell hands it over: a file, maybe already partly read,
// or a pipe. The map is what lies from the descriptor's position on, and the
// descriptor stays open.
TEST(MapFile, ReadFromAnOpenFileCountsFromItsPosition)
{
    TempDir dir;
    const std::string path = dir.file("three.mp");
    writeMap(oddMap(3), path);
    struct Case {
        off_t at;
        int levels;
    };
    const Case cases[] = {{0, 3}, {168, 2}, {170, 1}, {336, 1}};
    for (const Case &c : cases) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, c.at, SEEK_SET), c.at);
        const LevelSet got = readMapFrom(fd);
        EXPECT_EQ(got.LevelCount(), c.levels) << c.at;
        EXPECT_EQ(got.MapFileName(), "");
        const std::string bytes = readBytes(path).substr(static_cast<std::size_t>(c.at), c.levels * 168u);
        EXPECT_EQ(encodeMap(got), std::vector<unsigned char>(bytes.begin(), bytes.end())) << c.at;
        EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "left open";
        ::close(fd);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::lseek(fd, 3 * 168 - 4, SEEK_SET); // what is left holds no level
    EXPECT_EQ(message([&] { readMapFrom(fd); }), MapFormatError(MapFormatError::Reason::TooShort).what());
    ::close(fd);
}

TEST(MapFile, ReadFromAPipeAsAFileOfThatSize)
{
    struct Case {
        std::size_t size;
        std::string said;
    };
    const Case cases[] = {
        {2 * 168 + 5, "(no error)"},
        {99 * 168, "(no error)"},
        {100, MapFormatError(MapFormatError::Reason::TooShort).what()},
        {100 * 168, MapFormatError(MapFormatError::Reason::TooManyLevels).what()},
    };
    for (const Case &c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::vector<unsigned char> all = encodeMap(oddMap(99));
        std::vector<unsigned char> bytes(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            bytes[i] = all[i % all.size()];
        // The writer stops at a reader that has had enough.
        std::thread writer([&] {
            std::size_t put = 0;
            ssize_t n = 0;
            while (put < bytes.size() && (n = ::write(fds[1], bytes.data() + put, bytes.size() - put)) > 0)
                put += static_cast<std::size_t>(n);
            ::close(fds[1]);
        });
        LevelSet got;
        EXPECT_EQ(message([&] { got = readMapFrom(fds[0]); }), c.said) << c.size;
        ::close(fds[0]);
        writer.join();
        if (c.said == "(no error)") {
            EXPECT_EQ(got.LevelCount(), static_cast<int>(c.size / 168));
            const auto expected = encodeMap(got);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin())) << c.size;
        }
    }
}

// What is no file is called what it is when a map is read from it, whether
// streams are taken or not: a socket can never be opened, and the refusal
// says so rather than give the system's bare number for it.
TEST(MapFile, ReadingWhatIsNoFileNamesIt)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo.mp"), socketName = dir.file("socket.mp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    socketName.copy(address.sun_path, socketName.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const std::string socketLink = dir.file("socket-link.mp");
    ASSERT_EQ(::symlink(socketName.c_str(), socketLink.c_str()), 0);

    const NotAFileError socketRefused(NotAFileError::Kind::Socket);
    struct Case {
        const char *name;
        std::string path;
        Streams streams;
        std::string said;
    };
    const Case cases[] = {
        {"a socket, streams taken", socketName, Streams::Allowed, socketRefused.what()},
        {"a socket, streams refused", socketName, Streams::Refused, socketRefused.what()},
        {"a link to a socket, streams taken", socketLink, Streams::Allowed, socketRefused.what()},
        {"a FIFO, streams refused", fifo, Streams::Refused, NotAFileError(NotAFileError::Kind::Fifo).what()},
        {"a device, streams refused", "/dev/zero", Streams::Refused, NotAFileError(NotAFileError::Kind::Device).what()},
        {"a folder", dir.path(), Streams::Allowed, InOutError(InOutError::AccessDenied).what()},
    };
    for (const Case &c : cases) {
        std::string said = "(no error)", subject;
        try {
            readMap(c.path, c.streams);
        } catch (const MapError &e) {
            said = e.what();
            subject = e.subject();
        }
        EXPECT_EQ(said, c.said) << c.name;
        EXPECT_EQ(subject, c.path) << c.name;
    }
    ::close(listener);
}

TEST(MapFile, ReadFromAFolderOrAClosedDescriptor)
{
    TempDir dir;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(message([&] { readMapFrom(folder); }), "File access denied");
    ::close(folder);
    EXPECT_EQ(message([&] { readMapFrom(folder); }), "I/O error " + std::to_string(EBADF));
}
#endif // !_WIN32
