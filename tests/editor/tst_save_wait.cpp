// Saves that meet another program: a map it wrote since the editor read it is
// written over only on the user's word, and a map it holds locked is waited
// for with the window alive, a dialog after half a second, and a Cancel that
// leaves the file and the edits as they were.
#include "GuiTest.h"
#include "test_main.h"

#include "Unit1.h"
#include "mapfile.h"
#include "maps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QUndoStack>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace guitest;
using varlush::LevelSet;

class TestSaveWait : public QObject, private EditorInFolder {
    Q_OBJECT

    static bool clean() { return Form1->undoStack()->isClean(); }
    static QByteArray mapBytes(const LevelSet &map)
    {
        const std::vector<unsigned char> bytes = varlush::encodeMap(map);
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }

    // The map `name` with `map` in it, open in the editor and edited.
    QString openEdited(const QString &name, const LevelSet &map)
    {
        varlush::writeMap(map, path(name).toStdString());
        if (!Form1->OpenMap(path(name)))
            return QString();
        edit();
        return path(name);
    }

private slots:
    void init() { openEditor(); }
    void cleanup() { closeEditor(); }

    // Save asks before writing over another program's work, with the
    // question it always asked; No keeps both, Yes writes. The stamp the
    // save returns is the one kept: the next save asks nothing.
    void changedMapIsWrittenOverOnlyWhenTheUserSaysSo()
    {
        const QString map = openEdited(QStringLiteral("m.mp"), numberedMap(2, 1));
        QVERIFY(!map.isEmpty());
        varlush::writeMap(numberedMap(3, 5), map.toStdString());
        const QByteArray theirs = bytesOf(map);

        auto no = answerBox(QMessageBox::No);
        Form1->N3Click();
        QVERIFY(no->seen);
        QCOMPARE(no->text, QStringLiteral("Файл «%1» изменила другая программа после того, как редактор его открыл или "
                                          "сохранил.\n\nЗаписать карту поверх него?")
                               .arg(QDir::toNativeSeparators(map)));
        QCOMPARE(no->defaultButton, QMessageBox::No);
        QCOMPARE(bytesOf(map), theirs);
        QVERIFY(!clean());

        auto yes = answerBox(QMessageBox::Yes);
        Form1->N3Click();
        QVERIFY(yes->seen);
        QCOMPARE(bytesOf(map), mapBytes(Form1->levels()));
        QVERIFY(clean());

        edit();
        auto none = answerBox(QMessageBox::Yes);
        Form1->N3Click();
        QTest::qWait(50);
        QVERIFY(!none->seen);
        QVERIFY(clean());
    }

    // Another program holds the map locked (flock(1), as a save holds it):
    // the window goes on repainting, the dialog shows after half a second,
    // and its Cancel ends the save with the file untouched and the map still
    // unsaved. The longest pause of the event loop meanwhile is measured.
    void heldMapIsWaitedForAndCanBeCancelled()
    {
#ifdef Q_OS_WIN
        QSKIP("flock(1) is a POSIX tool");
#else
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            QSKIP("needs flock(1) from util-linux");
        const QString map = openEdited(QStringLiteral("held.mp"), numberedMap(2, 1));
        QVERIFY(!map.isEmpty());
        const QByteArray before = bytesOf(map);
        QProcess holder;
        // -o: the lock stays with flock itself, and goes when it is killed.
        holder.start(flock, {QStringLiteral("-o"), map, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        // Until the holder has it.
        const int probe = ::open(QFile::encodeName(map).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(probe >= 0);
        bool held = false;
        for (int i = 0; i < 500 && !held; ++i) {
            held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
            if (!held) {
                ::flock(probe, LOCK_UN);
                QTest::qWait(10);
            }
        }
        ::close(probe);
        QVERIFY(held);

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0, longest = 0, longestAt = 0, began = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - lastTick > longest) {
                longest = now - lastTick;
                longestAt = lastTick - began;
            }
            lastTick = now;
        });
        qint64 shownAt = -1;
        QString text, button, title;
        bool modal = false;
        auto shown = whenModal(
            [&](QWidget *w) {
                auto *dialog = qobject_cast<QProgressDialog *>(w);
                shownAt = clock.elapsed() - began;
                text = dialog->labelText();
                title = dialog->windowTitle();
                modal = dialog->isModal();
                QPushButton *cancel = dialog->findChild<QPushButton *>();
                button = cancel ? cancel->text() : QString();
                QTimer::singleShot(300, cancel, [cancel] { cancel->click(); });
            },
            [](QWidget *w) { return qobject_cast<QProgressDialog *>(w) != nullptr; });
        auto errors = answerBox(QMessageBox::Ok);

        tick.start();
        began = lastTick = clock.elapsed();
        Form1->N3Click();
        const qint64 took = clock.elapsed() - began;
        tick.stop();
        holder.kill();
        holder.waitForFinished();

        QVERIFY(*shown);
        QVERIFY2(shownAt >= 450 && shownAt < 1500, qPrintable(QString::number(shownAt)));
        QCOMPARE(text, QStringLiteral("Другая программа занимает файл «%1». Ждём…").arg(QDir::toNativeSeparators(map)));
        QCOMPARE(button, QStringLiteral("Отмена"));
        QCOMPARE(title, QGuiApplication::applicationDisplayName());
        QVERIFY(modal);
        QVERIFY2(took >= 750 && took < 5000, qPrintable(QString::number(took)));
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog *>(top));
        QTest::qWait(50);
        QVERIFY(!errors->seen);
        QCOMPARE(bytesOf(map), before);
        QVERIFY(!clean());
        qInfo("the event loop's longest pause while the save waited: %lld ms, from %lld ms on", longest, longestAt);
        // The writer tells the window every 50 ms (55 to 65 ms pauses on a
        // quiet machine, the longest as the dialog first shows). The bound
        // catches a window left without its event loop (a save once froze
        // for 30 s and more) yet holds on a machine loaded several times
        // over, where the dialog's first showing took 300 ms once.
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));

        // Let go of: the same Save writes, with nothing to ask.
        auto question = answerBox(QMessageBox::Yes);
        Form1->N3Click();
        QTest::qWait(50);
        QVERIFY(!question->seen);
        QVERIFY(clean());
        QCOMPARE(bytesOf(map), mapBytes(Form1->levels()));
#endif
    }
};

VARLUSH_GUI_TEST_MAIN(TestSaveWait)
#include "tst_save_wait.moc"
