// Mirroring and turning a level, and the checks of a map's levels: what each
// finding says, in which order, and which levels count as repeated.
#include "levelops.h"

#include "maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace varlush;

namespace {

// A level written as its six rows of seven digits, "/" between rows.
LevelCodes level(const std::string &rows)
{
    // The codes start as zeros, and the count check reports a string that is too short. One digit
    // too many makes at() throw. A digit can only give codes 0 to 9, so tests that need others set
    // them afterwards with setMap.
    LevelCodes codes{};
    std::size_t n = 0;
    for (const char c : rows)
        if (c != '/')
            codes.at(n++) = c - '0';
    EXPECT_EQ(n, codes.size()) << rows;
    return codes;
}

LevelSet mapOfLevels(const std::vector<LevelCodes> &levels)
{
    LevelSet map(static_cast<int>(levels.size()));
    // `l` counts from 0 but levels count from 1. The codes are copied in cell order, row by row
    // from the left.
    for (std::size_t l = 0; l < levels.size(); ++l)
        std::copy(levels[l].begin(), levels[l].end(), map.levelData(static_cast<int>(l) + 1));
    return map;
}

// Keeps the order of the findings, so comparing the result checks the order as well as the
// wording.
std::vector<std::string> described(const std::vector<LevelFinding> &findings)
{
    std::vector<std::string> lines;
    for (const LevelFinding &f : findings)
        lines.push_back(describeFinding(f));
    return lines;
}

// `message` is the text without the "уровень N: " that describeFinding puts in front. The defaults
// stand for fields that a kind of finding leaves unused, so a test names only those that matter.
LevelFinding finding(int level, FindingKind kind, std::string message, int count = 0, Code code = 0, int cell = 0,
                     int other = 0, Likeness how = Likeness::AsItIs)
{
    LevelFinding f;
    f.level = level;
    f.kind = kind;
    f.message = std::move(message);
    f.count = count;
    f.code = code;
    f.cell = cell;
    f.other = other;
    f.how = how;
    return f;
}

// Everything a finding holds, to be compared and printed at once.
auto fields(const LevelFinding &f)
{
    // The enums become plain numbers so that a failed comparison can print them.
    return std::make_tuple(f.level, static_cast<int>(f.kind), f.message, f.count, f.code, f.cell, f.other,
                           static_cast<int>(f.how));
}

// A level none of whose changed forms is itself, with one player, and its
// three changed forms written out by hand.
const std::string Plain = "4100000/0020000/0003000/0000100/0000020/0000003";
// The 4 of Plain in row 1, column 1 shows the three moves: it lands in row 1, column 7 here, in
// row 6, column 1 top to bottom, and in row 6, column 7 after the half turn.
const std::string PlainLeftRight = "0000014/0000200/0003000/0010000/0200000/3000000";
const std::string PlainTopBottom = "0000003/0000020/0000100/0003000/0020000/4100000";
const std::string PlainTurned = "3000000/0200000/0010000/0003000/0000200/0000014";
// Another, unlike any form of Plain.
const std::string Other = "4000000/0000000/0220000/0000000/0000000/0000001";
// Its own mirror left to right.
const std::string Symmetric = "1114111/0000000/0000000/0003000/0000000/0000000";
const std::string Empty = "0000000/0000000/0000000/0000000/0000000/0000000";

// A level whose every cell holds its own code.
LevelCodes numbered(Code base)
{
    LevelCodes codes;
    // With base 200 the codes are 201 to 242, the same as level 2 of numberedMap with base 0. The
    // largest base that does not overflow is INT_MAX - 42.
    for (int cell = 1; cell <= CellsPerLevel; ++cell)
        codes[static_cast<std::size_t>(cell - 1)] = base + cell;
    return codes;
}

} // namespace

TEST(LevelOps, MirrorsAndTheHalfTurnMoveEachCellWhereTheyShould)
{
    EXPECT_EQ(mirrorLeftRight(level(Plain)), level(PlainLeftRight));
    EXPECT_EQ(mirrorTopBottom(level(Plain)), level(PlainTopBottom));
    EXPECT_EQ(turnHalf(level(Plain)), level(PlainTurned));
    // Every cell of a level with codes all different, by column and row.
    const LevelCodes n = numbered(1000);
    const LevelCodes lr = mirrorLeftRight(n), tb = mirrorTopBottom(n), half = turnHalf(n);
    // cellNumber counts from 1 and the array from 0, hence the - 1.
    const auto cell = [](const LevelCodes &l, int column, int row) { return l[cellNumber(column, row) - 1]; };
    for (int row = 1; row <= Rows; ++row)
        for (int column = 1; column <= Columns; ++column) {
            // Columns + 1 - column swaps columns 1 and 7 and leaves the middle column 4 in place.
            // With six rows there is no middle row, so a top to bottom mirror moves every row.
            EXPECT_EQ(cell(lr, column, row), cell(n, Columns + 1 - column, row)) << column << ',' << row;
            EXPECT_EQ(cell(tb, column, row), cell(n, column, Rows + 1 - row)) << column << ',' << row;
            EXPECT_EQ(cell(half, column, row), cell(n, Columns + 1 - column, Rows + 1 - row)) << column << ',' << row;
        }
}

TEST(LevelOps, ChangesUndoThemselvesAndTheHalfTurnIsBothMirrors)
{
    // The last two levels reach up to INT_MAX and down to INT_MIN + 1, so a change that did
    // arithmetic on codes instead of only moving them would be caught.
    for (const LevelCodes &l : {level(Plain), level(Other), numbered(0), numbered(INT_MAX - 42), numbered(INT_MIN)}) {
        EXPECT_EQ(mirrorLeftRight(mirrorLeftRight(l)), l);
        EXPECT_EQ(mirrorTopBottom(mirrorTopBottom(l)), l);
        EXPECT_EQ(turnHalf(turnHalf(l)), l);
        EXPECT_EQ(turnHalf(l), mirrorLeftRight(mirrorTopBottom(l)));
        EXPECT_EQ(turnHalf(l), mirrorTopBottom(mirrorLeftRight(l)));
        // None of these levels is symmetric. Without these three checks, functions that returned
        // their input unchanged would pass everything above.
        EXPECT_NE(mirrorLeftRight(l), l);
        EXPECT_NE(mirrorTopBottom(l), l);
        EXPECT_NE(turnHalf(l), l);
    }
    const LevelSet map = numberedMap(2, 0);
    EXPECT_EQ(levelCodes(map.levelData(2)), numbered(200));
}

TEST(LevelOps, FindingsOfMaps)
{
    struct Case {
        const char *what;
        std::vector<std::string> levels;
        std::vector<std::string> findings;
    };
    // An empty level has no player either, yet only its emptiness is reported. Codes outside the
    // range give one finding per level, naming the first such cell in cell order and not the
    // lowest code: the 9 in row 1 comes before 5, 6, 7 and 8 in row 6, five in all. In "every
    // form", level 4 is also level 3 turned, but it must name level 1, the earliest match. A
    // symmetric level matches both as it is and mirrored, and the plain match wins.
    const Case cases[] = {
        {"clean", {Plain, Other, Symmetric}, {}},
        {"no player", {Plain, "1100000/0020000/0003000/0000100/0000020/0000003"}, {"уровень 2: нет человека"}},
        {"two players", {"4100000/0020000/0003000/0000100/0000020/0000004"}, {"уровень 1: 2 человека, а нужен один"}},
        {"five players", {"4444400/0000000/0000000/0000000/0000000/0000001"}, {"уровень 1: 5 человек, а нужен один"}},
        {"empty", {Plain, Empty}, {"уровень 2: пуст: на всех клетках пол"}},
        {"empty twice: not repeated",
         {Empty, Plain, Empty},
         {"уровень 1: пуст: на всех клетках пол", "уровень 3: пуст: на всех клетках пол"}},
        {"a code 7",
         {"4100000/0027000/0003000/0000100/0000020/0000003"},
         {"уровень 1: код 7 вне 0..4 в ряду 2, столбце 4"}},
        {"codes 5 to 9",
         {"4100000/0020000/0003000/0000100/0000020/0000003", "4100009/0020000/0003000/0000100/0000020/5678003"},
         {"уровень 2: код 9 вне 0..4 в ряду 1, столбце 7 (всего таких клеток: 5)"}},
        {"repeated as it is", {Plain, Other, Plain}, {"уровень 3: совпадает с уровнем 1"}},
        {"mirrored left to right",
         {Other, Plain, PlainLeftRight},
         {"уровень 3: совпадает с уровнем 2, отражённым слева направо"}},
        {"mirrored top to bottom",
         {PlainTopBottom, Plain},
         {"уровень 2: совпадает с уровнем 1, отражённым сверху вниз"}},
        {"turned", {Plain, Other, PlainTurned}, {"уровень 3: совпадает с уровнем 1, повёрнутым на 180°"}},
        {"a symmetric level repeated is said to be as it is",
         {Symmetric, Symmetric},
         {"уровень 2: совпадает с уровнем 1"}},
        {"every form: each names the first",
         {Plain, PlainTurned, PlainTopBottom, PlainLeftRight, Plain},
         {"уровень 2: совпадает с уровнем 1, повёрнутым на 180°",
          "уровень 3: совпадает с уровнем 1, отражённым сверху вниз",
          "уровень 4: совпадает с уровнем 1, отражённым слева направо", "уровень 5: совпадает с уровнем 1"}},
        {"by level, then by kind",
         {"1100000/0020000/0093000/0000100/0000020/0000003", Other, "3000000/0200000/0010000/0003900/0000200/0000011"},
         {"уровень 1: нет человека", "уровень 1: код 9 вне 0..4 в ряду 3, столбце 3", "уровень 3: нет человека",
          "уровень 3: код 9 вне 0..4 в ряду 4, столбце 5", "уровень 3: совпадает с уровнем 1, повёрнутым на 180°"}},
    };
    for (const Case &c : cases) {
        std::vector<LevelCodes> levels;
        for (const std::string &l : c.levels)
            levels.push_back(level(l));
        const std::vector<LevelFinding> findings = checkLevels(mapOfLevels(levels));
        // The whole list is compared, so a finding too many fails just as a missing one does.
        EXPECT_EQ(described(findings), c.findings) << c.what;
    }
}

TEST(LevelOps, FindingsCarryWhatTheySay)
{
    LevelSet map = mapOfLevels(
        {level(Plain), level(Empty), level("4400000/0000000/0000000/0000000/0000000/0000001"), level(PlainTopBottom)});
    // setMap takes column, then row, then level. INT_MIN and -1 test the lower bound, and both lie
    // in level 1, so they make one finding with a count of 2 that names row 5, column 6, the
    // earlier cell. INT_MAX in level 3 stands alone, so its message gives no total.
    map.setMap(6, 5, 1, INT_MIN);
    map.setMap(7, 6, 1, -1);
    map.setMap(1, 2, 3, INT_MAX);
    // Level 4 is level 1 mirrored as it was written out, not as it is now.
    const std::vector<LevelFinding> want = {
        finding(1, FindingKind::CodeOutside, "код -2147483648 вне 0..4 в ряду 5, столбце 6 (всего таких клеток: 2)", 2,
                INT_MIN, cellNumber(6, 5)),
        finding(2, FindingKind::Empty, "пуст: на всех клетках пол"),
        finding(3, FindingKind::SeveralPlayers, "2 человека, а нужен один", 2),
        finding(3, FindingKind::CodeOutside, "код 2147483647 вне 0..4 в ряду 2, столбце 1", 1, INT_MAX,
                cellNumber(1, 2)),
    };
    const std::vector<LevelFinding> got = checkLevels(map);
    // Stops here when the sizes differ, because the loop below indexes both lists by the same `k`.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(described(got));
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(fields(got[k]), fields(want[k])) << k;
}

TEST(LevelOps, ARepeatSeenOnlyInAMirror)
{
    // Level 2 is level 1 mirrored left to right and nothing else: as it
    // stands, or top to bottom, or turned, they differ.
    const LevelCodes first = level(Other);
    const LevelCodes second = mirrorLeftRight(first);
    // These three checks make sure that the left to right mirror is the only form in which the two
    // levels match. Otherwise the finding could rightly name another likeness.
    ASSERT_NE(second, first);
    ASSERT_NE(second, mirrorTopBottom(first));
    ASSERT_NE(second, turnHalf(first));
    // Plain stands between the two, so the finding must belong to level 3 and name level 1, not
    // simply the level before it.
    const std::vector<LevelFinding> f = checkLevels(mapOfLevels({first, level(Plain), second}));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(fields(f[0]), fields(finding(3, FindingKind::Repeated, "совпадает с уровнем 1, отражённым слева направо",
                                           0, 0, 0, 1, Likeness::MirroredLeftRight)));
    // One cell changed, and it is no repeat.
    LevelCodes almost = second;
    // Index 20 is row 3, column 7, which is floor in `second`. The level keeps its one player and
    // its codes stay within 0..4, so no other finding can appear and the list must be empty.
    almost[20] = 1;
    EXPECT_TRUE(checkLevels(mapOfLevels({first, almost})).empty());
}

// Against comparing every pair of levels in every way: 99 levels drawn from
// a few patterns and their forms, so that repeats are many and of every kind.
TEST(LevelOps, RepeatsAgreeWithComparingEveryPair)
{
    // A fixed seed gives the same levels on every run, so a failing round can be repeated. It is
    // set once outside the loop, so the rounds go on through the sequence and differ.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps without harm. The shift keeps the upper 16 bits, because the low
    // bits of such a generator repeat after a short cycle.
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
    for (int round = 0; round < 20; ++round) {
        std::vector<LevelCodes> patterns;
        for (int p = 0; p < 6; ++p) {
            LevelCodes l{};
            l[next() % CellsPerLevel] = 4;
            // These codes may fall on the 4 or on one another, so a pattern can end up without a
            // player. The last one written is never 0, so no pattern is empty, which matters
            // because empty levels are not reported as repeated.
            for (int k = 0; k < 3; ++k)
                l[next() % CellsPerLevel] = static_cast<Code>(1 + next() % 3);
            patterns.push_back(l);
        }
        std::vector<LevelCodes> levels;
        for (int l = 0; l < MaxLevels; ++l) {
            const LevelCodes &p = patterns[next() % patterns.size()];
            const LevelCodes forms[] = {p, mirrorLeftRight(p), mirrorTopBottom(p), turnHalf(p)};
            levels.push_back(forms[next() % 4]);
        }
        std::vector<std::string> expected;
        for (std::size_t later = 0; later < levels.size(); ++later)
            for (std::size_t earlier = 0; earlier < later; ++earlier) {
                const LevelCodes &e = levels[earlier];
                // The order must follow the values of Likeness, since the index found here is
                // compared with that enum as a number below. find() takes the first match, so a
                // symmetric level counts as unchanged before it counts as mirrored.
                const LevelCodes forms[] = {e, mirrorLeftRight(e), mirrorTopBottom(e), turnHalf(e)};
                const auto how = std::find(std::begin(forms), std::end(forms), levels[later]) - std::begin(forms);
                // An index of 4 is the end of the array: no form of the earlier level matches.
                if (how == 4)
                    continue;
                expected.push_back(std::to_string(later + 1) + " " + std::to_string(earlier + 1) + " " +
                                   std::to_string(how));
                // Only the earliest match counts, as a repeated level gets one finding. "3 1 2"
                // means that level 3 is level 1 mirrored top to bottom.
                break;
            }
        std::vector<std::string> got;
        for (const LevelFinding &f : checkLevels(mapOfLevels(levels)))
            if (f.kind == FindingKind::Repeated)
                got.push_back(std::to_string(f.level) + " " + std::to_string(f.other) + " " +
                              std::to_string(static_cast<int>(f.how)));
        EXPECT_EQ(got, expected) << "round " << round;
        // With six patterns at most six levels can be the first of their kind, so at least 99 - 6
        // = 93 must repeat. The bound guards against a change to the drawing that would leave
        // little to compare.
        EXPECT_GT(got.size(), 50u) << "round " << round; // the case it is for
    }
}
