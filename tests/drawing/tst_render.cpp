// Pictures of maps: sizes, that every cell shows exactly what the editor's
// cell shows, where the levels and their numbers go on a contact sheet, and
// that a picture drawn and written a band at a time is the picture drawn
// whole.
#include "TileList.h"
#include "mappicture_p.h"
#include "maps.h"
#include "pngwriter.h"
#include "preview.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace varlush;

namespace {

// A level whose cells hold every kind of code, none two alike in a row.
LevelSet mixedLevels(int count)
{
    const Code codes[] = {0, 1, 2, 3, 4, 5, -1, 9, 2147483647};
    return mapOf(count, [&](int level, int cell) { return codes[(cell * 7 + level * 3) % std::size(codes)]; });
}

QImage referenceCell(const TileList &tiles, Code code)
{
    QImage image(TileList::Size, TileList::Size, QImage::Format_RGB32);
    QPainter painter(&image);
    drawCell(painter, &tiles, 0, 0, code, 1.0);
    return image;
}

// The contact sheet as it was drawn before pictures were drawn in bands:
// every level and its number, in one image, through a painter that is only
// scaled. The banded pictures must not differ from it by a pixel.
QImage referenceSheet(const LevelSet &levels, double scale, const TileList &tiles)
{
    const SheetLayout layout(levels.LevelCount());
    QImage image(qRound(layout.size().width() * scale), qRound(layout.size().height() * scale), QImage::Format_RGB32);
    image.fill(QColor(0xe6, 0xe2, 0xd8));
    QPainter painter(&image);
    painter.scale(scale, scale);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x3b, 0x22, 0x0c));
    for (int level = 1; level <= levels.LevelCount(); ++level) {
        const QPoint topLeft = layout.levelRect(level).topLeft();
        const Code *codes = levels.levelData(level);
        for (int row = 0; row < Rows; ++row)
            for (int column = 0; column < Columns; ++column)
                drawCell(painter, &tiles, topLeft.x() + column * TileList::Size, topLeft.y() + row * TileList::Size,
                         codes[row * Columns + column], scale);
        painter.drawText(layout.labelRect(level), Qt::AlignCenter, QString::number(level));
    }
    return image;
}

// A PNG file's pixels, as Qt's reader gives them.
QImage decoded(const QString &path)
{
    return QImage(path, "PNG").convertToFormat(QImage::Format_RGB32);
}

// The first row where two pictures differ, for the failure message.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel %1,%2: %3 and %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return QStringLiteral("none");
}

QImage preview(const LevelSet &levels, int level, int size)
{
    const PreviewSize shape = previewSize(size);
    QImage image(shape.width, shape.height, QImage::Format_RGB32);
    int y = 0;
    drawPreview(levels, level, size, [&](const std::uint32_t *row) {
        std::copy_n(row, shape.width, reinterpret_cast<std::uint32_t *>(image.scanLine(y++)));
    });
    return y == shape.height ? image : QImage();
}

} // namespace

class RenderTest : public QObject {
    Q_OBJECT

private slots:
    void levelSize_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1") << 1.0 << QSize(350, 300);
        QTest::newRow("0.25") << 0.25 << QSize(88, 75);
        QTest::newRow("0.5") << 0.5 << QSize(175, 150);
        QTest::newRow("1.5") << 1.5 << QSize(525, 450);
        QTest::newRow("4") << 4.0 << QSize(1400, 1200);
    }
    void levelSize()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        const TileList tiles;
        QCOMPARE(varlush::renderLevel(mixedLevels(1), 1, scale, tiles).size(), size);
    }

    // Cell (column, row) of the picture is the editor's cell for that code.
    void everyCellShowsItsCode()
    {
        const TileList tiles;
        const LevelSet levels = mixedLevels(3);
        const QImage picture = varlush::renderLevel(levels, 2, 1.0, tiles).convertToFormat(QImage::Format_RGB32);
        for (int cell = 1; cell <= CellsPerLevel; ++cell) {
            const int column = columnOfCell(cell), row = rowOfCell(cell);
            const QImage shown =
                picture.copy((column - 1) * TileList::Size, (row - 1) * TileList::Size, TileList::Size, TileList::Size);
            QVERIFY2(shown == referenceCell(tiles, levels.Map(column, row, 2)),
                     qPrintable(QStringLiteral("cell %1 (code %2)").arg(cell).arg(levels.Map(column, row, 2))));
        }
    }

    // A scaled picture is the same picture, drawn finer: a cell of a code with
    // no picture is white inside its frame, a floor cell is not.
    void scaledCellsKeepTheirPlaces()
    {
        const TileList tiles;
        LevelSet levels;
        levels.setMap(3, 2, 1, 7);
        const QImage picture = varlush::renderLevel(levels, 1, 2.0, tiles);
        QCOMPARE(picture.pixelColor(2 * 125, 2 * 75), QColor(Qt::white));
        QVERIFY(picture.pixelColor(2 * 175, 2 * 75) != QColor(Qt::white));
        QCOMPARE(picture.pixelColor(2 * 100, 2 * 50), QColor(Qt::black)); // its frame's corner
    }

    void sheetLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("3") << 3 << 3 << 1;
        QTest::newRow("4") << 4 << 4 << 1;
        QTest::newRow("5") << 5 << 4 << 2;
        QTest::newRow("8") << 8 << 4 << 2;
        QTest::newRow("99") << 99 << 4 << 25;
    }
    void sheetLayout()
    {
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const SheetLayout layout(count);
        QCOMPARE(layout.columns, columns);
        QCOMPARE(layout.rows, rows);
        const QRect sheet(QPoint(0, 0), layout.size());
        for (int level = 1; level <= count; ++level) {
            QVERIFY(sheet.contains(layout.levelRect(level)));
            QVERIFY(sheet.contains(layout.labelRect(level)));
            if (level > 1) { // reading order: right of the one before, or on the next row
                const QRect before = layout.levelRect(level - 1), here = layout.levelRect(level);
                QVERIFY(here.left() > before.right() || here.top() > layout.labelRect(level - 1).bottom());
                QVERIFY(!here.intersects(before));
            }
        }
    }

    // Each level of the sheet is that level's own picture, with its number under it.
    void sheetShowsEveryLevelNumbered()
    {
        const TileList tiles;
        const LevelSet levels = mixedLevels(6);
        const QImage sheet = varlush::renderSheet(levels, 1.0, tiles);
        const SheetLayout layout(6);
        QCOMPARE(sheet.size(), layout.size());
        const QColor background = sheet.pixelColor(2, 2);
        for (int level = 1; level <= 6; ++level) {
            QVERIFY(sheet.copy(layout.levelRect(level)) == varlush::renderLevel(levels, level, 1.0, tiles));
            const QImage label = sheet.copy(layout.labelRect(level));
            int ink = 0;
            for (int y = 0; y < label.height(); ++y)
                for (int x = 0; x < label.width(); ++x)
                    ink += label.pixelColor(x, y) != background;
            QVERIFY2(ink > 20, qPrintable(QStringLiteral("no number under level %1").arg(level)));
        }
        // The places of the two missing levels on the second row stay empty.
        const QRect empty = layout.levelRect(6).translated(SheetLayout::LevelWidth + SheetLayout::Margin, 0);
        QCOMPARE(sheet.pixelColor(empty.center()), background);
    }

    // Each band is those rows of the sheet as it was drawn whole, at scales
    // where the edges of the levels fall between pixels too; the bands tile
    // the sheet.
    void bandsAreTheWholeSheet_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("scale");
        QTest::newRow("9 at 0.25") << 9 << 0.25;
        QTest::newRow("9 at 0.3") << 9 << 0.3;
        QTest::newRow("5 at 0.7") << 5 << 0.7;
        QTest::newRow("6 at 1") << 6 << 1.0;
        QTest::newRow("9 at 1.37") << 9 << 1.37;
        QTest::newRow("5 at 2.5") << 5 << 2.5;
        QTest::newRow("10 at 3.3") << 10 << 3.3;
        QTest::newRow("8 at 4") << 8 << 4.0;
    }
    void bandsAreTheWholeSheet()
    {
        QFETCH(int, count);
        QFETCH(double, scale);
        const TileList tiles;
        const LevelSet levels = mixedLevels(count);
        const QImage whole = referenceSheet(levels, scale, tiles);
        const varlush::Picture picture(levels, 0, scale, tiles);
        QCOMPARE(picture.size(), whole.size());
        QCOMPARE(picture.bandCount(), SheetLayout(count).rows);
        int covered = 0;
        for (int i = 0; i < picture.bandCount(); ++i) {
            QCOMPARE(picture.bandTop(i), covered);
            covered += picture.bandHeight(i);
            QImage rows(whole.width(), picture.bandHeight(i), QImage::Format_RGB32);
            rows.fill(Qt::magenta); // every pixel must be drawn
            picture.drawBand(i, rows);
            const QImage expected = whole.copy(0, picture.bandTop(i), whole.width(), rows.height());
            QVERIFY2(rows == expected,
                     qPrintable(QStringLiteral("band %1: %2").arg(i).arg(firstDifference(rows, expected))));
        }
        QCOMPARE(covered, whole.height());
        // A band holds a row of levels, however many rows there are.
        const int pitch = SheetLayout::LevelHeight + SheetLayout::LabelHeight + SheetLayout::Margin;
        QVERIFY(picture.tallestBand() <= qCeil(scale * (pitch + SheetLayout::Margin / 2)) + 1);
        QVERIFY(varlush::renderSheet(levels, scale, tiles) == whole);
    }

    // Written from inside the running application, as any program of ours
    // would call it: the file holds exactly the picture drawn.
    void writtenPictureIsThePictureDrawn_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("scale");
        QTest::newRow("level 2") << 2 << 1.0;
        QTest::newRow("level 3 at 0.3") << 3 << 0.3;
        QTest::newRow("level 1 at 4") << 1 << 4.0;
        QTest::newRow("sheet at 0.5") << 0 << 0.5;
        QTest::newRow("sheet at 1.37") << 0 << 1.37;
        QTest::newRow("sheet at 4") << 0 << 4.0;
    }
    void writtenPictureIsThePictureDrawn()
    {
        QFETCH(int, level);
        QFETCH(double, scale);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        const LevelSet levels = mixedLevels(7);
        varlush::writePicture(levels, level, scale, path.toStdString());
        const TileList tiles;
        const QImage drawn =
            level > 0 ? varlush::renderLevel(levels, level, scale, tiles) : referenceSheet(levels, scale, tiles);
        const QImage written = decoded(path);
        QVERIFY2(written == drawn, qPrintable(firstDifference(written, drawn)));
    }

    // Every setting of the PNG writer makes a file of the same pixels: the
    // filters and strategies only change how they are packed.
    void everyWriterSettingKeepsThePixels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<unsigned>("filters");
        using S = varlush::PngSettings;
        const varlush::PngSettings chosen = S::chosen(), defaults = S::defaults();
        QTest::newRow("chosen") << chosen.level << int(chosen.strategy) << chosen.filters;
        QTest::newRow("defaults") << defaults.level << int(defaults.strategy) << defaults.filters;
        QTest::newRow("1, run lengths, sub") << 1 << int(S::Strategy::Rle) << unsigned(S::Sub);
        QTest::newRow("9, default, up") << 9 << int(S::Strategy::Default) << unsigned(S::Up);
        QTest::newRow("3, Huffman only, average + Paeth")
            << 3 << int(S::Strategy::HuffmanOnly) << unsigned(S::Average | S::Paeth);
    }
    void everyWriterSettingKeepsThePixels()
    {
        QFETCH(int, level);
        QFETCH(int, strategy);
        QFETCH(unsigned, filters);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        const LevelSet levels = mixedLevels(5);
        const varlush::PngSettings settings{level, varlush::PngSettings::Strategy(strategy), filters};
        varlush::writePicture(levels, 0, 0.6, path.toStdString(), settings);
        const TileList tiles;
        const QImage written = decoded(path);
        const QImage drawn = referenceSheet(levels, 0.6, tiles);
        QVERIFY2(written == drawn, qPrintable(firstDifference(written, drawn)));
    }

    // A sink that fails part way (a full disk, say) ends the writing with its
    // own error, carried out past libpng, whatever piece it fails on.
    void sinkFailuresComeOutAsTheyWereThrown_data()
    {
        QTest::addColumn<double>("failAt"); // where in the file the sink fails
        QTest::newRow("the header") << 0.0;
        QTest::newRow("the middle") << 0.5;
        QTest::newRow("the last piece") << 0.99;
    }
    void sinkFailuresComeOutAsTheyWereThrown()
    {
        QFETCH(double, failAt);
        const TileList tiles;
        const LevelSet levels = mixedLevels(12);
        const varlush::Picture picture(levels, 0, 3.0, tiles);
        std::size_t total = 0, whole = 0, pieces = 0;
        const ByteSink counting = [&](const unsigned char *, std::size_t size) {
            total += size;
            ++pieces;
        };
        const ByteSink failing = [&](const unsigned char *, std::size_t size) {
            if (total + size > failAt * whole)
                throw InOutError(InOutError::DiskFull);
            total += size;
        };
        QImage rows(picture.size().width(), picture.tallestBand(), QImage::Format_RGB32);
        for (const bool fail : {false, true}) {
            total = 0;
            try {
                varlush::PngWriter png(fail ? failing : counting, picture.size().width(), picture.size().height(), 0,
                                       0);
                for (int i = 0; i < picture.bandCount(); ++i) {
                    QImage band = rows.copy(0, 0, rows.width(), picture.bandHeight(i));
                    picture.drawBand(i, band);
                    writeRows(png, band);
                }
                png.finish();
                QVERIFY2(!fail, "the failure was lost");
                QVERIFY(pieces > 2); // so that the middle is a piece of its own
                whole = total;
            } catch (const InOutError &e) {
                QVERIFY(fail);
                QCOMPARE(e.code(), InOutError::DiskFull);
            }
        }
    }

    // --size: the picture's longer side is the size, the other fits, for a
    // level and for sheets of every shape.
    void fittingScaleFits_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("size");
        for (const int size : {16, 128, 257, 4096}) {
            QTest::addRow("level, %d", size) << 3 << 2 << size;
            for (const int count : {1, 2, 4, 5, 99})
                QTest::addRow("sheet of %d, %d", count, size) << count << 0 << size;
        }
    }
    void fittingScaleFits()
    {
        QFETCH(int, levels);
        QFETCH(int, level);
        QFETCH(int, size);
        const TileList tiles;
        const LevelSet map = mixedLevels(levels);
        const QSize picture = Picture(map, level, fittingScale(map, level, size), tiles).size();
        QCOMPARE(std::max(picture.width(), picture.height()), size);
        QVERIFY(picture.width() <= size && picture.height() <= size);
        if (level > 0)
            QCOMPARE(QSize(previewSize(size).width, previewSize(size).height), picture);
    }

    // A preview at the size of the cells drawn at build time is the drawing
    // library's picture at that scale, pixel for pixel: every code, every
    // frame where cells meet, every edge of the level.
    void previewAtTheCellsSizeIsThePicture()
    {
        const TileList tiles;
        const LevelSet levels = mixedLevels(4);
        const double scale = double(PreviewCellSize) / TileList::Size;
        for (int level = 1; level <= 4; ++level) {
            const QImage drawn = renderLevel(levels, level, scale, tiles).convertToFormat(QImage::Format_RGB32);
            const QImage made = preview(levels, level, MaxPreviewSize);
            QVERIFY2(made == drawn,
                     qPrintable(QStringLiteral("level %1: %2").arg(level).arg(firstDifference(made, drawn))));
        }
    }

    // Smaller previews are that picture shrunk: each pixel the mean of what
    // it covers, as Qt's smooth scaling makes it too (both average areas,
    // with their own rounding).
    void smallerPreviewsAreThePictureShrunk_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 48, 128, 256, 300, 512, 1000, 1119})
            QTest::addRow("%d", size) << size;
    }
    void smallerPreviewsAreThePictureShrunk()
    {
        QFETCH(int, size);
        const TileList tiles;
        const LevelSet levels = mixedLevels(2);
        const double scale = double(PreviewCellSize) / TileList::Size;
        const QImage made = preview(levels, 2, size);
        const QImage shrunk = renderLevel(levels, 2, scale, tiles)
                                  .scaled(made.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(made.size(), shrunk.size());
        long long total = 0;
        int largest = 0;
        for (int y = 0; y < made.height(); ++y)
            for (int x = 0; x < made.width(); ++x)
                for (const int shift : {0, 8, 16}) {
                    const int a = int(made.pixel(x, y) >> shift & 0xff), b = int(shrunk.pixel(x, y) >> shift & 0xff);
                    total += std::abs(a - b);
                    largest = std::max(largest, std::abs(a - b));
                }
        const double mean = double(total) / (3.0 * made.width() * made.height());
        QVERIFY2(mean < 2.0 && largest <= 24, qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(largest)));
    }

    // A failure is an error of the family, with its code, not a text.
    void writeFailureIsAnInOutError()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("no/such/folder.png")).toStdString();
        try {
            varlush::writePicture(mixedLevels(1), 1, 1.0, path);
            QFAIL("written into a missing folder");
        } catch (const InOutError &e) {
            QCOMPARE(e.code(), InOutError::InvalidFilename);
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    RenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_render.moc"
