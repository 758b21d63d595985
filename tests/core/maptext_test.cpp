/*
 * Checks the text form of a level set by feeding in small hand-built texts and comparing either
 * the resulting map or the line number at which the text is refused. A refusal arrives as a
 * MapTextError, and its line() is the main thing most tests look at. The same texts go through
 * whole-string parsing, through a MapTextParser fed piece by piece and ended with finish(), and
 * through a file descriptor. Shared builders make levels of exactly seven lines, one "level" line
 * and six rows, so expected line numbers can be computed.
 */
#include "maptext.h"

#include "errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace varlush;

TEST(MapText, DumpFormatAndRoundTrip)
{
    LevelSet s;
    s.addLevel();
    s.setMap(1, 1, 1, INT_MIN);
    s.setMap(7, 6, 2, 4);
    s.setMap(2, 1, 2, -1);
    const std::string text = mapToText(s);
    // 42 characters reach into the second row: 8 for "level 1" and its newline, 24 for the first
    // row, 10 for five codes with their spaces.
    EXPECT_EQ(text.substr(0, 42), "level 1\n-2147483648 0 0 0 0 0 0\n0 0 0 0 0 ");
    // The position comes before the level: column 2, row 1 of level 2. A blank line separates the
    // levels.
    EXPECT_NE(text.find("\n\nlevel 2\n0 -1 0 0 0 0 0\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "0 0 0 0 0 0 4\n");

    const LevelSet back = mapFromText(text);
    LevelSet expected = s;
    // The text doesn't say which level is current, so the copy steps back from the level added
    // last before it is compared.
    expected.previousLevel();
    EXPECT_EQ(back, expected);
}

TEST(MapText, AcceptsCommentsBlankLinesAndSigns)
{
    // One text holds a CR LF ending, a level line without a number, a plus sign, rows indented by
    // spaces and by a tab, and a last row with no newline.
    const LevelSet s = mapFromText("# a hand-made map\r\n\nlevel\n+1 2 3 4 0 1 2\n" + std::string(5, ' ') +
                                   "0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n\t0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n"
                                   "2147483647 0 0 0 0 0 0");
    EXPECT_EQ(s.LevelCount(), 1);
    EXPECT_EQ(s.Map(1, 1, 1), 1);
    EXPECT_EQ(s.Map(1, 6, 1), INT_MAX);
}

TEST(MapText, RefusalsNameTheLine)
{
    const std::string row = "0 0 0 0 0 0 0\n";
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += row;
    std::string tooMany;
    for (int i = 0; i < 100; ++i)
        tooMany += "level\n" + six;
    struct Case {
        std::string text;
        long long line;
    };
    const Case cases[] = {
        {"", 1},
        {"# nothing\n", 2},
        {row, 1},                                 // a row before any level
        {"level 1\n0 0 0 0 0 0\n", 2},            // six codes
        {"level 1\n0 0 0 0 0 0 0 0\n", 2},        // eight codes
        {"level 1\n0 0 x 0 0 0 0\n", 2},          // not a number
        {"level 1\n0 0 0 0 0 0 2147483648\n", 2}, // beyond 32 bits
        {"level 1\n0 0 0 0 0 0 -2147483649\n", 2},
        {"level 1\n0 0 0 0 0 0 1.5\n", 2},
        {"level 1\n" + row + row + "level 2\n" + six, 4}, // short level
        {"level 1\n" + six + row, 8},                     // seventh row
        {"level 1\n" + six + "level 2\n" + row, 10},      // short last level
        {"level one\n" + six, 1},
        {tooMany, 99 * 7 + 1},
    };
    for (const Case &c : cases) {
        try {
            // The result is dropped, since only the refusal matters. ADD_FAILURE doesn't leave the
            // loop, so one accepted text doesn't hide the cases after it.
            mapFromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 60);
        } catch (const MapTextError &e) {
            EXPECT_EQ(e.line(), c.line) << c.text.substr(0, 60) << " -> " << e.what();
        }
    }
}

namespace {

const std::string row = "0 0 0 0 0 0 0\n";
// Must stay below row: objects in one file are initialised in the order of their definitions.
const std::string sixRows = row + row + row + row + row + row;
const std::string bom = "\xEF\xBB\xBF";

std::string levels(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "level " + std::to_string(i) + "\n" + sixRows;
    return text;
}

// The answer for a text read in pieces of `piece` bytes: the map, or the line it is refused at.
struct Outcome {
    LevelSet map;
    // Lines are counted from 1, so 0 is free to mean that the text was accepted.
    long long refusedAt = 0;
};

// Needs a piece of at least 1, or the loop would never advance. The last piece may be shorter, as
// substr stops at the end of the text.
Outcome readInPieces(const std::string &text, std::size_t piece)
{
    MapTextParser parser;
    try {
        for (std::size_t at = 0; at < text.size(); at += piece)
            parser.feed(std::string_view(text).substr(at, piece));
        // Stays inside the try, because a short last level or a text without levels is only
        // refused here.
        return {parser.finish(), 0};
    } catch (const MapTextError &e) {
        return {LevelSet(), e.line()};
    }
}

} // namespace

TEST(MapText, AcceptsAByteOrderMarkAtTheStart)
{
    const std::string texts[] = {
        levels(2),
        "# a comment first\r\n" + levels(1),
        "level\r\n" + sixRows,
        "  \t" + levels(3),
    };
    for (const std::string &text : texts) {
        try {
            EXPECT_EQ(mapFromText(bom + text), mapFromText(text)) << text.substr(0, 30);
        } catch (const MapTextError &e) {
            ADD_FAILURE() << "refused with a mark: " << text.substr(0, 30) << " -> " << e.what();
        }
    }
}

TEST(MapText, ByteOrderMarkElsewhereOrCutShortIsText)
{
    struct Case {
        std::string text;
        long long line;
    };
    // Only one whole mark at the very start is skipped. A second one, a partial one or one on a
    // later line makes its line unreadable, and a lone first byte must still be refused when the
    // text ends.
    const Case cases[] = {
        {"# first\n" + bom + levels(1), 2},
        {bom.substr(0, 2) + levels(1), 1},
        {bom + bom + levels(1), 1},
        {"level 1\n" + bom + "0 0 0 0 0 0 0\n", 2},
        {bom.substr(0, 1), 1},
        {bom, 1}, // nothing after the mark: no level
    };
    for (const Case &c : cases) {
        // Single bytes split the mark across feeds, so the parser has to remember how much of it
        // has matched.
        for (std::size_t piece : {std::size_t(1), c.text.size()}) {
            const Outcome o = readInPieces(c.text, piece);
            EXPECT_EQ(o.refusedAt, c.line) << c.text.substr(0, 20) << " in pieces of " << piece;
        }
    }
}

TEST(MapText, ReadInPiecesOfAnySizeGivesTheSameAnswer)
{
    const std::string texts[] = {
        levels(3),
        bom + "# comment\r\n\n" + levels(2) + "\n# trailing",
        levels(99),
        levels(100),
        levels(1) + "level 2\n" + row,
        "level 1\n0 0 0 0 0 0 x\n",
        "level 1\n" + sixRows + row,
        std::string(10000, ' ') + "\n" + levels(1),
    };
    for (const std::string &text : texts) {
        // On a refusal the map stays as constructed, equal to the one readInPieces returns then,
        // so both comparisons below hold for refused texts too.
        Outcome whole;
        try {
            whole.map = mapFromText(text);
        } catch (const MapTextError &e) {
            whole.refusedAt = e.line();
        }
        for (std::size_t piece : {1, 2, 3, 7, 64, 4096}) {
            const Outcome o = readInPieces(text, piece);
            EXPECT_EQ(o.refusedAt, whole.refusedAt) << text.substr(0, 30) << " in pieces of " << piece;
            EXPECT_EQ(o.map, whole.map) << text.substr(0, 30) << " in pieces of " << piece;
        }
    }
}

TEST(MapText, RefusesThe100thLevelAsSoonAsItBegins)
{
    MapTextParser parser;
    // Outside the try: 99 levels must be taken without complaint. finish() is never called, so the
    // refusal has to come from feed() itself.
    parser.feed(levels(99));
    try {
        parser.feed("level 100\n");
        ADD_FAILURE() << "a 100th level was taken";
    } catch (const MapTextError &e) {
        EXPECT_EQ(e.line(), 99 * 7 + 1);
    }
}

// Lines that are no row or level line are refused once they are longer than
// any such line can be, without being kept; comments and blanks may run on.
TEST(MapText, LongLinesAreRefusedAtOnceUnlessCommentsOrBlanks)
{
    struct Case {
        std::string before;
        std::string repeated;
    };
    const Case refused[] = {
        {"level 1\n", "x"},                 // one endless word
        {"level 1\n", "0 "},                // endless codes
        {"level 1\n0 0 0 0 0 0 0", " \t1"}, // endless codes after a whole row
        {"", std::string(1, '\0')},         // zeros, as from /dev/zero
        {"level", "1"},                     // an endless level number
    };
    const std::size_t chunk = 1000;
    for (const Case &c : refused) {
        MapTextParser parser;
        parser.feed(c.before);
        std::string piece;
        // Whole repeats only, so the pattern runs on unbroken from piece to piece; " \t1" gives
        // 1002 bytes.
        while (piece.size() < chunk)
            piece += c.repeated;
        std::size_t fed = 0;
        try {
            // The bound ends the test if the parser never refuses the line.
            while (fed <= 100 * MapTextParser::MaxLineBytes) {
                parser.feed(piece);
                fed += piece.size();
            }
            ADD_FAILURE() << "took " << fed << " bytes of one line after «" << c.before << "»";
        } catch (const MapTextError &e) {
            EXPECT_EQ(e.line(), 1 + std::count(c.before.begin(), c.before.end(), '\n')) << c.before;
            // fed leaves out the piece that was refused. With " \t1", three bytes count as two, so
            // the limit is reached only after about one and a half times MaxLineBytes; hence the
            // factor of 2.
            EXPECT_LT(fed, 2 * MapTextParser::MaxLineBytes) << c.before; // runs of blanks count once
        }
    }

    const std::string longRun(16 * MapTextParser::MaxLineBytes, ' ');
    // The last text stretches the blanks inside a level line and between the first two codes of a
    // row, then adds the five remaining rows.
    const std::string accepted[] = {
        "#" + longRun + "x\n" + levels(1), // a long comment
        longRun + "# and then a comment\n" + levels(1),
        longRun + "\n" + levels(1) + longRun, // blank lines
        "level 1" + longRun + "\n0" + longRun + "0 0 0 0 0 0\n" + sixRows.substr(row.size()),
    };
    for (const std::string &text : accepted) {
        const Outcome o = readInPieces(text, 4096);
        EXPECT_EQ(o.refusedAt, 0) << text.substr(0, 20);
        EXPECT_EQ(o.map.LevelCount(), 1);
    }
}

TEST(MapText, ReadsFromADescriptor)
{
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(::_pipe(fds, 65536, _O_BINARY), 0);
#else
    ASSERT_EQ(::pipe(fds), 0);
#endif
    const std::string text = bom + levels(2);
    // Nobody reads yet, so the whole text, 187 bytes, must fit in the pipe's buffer. The writing
    // end is then closed, as the reader would otherwise wait for more instead of seeing the end.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<int>(text.size()));
    ::close(fds[1]);
    EXPECT_EQ(readMapText(fds[0]), mapFromText(levels(2)));
    ::close(fds[0]);
}

// Non-blocking pipes and folders opened as descriptors are POSIX matters.
#ifndef _WIN32
// A writer that never stops: the text is refused at its 100th level, not
// read on (a non-blocking pipe says EAGAIN when the reader waits for more).
TEST(MapText, ReadingADescriptorStopsAtThe100thLevel)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    const std::string text = levels(100) + row;
    // The writing end stays open during the read, so there is no end of file to stop at; only the
    // 100th level line can end the reading with the expected error.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    try {
        readMapText(fds[0]);
        ADD_FAILURE() << "accepted";
    } catch (const MapTextError &e) {
        EXPECT_EQ(e.line(), 99 * 7 + 1);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "read on: " << e.what();
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(MapText, ReadingAFolderIsAnInOutError)
{
    // Opening a folder for reading succeeds on POSIX; it is the read that fails, with EISDIR.
    const int fd = ::open("/", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        readMapText(fd);
        ADD_FAILURE() << "read a folder";
    } catch (const InOutError &e) {
        EXPECT_EQ(e.code(), InOutError::fromErrno(EISDIR).code());
    }
    ::close(fd);
}
#endif // !_WIN32

// what() is a C string shown on terminals: a bad word is quoted escaped,
// with nothing of it lost at a NUL.
TEST(MapText, RefusedWordsAreQuotedEscaped)
{
    struct Case {
        std::string word, quoted;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b]0;t\a", "«\\x1b[2J\\x1b]0;t\\x07»"},
        {std::string("a\0b", 3), "«a\\x00b»"},
        {"мусор\x7f", "«мусор\\x7f»"},
    };
    for (const Case &c : cases) {
        try {
            // The word stands in the seventh place after six good codes, so the count is right and
            // only the word can be at fault.
            mapFromText("level 1\n0 0 0 0 0 0 " + c.word + "\n");
            ADD_FAILURE() << "accepted " << c.quoted;
        } catch (const MapTextError &e) {
            // The search text is built from a C string, so an unescaped NUL would cut it off
            // before the closing quote.
            EXPECT_NE(std::string(e.what()).find(c.quoted), std::string::npos) << e.what();
        }
    }
}

// A count in a message takes its noun's form: "1 ряд", "2 ряда", "5 рядов".
TEST(MapText, CountsInMessagesAgreeWithTheirNouns)
{
    const std::string row = "0 0 0 0 0 0 0\n";
    // The noun follows Russian rules, not just one against many: 21 takes the same form as 1.
    // Messages are compared whole, line numbers included.
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {"level 1\n" + row, "строка 3: в уровне 1 (начат в строке 1) 1 ряд вместо 6"},
        {"level 1\n" + row + row, "строка 4: в уровне 1 (начат в строке 1) 2 ряда вместо 6"},
        {"level 1\n" + row + row + row + row + row + "level 2\n",
         "строка 7: в уровне 1 (начат в строке 1) 5 рядов вместо 6"},
        {"level 1\n0\n", "строка 2: в ряду 1 код вместо 7"},
        {"level 1\n0 0\n", "строка 2: в ряду 2 кода вместо 7"},
        {"level 1\n0 0 0 0 0\n", "строка 2: в ряду 5 кодов вместо 7"},
        {"level 1\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "строка 2: в ряду 21 код вместо 7"},
    };
    for (const auto &c : cases) {
        try {
            mapFromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const MapTextError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
