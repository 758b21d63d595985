/*
 * Supplies the tile images and paints map cells with them. drawCell paints the framed square, then
 * passes the cell's code as a tile index to TileList::Draw, which asks picture for the image.
 * picture renders a tile on first need and keeps it in a cache; renderTile reads ready-made pixel
 * tables or renders SVG, as the build chooses. The cache is filled from const methods without a
 * lock, so one TileList must not serve two threads at once.
 */
#include "TileList.h"

#include <QPainter>
#include <QtMath>

#ifdef VARLUSH_TILES_AS_PIXELS
#include <iterator>

// Each tile at the sizes of Windows' scale factors, drawn at build time by the
// same SVG renderer as below (drawing/CMakeLists.txt).
#include "tile0-pixels.inc"
#include "tile1-pixels.inc"
#include "tile2-pixels.inc"
#include "tile3-pixels.inc"
#include "tile4-pixels.inc"
#else
#include <QSvgRenderer>
#endif

namespace varlush {

namespace {

#ifdef VARLUSH_TILES_AS_PIXELS
// Tile `index` drawn `pixels` wide: the size made at build time when there is
// one, else the next larger (or the largest) scaled smoothly.
QImage renderTile(int index, int pixels)
{
    static const unsigned int *const *const tables[TileList::Count] = {tile0Pixels, tile1Pixels, tile2Pixels,
                                                                       tile3Pixels, tile4Pixels};
    // Tile 0's sizes stand for all the tables, so the tiles must be generated with the same sizes
    // in the same order.
    const std::size_t count = std::size(tile0Sizes);
    std::size_t chosen = count - 1;
    // The first size that is large enough wins, which is the nearest one only while the sizes
    // ascend.
    for (std::size_t n = 0; n < count; ++n) {
        if (tile0Sizes[n] >= pixels) {
            chosen = n;
            break;
        }
    }
    const int size = tile0Sizes[chosen];
    const QImage made(reinterpret_cast<const uchar *>(tables[index][chosen]), size, size, size * 4,
                      QImage::Format_ARGB32_Premultiplied);
    if (size == pixels)
        return made.copy();
    return made.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
#else
QImage renderTile(int index, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show through the tile's transparent parts.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/tiles/tile%1.svg").arg(index));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    return image;
}
#endif

} // namespace

QImage TileList::picture(int index, qreal ratio) const
{
    if (!hasPicture(index))
        return QImage();
    // Index 3 at ratio 1.25 gives 3 + 5 * 125 = 628; as index stays below Count, two tiles cannot
    // share a key.
    const int key = index + Count * qRound(ratio * 100);
    auto found = cache_.constFind(key);
    if (found != cache_.constEnd())
        return *found;

    QImage image = renderTile(index, qCeil(Size * ratio));
    image.setDevicePixelRatio(ratio);
    cache_.insert(key, image);
    return image;
}

void TileList::Draw(QPainter &painter, int x, int y, int index, qreal ratio) const
{
    const QImage image = picture(index, ratio);
    // The target rectangle fixes the logical size: 50 * 1.25 is rounded up to 63 pixels, which
    // alone would measure 50.4.
    if (!image.isNull())
        painter.drawImage(QRectF(x, y, Size, Size), image);
}

void drawFramedSquare(QPainter &painter, int x, int y)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(x, y, TileList::Size, TileList::Size), Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // The outline reaches one unit beyond the rectangle's width and height, hence Size - 1.
    painter.drawRect(QRect(x, y, TileList::Size - 1, TileList::Size - 1));
    painter.restore();
}

void drawCell(QPainter &painter, const TileList *tiles, int x, int y, int code, qreal ratio)
{
    drawFramedSquare(painter, x, y);
    if (tiles)
        tiles->Draw(painter, x, y, code, ratio);
}

} // namespace varlush
