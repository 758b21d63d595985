// Comparing maps: every cell that differs, in reading order, and the levels
// only one map has, told as a person reads it.
#include "mapdiff.h"

#include "maps.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace varlush;

TEST(MapDiff, TheSameMapsDifferInNothing)
{
    for (const int count : {1, 2, 99}) {
        const LevelSet a = numberedMap(count, 3);
        LevelSet b = a;
        b.setMapFileName("other.mp"); // names, and the level on screen, are no part of a map
        b.nextLevel();
        const MapDifference d = compareMaps(a, b);
        EXPECT_TRUE(d.none()) << count;
        EXPECT_EQ(describeDifference(d, "a.mp", "b.mp"), "") << count;
    }
}

// Each case changes cells of a copy of a 3-level map; the lines say which, in
// level, row and column order whatever order they were changed in.
TEST(MapDiff, CellsThatDiffer)
{
    struct Change {
        int column, row, level;
        Code code;
    };
    struct Case {
        std::vector<Change> changes;
        std::string text;
    };
    const Case cases[] = {
        {{{3, 2, 1, 4}}, "уровень 1, ряд 2, столбец 3: 0 → 4\n"},
        {{{7, 6, 3, 9}, {1, 1, 1, 1}, {2, 1, 1, 2}, {7, 1, 2, 3}},
         "уровень 1, ряд 1, столбец 1: 0 → 1\n"
         "уровень 1, ряд 1, столбец 2: 0 → 2\n"
         "уровень 2, ряд 1, столбец 7: 0 → 3\n"
         "уровень 3, ряд 6, столбец 7: 0 → 9\n"},
        {{{1, 6, 2, INT_MIN}, {2, 6, 2, INT_MAX}, {3, 6, 2, -1}},
         "уровень 2, ряд 6, столбец 1: 0 → -2147483648\n"
         "уровень 2, ряд 6, столбец 2: 0 → 2147483647\n"
         "уровень 2, ряд 6, столбец 3: 0 → -1\n"},
    };
    const LevelSet before(3);
    for (const Case &c : cases) {
        LevelSet after = before;
        for (const Change &change : c.changes)
            after.setMap(change.column, change.row, change.level, change.code);
        const MapDifference d = compareMaps(before, after);
        EXPECT_FALSE(d.none());
        EXPECT_EQ(d.cells.size(), c.changes.size());
        EXPECT_EQ(describeDifference(d, "a.mp", "b.mp"), c.text);
        // Old and new change places when the maps do.
        const MapDifference back = compareMaps(after, before);
        ASSERT_EQ(back.cells.size(), d.cells.size());
        for (std::size_t i = 0; i < d.cells.size(); ++i) {
            EXPECT_EQ(back.cells[i].before, d.cells[i].after);
            EXPECT_EQ(back.cells[i].after, d.cells[i].before);
        }
    }
}

TEST(MapDiff, LevelsOnlyOneMapHas)
{
    struct Case {
        int before, after;
        std::string text;
    };
    const Case cases[] = {
        {3, 4, "уровень 4: только во второй карте (new.mp)\n"},
        {2, 5, "уровни 3-5: только во второй карте (new.mp)\n"},
        {4, 3, "уровень 4: только в первой карте (old.mp)\n"},
        {99, 1, "уровни 2-99: только в первой карте (old.mp)\n"},
    };
    for (const Case &c : cases) {
        // The levels both have are equal, so that only the count differs.
        const MapDifference d = compareMaps(LevelSet(c.before), LevelSet(c.after));
        EXPECT_FALSE(d.none());
        EXPECT_TRUE(d.cells.empty());
        EXPECT_EQ(describeDifference(d, "old.mp", "new.mp"), c.text) << c.before << " " << c.after;
    }
}

TEST(MapDiff, CellsComeBeforeTheLevelsOfOneMapAndNamesArePrintable)
{
    LevelSet after(3);
    after.setMap(5, 4, 1, 2);
    after.setMap(5, 4, 3, 2); // in level 3, which the first map lacks: not a cell line
    const MapDifference d = compareMaps(LevelSet(2), after);
    EXPECT_EQ(describeDifference(d, "a.mp", "\x1b]0;x\a.mp"),
              "уровень 1, ряд 4, столбец 5: 0 → 2\n"
              "уровень 3: только во второй карте (\\x1b]0;x\\x07.mp)\n");
}
