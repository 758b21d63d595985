// What writeFileSafely promises on every system, checked the same way on each
// (Windows under Wine): the road a save takes never shows a half-made file,
// a failed save leaves the file as it was, two saves at once leave one whole
// map, and every error names the file it concerns. What only one system has
// is in safefile_test.cpp (POSIX) and win32_file_test.cpp.
#include "mapfile.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace varlush;
using namespace std::chrono_literals;

namespace {

bool exists(const std::string &path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::u8path(path), ignored);
}

void piece(const ByteSink &put, const std::string &text)
{
    put(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The three roads to a file: a new one, one replaced, one written in place
// (a second hard link keeps it from being replaced). `prepare` makes the
// folder ready and returns the path to save to; "" in `before` is no file.
struct Road {
    const char *name;
    std::function<std::string(const TempDir &)> prepare;
    std::string before;
    std::vector<std::string> entries; // the folder's names afterwards
};

const std::string Old = "the old contents of the file";

std::vector<Road> roads()
{
    return {
        {"new file", [](const TempDir &dir) { return dir.file("new.mp"); }, "", {}},
        {"replaced",
         [](const TempDir &dir) {
             writeBytes(dir.file("one.mp"), Old);
             return dir.file("one.mp");
         },
         Old,
         {"one.mp"}},
        {"in place",
         [](const TempDir &dir) {
             writeBytes(dir.file("linked.mp"), Old);
             std::filesystem::create_hard_link(std::filesystem::u8path(dir.file("linked.mp")),
                                               std::filesystem::u8path(dir.file("twin.mp")));
             return dir.file("linked.mp");
         },
         Old,
         {"linked.mp", "twin.mp"}},
    };
}

// The lock that saves of a file hold against each other, taken on `path` as
// another program's save would take it, until released.
class HeldLock {
public:
    explicit HeldLock(const std::string &path)
    {
#ifdef _WIN32
        handle_ =
            ::CreateFileW(std::filesystem::u8path(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED at{};
        at.OffsetHigh = 1u << 30; // byte 2^62
        held_ = handle_ != INVALID_HANDLE_VALUE &&
                ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
        EXPECT_TRUE(held_) << path;
    }
    ~HeldLock()
    {
        release();
    }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    void release()
    {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
#endif
    }

private:
    bool held_ = false;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

SaveOptions expecting(const FileStamp *stamp)
{
    SaveOptions options;
    options.expected = stamp;
    return options;
}

// A stream with a name, and a reader on its other end for as long as it
// lives: a FIFO in `dir`, or on Windows a named pipe.
class NamedStream {
public:
    explicit NamedStream([[maybe_unused]] const TempDir &dir)
    {
#ifdef _WIN32
        static int made = 0;
        path_ = "\\\\.\\pipe\\varlush-contract-" + std::to_string(::_getpid()) + "-" + std::to_string(++made);
        pipe_ = ::CreateNamedPipeW(std::filesystem::u8path(path_).wstring().c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE) << path_;
        reader_ = std::thread([this] {
            if (!::ConnectNamedPipe(pipe_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
                return;
            char buffer[4096];
            DWORD n = 0;
            while (::ReadFile(pipe_, buffer, sizeof buffer, &n, nullptr) && n > 0)
                got_.append(buffer, n);
            done_ = true;
        });
#else
        path_ = dir.file("stream.mp");
        EXPECT_EQ(::mkfifo(path_.c_str(), 0644), 0) << path_;
        reader_ = std::thread([this] {
            got_ = readBytes(path_);
            done_ = true;
        });
#endif
    }
    ~NamedStream()
    {
        received();
#ifdef _WIN32
        ::CloseHandle(pipe_);
#endif
    }
    NamedStream(const NamedStream &) = delete;
    NamedStream &operator=(const NamedStream &) = delete;

    const std::string &path() const
    {
        return path_;
    }
    // What the reader got, once a writer came and went; a reader that no
    // writer came to is let go of by one that writes nothing.
    const std::string &received()
    {
        while (reader_.joinable() && !done_) {
#ifdef _WIN32
            const HANDLE writer = ::CreateFileW(std::filesystem::u8path(path_).wstring().c_str(), GENERIC_WRITE, 0,
                                                nullptr, OPEN_EXISTING, 0, nullptr);
            if (writer != INVALID_HANDLE_VALUE)
                ::CloseHandle(writer);
#else
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
#endif
            std::this_thread::sleep_for(10ms);
        }
        if (reader_.joinable())
            reader_.join();
        return got_;
    }

private:
    std::string path_;
    std::string got_;
    std::atomic<bool> done_{false};
    std::thread reader_;
#ifdef _WIN32
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
#endif
};

// The saves with a known stamp: the roads to a file that is there.
std::vector<Road> existingRoads()
{
    std::vector<Road> all = roads();
    all.erase(all.begin());
    return all;
}

} // namespace

// A maker that fails part way leaves each road's file as it was (a new one not
// made) with nothing beside it; one that goes on finds the file untouched
// while it works (on the in-place road too: what it makes waits in a spool),
// and the file whole at the end, under every name it has.
TEST(SaveContract, TheFileIsUntouchedUntilTheContentsAreWhole)
{
    for (const Road &road : roads()) {
        TempDir dir;
        const std::string path = road.prepare(dir);
        std::string midway = "(not reached)";
        const auto look = [&] { midway = exists(path) ? readBytes(path) : std::string(); };

        EXPECT_THROW(writeFileSafely(
                         [&](const ByteSink &put) {
                             piece(put, "new bytes, ");
                             look();
                             throw std::runtime_error("the maker failed");
                         },
                         path),
                     std::runtime_error)
            << road.name;
        EXPECT_EQ(midway, road.before) << road.name << ": touched while the maker ran";
        EXPECT_EQ(exists(path) ? readBytes(path) : std::string(), road.before) << road.name;
        std::vector<std::string> entries = road.entries;
        EXPECT_EQ(dir.entries(), entries) << road.name << ": something was left";

        writeFileSafely(
            [&](const ByteSink &put) {
                piece(put, "new bytes, ");
                look();
                piece(put, "all of them");
            },
            path);
        EXPECT_EQ(midway, road.before) << road.name << ": touched while the maker ran";
        for (const std::string &name : entries.empty() ? std::vector<std::string>{"new.mp"} : entries)
            EXPECT_EQ(readBytes(dir.file(name)), "new bytes, all of them") << road.name << ", " << name;
    }
}

// Two saves of one file at the same moment, by each road, leave exactly one
// of the two maps, whole: never the start of one over the rest of the other.
// (Real processes doing the same are in safefile_test.cpp.)
TEST(SaveContract, ConcurrentSavesLeaveOneWholeMap)
{
    const LevelSet longer = numberedMap(60, 1), shorter = numberedMap(7, 2);
    for (const Road &road : roads()) {
        TempDir dir;
        const std::string path = road.prepare(dir);
        int mixed = 0;
        std::string failed;
        for (int round = 0; round < 100 && mixed == 0 && failed.empty(); ++round) {
            std::promise<void> go;
            const std::shared_future<void> start = go.get_future().share();
            std::string said[2];
            const auto save = [&](const LevelSet *map, std::string *error) {
                start.wait();
                try {
                    writeMap(*map, path);
                } catch (const MapError &e) {
                    *error = e.what();
                }
            };
            std::thread a(save, &longer, &said[0]), b(save, &shorter, &said[1]);
            go.set_value();
            a.join();
            b.join();
            failed = said[0] + said[1];
            const std::string now = readBytes(path);
            mixed += now != bytesOf(longer) && now != bytesOf(shorter);
        }
        EXPECT_EQ(mixed, 0) << road.name;
        EXPECT_EQ(failed, "") << road.name;
        std::vector<std::string> entries = road.entries.empty() ? std::vector<std::string>{"new.mp"} : road.entries;
        EXPECT_EQ(dir.entries(), entries) << road.name;
    }
}

// Every error of the file layer carries the path it was given as its subject,
// with its message word for word; what a maker throws is thrown on as it is.
TEST(SaveContract, ErrorsNameTheirFile)
{
    TempDir dir;
    writeBytes(dir.file("short.mp"), "too short");
    struct Case {
        const char *what;
        std::string path;
        std::function<void(const std::string &)> work;
        std::string message;
    };
    const auto save = [](const std::string &path) { writeMap(numberedMap(2, 1), path); };
    const auto read = [](const std::string &path) { readMap(path); };
    const Case cases[] = {
        {"save into a missing folder", dir.file("missing/m.mp"), save, "Invalid filename"},
        {"save over a folder", dir.path(), save, "File access denied"},
        {"read a missing file", dir.file("none.mp"), read, "File not found"},
        {"read a missing folder", dir.file("missing/m.mp"), read, "Invalid filename"},
        {"read a file too short", dir.file("short.mp"), read,
         "Файл не является картой: он короче одного уровня (168 байт)"},
    };
    for (const Case &c : cases) {
        try {
            c.work(c.path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MapError &e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
            EXPECT_EQ(e.subject(), c.path) << c.what;
        }
    }

    try {
        writeFileSafely([](const ByteSink &) { throw MapError("the picture failed"); }, dir.file("p.png"));
        ADD_FAILURE() << "no error";
    } catch (const MapError &e) {
        EXPECT_EQ(std::string(e.what()), "the picture failed");
        EXPECT_EQ(e.subject(), "");
    }
}

// The caller's stamp is compared under the save's lock: another program that
// held the lock, wrote the file and let go between the caller's look and the
// save is caught, and nothing is written over its work. Told to go on
// regardless, the save writes; either way the stamp it returns is that of the
// file it leaves.
TEST(SaveContract, AFileChangedMeanwhileIsLeftToTheOtherProgram)
{
    const LevelSet mine = numberedMap(2, 1);
    for (const Road &road : existingRoads()) {
        TempDir dir;
        const std::string path = road.prepare(dir);
        const FileStamp known = stampOf(path);
        ASSERT_TRUE(known.exists) << road.name;

        // Nothing changed: written, and the new stamp returned.
        FileStamp written = writeMap(mine, path, expecting(&known));
        EXPECT_EQ(readBytes(path), bytesOf(mine)) << road.name;
        EXPECT_TRUE(written.exists) << road.name;
        EXPECT_EQ(written, stampOf(path)) << road.name;
        EXPECT_NE(written, known) << road.name;

        // Another program writes while the save waits for its lock.
        const FileStamp before = written;
        const std::string theirs = "the other program's map, written in place";
        HeldLock other(path);
        SaveOptions options = expecting(&before);
        int told = 0;
        options.whileLocked = [&](std::chrono::milliseconds) {
            if (told++ == 0) {
                EXPECT_TRUE(writeBytes(path, theirs));
                other.release();
            }
            return Wait::On;
        };
        try {
            writeMap(numberedMap(3, 3), path, options);
            ADD_FAILURE() << road.name << ": written over the other program's map";
        } catch (const ChangedByOthersError &e) {
            EXPECT_EQ(e.subject(), path) << road.name;
            EXPECT_EQ(std::string(e.what()), "Файл изменила другая программа; запись отменена");
        }
        EXPECT_EQ(told, 1) << road.name;
        EXPECT_EQ(readBytes(path), theirs) << road.name;
        std::vector<std::string> entries = road.entries;
        EXPECT_EQ(dir.entries(), entries) << road.name << ": something was left";

        // Overwritten on the user's word: no stamp expected.
        options.expected = nullptr;
        written = writeMap(mine, path, options);
        EXPECT_EQ(readBytes(path), bytesOf(mine)) << road.name;
        EXPECT_EQ(written, stampOf(path)) << road.name;

        // A file deleted meanwhile is simply made again.
        std::filesystem::remove(std::filesystem::u8path(path));
        options.expected = &written;
        EXPECT_TRUE(writeMap(mine, path, options).exists) << road.name;
        EXPECT_EQ(readBytes(path), bytesOf(mine)) << road.name;
    }
}

// A lock another program keeps is waited for no longer than the save's
// patience, the caller told of the wait all along and able to call it off;
// either end writes nothing.
TEST(SaveContract, AnotherProgramsLockIsWaitedForBoundedly)
{
    struct Case {
        const char *what;
        std::chrono::milliseconds patience, cancelAt;
        FileBusyError::Reason reason;
        const char *message;
    };
    const Case cases[] = {
        {"patience runs out", 400ms, 10000ms, FileBusyError::Reason::TimedOut,
         "Другая программа так и не освободила файл; запись отменена"},
        {"called off", 30000ms, 200ms, FileBusyError::Reason::Cancelled,
         "Файл занят другой программой; запись отменена"},
    };
    for (const Road &road : existingRoads())
        for (const Case &c : cases) {
            TempDir dir;
            const std::string path = road.prepare(dir);
            HeldLock other(path);
            std::vector<std::chrono::milliseconds> told;
            SaveOptions options;
            options.patience = c.patience;
            options.whileLocked = [&](std::chrono::milliseconds waited) {
                told.push_back(waited);
                return waited >= c.cancelAt ? Wait::Cancel : Wait::On;
            };
            const auto began = std::chrono::steady_clock::now();
            try {
                writeMap(numberedMap(2, 1), path, options);
                ADD_FAILURE() << road.name << ", " << c.what << ": written";
            } catch (const FileBusyError &e) {
                EXPECT_EQ(e.reason(), c.reason) << road.name << ", " << c.what;
                EXPECT_EQ(std::string(e.what()), c.message) << road.name << ", " << c.what;
                EXPECT_EQ(e.subject(), path) << road.name << ", " << c.what;
            }
            const auto took = std::chrono::steady_clock::now() - began;
            const auto end = std::min(c.patience, c.cancelAt);
            EXPECT_GE(took, end) << road.name << ", " << c.what;
            EXPECT_LT(took, end + 1500ms) << road.name << ", " << c.what;
            EXPECT_EQ(readBytes(path), road.before) << road.name << ", " << c.what;
            std::vector<std::string> entries = road.entries;
            EXPECT_EQ(dir.entries(), entries) << road.name << ", " << c.what;
            // Told from the start, then every 50 ms or so, never twice at once.
            ASSERT_GE(told.size(), 3u) << road.name << ", " << c.what;
            EXPECT_LT(told.front(), 50ms) << road.name << ", " << c.what;
            for (std::size_t i = 1; i < told.size(); ++i) {
                EXPECT_GE(told[i] - told[i - 1], 45ms) << road.name << ", " << c.what << ", " << i;
                EXPECT_LT(told[i] - told[i - 1], 250ms) << road.name << ", " << c.what << ", " << i;
            }
        }
}

// A stream at the name is refused where the caller asks for files only, at
// once and with nothing sent to its reader, and otherwise gets the whole map;
// a device is written as it is either way.
TEST(SaveContract, StreamsAreRefusedWhereAskedAndDevicesWritten)
{
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    struct Case {
        const char *what;
        bool stream; // else the device
        Streams streams;
        bool refused;
    };
    const Case cases[] = {
        {"a stream, files only", true, Streams::Refused, true},
        {"a stream, streams allowed", true, Streams::Allowed, false},
        {"a device, files only", false, Streams::Refused, false},
    };
    const LevelSet map = numberedMap(3, 5);
    for (const Case &c : cases) {
        TempDir dir;
        NamedStream stream(dir);
        const std::string path = c.stream ? stream.path() : device;
        auto save = std::async(std::launch::async, [&]() -> std::string {
            try {
                writeMap(map, path, c.streams);
            } catch (const NotAFileError &e) {
                EXPECT_EQ(e.subject(), path) << c.what;
                return e.kind() == NotAFileError::Kind::Fifo ? e.what() : "another kind: " + std::string(e.what());
            } catch (const MapError &e) {
                return "not refused as a stream: " + std::string(e.what());
            }
            return "";
        });
        const bool ended = save.wait_for(10s) == std::future_status::ready;
        const std::string got = stream.received();
        ASSERT_TRUE(ended) << c.what << ": the save still waits on the stream";
        EXPECT_EQ(save.get(), c.refused ? NotAFileError(NotAFileError::Kind::Fifo).what() : "") << c.what;
        EXPECT_EQ(got, c.stream && !c.refused ? bytesOf(map) : "") << c.what;
    }
}
