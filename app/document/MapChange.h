// What one change of the map was, as the step that made it knows it: the
// grid, the level indicator and the screen reader's announcements follow the
// map by these, without comparing the map before and after.
#pragma once

#include <vector>

struct CellAt {
    int level, column, row;
    friend bool operator==(const CellAt &a, const CellAt &b)
    {
        return a.level == b.level && a.column == b.column && a.row == b.row;
    }
};

struct MapChange {
    enum class Kind {
        // Cells of one level hold other codes: `cells`, all on `level`.
        Cells,
        // Another level is on screen: `level`, after `from`.
        LevelShown,
        // `count` levels were put in at `level` (the first of them), or taken
        // out from there; the levels after it moved up or down.
        LevelsInserted,
        LevelsRemoved,
        // Levels changed places: `level` .. `level + count - 1` hold other
        // levels than before; the number of levels stayed the same.
        LevelsMoved,
        // The map was replaced as a whole (New, Open, a restore, an undo of
        // those): `cells` are those whose codes differ, when the number of
        // levels stayed the same.
        WholeMap,
    };
    Kind kind = Kind::Cells;
    int level = 0;
    int from = 0;
    int count = 0;
    std::vector<CellAt> cells;
};
