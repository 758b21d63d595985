// Pictures of maps: one level as the editor shows it, or a whole map as a
// contact sheet with the level numbers under the levels.
#pragma once

#include "TileList.h"
#include "errors.h"
#include "levelset.h"
#include "pngwriter.h"

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

namespace varlush {

// Where the levels go on a contact sheet, in logical pixels (scale 1).
struct SheetLayout {
    static constexpr int LevelWidth = varlush::Columns * TileList::Size;
    static constexpr int LevelHeight = varlush::Rows * TileList::Size;
    static constexpr int Margin = 16;      // around the sheet and between levels
    static constexpr int LabelHeight = 24; // the number under each level
    static constexpr int MaxColumns = 4;   // about 1500 pixels wide at scale 1

    int columns = 1;
    int rows = 1;

    explicit SheetLayout(int levelCount);
    QSize size() const;
    QRect levelRect(int level) const; // level 1 .. levelCount
    QRect labelRect(int level) const;
};

// A picture of a map, drawn a band of pixel rows at a time from the top, so
// that a sheet of many levels is made with the memory of one band. Each band
// is exactly those rows of the picture drawn whole: the bands are cut half way
// between a row of levels' numbers and the next row of levels, where nothing
// is drawn. (Not through a level: Qt samples a scaled tile that the image's
// edge cuts a little differently from a whole one.)
class Picture {
public:
    // Level `level` (1 .. LevelCount), 350 x 300 pixels times the scale, or
    // for 0 the contact sheet of every level, at `scale`.
    Picture(const varlush::LevelSet &levels, int level, double scale, const TileList &tiles);

    QSize size() const { return size_; } // in pixels
    // The bands top to bottom: on a sheet, a row of levels with their
    // numbers; a single level is one band.
    int bandCount() const { return static_cast<int>(bandTops_.size()); }
    int bandTop(int band) const { return bandTops_[static_cast<std::size_t>(band)]; }
    int bandHeight(int band) const;
    int tallestBand() const;

    // Draws band `band` into `rows`, an RGB32 image of bandHeight(band) rows
    // as wide as the picture.
    void drawBand(int band, QImage &rows) const;
    // The whole picture in one image; a null image when there is no memory for it.
    QImage whole() const;

private:
    void drawRows(QImage &image, int top) const;

    const varlush::LevelSet &levels_;
    int level_;
    double scale_;
    const TileList &tiles_;
    SheetLayout layout_;
    QSize size_;
    std::vector<int> bandTops_;
};

// Hands the rows of `rows`, an RGB32 image as wide as the picture, to `png`.
void writeRows(PngWriter &png, const QImage &rows);

// The scale at which the picture of level `level` (1 .. LevelCount), or for 0
// of the contact sheet, fits into size x size pixels, its longer side `size`
// long.
double fittingScale(const varlush::LevelSet &levels, int level, int size);

// Draws level `level` (1 .. LevelCount), or for 0 the contact sheet of every
// level, at `scale` and writes it to `path` as a PNG file, a band at a time,
// with the same safe replacement as a map: an old picture survives a failure.
// Runs inside the caller's QGuiApplication (the level numbers need its
// fonts). Throws PictureError, or what writeFileSafely throws.
void writePicture(const varlush::LevelSet &levels, int level, double scale, const std::string &path,
                  const PngSettings &settings = PngSettings::chosen());

} // namespace varlush
