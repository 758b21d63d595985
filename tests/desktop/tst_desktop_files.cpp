// The file dialogs on a real desktop: an X server with a window manager, and
// keys and clicks that come from xdotool as a user's would. Run it through
// tests/desktop/with_wm.sh (the xcb platform); elsewhere it skips.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "mapfile.h"

#include <QCompleter>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace guitest;

class TestDesktopFiles : public QObject {
    Q_OBJECT

    QTemporaryDir *dir = nullptr;
    QStringList failures; // found while the code under test ran its own loop

    QString path(const QString &name) const { return dir->filePath(name); }
    static QAction *action(const char *name) { return Form1->findChild<QAction *>(QLatin1String(name)); }
    static QPushButton *button(const char *name) { return Form1->findChild<QPushButton *>(QLatin1String(name)); }

    // Runs xdotool once for each list of arguments, one after the other,
    // without holding up the event loop.
    static void xdo(const QList<QStringList> &runs)
    {
        QString script;
        QStringList args{QStringLiteral("-c"), QString(), QStringLiteral("xdo")};
        for (const QStringList &run : runs) {
            script += QStringLiteral("xdotool");
            for (const QString &arg : run) {
                args << arg;
                script += QStringLiteral(" \"$%1\"").arg(args.size() - 3); // $0 is "xdo"
            }
            script += QStringLiteral(" || exit 1\n");
        }
        args[1] = script;
        auto *p = new QProcess(watchers());
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->start(QStringLiteral("bash"), args);
    }

    // Calls `act` after `ms` unless stopWatchers() came first.
    static void after(int ms, std::function<void()> act)
    {
        auto *timer = new QTimer(watchers());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, act);
        timer->start(ms);
    }

    // Runs xdotool to its end (while no modal window waits for input).
    static QString xdoNow(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // Calls `action` once the next modal window that `wanted` accepts has the
    // desktop's keyboard focus. If none has within 10 s, notes it and closes
    // the modal window that is up, so that the test goes on.
    std::shared_ptr<bool> whenFocused(const QString &what, std::function<void(QWidget *)> act,
                                      std::function<bool(QWidget *)> wanted)
    {
        auto ran = whenModal(act, [wanted](QWidget *w) { return wanted(w) && w->isActiveWindow(); });
        after(10000, [this, ran, what] {
            if (*ran)
                return;
            failures << what + QStringLiteral(" never had the focus");
            if (QWidget *modal = QApplication::activeModalWidget())
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        return ran;
    }

    // Types `name` into the next file dialog's name box and presses Enter;
    // an error box over it is answered with Enter too.
    void typeIntoDialog(const QString &name)
    {
        whenFocused(
            QStringLiteral("the file dialog"),
            [name](QWidget *) {
                xdo({{QStringLiteral("key"), QStringLiteral("ctrl+a")},
                     {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), name},
                     {QStringLiteral("key"), QStringLiteral("Return")}});
            },
            isFileDialog);
    }

    // The editor is the active window of the program and of the desktop, the
    // focus is on `focus`, and a real Space press reaches it.
    void verifyEditorHasTheFocus(QPushButton *focus, const QString &after)
    {
        const QString where = QStringLiteral(" after ") + after;
        QVERIFY2(QTest::qWaitFor([] { return QApplication::activeWindow() == Form1; }, 5000),
                 qPrintable(QStringLiteral("active window: %1")
                                .arg(QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle()
                                                                  : QStringLiteral("none")) +
                            where));
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        // The window manager's word too.
        const QString editor = QString::number(Form1->winId());
        QTRY_COMPARE(xdoNow({QStringLiteral("getactivewindow")}), editor);
        // "Добавить" adds a level after this one; "<" goes back one.
        const bool adds = focus == button("Button6");
        if (!adds)
            button("Button6")->click(); // a level to go back from; the focus stays
        const int levels = Form1->levels().LevelCount();
        const int level = Form1->levels().Level();
        xdoNow({QStringLiteral("key"), QStringLiteral("space")});
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return adds ? Form1->levels().LevelCount() == levels + 1
                                     : Form1->levels().Level() == level - 1;
                     },
                     5000),
                 qPrintable(QStringLiteral("Space did nothing") + where));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a desktop: run it through tests/desktop/with_wm.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing");
    }

    void init()
    {
        dir = new QTemporaryDir;
        failures.clear();
        createWindows();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }

    void cleanup()
    {
        stopWatchers();
        finishEditor();
        delete dir;
    }

    // After an error box over a file dialog, and after the dialog closes in
    // any other way, the editor has the focus again, where it was.
    void focusComesBackAfterTheDialogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name"); // "": cancelled with Escape
        QTest::addColumn<bool>("errorBox");
        QTest::newRow("Open a missing file") << "N8"
                                             << "missing.mp" << true;
        QTest::newRow("Save as into a missing folder") << "N4"
                                                       << "nowhere/x.mp" << true;
        QTest::newRow("Open a map") << "N8"
                                    << "map.mp" << false;
        QTest::newRow("Save as") << "N4"
                                 << "saved.mp" << false;
        QTest::newRow("Open, cancelled") << "N8"
                                         << "" << false;
    }

    void focusComesBackAfterTheDialogs()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(bool, errorBox);
        varlush::writeMap(varlush::LevelSet(), path("map.mp").toStdString());
        // The fault came about one time in three: try it a few times, with
        // the focus on one button and then on another.
        for (int attempt = 0; attempt < 6; ++attempt) {
            QPushButton *focus = button(attempt % 2 ? "Button4" : "Button6");
            focus->setFocus();
            QVERIFY(QTest::qWaitFor([focus] { return QApplication::focusWidget() == focus; }));
            std::shared_ptr<bool> boxAnswered;
            if (name.isEmpty()) {
                whenFocused(
                    QStringLiteral("the file dialog"),
                    [](QWidget *) {
                        xdo({{QStringLiteral("key"), QStringLiteral("Escape")}});
                    },
                    isFileDialog);
            } else {
                typeIntoDialog(path(name));
                boxAnswered = whenFocused(
                    QStringLiteral("the error box"),
                    [](QWidget *) {
                        xdo({{QStringLiteral("key"), QStringLiteral("Return")}});
                    },
                    isMessageBox);
            }
            action(qPrintable(command))->trigger();
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
            stopWatchers();
            if (boxAnswered)
                QCOMPARE(*boxAnswered, errorBox);
            verifyEditorHasTheFocus(focus, QStringLiteral("attempt %1").arg(attempt + 1));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Names typed at a person's pace bring up the dialog's completion list;
    // once the dialog has closed on Enter, nothing of it is left on screen
    // and the next click on the grid reaches its cell.
    void completionListGoesWithTheDialog_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Open") << "N8";
        QTest::newRow("Save as") << "N4";
    }

    void completionListGoesWithTheDialog()
    {
        QFETCH(QString, command);
        const varlush::LevelSet three(3);
        for (const char *name : {"maze.mp", "mazes.mp", "meadow.mp"})
            varlush::writeMap(three, path(QLatin1String(name)).toStdString());
        for (int time = 0; time < 2; ++time) {
            const QString typed = path(QStringLiteral("maze.mp"));
            QRect listSeen;
            whenFocused(
                QStringLiteral("the file dialog"),
                [&](QWidget *dialog) {
                    QCompleter *completer = fileNameEdit(dialog)->completer();
                    xdo({{QStringLiteral("key"), QStringLiteral("ctrl+a")},
                         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), typed}});
                    // Enter once the whole name is in and the list is up.
                    auto *poll = new QTimer(watchers());
                    QPointer<QWidget> guard(dialog);
                    QObject::connect(poll, &QTimer::timeout, [&, poll, guard, completer] {
                        if (!guard) {
                            poll->deleteLater();
                            return;
                        }
                        if (completer->popup()->isVisible())
                            listSeen = completer->popup()->frameGeometry();
                        if (fileNameEdit(guard)->text() == typed && listSeen.isValid()) {
                            poll->stop();
                            poll->deleteLater();
                            xdo({{QStringLiteral("key"), QStringLiteral("Return")}});
                        }
                    });
                    poll->start(20);
                },
                isFileDialog);
            after(20000, [this] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    failures << QStringLiteral("the completion list never came up");
                    dialog->reject();
                }
            });
            action(qPrintable(command))->trigger();
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
            stopWatchers();
            QVERIFY(listSeen.isValid());
            if (command == "N8")
                QCOMPARE(Form1->levels().LevelCount(), 3);
            QCOMPARE(QString::fromStdString(Form1->levels().MapFileName()), typed);

            QTest::qWait(500);
            QStringList left;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w != Form1)
                    left << QStringLiteral("%1 %2x%3")
                                .arg(QLatin1String(w->metaObject()->className()))
                                .arg(w->width())
                                .arg(w->height());
            QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left on screen: ") + left.join(QStringLiteral(", "))));

            // A real click where the list was, or on the bottom left cell.
            MyImage *target = Form1->cell(1, 6);
            for (int r = 1; r <= varlush::Rows; ++r)
                for (int c = 1; c <= varlush::Columns; ++c) {
                    MyImage *cell = Form1->cell(c, r);
                    if (listSeen.contains(cell->mapToGlobal(cell->rect().center())))
                        target = cell;
                }
            const int column = (target->Tag - 1) % 7 + 1, row = (target->Tag - 1) / 7 + 1;
            const int before = Form1->levels().Map(column, row, Form1->levels().Level());
            const QPoint at = target->mapToGlobal(target->rect().center());
            xdoNow({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
            QVERIFY2(QTest::qWaitFor(
                         [&] { return Form1->levels().Map(column, row, Form1->levels().Level()) != before; }, 3000),
                     qPrintable(QStringLiteral("the click on cell %1 did not reach it").arg(target->Tag)));
        }
    }
};

VARLUSH_GUI_TEST_MAIN(TestDesktopFiles)
#include "tst_desktop_files.moc"
