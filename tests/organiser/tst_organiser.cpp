// The organiser of the levels: opened from the editor, its list following the
// document, its commands each one step of the shared history, refusals that
// push nothing, and levels through the clipboard.
#include "GuiTest.h"
#include "test_main.h"

#include "EditorSession.h"
#include "LevelListModel.h"
#include "LevelTransfer.h"
#include "Organiser.h"
#include "Unit1.h"
#include "levelops.h"
#include "mapfile.h"
#include "maps.h"
#include "maptext.h"

#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QUndoStack>

using namespace guitest;
using varlush::Code;
using varlush::LevelSet;

namespace {

// Every cell of every level holds a code of its own: each level known by its codes.
LevelSet distinct(int count)
{
    // The second argument 0 is the same in each call here, so two calls with one count give equal
    // maps, and a test can rebuild its starting map.
    return numberedMap(count, 0);
}

// Gives the map as the bytes of its file, so one QCOMPARE covers every cell and the number of
// levels. The tests use it to show that an undo or a refusal left the map exactly as it was.
// QByteArray copies the bytes, so the result outlives the local vector.
QByteArray bytesOf(const LevelSet &levels)
{
    const std::vector<unsigned char> bytes = varlush::encodeMap(levels);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// The codes of `map`'s levels in the order `levels` names them.
std::vector<Code> codesIn(const LevelSet &map, const std::vector<int> &levels)
{
    // Levels are counted from 1 and may repeat: {1, 2, 3, 2, 3} is how the tests below write a map
    // with levels 2 and 3 duplicated.
    return codesOf(map, levels);
}

std::vector<Code> allCodes(const LevelSet &map)
{
    return varlush::MapSnapshot::of(map).codes;
}

// Both ends are included: numbers(13, 40) holds 28 levels. If last is below first the list is
// empty.
std::vector<int> numbers(int first, int last)
{
    std::vector<int> levels;
    for (int level = first; level <= last; ++level)
        levels.push_back(level);
    return levels;
}

} // namespace

// Test data columns travel in a QVariant, so the type must be declared to Qt before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(std::vector<int>)

class TestOrganiser : public QObject {
    Q_OBJECT
    TForm1 *form = nullptr;
    // Lives as long as the test object, so each test writes its m.mp over the one before; the
    // folder goes when the object does.
    QTemporaryDir dir;

    // Both shortcuts go through form, so they hold only between init() and cleanup(). A pointer
    // taken from them must not be kept for the next test.
    MapDocument *document() const { return form->document(); }
    QUndoStack *stack() const { return document()->undoStack(); }

    // The editor with `map` open, and its organiser.
    Organiser *organiserWith(const LevelSet &map)
    {
        // The map goes through a real file and the editor's own OpenMap, so a test starts from the
        // state a user would have. The result is null if the file does not open or the organiser
        // never becomes active, which is why callers check it with QVERIFY before using it.
        const QString file = dir.filePath(QStringLiteral("m.mp"));
        varlush::writeMap(map, file.toStdString());
        if (!form->OpenMap(file))
            return nullptr;
        Organiser *organiser = EditorSession::of(form)->showOrganiser();
        // Its keys are its window's: it takes them once active.
        // (A window for another reports itself active while that one is.)
        organiser->list()->setFocus();
        organiser->activateWindow();
        // Activation arrives through the event loop, so it is waited for: at most 100 turns of 10
        // ms, about a second. qWait runs the events meanwhile; a plain sleep would not.
        for (int i = 0; i < 100 && QApplication::activeWindow() != organiser; ++i)
            QTest::qWait(10);
        // An inactive window is reported as null, so a test stops here instead of failing later on
        // a shortcut that never reached its command.
        return QApplication::activeWindow() == organiser ? organiser : nullptr;
    }

private slots:
    // Qt Test runs this before each test function, and before each row of a test with data, so no
    // history or selection carries over.
    void init()
    {
        // This must come first: the session is built on the form it sets. The tests keep no
        // pointer to the session and find it again with EditorSession::of(form).
        showNewEditor(form);
        new EditorSession(form);
    }
    // Runs after a failed test too, so the next one still gets an editor of its own.
    void cleanup() { deleteEditor(form); }

    void opensFromTheEditor_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("F4") << true;
        QTest::newRow("double click on the level indicator") << false;
    }
    void opensFromTheEditor()
    {
        QFETCH(bool, byKey);
        // Opened on the document directly, since organiserWith() would already show the window
        // whose opening is tested here.
        document()->open(distinct(7), {});
        QVERIFY(!EditorSession::of(form)->organiser());
        form->activateWindow();
        if (byKey)
            QTest::keyClick(form, Qt::Key_F4);
        else
            QTest::mouseDClick(form->findChild<QLabel *>(QStringLiteral("Label1")), Qt::LeftButton);
        // Read straight after the event with no waiting: QTest delivers the key or double click
        // before it returns, so the organiser has to exist by now.
        Organiser *organiser = EditorSession::of(form)->organiser();
        QVERIFY(organiser);
        QVERIFY(organiser->isVisible());
        // It must be a window of its own, not a panel inside the editor.
        QVERIFY(organiser->isWindow());
        QCOMPARE(organiser->windowTitle(), QStringLiteral("Уровни"));
        QCOMPARE(organiser->model()->rowCount(), 7);
        // Rows count from 0 and levels from 1, so row 2 announces itself as level 3. The same
        // shift by one appears wherever these tests build an index.
        QCOMPARE(organiser->model()->data(organiser->model()->index(2), Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Уровень 3"));
        // A second request shows the same window.
        QCOMPARE(EditorSession::of(form)->showOrganiser(), organiser);
    }

    void activatingALevelShowsItInTheEditor()
    {
        Organiser *organiser = organiserWith(distinct(20));
        QVERIFY(organiser);
        const int steps = stack()->count();
        // The view's signal is emitted directly, so the test does not depend on which key or click
        // activates an item on the platform. Row 13 stands for level 14.
        emit organiser->list()->activated(organiser->model()->index(13));
        QCOMPARE(form->levels().Level(), 14);
        QCOMPARE(form->levelIndicator(), QStringLiteral("14"));
        QCOMPARE(stack()->count(), steps); // no step
    }

    // Runs on a full map of 99 levels, so a move must work without room for even one more level.
    void rangeMovedAfterLevel40IsOneStep()
    {
        const LevelSet map = distinct(99);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        const int steps = stack()->count();
        organiser->selectLevels(10, 12);
        organiser->moveSelected(40);
        // The expected order, in the old numbers: 1 to 9, then 13 to 40, then the moved 10 to 12,
        // then 41 to 99. The first two runs hold 9 + 28 = 37 levels, so the moved ones land at 38
        // to 40.
        std::vector<int> order = numbers(1, 9);
        for (int level : numbers(13, 40))
            order.push_back(level);
        for (int level : {10, 11, 12})
            order.push_back(level);
        for (int level : numbers(41, 99))
            order.push_back(level);
        QCOMPARE(allCodes(form->levels()), codesIn(map, order));
        QCOMPARE(stack()->count(), steps + 1);
        // The moved levels are selected where they went: 38 .. 40.
        QCOMPARE(organiser->selectedLevels(), (std::vector<int>{38, 39, 40}));
        // Sent to the organiser, not the editor: undo and redo must work from this window on the
        // history both share.
        QTest::keyClick(organiser, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
        QTest::keyClick(organiser, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(allCodes(form->levels()), codesIn(map, order));
        // The editor's own undo takes back the same step.
        form->undoStep();
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    // The "after" column is a level in the numbering before the move, and 0 means ahead of the
    // first. The unselected levels up to it come first, then the selected ones in their order,
    // then the rest. For {1, 3, 6} after 4 that is 2, 4, then 1, 3, 6, then 5. The level named may
    // itself be selected: {2, 3, 5} after 3 leaves only 1 in front.
    void moves_data()
    {
        QTest::addColumn<std::vector<int>>("selected");
        QTest::addColumn<int>("after");
        QTest::addColumn<std::vector<int>>("order");
        QTest::newRow("one level to the start") << std::vector<int>{4} << 0 << std::vector<int>{4, 1, 2, 3, 5, 6};
        QTest::newRow("a range to the end") << std::vector<int>{2, 3} << 6 << std::vector<int>{1, 4, 5, 6, 2, 3};
        QTest::newRow("scattered levels gathered")
            << std::vector<int>{1, 3, 6} << 4 << std::vector<int>{2, 4, 1, 3, 6, 5};
        QTest::newRow("after a level that moves")
            << std::vector<int>{2, 3, 5} << 3 << std::vector<int>{1, 2, 3, 5, 4, 6};
    }
    void moves()
    {
        QFETCH(std::vector<int>, selected);
        QFETCH(int, after);
        QFETCH(std::vector<int>, order);
        const LevelSet map = distinct(6);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        const int steps = stack()->count();
        // selectLevels() takes one unbroken range, so scattered rows are added one at a time.
        // Clearing first keeps a row selected earlier out of the move.
        organiser->list()->selectionModel()->clearSelection();
        for (int level : selected)
            organiser->list()->selectionModel()->select(organiser->model()->index(level - 1),
                                                        QItemSelectionModel::Select);
        organiser->moveSelected(after);
        QCOMPARE(allCodes(form->levels()), codesIn(map, order));
        QCOMPARE(stack()->count(), steps + 1);
        stack()->undo();
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    // Each key press relies on the selection following the levels it moved. Down takes 3 and 4
    // past 5; the first Up brings them back, and the second takes them past 2, giving 1, 3, 4, 2,
    // 5, 6.
    void keysMoveTheSelection()
    {
        const LevelSet map = distinct(6);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        organiser->selectLevels(3, 4);
        QTest::keyClick(organiser->list(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(allCodes(form->levels()), codesIn(map, {1, 2, 5, 3, 4, 6}));
        QTest::keyClick(organiser->list(), Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(organiser->list(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(allCodes(form->levels()), codesIn(map, {1, 3, 4, 2, 5, 6}));
        // At the start there is nowhere to go: nothing pushed.
        organiser->selectLevels(1, 2);
        // Counted only now, because the three moves above have already added their steps.
        const int steps = stack()->count();
        QTest::keyClick(organiser->list(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(stack()->count(), steps);
    }

    void duplicateAt99LevelsIsRefusedAndKeepsRedo()
    {
        const LevelSet map = distinct(99);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        // A step undone: Redo could bring it back.
        form->MouseUp(form->cell(2, 2), Qt::LeftButton, {}, 10, 10);
        form->undoStep();
        QVERIFY(stack()->canRedo());
        // The count includes the undone step. A new push would delete that step and take its
        // place, leaving the count the same, so it is canRedo() below that shows nothing was
        // pushed.
        const int steps = stack()->count();
        organiser->selectLevels(5, 5);
        // Prepared before the key, because the box opens while the key is being handled. What it
        // said is read afterwards.
        const auto box = answerBox(QMessageBox::Ok);
        QTest::keyClick(organiser->list(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("В карте может быть не больше 99 уровней, а в ней уже 99: 1 уровень не "
                                           "поместится."));
        QCOMPARE(stack()->count(), steps);
        QVERIFY(stack()->canRedo());
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    void duplicateAndInsertAndDelete()
    {
        const LevelSet map = distinct(6);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        const int steps = stack()->count();
        organiser->selectLevels(2, 3);
        organiser->duplicateSelected();
        // The copies go in as a block after the selection, not each beside its original, and
        // become the new selection at 4 and 5.
        QCOMPARE(allCodes(form->levels()), codesIn(map, {1, 2, 3, 2, 3, 4, 5, 6}));
        QCOMPARE(organiser->selectedLevels(), (std::vector<int>{4, 5}));
        organiser->selectLevels(1, 1);
        QTest::keyClick(organiser->list(), Qt::Key_Insert);
        QCOMPARE(form->levels().LevelCount(), 9);
        // Insert puts the blank level before the selected one, so the expected codes begin with
        // one level of zeros and the eight levels follow.
        std::vector<Code> expected(varlush::CellsPerLevel, 0);
        for (Code code : codesIn(map, {1, 2, 3, 2, 3, 4, 5, 6}))
            expected.push_back(code);
        QCOMPARE(allCodes(form->levels()), expected);
        // Levels 2 and 5 .. 6 of the nine: the old 1, and the copies.
        organiser->list()->selectionModel()->clearSelection();
        for (int level : {2, 5, 6})
            organiser->list()->selectionModel()->select(organiser->model()->index(level - 1),
                                                        QItemSelectionModel::Select);
        QTest::keyClick(organiser->list(), Qt::Key_Delete);
        expected.assign(varlush::CellsPerLevel, 0);
        for (Code code : codesIn(map, {2, 3, 4, 5, 6}))
            expected.push_back(code);
        QCOMPARE(allCodes(form->levels()), expected);
        // Duplicate, insert and delete are one step each, though the delete took three levels that
        // do not lie together. Three undos must therefore restore the file exactly.
        QCOMPARE(stack()->count(), steps + 3);
        for (int i = 0; i < 3; ++i)
            stack()->undo();
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    void deleteOfEveryLevelIsRefused()
    {
        const LevelSet map = distinct(3);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        const int steps = stack()->count();
        organiser->list()->selectAll();
        const auto box = answerBox(QMessageBox::Ok);
        QTest::keyClick(organiser->list(), Qt::Key_Delete);
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Все уровни удалить нельзя: в карте должен остаться хотя бы один."));
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
        // Asked directly, the document refuses by returning false, so the rule holds for callers
        // other than the organiser's Delete key.
        QVERIFY(!document()->deleteLevels({1, 2, 3}));
        QCOMPARE(stack()->count(), steps);
    }

    void aCellEditRepaintsOnePicture()
    {
        Organiser *organiser = organiserWith(distinct(99));
        QVERIFY(organiser);
        document()->goToLevel(30);
        // The spies are made after goToLevel(), so that whatever the change of level signals is
        // not counted with the edit.
        QSignalSpy changed(organiser->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(organiser->model(), &QAbstractItemModel::modelReset);
        const QImage before =
            organiser->model()->data(organiser->model()->index(29), Qt::DecorationRole).value<QImage>();
        form->MouseUp(form->cell(3, 4), Qt::LeftButton, {}, 10, 10);
        // One signal whose first and last row are both 29, and no reset: an edit in level 30 must
        // not make the view fetch all 99 pictures again.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 29);
        QCOMPARE(changed[0][1].toModelIndex().row(), 29);
        QCOMPARE(reset.count(), 0);
        const QImage after =
            organiser->model()->data(organiser->model()->index(29), Qt::DecorationRole).value<QImage>();
        QVERIFY(before != after);
    }

    void copyAndPasteLevels()
    {
        // The codes stay within 0 to 4 and neighbouring levels differ. Levels five apart are
        // equal, since 7 * 5 is a multiple of 5: level 7 holds the same codes as level 2.
        const LevelSet map = mapOf(8, [](int level, int cell) { return (level * 7 + cell) % 5; });
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        organiser->selectLevels(2, 3);
        QTest::keyClick(organiser->list(), Qt::Key_C, Qt::ControlModifier);
        // The text is what mptool dump writes for those levels.
        LevelSet two(2);
        // Copies levels 2 and 3 in one go, which relies on the cells of one level following
        // directly on those of the level before.
        std::copy_n(map.levelData(2), 2 * varlush::CellsPerLevel, two.levelData(1));
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(clip->text(), QString::fromStdString(varlush::mapToText(two)));
        // The same two levels are offered a second time under the program's own type, as the bytes
        // of a map file.
        QCOMPARE(clip->data(levelsMimeType()), bytesOf(two));
        const int steps = stack()->count();
        organiser->selectLevels(5, 5);
        QTest::keyClick(organiser->list(), Qt::Key_V, Qt::ControlModifier);
        // Pasted levels go after the selected one: with 5 selected, the copies of 2 and 3 become
        // levels 6 and 7.
        QCOMPARE(allCodes(form->levels()), codesIn(map, {1, 2, 3, 4, 5, 2, 3, 6, 7, 8}));
        QCOMPARE(stack()->count(), steps + 1);
        // Text alone (another program's) is parsed.
        auto *text = new QMimeData;
        // With only text set and nothing under levelsMimeType(), paste has to go through the
        // parser. The clipboard takes ownership of the object, so it is not deleted here.
        text->setText(QString::fromStdString(varlush::mapToText(two)));
        QGuiApplication::clipboard()->setMimeData(text);
        organiser->selectLevels(1, 1);
        organiser->paste();
        QCOMPARE(allCodes(form->levels()), codesIn(map, {1, 2, 3, 2, 3, 4, 5, 2, 3, 6, 7, 8}));
    }

    void pasteOfTextThatIsNoLevelsIsRefused()
    {
        const LevelSet map = distinct(4);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        QString why;
        try {
            // The expected reason is taken from the parser itself, so the test checks that the box
            // passes it on and need not change when its wording does.
            varlush::mapFromText("hello");
        } catch (const varlush::MapError &e) {
            why = QString::fromUtf8(e.what());
        }
        // Without this, a parser that accepted "hello" would leave the reason empty and the
        // failure would show up only later, in the text of the box.
        QVERIFY(!why.isEmpty());
        QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
        const int steps = stack()->count();
        const auto box = answerBox(QMessageBox::Ok);
        organiser->paste();
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Здесь нет уровней: %1.").arg(why));
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    void mirrorsAndTurnsAreOneStep_data()
    {
        // A level is 7 cells wide and 6 high, so the first cell, at (1, 1), goes to (7, 1), (1, 6)
        // or (7, 6): a different corner for each key.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("cellTo"); // where cell 1 of a level goes
        QTest::newRow("left to right") << int(Qt::Key_H) << varlush::cellNumber(7, 1);
        QTest::newRow("top to bottom") << int(Qt::Key_J) << varlush::cellNumber(1, 6);
        QTest::newRow("half a turn") << int(Qt::Key_R) << varlush::cellNumber(7, 6);
    }
    void mirrorsAndTurnsAreOneStep()
    {
        QFETCH(int, key);
        QFETCH(int, cellTo);
        const LevelSet map = distinct(5);
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        const int steps = stack()->count();
        organiser->selectLevels(2, 3);
        QTest::keyClick(organiser->list(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(stack()->count(), steps + 1);
        // Cell numbers start at 1 and levelData() at 0, hence the - 1. As no two cells of the map
        // share a code, finding the first cell's code in the right corner tells the three commands
        // apart.
        for (int level : {2, 3})
            QCOMPARE(form->levels().levelData(level)[cellTo - 1], map.levelData(level)[0]);
        // Levels outside the selection must keep every cell.
        for (int level : {1, 4, 5})
            QVERIFY(std::equal(map.levelData(level), map.levelData(level) + varlush::CellsPerLevel,
                               form->levels().levelData(level)));
        stack()->undo();
        QCOMPARE(bytesOf(form->levels()), bytesOf(map));
    }

    void checksGoToTheirLevel()
    {
        // Level 2 has no player; level 3 is level 1 turned.
        LevelSet map(3);
        // Code 4 is the player and 1 a big box. Half a turn takes index i to 41 - i, so 0 and 5 in
        // level 1 become 41 and 36 in level 3.
        map.levelData(1)[0] = 4;
        map.levelData(1)[5] = 1;
        map.levelData(2)[0] = 1;
        map.levelData(3)[41] = 4;
        map.levelData(3)[36] = 1;
        Organiser *organiser = organiserWith(map);
        QVERIFY(organiser);
        organiser->showChecks();
        // The list is compared with what checkLevels() finds for the same map, entry by entry and
        // in the same order. At least two findings are required, so an empty list cannot pass.
        const std::vector<varlush::LevelFinding> findings = varlush::checkLevels(map);
        QCOMPARE(organiser->checks()->count(), int(findings.size()));
        QVERIFY(findings.size() >= 2);
        for (int i = 0; i < int(findings.size()); ++i)
            QCOMPARE(organiser->checks()->item(i)->text(),
                     QString::fromStdString(varlush::describeFinding(findings[std::size_t(i)])));
        const int last = organiser->checks()->count() - 1;
        emit organiser->checks()->itemActivated(organiser->checks()->item(last));
        QCOMPARE(form->levels().Level(), findings.back().level);
        // An edit that mends level 2 is checked again at once.
        const int before = organiser->checks()->count();
        // Clicks edit the level being shown, so level 2 must be opened first. The four clicks on
        // one cell give it the player it lacked, and that finding must go without showChecks()
        // being called again.
        document()->goToLevel(2);
        for (int i = 0; i < 4; ++i)
            form->MouseUp(form->cell(3, 3), Qt::LeftButton, {}, 10, 10);
        QCOMPARE(organiser->checks()->count(), before - 1);
    }

    void levelsAreDescribed_data()
    {
        // The codes are written into level 2 from its first cell on. A lone player is named
        // without a number, other things are counted with the word form that fits the number, and
        // a code with no meaning, such as 9, is counted as unknown.
        QTest::addColumn<std::vector<int>>("codes");
        QTest::addColumn<QString>("said");
        QTest::newRow("empty") << std::vector<int>{} << QStringLiteral("пустой");
        QTest::newRow("a level") << std::vector<int>{4, 1, 1, 1, 3, 3, 3, 2}
                                 << QStringLiteral("человек, 3 больших ящика, 1 четвёрка маленьких ящиков, 3 кольца");
        QTest::newRow("two players and a stray code")
            << std::vector<int>{4, 4, 9} << QStringLiteral("2 человека, 1 неизвестный код");
    }
    void levelsAreDescribed()
    {
        QFETCH(std::vector<int>, codes);
        QFETCH(QString, said);
        LevelSet map(2);
        for (std::size_t i = 0; i < codes.size(); ++i)
            map.levelData(2)[i] = codes[i];
        Organiser *organiser = organiserWith(map);
        // Row 1 is level 2, the one filled above; level 1 is left as it was made.
        QVERIFY(organiser);
        QCOMPARE(organiser->model()->data(organiser->model()->index(1), Qt::AccessibleDescriptionRole).toString(),
                 said);
    }
};

VARLUSH_GUI_TEST_MAIN(TestOrganiser)
#include "tst_organiser.moc"
