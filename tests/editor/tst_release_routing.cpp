// Releases that end over a cell after a press somewhere else in the editor:
// pressed anywhere, a right or middle release belongs to the cell under the
// pointer, a left one to where the press began. Driven through the window, so
// that Qt's own mouse grab sends the release to the widget that was pressed.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

using guitest::deleteEditor;
using guitest::showNewEditor;
using varlush::LevelSet;

class TestReleaseRouting : public QObject {
    Q_OBJECT

    TForm1 *form = nullptr;

    // A window-relative point on something that is not a cell.
    QPoint offGrid(const QString &where) const
    {
        if (where == QLatin1String("toolbar")) {
            QWidget *bar = form->findChild<QWidget *>(QStringLiteral("ToolBar1"));
            // Right of the last button: the toolbar's empty part.
            const QPushButton *last = form->findChild<QPushButton *>(QStringLiteral("Button7"));
            const QPoint p((last->geometry().right() + bar->width()) / 2, bar->height() / 2);
            Q_ASSERT(!bar->childAt(p));
            return bar->mapTo(form, p);
        }
        if (where == QLatin1String("menu bar")) {
            QMenuBar *bar = form->menuBar();
            const QPoint p(bar->width() - 10, bar->height() / 2);
            Q_ASSERT(!bar->actionAt(p));
            return bar->mapTo(form, p);
        }
        const char *name = where == QLatin1String("label") ? "Label1" : "Button1";
        QWidget *w = form->findChild<QWidget *>(QLatin1String(name));
        return w->mapTo(form, w->rect().center());
    }

private slots:
    void init() { showNewEditor(form); }
    void cleanup() { deleteEditor(form); }

    void releaseOverACellAfterAPressOffTheGrid_data()
    {
        QTest::addColumn<QString>("pressedOn");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("column"); // the cell the release ends over
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("advances");
        const struct {
            const char *name;
            Qt::MouseButton button;
            bool advances;
        } buttons[] = {
            {"right", Qt::RightButton, true}, {"middle", Qt::MiddleButton, true}, {"left", Qt::LeftButton, false}};
        for (const char *where : {"toolbar", "label", "button", "menu bar"})
            for (const auto &b : buttons) {
                QTest::addRow("%s from the %s to cell 1", b.name, where)
                    << where << int(b.button) << 1 << 1 << b.advances;
                QTest::addRow("%s from the %s to cell 33", b.name, where)
                    << where << int(b.button) << 5 << 5 << b.advances;
            }
    }

    void releaseOverACellAfterAPressOffTheGrid()
    {
        QFETCH(QString, pressedOn);
        QFETCH(int, button);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(bool, advances);
        QWindow *window = form->windowHandle();
        const QPoint over = form->cell(column, row)->mapTo(form, QPoint(20, 30));
        QTest::mousePress(window, Qt::MouseButton(button), {}, offGrid(pressedOn));
        QTest::mouseRelease(window, Qt::MouseButton(button), {}, over);
        const LevelSet &s = form->levels();
        for (int r = 1; r <= varlush::Rows; ++r)
            for (int c = 1; c <= varlush::Columns; ++c) {
                const int expected = advances && c == column && r == row ? 1 : 0;
                QCOMPARE(s.Map(c, r, 1), expected);
                QCOMPARE(form->cell(c, r)->shownIndex(), expected);
            }
        QCOMPARE(s.LevelCount(), 1); // the pressed button was not clicked
    }

    // A right release that leaves the grid does nothing, wherever it began;
    // one that begins and ends on the same cell counts once.
    void rightReleasesOffTheGridAndOnTheSameCell()
    {
        QWindow *window = form->windowHandle();
        QTest::mousePress(window, Qt::RightButton, {}, offGrid(QStringLiteral("label")));
        QTest::mouseRelease(window, Qt::RightButton, {}, offGrid(QStringLiteral("toolbar")));
        const QPoint inCell = form->cell(2, 3)->mapTo(form, QPoint(25, 25));
        QTest::mousePress(window, Qt::RightButton, {}, inCell);
        QTest::mouseRelease(window, Qt::RightButton, {}, offGrid(QStringLiteral("menu bar")));
        QVERIFY(form->levels() == LevelSet());
        QTest::mousePress(window, Qt::MiddleButton, {}, inCell);
        QTest::mouseRelease(window, Qt::MiddleButton, {}, inCell);
        QCOMPARE(form->levels().Map(2, 3, 1), 1);
        LevelSet expected;
        expected.setMap(2, 3, 1, 1);
        QVERIFY(form->levels() == expected);
    }

    // A press and release at a point between whole pixels (the last device
    // pixel of a cell at 200 %, or a pointer with sub-pixel positions) belong
    // to the cell drawn there, not to the one Qt finds by rounding: x = 149.5
    // is in the third column (100 to 149), 349.5 in the seventh, the last.
    void aPointBetweenPixelsBelongsToTheCellDrawnThere_data()
    {
        QTest::addColumn<QPointF>("at"); // in the client area's coordinates
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        const struct {
            const char *name;
            QPointF at;
            int column, row;
        } points[] = {
            {"last column of a cell", {149.5, 80.0}, 3, 2},   {"last row of a cell", {120.0, 124.5}, 3, 2},
            {"last corner of a cell", {149.5, 124.5}, 3, 2},  {"first pixel after it", {150.0, 125.0}, 4, 3},
            {"last column of the grid", {349.5, 80.0}, 7, 2}, {"last pixel of the grid", {349.5, 324.5}, 7, 6},
        };
        for (const auto &p : points)
            for (const auto &[name, button] : {std::pair{"left", Qt::LeftButton}, std::pair{"right", Qt::RightButton}})
                QTest::addRow("%s, %s", p.name, name) << p.at << int(button) << p.column << p.row;
    }

    void aPointBetweenPixelsBelongsToTheCellDrawnThere()
    {
        QFETCH(QPointF, at);
        QFETCH(int, button);
        QFETCH(int, column);
        QFETCH(int, row);
        QWindow *window = form->windowHandle();
        const QPointF local = at + QPointF(form->centralWidget()->mapTo(form, QPoint(0, 0)));
        const QPointF global = local + QPointF(form->mapToGlobal(QPoint(0, 0)));
        const auto b = Qt::MouseButton(button);
        qt_handleMouseEvent(window, local, global, b, b, QEvent::MouseButtonPress, {}, 1000);
        qt_handleMouseEvent(window, local, global, {}, b, QEvent::MouseButtonRelease, {}, 1010);
        QCoreApplication::processEvents();
        LevelSet expected;
        expected.cycleCell(column, row);
        QVERIFY(form->levels() == expected);
    }
};

VARLUSH_GUI_TEST_MAIN(TestReleaseRouting)
#include "tst_release_routing.moc"
