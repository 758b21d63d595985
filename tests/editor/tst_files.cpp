// The map menu driven through its real dialogs, and the About window.
#include "FormCommon.h"
#include "GuiTest.h"
#include "LocalPath.h"
#include "test_main.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "mapfile.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeView>

using namespace guitest;
using varlush::LevelSet;

// Triggers the menu commands as a user would and checks what comes of them: the map in the editor,
// the files on disk, the file name kept and the texts shown. The dialogs are modal and run inside
// trigger(), so each test first arms a watcher (answerFileDialog, answerBox, cancelModal or
// whenModal), then triggers the action, and only afterwards reads what the watcher noted. The
// tests share the global windows Form1 and Form2 and the temporary folder behind path(). Functions
// ending in _data supply the rows for the test of the same name.
class TestFiles : public QObject, private EditorInFolder {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row as well as around each plain test, so
    // rows do not build on one another's dialogs or maps.
    void init() { openEditor(); }
    void cleanup() { closeEditor(); }

    // File names are the system's bytes: each comes back exactly from the
    // editor's text for it, and is shown readably (a Windows-1251 name in its
    // letters, other bytes that are no UTF-8 as U+FFFD).
    void namesByTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("/maps/a.mp") << QStringLiteral("/maps/a.mp");
        QTest::newRow("UTF-8") << QByteArray("/карты/уровни.mp") << QStringLiteral("/карты/уровни.mp");
        // In Windows-1251 these five bytes are к, а, р, т, а. As UTF-8 they fail at once: 0xEA
        // announces two continuation bytes in the range 0x80 to 0xBF, and 0xE0 is not one.
        QTest::newRow("code page 1251") << QByteArray("/maps/\xea\xe0\xf0\xf2\xe0.mp")
                                        << QStringLiteral("/maps/карта.mp");
        // Ё (0xA8) and ё (0xB8) lie outside the block 0xC0 to 0xFF that holds А to я, so a plain
        // range check on that block would miss them.
        QTest::newRow("1251 Ё and ё") << QByteArray("\xa8\xb8.mp") << QStringLiteral("Ёё.mp");
        QTest::newRow("UTF-8 and 1251 in one name") << QByteArray("карта-\xea.mp") << QStringLiteral("карта-к.mp");
        // Neither byte can begin a UTF-8 character, and neither is a Russian letter in
        // Windows-1251, so each is shown as its own U+FFFD.
        QTest::newRow("no letters") << QByteArray("bad\x81\x98.mp") << QStringLiteral("bad\uFFFD\uFFFD.mp");
        QTest::newRow("letters in 1251 all the same") << QByteArray("bad\xff\xfe.mp") << QStringLiteral("badяю.mp");
        // 0xD0 0x9A is a whole К; the second 0xD0 lacks its continuation byte, so it is taken
        // alone as Windows-1251, where it is Р (U+0420).
        QTest::newRow("UTF-8 cut short") << QByteArray("\xd0\x9a\xd0") << QStringLiteral("К\u0420");
        // Decoded by its bit pattern this would be U+DC80, a lone low surrogate, which UTF-8
        // forbids. One U+FFFD is expected per byte: 0xED alone would be н in Windows-1251, but
        // beside 0xB2 and 0x80 it is not read as a letter.
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb2\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        // 0xC0 0xAF would decode to 0x2F, a slash, written in two bytes where one is enough, and
        // must not turn into a path separator. The literal is split before b because b is a hex
        // digit and would otherwise become part of the escape \xaf.
        QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf"
                                                         "b")
                                           << QStringLiteral("a\uFFFD\uFFFDb");
        // The pattern decodes to 0x110000, one past the last Unicode code point, so all four bytes
        // count as invalid.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                         << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
        // A valid character outside the 16-bit range: U+1F5FA takes four bytes here and two UTF-16
        // units in the QString.
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x97\xba.mp") << QStringLiteral("\U0001F5FA.mp");
    }

    void namesByTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString name = fromLocalPath(bytes.toStdString());
        // The way back starts from name, not from the shown text: U+FFFD stands for many different
        // bytes, so shownPath cannot be reversed.
        QCOMPARE(QByteArray::fromStdString(toLocalPath(name)), bytes);
        QCOMPARE(shownPath(name), shown);
        // Qt replaces invalid bytes with U+FFFD, which encodes back as other bytes, so the
        // equality holds just for rows that are valid UTF-8.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(name, QString::fromUtf8(bytes)); // UTF-8 names are as Qt reads them
    }

    void menus()
    {
        const QList<QAction *> top = Form1->menuBar()->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->text(), QStringLiteral("&Карта"));
        QCOMPARE(top[1]->text(), QStringLiteral("&?"));
        QStringList items;
        for (QAction *a : top[0]->menu()->actions()) {
            items << a->text();
            QVERIFY(a->shortcut().isEmpty());
        }
        // A separator would appear in the list as an empty text, so this comparison also shows
        // that the menu has none.
        QCOMPARE(items, (QStringList{"&Новая", "&Открыть", "&Сохранить", "Сохранить &как...", "&Выход"}));
        QCOMPARE(top[1]->menu()->actions().value(0)->text(), QStringLiteral("&О программе"));
    }

    void saveOnAFreshMapAsksOnceThenSavesDirectly()
    {
        edit();
        QString proposed;
        QStringList filters;
        // The callback runs before the answer is typed in; read any later, the name field would
        // hold first.mp instead of the proposal.
        auto answered = answerFileDialog(path("first.mp"), [&](QWidget *d) {
            proposed = fileNameEdit(d)->text();
            filters = static_cast<QFileDialog *>(d)->nameFilters();
        });
        action("N3")->trigger();
        QVERIFY(*answered);
        QCOMPARE(proposed, QStringLiteral("New_maps.mp"));
        QCOMPARE(filters, QStringList{"Карты Варлуша (*.mp)"});
        // One level is 6 rows of 7 cells, 42 numbers of 4 bytes each, which makes 168 bytes.
        QCOMPARE(bytesOf(path("first.mp")).size(), 168);
        QCOMPARE(fileName(), path("first.mp"));

        edit();
        // No dialog is expected now that the map has a name. The watcher is there so that one
        // which does open is cancelled and reported, instead of blocking trigger() for good.
        auto unexpected = cancelModal();
        action("N3")->trigger();
        QVERIFY(!*unexpected);
        // The watcher above is still waiting, and would otherwise cancel the dialog that Save as
        // opens next.
        stopWatchers();
        // The two calls of edit() took cell (1, 1) from 0 to 1 to 2, so a 2 in the file shows that
        // the second save wrote it.
        QCOMPARE(varlush::readMap(path("first.mp").toStdString()).Map(1, 1, 1), 2);

        // Save as proposes the last confirmed path.
        QString again, folder;
        answerFileDialog(path("second.mp"), [&](QWidget *d) {
            again = fileNameEdit(d)->text();
            folder = static_cast<QFileDialog *>(d)->directory().absolutePath();
        });
        action("N4")->trigger();
        // The dialog may give a bare name beside its folder or a full path in the name field;
        // filePath joins the first and returns an absolute path unchanged, so both forms compare
        // alike.
        QCOMPARE(QDir(folder).filePath(again), path("first.mp"));
        QCOMPARE(fileName(), path("second.mp"));
    }

    // Save as on a map read from a file proposes that file, not the name
    // confirmed last in the dialog.
    void saveAsProposesTheMapsOwnFile()
    {
        QVERIFY(QDir().mkpath(path("elsewhere")));
        const QString own = path("elsewhere/own.mp");
        varlush::writeMap(LevelSet(2), own.toStdString());
        answerFileDialog(path("first.mp"));
        action("N4")->trigger();
        QCOMPARE(fileName(), path("first.mp"));
        // Opened directly and not through a dialog, so the last confirmed choice remains first.mp
        // and differs from the map's own file.
        QVERIFY(Form1->OpenMap(own));
        QString name, folder;
        auto cancelled = whenModal(
            [&](QWidget *d) {
                name = fileNameEdit(d)->text();
                folder = static_cast<QFileDialog *>(d)->directory().absolutePath();
                // Queued, so the dialog closes only when control is back in its event loop, after
                // this callback has finished reading it.
                QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            },
            isFileDialog);
        action("N4")->trigger();
        QVERIFY(*cancelled);
        QCOMPARE(QDir(folder).filePath(name), own);
    }

    // Started in the program's own folder (a Start menu shortcut's working
    // folder), the first Save as proposes the user's documents folder; in any
    // other working folder, the name alone, where the file dialog is.
    void firstSaveAsOutsideTheProgramsFolder_data()
    {
        QTest::addColumn<bool>("inProgramFolder");
        QTest::newRow("in the program's folder") << true;
        QTest::newRow("elsewhere") << false;
    }
    void firstSaveAsOutsideTheProgramsFolder()
    {
        QFETCH(bool, inProgramFolder);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldFolder = QDir::currentPath();
        // Points the home folder at a temporary one, so the documents folder the test expects is
        // the one just created and not that of whoever runs it.
        qputenv("HOME", home.path().toLocal8Bit());
        QVERIFY(QDir::setCurrent(inProgramFolder ? QCoreApplication::applicationDirPath() : dir->path()));
        QString name, folder;
        {
            // A second editor, made only after HOME and the working folder are set, so that
            // whatever it reads of them is this row's. It is destroyed at the end of the block,
            // before both are put back.
            TForm1 editor;
            editor.show();
            auto cancelled = whenModal(
                [&](QWidget *d) {
                    name = fileNameEdit(d)->text();
                    folder = static_cast<QFileDialog *>(d)->directory().absolutePath();
                    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
                },
                isFileDialog);
            editor.N4Click();
            QVERIFY(*cancelled);
        }
        // Both settings belong to the whole process. They are restored before the comparisons
        // because a failing QCOMPARE returns at once and would leave them changed for later tests.
        QDir::setCurrent(oldFolder);
        qputenv("HOME", oldHome);
        QCOMPARE(name, QStringLiteral("New_maps.mp"));
        // Canonical paths, since the temporary folder may be reached through a symbolic link and
        // the dialog may name it either way.
        const QString documents = QFileInfo(home.filePath(QStringLiteral("Documents"))).canonicalFilePath();
        // One comparison serves both rows: in the program's folder the two paths must be equal,
        // elsewhere they must differ.
        QCOMPARE(QFileInfo(folder).canonicalFilePath() == documents, inProgramFolder);
    }

    void saveQuestionAndNewAnsweredNo()
    {
        // Button6 adds a level and shows it, so a return to one empty level with the indicator on
        // 1 can be told from a New that did nothing.
        Form1->findChild<QPushButton *>(QStringLiteral("Button6"))->click();
        edit();
        auto seen = answerBox(QMessageBox::No);
        action("N2")->trigger();
        QCOMPARE(seen->title, QStringLiteral("Информация..."));
        QCOMPARE(seen->text, QStringLiteral("Сохранить изменения в текущем файле?"));
        QCOMPARE(seen->icon, QMessageBox::NoIcon);
        QCOMPARE(seen->buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(seen->defaultButton, QMessageBox::Yes);
        QVERIFY(Form1->levels() == LevelSet());
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("1"));
    }

    // Yes, then no file saved: the map the user wanted kept stays.
    void yesThenCancelKeepsTheWork_data()
    {
        QTest::addColumn<bool>("exit");
        QTest::newRow("New") << false;
        QTest::newRow("Exit") << true;
    }

    void yesThenCancelKeepsTheWork()
    {
        QFETCH(bool, exit);
        Form1->findChild<QPushButton *>(QStringLiteral("Button6"))->click();
        edit();
        const LevelSet before = Form1->levels();
        auto seen = answerBox(QMessageBox::Yes);
        // Both watchers are armed before the one trigger(): answering Yes opens the file dialog
        // while the command is still running.
        auto cancelled = cancelModal();
        action(exit ? "N5" : "N2")->trigger();
        QVERIFY(seen->seen);
        QVERIFY(*cancelled);
        QVERIFY(Form1->levels() == before);
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("2"));
        QVERIFY(Form1->isVisible());
    }

    void yesThenSavedGoesOn()
    {
        edit();
        answerBox(QMessageBox::Yes);
        auto saved = answerFileDialog(path("kept.mp"));
        action("N2")->trigger();
        QVERIFY(*saved);
        // The edit is looked for in the file because New has already emptied the editor by now.
        QCOMPARE(varlush::readMap(path("kept.mp").toStdString()).Map(1, 1, 1), 1);
        QVERIFY(Form1->levels() == LevelSet());
    }

    // Yes to the save question on a map that has a file: the dialog proposes
    // that file, so that confirming it saves the map where it came from. A
    // map without a name gets what the dialog remembers, as before.
    void saveQuestionProposesTheMapsOwnFile()
    {
        edit();
        // Makes remembered.mp the last confirmed path. The map opened below comes from another
        // file, so the proposal shows which of the two was used.
        answerFileDialog(path("remembered.mp"));
        action("N4")->trigger();
        varlush::writeMap(LevelSet(2), path("opened.mp").toStdString());
        QVERIFY(Form1->OpenMap(path("opened.mp")));
        edit();
        // Copied now, as New discards the map once it has been saved.
        const LevelSet edited = Form1->levels();

        const auto proposalOf = [](QWidget *d) {
            auto *dialog = static_cast<QFileDialog *>(d);
            return dialog->directory().filePath(fileNameEdit(d)->text());
        };
        QString proposed;
        answerBox(QMessageBox::Yes);
        auto saved = answerFileDialog(path("opened.mp"), [&](QWidget *d) { proposed = proposalOf(d); });
        action("N2")->trigger();
        QVERIFY(*saved);
        QCOMPARE(proposed, path("opened.mp"));
        QVERIFY(varlush::readMap(path("opened.mp").toStdString()) == [&] {
            LevelSet s = edited;
            // The copy is put on level 1, where a map just read from a file stands, so that the
            // comparison turns on the contents and not on the level that was on screen.
            s.setLevel(1);
            return s;
        }());
        QVERIFY(Form1->levels() == LevelSet()); // New went on

        edit(); // no name now: the last confirmed path
        answerBox(QMessageBox::Yes);
        auto cancelled = whenModal(
            [&](QWidget *d) {
                proposed = proposalOf(d);
                QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            },
            isFileDialog);
        action("N2")->trigger();
        QVERIFY(*cancelled);
        // The path confirmed in the previous dialog has replaced remembered.mp.
        QCOMPARE(proposed, path("opened.mp"));
    }

    void exitAnsweredNoHidesTheEditor()
    {
        answerBox(QMessageBox::No);
        action("N5")->trigger();
        // Exit hides Form1 and does not destroy it, so it can still be asked here.
        QVERIFY(!Form1->isVisible());
    }

    void openErrorsChangeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents"); // "-": no such file
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.mp" << QByteArray("-") << "File not found.";
        QTest::newRow("missing folder") << "nowhere/x.mp" << QByteArray("-") << "Invalid filename.";
        using varlush::MapFormatError;
        // 100 bytes are less than the 168 of a single level.
        QTest::newRow("too short") << "short.mp" << QByteArray(100, '\1')
                                   << boxText(MapFormatError(MapFormatError::Reason::TooShort));
        // 16800 bytes are exactly 100 levels, so the length is a whole number of levels and the
        // count alone is at fault.
        QTest::newRow("too many levels") << "big.mp" << QByteArray(100 * 168, '\1')
                                         << boxText(MapFormatError(MapFormatError::Reason::TooManyLevels));
    }

    void openErrorsChangeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        if (contents != "-") {
            // The file object ends with this block, which flushes and closes it before the editor
            // reads the file.
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        // Work on a saved map first, so that its name must survive.
        answerFileDialog(path("work.mp"));
        action("N4")->trigger();
        // Leaves an unsaved change, so that a failed open which reloaded or cleared the map would
        // show in the comparison with before.
        edit();
        const LevelSet before = Form1->levels();

        auto seen = answerBox(QMessageBox::Ok);
        answerFileDialog(path(name));
        action("N8")->trigger();
        QVERIFY(seen->seen);
        // The error must come up on top of the file dialog, while that is still open.
        QVERIFY(seen->overFileDialog);
        QCOMPARE(seen->text, message);
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->title, QGuiApplication::applicationDisplayName());
        QVERIFY(Form1->levels() == before);
        QCOMPARE(fileName(), path("work.mp"));
    }

    void nameWithoutExtension()
    {
        // Saved exactly as typed...
        answerFileDialog(path("plain"));
        action("N4")->trigger();
        QVERIFY(QFile::exists(path("plain")));
        QVERIFY(!QFile::exists(path("plain.mp")));
        // ...and opened as the .mp map of that name when no such file exists.
        const LevelSet three(3);
        varlush::writeMap(three, path("maze.mp").toStdString());
        answerFileDialog(path("maze"));
        action("N8")->trigger();
        QCOMPARE(Form1->levels().LevelCount(), 3);
        // The editor takes the name of the file it found, not the one typed, so a later Save goes
        // to maze.mp.
        QCOMPARE(fileName(), path("maze.mp"));
    }

    void saveReplacesWithoutAsking()
    {
        QFile old(path("old.mp"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the 168 bytes of the new map, so any old bytes left behind would show in the
        // size.
        old.write(QByteArray(500, 'x'));
        old.close();
        edit();
        auto answered = answerFileDialog(path("old.mp"));
        action("N4")->trigger();
        QVERIFY(*answered);
        QVERIFY(!QApplication::activeModalWidget());
        const QByteArray bytes = bytesOf(path("old.mp"));
        QCOMPARE(bytes.size(), 168);
        // Cell (1, 1) comes first in the file with its low byte first, so the 1 set by edit() is
        // byte 0.
        QCOMPARE(int(bytes[0]), 1);
    }

    void openShowsLevelOne()
    {
        LevelSet map(2);
        // The same cell gets 3 on level 2 and 2 on level 1, so the tile shown tells which level is
        // on screen. The two added levels below leave the editor on level 3, which the opened map
        // does not have.
        map.setMap(4, 5, 2, 3);
        map.setMap(4, 5, 1, 2);
        varlush::writeMap(map, path("two.mp").toStdString());
        Form1->findChild<QPushButton *>(QStringLiteral("Button6"))->click();
        Form1->findChild<QPushButton *>(QStringLiteral("Button6"))->click();
        answerFileDialog(path("two.mp"));
        action("N8")->trigger();
        QCOMPARE(Form1->levels().LevelCount(), 2);
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("1"));
        QCOMPARE(Form1->cell(4, 5)->shownIndex(), 2);
    }

    // Each dialog proposes the name and filter last confirmed in it; a
    // cancelled run confirms nothing. The open dialog starts empty.
    void dialogsRememberTheLastConfirmedChoice_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("firstProposal");
        QTest::addColumn<QString>("otherFilter"); // empty: the dialog has one filter
        QTest::newRow("Open") << "N8"
                              << ""
                              << "Все файлы (*)";
        QTest::newRow("Save as") << "N4"
                                 << "New_maps.mp"
                                 << "";
    }

    void dialogsRememberTheLastConfirmedChoice()
    {
        QFETCH(QString, command);
        QFETCH(QString, firstProposal);
        QFETCH(QString, otherFilter);
        varlush::writeMap(LevelSet(), path("a.mp").toStdString());
        const QString firstFilter = QStringLiteral("Карты Варлуша (*.mp)");
        // The dialog shows and reports a filter by its name alone.
        const auto shown = [](const QString &filter) { return filter.left(filter.indexOf(QStringLiteral(" ("))); };
        QString name, folder, filter;
        const auto look = [&](QWidget *d) {
            auto *dialog = static_cast<QFileDialog *>(d);
            name = fileNameEdit(d)->text();
            folder = dialog->directory().absolutePath();
            filter = dialog->selectedNameFilter();
        };
        answerFileDialog(path("a.mp"), [&](QWidget *d) {
            look(d);
            if (!otherFilter.isEmpty())
                static_cast<QFileDialog *>(d)->selectNameFilter(otherFilter);
        });
        action(qPrintable(command))->trigger();
        QCOMPARE(name, firstProposal);
        QCOMPARE(filter, shown(firstFilter));
        const QString keptFilter = otherFilter.isEmpty() ? firstFilter : otherFilter;

        // Cancelled after typing another name and picking the first filter
        // again, twice: each time the dialog proposes what was confirmed.
        for (int time = 0; time < 2; ++time) {
            auto cancelled = whenModal(
                [&](QWidget *d) {
                    // Reads the proposal before the next two lines overwrite the name and the
                    // filter.
                    look(d);
                    fileNameEdit(d)->setText(path("b.mp"));
                    static_cast<QFileDialog *>(d)->selectNameFilter(firstFilter);
                    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
                },
                isFileDialog);
            action(qPrintable(command))->trigger();
            QVERIFY(*cancelled);
            QCOMPARE(QDir(folder).filePath(name), path("a.mp"));
            QCOMPARE(filter, shown(keptFilter));
        }
    }

    // The detail view shows the name, size, type and date of each entry whole,
    // with no column cut or scrolled out of sight.
    void fileDialogColumnsAreWhole_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Open") << "N8";
        QTest::newRow("Save as") << "N4";
    }

    void fileDialogColumnsAreWhole()
    {
        QFETCH(QString, command);
        const struct {
            const char *name;
            qint64 size;
        } files[] = {{"New_maps.mp", 168},         {"Большая карта.mp", 99 * 168}, {"three.mp", 3 * 168},
                     {"archive-2026.mp", 1536000}, {"notes.txt", 12345},           {"disk image.mp", 3221225472LL}};
        for (const auto &f : files) {
            QFile file(path(QString::fromUtf8(f.name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing contents, so even the 3 GiB entry is made quickly.
            // The varied sizes give the size column texts of different widths.
            QVERIFY(file.resize(f.size));
        }
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("Старые карты")));
        // Open shows every entry with "Все файлы"; Save as hides notes.txt.
        const int entries = command == "N8" ? 7 : 6;

        // Findings are collected here and checked after trigger(). A QVERIFY inside the callback
        // would return from the callback alone, skipping the reject that lets trigger() end.
        QStringList problems;
        bool looked = false;
        whenModal(
            [&](QWidget *w) {
                auto *dialog = static_cast<QFileDialog *>(w);
                dialog->setDirectory(dir->path());
                if (command == "N8")
                    dialog->selectNameFilter(QStringLiteral("Все файлы (*)"));
                auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
                if (!view || !view->isVisible()) {
                    problems << QStringLiteral("no detail view");
                } else if (!QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == entries; })) {
                    problems << QStringLiteral("the folder shows %1 entries")
                                    .arg(view->model()->rowCount(view->rootIndex()));
                } else {
                    QTest::qWait(300); // sizes and types arrive after the names
                    looked = true;
                    QHeaderView *header = view->header();
                    for (int c = 0; c < 4; ++c) {
                        // A column needs the widest of its header and its entries: with a header
                        // of 60 px and entries of 90 and 140 px, need ends at 140.
                        int need = header->sectionSizeHint(c);
                        for (int r = 0; r < entries; ++r) {
                            const QModelIndex index = view->model()->index(r, c, view->rootIndex());
                            // The size hint covers the entry alone, while the tree draws the first
                            // column shifted by its indentation when the root is decorated.
                            const int indent = c == 0 && view->rootIsDecorated() ? view->indentation() : 0;
                            need = qMax(need, view->sizeHintForIndex(index).width() + indent);
                        }
                        if (header->isSectionHidden(c) || header->sectionSize(c) < need)
                            problems << QStringLiteral("column %1 (%2) is %3 px, needs %4")
                                            .arg(c)
                                            .arg(view->model()->headerData(c, Qt::Horizontal).toString())
                                            .arg(header->sectionSize(c))
                                            .arg(need);
                    }
                    // Columns can each be wide enough and still be out of sight: together wider
                    // than the viewport, they would have to be scrolled.
                    if (header->length() > view->viewport()->width())
                        problems << QStringLiteral("the columns take %1 px of %2")
                                        .arg(header->length())
                                        .arg(view->viewport()->width());
                    if (!dialog->screen()->availableGeometry().contains(dialog->frameGeometry()))
                        problems << QStringLiteral("the dialog leaves the screen");
                }
                // Reached from each branch above, since the dialog must close whatever was found.
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            },
            isFileDialog);
        action(qPrintable(command))->trigger();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        // With no dialog at all problems would be empty too, so this makes sure the columns were
        // really measured.
        QVERIFY(looked);
    }

    void aboutDisablesTheEditorUntilClosed_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Ok") << false;
        QTest::newRow("close box") << true;
    }

    void aboutDisablesTheEditorUntilClosed()
    {
        QFETCH(bool, closeBox);
        // Twice, because the same Form2 is used again and has to open and close properly the
        // second time as well.
        for (int time = 0; time < 2; ++time) {
            bool shown = false, editorDisabled = false;
            QString title;
            // Fires while trigger() is still waiting for the window to close. The values are
            // captured by reference and are checked only after it returns.
            QTimer::singleShot(30, [&] {
                shown = Form2->isVisible();
                editorDisabled = !Form1->isEnabled();
                title = Form2->windowTitle();
                if (closeBox)
                    Form2->close();
                else
                    Form2->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
            });
            action("N7")->trigger();
            QVERIFY(shown);
            QVERIFY(editorDisabled);
            QCOMPARE(title, QStringLiteral("О программе..."));
            QVERIFY(Form1->isEnabled());
            QVERIFY(!Form2->isVisible());
        }
        QCOMPARE(Form2->size(), QSize(194, 98));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the code moc generates for it has to be
// included after the class, below.
VARLUSH_GUI_TEST_MAIN(TestFiles)
#include "tst_files.moc"
