// Undo and redo over every command that changes the level set, and the
// question before a save would overwrite a map another program changed.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "Unit2.h"
#include "mapfile.h"
#include "maps.h"

#include <QProcess>
#include <QPushButton>
#include <QUndoStack>

#include <fcntl.h>
#include <unistd.h>

using namespace guitest;
using varlush::LevelSet;

namespace {

// A map of `count` levels whose cell (1,1) holds the level's number mod 5 and
// cell (2,1) the number divided by 5: each level known by sight.
LevelSet marked(int count)
{
    return mapOf(count, [](int level, int cell) { return cell == 1 ? level % 5 : cell == 2 ? level / 5 : 0; });
}

QByteArray mapBytes(const LevelSet &levels)
{
    const auto b = varlush::encodeMap(levels);
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

} // namespace

class TestUndo : public QObject, private EditorInFolder {
    Q_OBJECT

    static QPushButton *button(const char *name) { return Form1->findChild<QPushButton *>(QLatin1String(name)); }
    static QUndoStack *stack() { return Form1->undoStack(); }

    // Opens a 4-level map from a file, goes to level 2 and edits a cell there.
    void prepare()
    {
        varlush::writeMap(marked(4), path("a.mp").toStdString());
        QVERIFY(Form1->OpenMap(path("a.mp")));
        button("Button5")->click();
        Form1->MouseUp(Form1->cell(3, 3), Qt::LeftButton, {}, 10, 10);
    }

private slots:
    void init() { openEditor(); }
    void cleanup() { closeEditor(); }

    // Each command is one step: undone, the level set (codes, count, level
    // on screen, name) is as before, with the screen showing it; redone, as
    // after.
    void everyCommandIsOneStep_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c :
             {"cell", "cell on the last level", "double click", "Очистить", "Добавить", "Добавить on the last level",
              "Удалить", "Удалить the last level", "Новая, No", "Новая, Yes, saved", "Открыть", "Открыть, dropped"})
            QTest::newRow(c) << QString::fromUtf8(c);
    }

    void everyCommandIsOneStep()
    {
        QFETCH(QString, command);
        prepare();
        varlush::writeMap(marked(7), path("b.mp").toStdString());
        if (command.endsWith(QLatin1String("the last level")) || command.endsWith(QLatin1String("on the last level")))
            button("Button4")->click(), button("Button4")->click(); // 2 -> 1 -> 4
        const LevelSet before = Form1->levels();
        const int steps = stack()->count();
        int expectedSteps = 1;

        if (command.startsWith(QLatin1String("cell"))) {
            Form1->MouseUp(Form1->cell(5, 6), Qt::RightButton, {}, 10, 10);
        } else if (command == QLatin1String("double click")) {
            QTest::mouseDClick(Form1->windowHandle(), Qt::LeftButton, {},
                               Form1->cell(5, 6)->mapTo(Form1, QPoint(10, 10)));
            expectedSteps = 2; // each release is one
        } else if (command == QLatin1String("Очистить")) {
            button("Button1")->click();
        } else if (command.startsWith(QLatin1String("Добавить"))) {
            button("Button6")->click();
        } else if (command.startsWith(QLatin1String("Удалить"))) {
            button("Button7")->click();
        } else if (command == QLatin1String("Новая, No")) {
            answerBox(QMessageBox::No);
            action("N2")->trigger();
        } else if (command == QLatin1String("Новая, Yes, saved")) {
            answerBox(QMessageBox::Yes);
            answerFileDialog(path("saved.mp"));
            action("N2")->trigger();
        } else if (command == QLatin1String("Открыть")) {
            answerFileDialog(path("b.mp"));
            action("N8")->trigger();
        } else {
            Form1->openMapFile(path("b.mp"));
        }
        const LevelSet after = Form1->levels();
        QVERIFY(after != before);
        // New's own save gave the map its name before New emptied it.
        LevelSet undone = before;
        if (command == QLatin1String("Новая, Yes, saved"))
            undone.setMapFileName(path("saved.mp").toStdString());
        QCOMPARE(stack()->count(), steps + expectedSteps);

        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < expectedSteps; ++i)
                Form1->undoStep();
            QVERIFY(Form1->levels() == undone);
            verifyGridShowsLevel(Form1);
            for (int i = 0; i < expectedSteps; ++i)
                Form1->redoStep();
            QVERIFY(Form1->levels() == after);
            verifyGridShowsLevel(Form1);
        }
        // Back to before Open: the next Save writes where it wrote before.
        if (command.startsWith(QLatin1String("Открыть"))) {
            Form1->undoStep();
            QCOMPARE(fileName(), path("a.mp"));
            action("N3")->trigger();
            QCOMPARE(bytesOf(path("a.mp")), mapBytes(before));
            QCOMPARE(bytesOf(path("b.mp")), mapBytes(marked(7)));
        }
    }

    // Commands that change nothing make no step; Save keeps the history.
    void refusedCommandsMakeNoStep()
    {
        button("Button7")->click(); // the only level
        QCOMPARE(stack()->count(), 0);
        answerBox(QMessageBox::Ok); // the error
        QVERIFY(!Form1->OpenMap(path("missing.mp")));
        QCOMPARE(stack()->count(), 0);
        varlush::writeMap(LevelSet(varlush::MaxLevels), path("full.mp").toStdString());
        QVERIFY(Form1->OpenMap(path("full.mp")));
        QCOMPARE(stack()->count(), 1);
        button("Button6")->click(); // 99 levels
        QCOMPARE(stack()->count(), 1);
        button("Button5")->click(); // moving is no step
        QCOMPARE(stack()->count(), 1);
        edit();
        answerBox(QMessageBox::Ok);
        QVERIFY(!Form1->SaveMap(path("nowhere/x.mp")));
        QCOMPARE(stack()->count(), 2);
        QVERIFY(Form1->SaveMap(path("full.mp")));
        QCOMPARE(stack()->count(), 2);
        QVERIFY(stack()->canUndo());
        Form1->undoStep();
        QCOMPARE(Form1->levels().Map(1, 1, 2), 0);
    }

    // A refused command leaves the history as it was: what was undone can
    // still be redone, and the map is as clean or unsaved as before.
    void refusedCommandKeepsRedo_data()
    {
        QTest::addColumn<int>("levels");     // of the map opened
        QTest::addColumn<QString>("undone"); // the step undone before the refusal
        QTest::addColumn<QString>("refused");
        QTest::newRow("Удалить the only level after an undone Добавить") << 1 << "Button6"
                                                                         << "Button7";
        QTest::newRow("Добавить at 99 levels after an undone cell") << varlush::MaxLevels << "cell"
                                                                    << "Button6";
        QTest::newRow("Удалить the only level after an undone cell") << 1 << "cell"
                                                                     << "Button7";
    }

    void refusedCommandKeepsRedo()
    {
        QFETCH(int, levels);
        QFETCH(QString, undone);
        QFETCH(QString, refused);
        varlush::writeMap(marked(levels), path("a.mp").toStdString());
        QVERIFY(Form1->OpenMap(path("a.mp")));
        if (undone == QLatin1String("cell"))
            edit();
        else
            button(qPrintable(undone))->click();
        const LevelSet done = Form1->levels();
        Form1->undoStep();
        const LevelSet before = Form1->levels();
        const int index = stack()->index(), count = stack()->count();
        QVERIFY(Form1->undoStack()->isClean());

        button(qPrintable(refused))->click();
        QVERIFY(Form1->levels() == before);
        QCOMPARE(stack()->count(), count);
        QCOMPARE(stack()->index(), index);
        QVERIFY(stack()->canRedo());
        QVERIFY(Form1->undoStack()->isClean());

        Form1->redoStep();
        QVERIFY(Form1->levels() == done);
        QVERIFY(!Form1->undoStack()->isClean());
    }

    // An undo shows the level it changed, wherever the user has gone since.
    void undoShowsTheLevelItChanged()
    {
        prepare(); // the cell (3,3) of level 2 advanced
        button("Button5")->click();
        button("Button5")->click();
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("4"));
        Form1->undoStep();
        QCOMPARE(Form1->levels().Level(), 2);
        QCOMPARE(Form1->levels().Map(3, 3, 2), 0);
        verifyGridShowsLevel(Form1);
        button("Button4")->click();
        Form1->redoStep();
        QCOMPARE(Form1->levels().Level(), 2);
        QCOMPARE(Form1->levels().Map(3, 3, 2), 1);
        verifyGridShowsLevel(Form1);
    }

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, wherever the focus is in
    // the editor; nothing while About or a message box is open.
    void keys()
    {
        edit();
        edit();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Form1->levels().Map(1, 1, 1), 1);
        QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Form1->levels().Map(1, 1, 1), 0);
        QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Form1->levels().Map(1, 1, 1), 1);
        QTest::keyClick(Form1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Form1->levels().Map(1, 1, 1), 2);

        // About up: the editor takes nothing.
        int during = -1;
        QTimer::singleShot(50, [&] {
            Form1->undoStep();
            QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
            during = Form1->levels().Map(1, 1, 1);
            Form2->Button1Click();
        });
        Form1->N7Click();
        QCOMPARE(during, 2);
        // A message box up (the save question): neither.
        whenModal(
            [&](QWidget *w) {
                Form1->undoStep();
                during = Form1->levels().Map(1, 1, 1);
                QTest::keyClick(w, Qt::Key_Escape);
            },
            isMessageBox);
        action("N2")->trigger();
        QCOMPARE(during, 2);
        QCOMPARE(Form1->levels().Map(1, 1, 1), 2);
    }

    // A save over a map another program wrote since the editor read or
    // wrote it asks first; No, Escape and the close box call it off.
    void noSilentOverwrite_data()
    {
        QTest::addColumn<QString>("other");  // what the other program did
        QTest::addColumn<QString>("answer"); // "": no question expected
        QTest::addColumn<QString>("save");   // the menu's Save, or the save question's dialog
        QTest::newRow("rewritten, Yes") << "rewrite"
                                        << "Yes"
                                        << "N3";
        QTest::newRow("rewritten, No") << "rewrite"
                                       << "No"
                                       << "N3";
        QTest::newRow("rewritten, Escape") << "rewrite"
                                           << "Escape"
                                           << "N3";
        QTest::newRow("rewritten, close box") << "rewrite"
                                              << "close"
                                              << "N3";
        QTest::newRow("written in place, same size") << "in place"
                                                     << "No"
                                                     << "N3";
        QTest::newRow("mptool pack") << "mptool"
                                     << "No"
                                     << "N3";
        QTest::newRow("another editor saved") << "editor"
                                              << "No"
                                              << "N3";
        QTest::newRow("save question, same name, No") << "rewrite"
                                                      << "No"
                                                      << "N2";
        QTest::newRow("save question, same name, Yes") << "rewrite"
                                                       << "Yes"
                                                       << "N2";
        QTest::newRow("deleted") << "delete"
                                 << ""
                                 << "N3";
        QTest::newRow("untouched") << ""
                                   << ""
                                   << "N3";
        QTest::newRow("Save as, picked name") << "rewrite"
                                              << ""
                                              << "N4";
    }

    void noSilentOverwrite()
    {
        QFETCH(QString, other);
        QFETCH(QString, answer);
        QFETCH(QString, save);
        const QString map = path("shared map.mp");
        varlush::writeMap(marked(3), map.toStdString());
        QVERIFY(Form1->OpenMap(map));
        edit();
        const QByteArray mine = mapBytes(Form1->levels());

        QByteArray theirs = mapBytes(numberedMap(3, 0));
        if (other == QLatin1String("rewrite")) {
            varlush::writeMap(numberedMap(3, 0), map.toStdString());
        } else if (other == QLatin1String("in place")) {
            // Same size, same file: only the time tells. The kernel stamps
            // writes with its coarse clock, a few milliseconds a tick, and
            // two writes within one tick cannot be told apart.
            QTest::qWait(30);
            const int fd = ::open(QFile::encodeName(map).constData(), O_WRONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, theirs.constData(), size_t(theirs.size())), ssize_t(theirs.size()));
            ::close(fd);
        } else if (other == QLatin1String("mptool")) {
            QFile text(path("map.txt"));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("level 1\n1 2 3 4 0 1 2\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n"
                       "0 0 0 0 0 0 0\n");
            text.close();
            QProcess p;
            p.start(QStringLiteral(VARLUSH_MPTOOL_PATH), {QStringLiteral("pack"), path("map.txt"), map});
            QVERIFY(p.waitForFinished(20000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            theirs = bytesOf(map);
            QCOMPARE(theirs.size(), 168);
        } else if (other == QLatin1String("editor")) {
            TForm1 second;
            QVERIFY(second.OpenMap(map));
            second.MouseUp(second.cell(7, 6), Qt::LeftButton, {}, 1, 1);
            second.N3Click();
            theirs = bytesOf(map);
        } else if (other == QLatin1String("delete")) {
            QVERIFY(QFile::remove(map));
        } else {
            theirs = bytesOf(map);
        }

        auto seen = std::make_shared<SeenBox>();
        whenModal(
            [=](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                seen->seen = true;
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->defaultButton = box->standardButton(box->defaultButton());
                if (answer == QLatin1String("Escape"))
                    QTest::keyClick(w, Qt::Key_Escape);
                else if (answer == QLatin1String("close"))
                    w->close();
                else
                    box->button(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No)->click();
            },
            [](QWidget *w) {
                return isMessageBox(w) && static_cast<QMessageBox *>(w)->text().contains(QStringLiteral("изменила"));
            });
        if (save == QLatin1String("N2")) {
            answerBox(QMessageBox::Yes); // the save question
            answerFileDialog(map);
        } else if (save == QLatin1String("N4")) {
            answerFileDialog(map);
        }
        action(save.toLatin1().constData())->trigger();

        QCOMPARE(seen->seen, !answer.isEmpty());
        if (seen->seen) {
            QCOMPARE(seen->title, QStringLiteral("Информация..."));
            QVERIFY2(seen->text.contains(QStringLiteral("«%1»").arg(QDir::toNativeSeparators(map))),
                     qPrintable(seen->text));
            QCOMPARE(seen->defaultButton, QMessageBox::No);
        }
        const bool written = answer.isEmpty() || answer == QLatin1String("Yes");
        QCOMPARE(bytesOf(map), written ? mine : theirs);
        // Called off: the map stays in the editor (New too, as after a
        // cancelled save dialog), and the next Save asks again.
        if (!written) {
            QCOMPARE(mapBytes(Form1->levels()), mine);
            auto again = answerBox(QMessageBox::Yes);
            action("N3")->trigger();
            QVERIFY(again->seen);
            QCOMPARE(bytesOf(map), mine);
        }
        // Once written, the editor knows the file it wrote: no more questions.
        if (save == QLatin1String("N2"))
            return; // and New has emptied the map
        edit();
        auto none = answerBox(QMessageBox::No);
        action("N3")->trigger();
        QVERIFY(!none->seen);
    }
};

VARLUSH_GUI_TEST_MAIN(TestUndo)
#include "tst_undo.moc"
