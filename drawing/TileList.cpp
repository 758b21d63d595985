#include "TileList.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace varlush {

QImage TileList::picture(int index, qreal ratio) const
{
    if (!hasPicture(index))
        return QImage();
    const int key = index + Count * qRound(ratio * 100);
    auto found = cache_.constFind(key);
    if (found != cache_.constEnd())
        return *found;

    const int pixels = qCeil(Size * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/tiles/tile%1.svg").arg(index));
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    image.setDevicePixelRatio(ratio);
    cache_.insert(key, image);
    return image;
}

void TileList::Draw(QPainter &painter, int x, int y, int index, qreal ratio) const
{
    const QImage image = picture(index, ratio);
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
