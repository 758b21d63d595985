// The editor window: the grid, releases on the cells, the pictures and the
// level toolbar.
#include "GuiTest.h"
#include "test_main.h"

#include "CellGrid.h"
#include "Unit1.h"
#include "Unit2.h"
#include "mapfile.h"
#include "maps.h"
#include "varlush_version.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>

using namespace guitest;
using varlush::LevelSet;

// Drives a real editor window with synthesised mouse, key and button events, then compares the
// level data, the level indicator and the painted pixels with fixed expectations. Qt Test runs
// init before and cleanup after each test function and each data row, so the cases share only the
// test object, its form pointer and its temporary directory. A slot whose name ends in _data fills
// the table that the slot of the same name reads with QFETCH. Tests that need a particular map
// write it to a file and open it through the form, so they start from level 1 of a loaded map; the
// others work on the editor's initial level.
class TestEditor : public QObject {
    Q_OBJECT

    TForm1 *form = nullptr;
    // Lives as long as the test object, so every loadMap writes over the same fixture.mp; the
    // directory is removed on destruction.
    QTemporaryDir dir;

    // Looks children up by object name at any depth. An unknown name gives null, which the callers
    // dereference without a check.
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }

    // The window-relative point of a point given in a cell's coordinates.
    QPoint inWindow(int column, int row, QPoint local) const { return form->cell(column, row)->mapTo(form, local); }

    // Both points are relative to the pressed cell, so the release may lie over another cell or
    // outside the window. The events go to the native window, not to a cell, so Qt chooses the
    // receiving widget as it does for real input.
    void release(Qt::MouseButton pressButton, int column, int row, QPoint pressAt, QPoint releaseAt)
    {
        QWindow *window = form->windowHandle();
        QTest::mousePress(window, pressButton, {}, inWindow(column, row, pressAt));
        QTest::mouseRelease(window, pressButton, {}, inWindow(column, row, releaseAt));
    }

    // Every cell shows the code of the level on screen.
    void loadMap(const LevelSet &levels)
    {
        const QString path = dir.filePath(QStringLiteral("fixture.mp"));
        varlush::writeMap(levels, path.toStdString());
        QVERIFY(form->OpenMap(path));
    }

    // A map of `count` levels whose cell (1,1) holds the level's number (mod 5)
    // and cell (2,1) the number divided by 5, so that each level is known by sight.
    static LevelSet marked(int count)
    {
        // Cells are numbered from 1 along the row. Level 7 gets 7 % 5 = 2 in cell (1,1) and 7 / 5
        // = 1 in cell (2,1). From level 25 on the second cell holds 5 or more, which has no
        // picture of its own, so such levels differ in their data but not always on screen.
        return mapOf(count, [](int level, int cell) { return cell == 1 ? level % 5 : cell == 2 ? level / 5 : 0; });
    }

private slots:
    void init() { showNewEditor(form); }
    void cleanup() { deleteEditor(form); }

    void windowLayout()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Редактор карт для Варлуша"));
        // Seven cells of 50 make the width 350; the 25 of the toolbar plus six rows of 50 make the
        // height 325.
        QCOMPARE(form->centralWidget()->size(), QSize(350, 325));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form->windowIcon().isNull());
        QCOMPARE(form->levelIndicator(), QStringLiteral("1"));

        struct Button {
            const char *name;
            int left, width;
            QString text;
        };
        // The buttons adjoin one another except for the gap from 25 to 45, which the level
        // indicator Label1 fills.
        const Button buttons[] = {{"Button4", 0, 25, "<"},
                                  {"Button5", 45, 25, ">"},
                                  {"Button1", 70, 75, "Очистить"},
                                  {"Button6", 145, 75, "Добавить"},
                                  {"Button7", 220, 75, "Удалить"}};
        for (const Button &b : buttons) {
            QCOMPARE(button(b.name)->geometry(), QRect(b.left, 2, b.width, 20));
            QCOMPARE(button(b.name)->text(), b.text);
        }
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("Label1"))->geometry(), QRect(25, 2, 20, 20));
        QCOMPARE(QApplication::focusWidget(), button("Button6"));
        // Tab order: Добавить, <, >, Удалить, Очистить, and then the grid.
        auto nextTabStop = [](QWidget *w) {
            // The focus chain also holds widgets that Tab skips, so the walk goes on until it
            // finds a visible one that accepts Tab. The chain is circular, so the loop ends as
            // long as one such widget exists.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible());
            return w;
        };
        QCOMPARE(nextTabStop(button("Button6")), button("Button4"));
        QCOMPARE(nextTabStop(button("Button4")), button("Button5"));
        QCOMPARE(nextTabStop(button("Button5")), button("Button7"));
        QCOMPARE(nextTabStop(button("Button7")), button("Button1"));
        QCOMPARE(nextTabStop(button("Button1")), form->grid());
        QCOMPARE(nextTabStop(form->grid()), button("Button6"));
    }

    void cellNumbersAndPlaces()
    {
        struct Case {
            int column, row, tag, left, top;
        };
        // The tag counts along the rows: (7, 6) gives 5 * 7 + 7 = 42. Its left edge is 6 * 50 =
        // 300 and its top is 25 + 5 * 50 = 275.
        for (const Case c : {Case{1, 1, 1, 0, 25}, {7, 1, 7, 300, 25}, {1, 2, 8, 0, 75}, {7, 6, 42, 300, 275}}) {
            MyImage *cell = form->cell(c.column, c.row);
            QCOMPARE(cell->Tag, c.tag);
            QCOMPARE(cell->geometry(), QRect(c.left, c.top, 50, 50));
        }
    }

    void releases_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("releaseAt");   // in the pressed cell's coordinates
        QTest::addColumn<int>("advancesColumn"); // 0: nothing advances
        QTest::addColumn<int>("advancesRow");
        // Pressed on cell (3, 2) at (25, 25) each time.
        QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(25, 25) << 3 << 2;
        // The left button's limits, 350 and 250, apply to coordinates within the pressed cell and
        // are inclusive. Cell (3, 2) starts at window X 100, so X 350 is 450 in the window, beyond
        // its right edge, and still counts.
        QTest::newRow("left at X 350") << int(Qt::LeftButton) << QPoint(350, 10) << 3 << 2;
        QTest::newRow("left at X 351") << int(Qt::LeftButton) << QPoint(351, 10) << 0 << 0;
        QTest::newRow("left at Y 250") << int(Qt::LeftButton) << QPoint(10, 250) << 3 << 2;
        QTest::newRow("left at Y 251") << int(Qt::LeftButton) << QPoint(10, 251) << 0 << 0;
        // Negative coordinates are accepted: this release lands at window (40, 35), over cell (1,
        // 1), yet the pressed cell advances.
        QTest::newRow("left above and left") << int(Qt::LeftButton) << QPoint(-60, -40) << 3 << 2;
        QTest::newRow("left over the next cell") << int(Qt::LeftButton) << QPoint(75, 25) << 3 << 2;
        QTest::newRow("right inside") << int(Qt::RightButton) << QPoint(25, 25) << 3 << 2;
        // Buttons other than the left advance the cell under the release point. Here (75, 25) is
        // window (175, 100), which is in column 4, row 2.
        QTest::newRow("right over the next cell") << int(Qt::RightButton) << QPoint(75, 25) << 4 << 2;
        QTest::newRow("middle over the cell below") << int(Qt::MiddleButton) << QPoint(25, 75) << 3 << 3;
        // Window Y is 75 + 25 - 85 = 15, above the first row of cells at 25, so there is no cell
        // to advance.
        QTest::newRow("right over the toolbar") << int(Qt::RightButton) << QPoint(25, -60) << 0 << 0;
    }

    void releases()
    {
        QFETCH(int, button);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, advancesColumn);
        QFETCH(int, advancesRow);
        release(Qt::MouseButton(button), 3, 2, QPoint(25, 25), releaseAt);
        const LevelSet &s = form->levels();
        // The whole level is checked, so a second cell advancing by mistake fails too. Columns and
        // rows start at 1, so an expected 0, 0 matches no cell and demands that all codes stay 0.
        for (int r = 1; r <= varlush::Rows; ++r)
            for (int c = 1; c <= varlush::Columns; ++c)
                QCOMPARE(s.Map(c, r, 1), (c == advancesColumn && r == advancesRow) ? 1 : 0);
        verifyGridShowsLevel(form);
    }

    void doubleClickAdvancesTwice()
    {
        // A double click is delivered as press, release, press, release. Each release advances the
        // code once, so it goes from 0 to 2.
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, inWindow(5, 6, QPoint(10, 10)));
        QCOMPARE(form->levels().Map(5, 6, 1), 2);
        verifyGridShowsLevel(form);
    }

    void fiveReleasesBringThePictureBack()
    {
        MyImage *cell = form->cell(7, 6);
        const QImage start = cell->bitmap().toImage();
        QImage previous = start;
        for (int i = 1; i <= 5; ++i) {
            release(Qt::LeftButton, 7, 6, QPoint(5, 5), QPoint(5, 5));
            const QImage now = cell->bitmap().toImage();
            // The fifth release is left out here because it has to wrap code 4 to 0; the
            // comparison with the start picture after the loop covers it.
            if (i < 5)
                QVERIFY2(now != previous, qPrintable(QStringLiteral("release %1 changed nothing").arg(i)));
            previous = now;
        }
        QCOMPARE(previous, start);
        QCOMPARE(form->levels().Map(7, 6, 1), 0);
    }

    // Codes 0..4 have pictures of their own; any other code is the framed white square.
    void picturesAndTheFramedSquare()
    {
        LevelSet s;
        const int codes[] = {0, 1, 2, 3, 4, 5, -1, 9};
        // Index i fills the first row and then goes on: i = 6 is cell (7, 1) and i = 7 is cell (1,
        // 2). The image lambda below must use the same mapping.
        for (int i = 0; i < 8; ++i)
            s.setMap(i % 7 + 1, i / 7 + 1, 1, codes[i]);
        loadMap(s);
        auto image = [&](int i) { return form->cell(i % 7 + 1, i / 7 + 1)->bitmap().toImage(); };
        // Stopping a at 4 compares each picture with the other pictures and with the three
        // squares, but not the squares with one another, since those have to be equal.
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 8; ++b)
                QVERIFY2(image(a) != image(b),
                         qPrintable(QStringLiteral("codes %1 and %2 look alike").arg(codes[a]).arg(codes[b])));
        QCOMPARE(image(5), image(6));
        QCOMPARE(image(5), image(7));

        const QImage square = image(5);
        const qreal ratio = square.devicePixelRatio();
        // Takes logical coordinates and scales them to device pixels, so the same points hold on a
        // high-density screen: at ratio 2, x = 49 reads pixel 98.
        auto at = [&](int x, int y) { return square.pixelColor(int(x * ratio), int(y * ratio)); };
        for (const QPoint p :
             {QPoint(0, 0), QPoint(49, 0), QPoint(0, 49), QPoint(49, 49), QPoint(25, 0), QPoint(0, 25)})
            QCOMPARE(at(p.x(), p.y()), QColor(Qt::black));
        // White at (1, 1) and (48, 48) beside black at the corners shows that the frame is one
        // logical pixel thick.
        for (const QPoint p : {QPoint(1, 1), QPoint(48, 48), QPoint(25, 25)})
            QCOMPARE(at(p.x(), p.y()), QColor(Qt::white));
        // The pictures are opaque and hide the frame.
        const QImage floor = image(0);
        QCOMPARE(floor.pixelColor(0, 0).alpha(), 255);
        // Fails only if the corner is black and its inner neighbour white, the pattern that the
        // frame would leave if it showed.
        QVERIFY(floor.pixelColor(0, 0) != QColor(Qt::black) || floor.pixelColor(1, 1) != QColor(Qt::white));
    }

    void toolbar_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("startAt");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("levelAfter");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<QList<int>>("marksAfter"); // the mark of each level afterwards, 0 for an empty one

        QTest::newRow("< wraps to the last") << 3 << 1 << "Button4" << 3 << 3 << QList<int>{1, 2, 3};
        QTest::newRow("> wraps to the first") << 3 << 3 << "Button5" << 1 << 3 << QList<int>{1, 2, 3};
        QTest::newRow("< on one level") << 1 << 1 << "Button4" << 1 << 1 << QList<int>{1};
        // A new level goes in right after the current one, not at the end, and becomes the current
        // level.
        QTest::newRow("add after the first") << 1 << 1 << "Button6" << 2 << 2 << QList<int>{1, 0};
        QTest::newRow("add in the middle") << 5 << 3 << "Button6" << 4 << 6 << QList<int>{1, 2, 3, 0, 4, 5};
        QTest::newRow("add after the last") << 4 << 4 << "Button6" << 5 << 5 << QList<int>{1, 2, 3, 4, 0};
        // The number stays at 2, which is now the former level 3, hence the marks 1 and 3.
        QTest::newRow("delete level 2 of 3") << 3 << 2 << "Button7" << 2 << 2 << QList<int>{1, 3};
        // With no level after the deleted one, the editor steps back to the new last level.
        QTest::newRow("delete the last") << 4 << 4 << "Button7" << 3 << 3 << QList<int>{1, 2, 3};
        // The only level is neither removed nor emptied: its mark is still 1.
        QTest::newRow("delete the only level") << 1 << 1 << "Button7" << 1 << 1 << QList<int>{1};
        QTest::newRow("clear leaves the others") << 3 << 2 << "Button1" << 2 << 3 << QList<int>{1, 0, 3};
    }

    void toolbar()
    {
        QFETCH(int, levels);
        QFETCH(int, startAt);
        QFETCH(QString, button);
        QFETCH(int, levelAfter);
        QFETCH(int, countAfter);
        QFETCH(QList<int>, marksAfter);
        loadMap(marked(levels));
        // Opening a map shows level 1, so startAt - 1 clicks on ">" reach the wanted level. The
        // this-> is needed because the fetched string named button hides the member function.
        for (int i = 1; i < startAt; ++i)
            this->button("Button5")->click();
        verifyGridShowsLevel(form);

        this->button(button.toLatin1().constData())->click();
        const LevelSet &s = form->levels();
        QCOMPARE(s.Level(), levelAfter);
        QCOMPARE(s.LevelCount(), countAfter);
        for (int l = 1; l <= countAfter; ++l) {
            // Reverses marked(): codes 2 and 1 give 2 + 5 * 1 = 7. An empty level gives 0, which
            // no marked level has, as those count from 1.
            const int mark = s.Map(1, 1, l) + 5 * s.Map(2, 1, l);
            QCOMPARE(mark, marksAfter.at(l - 1));
        }
        verifyGridShowsLevel(form);
    }

    // Escape or the close box on the save question calls New or Exit off and
    // keeps the map, as a cancelled save dialog after Yes does; Enter is Yes.
    void saveQuestionCalledOff_data()
    {
        QTest::addColumn<bool>("exit");      // Exit, else New
        QTest::addColumn<QString>("answer"); // how the question is answered
        QTest::addColumn<bool>("saveDialog");
        QTest::newRow("New, Escape") << false << "Escape" << false;
        QTest::newRow("New, close box") << false << "close box" << false;
        QTest::newRow("New, Enter, dialog cancelled") << false << "Enter" << true;
        QTest::newRow("Exit, Escape") << true << "Escape" << false;
        QTest::newRow("Exit, close box") << true << "close box" << false;
        QTest::newRow("Exit, Enter, dialog cancelled") << true << "Enter" << true;
    }

    void saveQuestionCalledOff()
    {
        QFETCH(bool, exit);
        QFETCH(QString, answer);
        QFETCH(bool, saveDialog);
        // Changes a cell on level 1, adds level 2 and changes a cell there, so the map has unsaved
        // edits on two levels when New or Exit is chosen.
        form->MouseUp(form->cell(4, 3), Qt::LeftButton, {}, 10, 10);
        button("Button6")->click();
        form->MouseUp(form->cell(2, 5), Qt::LeftButton, {}, 10, 10);
        const LevelSet before = form->levels();

        QString title;
        QMessageBox::StandardButtons buttons;
        // The handler has to be in place before New or Exit is called, because that call does not
        // return while the question is open. The title and buttons are copied out here, while the
        // box still exists.
        whenModal(
            [&](QWidget *w) {
                title = w->windowTitle();
                buttons = static_cast<QMessageBox *>(w)->standardButtons();
                if (answer == QLatin1String("Escape"))
                    QTest::keyClick(w, Qt::Key_Escape);
                else if (answer == QLatin1String("Enter"))
                    QTest::keyClick(w, Qt::Key_Return);
                else
                    w->close();
            },
            isMessageBox);
        // Also set up in advance. The flag is read only after the command has returned, and the
        // rows without a save dialog require it to have stayed false.
        auto dialogShown = cancelModal();
        if (exit)
            form->N5Click();
        else
            form->N2Click();

        QCOMPARE(title, QStringLiteral("Информация..."));
        // There is no Cancel button, so the question is called off through Escape or the close box
        // alone.
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(*dialogShown, saveDialog);
        QVERIFY(form->isVisible());
        QVERIFY(form->levels() == before);
        // Shows that the edits really reached level 2, so the equality above does not merely
        // compare two untouched maps.
        QCOMPARE(form->levels().Map(2, 5, 2), 1);
        verifyGridShowsLevel(form);
    }

    // Enter presses the focused toolbar button, as Space does.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        for (const char *name : {"Button4", "Button5", "Button1", "Button6", "Button7"}) {
            // Return on the main keyboard and Enter on the keypad are different key codes in Qt,
            // so each button gets a row for both, besides Space.
            QTest::newRow(qPrintable(QStringLiteral("%1, Return").arg(name))) << name << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QStringLiteral("%1, keypad Enter").arg(name))) << name << int(Qt::Key_Enter);
            QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(name))) << name << int(Qt::Key_Space);
        }
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QPushButton *b = button(name.toLatin1().constData());
        b->setFocus(Qt::TabFocusReason);
        // The key is sent to the window and Qt passes it to the focused widget, so the focus must
        // be right before the key press means anything.
        QCOMPARE(QApplication::focusWidget(), b);
        QSignalSpy clicked(b, &QPushButton::clicked);
        QTest::keyClick(form->windowHandle(), Qt::Key(key));
        // Exactly one click is required, so a key handled twice fails as well as one ignored.
        QCOMPARE(clicked.count(), 1);
    }

    // "Добавить" has the focus when the editor appears, so Enter adds a level.
    void enterOnTheFirstFocusAddsALevel()
    {
        // Nothing is focused or clicked first: the test depends on the focus that the editor sets
        // when it opens.
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        QCOMPARE(form->levels().LevelCount(), 2);
        QCOMPARE(form->levelIndicator(), QStringLiteral("2"));
        verifyGridShowsLevel(form);
    }

    // About's panel: a single-line border in the text colour, and inside it a
    // raised bevel, light above and left, dark below and right.
    void aboutPanelBorderAndBevel()
    {
        TForm2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *panel = about.findChild<QFrame *>(QStringLiteral("Panel1"));
        QVERIFY(panel);
        QCOMPARE(panel->geometry(), QRect(0, 0, 193, 65));
        // The picture and the text keep their places on the panel.
        for (const auto &[name, place] : {std::pair<const char *, QRect>{"Image1", QRect(8, 16, 32, 32)},
                                          std::pair<const char *, QRect>{"Label1", QRect(48, 8, 137, 49)}}) {
            auto *child = panel->findChild<QWidget *>(QLatin1String(name));
            QVERIFY(child);
            // The position is mapped to the panel because findChild also finds nested widgets,
            // whose own geometry is relative to their direct parent.
            QCOMPARE(QRect(child->mapTo(panel, QPoint()), child->size()), place);
        }
        const QImage image = panel->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        const QColor line = panel->palette().color(QPalette::WindowText);
        // The last logical pixels of the 193 by 65 panel.
        const int right = 192, bottom = 64;
        for (int x = 0; x <= right; ++x) {
            QCOMPARE(at(x, 0), line);
            QCOMPARE(at(x, bottom), line);
        }
        for (int y = 0; y <= bottom; ++y) {
            QCOMPARE(at(0, y), line);
            QCOMPARE(at(right, y), line);
        }
        const QColor face = panel->palette().color(QPalette::Window);
        // One pixel inside the border the bevel must differ from the plain background. The samples
        // are taken near the middle of each side, away from the corners where light and dark edges
        // meet.
        QVERIFY(at(1, 30) != face && at(right - 1, 30) != face);
        QVERIFY(at(96, 1).lightness() > at(96, bottom - 1).lightness());
        QVERIFY(at(1, 30).lightness() > at(right - 1, 30).lightness());
        // By X 4 the plain background is back, so the bevel is narrow; the picture starts only at
        // X 8 and does not disturb the sample.
        QCOMPARE(at(4, 30), face);
    }

    // About's text: the program's name on two lines, then the credits line
    // with the version; all three fit the label in the form's font.
    void aboutCreditsLineShowsTheVersion()
    {
        TForm2 about;
        auto *label = about.findChild<QLabel *>(QStringLiteral("Label1"));
        QVERIFY(label);
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Редактор карт для игры"));
        QCOMPARE(lines[1], QStringLiteral("Варлуш."));
        // Splits at spaces and commas and looks for the version as a whole word, so 1.2 would not
        // be found in 11.2 or 1.2.3. The version string itself must therefore contain neither
        // separator.
        QVERIFY2(lines[2].split(QRegularExpression(QStringLiteral("[ ,]"))).contains(QStringLiteral(VARLUSH_VERSION)),
                 qPrintable(lines[2]));
        const QFontMetrics metrics(label->font());
        // The height must hold three full line spacings, and the width is measured for each line
        // separately, so a longer version or another font can make this fail.
        QVERIFY(3 * metrics.lineSpacing() <= label->height());
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
    }

    void addAtNinetyNineChangesNothing()
    {
        loadMap(marked(99));
        // 39 clicks lead from level 1 to level 40, so the refused addition is tried in the middle
        // of the map rather than at its end.
        for (int i = 1; i < 40; ++i)
            button("Button5")->click();
        const LevelSet before = form->levels();
        // Captures the whole window, toolbar included. click() does not move the focus, so a
        // refused addition should leave every pixel as it was.
        QImage grid = form->grab().toImage();
        button("Button6")->click();
        QVERIFY(form->levels() == before);
        QCOMPARE(form->levelIndicator(), QStringLiteral("40"));
        QCOMPARE(form->grab().toImage(), grid);
        // The refusal is silent: no message box may be open afterwards.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The menu "?" opens from the keyboard: Alt+? (with the Shift that types
    // "?"), and "?" after Alt put the menu bar in keyboard mode (the Windows
    // style's Alt navigation). Its caption stays "?" with "?" as its access
    // character ("&?").
    void helpMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("altFirst");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+Shift+?") << false << int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Alt+?") << false << int(Qt::AltModifier);
        QTest::newRow("Alt, then Shift+?") << true << int(Qt::ShiftModifier);
    }
    void helpMenuOpensFromTheKeyboard()
    {
        QFETCH(bool, altFirst);
        QFETCH(int, modifiers);
        QMenuBar *bar = form->menuBar();
        auto *help = form->findChild<QMenu *>(QStringLiteral("N6"));
        QVERIFY(help);
        QCOMPARE(help->title(), QStringLiteral("&?"));
        // A widget does not take ownership of its style, so this pointer must outlive the menu
        // bar's use of it.
        std::unique_ptr<QStyle> windowsStyle(QStyleFactory::create(QStringLiteral("windows")));
        if (altFirst) {
            bar->setStyle(windowsStyle.get());
            // Pressing and releasing Alt alone activates an entry of the menu bar under this
            // style. That entry must not already be the help menu, or the "?" key would prove
            // nothing.
            QTest::keyClick(form->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
            QTRY_VERIFY(bar->activeAction());
            QVERIFY(bar->activeAction() != help->menuAction());
        }
        // In keyboard mode the menu bar itself handles the next key; otherwise the key goes to the
        // form and has to work as a shortcut.
        QWidget *target = altFirst ? static_cast<QWidget *>(bar) : form;
        QTest::keyClick(target, Qt::Key_Question, Qt::KeyboardModifiers(modifiers), 0);
        QTRY_VERIFY(help->isVisible());
        help->close();
        QTRY_VERIFY(!help->isVisible());
        // Puts the menu bar back on the default style before windowsStyle is destroyed at the end
        // of the function.
        bar->setStyle(nullptr);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the definition.
VARLUSH_GUI_TEST_MAIN(TestEditor)
#include "tst_editor.moc"
