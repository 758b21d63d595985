// Pictures of maps: sizes, that every cell shows exactly what the editor's
// cell shows, and where the levels and their numbers go on a contact sheet.
#include "TileList.h"
#include "mappicture.h"
#include "maps.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace varlush;
using render::SheetLayout;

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
        QCOMPARE(render::renderLevel(mixedLevels(1), 1, scale, tiles).size(), size);
    }

    // Cell (column, row) of the picture is the editor's cell for that code.
    void everyCellShowsItsCode()
    {
        const TileList tiles;
        const LevelSet levels = mixedLevels(3);
        const QImage picture = render::renderLevel(levels, 2, 1.0, tiles).convertToFormat(QImage::Format_RGB32);
        for (int cell = 1; cell <= CellsPerLevel; ++cell) {
            const int column = columnOfCell(cell), row = rowOfCell(cell);
            const QImage shown = picture.copy((column - 1) * TileList::Size, (row - 1) * TileList::Size,
                                              TileList::Size, TileList::Size);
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
        const QImage picture = render::renderLevel(levels, 1, 2.0, tiles);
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
        const QImage sheet = render::renderSheet(levels, 1.0, tiles);
        const SheetLayout layout(6);
        QCOMPARE(sheet.size(), layout.size());
        const QColor background = sheet.pixelColor(2, 2);
        for (int level = 1; level <= 6; ++level) {
            QVERIFY(sheet.copy(layout.levelRect(level)) == render::renderLevel(levels, level, 1.0, tiles));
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

    // Written from inside the running application, as any program of ours
    // would call it: the file holds exactly the picture drawn.
    void writtenPictureIsThePictureDrawn_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("scale");
        QTest::newRow("level 2") << 2 << 1.0;
        QTest::newRow("sheet at 0.5") << 0 << 0.5;
    }
    void writtenPictureIsThePictureDrawn()
    {
        QFETCH(int, level);
        QFETCH(double, scale);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        const LevelSet levels = mixedLevels(3);
        render::writePicture(levels, level, scale, path.toStdString());
        const TileList tiles;
        const QImage drawn = level > 0 ? render::renderLevel(levels, level, scale, tiles)
                                       : render::renderSheet(levels, scale, tiles);
        const QImage written(path, "PNG");
        QCOMPARE(written.size(), drawn.size());
        QVERIFY(written.convertToFormat(drawn.format()) == drawn);
    }

    // A failure is an error of the family, with its code, not a text.
    void writeFailureIsAnInOutError()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("no/such/folder.png")).toStdString();
        try {
            render::writePicture(mixedLevels(1), 1, 1.0, path);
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
