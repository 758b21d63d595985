/*
 * Checks LevelSet through tables of cases: a set is built, one command runs on it, and the level
 * order, the current level and the count are compared with the expected row. Most of the moving
 * tests rely on a pair of helpers, one giving each level its own code and the other reading those
 * codes back as short tags, so a lost, doubled or half-copied level shows up as a wrong list. The
 * later tests run a long mixed sequence against the level and count limits, and undo a deletion by
 * inserting the level again.
 */
#include "levelset.h"
#include "maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace varlush;

namespace {

// A map of `count` levels whose level l has the code l in every cell, so that
// each level can be recognised after levels move around.
LevelSet numbered(int count, int current = 1)
{
    // Level 3 is filled with 300, and no level gets 0, which leaves 0 free to mean empty.
    // `current` must lie in 1..count: nextLevel wraps round, so the loop below would never end for
    // another value.
    LevelSet s = mapOf(count, [](int level, int) { return level * 100; });
    while (s.Level() != current)
        s.nextLevel();
    return s;
}

// The tag of each level in order: 100 * original number, or 0 for an empty one.
std::vector<int> tags(const LevelSet &s)
{
    std::vector<int> out;
    for (int l = 1; l <= s.LevelCount(); ++l) {
        // The first cell speaks for the level, and the loops check that the other cells agree, so
        // a move that copies only part of a level fails here.
        const Code first = s.Map(1, 1, l);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                EXPECT_EQ(s.Map(c, r, l), first) << "level " << l << " is mixed";
        out.push_back(first / 100);
    }
    return out;
}

} // namespace

TEST(LevelSet, StartsAsOneEmptyLevel)
{
    const LevelSet s;
    EXPECT_EQ(s.Level(), 1);
    EXPECT_EQ(s.LevelCount(), 1);
    EXPECT_TRUE(s.MapFileName().empty());
    // The loop runs to MaxLevels, not LevelCount, so the storage behind the one level in use must
    // be zero too.
    for (int l = 1; l <= MaxLevels; ++l)
        for (int i = 0; i < CellsPerLevel; ++i)
            ASSERT_EQ(s.levelData(l)[i], 0);
}

// A set of N levels, as a reader makes one: all empty, level 1 current, no
// name; the count is kept within 1..99.
TEST(LevelSet, StartsAsNEmptyLevels)
{
    struct Case {
        int asked, count;
    };
    // The first element names Case so that the type of the list can be deduced. The last three
    // rows are out of range: 0 and -5 become 1, 100 becomes 99.
    for (const Case c : {Case{1, 1}, {2, 2}, {57, 57}, {99, 99}, {0, 1}, {-5, 1}, {100, 99}}) {
        const LevelSet s(c.asked);
        EXPECT_EQ(s.LevelCount(), c.count) << c.asked;
        EXPECT_EQ(s.Level(), 1) << c.asked;
        EXPECT_TRUE(s.MapFileName().empty());
        for (int l = 1; l <= MaxLevels; ++l)
            for (int i = 0; i < CellsPerLevel; ++i)
                ASSERT_EQ(s.levelData(l)[i], 0) << c.asked << ": level " << l;
    }
}

TEST(LevelSet, CellNumbersAndBack)
{
    struct Case {
        int column, row, cell;
    };
    // Cells count from 1 along the rows: column 3, row 2 is 7 + 3 = 10. Cells 7 and 8 lie on
    // either side of a row's end, where an off-by-one would show.
    for (const Case c : {Case{1, 1, 1}, {7, 1, 7}, {1, 2, 8}, {3, 2, 10}, {7, 6, 42}}) {
        EXPECT_EQ(cellNumber(c.column, c.row), c.cell);
        EXPECT_EQ(columnOfCell(c.cell), c.column);
        EXPECT_EQ(rowOfCell(c.cell), c.row);
    }
}

TEST(LevelSet, CycleCellTable)
{
    struct Case {
        Code before, after;
    };
    // The rows fit adding one and then turning a result above 4 into 0: 4 gives 5, so 0. INT_MAX
    // wraps to INT_MIN, which is not above 4 and stays; a plain signed addition would be undefined
    // there.
    const Case cases[] = {
        {0, 1}, {1, 2}, {3, 4}, {4, 0}, {5, 0}, {7, 0}, {-1, 0}, {-3, -2}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MIN + 1}};
    for (const Case c : cases) {
        LevelSet s;
        s.addLevel(); // edit level 2, so a wrong level index shows
        s.setMap(3, 2, 2, c.before);
        EXPECT_EQ(s.cycleCell(3, 2), c.after) << c.before;
        EXPECT_EQ(s.Map(3, 2, 2), c.after);
        EXPECT_EQ(s.Map(3, 2, 1), 0);
        // The same numbers with column and row swapped, to catch mixed-up arguments.
        EXPECT_EQ(s.Map(2, 3, 2), 0);
    }
}

TEST(LevelSet, FiveCyclesComeBack)
{
    for (Code start = 0; start <= 4; ++start) {
        LevelSet s;
        s.setMap(7, 6, 1, start);
        for (int i = 0; i < 5; ++i)
            s.cycleCell(7, 6);
        EXPECT_EQ(s.Map(7, 6, 1), start);
    }
}

TEST(LevelSet, PreviousAndNextWrap)
{
    struct Case {
        int count, from;
        bool next;
        int to;
    };
    const Case cases[] = {
        {1, 1, false, 1}, {1, 1, true, 1}, {5, 1, false, 5},  {5, 5, true, 1},
        {5, 3, false, 2}, {5, 3, true, 4}, {99, 99, true, 1}, {99, 1, false, 99},
    };
    for (const Case c : cases) {
        LevelSet s = numbered(c.count, c.from);
        const auto before = tags(s);
        c.next ? s.nextLevel() : s.previousLevel();
        EXPECT_EQ(s.Level(), c.to) << c.count << "/" << c.from << (c.next ? " next" : " previous");
        EXPECT_EQ(s.LevelCount(), c.count);
        EXPECT_EQ(tags(s), before);
    }
}

TEST(LevelSet, ClearTouchesOnlyTheLevelOnScreen)
{
    LevelSet s = numbered(3, 2);
    s.clearLevel();
    EXPECT_EQ(tags(s), (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(s.Level(), 2);
}

TEST(LevelSet, AddTable)
{
    struct Case {
        int count, from;
        bool added;
        int level;
        std::vector<int> result;
    };
    // The new level goes in right after the current one and becomes current. With 5 levels at 3,
    // old levels 4 and 5 move to 5 and 6, and 4 is empty.
    const Case cases[] = {
        {1, 1, true, 2, {1, 0}},
        {5, 3, true, 4, {1, 2, 3, 0, 4, 5}},
        {5, 5, true, 6, {1, 2, 3, 4, 5, 0}},
        {5, 1, true, 2, {1, 0, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        LevelSet s = numbered(c.count, c.from);
        EXPECT_EQ(s.addLevel(), c.added);
        EXPECT_EQ(s.Level(), c.level);
        EXPECT_EQ(tags(s), c.result) << c.count << "/" << c.from;
    }
}

TEST(LevelSet, AddAtNinetyNineChangesNothing)
{
    for (int from : {1, 50, 99}) {
        LevelSet s = numbered(99, from);
        const LevelSet before = s;
        EXPECT_FALSE(s.addLevel());
        EXPECT_EQ(s, before);
        // Nothing was moved into the level beyond the map either.
        EXPECT_EQ(s.LevelCount(), 99);
    }
}

TEST(LevelSet, DeleteTable)
{
    struct Case {
        int count, from;
        bool deleted, changed;
        int level;
        std::vector<int> result;
    };
    // Later levels move down, so the current number stays and levelChanged is false, even though
    // another level now has that number. Only deleting the last level lowers it: 4 of 4 goes to 3.
    // A single level is refused and keeps its cells.
    const Case cases[] = {
        {1, 1, false, false, 1, {1}},
        {4, 2, true, false, 2, {1, 3, 4}},
        {4, 4, true, true, 3, {1, 2, 3}},
        {3, 1, true, false, 1, {2, 3}},
        {2, 2, true, true, 1, {1}},
        {99, 1, true, false, 1,
         [] {
             std::vector<int> v;
             for (int i = 2; i <= 99; ++i)
                 v.push_back(i);
             return v;
         }()},
    };
    for (const Case &c : cases) {
        LevelSet s = numbered(c.count, c.from);
        const DeleteResult r = s.deleteLevel();
        EXPECT_EQ(r.deleted, c.deleted);
        EXPECT_EQ(r.levelChanged, c.changed);
        EXPECT_EQ(s.Level(), c.level);
        EXPECT_EQ(tags(s), c.result) << c.count << "/" << c.from;
    }
}

TEST(LevelSet, NewMapAfterEditingTwelveLevels)
{
    LevelSet s = numbered(12, 7);
    s.setMapFileName("/tmp/x.mp");
    s.newMap();
    EXPECT_EQ(s.Level(), 1);
    EXPECT_EQ(s.LevelCount(), 1);
    EXPECT_TRUE(s.MapFileName().empty());
    // Reads past the count, now 1, because the cells of all twelve old levels must be cleared.
    for (int l = 1; l <= 12; ++l)
        for (int i = 0; i < CellsPerLevel; ++i)
            ASSERT_EQ(s.levelData(l)[i], 0) << "level " << l;
    // A level added later starts empty even though it was used before.
    s.addLevel();
    EXPECT_EQ(tags(s), (std::vector<int>{0, 0}));
}

TEST(LevelSet, InvariantHoldsUnderRandomCommands)
{
    LevelSet s;
    unsigned x = 12345;
    for (int step = 0; step < 20000; ++step) {
        x = x * 1103515245u + 12345u;
        // The fixed seed repeats the same run each time. The choice uses higher bits, as the low
        // bits of such a generator repeat quickly. Adding has two of the seven outcomes and
        // deleting one, so the count drifts up to the limit.
        switch ((x >> 16) % 7) {
        case 0: s.previousLevel(); break;
        case 1: s.nextLevel(); break;
        case 2: s.clearLevel(); break;
        case 3:
        case 6: s.addLevel(); break;
        case 4: s.deleteLevel(); break;
        case 5: s.cycleCell(1 + (x >> 8) % 7, 1 + (x >> 4) % 6); break;
        }
        ASSERT_GE(s.Level(), 1);
        ASSERT_LE(s.Level(), s.LevelCount());
        ASSERT_LE(s.LevelCount(), MaxLevels);
    }
}

TEST(LevelSet, InsertLevelPutsADeletedLevelBack)
{
    for (int count : {2, 5, MaxLevels}) {
        for (int at : {1, 2, count}) {
            LevelSet s = numberedMap(count, 0);
            s.setLevel(at);
            const LevelSet before = s;
            Code codes[CellsPerLevel];
            // Copied before the delete, which moves later levels down into this place.
            std::copy_n(s.levelData(at), CellsPerLevel, codes);
            ASSERT_TRUE(s.deleteLevel().deleted);
            ASSERT_TRUE(s.insertLevel(at, codes));
            EXPECT_TRUE(s == before) << count << " levels, at " << at;
        }
    }
    LevelSet full(MaxLevels);
    Code codes[CellsPerLevel] = {};
    EXPECT_FALSE(full.insertLevel(1, codes));
    LevelSet one;
    // A set of one level has no place 3, as level 2 would be missing; one past the end is the
    // furthest place allowed.
    EXPECT_FALSE(one.insertLevel(3, codes));
    EXPECT_EQ(one.LevelCount(), 1);
}
