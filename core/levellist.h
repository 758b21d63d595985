// Lists of level numbers, as a user writes them to pick levels out of a map:
// "3,1,2" (in that order), "5-9" (a range), "9-5" (a range backwards), "4-"
// (from level 4 to the last), all in one list separated by commas, with
// repeats allowed. Blanks around the numbers are allowed too.
#pragma once

#include "errors.h"
#include "levelset.h"

#include <string_view>
#include <vector>

namespace varlush {

// One item of a list: levels first..last, going down when last < first.
// last == ToLastLevel: from first to the last level of the map.
struct LevelRange {
    static constexpr int ToLastLevel = 0;
    int first = 1;
    int last = 1;
    friend bool operator==(const LevelRange &a, const LevelRange &b) { return a.first == b.first && a.last == b.last; }
};

// The error for level `level` of a map of `levelCount` levels, which has no
// such level: "нет уровня 5 (уровней в карте: 3)".
LevelListError noSuchLevel(int level, int levelCount);

// Reads a list. Only its form is checked here, and that every number is a
// level some map could have (1..99), so that a wrong list is refused before
// any map is read. Throws LevelListError.
std::vector<LevelRange> parseLevelList(std::string_view text);

// The level numbers a list stands for in a map of `levelCount` levels, in the
// list's order. Throws LevelListError for a level the map does not have and
// LevelCountError when they would be more than 99; never holds more than 99
// numbers on the way, however the list repeats itself.
std::vector<int> expandLevelList(const std::vector<LevelRange> &list, int levelCount);

// A new map of the levels `numbers` of `levels`, in that order (level 1
// current, no file name). Throws LevelListError for a level `levels` does not
// have, LevelCountError for fewer than 1 or more than 99 numbers.
LevelSet pickLevels(const LevelSet &levels, const std::vector<int> &numbers);

// The levels of `maps` one after another in a new map (level 1 current, no
// file name). Throws LevelCountError when they are more than 99, or none.
LevelSet joinMaps(const std::vector<LevelSet> &maps);

} // namespace varlush
