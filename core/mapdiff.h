// What differs between two maps, level by level and cell by cell, told so
// that a person can read it:
//
//   уровень 2, ряд 1, столбец 3: 0 → 4
//   уровни 5-7: только во второй карте (new.mp)
//
// Levels are compared by their numbers: level n of one map with level n of
// the other.
#pragma once

#include "levelset.h"

#include <string>
#include <vector>

namespace varlush {

struct CellChange {
    int level = 1;
    int row = 1;
    int column = 1;
    Code before = 0; // in the first map
    Code after = 0;  // in the second
    friend bool operator==(const CellChange &a, const CellChange &b)
    {
        return a.level == b.level && a.row == b.row && a.column == b.column && a.before == b.before &&
               a.after == b.after;
    }
};

struct MapDifference {
    // The cells that differ in the levels both maps have: level by level, in
    // each level row by row from the top, in each row from the left.
    std::vector<CellChange> cells;
    // The level counts. The levels above the smaller one are in one map only.
    int levelsBefore = 0;
    int levelsAfter = 0;

    bool none() const { return cells.empty() && levelsBefore == levelsAfter; }
};

MapDifference compareMaps(const LevelSet &before, const LevelSet &after);

// The difference as lines of text, one for each cell that differs and one for
// the levels that only one map has; nothing when the maps are the same.
// `beforeName` and `afterName` name the maps there (made printable).
std::string describeDifference(const MapDifference &difference, const std::string &beforeName,
                               const std::string &afterName);

} // namespace varlush
