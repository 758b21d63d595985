// Pictures of maps: one level as the editor shows it, or a whole map as a
// contact sheet with the level numbers under the levels.
#pragma once

#include "TileList.h"
#include "errors.h"
#include "levelset.h"

#include <QImage>
#include <QRect>

#include <string>

namespace render {

// Where the levels go on a contact sheet, in logical pixels (scale 1).
struct SheetLayout {
    static constexpr int LevelWidth = varlush::Columns * TileList::Size;
    static constexpr int LevelHeight = varlush::Rows * TileList::Size;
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

// A picture that could not be made.
class PictureError : public varlush::MapError {
public:
    enum class Reason { NoMemory, NotEncoded };
    explicit PictureError(Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// Draws level `level` (1 .. LevelCount), or for 0 the contact sheet of every
// level, at `scale` and writes it to `path` as a PNG file, with the same safe
// replacement as a map: an old picture survives a failure. Runs inside the
// caller's QGuiApplication (the level numbers need its fonts). Throws
// PictureError, or what writeFileSafely throws.
void writePicture(const varlush::LevelSet &levels, int level, double scale, const std::string &path);

} // namespace render
