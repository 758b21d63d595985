/*
 * Lays out and paints one level or a sheet of all levels, and writes the result as PNG.
 * SheetLayout works in unscaled units; Picture turns them into a pixel size and the rows where
 * bands begin. writePicture draws band after band into one buffer and passes each to PngWriter,
 * while whole draws everything at once through the same drawRows. Level 0 means the sheet
 * throughout. A Picture keeps references to the level set and the tiles, so both must outlive it.
 */
#include "mappicture_p.h"

#include "safefile.h"

#include <QFont>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace varlush {

SheetLayout::SheetLayout(int levelCount)
{
    // An empty map is laid out as one level, which keeps columns from being 0 in the division
    // below. Rows are rounded up: 9 levels give 4 columns and (9 + 3) / 4 = 3 rows.
    const int count = std::max(levelCount, 1);
    columns = std::min(count, MaxColumns);
    rows = (count + columns - 1) / columns;
}

QSize SheetLayout::size() const
{
    return QSize(Margin + columns * (LevelWidth + Margin), Margin + rows * (LevelHeight + LabelHeight + Margin));
}

QRect SheetLayout::levelRect(int level) const
{
    // Level 6 on a sheet of 4 columns has index 5, so column 1 and row 1: x = 16 + 366 = 382, y =
    // 16 + 340 = 356.
    const int index = level - 1;
    const int x = Margin + (index % columns) * (LevelWidth + Margin);
    const int y = Margin + (index / columns) * (LevelHeight + LabelHeight + Margin);
    return QRect(x, y, LevelWidth, LevelHeight);
}

QRect SheetLayout::labelRect(int level) const
{
    const QRect above = levelRect(level);
    // QRect::bottom() is the last row inside the rectangle, so the label starts one below it.
    return QRect(above.left(), above.bottom() + 1, LevelWidth, LabelHeight);
}

namespace {

const QColor SheetBackground(0xe6, 0xe2, 0xd8);

int pixels(int logical, double scale)
{
    return qRound(logical * scale);
}

// Positions are in logical units, so the painter must already be scaled; scale is passed on only
// to choose the resolution of the tiles.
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

Picture::Picture(const LevelSet &levels, int level, double scale, const TileList &tiles)
    : levels_(levels), level_(level), scale_(scale), tiles_(tiles), layout_(levels.LevelCount())
{
    if (level_ > 0) {
        size_ = QSize(pixels(SheetLayout::LevelWidth, scale), pixels(SheetLayout::LevelHeight, scale));
        bandTops_.push_back(0);
        return;
    }
    const QSize logical = layout_.size();
    size_ = QSize(pixels(logical.width(), scale), pixels(logical.height(), scale));
    // Each band ends half way between a row's numbers and the next row of
    // levels, well clear of both at any scale.
    const int pitch = SheetLayout::LevelHeight + SheetLayout::LabelHeight + SheetLayout::Margin;
    // At scale 1 the first row's numbers end at 340 and the next levels start at 356; the cut
    // falls between them, at 8 + 340 = 348.
    for (int row = 0; row < layout_.rows; ++row)
        bandTops_.push_back(row == 0 ? 0 : pixels(SheetLayout::Margin / 2 + row * pitch, scale));
}

int Picture::bandHeight(int band) const
{
    // The last band runs to the picture's bottom edge, so the heights add up to the whole picture
    // despite rounding.
    const int next = band + 1 < bandCount() ? bandTop(band + 1) : size_.height();
    return next - bandTop(band);
}

int Picture::tallestBand() const
{
    // Bands differ in height: three rows at scale 1 give 348, 340 and 348. The shared buffer must
    // hold the largest.
    int tallest = 0;
    for (int band = 0; band < bandCount(); ++band)
        tallest = std::max(tallest, bandHeight(band));
    return tallest;
}

void Picture::drawBand(int band, QImage &rows) const
{
    Q_ASSERT(rows.height() == bandHeight(band) && rows.width() == size_.width());
    drawRows(rows, bandTop(band));
}

QImage Picture::whole() const
{
    QImage image(size_, QImage::Format_RGB32);
    if (!image.isNull())
        drawRows(image, 0);
    return image;
}

// The rows are drawn through a painter moved up by `top` whole pixels and
// scaled, so that each pixel gets what it gets in the whole picture, where the
// painter is only scaled (which, unlike an image's device pixel ratio, also
// works for scales below 1). Only the levels near the rows are drawn at all.
void Picture::drawRows(QImage &image, int top) const
{
    // Needed for each band, as the buffer still holds the rows of the band before it.
    image.fill(level_ > 0 ? QColor(Qt::white) : SheetBackground);
    QPainter painter(&image);
    // The shift comes before the scaling so that it counts in image pixels; the other way round,
    // top would be multiplied by the scale.
    painter.translate(0, -top);
    painter.scale(scale_, scale_);
    if (level_ > 0) {
        paintLevel(painter, levels_, level_, QPoint(0, 0), scale_, tiles_);
        return;
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x3b, 0x22, 0x0c));
    const int bottom = top + image.height();
    for (int level = 1; level <= levels_.LevelCount(); ++level) {
        // The area is in logical units, top and bottom in image pixels. For the band 348 to 688 at
        // scale 1, the first row of levels ends at 340 and the third starts at 696, so only the
        // second is drawn.
        const QRect area = layout_.levelRect(level).united(layout_.labelRect(level));
        // Two pixels to spare for what smoothing spreads past the edges.
        if (area.top() * scale_ - 2 >= bottom || (area.bottom() + 1) * scale_ + 2 <= top)
            continue;
        paintLevel(painter, levels_, level, layout_.levelRect(level).topLeft(), scale_, tiles_);
        painter.drawText(layout_.labelRect(level), Qt::AlignCenter, QString::number(level));
    }
}

QImage renderLevel(const LevelSet &levels, int level, double scale, const TileList &tiles)
{
    return Picture(levels, level, scale, tiles).whole();
}

QImage renderSheet(const LevelSet &levels, double scale, const TileList &tiles)
{
    return Picture(levels, 0, scale, tiles).whole();
}

void writeRows(PngWriter &png, const QImage &rows)
{
    Q_ASSERT(rows.format() == QImage::Format_RGB32);
    // The stride is the image's own bytes per line, so rows may also be a view into a larger
    // buffer.
    png.writeRows(reinterpret_cast<const std::uint32_t *>(rows.constBits()), rows.height(), rows.bytesPerLine());
}

double fittingScale(const LevelSet &levels, int level, int size)
{
    const QSize logical =
        level > 0 ? QSize(SheetLayout::LevelWidth, SheetLayout::LevelHeight) : SheetLayout(levels.LevelCount()).size();
    // The smaller ratio lets both sides fit: a level of 350 x 300 in 700 gets min(2, 2.33) = 2, so
    // 700 x 600.
    return std::min(double(size) / logical.width(), double(size) / logical.height());
}

void writePicture(const LevelSet &levels, int level, double scale, const std::string &path, const PngSettings &settings)
{
    const TileList tiles;
    const Picture picture(levels, level, scale, tiles);
    // Allocated before writeFileSafely is called, so a lack of memory here is reported before any
    // saving starts.
    QImage band(picture.size().width(), picture.tallestBand(), QImage::Format_RGB32);
    if (band.isNull())
        throw PictureError(PictureError::Reason::NoMemory);
    writeFileSafely(
        [&](const ByteSink &sink) {
            // PngWriter keeps a pointer to the sink, so it lives only inside this callback.
            PngWriter png(sink, picture.size().width(), picture.size().height(), band.dotsPerMeterX(),
                          band.dotsPerMeterY(), settings);
            for (int i = 0; i < picture.bandCount(); ++i) {
                // The band's rows at the top of the one buffer.
                QImage rows(band.bits(), band.width(), picture.bandHeight(i), band.bytesPerLine(),
                            QImage::Format_RGB32);
                // rows borrows the buffer's memory, so drawing goes straight into band; the rows
                // must be written before the next round overwrites them.
                picture.drawBand(i, rows);
                writeRows(png, rows);
            }
            // Sends the end of the PNG and the bytes still pending in the writer; without it the
            // file would be cut short.
            png.finish();
        },
        path);
}

} // namespace varlush
