// A long seeded random run of the editor: cell releases with every button,
// odd modifiers and points in and out of the cells, every toolbar button, and
// New, Open, Save and Save as through the real dialogs with good and bad
// files. After every step the level set must be sound, the grid must show the
// level on screen, and every saved file must read back as the map in memory.
//
//   VARLUSH_SOAK_SEED=N     replays a run (the seed is printed at the start
//                           and in every failure)
//   VARLUSH_SOAK_SECONDS=S  how long to run (default 20)
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "mapfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <deque>

using namespace guitest;
using namespace varlush;

// Plays random steps on one editor window that lives for the whole run, so each step starts from
// whatever the earlier ones left. initTestCase() seeds the generator, writes the files that are no
// maps and shows the window; soak() then picks steps until its time is up. A step logs itself with
// note(), records the state it needs, acts on Form1 and checks the outcome against its own small
// model of the editor. After each step soak() stops if a check failed, and otherwise has sound()
// compare the grid with the level set. saveAs() and newMap() fill the list of saved files that
// open() draws from.
class TestSoak : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Kept apart from the generator because context() prints it in failure messages.
    quint32 seed = 0;
    QRandomGenerator random;
    // A member, not a local of soak(), so that note() can number the log lines. It starts at 1.
    int step = 0;
    std::deque<QString> recent; // the last steps, for the failure message
    QStringList saved;          // maps this run saved, to open again later

    // Gives 0 to n - 1, so n must be positive. The steps take their choices from this one
    // generator, so adding, removing or reordering a draw changes what an old seed does from that
    // point on.
    int below(int n) { return int(random.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Steps call this before they act, so that the step that fails is the last one in the log. The
    // log keeps 12 entries: the 13th pushes the oldest out.
    void note(const QString &what)
    {
        recent.push_back(QStringLiteral("%1: %2").arg(step).arg(what));
        if (recent.size() > 12)
            recent.pop_front();
    }
    QString context() const
    {
        QStringList lines;
        for (const QString &line : recent)
            lines << line;
        // The seed is filled in first: arg() replaces both %1 at once, and the joined steps go in
        // last, so a percent sign in a file name is not taken for a marker.
        return QStringLiteral("seed %1 (VARLUSH_SOAK_SEED=%1 replays it); last steps:\n  %2")
            .arg(seed)
            .arg(lines.join(QStringLiteral("\n  ")));
    }

    // Reads the level set, not the widgets; sound() is what ties the two together. Codes are in
    // cell order, so index i holds cell i + 1.
    QList<Code> shownLevel() const
    {
        QList<Code> codes;
        const LevelSet &s = Form1->levels();
        for (int cell = 1; cell <= CellsPerLevel; ++cell)
            codes << s.Map(columnOfCell(cell), rowOfCell(cell), s.Level());
        return codes;
    }

    // The level set's invariant and the grid against it.
    bool sound(QString &why) const
    {
        const LevelSet &s = Form1->levels();
        // Checked first because the comparisons below look cells up by s.Level(), which must be a
        // level that exists. Here why is set only when the result is false.
        if (!(1 <= s.Level() && s.Level() <= s.LevelCount() && s.LevelCount() <= MaxLevels)) {
            why = QStringLiteral("level %1 of %2").arg(s.Level()).arg(s.LevelCount());
            return false;
        }
        for (int cell = 1; cell <= CellsPerLevel; ++cell) {
            const int c = columnOfCell(cell), r = rowOfCell(cell);
            if (Form1->cell(c, r)->shownIndex() != s.Map(c, r, s.Level())) {
                why = QStringLiteral("cell %1 shows %2, level %3 holds %4")
                          .arg(cell)
                          .arg(Form1->cell(c, r)->shownIndex())
                          .arg(s.Level())
                          .arg(s.Map(c, r, s.Level()));
                return false;
            }
        }
        if (Form1->levelIndicator() != QString::number(s.Level())) {
            why = QStringLiteral("the indicator says %1 on level %2").arg(Form1->levelIndicator()).arg(s.Level());
            return false;
        }
        return true;
    }

    // ---------------------------------------------------------------- steps

    // A press on a cell and a release somewhere near it, through the window.
    void release()
    {
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        static const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                          Qt::AltModifier, Qt::ShiftModifier | Qt::ControlModifier};
        const Qt::MouseButton button = buttons[below(3)];
        const Qt::KeyboardModifiers mods = modifiers[below(5)];
        const int column = 1 + below(Columns), row = 1 + below(Rows);
        MyImage *pressed = Form1->cell(column, row);
        // The top left corner of the pressed cell in window coordinates. Both points and the
        // limits for a left release are measured from it.
        const QPoint origin = pressed->mapTo(Form1, QPoint(0, 0));
        // Offsets of 0 to 49 stay inside the 50-pixel cell. The release point below moves up to
        // 150 pixels either way from the press when it is not kept in the cell.
        const QPoint pressAt = origin + QPoint(below(50), below(50));
        // Mostly in the same cell, sometimes in another, sometimes off the grid.
        const QPoint releaseAt =
            chance(70) ? origin + QPoint(below(50), below(50)) : pressAt + QPoint(below(301) - 150, below(301) - 150);
        note(QStringLiteral("button %1 (modifiers %2) pressed on cell %3,%4 at %5,%6, released at %7,%8")
                 .arg(int(button))
                 .arg(int(mods))
                 .arg(column)
                 .arg(row)
                 .arg(pressAt.x())
                 .arg(pressAt.y())
                 .arg(releaseAt.x())
                 .arg(releaseAt.y()));

        // Taken before the events, as a copy, so that the whole level can be compared afterwards
        // and a change in a wrong cell is noticed too.
        const QList<Code> before = shownLevel();
        const int level = Form1->levels().Level();
        QWindow *window = Form1->windowHandle();
        QTest::mousePress(window, button, mods, pressAt);
        QTest::mouseRelease(window, button, mods, releaseAt);

        QVERIFY2(Form1->levels().Level() == level, qPrintable(context()));
        const QList<Code> after = shownLevel();
        // where stays 0 when nothing changed, which no cell number can be, as cells count from 1.
        // With at most one change allowed, it names the only changed cell. This relies on
        // nextCode() giving a code other than the one passed in, or an advanced cell would look
        // untouched.
        int changed = 0, where = 0;
        for (int i = 0; i < CellsPerLevel; ++i)
            if (after[i] != before[i]) {
                ++changed;
                where = i + 1;
                QVERIFY2(
                    after[i] == nextCode(before[i]),
                    qPrintable(QStringLiteral("cell %1 went from %2 to %3\n").arg(i + 1).arg(before[i]).arg(after[i]) +
                               context()));
            }
        QVERIFY2(changed <= 1, qPrintable(QStringLiteral("%1 cells changed\n").arg(changed) + context()));
        // A left release belongs to the pressed cell, wherever it ends.
        if (button == Qt::LeftButton) {
            const QPoint local = releaseAt - origin;
            // Both limits are inclusive and count from the pressed cell's corner, not the grid's.
            // There is no lower limit: a release to the left of the cell or above it has negative
            // coordinates and still counts for the pressed cell.
            const bool counts = local.x() <= 350 && local.y() <= 250;
            const int expected = counts ? cellNumber(column, row) : 0;
            QVERIFY2(where == expected,
                     qPrintable(QStringLiteral("cell %1 changed, expected %2\n").arg(where).arg(expected) + context()));
        } else {
            // Others go to the cell under the pointer, if any.
            int under = 0;
            // Looks for the cell by its actual place in the window, independently of the editor's
            // own routing. QRect::contains() leaves out the pixel after the last, so a cell 50
            // wide at x = 100 covers 100 to 149 and neighbours do not overlap. No match leaves 0,
            // meaning no cell may change.
            for (int cell = 1; cell <= CellsPerLevel; ++cell) {
                MyImage *image = Form1->cell(columnOfCell(cell), rowOfCell(cell));
                if (QRect(image->mapTo(Form1, QPoint(0, 0)), image->size()).contains(releaseAt))
                    under = cell;
            }
            QVERIFY2(
                where == under,
                qPrintable(QStringLiteral("cell %1 changed, pointer over %2\n").arg(where).arg(under) + context()));
        }
    }

    // The release handler called with any coordinates at all.
    void oddRelease()
    {
        const int column = 1 + below(Columns), row = 1 + below(Rows);
        // Each coordinate runs from -1000 to 1000, much further than release() gets, so points on
        // both sides of the limits come up. The handler is called directly because no window event
        // is needed to pass such values.
        const int x = below(2001) - 1000, y = below(2001) - 1000;
        note(QStringLiteral("MouseUp on cell %1,%2 at %3,%4").arg(column).arg(row).arg(x).arg(y));
        const Code before = Form1->levels().Map(column, row, Form1->levels().Level());
        Form1->MouseUp(Form1->cell(column, row), Qt::LeftButton, {}, x, y);
        const Code after = Form1->levels().Map(column, row, Form1->levels().Level());
        // For example, (-1000, 250) advances the cell, while (351, 0) and (0, 251) leave it as it
        // was.
        const Code expected = x <= 350 && y <= 250 ? nextCode(before) : before;
        QVERIFY2(after == expected, qPrintable(context()));
    }

    void toolbar()
    {
        static const char *names[] = {"Button4", "Button5", "Button1", "Button6", "Button7"};
        const char *name = names[below(5)];
        note(QStringLiteral("toolbar %1 on level %2 of %3")
                 .arg(QLatin1String(name))
                 .arg(Form1->levels().Level())
                 .arg(Form1->levels().LevelCount()));
        const int count = Form1->levels().LevelCount();
        auto *button = Form1->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // One click may add or remove one level at most. Which button does what is not checked
        // here; the level number and the grid are checked by sound() after the step.
        QVERIFY2(qAbs(Form1->levels().LevelCount() - count) <= 1, qPrintable(context()));
    }

    // Every file the run saved must read back as what was in memory then.
    void verifySaved(const QString &file, const std::vector<unsigned char> &expected)
    {
        // A map that cannot be read is caught here so that the failure carries the seed and the
        // last steps. The expected bytes must be encoded before the save is triggered: after New
        // the old map is no longer in memory.
        try {
            const LevelSet back = readMap(file.toStdString());
            QVERIFY2(encodeMap(back) == expected,
                     qPrintable(file + QStringLiteral(" reads back different\n") + context()));
        } catch (const MapError &e) {
            QFAIL(
                qPrintable(file + QStringLiteral(": ") + QString::fromUtf8(e.what()) + QLatin1Char('\n') + context()));
        }
    }

    // Save as (or Save on a map that has no name yet) to a good or a bad place.
    void saveAs(bool direct)
    {
        const bool bad = chance(20);
        // On Linux every write to /dev/full fails for lack of space. The good names are only map0
        // to map3, so saves often write over an earlier file.
        const QString target = bad ? QStringLiteral("/dev/full") : path(QStringLiteral("map%1.mp").arg(below(4)));
        const std::vector<unsigned char> bytes = encodeMap(Form1->levels());
        // A Save on a map that already has a name shows no dialog and goes to that name; the
        // target drawn above is then not used.
        const bool asks = !direct || Form1->levels().MapFileName().empty();
        const QString goesTo = asks ? target : QString::fromStdString(Form1->levels().MapFileName());
        note(QStringLiteral("%1 to %2").arg(direct ? "save" : "save as", goesTo));
        // With no dialog expected, a flag that is already true lets the check after the action
        // pass. The watchers must be in place before trigger(), as the dialogs are over by the
        // time it returns. The box watcher is set even for a good target, so that an unexpected
        // error is seen.
        auto answered = asks ? answerFileDialog(target) : std::make_shared<bool>(true);
        auto box = answerBox(QMessageBox::Ok);
        QAction *action = Form1->findChild<QAction *>(QLatin1String(direct ? "N3" : "N4"));
        action->trigger();
        stopWatchers();
        QVERIFY2(*answered, qPrintable(context()));
        // Decided by where the save really goes, not by bad: the map may still carry /dev/full as
        // its name from an earlier failed Save as, and then a plain Save fails again.
        const bool failed = goesTo == QStringLiteral("/dev/full");
        QVERIFY2(
            box->seen == failed,
            qPrintable(QStringLiteral("error box %1 (%2) for %3\n").arg(box->seen).arg(box->text, goesTo) + context()));
        if (failed) {
            QVERIFY2(box->text == QStringLiteral("Disk full."), qPrintable(box->text + QLatin1Char('\n') + context()));
        } else {
            verifySaved(goesTo, bytes);
            if (!saved.contains(goesTo))
                saved << goesTo;
        }
        // Holds after a failed save as well: the map takes the chosen name even though nothing
        // could be written there.
        QCOMPARE(QString::fromStdString(Form1->levels().MapFileName()), goesTo);
    }

    // Open a map this run saved, or a file that is no map.
    void open()
    {
        QString target;
        QString error;
        // Three draws in five open a saved map; the other three cases are one in five each. Before
        // the first save there is nothing good to open, and the step ends without a log line.
        switch (below(5)) {
        case 0:
            target = path(QStringLiteral("short.mp"));
            error = boxText(MapFormatError(MapFormatError::Reason::TooShort));
            break;
        case 1:
            target = path(QStringLiteral("huge.mp"));
            error = boxText(MapFormatError(MapFormatError::Reason::TooManyLevels));
            break;
        case 2:
            target = path(QStringLiteral("missing.mp"));
            error = QStringLiteral("File not found.");
            break;
        default:
            if (saved.isEmpty())
                return;
            target = saved[below(int(saved.size()))];
        }
        note(QStringLiteral("open %1").arg(target));
        const std::vector<unsigned char> before = encodeMap(Form1->levels());
        const int level = Form1->levels().Level();
        const std::string name = Form1->levels().MapFileName();
        std::vector<unsigned char> onDisk;
        // Read from disk just before the open, since a later save may have replaced what this file
        // first held.
        if (error.isEmpty())
            onDisk = encodeMap(readMap(target.toStdString()));

        auto answered = answerFileDialog(target);
        auto box = answerBox(QMessageBox::Ok);
        Form1->findChild<QAction *>(QStringLiteral("N8"))->trigger();
        stopWatchers();
        QVERIFY2(*answered, qPrintable(context()));
        if (error.isEmpty()) {
            QVERIFY2(!box->seen, qPrintable(box->text + QLatin1Char('\n') + context()));
            QVERIFY2(encodeMap(Form1->levels()) == onDisk, qPrintable(context()));
            QCOMPARE(Form1->levels().Level(), 1);
            QCOMPARE(QString::fromStdString(Form1->levels().MapFileName()), target);
        } else {
            // A failed open changes nothing at all.
            QVERIFY2(box->seen && box->text == error, qPrintable(box->text + QLatin1Char('\n') + context()));
            QVERIFY2(encodeMap(Form1->levels()) == before, qPrintable(context()));
            QCOMPARE(Form1->levels().Level(), level);
            QCOMPARE(Form1->levels().MapFileName(), name);
        }
    }

    // New, answering the save question with No, or with Yes and a good name.
    void newMap()
    {
        const bool yes = chance(30);
        const QString target = path(QStringLiteral("before-new.mp"));
        note(QStringLiteral("new, answering %1").arg(yes ? "yes" : "no"));
        const std::vector<unsigned char> bytes = encodeMap(Form1->levels());
        auto question = answerBox(yes ? QMessageBox::Yes : QMessageBox::No);
        // The file dialog is expected only after Yes. After No the flag stays false, and the check
        // below does not look at it.
        auto answered = yes ? answerFileDialog(target) : std::make_shared<bool>(false);
        Form1->findChild<QAction *>(QStringLiteral("N2"))->trigger();
        stopWatchers();
        // The question must come on every New, even right after a save, and Yes must lead to the
        // file dialog even when the map already has a name.
        QVERIFY2(question->seen && (!yes || *answered), qPrintable(context()));
        if (yes) {
            verifySaved(target, bytes);
            if (!saved.contains(target))
                saved << target;
        }
        // The new map has no name, so the next plain Save has to ask for one.
        QCOMPARE(Form1->levels().LevelCount(), 1);
        QCOMPARE(Form1->levels().MapFileName(), std::string());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        bool given = false;
        // An unset or unreadable value leaves given false and a random seed is taken. An explicit
        // 0 is accepted as a seed.
        seed = qEnvironmentVariable("VARLUSH_SOAK_SEED").toUInt(&given);
        if (!given)
            seed = QRandomGenerator::global()->generate();
        random.seed(seed);
        qInfo("soak seed %u (VARLUSH_SOAK_SEED=%u replays this run)", seed, seed);

        QFile shortFile(path(QStringLiteral("short.mp")));
        QVERIFY(shortFile.open(QIODevice::WriteOnly));
        // The two bad files are made once and reused by open(). Their names differ from those the
        // saves use, so no step overwrites them; missing.mp is never created.
        shortFile.write(QByteArray(100, '\1'));
        shortFile.close();
        QFile huge(path(QStringLiteral("huge.mp")));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        huge.write(QByteArray(100 * LevelBytes, '\0'));
        huge.close();

        createWindows();
        Form1->show();
        // The steps send their mouse events through the window handle, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void cleanupTestCase()
    {
        stopWatchers();
        finishEditor();
    }

    void soak()
    {
        bool ok = false;
        int seconds = qEnvironmentVariable("VARLUSH_SOAK_SECONDS").toInt(&ok);
        // An unset, unreadable, zero or negative value falls back to 20 seconds.
        if (!ok || seconds <= 0)
            seconds = 20;
        QElapsedTimer clock;
        clock.start();
        int counts[7] = {};
        // The clock is read only between steps, so the last step may run past the limit.
        for (step = 1; clock.elapsed() < seconds * 1000; ++step) {
            // The bounds are cumulative percentages: 50 releases, 10 odd releases, 28 toolbar
            // clicks, 4 saves as, 3 saves, 3 opens and 2 new maps. A pick of 93, for instance, is
            // a plain Save.
            const int pick = below(100);
            int kind;
            if (pick < 50) {
                kind = 0;
                release();
            } else if (pick < 60) {
                kind = 1;
                oddRelease();
            } else if (pick < 88) {
                kind = 2;
                toolbar();
            } else if (pick < 92) {
                kind = 3;
                saveAs(false);
            } else if (pick < 95) {
                kind = 4;
                saveAs(true);
            } else if (pick < 98) {
                kind = 5;
                open();
            } else {
                kind = 6;
                newMap();
            }
            // A failed QVERIFY returns only from the step it is in. Without this check the run
            // would go on from a state already known to be wrong.
            if (QTest::currentTestFailed())
                return;
            ++counts[kind];
            QString why;
            QVERIFY2(sound(why), qPrintable(why + QLatin1Char('\n') + context()));
        }
        qInfo("soak: %d steps in %lld ms: %d releases, %d odd releases, %d toolbar clicks, %d saves as, "
              "%d saves, %d opens, %d new maps; %lld maps saved",
              step - 1, clock.elapsed(), counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6],
              qint64(saved.size()));
        // The loop leaves step one past the last step done, so this asks for at least 100 steps. A
        // very short VARLUSH_SOAK_SECONDS on a slow machine can fail here with no other fault.
        QVERIFY(step > 100);
    }
};

VARLUSH_GUI_TEST_MAIN(TestSoak)

#include "tst_soak.moc"
