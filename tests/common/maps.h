// Maps built to order for tests, fuzz targets and benchmarks.
#pragma once

#include "levelset.h"

// A map of `count` levels, level 1 current, in which cell `cell` (1..42) of
// level `level` holds codeAt(level, cell).
template <typename CodeAt> varlush::LevelSet mapOf(int count, CodeAt codeAt)
{
    varlush::LevelSet levels(count);
    for (int level = 1; level <= count; ++level)
        for (int cell = 1; cell <= varlush::CellsPerLevel; ++cell)
            levels.setMap(varlush::columnOfCell(cell), varlush::rowOfCell(cell), level,
                          static_cast<varlush::Code>(codeAt(level, cell)));
    return levels;
}

// A map of `count` levels in which every cell holds a code of its own.
inline varlush::LevelSet numberedMap(int count, varlush::Code base)
{
    return mapOf(count, [base](int level, int cell) { return base + level * 100 + cell; });
}
