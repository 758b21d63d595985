// The grid for keyboard and screen-reader users: the cell cursor, its focus
// frame, keys that advance cells, the focus after presses on the toolbar, and
// what the accessibility framework tells about the editor's windows.
#include "GuiTest.h"
#include "test_main.h"

#include "CellGrid.h"
#include "EditorAccessible.h"
#include "PasswordEdit.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "mapfile.h"
#include "maps.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace guitest;
using varlush::LevelSet;

namespace {

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

} // namespace

Q_DECLARE_METATYPE(QList<Key>)
Q_DECLARE_METATYPE(std::function<void(LevelSet &)>)

class TestGrid : public QObject {
    Q_OBJECT

    TForm1 *form = nullptr;
    QTemporaryDir dir;

    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }
    QWidget *grid() const { return form->grid(); }

    void loadMap(const LevelSet &levels)
    {
        const QString path = dir.filePath(QStringLiteral("fixture.mp"));
        varlush::writeMap(levels, path.toStdString());
        QVERIFY(form->OpenMap(path));
    }

    // Tab from "Очистить", the last of the buttons, as a user reaches the grid.
    void tabToGrid()
    {
        button("Button1")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid());
    }

    // The cells as they are on the screen.
    QImage cells() const { return form->centralWidget()->grab(QRect(0, 25, 350, 300)).toImage(); }

    // Where two pictures differ (empty when they are equal).
    static QRect difference(const QImage &a, const QImage &b)
    {
        QRect r;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    r |= QRect(x, y, 1, 1);
        return r;
    }

    static QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

private slots:
    void init()
    {
        form = new TForm1;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(QTest::qWaitForWindowActive(form));
        QCOMPARE(QApplication::focusWidget(), button("Button6"));
    }

    void cleanup()
    {
        stopWatchers();
        delete form;
        form = nullptr;
    }

    // In the grid the arrows move the cursor, which starts on row 1, column 1
    // and stops at the edges; Space and Enter advance the cell under it by the
    // rules of a release. Keys with a modifier change nothing.
    void keysEditTheCellUnderTheCursor_data()
    {
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<QList<int>>("advanced"); // cell numbers, once each time they appear
        const Key space{Qt::Key_Space}, right{Qt::Key_Right}, left{Qt::Key_Left}, up{Qt::Key_Up}, down{Qt::Key_Down};
        QTest::newRow("Space at the start") << QList<Key>{space} << QList<int>{1};
        QTest::newRow("Return") << QList<Key>{{Qt::Key_Return}} << QList<int>{1};
        QTest::newRow("keypad Enter") << QList<Key>{{Qt::Key_Enter, Qt::KeypadModifier}} << QList<int>{1};
        QTest::newRow("right, right, down") << QList<Key>{right, right, down, space} << QList<int>{10};
        QTest::newRow("stops at the top left") << QList<Key>{left, up, left, space} << QList<int>{1};
        QList<Key> farCorner(10, right);
        farCorner += QList<Key>(10, down);
        farCorner << space << up << space;
        QTest::newRow("stops at the bottom right") << farCorner << QList<int>{42, 35};
        QTest::newRow("there and back") << QList<Key>{right, space, down, left, space, up, space}
                                        << QList<int>{2, 8, 1};
        QTest::newRow("six times: 4 wraps to 0") << QList<Key>(6, space) << QList<int>{1};
        QTest::newRow("Shift+Space, Ctrl+Return, Alt+Right") << QList<Key>{{Qt::Key_Space, Qt::ShiftModifier},
                                                                           {Qt::Key_Return, Qt::ControlModifier},
                                                                           {Qt::Key_Right, Qt::AltModifier},
                                                                           space}
                                                             << QList<int>{1};
    }

    void keysEditTheCellUnderTheCursor()
    {
        QFETCH(QList<Key>, keys);
        QFETCH(QList<int>, advanced);
        tabToGrid();
        for (const Key &k : keys)
            QTest::keyClick(form->windowHandle(), k.key, k.modifiers);
        // What releases on the same cells give.
        LevelSet expected;
        for (int cell : advanced)
            expected.cycleCell(varlush::columnOfCell(cell), varlush::rowOfCell(cell));
        QVERIFY(form->levels() == expected);
        for (int r = 1; r <= varlush::Rows; ++r)
            for (int c = 1; c <= varlush::Columns; ++c)
                QCOMPARE(form->cell(c, r)->shownIndex(), expected.Map(c, r, 1));
        QCOMPARE(QApplication::focusWidget(), grid()); // the keys never left it
    }

    // A key in the grid activates the cell under the cursor, which advances
    // as a click advances it: one cell step in the history, the same change
    // said by the document. No mouse release is made up for it.
    void aKeyActivatesTheCellAsAClickDoes()
    {
        tabToGrid();
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
        MyImage *cell = form->cell(1, 2);
        QSignalSpy releases(cell, &MyImage::OnMouseUp);
        QSignalSpy activated(form->grid(), &CellGrid::cellActivated);
        QSignalSpy changes(form->document(), &MapDocument::changed);
        const int steps = form->undoStack()->count();
        QTest::keyClick(form->windowHandle(), Qt::Key_Space);
        QCOMPARE(releases.count(), 0);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated[0][0].toInt(), 1);
        QCOMPARE(activated[0][1].toInt(), 2);
        QCOMPARE(form->undoStack()->count(), steps + 1);
        QCOMPARE(form->undoStack()->text(steps), QStringLiteral("Клетка"));
        QCOMPARE(changes.count(), 1);
        const auto byKey = changes[0][0].value<MapChange>();
        QCOMPARE(cell->shownIndex(), 1);

        changes.clear();
        form->MouseUp(cell, Qt::LeftButton, {}, 10, 10);
        QCOMPARE(changes.count(), 1);
        const auto byClick = changes[0][0].value<MapChange>();
        QVERIFY(byKey.kind == byClick.kind && byKey.cells == byClick.cells);
        QCOMPARE(cell->shownIndex(), 2);
    }

    // The cursor is drawn over its cell, and only while the grid has the
    // keyboard focus; before and after, the cells look as they always did.
    void focusFrameOnlyWhileTheGridHasTheFocus()
    {
        const QImage plain = cells();
        tabToGrid();
        QRect changed = difference(plain, cells());
        QVERIFY2(!changed.isEmpty(), "no focus frame");
        QVERIFY(QRect(0, 0, 50, 50).contains(changed));
        QTest::keyClick(form->windowHandle(), Qt::Key_Right);
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
        changed = difference(plain, cells());
        QVERIFY(!changed.isEmpty());
        QVERIFY(QRect(50, 50, 50, 50).contains(changed));
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("Button6"));
        QCOMPARE(cells(), plain);
    }

    // A click on a cell does not give the grid the focus, so a mouse user
    // never sees the cursor; one while the grid has it leaves it there.
    void clicksLeaveTheFocusAlone()
    {
        auto click = [&](int column, int row) {
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                              form->cell(column, row)->mapTo(form, QPoint(25, 25)));
        };
        click(3, 3);
        QCOMPARE(QApplication::focusWidget(), button("Button6"));
        tabToGrid();
        click(5, 5);
        QCOMPARE(QApplication::focusWidget(), grid());
        QCOMPARE(form->levels().Map(3, 3, 1), 1);
        QCOMPARE(form->levels().Map(5, 5, 1), 1);
        QCOMPARE(form->grid()->cursorColumn(), 1); // the cursor stays where the keys put it
        QCOMPARE(form->grid()->cursorRow(), 1);
    }

    // A right or middle press on a toolbar button leaves the keyboard focus
    // where it was; a left press takes it, as before.
    void onlyALeftPressTakesTheFocus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mouseButton");
        QTest::addColumn<bool>("fromGrid");
        for (const char *name : {"Button4", "Button5", "Button1", "Button7"})
            for (const auto &[label, b] : {std::pair<const char *, Qt::MouseButton>{"right", Qt::RightButton},
                                           {"middle", Qt::MiddleButton},
                                           {"left", Qt::LeftButton}})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, QLatin1String(label))))
                    << name << int(b) << false;
        QTest::newRow("Button6, right, from the grid") << "Button6" << int(Qt::RightButton) << true;
    }

    void onlyALeftPressTakesTheFocus()
    {
        QFETCH(QString, name);
        QFETCH(int, mouseButton);
        QFETCH(bool, fromGrid);
        if (fromGrid)
            tabToGrid();
        QWidget *before = QApplication::focusWidget();
        QPushButton *b = button(name.toLatin1().constData());
        const QPoint at = b->mapTo(form, b->rect().center());
        QTest::mousePress(form->windowHandle(), Qt::MouseButton(mouseButton), {}, at);
        QTest::mouseRelease(form->windowHandle(), Qt::MouseButton(mouseButton), {}, at);
        if (mouseButton == Qt::LeftButton) {
            QCOMPARE(QApplication::focusWidget(), b);
            return;
        }
        QCOMPARE(QApplication::focusWidget(), before);
        // So Space presses what had the focus, not the button pressed.
        QSignalSpy clicked(b, &QPushButton::clicked);
        QTest::keyClick(form->windowHandle(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);
        if (fromGrid)
            QCOMPARE(form->levels().Map(1, 1, 1), 1);
        else
            QCOMPARE(form->levels().LevelCount(), 2); // Добавить
    }

    // The grid as the accessibility framework shows it: a table of 6 rows and
    // 7 columns, each cell named by its place and telling what it holds.
    void gridIsATableOfNamedCells()
    {
        LevelSet s = numberedMap(2, 0);
        const int codes[] = {0, 1, 2, 3, 4, 9, -1, std::numeric_limits<int>::min()};
        for (int i = 0; i < 42; ++i)
            s.setMap(varlush::columnOfCell(i + 1), varlush::rowOfCell(i + 1), 1, i < 8 ? codes[i] : 0);
        loadMap(s);
        const QString tiles[] = {QStringLiteral("пол"),
                                 QStringLiteral("большой ящик"),
                                 QStringLiteral("четыре маленьких ящика"),
                                 QStringLiteral("красное кольцо"),
                                 QStringLiteral("человек"),
                                 QStringLiteral("код 9"),
                                 QStringLiteral("код -1"),
                                 QStringLiteral("код -2147483648")};

        QAccessibleInterface *table = accessible(grid());
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Уровень 1 из 2"));
        QAccessibleTableInterface *t = table->tableInterface();
        QVERIFY(t);
        QCOMPARE(t->rowCount(), 6);
        QCOMPARE(t->columnCount(), 7);
        QCOMPARE(table->childCount(), 42);
        QCOMPARE(table->rect(), QRect(form->cell(1, 1)->mapToGlobal(QPoint()), QSize(350, 300)));
        QVERIFY(!t->cellAt(6, 0) && !t->cellAt(0, 7) && !t->cellAt(-1, 0));
        for (int r = 1; r <= 6; ++r) {
            for (int c = 1; c <= 7; ++c) {
                const int number = varlush::cellNumber(c, r);
                QAccessibleInterface *cell = t->cellAt(r - 1, c - 1);
                QVERIFY(cell);
                QCOMPARE(cell->object(), form->cell(c, r));
                QCOMPARE(cell->role(), QAccessible::ListItem);
                QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("ряд %1, столбец %2").arg(r).arg(c));
                const QString holds = number <= 8 ? tiles[number - 1] : tiles[0];
                QCOMPARE(cell->text(QAccessible::Description), holds);
                QCOMPARE(cell->text(QAccessible::Value), holds);
                QCOMPARE(table->child(number - 1), cell);
                QCOMPARE(table->indexOfChild(cell), number - 1);
                QCOMPARE(cell->parent(), table);
                QAccessibleTableCellInterface *place = cell->tableCellInterface();
                QVERIFY(place);
                QCOMPARE(place->rowIndex(), r - 1);
                QCOMPARE(place->columnIndex(), c - 1);
                QCOMPARE(place->table(), table);
                const QPoint middle = cell->rect().center();
                QCOMPARE(table->childAt(middle.x(), middle.y()), cell);
            }
        }
    }

    // A cell's action advances it as a click does; the cursor's cell is the
    // focused one while the grid has the focus.
    void cellActionAndFocus()
    {
        QAccessibleInterface *cell = accessible(form->cell(4, 3));
        QVERIFY(cell->actionInterface());
        QVERIFY(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->levels().Map(4, 3, 1), 1);
        QCOMPARE(cell->text(QAccessible::Description), QStringLiteral("большой ящик"));

        QVERIFY(!cell->state().focused);
        QVERIFY(!accessible(grid())->focusChild());
        tabToGrid();
        QTest::keyClick(form->windowHandle(), Qt::Key_Right);
        QTest::keyClick(form->windowHandle(), Qt::Key_Right);
        QTest::keyClick(form->windowHandle(), Qt::Key_Right);
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
        QVERIFY(cell->state().focused);
        QCOMPARE(accessible(grid())->focusChild(), cell);
        QVERIFY(!accessible(form->cell(1, 1))->state().focused);
    }

    // The indicator's name tells the level and the number of levels, while
    // it shows only the level; the grid is named the same. Both follow every
    // command, also a deletion that leaves the level number as it was.
    void indicatorNamesTheLevelOfTheLevels()
    {
        auto *label = form->findChild<QLabel *>(QStringLiteral("Label1"));
        auto names = [&] {
            return QStringList{accessible(label)->text(QAccessible::Name), accessible(grid())->text(QAccessible::Name),
                               label->text()};
        };
        QCOMPARE(names(), (QStringList{"Уровень 1 из 1", "Уровень 1 из 1", "1"}));
        button("Button6")->click();
        button("Button6")->click();
        QCOMPARE(names(), (QStringList{"Уровень 3 из 3", "Уровень 3 из 3", "3"}));
        button("Button4")->click();
        QCOMPARE(names(), (QStringList{"Уровень 2 из 3", "Уровень 2 из 3", "2"}));
        button("Button7")->click();
        QCOMPARE(names(), (QStringList{"Уровень 2 из 2", "Уровень 2 из 2", "2"}));
        loadMap(numberedMap(12, 0));
        QCOMPARE(names(), (QStringList{"Уровень 1 из 12", "Уровень 1 из 12", "1"}));
        answerBox(QMessageBox::No);
        form->N2Click();
        QCOMPARE(names(), (QStringList{"Уровень 1 из 1", "Уровень 1 из 1", "1"}));
    }

    // The toolbar's arrows are named for what they do.
    void arrowButtonsAreNamed()
    {
        QCOMPARE(accessible(button("Button4"))->text(QAccessible::Name), QStringLiteral("Предыдущий уровень"));
        QCOMPARE(accessible(button("Button5"))->text(QAccessible::Name), QStringLiteral("Следующий уровень"));
        QCOMPARE(button("Button4")->text(), QStringLiteral("<"));
        QCOMPARE(button("Button5")->text(), QStringLiteral(">"));
        QCOMPARE(accessible(button("Button6"))->text(QAccessible::Name), QStringLiteral("Добавить"));
    }

    // What is said after a command: what the document said it changed, on
    // a map of three levels with level 2 on screen.
    void spokenChangeSaysWhatChanged_data()
    {
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<int>("cursorColumn");
        QTest::addColumn<int>("cursorRow");
        QTest::addColumn<std::function<void(MapDocument &)>>("command");
        QTest::addColumn<QString>("said");
        using Command = std::function<void(MapDocument &)>;
        const Command advance = [](MapDocument &d) { d.advanceCell(3, 2); };
        QTest::newRow("edit at the cursor")
            << QString() << QString() << 3 << 2 << advance << QStringLiteral("большой ящик");
        QTest::newRow("edit elsewhere (a click)")
            << QString() << QString() << 1 << 1 << advance << QStringLiteral("ряд 2, столбец 3, большой ящик");
        QTest::newRow("undo at the cursor") << QStringLiteral("Отменено") << QString() << 3 << 2 << advance
                                            << QStringLiteral("Отменено: ряд 2, столбец 3, большой ящик");
        // An undo puts the cell back on its own level, which goes on screen.
        QTest::newRow("undo on another level") << QStringLiteral("Отменено") << QString() << 3 << 2
                                               << Command([](MapDocument &d) { d.putCell(3, 7, 6, 4); })
                                               << QStringLiteral("Отменено: Уровень 3 из 3, ряд 6, столбец 7, человек");
        QTest::newRow("next level") << QString() << QStringLiteral("Других уровней нет") << 0 << 0
                                    << Command([](MapDocument &d) { d.nextLevel(); })
                                    << QStringLiteral("Уровень 3 из 3");
        QTest::newRow("added") << QString() << QString() << 0 << 0 << Command([](MapDocument &d) { d.addLevel(); })
                               << QStringLiteral("Уровень 3 из 4");
        QTest::newRow("deleted, undone") << QStringLiteral("Отменено") << QString() << 0 << 0
                                         << Command([](MapDocument &d) { d.deleteLevel(); })
                                         << QStringLiteral("Отменено: Уровень 2 из 2");
        QTest::newRow("refused") << QString() << QStringLiteral("Единственный уровень не удаляется") << 0 << 0
                                 << Command([](MapDocument &) {})
                                 << QStringLiteral("Единственный уровень не удаляется");
        QTest::newRow("nothing, nothing to refuse")
            << QStringLiteral("Отменено") << QString() << 0 << 0 << Command([](MapDocument &) {})
            << QStringLiteral("Отменено: Уровень 2 из 3");
        QTest::newRow("cleared") << QString() << QString() << 0 << 0 << Command([](MapDocument &d) { d.clearLevel(); })
                                 << QStringLiteral("Уровень 2 из 3, изменено клеток: 2");
        // A whole map of as many levels: the cells that differ, as for cells.
        QTest::newRow("whole map, one cell differs")
            << QStringLiteral("Отменено") << QString() << 0 << 0 << Command([](MapDocument &d) {
                   LevelSet other = d.levels();
                   other.setMap(5, 5, 1, 2);
                   other.setLevel(1);
                   d.open(other, varlush::FileStamp{});
               })
            << QStringLiteral("Отменено: Уровень 1 из 3, ряд 5, столбец 5, четыре маленьких ящика");
        QTest::newRow("whole map, two levels differ")
            << QString() << QString() << 0 << 0 << Command([](MapDocument &d) {
                   LevelSet other = d.levels();
                   other.setMap(5, 5, 1, 2);
                   other.setMap(5, 5, 3, 2);
                   d.open(other, varlush::FileStamp{});
               })
            << QStringLiteral("Уровень 2 из 3, изменено клеток: 2");
    }
    void spokenChangeSaysWhatChanged()
    {
        QFETCH(QString, done);
        QFETCH(QString, refused);
        QFETCH(int, cursorColumn);
        QFETCH(int, cursorRow);
        QFETCH(std::function<void(MapDocument &)>, command);
        QFETCH(QString, said);
        LevelSet start(3);
        start.nextLevel();
        start.setMap(1, 1, 2, 3);
        start.setMap(2, 1, 2, 1);
        MapDocument document;
        document.open(start, varlush::FileStamp{});
        std::vector<MapChange> changes;
        QObject::connect(&document, &MapDocument::changed,
                         [&changes](const MapChange &change) { changes.push_back(change); });
        command(document);
        QCOMPARE(SpokenChange::describe(changes, 2, 3, document.levels(), done, refused, cursorColumn, cursorRow),
                 said);
    }

    // The access dialog and About are dialogs; the word box has a name.
    void dialogsAreDialogs()
    {
        TForm2 about;
        TForm3 access;
        QCOMPARE(accessible(&about)->role(), QAccessible::Dialog);
        QCOMPARE(accessible(&about)->text(QAccessible::Name), QStringLiteral("О программе..."));
        QCOMPARE(accessible(&access)->role(), QAccessible::Dialog);
        QVERIFY(accessible(&access)->text(QAccessible::Name).startsWith(QStringLiteral("Разрешение доступа")));
        auto *word = access.findChild<QLineEdit *>(QStringLiteral("Edit1"));
        QCOMPARE(accessible(word)->text(QAccessible::Name), QStringLiteral("Заветное слово"));
        // Its accessible object tells only the masks (tst_forms).
        QVERIFY(qobject_cast<PasswordEdit *>(word));
        QCOMPARE(accessible(form)->role(), QAccessible::Window);
    }
};

VARLUSH_GUI_TEST_MAIN(TestGrid)
#include "tst_grid.moc"
