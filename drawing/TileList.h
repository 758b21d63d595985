// The tile pictures: five 50 x 50 pictures, index 0..4, drawn from the SVG
// sources at whatever device pixel ratio the target needs.
#pragma once

#include <QHash>
#include <QImage>

class QPainter;

namespace varlush {

class TileList {
public:
    static constexpr int Count = 5;
    static constexpr int Size = 50;

    // The picture `index` at `ratio` device pixels per logical pixel, or a
    // null image for an index that has no picture.
    QImage picture(int index, qreal ratio = 1.0) const;

    // Draws picture `index` with its top left corner at (x, y), in the
    // painter's logical coordinates. An index without a picture draws nothing.
    void Draw(QPainter &painter, int x, int y, int index, qreal ratio) const;

    static bool hasPicture(int index) { return index >= 0 && index < Count; }

private:
    mutable QHash<int, QImage> cache_; // key: index + Count * (ratio * 100)
};

// The white square with a one-pixel black frame that a cell shows under its
// picture (and alone for codes without one).
void drawFramedSquare(QPainter &painter, int x, int y);

// One cell as the editor shows it: the framed square, then the picture of
// `code` over it when the code has one.
void drawCell(QPainter &painter, const TileList *tiles, int x, int y, int code, qreal ratio);

} // namespace varlush
