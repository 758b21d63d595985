// The editor's document: the cell codes of every level, the level count,
// the level on screen and the current file name, with the operations the
// editor's commands perform on them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varlush {

using Code = std::int32_t;

constexpr int Columns = 7;
constexpr int Rows = 6;
constexpr int CellsPerLevel = Columns * Rows; // 42
constexpr int MaxLevels = 99;
constexpr int LevelBytes = CellsPerLevel * 4; // 168
constexpr int MaxCodeWithPicture = 4;

// Cell number 1..42 of (column 1..7, row 1..6): row by row from the top.
constexpr int cellNumber(int column, int row)
{
    return Columns * (row - 1) + column;
}
constexpr int rowOfCell(int cell)
{
    return (cell - 1) / Columns + 1;
}
constexpr int columnOfCell(int cell)
{
    return cell - Columns * (rowOfCell(cell) - 1);
}

// Cycling a code: +1 wrapping in 32 bits, anything above 4 becomes 0.
constexpr Code nextCode(Code c)
{
    const auto wrapped = static_cast<Code>(static_cast<std::uint32_t>(c) + 1u);
    return wrapped > MaxCodeWithPicture ? 0 : wrapped;
}

struct DeleteResult {
    bool deleted = false;
    bool levelChanged = false;
};

class LevelSet {
public:
    // One empty level, level 1 current, no file name.
    LevelSet() : LevelSet(1) {}
    // `levelCount` (1..99) empty levels, level 1 current, no file name.
    explicit LevelSet(int levelCount);

    // Map[column][row][level], all 1-based; level may be any of 1..99.
    Code Map(int column, int row, int level) const { return cells_[index(column, row, level)]; }
    void setMap(int column, int row, int level, Code code) { cells_[index(column, row, level)] = code; }

    int Level() const { return level_; }
    int LevelCount() const { return levelCount_; }
    const std::string &MapFileName() const { return mapFileName_; }
    void setMapFileName(std::string name) { mapFileName_ = std::move(name); }

    // The 42 codes of one level in file order (cell number 1..42).
    const Code *levelData(int level) const { return &cells_[index(1, 1, level)]; }
    Code *levelData(int level) { return &cells_[index(1, 1, level)]; }

    // Operations of the editor's commands. Each keeps 1 <= Level <= LevelCount <= 99.
    Code cycleCell(int column, int row);
    void previousLevel();
    void nextLevel();
    void clearLevel();
    bool addLevel();
    DeleteResult deleteLevel();
    void newMap();

    // What undoing a command needs besides the operations above: putting the
    // level on screen back (clamped into 1..LevelCount), and putting a deleted
    // level back at `at` (1..LevelCount + 1, with fewer than 99 levels) with
    // its 42 codes, the levels from `at` on moving up by one; it is then the
    // level on screen.
    void setLevel(int level);
    bool insertLevel(int at, const Code *codes);

    friend bool operator==(const LevelSet &a, const LevelSet &b);
    friend bool operator!=(const LevelSet &a, const LevelSet &b) { return !(a == b); }

private:
    static std::size_t index(int column, int row, int level)
    {
        return static_cast<std::size_t>((level - 1) * CellsPerLevel + (row - 1) * Columns + (column - 1));
    }
    void zeroLevel(int level);
    void copyLevel(int from, int to);

    std::array<Code, static_cast<std::size_t>(MaxLevels) * CellsPerLevel> cells_;
    int level_ = 1;
    int levelCount_ = 1;
    std::string mapFileName_;
};

// A whole map in the room it takes: the codes of levels 1..LevelCount (42 a
// level, in file order), the level on screen and the file name. At most
// 16.6 KB, against the 16.6 KB a LevelSet always holds.
struct MapSnapshot {
    std::vector<Code> codes;
    int level = 1;
    std::string mapFileName;

    static MapSnapshot of(const LevelSet &levels);
    int levelCount() const { return static_cast<int>(codes.size() / CellsPerLevel); }
    // Whether it can be a level set: 1..99 whole levels, 1 <= level <= count.
    bool valid() const;
    // The level set it holds; call only when valid().
    LevelSet levels() const;
};

} // namespace varlush
