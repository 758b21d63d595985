// Small pictures of one level without Qt, for file managers' previews: a
// file manager asks for dozens of them at once, and loading Qt alone costs
// more time and twice the memory of drawing a whole preview without it
// (bench/README.md). The cells are the drawing library's own: drawCell drew
// each tile on its framed square at build time, PreviewCellSize pixels a side
// (preview_cells.cpp); a preview is those cells side by side, shrunk.
#pragma once

#include "levelset.h"
#include "pngwriter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace varlush {

// The side of a cell as drawn at build time: the level at scale 3.2.
constexpr int PreviewCellSize = 160;
// The largest preview, as wide as that level: larger ones would blur.
constexpr int MaxPreviewSize = Columns * PreviewCellSize;

// The cells drawn at build time: for the codes 0 .. 4 and, last, the framed
// square alone that a code without a picture shows; each PreviewCellSize
// rows of PreviewCellSize pixels R, G, B.
constexpr int PreviewCellCount = 6;
extern const unsigned char previewCells[PreviewCellCount][PreviewCellSize * PreviewCellSize * 3];
// What the cells drawn after a cell paint over its edges, the ends of their
// frames' lines, in the colour previewLine: for the cell to its right, below
// and to the left, below, and below and to the right, in each of its rows
// the pixels [from, to).
struct PreviewCover {
    struct Row {
        short from, to;
    };
    Row rows[PreviewCellSize];
};
extern const PreviewCover previewCovers[4];
extern const unsigned char previewLine[3];

// A level fitted into size x size pixels (1 .. MaxPreviewSize): `size` wide,
// as tall as the level's shape gives, as the drawing library's picture at
// the scale size / 350 is.
struct PreviewSize {
    int width;
    int height;
};
PreviewSize previewSize(int size);

// Draws level `level` (1 .. LevelCount) fitted into size x size pixels, a row
// of pixels at a time: `row` is called with each row, top to bottom, as
// 32-bit words 0xffRRGGBB. Each pixel is the mean of the part of the cells
// drawn at build time that it covers, so at MaxPreviewSize the picture is
// theirs pixel for pixel, and smaller ones are shrunk without the jagged
// edges of leaving pixels out.
void drawPreview(const LevelSet &levels, int level, int size, const std::function<void(const std::uint32_t *)> &row);

// Writes that picture as a PNG file to `sink`, or to `path` as writePicture
// writes one.
void writePreview(const LevelSet &levels, int level, int size, const ByteSink &sink);
void writePreview(const LevelSet &levels, int level, int size, const std::string &path);

} // namespace varlush
