// Saving on a real system: descriptors, links, owners, ACLs, attributes,
// folders that refuse new entries, streams, limits. Cases that root would
// pass anyway run as the unprivileged user 65534 in a child process.
#include "descriptor.h"
#include "mapfile.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <iostream>
#include <random>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace varlush;

namespace {

constexpr uid_t Nobody = 65534;

// What a save tells the user: "" when it went through.
std::string saveSays(const LevelSet &s, const std::string &path, Streams streams = Streams::Allowed)
{
    try {
        writeMap(s, path, streams);
    } catch (const MapError &e) {
        return e.what();
    }
    return "";
}

struct stat statOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs `work` in a child process, as `uid` unless it is -1, and hands back
// what it returned; a child ended by a signal gives "signal N". The child
// gives up after `seconds`, so a save that hangs fails instead of stalling.
std::string inChild(uid_t uid, const std::function<std::string()> &work, unsigned seconds = 20)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        std::string result;
        if (uid != static_cast<uid_t>(-1) && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            result = "cannot become the user";
        else
            result = work();
        const ssize_t ignored = ::write(fds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return result;
}

bool root()
{
    return ::geteuid() == 0;
}

// A folder the unprivileged user may enter.
void openToAll(const TempDir &dir)
{
    ::chmod(dir.path().c_str(), 0755);
}

// A binary POSIX ACL as the kernel keeps it in system.posix_acl_*:
// version 2, then (tag, permissions, id) entries.
std::string aclValue(std::initializer_list<std::array<std::uint32_t, 3>> entries)
{
    std::string v;
    auto put = [&v](std::uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v += static_cast<char>((x >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const auto &e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return v;
}
enum : std::uint32_t { UserObj = 1, User = 2, GroupObj = 4, Mask = 0x10, Other = 0x20, NoId = 0xffffffff };

std::string xattr(const std::string &path, const char *name)
{
    char value[1024];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

} // namespace

// ------------------------------------------------ the process's own descriptors

// A descriptor the shell opened for us is written through at its position:
// nothing before it is lost, nothing is replaced, and the file stays the same.
TEST(SafeFile, OwnDescriptorsAreWrittenThrough)
{
    TempDir dir;
    const LevelSet map = numberedMap(2, 5);
    struct Case {
        const char *how;
        int flags;
        std::function<std::string(int)> name;
    };
    const Case cases[] = {
        {"/dev/fd/N, appending", O_WRONLY | O_APPEND, [](int fd) { return "/dev/fd/" + std::to_string(fd); }},
        {"/proc/self/fd/N", O_WRONLY, [](int fd) { return "/proc/self/fd/" + std::to_string(fd); }},
        {"/proc/PID/fd/N", O_RDWR,
         [](int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); }},
        {"//dev/./fd//N", O_WRONLY, [](int fd) { return "//dev/./fd//" + std::to_string(fd); }},
    };
    for (const Case &c : cases) {
        const std::string log = dir.file("log");
        writeBytes(log, "header\n");
        const int fd = ::open(log.c_str(), c.flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 0, SEEK_END), 7);
        const ino_t inode = statOf(log).st_ino;
        EXPECT_EQ(saveSays(map, c.name(fd)), "") << c.how;
        EXPECT_EQ(::write(fd, "footer\n", 7), 7);
        ::close(fd);
        EXPECT_EQ(readBytes(log), "header\n" + bytesOf(map) + "footer\n") << c.how;
        EXPECT_EQ(statOf(log).st_ino, inode) << c.how;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"log"}) << c.how;
    }
}

// Contents made while they are written (a picture, a band at a time) arrive
// whole, in order, in every way a file can be written; a maker that fails part
// way leaves each as a failed save of a map would: a replaced file as it was,
// a new one not made, one written in place with its old bytes, and a
// descriptor with what already went through it.
TEST(SafeFile, StreamedContentsArriveWholeOrLeaveTheFileAsItWas)
{
    TempDir dir;
    const std::string old = "the old contents, a little longer than a piece";
    struct Case {
        const char *how;
        std::function<std::string()> prepare; // the path to write to
        std::string afterFailure;             // what the file holds then ("-": no file)
        bool keepsPiecesWritten;              // a descriptor: what went through stays
    };
    int held = -1;
    const Case cases[] = {
        {"new file", [&] { return dir.file("new"); }, "-", false},
        {"replaced file",
         [&] {
             writeBytes(dir.file("one"), old);
             return dir.file("one");
         },
         old, false},
        {"in place (hard link)",
         [&] {
             writeBytes(dir.file("linked"), old);
             ::unlink(dir.file("link2").c_str());
             ::link(dir.file("linked").c_str(), dir.file("link2").c_str());
             return dir.file("linked");
         },
         old, false},
        {"own descriptor",
         [&] {
             writeBytes(dir.file("log"), "");
             held = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND);
             return "/dev/fd/" + std::to_string(held);
         },
         "", true},
    };
    const std::string pieces[] = {"first ", "second ", "", "third"};
    auto produce = [&](int failAfter) {
        return [&pieces, failAfter](const ByteSink &put) {
            for (int i = 0; i < 4; ++i) {
                if (i == failAfter)
                    throw std::runtime_error("the maker failed");
                put(reinterpret_cast<const unsigned char *>(pieces[i].data()), pieces[i].size());
            }
        };
    };
    for (const Case &c : cases) {
        std::string path = c.prepare();
        const std::string file = held >= 0 ? dir.file("log") : path;
        try {
            writeFileSafely(produce(2), path);
            ADD_FAILURE() << c.how << ": the maker's failure was lost";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "the maker failed") << c.how;
        }
        if (c.afterFailure == "-")
            EXPECT_EQ(::access(file.c_str(), F_OK), -1) << c.how;
        else
            EXPECT_EQ(readBytes(file), c.keepsPiecesWritten ? "first second " : c.afterFailure) << c.how;

        writeBytes(file, c.keepsPiecesWritten ? "" : old);
        if (c.afterFailure == "-")
            ::unlink(file.c_str());
        path = c.prepare();
        writeFileSafely(produce(-1), path);
        EXPECT_EQ(readBytes(file), "first second third") << c.how;
        if (held >= 0)
            ::close(held);
        held = -1;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link2", "linked", "log", "new", "one"}));
    EXPECT_EQ(readBytes(dir.file("link2")), "first second third");
}

// A file that must be written in place (a hard link here) is not touched
// while a slow maker runs: killed then, or unable to read the old bytes back,
// a save could not otherwise put them back. A link to a name not yet made
// gets no empty file out of a failed save.
TEST(SafeFile, InPlaceAndLinkedTargetsWaitForTheWholeContents)
{
    TempDir dir;
    const std::string old = "the old picture";
    writeBytes(dir.file("linked"), old);
    ASSERT_EQ(::link(dir.file("linked").c_str(), dir.file("link2").c_str()), 0);
    ASSERT_EQ(::symlink("made-later", dir.file("pointer").c_str()), 0);

    struct Case {
        const char *how;
        std::string path, file, before; // file: what `path` leads to ("" before: none)
    };
    const Case cases[] = {
        {"in place", dir.file("linked"), dir.file("linked"), old},
        {"through a link to nothing", dir.file("pointer"), dir.file("made-later"), ""},
    };
    const auto piece = [](const ByteSink &put, const std::string &text) {
        put(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    };
    for (const Case &c : cases) {
        std::string midway = "(not reached)";
        const auto look = [&] { midway = ::access(c.file.c_str(), F_OK) == 0 ? readBytes(c.file) : std::string(); };
        EXPECT_THROW(writeFileSafely(
                         [&](const ByteSink &put) {
                             piece(put, "new bytes, ");
                             look();
                             throw std::runtime_error("the maker failed");
                         },
                         c.path),
                     std::runtime_error)
            << c.how;
        EXPECT_EQ(midway, c.before) << c.how << ": touched while the maker ran";
        if (c.before.empty())
            EXPECT_NE(::access(c.file.c_str(), F_OK), 0) << c.how << ": an empty file was left";
        else
            EXPECT_EQ(readBytes(c.file), c.before) << c.how;

        writeFileSafely(
            [&](const ByteSink &put) {
                piece(put, "new bytes, ");
                look();
                piece(put, "all of them");
            },
            c.path);
        EXPECT_EQ(midway, c.before) << c.how << ": touched while the maker ran";
        EXPECT_EQ(readBytes(c.file), "new bytes, all of them") << c.how;
    }
    EXPECT_EQ(readBytes(dir.file("link2")), "new bytes, all of them");
    struct stat link {};
    ASSERT_EQ(::lstat(dir.file("pointer").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link2", "linked", "made-later", "pointer"}));
}

// /dev/stdout into a pipe and through a link of the user's own, as
// `mptool pack t.txt /dev/stdout | wc -c` does.
TEST(SafeFile, StandardOutputIntoAPipe)
{
    TempDir dir;
    ASSERT_EQ(::symlink("/dev/stdout", dir.file("out.mp").c_str()), 0);
    const LevelSet map = numberedMap(3, 1);
    for (const std::string &name : {std::string("/dev/stdout"), dir.file("out.mp")}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string said = inChild(static_cast<uid_t>(-1), [&] {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            return saveSays(map, name);
        });
        ::close(fds[1]);
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        EXPECT_EQ(said, "") << name;
        EXPECT_EQ(got, bytesOf(map)) << name;
        EXPECT_TRUE(S_ISLNK(statOf(dir.file("out.mp")).st_mode));
    }
}

TEST(SafeFile, DescriptorsThatCannotTakeTheMap)
{
    TempDir dir;
    writeBytes(dir.file("in"), "x");
    const int readOnly = ::open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(saveSays(LevelSet(), "/dev/fd/" + std::to_string(readOnly)), "File access denied");
    ::close(readOnly);
    EXPECT_EQ(readBytes(dir.file("in")), "x");
    // A descriptor that is not open names nothing.
    EXPECT_EQ(saveSays(LevelSet(), "/dev/fd/987"), "File not found");
    EXPECT_EQ(ownDescriptorNamedBy("/dev/fd/987"), -1);
    EXPECT_EQ(ownDescriptorNamedBy("/proc/1/fd/1"), ::getpid() == 1 ? 1 : -1);
    EXPECT_EQ(ownDescriptorNamedBy(dir.file("in")), -1);
}

// Writing through a descriptor handed over open, as mptool writes a map to
// standard output: whole into a non-blocking pipe that fills up, refused on
// a descriptor open only for reading, a file-size limit a full disk.
TEST(SafeFile, WrittenThroughAnOpenDescriptor)
{
    std::vector<unsigned char> bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::vector<unsigned char> got;
    std::thread reader([&] {
        unsigned char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            got.insert(got.end(), buffer, buffer + n);
    });
    std::string said;
    try {
        writeToDescriptor(bytes.data(), bytes.size(), fds[1]);
    } catch (const MapError &e) {
        said = e.what();
    }
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), 0) << "left open";
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(got == bytes) << got.size() << " bytes arrived";

    TempDir dir;
    writeBytes(dir.file("in"), "x");
    const int readOnly = ::open(dir.file("in").c_str(), O_RDONLY);
    try {
        writeToDescriptor(bytes.data(), 1, readOnly);
        ADD_FAILURE() << "written through a read-only descriptor";
    } catch (const InOutError &e) {
        EXPECT_EQ(e.code(), InOutError::AccessDenied);
    }
    ::close(readOnly);

    const std::string limited = inChild(static_cast<uid_t>(-1), [&] {
        ::signal(SIGXFSZ, SIG_DFL);
        const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeToDescriptor(bytes.data(), 1000, fd);
        } catch (const MapError &e) {
            return std::string(e.what());
        }
        return std::string("written");
    });
    EXPECT_EQ(limited, "Disk full");
}

// ------------------------------------------------------------ file-size limit

// Without SIGXFSZ ignored, a file-size limit must not end the program: the
// save reports a full disk and the old map stays, by either road.
TEST(SafeFile, FileSizeLimitIsAFullDiskNotASignal)
{
    TempDir dir;
    const std::string plain = dir.file("plain.mp");
    const std::string linked = dir.file("linked.mp");
    writeMap(numberedMap(6, 1), plain);
    writeMap(numberedMap(6, 2), linked);
    ASSERT_EQ(::link(linked.c_str(), dir.file("other-name.mp").c_str()), 0); // forces the in-place road
    for (const std::string &path : {plain, linked}) {
        const std::string old = readBytes(path);
        const std::string said = inChild(static_cast<uid_t>(-1), [&] {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const std::string first = saveSays(numberedMap(99, 3), path);
            // Still alive, and the signal is not left pending for later.
            sigset_t pending;
            ::sigpending(&pending);
            return first + (sigismember(&pending, SIGXFSZ) ? " (pending)" : "");
        });
        EXPECT_EQ(said, "Disk full") << path;
        EXPECT_EQ(readBytes(path), old) << path;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"linked.mp", "other-name.mp", "plain.mp"}));
}

// ---------------------------------------------------------- who owns the map

TEST(SafeFile, AclAndAttributesSurviveAndNothingWidens)
{
    TempDir dir;
    const std::string path = dir.file("acl.mp");
    writeMap(numberedMap(1, 1), path);
    ::chmod(path.c_str(), 0640);
    const std::string acl =
        aclValue({{UserObj, 6, NoId}, {User, 6, Nobody}, {GroupObj, 4, NoId}, {Mask, 6, NoId}, {Other, 0, NoId}});
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.note", "hello", 5, 0) != 0)
        GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
    const struct stat before = statOf(path);

    ASSERT_EQ(saveSays(numberedMap(4, 9), path), "");
    const struct stat after = statOf(path);
    EXPECT_EQ(readBytes(path), bytesOf(numberedMap(4, 9)));
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(xattr(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(xattr(path, "user.note"), "hello");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"acl.mp"});
}

// A folder's default ACL reaches new maps, but not an old map that lacked it.
TEST(SafeFile, ReplacementGetsNoAclTheOldFileLacked)
{
    TempDir dir;
    const std::string path = dir.file("plain.mp");
    writeMap(numberedMap(1, 1), path);
    ::chmod(path.c_str(), 0644);
    const std::string defaults =
        aclValue({{UserObj, 7, NoId}, {User, 7, Nobody}, {GroupObj, 5, NoId}, {Mask, 7, NoId}, {Other, 5, NoId}});
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0)
        GTEST_SKIP() << "no default ACLs here";
    ASSERT_EQ(saveSays(numberedMap(2, 2), path), "");
    EXPECT_EQ(xattr(path, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);
    ASSERT_EQ(saveSays(numberedMap(2, 2), dir.file("new.mp")), "");
    EXPECT_NE(xattr(dir.file("new.mp"), "system.posix_acl_access"), "(none)");
}

TEST(SafeFile, HardLinksKeepSeeingOneMap)
{
    TempDir dir;
    writeMap(numberedMap(3, 1), dir.file("a.mp"));
    ASSERT_EQ(::link(dir.file("a.mp").c_str(), dir.file("b.mp").c_str()), 0);
    const ino_t inode = statOf(dir.file("a.mp")).st_ino;
    for (int count : {5, 1}) { // growing and shrinking in place
        ASSERT_EQ(saveSays(numberedMap(count, 7), dir.file("a.mp")), "");
        EXPECT_EQ(statOf(dir.file("a.mp")).st_ino, inode);
        EXPECT_EQ(readBytes(dir.file("b.mp")), bytesOf(numberedMap(count, 7)));
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.mp", "b.mp"}));
}

// Saves by the unprivileged user where a replacement is impossible or would
// take the map from its owner: each writes in place and keeps the owner.
TEST(SafeFile, UnprivilegedSavesWriteInPlaceWhereReplacingFails)
{
    if (!root())
        GTEST_SKIP() << "needs root to set up another user's files";
    struct Case {
        const char *what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
    };
    const Case cases[] = {
        {"root's 0666 map in a 0777 folder", 0777, 0, 0},
        {"root's 0666 map in a sticky 1777 folder", 01777, 0, 0},
        {"own map in a read-only 0555 folder", 0555, Nobody, Nobody},
    };
    for (const Case &c : cases) {
        TempDir top;
        openToAll(top);
        const std::string folder = top.file("maps");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string path = folder + "/m.mp";
        writeMap(numberedMap(2, 1), path);
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileOwner == 0 ? 0666 : 0644), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const ino_t inode = statOf(path).st_ino;

        EXPECT_EQ(inChild(Nobody, [&] { return saveSays(numberedMap(3, 4), path); }), "") << c.what;
        EXPECT_EQ(readBytes(path), bytesOf(numberedMap(3, 4))) << c.what;
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_ino, inode) << c.what;
        EXPECT_EQ(st.st_uid, c.fileOwner) << c.what;
        ::chmod(folder.c_str(), 0700);
    }
}

TEST(SafeFile, ReadOnlyMapStaysRefusedForItsUser)
{
    if (!root())
        GTEST_SKIP() << "needs root to hand the map to another user";
    TempDir dir;
    openToAll(dir);
    const std::string path = dir.file("ro.mp");
    writeMap(numberedMap(1, 1), path);
    ::chown(path.c_str(), Nobody, Nobody);
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    EXPECT_EQ(inChild(Nobody, [&] { return saveSays(numberedMap(2, 2), path); }), "File access denied");
    EXPECT_EQ(readBytes(path), bytesOf(numberedMap(1, 1)));
    ::chmod(dir.path().c_str(), 0755);
}

// With no free inodes a replacement cannot be made, but the map can still be
// written where it is.
TEST(SafeFile, NoFreeInodesWritesInPlace)
{
    TempDir dir;
    const std::string mountPoint = dir.file("small");
    ::mkdir(mountPoint.c_str(), 0755);
    if (::mount("varlush-test", mountPoint.c_str(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0)
        GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
    const std::string path = mountPoint + "/m.mp";
    writeMap(numberedMap(2, 1), path);
    writeBytes(mountPoint + "/fill", "x"); // the last inode
    EXPECT_EQ(saveSays(numberedMap(3, 2), path), "");
    EXPECT_EQ(readBytes(path), bytesOf(numberedMap(3, 2)));
    EXPECT_EQ(saveSays(numberedMap(1, 1), mountPoint + "/new.mp"), "Disk full");
    ::umount(mountPoint.c_str());
}

// A map its saver may write but not read (root's 0622 map in a sticky folder,
// saved by another user) cannot get its old bytes back once they are written
// over. Under a file-size limit or on a full disk the save is refused before
// anything is touched: the map stays as it was, neither torn nor longer. A
// map that fits is still saved.
TEST(SafeFile, UnreadableMapIsNeverTornWhereTheNewOneCannotFit)
{
    if (!root())
        GTEST_SKIP() << "needs root to set up another user's map";
    TempDir top;
    openToAll(top);
    const std::string small = top.file("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    const bool mounted = ::mount("varlush-test", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    struct Case {
        const char *what;
        std::string folder;
        rlim_t limit;
    };
    std::vector<Case> cases = {{"file-size limit", top.file("limited"), 20 * LevelBytes}};
    if (mounted)
        cases.push_back({"full file system", small + "/maps", RLIM_INFINITY});
    else
        std::cout << "full file system left out: cannot mount one: " << std::strerror(errno) << "\n";
    for (const Case &c : cases) {
        ASSERT_EQ(::mkdir(c.folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(c.folder.c_str(), 01777), 0);
        const std::string path = c.folder + "/m.mp";
        writeMap(numberedMap(10, 1), path);
        ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
        if (c.limit == RLIM_INFINITY) {
            // Every page of the file system taken.
            const int fill = ::open((small + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (::write(fill, block.data(), block.size()) > 0) {}
            ::close(fill);
        }
        const std::string old = readBytes(path);
        const auto saveAsNobody = [&](const LevelSet &map) {
            return inChild(Nobody, [&] {
                const rlimit limit{c.limit, c.limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    writeMap(map, path);
                } catch (const InOutError &e) {
                    return std::string(e.what()) + " (" + e.subject() + ")";
                }
                return std::string();
            });
        };
        EXPECT_EQ(saveAsNobody(numberedMap(99, 5)), "Disk full (" + path + ")") << c.what;
        EXPECT_EQ(readBytes(path), old) << c.what << ": torn or longer";
        EXPECT_EQ(folderEntries(c.folder), std::vector<std::string>{"m.mp"}) << c.what;

        EXPECT_EQ(saveAsNobody(numberedMap(3, 6)), "") << c.what;
        EXPECT_EQ(readBytes(path), bytesOf(numberedMap(3, 6))) << c.what;
        EXPECT_EQ(statOf(path).st_uid, 0u) << c.what;
    }
    if (mounted)
        ::umount(small.c_str());
}

// Two processes saving onto one map with a second hard link (so both write it
// in place) at the same moment leave one of the two maps, whole.
TEST(SafeFile, ConcurrentProcessesLeaveOneWholeMap)
{
    TempDir dir;
    const std::string path = dir.file("m.mp");
    writeMap(numberedMap(30, 9), path);
    ASSERT_EQ(::link(path.c_str(), dir.file("twin.mp").c_str()), 0);
    const LevelSet longer = numberedMap(60, 1), shorter = numberedMap(7, 2);
    int mixed = 0, failed = 0;
    for (int round = 0; round < 200 && mixed == 0 && failed == 0; ++round) {
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t savers[2];
        for (int k = 0; k < 2; ++k) {
            savers[k] = ::fork();
            if (savers[k] == 0) {
                ::close(go[1]);
                char c;
                (void)::read(go[0], &c, 1); // returns when the test lets go of the pipe
                try {
                    writeMap(k ? shorter : longer, path);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        ::close(go[0]);
        ::close(go[1]); // both start
        for (const pid_t saver : savers) {
            int status = 0;
            ::waitpid(saver, &status, 0);
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string now = readBytes(path);
        mixed += now != bytesOf(longer) && now != bytesOf(shorter);
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"m.mp", "twin.mp"}));
}

// A save into a folder removed under it (the current folder, or the folder
// the path names) is a path error, as for a folder that never was; by root
// and by another user alike.
TEST(SafeFile, VanishedFolderIsAPathError)
{
    for (const uid_t who : {static_cast<uid_t>(-1), Nobody}) {
        if (who == Nobody && !root())
            continue;
        TempDir top;
        ::chmod(top.path().c_str(), 0777);
        const std::string gone = top.file("gone");
        struct Case {
            const char *what;
            bool inside;
            std::string path;
        };
        const Case cases[] = {
            {"current folder removed", true, "m.mp"},
            {"its folder removed", false, gone + "/m.mp"},
        };
        for (const Case &c : cases) {
            const std::string said = inChild(who, [&] {
                if (::mkdir(gone.c_str(), 0755) != 0 || (c.inside && ::chdir(gone.c_str()) != 0) ||
                    ::rmdir(gone.c_str()) != 0)
                    return std::string("cannot set up");
                try {
                    writeMap(numberedMap(1, 1), c.path);
                } catch (const InOutError &e) {
                    return std::string(e.what()) + " " + std::to_string(e.code()) + " " + e.subject();
                }
                return std::string("saved");
            });
            EXPECT_EQ(said, "Invalid filename 3 " + c.path) << c.what << " as " << static_cast<int>(who);
        }
    }
}

// ------------------------------------------------------------------- links

// A link planted in a sticky world-writable folder by another user is not
// followed by root when the kernel protects such links; the save must ask the
// kernel, not follow the link by hand.
TEST(SafeFile, PlantedLinkInAStickyFolderIsRefused)
{
    if (!root())
        GTEST_SKIP() << "needs root";
    const char *knob = "/proc/sys/fs/protected_symlinks";
    const std::string was = readBytes(knob);
    writeBytes(knob, "1\n");
    if (readBytes(knob) != "1\n")
        GTEST_SKIP() << "cannot turn on the kernel's link protection";
    TempDir top;
    openToAll(top);
    const std::string secret = top.file("secret.mp");
    writeBytes(secret, "root only");
    ::chmod(secret.c_str(), 0600);
    const std::string sticky = top.file("sticky");
    ::mkdir(sticky.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    const std::string victim = sticky + "/victim.mp";
    ASSERT_EQ(inChild(Nobody, [&] { return ::symlink(secret.c_str(), victim.c_str()) == 0 ? "" : "no link"; }), "");

    const std::string said = saveSays(numberedMap(1, 1), victim);
    writeBytes(knob, was);
    EXPECT_EQ(said, "File access denied");
    EXPECT_EQ(readBytes(secret), "root only");
    EXPECT_TRUE(S_ISLNK(statOf(victim).st_mode));
    EXPECT_EQ(statOf(victim).st_uid, Nobody);
}

TEST(SafeFile, OwnLinksAreSavedThrough)
{
    TempDir dir;
    ::mkdir(dir.file("real").c_str(), 0755);
    writeMap(numberedMap(1, 1), dir.file("real/target.mp"));
    ::chmod(dir.file("real/target.mp").c_str(), 0604);
    ASSERT_EQ(::symlink("real/target.mp", dir.file("link.mp").c_str()), 0);
    ASSERT_EQ(::symlink("real/later.mp", dir.file("dangling.mp").c_str()), 0);
    ASSERT_EQ(::symlink("link.mp", dir.file("chain.mp").c_str()), 0);

    ASSERT_EQ(saveSays(numberedMap(2, 2), dir.file("chain.mp")), "");
    EXPECT_EQ(readBytes(dir.file("real/target.mp")), bytesOf(numberedMap(2, 2)));
    EXPECT_EQ(statOf(dir.file("real/target.mp")).st_mode & 07777, 0604u);
    ASSERT_EQ(saveSays(numberedMap(3, 3), dir.file("dangling.mp")), "");
    EXPECT_EQ(readBytes(dir.file("real/later.mp")), bytesOf(numberedMap(3, 3)));
    for (const char *link : {"link.mp", "dangling.mp", "chain.mp"})
        EXPECT_TRUE(S_ISLNK(statOf(dir.file(link)).st_mode)) << link;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain.mp", "dangling.mp", "link.mp", "real"}));
}

// ------------------------------------------------------------------- names

// The longest name a folder takes can be saved, and saved over.
TEST(SafeFile, LongestNamesSave)
{
    TempDir dir;
    std::string name;
    while (name.size() < 250)
        name += "\xd0\xb0"; // Cyrillic а, two bytes
    name += "xy.mp";
    ASSERT_EQ(name.size(), 255u);
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(saveSays(numberedMap(round, round), dir.file(name)), "") << round;
        EXPECT_EQ(readBytes(dir.file(name)), bytesOf(numberedMap(round, round)));
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
    EXPECT_EQ(saveSays(LevelSet(), dir.file(name + "z")), "Invalid filename");
}

TEST(SafeFile, SpecialFilesAreNotCalledMissing)
{
    const std::string said = saveSays(LevelSet(), "/proc/version");
    EXPECT_NE(said, "");
    EXPECT_NE(said, "File not found");
}

// ----------------------------------------------------------------- streams

// The editor refuses pipes, sockets and (for opening) devices at once instead
// of waiting for their other end; a command line reads and writes them.
TEST(SafeFile, StreamsAreRefusedAtOnceWhereAsked)
{
    TempDir dir;
    const std::string fifo = dir.file("f.mp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string said = inChild(
        static_cast<uid_t>(-1),
        [&] {
            std::string out;
            try {
                readMap(fifo, Streams::Refused);
                out += "read accepted;";
            } catch (const NotAFileError &e) {
                out += e.kind() == NotAFileError::Kind::Fifo ? "read refused;" : "read: wrong kind;";
            }
            out += saveSays(numberedMap(1, 1), fifo, Streams::Refused) + ";";
            try {
                readMap("/dev/zero", Streams::Refused);
            } catch (const NotAFileError &e) {
                out += e.kind() == NotAFileError::Kind::Device ? "device refused;" : "";
            }
            out += saveSays(numberedMap(1, 1), "/dev/null", Streams::Refused);
            return out;
        },
        5);
    EXPECT_EQ(said,
              "read refused;" + std::string(NotAFileError(NotAFileError::Kind::Fifo).what()) + ";device refused;");
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

TEST(SafeFile, FifosWorkOnACommandLine)
{
    TempDir dir;
    const std::string fifo = dir.file("f.mp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const LevelSet map = numberedMap(4, 4);
    std::string read;
    std::thread reader([&] { read = readBytes(fifo); });
    EXPECT_EQ(saveSays(map, fifo), "");
    reader.join();
    EXPECT_EQ(read, bytesOf(map));
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

    std::thread writer([&] { writeBytes(fifo, bytesOf(map)); });
    EXPECT_EQ(bytesOf(readMap(fifo)), bytesOf(map));
    writer.join();
}

// How many descriptors that could write the file were closed since the last call.
int writableCloses(int inotify)
{
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n <= 0)
            return count;
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            count += (event->mask & IN_CLOSE_WRITE) != 0;
            p += sizeof(inotify_event) + event->len;
        }
    }
}

// A reader already waiting on the FIFO gets the whole map. The save opens the
// FIFO for writing once, or not at all where it refuses streams: any other
// writer, even a passing one, may be taken by the reader as the whole stream.
TEST(SafeFile, AReaderWaitingOnAFifoGetsTheWholeMap)
{
    TempDir dir;
    const std::string fifo = dir.file("f.mp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const LevelSet map = numberedMap(3, 7);
    Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(inotify.get(), 0);
    ASSERT_GE(::inotify_add_watch(inotify.get(), fifo.c_str(), IN_CLOSE_WRITE), 0);
    for (const Streams streams : {Streams::Allowed, Streams::Refused}) {
        std::string read;
        std::thread reader([&] { read = readBytes(fifo); });
        // Long enough for the reader to be blocked in open().
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto save = std::async(std::launch::async, [&] { return saveSays(map, fifo, streams); });
        const bool ended = save.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        const int writers = writableCloses(inotify.get());
        if (!ended || streams == Streams::Refused) {
            // Release whichever side still waits, so that a failure does not hang the suite.
            Fd w(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            Fd r(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            w.reset();
            reader.join();
            r.reset();
        } else {
            reader.join();
        }
        writableCloses(inotify.get()); // the releasing writer's
        ASSERT_TRUE(ended) << "the save still waits on the FIFO";
        EXPECT_EQ(writers, streams == Streams::Allowed ? 1 : 0);
        if (streams == Streams::Allowed) {
            EXPECT_EQ(save.get(), "");
            EXPECT_EQ(read, bytesOf(map));
        } else {
            EXPECT_EQ(save.get(), std::string(NotAFileError(NotAFileError::Kind::Fifo).what()));
            EXPECT_EQ(read, "") << "a refused FIFO was written to";
        }
    }
}

// The same bytes give the same answer whether they come from a file or a pipe.
TEST(SafeFile, StreamsAndFilesAgreeOnSize)
{
    // The feeder's last write may meet a reader that has seen enough.
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    for (const std::size_t size : {std::size_t(167), std::size_t(168), std::size_t(99 * 168),
                                   std::size_t(99 * 168 + 167), std::size_t(100 * 168), std::size_t(200 * 168 + 5)}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7);
        writeBytes(dir.file("m.mp"), bytes);
        auto answer = [](const std::string &path) {
            try {
                return bytesOf(readMap(path));
            } catch (const MapError &e) {
                return std::string("refused: ") + e.what();
            }
        };
        const std::string fromFile = answer(dir.file("m.mp"));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread feed([&] {
            std::size_t put = 0;
            while (put < bytes.size()) {
                const ssize_t n = ::write(fds[1], bytes.data() + put, bytes.size() - put);
                if (n <= 0)
                    break;
                put += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        const std::string fromPipe = answer("/dev/fd/" + std::to_string(fds[0]));
        ::close(fds[0]); // ends the feeder if the reader stopped early
        feed.join();
        EXPECT_EQ(fromPipe, fromFile) << size << " bytes";
        EXPECT_EQ(fromFile.rfind("refused", 0) == 0, size < 168 || size >= 100 * 168) << size;
    }
    try {
        readMap("/dev/zero");
        ADD_FAILURE() << "an endless stream was taken as a map";
    } catch (const MapFormatError &e) {
        EXPECT_EQ(e.reason(), MapFormatError::Reason::TooManyLevels);
    }
}

// ------------------------------------------------------------- leftovers

// What a killed save left is cleared by the next save of the same map; what
// might still be in use, or is not ours to judge, stays.
TEST(SafeFile, LaterSavesClearWhatKilledSavesLeft)
{
    TempDir dir;
    const std::string prefix = temporaryPrefix("m.mp");
    ASSERT_EQ(prefix.size(), 10u);
    struct Leftover {
        std::string name;
        int ageSeconds;
        bool locked;
        bool removed;
    };
    const Leftover cases[] = {
        {prefix + "abc123", 120, false, true},
        {prefix + "zz99zz", 3600 * 24, false, true},
        {prefix + "young1", 5, false, false},  // a save may have just made it
        {prefix + "locked", 120, true, false}, // a living save holds it
        {temporaryPrefix("other.mp") + "abc123", 120, false, false},
        {prefix + "abc1234", 120, false, false}, // not one of our names
        {"m.mp.backup", 120, false, false},
    };
    writeMap(numberedMap(1, 1), dir.file("m.mp"));
    std::vector<int> held;
    for (const Leftover &c : cases) {
        writeBytes(dir.file(c.name), "partial");
        const timespec times[2] = {{::time(nullptr) - c.ageSeconds, 0}, {::time(nullptr) - c.ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(c.name).c_str(), times, 0), 0);
        if (c.locked) {
            held.push_back(::open(dir.file(c.name).c_str(), O_RDONLY));
            ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
        }
    }
    ASSERT_EQ(::symlink("m.mp", dir.file(prefix + "link00").c_str()), 0);

    ASSERT_EQ(saveSays(numberedMap(2, 2), dir.file("m.mp")), "");
    for (const Leftover &c : cases)
        EXPECT_EQ(::access(dir.file(c.name).c_str(), F_OK) != 0, c.removed) << c.name;
    EXPECT_TRUE(S_ISLNK(statOf(dir.file(prefix + "link00")).st_mode));
    EXPECT_EQ(readBytes(dir.file("m.mp")), bytesOf(numberedMap(2, 2)));
    for (int fd : held)
        ::close(fd);
}

// Where no unnamed file can be made (here: not root, and no /proc), the
// temporary file is made with its name by mkostemp, which makes it 0600: a new
// map still gets the mode the umask gives it, a replaced map keeps its own, and
// nothing is left beside them. The umask is read from /proc/self/status where
// that exists; a made-up one there, unlike the process's own, shows that it is.
TEST(SafeFile, NamedTemporariesGiveTheModesOfUnnamedOnes)
{
    if (!root())
        GTEST_SKIP() << "needs root to take /proc away";
    struct Case {
        const char *what, *status;
        mode_t umask;
    };
    const Case cases[] = {
        {"no /proc: the umask itself", nullptr, 027},
        {"the umask /proc shows", "Name:\tmptool\nUmask:\t0027\nState:\tR (running)\n", 022},
    };
    for (const Case &c : cases) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string path = dir.file("m.mp");
        const std::string said = inChild(static_cast<uid_t>(-1), [&]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("varlush-test", "/proc", "tmpfs", 0, nullptr) != 0)
                return "skip";
            if (c.status && (::mkdir("/proc/self", 0755) != 0 || !writeBytes("/proc/self/status", c.status)))
                return "cannot write the status";
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                return "cannot become the user";
            ::umask(c.umask);
            std::string out = "new: " + saveSays(numberedMap(2, 1), path);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", statOf(path).st_mode & 07777);
            out += std::string(" mode ") + mode;
            ::chmod(path.c_str(), 0604);
            out += "; replaced: " + saveSays(numberedMap(3, 2), path);
            return out;
        });
        if (said == "skip")
            GTEST_SKIP() << "cannot take /proc away here";
        EXPECT_EQ(said, "new:  mode 640; replaced: ") << c.what;
        EXPECT_EQ(statOf(path).st_mode & 07777, 0604u) << c.what;
        EXPECT_EQ(readBytes(path), bytesOf(numberedMap(3, 2))) << c.what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"m.mp"}) << c.what;
    }
}

// Killed at random moments while saving over and over, a replacement never
// leaves a torn map: the file is always the old map or the new one.
TEST(SafeFile, KilledSavesNeverTearAReplacedMap)
{
    TempDir dir;
    const std::string path = dir.file("m.mp");
    const LevelSet a = numberedMap(99, 1);
    const LevelSet b = numberedMap(99, 2);
    writeMap(a, path);
    std::mt19937 random(7);
    int torn = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i)
                writeMap(i % 2 ? a : b, path);
        }
        ::usleep(200 + random() % 3000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = readBytes(path);
        torn += now != bytesOf(a) && now != bytesOf(b);
    }
    EXPECT_EQ(torn, 0);
}

// Another program holding the map's lock from a process of its own: one that
// keeps it, and one that keeps replacing the file by a new one it holds
// locked, each replacement sending the save back to the start. Either way the
// save gives up once its patience has run out, counted once for the whole
// save, and writes nothing.
TEST(SaveLocks, AnotherProcesssLockEndsTheSaveInTime)
{
    using namespace std::chrono_literals;
    for (const bool replacing : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("m.mp");
        const std::string old = bytesOf(numberedMap(1, 1));
        writeBytes(path, old);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int held = ::open(path.c_str(), O_RDONLY);
            ::flock(held, LOCK_EX);
            (void)!::write(ready[1], "x", 1);
            for (int i = 0; replacing; ++i) {
                const std::string next = dir.file("next" + std::to_string(i % 2));
                const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                (void)!::write(fd, old.data(), old.size());
                ::flock(fd, LOCK_EX);
                ::rename(next.c_str(), path.c_str());
                ::close(held);
                held = fd;
                ::usleep(20000);
            }
            ::pause();
            ::_exit(0);
        }
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);

        SaveOptions options;
        options.patience = 600ms;
        const auto began = std::chrono::steady_clock::now();
        std::string said;
        try {
            writeMap(numberedMap(2, 2), path, options);
        } catch (const FileBusyError &e) {
            said = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - began;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(said, "Другая программа так и не освободила файл; запись отменена") << replacing;
        EXPECT_GE(took, 600ms) << replacing;
        EXPECT_LT(took, 2000ms) << replacing;
        EXPECT_EQ(readBytes(path), old) << replacing;
        for (const std::string &name : dir.entries())
            EXPECT_NE(name.rfind(temporaryPrefix("m.mp"), 0), 0u) << name << " left";
    }
}
