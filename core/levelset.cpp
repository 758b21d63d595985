/*
 * Holds a map in one flat array with room for 99 levels, level n starting at index (n - 1) * 42.
 * Inserting or deleting a level shifts the blocks behind it, and levelCount_ alone decides which
 * blocks belong to the map, so those above it may hold leftovers. MapSnapshot copies out the
 * counted part and can build a full set from it again.
 */
#include "levelset.h"

#include <algorithm>
#include <cstring>

namespace varlush {

LevelSet::LevelSet(int levelCount) : levelCount_(std::clamp(levelCount, 1, MaxLevels))
{
    cells_.fill(0);
}

void LevelSet::zeroLevel(int level)
{
    std::fill_n(levelData(level), CellsPerLevel, Code{0});
}

void LevelSet::copyLevel(int from, int to)
{
    std::memcpy(levelData(to), levelData(from), sizeof(Code) * CellsPerLevel);
}

Code LevelSet::cycleCell(int column, int row)
{
    Code &cell = cells_[index(column, row, level_)];
    cell = nextCode(cell);
    return cell;
}

void LevelSet::previousLevel()
{
    if (--level_ < 1)
        level_ = levelCount_;
}

void LevelSet::nextLevel()
{
    if (++level_ > levelCount_)
        level_ = 1;
}

void LevelSet::clearLevel()
{
    zeroLevel(level_);
}

bool LevelSet::addLevel()
{
    static const Code empty[CellsPerLevel] = {};
    return insertLevel(level_ + 1, empty);
}

DeleteResult LevelSet::deleteLevel()
{
    DeleteResult result;
    if (levelCount_ <= 1)
        return result;
    // Lowest first, so each level is read before it is overwritten. With 4 levels and level 2
    // current, 3 goes to 2 and 4 to 3; level 2 then shows the old level 3.
    for (int l = level_ + 1; l <= levelCount_; ++l)
        copyLevel(l, l - 1);
    --levelCount_;
    result.deleted = true;
    // True only when the last level was deleted; the one before it becomes current.
    if (levelCount_ < level_) {
        --level_;
        result.levelChanged = true;
    }
    return result;
}

void LevelSet::newMap()
{
    for (int l = 1; l <= levelCount_; ++l)
        zeroLevel(l);
    levelCount_ = 1;
    level_ = 1;
    mapFileName_.clear();
}

void LevelSet::setLevel(int level)
{
    level_ = std::clamp(level, 1, levelCount_);
}

bool LevelSet::insertLevel(int at, const Code *codes)
{
    // One past the last level is allowed and appends, with nothing to shift.
    if (levelCount_ + 1 > MaxLevels || at < 1 || at > levelCount_ + 1)
        return false;
    ++levelCount_;
    // Move the levels from `at` on up by one, highest first.
    for (int l = levelCount_ - 1; l >= at; --l)
        copyLevel(l, l + 1);
    // The codes are read after the shift, so they must not point into the levels being moved.
    std::memcpy(levelData(at), codes, sizeof(Code) * CellsPerLevel);
    level_ = at;
    return true;
}

bool operator==(const LevelSet &a, const LevelSet &b)
{
    if (a.level_ != b.level_ || a.levelCount_ != b.levelCount_ || a.mapFileName_ != b.mapFileName_)
        return false;
    // Levels above the count are not part of the map.
    return std::equal(a.levelData(1), a.levelData(1) + a.levelCount_ * CellsPerLevel, b.levelData(1));
}

MapSnapshot MapSnapshot::of(const LevelSet &levels)
{
    MapSnapshot s;
    s.codes.assign(levels.levelData(1), levels.levelData(1) + levels.LevelCount() * CellsPerLevel);
    s.level = levels.Level();
    s.mapFileName = levels.MapFileName();
    return s;
}

bool MapSnapshot::valid() const
{
    const std::size_t count = codes.size() / CellsPerLevel;
    // 84 codes make two levels, and level may be 1 or 2; 43 codes leave a remainder and none give
    // a count of 0, so both fail.
    return codes.size() % CellsPerLevel == 0 && count >= 1 && count <= static_cast<std::size_t>(MaxLevels) &&
           level >= 1 && static_cast<std::size_t>(level) <= count;
}

LevelSet MapSnapshot::levels() const
{
    // The constructor clamps to 99 levels while the copy takes all the codes, which is why valid()
    // must hold first. It also sets the count that setLevel clamps against.
    LevelSet s(levelCount());
    std::copy(codes.begin(), codes.end(), s.levelData(1));
    s.setLevel(level);
    s.setMapFileName(mapFileName);
    return s;
}

} // namespace varlush
