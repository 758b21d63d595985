// What can be done to one level as a whole, and what can be wrong with the
// levels of a map:
//
//   - mirroring a level left to right or top to bottom, and turning it half
//     a turn (a level is 7 × 6, so it cannot be turned a quarter);
//   - the checks of a whole map: a level without the player or with more
//     than one, an empty level, codes without a picture, and a level that
//     repeats an earlier one as it is, mirrored or turned.
//
// Shared by `mptool check` and the level organiser.
#pragma once

#include "levelset.h"

#include <array>
#include <string>
#include <vector>

namespace varlush {

// The 42 codes of one level in file order (cell number 1..42, row by row from
// the top).
using LevelCodes = std::array<Code, CellsPerLevel>;

// A copy of the 42 codes from `codes` (LevelSet::levelData, say).
LevelCodes levelCodes(const Code *codes);

// Column c becomes column 8 - c.
LevelCodes mirrorLeftRight(const LevelCodes &level);
// Row r becomes row 7 - r.
LevelCodes mirrorTopBottom(const LevelCodes &level);
// Half a turn: both mirrors at once, cell n becomes cell 43 - n.
LevelCodes turnHalf(const LevelCodes &level);

// What a finding is about; findings of one level come in this order.
enum class FindingKind {
    Empty,          // every cell is floor (nothing else is said of such a level)
    NoPlayer,       // no cell holds the player
    SeveralPlayers, // more than one does (`count`)
    CodeOutside,    // cells hold codes without a picture (`count`, the first: `code` in `cell`)
    Repeated,       // the level is an earlier one (`other`), as it is or `how` changed
};

// How a repeated level is made of the earlier one.
enum class Likeness {
    AsItIs,
    MirroredLeftRight,
    MirroredTopBottom,
    TurnedHalf,
};

struct LevelFinding {
    int level = 1; // 1..LevelCount
    FindingKind kind = FindingKind::Empty;
    // What is wrong, in Russian, without the level's number and without a
    // closing full stop: "нет человека", "совпадает с уровнем 3".
    std::string message;

    int count = 0;                   // SeveralPlayers: the players; CodeOutside: the cells
    Code code = 0;                   // CodeOutside: the first code outside 0..4 ...
    int cell = 0;                    // ... and its cell number, 1..42
    int other = 0;                   // Repeated: the earliest level it repeats
    Likeness how = Likeness::AsItIs; // Repeated: what was done to `other`
};

// Every finding on levels 1..LevelCount, by level and in each level in the
// order of FindingKind. An empty level is only said to be empty. A level
// that repeats earlier ones is said to repeat the first of them, in the
// first way of Likeness's order that makes it: so each level repeated k
// times gets k findings, one on each later copy.
std::vector<LevelFinding> checkLevels(const LevelSet &levels);

// A finding as a line for people to read, without the newline: "уровень 3:
// нет человека".
std::string describeFinding(const LevelFinding &finding);

} // namespace varlush
