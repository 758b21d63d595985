// What writeFileSafely promises on every system, checked the same way on each
// (Windows under Wine): the road a save takes never shows a half-made file,
// a failed save leaves the file as it was, two saves at once leave one whole
// map, and every error names the file it concerns. What only one system has
// is in safefile_test.cpp (POSIX) and win32_file_test.cpp.
#include "mapfile.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace varlush;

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
