// Pictures of maps: one level as the editor shows it, or a whole map as a
// contact sheet with the level numbers under the levels.
#pragma once

#include "levelset.h"

#include <QImage>
#include <QRect>

class TileList;

namespace render {

// Where the levels go on a contact sheet, in logical pixels (scale 1).
struct SheetLayout {
    static constexpr int LevelWidth = varlush::Columns * 50;
    static constexpr int LevelHeight = varlush::Rows * 50;
    static constexpr int Margin = 16;     // around the sheet and between levels
    static constexpr int LabelHeight = 24; // the number under each level
    static constexpr int MaxColumns = 4;  // about 1500 pixels wide at scale 1

    int columns = 1;
    int rows = 1;

    explicit SheetLayout(int levelCount);
    QSize size() const;
    QRect levelRect(int level) const; // level 1 .. levelCount
    QRect labelRect(int level) const;
};

// Level `level` (1 .. LevelCount) at `scale`: 350 x 300 pixels times the scale.
QImage renderLevel(const varlush::LevelSet &levels, int level, double scale, const TileList &tiles);

// Every level of the map, in reading order, numbered.
QImage renderSheet(const varlush::LevelSet &levels, double scale, const TileList &tiles);

} // namespace render
