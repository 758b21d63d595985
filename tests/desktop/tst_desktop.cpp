// The windows on a real X desktop with a window manager (run through
// with_wm.sh): frames, stacking, captions and logout, driven with real input
// from xdotool and read back from the X server.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "mapfile.h"
#include "maps.h"
#include "recovery.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace guitest;

namespace {

// Runs a helper program and gives its standard output.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

void xdotool(const QStringList &args)
{
    run(QStringLiteral("xdotool"), args);
}

// Waits up to `ms` for `done`, dispatching events meanwhile.
bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The frame the window manager put around window `id`, in root coordinates:
// the client's place as the X server reports it, widened by the frame extents
// the window manager announced on it (an empty rectangle before that).
QRect frameOf(WId id)
{
    const QString where = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    auto number = [&](const char *label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(where).captured(1).toInt();
    };
    const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                       number("Height"));
    const QString extents = run(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    if (!m.hasMatch())
        return QRect();
    return client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
                           m.captured(4).toInt());
}

// The client windows from bottom to top, as the window manager stacks them.
QList<WId> stacking()
{
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                                      QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids << it.next().captured(0).toULongLong(nullptr, 16);
    return ids;
}

// Visible top-level windows whose title matches `pattern`.
QStringList windowsNamed(const QString &pattern)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The title bar of `window` as it is on the screen.
QImage titleBar(QWidget *window)
{
    const QRect frame = frameOf(window->winId());
    const int height = window->geometry().top() - frame.top();
    return window->screen()
        ->grabWindow(0, frame.left(), frame.top(), frame.width(), height)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int difference(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The caption as the window manager writes it on a title bar with room to
// spare: the columns of `bar` that differ from the empty middle-right part of
// the label, leaving out the window icon and buttons at the ends.
QImage captionInk(const QImage &bar)
{
    const int blank = bar.width() - 250;
    int first = -1, last = -1;
    for (int x = 100; x < blank; ++x)
        for (int y = 0; y < bar.height(); ++y)
            if (difference(bar.pixel(x, y), bar.pixel(blank, y)) > 60) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? QImage() : bar.copy(first, 0, last - first + 1, bar.height());
}

// Whether `ink` appears whole somewhere along title bar `bar`.
bool showsWhole(const QImage &bar, const QImage &ink)
{
    if (ink.isNull() || ink.height() != bar.height())
        return false;
    for (int x0 = 0; x0 + ink.width() <= bar.width(); ++x0) {
        bool same = true;
        for (int x = 0; x < ink.width() && same; ++x)
            for (int y = 0; y < ink.height() && same; ++y)
                same = difference(bar.pixel(x0 + x, y), ink.pixel(x, y)) <= 30;
        if (same)
            return true;
    }
    return false;
}

// A line of the session manager's report, waited for.
bool waitForLine(QProcess &manager, QStringList &lines, const QString &line, int ms = 10000)
{
    return waitFor(
        [&] {
            while (manager.canReadLine())
                lines << QString::fromUtf8(manager.readLine()).trimmed();
            return lines.contains(line);
        },
        ms);
}

// Types the right word into the access dialog, once it shows, and gives the
// editor's window when it shows then (empty if either does not show).
QString passAccessDialog()
{
    QStringList found;
    if (!waitFor([&] { return !(found = windowsNamed(QStringLiteral("^Разрешение доступа"))).isEmpty(); }))
        return QString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), found.first()});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Depot-yard")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!waitFor([&] { return !(found = windowsNamed(QStringLiteral("^Редактор карт"))).isEmpty(); }))
        return QString();
    QTest::qWait(500);
    return found.first();
}

// The real program, run with `arguments`, ended when this goes.
struct Program {
    QProcess process;

    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
};

// The real program, run as the one client of xsmp_manager, past its access
// dialog; the manager's report lines are collected in `report`.
struct Session {
    QProcess manager;
    QStringList report;
    QString editor; // the editor's window

    ~Session()
    {
        if (manager.state() != QProcess::NotRunning) {
            manager.terminate();
            if (!manager.waitForFinished(5000))
                manager.kill();
        }
    }

    bool start()
    {
        manager.start(QStringLiteral(XSMP_MANAGER_PATH), {QStringLiteral(VARLUSH_EDITOR_PATH)});
        if (!waitForLine(manager, report, QStringLiteral("registered")))
            return false;
        editor = passAccessDialog();
        return !editor.isEmpty();
    }

    // The save question's window, once it shows.
    QString question()
    {
        QStringList found;
        waitFor([&] { return !(found = windowsNamed(QStringLiteral("^Информация\\.\\.\\.$"))).isEmpty(); });
        QTest::qWait(300);
        return found.value(0);
    }

    void readReport()
    {
        while (manager.canReadLine())
            report << QString::fromUtf8(manager.readLine()).trimmed();
    }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    // The frame's centre lies on the work area's centre (within the pixel
    // that odd sizes leave).
    static bool centred(QWidget *w)
    {
        const QRect frame = frameOf(w->winId());
        const QRect area = w->screen()->availableGeometry();
        return frame.isValid() && frame.size() != w->size() &&
               qAbs((2 * frame.left() + frame.width()) - (2 * area.left() + area.width())) <= 2 &&
               qAbs((2 * frame.top() + frame.height()) - (2 * area.top() + area.height())) <= 2;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run me through with_wm.sh");
        for (const char *tool : {"xdotool", "xwininfo", "xprop", "wmctrl"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing (apt-get install xdotool x11-utils wmctrl)").arg(tool)));
    }

    void cleanup()
    {
        stopWatchers();
        finishEditor();
    }

    // The access dialog and the editor are centred frame and all, once the
    // window manager has framed them, and stay so. The editor is opened as a
    // user opens it, with the word typed into the dialog. The frame arrives
    // at a different moment each time, so this is done five times.
    void windowsCentredByTheirFrames()
    {
        auto stayCentred = [](QWidget *w) {
            if (!waitFor([&] { return centred(w); }))
                return false;
            QTest::qWait(500);
            return centred(w);
        };
        for (int round = 1; round <= 5; ++round) {
            createWindows();
            Form3->show();
            QVERIFY(QTest::qWaitForWindowExposed(Form3));
            QVERIFY2(stayCentred(Form3), qPrintable(QStringLiteral("access dialog, round %1").arg(round)));
            // Looked at from inside the access dialog's wait, once the editor shows.
            bool editorCentred = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                if (!Form1->isVisible())
                    return;
                poll.stop();
                editorCentred = stayCentred(Form1);
                Form1->hide();
            });
            poll.start(20);
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(Form3->winId())});
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
                     QStringLiteral("Depot-yard")});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY(waitFor([] { return !Form3->isVisible() && !Form1->isVisible(); }, 15000));
            QVERIFY2(editorCentred, qPrintable(QStringLiteral("editor, round %1").arg(round)));
            finishEditor();
        }
    }

    // Centred only when first shown: moved by the user, hidden and shown
    // again, a window stays where it was put.
    void placeKeptWhenShownAgain()
    {
        createWindows();
        for (QWidget *w : {static_cast<QWidget *>(Form3), static_cast<QWidget *>(Form1)}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(waitFor([&] { return centred(w); }));
            xdotool({QStringLiteral("windowmove"), QString::number(w->winId()), QStringLiteral("40"),
                     QStringLiteral("60")});
            QVERIFY(waitFor([&] { return !centred(w); }));
            QTest::qWait(300);
            const QRect placed = frameOf(w->winId());
            w->hide();
            QTest::qWait(200);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTest::qWait(500);
            QCOMPARE(frameOf(w->winId()).topLeft(), placed.topLeft());
            w->hide();
        }
    }

    // A click on the disabled editor's title bar leaves About above it, and
    // the keyboard with About.
    void aboutStaysAboveTheEditor()
    {
        createWindows();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(waitFor([] { return frameOf(Form1->winId()).isValid(); }));
        QTest::qWait(300);

        bool aboutShown = false, transient = false, aboutActive = false;
        int editorAt = -1, aboutAt = -1;
        QTimer::singleShot(0, [&] {
            aboutShown = waitFor([] { return Form2->isVisible() && Form2->windowHandle()->isExposed(); });
            QTest::qWait(400);
            transient = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(Form2->winId()),
                                                      QStringLiteral("WM_TRANSIENT_FOR")})
                            .contains(QStringLiteral("0x%1").arg(Form1->winId(), 0, 16));
            const QRect frame = frameOf(Form1->winId());
            const int titleY = frame.top() + (Form1->geometry().top() - frame.top()) / 2;
            xdotool({QStringLiteral("mousemove"), QString::number(frame.left() + 60), QString::number(titleY),
                     QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(600);
            const QList<WId> order = stacking();
            editorAt = order.indexOf(Form1->winId());
            aboutAt = order.indexOf(Form2->winId());
            aboutActive = waitFor(
                [] {
                    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() ==
                           QString::number(Form2->winId());
                },
                2000);
            Form2->Button1Click();
        });
        Form1->N7Click();
        QVERIFY(aboutShown);
        QVERIFY(editorAt >= 0);
        QVERIFY2(aboutAt > editorAt,
                 qPrintable(QStringLiteral("About at %1, editor at %2").arg(aboutAt).arg(editorAt)));
        QVERIFY(transient);
        QVERIFY(aboutActive);
        QVERIFY(Form1->isEnabled());
        // The editor is back in front, with the focus where it was ("Добавить").
        QVERIFY(waitFor([] { return QApplication::activeWindow() == Form1; }));
        QCOMPARE(QApplication::focusWidget(), Form1->findChild<QWidget *>(QStringLiteral("Button6")));
    }

    // About's place: the first time centred over the access dialog's last
    // place, later where it was when hidden (moved there by the user).
    void aboutPlacement()
    {
        createWindows();
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        QVERIFY(waitFor([] { return frameOf(Form3->winId()).isValid(); }));
        QTest::qWait(300);
        const QPoint dialogCentre = Form3->geometry().center();
        Form3->hide();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        QPoint firstCentre, movedTo, secondAt;
        QTimer::singleShot(0, [&] {
            waitFor([] { return Form2->isVisible() && frameOf(Form2->winId()).isValid(); });
            QTest::qWait(300);
            firstCentre = Form2->geometry().center();
            xdotool({QStringLiteral("windowmove"), QString::number(Form2->winId()), QStringLiteral("100"),
                     QStringLiteral("120")});
            waitFor([] { return Form2->geometry().center() != Form3->geometry().center(); });
            QTest::qWait(300);
            movedTo = frameOf(Form2->winId()).topLeft();
            Form2->Button1Click();
        });
        Form1->N7Click();
        QTimer::singleShot(0, [&] {
            waitFor([] { return Form2->isVisible() && frameOf(Form2->winId()).isValid(); });
            QTest::qWait(500);
            secondAt = frameOf(Form2->winId()).topLeft();
            Form2->Button1Click();
        });
        Form1->N7Click();
        QVERIFY2((firstCentre - dialogCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("About centred at %1,%2, the access dialog at %3,%4")
                                .arg(firstCentre.x())
                                .arg(firstCentre.y())
                                .arg(dialogCentre.x())
                                .arg(dialogCentre.y())));
        QCOMPARE(secondAt, movedTo);
    }

    // Each message box is wide enough for the window manager to write its
    // whole caption.
    void messageBoxCaptionsAreWhole_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("wrong word") << "wrong word";
        QTest::newRow("save question") << "save question";
        QTest::newRow("error") << "error";
    }

    void messageBoxCaptionsAreWhole()
    {
        QFETCH(QString, box);
        const QString caption = box == QLatin1String("wrong word")      ? QStringLiteral(" Информация...")
                                : box == QLatin1String("save question") ? QStringLiteral("Информация...")
                                                                        : QGuiApplication::applicationDisplayName();
        // The caption as written on a wide window's title bar.
        QImage ink;
        {
            QWidget wide;
            wide.setWindowTitle(caption);
            wide.resize(700, 80);
            wide.show();
            QVERIFY(QTest::qWaitForWindowActive(&wide));
            QTest::qWait(400);
            ink = captionInk(titleBar(&wide));
        }
        QVERIFY(ink.width() > 40); // the whole caption, not a speck

        createWindows();
        QString title;
        bool whole = false;
        whenModal(
            [&](QWidget *w) {
                title = w->windowTitle();
                waitFor([w] { return QApplication::activeWindow() == w; });
                QTest::qWait(400);
                whole = showsWhole(titleBar(w), ink);
                auto *b = static_cast<QMessageBox *>(w);
                b->button(b->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok)->click();
            },
            isMessageBox);
        if (box == QLatin1String("wrong word")) {
            Form3->show();
            QVERIFY(QTest::qWaitForWindowExposed(Form3));
            Form3->Password();
        } else {
            Form1->show();
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
            if (box == QLatin1String("save question"))
                Form1->N2Click();
            else
                Form1->OpenMap(QStringLiteral("/nonexistent/map.mp"));
        }
        QCOMPARE(title, caption);
        QVERIFY(whole);
    }

    // A logout asks the save question once; once the user allowed it, the
    // session manager's order to quit ends the program, also with About open.
    void logoutAsksOnceAndEnds_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("about");
        QTest::newRow("No") << "No" << false;
        QTest::newRow("Yes, saved") << "Yes" << false;
        QTest::newRow("About open, No") << "No" << true;
        QTest::newRow("About open, Yes, saved") << "Yes" << true;
    }

    void logoutAsksOnceAndEnds()
    {
        QFETCH(QString, answer);
        QFETCH(bool, about);
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("logout.mp"));
        Session session;
        QVERIFY(session.start());
        if (about) {
            // "&?" on the menu bar, then its one item.
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), session.editor, QStringLiteral("58"),
                     QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(300);
            xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
            QVERIFY(waitFor([] { return !windowsNamed(QStringLiteral("^О программе")).isEmpty(); }));
        }

        session.manager.write("logout\n");
        const QString question = session.question();
        QVERIFY(!question.isEmpty());
        if (answer == QLatin1String("No")) {
            xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}); // from Yes to No
        } else {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY(waitFor([&] { return !windowsNamed(QStringLiteral("^Сохранить как$")).isEmpty(); }));
            QTest::qWait(500);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), saved});
            QTest::qWait(300);
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        QVERIFY(waitForLine(session.manager, session.report, QStringLiteral("save-yourself-done success=1")));

        // From here on no question may show again, and the program ends.
        int questionsAfter = 0;
        const bool ended = waitFor(
            [&] {
                const QStringList now = windowsNamed(QStringLiteral("^Информация\\.\\.\\.$"));
                for (const QString &id : now)
                    if (id != question || now.size() > 1)
                        ++questionsAfter;
                return session.manager.state() == QProcess::NotRunning;
            },
            10000);
        session.readReport();
        QCOMPARE(questionsAfter, 0);
        QVERIFY2(ended, qPrintable(session.report.join(QLatin1String(" | "))));
        QCOMPARE(session.manager.exitCode(), 0);
        QCOMPARE(session.report.count(QStringLiteral("interact-request normal")), 1);
        QVERIFY(session.report.contains(QStringLiteral("die")));
        if (answer == QLatin1String("Yes"))
            QCOMPARE(QFileInfo(saved).size(), 168);
    }

    // A map named on the command line is in the editor once the word is in,
    // with its name kept for Save; one that cannot be read is named in the
    // error box over the editor, which keeps its empty map and no name. Driven
    // by keys and clicks: "Добавить" (which has the focus) adds a level after
    // level 1, and "Карта" > "Сохранить" saves without a dialog only when the
    // map has a name.
    // Named by its bytes, which need not be UTF-8: a name in code page 1251
    // from an old Windows archive, or bytes no code page reads.
    void mapNamedOnTheCommandLine_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("fileName");
        QTest::newRow("a map") << true << QByteArray("три уровня.mp");
        QTest::newRow("a missing map") << false << QByteArray("три уровня.mp");
        QTest::newRow("a map named in code page 1251") << true << QByteArray("\xea\xe0\xf0\xf2\xe0.mp");
        QTest::newRow("a map named in bytes of no code page") << true << QByteArray("bad\xff\xfe.mp");
    }

    void mapNamedOnTheCommandLine()
    {
        QFETCH(bool, readable);
        QFETCH(QByteArray, fileName);
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.path()).toStdString() + '/' + fileName.toStdString();
        const varlush::LevelSet map = numberedMap(3, 0);
        if (readable)
            varlush::writeMap(map, path);
        Program program;
        // The name's bytes as they are: QProcess would pass the arguments
        // as UTF-8.
        QString escaped;
        for (unsigned char c : fileName)
            escaped += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        program.process.start(QStringLiteral("bash"),
                              {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1/$(printf '%b' \"$2\")\""),
                               QStringLiteral(VARLUSH_EDITOR_PATH), dir.path(), escaped});
        const QString editor = passAccessDialog();
        QVERIFY(!editor.isEmpty());

        if (!readable) {
            QStringList box;
            QVERIFY(waitFor([&] { return !(box = windowsNamed(QStringLiteral("^varlush-editor$"))).isEmpty(); }));
            const QString owner =
                run(QStringLiteral("xprop"), {QStringLiteral("-id"), box.first(), QStringLiteral("WM_TRANSIENT_FOR")});
            QVERIFY2(owner.contains(QStringLiteral("0x%1").arg(editor.toULongLong(), 0, 16)), qPrintable(owner));
            QTest::qWait(300);
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box.first()});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY(waitFor([] { return windowsNamed(QStringLiteral("^varlush-editor$")).isEmpty(); }));
        }

        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editor});
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QTest::qWait(200);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("20"),
                 QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                 QStringLiteral("Return")});
        if (readable) {
            varlush::LevelSet expected = map;
            expected.addLevel();
            const std::vector<unsigned char> bytes = varlush::encodeMap(expected);
            const QByteArray want(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
            QByteArray saved;
            QVERIFY(waitFor([&] {
                saved.clear();
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    char buffer[4096];
                    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                        saved.append(buffer, got);
                    ::close(fd);
                }
                return saved == want;
            }));
            // Written under its own name, and under no other.
            // (readdir: Qt's listing leaves out names that are no UTF-8.)
            QStringList names;
            if (DIR *d = ::opendir(QFile::encodeName(dir.path()).constData())) {
                while (const dirent *e = ::readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        names << QString::fromLatin1(QByteArray(e->d_name).toHex());
                ::closedir(d);
            }
            QCOMPARE(names, QStringList{QString::fromLatin1(fileName.toHex())});
            QVERIFY(windowsNamed(QStringLiteral("^Сохранить как$")).isEmpty());
        } else {
            // No name: Save asks for one.
            QVERIFY(waitFor([] { return !windowsNamed(QStringLiteral("^Сохранить как$")).isEmpty(); }));
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            QVERIFY(waitFor([] { return windowsNamed(QStringLiteral("^Сохранить как$")).isEmpty(); }));
            QVERIFY(!QFile::exists(QFile::decodeName(QByteArray::fromStdString(path))));
        }

        // The close box, the question answered No: the program ends.
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), editor});
        QStringList question;
        QVERIFY(waitFor([&] { return !(question = windowsNamed(QStringLiteral("^Информация\\.\\.\\.$"))).isEmpty(); }));
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitCode(), 0);
    }

    // What the user does in the first half second of a save that waits for
    // another program's lock (before the wait's dialog shows) is handed on
    // as soon as the wait ends: a click on a cell advances it, a close of
    // the window by its frame asks the save question. The event loop sits
    // idle meanwhile, as the program's does, with no input after the wait to
    // shake the held events loose.
    void inputDuringALockWaitIsHandledWhenItEnds_data()
    {
        QTest::addColumn<bool>("close"); // the window's close box; else a click on cell (2,3)
        QTest::newRow("click on a cell") << false;
        QTest::newRow("window manager's close") << true;
    }

    void inputDuringALockWaitIsHandledWhenItEnds()
    {
        QFETCH(bool, close);
        QTemporaryDir dir;
        const QString map = dir.filePath(QStringLiteral("held.mp"));
        varlush::writeMap(varlush::LevelSet(), map.toStdString());
        createWindows();
        QVERIFY(Form1->OpenMap(map));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(Form1->winId())});
        QTest::qWait(300);
        Form1->MouseUp(Form1->cell(1, 1), Qt::LeftButton, {}, 10, 10); // unsaved

        // Another program's lock on the map, as a save of its own holds it.
        const int holder = ::open(QFile::encodeName(map).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);

        const QPoint cell = Form1->cell(2, 3)->mapToGlobal(QPoint(25, 25));
        QElapsedTimer clock;
        qint64 released = -1, handled = -1;
        QEventLoop loop;
        // Polled: a timer's tick is no input, and wakes nothing held.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            const bool done = close ? question && question->isVisible() : Form1->levels().Map(2, 3, 1) == 1;
            if (done && handled < 0) {
                handled = clock.elapsed();
                if (question) // Escape: the map and the editor stay
                    QMetaObject::invokeMethod(question, "reject", Qt::QueuedConnection);
                QTimer::singleShot(100, &loop, &QEventLoop::quit);
            }
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            poll.start(10);
            Form1->findChild<QAction *>(QStringLiteral("N3"))->trigger(); // "Сохранить": waits for the lock
        });
        QTimer::singleShot(200, [&] {
            if (close)
                run(QStringLiteral("wmctrl"),
                    {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(Form1->winId())});
            else
                xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(cell.x()),
                         QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1")});
        });
        QTimer::singleShot(400, [&] {
            released = clock.elapsed();
            ::close(holder);
        });
        QTimer::singleShot(6000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(Form1->isVisible());

        QVERIFY2(released >= 0, "the save never waited");
        QVERIFY2(handled >= 0, "the input made during the wait was never handled");
        QVERIFY2(handled - released < 1500,
                 qPrintable(QStringLiteral("handled %1 ms after the lock was let go").arg(handled - released)));
        // The save itself went through, with the map as it stood when saved.
        QFile file(map);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), qint64(varlush::CellsPerLevel * 4));
    }

    // A keyboard-only edit of a map named on the command line: Tab from
    // "Добавить" through the other buttons to the grid, the arrows, Space and
    // Enter on cells; Tab back to "Добавить" and Space for a second level,
    // Shift+Tab back to the grid, where the cursor stayed; then "Карта" >
    // "Сохранить" by their access letters, as with a Russian keyboard layout.
    void keyboardOnlyEdit()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("клавиши.mp"));
        varlush::writeMap(varlush::LevelSet(), name.toStdString());
        Program program;
        program.process.start(QStringLiteral(VARLUSH_EDITOR_PATH), {name});
        const QString editor = passAccessDialog();
        QVERIFY(!editor.isEmpty());
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editor});
        auto keys = [](const QString &sequence) {
            xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                    sequence.split(QLatin1Char(' ')));
        };
        keys(QStringLiteral("Tab Tab Tab Tab Tab"));
        keys(QStringLiteral("Right Right Down space space Down Return"));
        keys(QStringLiteral("Tab space shift+Tab space Right Right Right Right Right Up Up Up space"));
        varlush::LevelSet expected;
        expected.cycleCell(3, 2);
        expected.cycleCell(3, 2);
        expected.cycleCell(3, 3);
        expected.addLevel();
        expected.cycleCell(3, 3);
        expected.cycleCell(7, 1); // the cursor stops at the edges
        const std::vector<unsigned char> bytes = varlush::encodeMap(expected);
        const QByteArray want(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        QByteArray saved;
        auto savedAsWanted = [&] {
            QFile file(name);
            saved = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return saved == want;
        };
        // xdotool types a letter of no key of the (US) layout by giving a
        // spare key that letter for a moment; one taken back before the
        // editor read the key is lost. Then the menu is closed and asked again.
        bool same = false;
        for (int attempt = 1; attempt <= 3 && !same; ++attempt) {
            QTest::qWait(300);
            keys(QStringLiteral("alt+Cyrillic_ka"));
            QTest::qWait(500);
            keys(QStringLiteral("Cyrillic_es"));
            same = waitFor(savedAsWanted, 3000);
            if (!same)
                keys(QStringLiteral("Escape Escape"));
        }
        QVERIFY2(
            same,
            qPrintable(
                QStringLiteral("saved %1 bytes: %2").arg(saved.size()).arg(QString::fromLatin1(saved.toHex(' ')))));
    }

    // A right or middle press on a toolbar button ("Удалить") leaves the
    // keyboard focus where it was ("Добавить"), so a following Space adds a
    // level.
    void pressesOtherThanLeftLeaveTheFocus_data()
    {
        QTest::addColumn<QString>("mouseButton"); // as xdotool numbers them
        QTest::newRow("right") << "3";
        QTest::newRow("middle") << "2";
    }

    void pressesOtherThanLeftLeaveTheFocus()
    {
        QFETCH(QString, mouseButton);
        createWindows();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(Form1->winId())});
        QVERIFY(waitFor([] { return QApplication::activeWindow() == Form1; }));
        auto *add = Form1->findChild<QWidget *>(QStringLiteral("Button6"));
        auto *remove = Form1->findChild<QWidget *>(QStringLiteral("Button7"));
        QCOMPARE(QApplication::focusWidget(), add);
        const QPoint at = remove->mapToGlobal(remove->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 mouseButton});
        QTest::qWait(300);
        QCOMPARE(QApplication::focusWidget(), add);
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QVERIFY(waitFor([] { return Form1->levels().LevelCount() == 2; }));
        QCOMPARE(QApplication::focusWidget(), add);
    }

    // Escape or the window manager's close box on the logout's question calls
    // the logout off; the program goes on, and closing the editor later asks
    // the question again.
    void logoutCalledOff_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Escape") << false;
        QTest::newRow("close box") << true;
    }

    void logoutCalledOff()
    {
        QFETCH(bool, closeBox);
        Session session;
        QVERIFY(session.start());
        session.manager.write("logout\n");
        QString question = session.question();
        QVERIFY(!question.isEmpty());
        if (closeBox)
            run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), question});
        else
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(waitForLine(session.manager, session.report, QStringLiteral("shutdown-cancelled")));
        QVERIFY(session.report.contains(QStringLiteral("interact-done cancel=1")));
        QTest::qWait(1000);
        QCOMPARE(session.manager.state(), QProcess::Running);
        QVERIFY(windowsNamed(QStringLiteral("^Информация\\.\\.\\.$")).isEmpty());
        QVERIFY(!windowsNamed(QStringLiteral("^Редактор карт")).isEmpty());

        // The editor's own close box: the question again, answered No, ends it.
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), session.editor});
        question = session.question();
        QVERIFY(!question.isEmpty());
        xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY(waitFor([&] { return session.manager.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(session.manager.exitCode(), 0);
    }

    // The real program killed with SIGKILL at random moments, in a bounded
    // loop: each time it is started again, the recovery question (Enter:
    // Yes) brings back the level set as it stood after the last command it
    // completed, and editing goes on from there. Clicks on cells, "Добавить",
    // Ctrl+Z and Ctrl+Y, with a model of what each does.
    void recoveryAfterKill()
    {
        QTemporaryDir state;
        const QString folder = state.path() + QStringLiteral("/Varlush");
        // The test's own folder for this case, the main's again after it.
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        auto records = [&] { return QDir(folder).entryList({QStringLiteral("*.rec")}, QDir::Files, QDir::Name); };
        auto *random = QRandomGenerator::global();
        const quint32 seed = random->generate();
        QRandomGenerator pick(seed);
        qInfo("seed %u", seed);

        // The states the program went through, and where its undo stands.
        QList<varlush::LevelSet> states{varlush::LevelSet()};
        int at = 0;
        for (int round = 0; round < 6; ++round) {
            const QString where = QStringLiteral("round %1 (seed %2)").arg(round).arg(seed);
            // Left by the killed editor when it had something to recover.
            const QStringList before = records();
            QCOMPARE(before.size(), at == 0 ? 0 : 1);
            Program program;
            program.process.start(QStringLiteral(VARLUSH_EDITOR_PATH), QStringList());
            const QString editor = passAccessDialog();
            QVERIFY2(!editor.isEmpty(), qPrintable(where));
            if (!before.isEmpty()) {
                QStringList question;
                QVERIFY2(waitFor([&] {
                             return !(question = windowsNamed(QStringLiteral("^Информация\\.\\.\\.$"))).isEmpty();
                         }),
                         qPrintable(where));
                QTest::qWait(300);
                if (qEnvironmentVariableIsSet("VARLUSH_SCREENSHOT"))
                    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                   QDir::temp().filePath(QStringLiteral("varlush-recovery.png"))});
                xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), question.first()});
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                // The restored map is the new editor's record, the old one gone.
                QVERIFY2(waitFor([&] { return records().size() == 1 && records() != before; }), qPrintable(where));
                const varlush::RecoveryRecord restored = varlush::readRecoveryFile(
                    QFile::encodeName(folder + QLatin1Char('/') + records().first()).toStdString());
                QVERIFY2(restored.map.levels() == states[at],
                         qPrintable(where + QStringLiteral(": restored %1 levels, level %2; expected %3, %4")
                                                .arg(restored.map.levelCount())
                                                .arg(restored.map.level)
                                                .arg(states[at].LevelCount())
                                                .arg(states[at].Level())));
                // Undoing the restore goes back to the empty map.
                states = {varlush::LevelSet(), states[at]};
                at = 1;
            }
            const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), editor});
            const int menuBar = QRegularExpression(QStringLiteral("x(\\d+)")).match(geometry).captured(1).toInt() - 325;
            QVERIFY2(menuBar > 0 && menuBar < 60, qPrintable(geometry));
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editor});

            if (round == 5) {
                // A normal end leaves nothing to recover.
                run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), editor});
                QStringList question;
                QVERIFY(waitFor(
                    [&] { return !(question = windowsNamed(QStringLiteral("^Информация\\.\\.\\.$"))).isEmpty(); }));
                QTest::qWait(300);
                xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
                QVERIFY(program.process.waitForFinished(10000));
                QCOMPARE(records(), QStringList());
                break;
            }

            const int actions = 1 + int(pick.bounded(6));
            for (int i = 0; i < actions; ++i) {
                varlush::LevelSet next = states[at];
                bool changed = true;
                switch (pick.bounded(5)) {
                case 0:
                case 1: {
                    const int column = 1 + int(pick.bounded(7)), row = 1 + int(pick.bounded(6));
                    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor,
                             QString::number(50 * (column - 1) + 25), QString::number(menuBar + 50 * row),
                             QStringLiteral("click"), QStringLiteral("1")});
                    next.cycleCell(column, row);
                    break;
                }
                case 2:
                    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("180"),
                             QString::number(menuBar + 12), QStringLiteral("click"), QStringLiteral("1")});
                    changed = next.addLevel();
                    break;
                case 3:
                    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
                    changed = false;
                    at = qMax(0, at - 1);
                    break;
                default:
                    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+y")});
                    changed = false;
                    at = qMin(int(states.size()) - 1, at + 1);
                    break;
                }
                if (changed) {
                    states = states.mid(0, at + 1);
                    states << next;
                    at = int(states.size()) - 1;
                }
                QTest::qWait(60);
            }
            // The last command has been handled: killed at any moment after.
            QTest::qWait(150 + int(pick.bounded(300)));
            program.process.kill();
            QVERIFY(program.process.waitForFinished(5000));
            // Undone back to the empty map it started with: nothing to recover.
            if (at == 0)
                states = {varlush::LevelSet()};
        }
        qputenv("XDG_STATE_HOME", before);
    }
};

VARLUSH_GUI_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
