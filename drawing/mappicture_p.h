// Not part of the drawing library's interface: what its tests hold the
// library to, in the manner of Qt's private headers.
#pragma once

#include "mappicture.h"

namespace varlush {

// The whole of a picture at once, the reference the bands are checked
// against.
QImage renderLevel(const LevelSet &levels, int level, double scale, const TileList &tiles);
QImage renderSheet(const LevelSet &levels, double scale, const TileList &tiles);

} // namespace varlush
