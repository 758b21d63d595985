// The one family of errors: every message the user can be shown, exactly,
// and the table's code kept apart from the system's error number. Other tests
// build the messages they expect from these types.
#include "errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <type_traits>

#ifdef __linux__
#include "mapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace varlush;

static_assert(std::is_base_of_v<MapError, InOutError>);
static_assert(std::is_base_of_v<MapError, MapFormatError>);
static_assert(std::is_base_of_v<MapError, NotAFileError>);
static_assert(std::is_base_of_v<MapError, MapTextError>);
static_assert(std::is_base_of_v<MapError, LevelListError>);
static_assert(std::is_base_of_v<MapError, LevelCountError>);

TEST(Errors, EveryMessageExactly)
{
    struct Case {
        std::string said, expected;
    };
    const Case cases[] = {
        {InOutError(InOutError::FileNotFound).what(), "File not found"},
        {InOutError(InOutError::InvalidFilename).what(), "Invalid filename"},
        {InOutError(InOutError::TooManyOpenFiles).what(), "Too many open files"},
        {InOutError(InOutError::AccessDenied).what(), "File access denied"},
        {InOutError(InOutError::ReadBeyondEnd).what(), "Read beyond end of file"},
        {InOutError(InOutError::DiskFull).what(), "Disk full"},
        {InOutError::fromErrno(EIO).what(), "I/O error " + std::to_string(EIO)},
        {MapFormatError(MapFormatError::Reason::TooShort).what(),
         "Файл не является картой: он короче одного уровня (168 байт)"},
        {MapFormatError(MapFormatError::Reason::TooManyLevels).what(),
         "В файле больше 99 уровней, а в карте их может быть не больше 99"},
        {NotAFileError(NotAFileError::Kind::Fifo).what(), "Это именованный канал, а не файл карты"},
        {NotAFileError(NotAFileError::Kind::Socket).what(), "Это сокет, а не файл карты"},
        {NotAFileError(NotAFileError::Kind::Device).what(), "Это устройство, а не файл карты"},
        {NotAFileError(NotAFileError::Kind::Other).what(), "Это не файл карты"},
        {NotAFileError(NotAFileError::Kind::Fifo, NotAFileError::Meant::Picture).what(),
         "Это именованный канал, а не файл картинки"},
        {NotAFileError(NotAFileError::Kind::Pipe, NotAFileError::Meant::Picture).what(),
         "Это неименованный канал, а не файл картинки"},
        {NotAFileError(NotAFileError::Kind::Socket, NotAFileError::Meant::Picture).what(),
         "Это сокет, а не файл картинки"},
        {NotAFileError(NotAFileError::Kind::Device, NotAFileError::Meant::Picture).what(),
         "Это устройство, а не файл картинки"},
        {NotAFileError(NotAFileError::Kind::Other, NotAFileError::Meant::Picture).what(), "Это не файл картинки"},
        {MapTextError(12, "нет ни одного уровня").what(), "строка 12: нет ни одного уровня"},
        {LevelCountError(100).what(), "уровней в карте было бы 100, а их может быть не больше 99"},
        {LevelCountError(101).what(), "уровней в карте было бы 101, а их может быть не больше 99"},
        {LevelCountError(0).what(), "в карте не осталось бы ни одного уровня, а нужен хотя бы один"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.said, c.expected);
}

// code() is only ever the table's code; the errno of a failed call is kept
// beside it, and is 0 where no call failed.
TEST(Errors, TableCodeAndSystemErrorApart)
{
    struct Case {
        int err;
        InOutError::Code code;
    };
    const Case cases[] = {
        {ENOENT, InOutError::FileNotFound},
        {ENOTDIR, InOutError::InvalidFilename},
        {EACCES, InOutError::AccessDenied},
        {EISDIR, InOutError::AccessDenied},
        {EMFILE, InOutError::TooManyOpenFiles},
        {ENOSPC, InOutError::DiskFull},
        {EFBIG, InOutError::DiskFull},
        {EIO, InOutError::Other},
        {ENXIO, InOutError::Other},
    };
    for (const Case &c : cases) {
        const InOutError e = InOutError::fromErrno(c.err, "/");
        EXPECT_EQ(e.code(), c.code) << c.err;
        EXPECT_EQ(e.systemError(), c.err);
    }
    EXPECT_EQ(InOutError(InOutError::ReadBeyondEnd).systemError(), 0);
    EXPECT_EQ(InOutError(InOutError::DiskFull).systemError(), 0);
}

// An error names the file it concerns: a failed call by the path it was
// given, any other on its way out of the work that was given the name. A
// subject set deeper down (the folder, a link's target) is not overwritten.
TEST(Errors, SubjectIsTheFileConcerned)
{
    EXPECT_EQ(InOutError::fromErrno(ENOENT, "/maps/a.mp").subject(), "/maps/a.mp");
    EXPECT_EQ(InOutError(InOutError::DiskFull).subject(), "");

    auto subjectOf = [](auto &&work) {
        try {
            aboutFile("outer.mp", work);
        } catch (const MapError &e) {
            return e.subject();
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(subjectOf([] { throw InOutError(InOutError::DiskFull); }), "outer.mp");
    EXPECT_EQ(subjectOf([] { throw InOutError::fromErrno(EACCES, "inner.mp"); }), "inner.mp");
    EXPECT_EQ(subjectOf([] { throw MapFormatError(MapFormatError::Reason::TooShort); }), "outer.mp");
    EXPECT_EQ(subjectOf([] {}), "nothing thrown");
    // The type thrown is kept, not cut down to the base.
    EXPECT_THROW(aboutFile("x", [] { throw NotAFileError(NotAFileError::Kind::Fifo); }), NotAFileError);
    EXPECT_EQ(aboutFile("x", [] { return 7; }), 7);
}

#ifdef __linux__
// A pipe a shell makes with | is no named pipe: the two are told apart by
// what the descriptor has open, and each has its own message.
TEST(Errors, AnonymousPipeIsNotCalledNamed)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(NotAFileError::kindOfOpen(ends[0]), NotAFileError::Kind::Pipe);
    ::close(ends[0]);
    ::close(ends[1]);

    const std::string fifo = ::testing::TempDir() + "errors_test_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(NotAFileError::kindOfOpen(fd), NotAFileError::Kind::Fifo);
    ::close(fd);
    ::unlink(fifo.c_str());

    EXPECT_STREQ(NotAFileError(NotAFileError::Kind::Pipe).what(), "Это неименованный канал, а не файл карты");
    // Read by a name that leads to an anonymous pipe (/dev/stdin from a shell's |).
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    try {
        readMap("/proc/self/fd/" + std::to_string(ends[0]), Streams::Refused);
        ADD_FAILURE() << "a pipe read as a map";
    } catch (const NotAFileError &e) {
        EXPECT_EQ(e.kind(), NotAFileError::Kind::Pipe);
    }
    ::close(ends[0]);
}
#endif
