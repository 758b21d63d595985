/*
 * Compares two maps and puts the outcome into Russian text. compareMaps gathers the differing
 * cells and both level counts into a MapDifference, which is all that describeDifference needs
 * beyond the two names, so the level sets themselves are not consulted again. Levels that one map
 * lacks are told by the counts alone and add no cells.
 */
#include "mapdiff.h"

#include "printable.h"

#include <algorithm>

namespace varlush {

MapDifference compareMaps(const LevelSet &before, const LevelSet &after)
{
    MapDifference difference;
    difference.levelsBefore = before.LevelCount();
    difference.levelsAfter = after.LevelCount();
    const int common = std::min(before.LevelCount(), after.LevelCount());
    for (int level = 1; level <= common; ++level) {
        const Code *a = before.levelData(level);
        const Code *b = after.levelData(level);
        // Cell numbers start at 1 while the arrays start at 0, hence the cell - 1. Going up by
        // cell number gives the order that MapDifference::cells promises.
        for (int cell = 1; cell <= CellsPerLevel; ++cell)
            if (a[cell - 1] != b[cell - 1])
                difference.cells.push_back({level, rowOfCell(cell), columnOfCell(cell), a[cell - 1], b[cell - 1]});
    }
    return difference;
}

std::string describeDifference(const MapDifference &difference, const std::string &beforeName,
                               const std::string &afterName)
{
    std::string text;
    for (const CellChange &c : difference.cells)
        text += "уровень " + std::to_string(c.level) + ", ряд " + std::to_string(c.row) + ", столбец " +
                std::to_string(c.column) + ": " + std::to_string(c.before) + " → " + std::to_string(c.after) + '\n';
    // With 4 and 7 levels this gives 5 to 7, told as a range; with 4 and 5, the single level 5;
    // with equal counts, `from` exceeds `to` and no line is added.
    const int from = std::min(difference.levelsBefore, difference.levelsAfter) + 1;
    const int to = std::max(difference.levelsBefore, difference.levelsAfter);
    if (from <= to) {
        // The map's name goes in brackets: Russian would decline a noun there,
        // and a file name cannot be declined.
        const bool inFirst = difference.levelsBefore > difference.levelsAfter;
        text += (from == to ? "уровень " + std::to_string(from)
                            : "уровни " + std::to_string(from) + "-" + std::to_string(to)) +
                (inFirst ? ": только в первой карте (" + printable(beforeName)
                         : ": только во второй карте (" + printable(afterName)) +
                ")\n";
    }
    return text;
}

} // namespace varlush
