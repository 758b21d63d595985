// The recovery record: its text read back exactly, and anything else (cut
// short, damaged, foreign, oversized, not a file) refused as a whole, never
// a crash, a hang or a level set out of its bounds. File stamps, and the
// level set's operations that undoing needs.
#include "filestamp.h"
#include "mapfile.h"
#include "recovery.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <random>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace varlush;

namespace {

RecoveryRecord recordOf(const LevelSet &levels, bool stamped = true)
{
    RecoveryRecord r;
    r.map = MapSnapshot::of(levels);
    if (stamped) {
        r.stamp.exists = true;
        r.stamp.device = 2049;
        r.stamp.file = UINT64_MAX;
        r.stamp.size = 168;
        r.stamp.modifiedSeconds = 1765880000;
        r.stamp.modifiedNanoseconds = 999999999;
    }
    r.changedSeconds = 1765881234;
    r.changedNanoseconds = 5;
    return r;
}

// The largest record: 99 levels of the longest codes and the longest name.
RecoveryRecord largest()
{
    LevelSet s = mapOf(MaxLevels, [](int level, int cell) { return (level + cell) % 2 ? INT_MIN : INT_MAX; });
    s.setMapFileName(std::string(MaxRecoveryName, '\xff'));
    s.setLevel(MaxLevels);
    return recordOf(s);
}

// FNV-1a 64 of `body`, as the record's last line: for texts that are signed
// right but wrong within.
std::string signedText(const std::string &body)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : body) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char sum[32];
    std::snprintf(sum, sizeof sum, "check %016llx\n", static_cast<unsigned long long>(h));
    return body + sum;
}

RecoveryError::Reason reasonOf(const std::string &text)
{
    try {
        parseRecovery(text);
    } catch (const RecoveryError &e) {
        return e.reason();
    }
    ADD_FAILURE() << "taken: " << text.substr(0, 200);
    return RecoveryError::Reason::Unreadable;
}

// One empty level, level 1, no name, no stamp, with its fields in place.
std::string header(const std::string &levels = "1", const std::string &level = "1", const std::string &name = "",
                   const std::string &stamp = "none")
{
    return "varlush-recovery 1\nchanged 1 0\nlevels " + levels + "\nlevel " + level + "\nname " + name + "\nstamp " +
           stamp + "\n";
}

std::string zeros(int levels)
{
    std::string out;
    for (int l = 0; l < levels; ++l)
        for (int c = 1; c <= CellsPerLevel; ++c)
            out += c == CellsPerLevel ? "0\n" : "0 ";
    return out;
}

} // namespace

TEST(Recovery, RecordsComeBackExactly)
{
    LevelSet named = numberedMap(12, -7);
    named.setMapFileName("/home/user/карты/a\nb\x01.mp");
    named.setLevel(7);
    const RecoveryRecord cases[] = {recordOf(LevelSet(), false), recordOf(named), largest()};
    for (const RecoveryRecord &r : cases) {
        const std::string text = formatRecovery(r);
        EXPECT_LE(text.size(), MaxRecoveryBytes);
        const RecoveryRecord back = parseRecovery(text);
        EXPECT_TRUE(back == r);
        ASSERT_TRUE(back.map.valid());
        EXPECT_TRUE(back.map.levels() == (MapSnapshot{r.map}).levels());
    }
}

TEST(Recovery, EveryCutAndEveryChangedByteIsRefused)
{
    LevelSet s = numberedMap(2, 0);
    s.setMapFileName("m.mp");
    const std::string text = formatRecovery(recordOf(s));
    for (std::size_t size = 0; size < text.size(); ++size)
        EXPECT_EQ(reasonOf(text.substr(0, size)), RecoveryError::Reason::Damaged) << "cut at " << size;
    for (std::size_t i = 0; i < text.size(); ++i)
        for (unsigned char bit : {0x01, 0x20, 0x80}) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] ^ bit);
            EXPECT_EQ(reasonOf(changed), RecoveryError::Reason::Damaged) << "byte " << i << " ^ " << int(bit);
        }
}

// The stamp's change time is kept; a record written before it was (five
// numbers on its stamp line) still loads, its stamp compared without it.
TEST(Recovery, ChangeTimesAreKeptAndOlderRecordsStillLoad)
{
    RecoveryRecord now = recordOf(LevelSet());
    now.stamp.knowsChange = true;
    now.stamp.changeSeconds = -5;
    now.stamp.changeNanoseconds = 123456789;
    const std::string text = formatRecovery(now);
    EXPECT_NE(text.find("\nstamp 2049 18446744073709551615 168 1765880000 999999999 -5 123456789\n"),
              std::string::npos);
    const FileStamp back = parseRecovery(text).stamp;
    EXPECT_TRUE(back.knowsChange);
    EXPECT_EQ(back.changeSeconds, -5);
    EXPECT_EQ(back.changeNanoseconds, 123456789);

    const RecoveryRecord older = parseRecovery(signedText(header("1", "1", "", "2049 7 168 1765880000 5") + zeros(1)));
    ASSERT_TRUE(older.stamp.exists);
    EXPECT_FALSE(older.stamp.knowsChange);
    EXPECT_EQ(older.stamp.file, 7u);
    EXPECT_EQ(older.stamp.modifiedNanoseconds, 5);
    // The file as it is now, its change time known: the same file unless
    // something the older record kept differs.
    FileStamp file = older.stamp;
    file.knowsChange = true;
    file.changeSeconds = 1765880001;
    EXPECT_FALSE(changedByOthers(older.stamp, file));
    file.modifiedNanoseconds = 6;
    EXPECT_TRUE(changedByOthers(older.stamp, file));
    // Two stamps that both know it differ by it alone.
    FileStamp again = file;
    again.changeNanoseconds = 1;
    EXPECT_TRUE(changedByOthers(file, again));
}

// Signed right, and still no record this program makes.
TEST(Recovery, ForeignAndOutOfBoundsRecordsAreRefused)
{
    const std::string l99 = std::to_string(MaxLevels);
    const struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"a map file's bytes", std::string(168, '\0')},
        {"a PNG", "\x89PNG\r\n\x1a\n"},
        {"another version", "varlush-recovery 2\n" + header().substr(19) + zeros(1)},
        {"no levels", header("0") + ""},
        {"100 levels", header("100") + zeros(100)},
        {"level 0", header("1", "0") + zeros(1)},
        {"level above the count", header("2", "3") + zeros(2)},
        {"a level too few", header("2") + zeros(1)},
        {"a level too many", header("1") + zeros(2)},
        {"a code too few", header() + zeros(1).substr(0, zeros(1).size() - 2) + "\n"},
        {"a code above 32 bits", header() + "2147483648" + zeros(1).substr(1)},
        {"a code below 32 bits", header() + "-2147483649" + zeros(1).substr(1)},
        {"minus zero", header() + "-0" + zeros(1).substr(1)},
        {"a leading zero", header() + "01" + zeros(1).substr(1)},
        {"a plus sign", header() + "+1" + zeros(1).substr(1)},
        {"two spaces", header() + "0  " + zeros(1).substr(2)},
        {"CR LF lines",
         "varlush-recovery 1\r\nchanged 1 0\r\nlevels 1\r\nlevel 1\r\nname \r\nstamp none\r\n" + zeros(1)},
        {"a name of odd length", header("1", "1", "616") + zeros(1)},
        {"a name in capitals", header("1", "1", "6A") + zeros(1)},
        {"a name too long", header("1", "1", std::string(2 * MaxRecoveryName + 2, 'a')) + zeros(1)},
        {"nanoseconds of a whole second",
         "varlush-recovery 1\nchanged 1 1000000000\n" + header().substr(31) + zeros(1)},
        {"a stamp cut short", header("1", "1", "", "1 2 3") + zeros(1)},
        {"a stamp of 2^64", header("1", "1", "", "18446744073709551616 1 1 1 1") + zeros(1)},
        {"a change time cut short", header("1", "1", "", "1 2 3 4 5 6") + zeros(1)},
        {"a change time of 10^9 ns", header("1", "1", "", "1 2 3 4 5 6 1000000000") + zeros(1)},
        {"something after the codes", header() + zeros(1) + "more\n"},
        {"a count of 2^64", header("18446744073709551616") + zeros(1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonOf(signedText(c.body)), RecoveryError::Reason::Damaged) << c.what;
    // What the table's shapes hold when they are right, so that each case
    // above fails for its own fault.
    EXPECT_NO_THROW(parseRecovery(signedText(header("2", "2", "612e6d70", "1 2 3 4 5") + zeros(2))));
    EXPECT_NO_THROW(parseRecovery(signedText(header(l99, l99) + zeros(MaxLevels))));
    EXPECT_EQ(reasonOf(std::string(MaxRecoveryBytes + 1, 'x')), RecoveryError::Reason::TooLarge);
}

// Random damage to a record, and random bytes: refused, or a level set within
// its bounds; never a crash or a hang.
TEST(Recovery, RandomDamageNeverGivesGarbage)
{
    std::mt19937 random(20261216);
    LevelSet s = numberedMap(3, 0);
    s.setMapFileName("x.mp");
    const std::string text = formatRecovery(recordOf(s));
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        if (round % 4 == 0) {
            input.resize(random() % 600);
            for (char &c : input)
                c = static_cast<char>(random());
        } else {
            input = text;
            for (int n = 1 + int(random() % 4); n > 0; --n)
                input[random() % input.size()] = static_cast<char>(random());
            // Half of them signed anew: the fields alone must hold.
            if (round % 2) {
                const std::size_t check = input.rfind("check ");
                input = signedText(input.substr(0, check == std::string::npos ? input.size() : check));
            }
        }
        try {
            const RecoveryRecord r = parseRecovery(input);
            EXPECT_TRUE(r.map.valid());
            EXPECT_LE(r.map.mapFileName.size(), MaxRecoveryName);
        } catch (const RecoveryError &) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 3000);
}

TEST(Recovery, WrittenFileIsTheUsersAloneAndReadsBack)
{
    TempDir dir;
    const std::string path = dir.file("editor.rec");
    const RecoveryRecord r = recordOf(numberedMap(5, 1));
    writeRecoveryFile(r, path);
    EXPECT_TRUE(readRecoveryFile(path) == r);
    RecoveryRecord later = r;
    later.map.level = 5;
    writeRecoveryFile(later, path);
    EXPECT_TRUE(readRecoveryFile(path) == later);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"editor.rec"});
}

#ifndef _WIN32
TEST(Recovery, OnlyTheUsersOwnRegularFilesAreRead)
{
    TempDir dir;
    const std::string good = dir.file("good.rec");
    writeRecoveryFile(recordOf(LevelSet()), good);
    auto reason = [](const std::string &path) {
        try {
            readRecoveryFile(path);
        } catch (const RecoveryError &e) {
            return e.reason();
        }
        return RecoveryError::Reason(-1);
    };
    ASSERT_EQ(::symlink(good.c_str(), dir.file("link.rec").c_str()), 0);
    EXPECT_EQ(reason(dir.file("link.rec")), RecoveryError::Reason::NotAFile);
    // A FIFO nobody writes to: refused at once, not waited on.
    ASSERT_EQ(::mkfifo(dir.file("fifo.rec").c_str(), 0600), 0);
    EXPECT_EQ(reason(dir.file("fifo.rec")), RecoveryError::Reason::NotAFile);
    ASSERT_EQ(::mkdir(dir.file("folder.rec").c_str(), 0700), 0);
    EXPECT_EQ(reason(dir.file("folder.rec")), RecoveryError::Reason::NotAFile);
    ASSERT_TRUE(writeBytes(dir.file("big.rec"), std::string(MaxRecoveryBytes + 1, '0')));
    EXPECT_EQ(reason(dir.file("big.rec")), RecoveryError::Reason::TooLarge);
    EXPECT_EQ(reason(dir.file("missing.rec")), RecoveryError::Reason::Unreadable);
    // Another user's, even a good one: its owner's to restore.
    const std::string other = dir.file("other.rec");
    writeRecoveryFile(recordOf(LevelSet()), other);
    const uid_t someoneElse = ::geteuid() == 0 ? 65534 : 0;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(other.c_str(), someoneElse, someoneElse), 0);
        EXPECT_EQ(reason(other), RecoveryError::Reason::Foreign);
    }
    // And as that other user (65534): root's record, readable to all, is
    // not theirs either.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(good.c_str(), 0644), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            if (::setgroups(0, nullptr) != 0 || ::setgid(someoneElse) != 0 || ::setuid(someoneElse) != 0)
                ::_exit(2);
            ::_exit(reason(good) == RecoveryError::Reason::Foreign ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        ASSERT_EQ(::chmod(good.c_str(), 0600), 0);
    }
    // None of them was touched.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"big.rec", "fifo.rec", "folder.rec", "good.rec", "link.rec", "other.rec"}));
    EXPECT_EQ(reason(good), RecoveryError::Reason(-1));
}
#endif

TEST(FileStamp, TellsEveryRewriteFromTheFileItWas)
{
    TempDir dir;
    const std::string path = dir.file("m.mp");
    EXPECT_FALSE(stampOf(path).exists);
    writeMap(LevelSet(), path);
    const FileStamp first = stampOf(path);
    ASSERT_TRUE(first.exists);
    EXPECT_EQ(first.size, 168u);
    EXPECT_EQ(stampOf(path), first);
    EXPECT_FALSE(changedByOthers(first, stampOf(path)));
    // The same size at once: another file (a safe save renames), or the same
    // one written in place a moment later.
    writeMap(numberedMap(1, 0), path);
    const FileStamp second = stampOf(path);
    EXPECT_NE(second, first);
    EXPECT_TRUE(changedByOthers(first, second));
    // A file the editor never knew, or one gone meanwhile, is simply written.
    EXPECT_FALSE(changedByOthers(FileStamp(), second));
    EXPECT_FALSE(changedByOthers(first, FileStamp()));
}

#ifndef _WIN32
// Written in place at the same size, its old time of writing put back (as
// `touch -d` or a program keeping times would): still another version, by its
// change time, which no program can set.
TEST(FileStamp, TellsARewriteWithItsTimeOfWritingPutBack)
{
    TempDir dir;
    const std::string path = dir.file("m.mp");
    writeMap(numberedMap(1, 1), path);
    const FileStamp first = stampOf(path);
    ASSERT_TRUE(first.knowsChange);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past the clock's step
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other = bytesOf(numberedMap(1, 2));
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ::close(fd);
    const timespec times[2] = {{0, UTIME_OMIT}, {first.modifiedSeconds, first.modifiedNanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    const FileStamp now = stampOf(path);
    EXPECT_EQ(now.file, first.file);
    EXPECT_EQ(now.size, first.size);
    EXPECT_EQ(now.modifiedSeconds, first.modifiedSeconds);
    EXPECT_EQ(now.modifiedNanoseconds, first.modifiedNanoseconds);
    EXPECT_TRUE(changedByOthers(first, now));
    // And the writer, given the stamp it expects, leaves it alone.
    SaveOptions options;
    options.expected = &first;
    EXPECT_THROW(writeMap(numberedMap(1, 3), path, options), ChangedByOthersError);
    EXPECT_EQ(readBytes(path), other);
}
#endif
