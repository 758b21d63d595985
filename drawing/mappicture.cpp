#include "mappicture.h"

#include "safefile.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <vector>

using namespace varlush;

namespace render {

SheetLayout::SheetLayout(int levelCount)
{
    const int count = std::max(levelCount, 1);
    columns = std::min(count, MaxColumns);
    rows = (count + columns - 1) / columns;
}

QSize SheetLayout::size() const
{
    return QSize(Margin + columns * (LevelWidth + Margin),
                 Margin + rows * (LevelHeight + LabelHeight + Margin));
}

QRect SheetLayout::levelRect(int level) const
{
    const int index = level - 1;
    const int x = Margin + (index % columns) * (LevelWidth + Margin);
    const int y = Margin + (index / columns) * (LevelHeight + LabelHeight + Margin);
    return QRect(x, y, LevelWidth, LevelHeight);
}

QRect SheetLayout::labelRect(int level) const
{
    const QRect above = levelRect(level);
    return QRect(above.left(), above.bottom() + 1, LevelWidth, LabelHeight);
}

namespace {

// The pictures are drawn in logical pixels through a scaled painter, which
// (unlike an image's device pixel ratio) also works for scales below 1.
QImage blank(QSize logical, double scale)
{
    return QImage(qRound(logical.width() * scale), qRound(logical.height() * scale), QImage::Format_RGB32);
}

void paintLevel(QPainter &painter, const LevelSet &levels, int level, QPoint topLeft, double scale,
                const TileList &tiles)
{
    const Code *codes = levels.levelData(level);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column)
            drawCell(painter, &tiles, topLeft.x() + column * TileList::Size, topLeft.y() + row * TileList::Size,
                     codes[row * Columns + column], scale);
}

} // namespace

QImage renderLevel(const LevelSet &levels, int level, double scale, const TileList &tiles)
{
    QImage image = blank(QSize(SheetLayout::LevelWidth, SheetLayout::LevelHeight), scale);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintLevel(painter, levels, level, QPoint(0, 0), scale, tiles);
    return image;
}

QImage renderSheet(const LevelSet &levels, double scale, const TileList &tiles)
{
    const SheetLayout layout(levels.LevelCount());
    QImage image = blank(layout.size(), scale);
    if (image.isNull())
        return image;
    image.fill(QColor(0xe6, 0xe2, 0xd8));

    QPainter painter(&image);
    painter.scale(scale, scale);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x3b, 0x22, 0x0c));
    for (int level = 1; level <= levels.LevelCount(); ++level) {
        paintLevel(painter, levels, level, layout.levelRect(level).topLeft(), scale, tiles);
        painter.drawText(layout.labelRect(level), Qt::AlignCenter, QString::number(level));
    }
    return image;
}

static const char *pictureMessage(PictureError::Reason reason)
{
    switch (reason) {
    case PictureError::Reason::NoMemory: return "не хватает памяти для картинки";
    case PictureError::Reason::NotEncoded: return "не удаётся закодировать PNG";
    }
    return "картинка не получилась";
}

PictureError::PictureError(Reason reason) : MapError(pictureMessage(reason)), reason_(reason) {}

void writePicture(const LevelSet &levels, int level, double scale, const std::string &path)
{
    const TileList tiles;
    const QImage image = level > 0 ? renderLevel(levels, level, scale, tiles) : renderSheet(levels, scale, tiles);
    if (image.isNull())
        throw PictureError(PictureError::Reason::NoMemory);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw PictureError(PictureError::Reason::NotEncoded);
    writeFileSafely(std::vector<unsigned char>(png.cbegin(), png.cend()), path);
}

} // namespace render
