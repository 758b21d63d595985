// The recovery files of the editor: kept after each command, gone after a
// save and at a normal end, offered back newest first, never taken from a
// living editor, and never trusted or deleted when they are damaged, foreign,
// oversized, links or FIFOs: those are set aside. The kill -9 of the real program is in
// tests/desktop/tst_desktop.cpp.
#include "GuiTest.h"
#include "test_main.h"

#include "EditorSession.h"
#include "Recovery.h"
#include "Unit1.h"
#include "mapfile.h"
#include "maps.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUndoStack>

#include <sys/stat.h>
#include <unistd.h>

using namespace guitest;
using varlush::LevelSet;
using varlush::RecoveryRecord;

namespace {

RecoveryRecord recordOf(const LevelSet &levels, qint64 changed, const varlush::FileStamp &stamp = {})
{
    RecoveryRecord r;
    r.map = varlush::MapSnapshot::of(levels);
    r.stamp = stamp;
    r.changedSeconds = changed;
    return r;
}

// Answers the recovery questions as they come with `answers` (Yes, No, or
// Cancel for Escape), and collects their texts.
std::shared_ptr<QStringList> answerQuestions(QList<QMessageBox::StandardButton> answers)
{
    auto texts = std::make_shared<QStringList>();
    auto *poll = new QTimer(watchers());
    auto left = std::make_shared<QList<QMessageBox::StandardButton>>(answers);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        *texts << box->text();
        const QMessageBox::StandardButton answer = left->isEmpty() ? QMessageBox::Ok : left->takeFirst();
        if (answer == QMessageBox::Cancel)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QAbstractButton *b = box->button(answer))
            b->click();
        else
            box->reject();
    });
    poll->start(5);
    return texts;
}

} // namespace

class TestRecovery : public QObject, private EditorInFolder {
    Q_OBJECT

    QTemporaryDir state;

    static QString folder() { return RecoveryKeeper::folder(); }
    static QStringList files() { return QDir(folder()).entryList(QDir::Files | QDir::System, QDir::Name); }
    static QPushButton *button(const char *name) { return Form1->findChild<QPushButton *>(QLatin1String(name)); }

    // The record this editor keeps now, or none.
    static std::optional<RecoveryRecord> ownRecord()
    {
        try {
            return varlush::readRecoveryFile(
                QFile::encodeName(EditorSession::of(Form1)->recovery()->ownFile()).toStdString());
        } catch (const varlush::RecoveryError &) {
            return std::nullopt;
        }
    }

    // A record left by an editor that ended abnormally.
    void leave(const QString &name, const RecoveryRecord &record)
    {
        QDir().mkpath(folder());
        varlush::writeRecoveryFile(record, QFile::encodeName(folder() + QLatin1Char('/') + name).toStdString());
    }

private slots:
    void init()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        QDir(folder()).removeRecursively();
        openEditor();
    }

    void cleanup()
    {
        closeEditor();
        QDir(folder()).removeRecursively();
    }

    // Written after every command (moves between levels too), exactly the
    // level set; gone once saved, back when the map differs from its file
    // again, and gone with its lock at the normal end.
    void keptAfterEachCommandGoneWhenSafe()
    {
        EditorSession::of(Form1)->beginRecovery();
        QVERIFY(EditorSession::of(Form1)->recovery());
        QCOMPARE(QFileInfo(folder()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!ownRecord()); // nothing done, nothing to recover
        edit();
        QVERIFY(ownRecord() && ownRecord()->map.levels() == Form1->levels());
        button("Button6")->click();
        edit();
        button("Button4")->click();
        QVERIFY(ownRecord()->map.levels() == Form1->levels());
        QCOMPARE(ownRecord()->map.level, 1);
        QCOMPARE(QFileInfo(EditorSession::of(Form1)->recovery()->ownFile()).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner);

        QVERIFY(Form1->SaveMap(path("m.mp")));
        QVERIFY(!ownRecord());
        Form1->undoStep();
        QVERIFY(ownRecord() && ownRecord()->map.levels() == Form1->levels());
        QCOMPARE(ownRecord()->map.mapFileName, path("m.mp").toStdString());
        QCOMPARE(ownRecord()->stamp, varlush::stampOf(path("m.mp").toStdString()));
        Form1->redoStep(); // as saved again
        QVERIFY(!ownRecord());
        Form1->undoStep();

        answerBox(QMessageBox::No);
        Form1->N5Click();
        QVERIFY(!Form1->isVisible());
        QCOMPARE(files(), QStringList());
    }

    // Several records: newest first, each named (or "без имени") with its
    // time. No sets one aside until the normal end; Yes restores the level
    // set, the level on screen, the name and what the editor knew of the file.
    void offeredNewestFirst()
    {
        LevelSet older = numberedMap(5, 0);
        older.setLevel(4);
        older.setMapFileName(path("older.mp").toStdString());
        varlush::writeMap(older, older.MapFileName());
        const varlush::FileStamp stamp = varlush::stampOf(older.MapFileName());
        leave(QStringLiteral("a.rec"), recordOf(older, 1700000000, stamp));
        leave(QStringLiteral("b.rec"), recordOf(LevelSet(2), 1800000000));

        auto texts = answerQuestions({QMessageBox::No, QMessageBox::Yes});
        EditorSession::of(Form1)->beginRecovery();
        stopWatchers();
        QCOMPARE(texts->size(), 2);
        QVERIFY2(texts->at(0).contains(QStringLiteral("«без имени»")), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(0).contains(QStringLiteral("2027")), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(1).contains(QStringLiteral("«%1»").arg(path("older.mp"))), qPrintable(texts->at(1)));
        QVERIFY2(texts->at(1).contains(QStringLiteral("2023")), qPrintable(texts->at(1)));
        QVERIFY(Form1->levels() == older);
        QCOMPARE(Form1->levelIndicator(), QStringLiteral("4"));
        QCOMPARE(Form1->cell(1, 1)->shownIndex(), older.Map(1, 1, 4));
        // The restored record lives on as this editor's own; the one set
        // aside stays until the normal end.
        QVERIFY(!files().contains(QStringLiteral("a.rec")));
        QVERIFY(files().contains(QStringLiteral("b.rec")));
        QVERIFY(ownRecord() && ownRecord()->map.levels() == older);
        // The file is as the ended editor knew it: Save asks nothing.
        auto none = answerBox(QMessageBox::No);
        Form1->N3Click();
        QVERIFY(!none->seen);
        stopWatchers();
        Form1->undoStep(); // the restore: back to the empty map
        QVERIFY(Form1->levels() == LevelSet());

        answerBox(QMessageBox::No);
        Form1->N5Click();
        QCOMPARE(files(), QStringList());
    }

    // After a restore, a save asks when another program wrote the map after
    // the ended editor last read or wrote it.
    void restoredStampGuardsTheFile()
    {
        LevelSet map = numberedMap(2, 0);
        map.setMapFileName(path("m.mp").toStdString());
        varlush::writeMap(map, map.MapFileName());
        leave(QStringLiteral("a.rec"), recordOf(map, 1700000000, varlush::stampOf(map.MapFileName())));
        varlush::writeMap(LevelSet(3), map.MapFileName()); // someone else, later
        answerQuestions({QMessageBox::Yes});
        EditorSession::of(Form1)->beginRecovery();
        QVERIFY(Form1->levels() == map);
        stopWatchers();
        auto asked = answerBox(QMessageBox::No);
        Form1->N3Click();
        QVERIFY(asked->seen);
        QCOMPARE(bytesOf(path("m.mp")).size(), 3 * 168);
    }

    // Escape or the close box asks no more now: every record stays, for the
    // next start, also after a normal end.
    void escapeLeavesThemForLater()
    {
        leave(QStringLiteral("a.rec"), recordOf(LevelSet(2), 1700000000));
        leave(QStringLiteral("b.rec"), recordOf(LevelSet(3), 1800000000));
        auto texts = answerQuestions({QMessageBox::Cancel});
        EditorSession::of(Form1)->beginRecovery();
        stopWatchers();
        QCOMPARE(texts->size(), 1);
        QVERIFY(Form1->levels() == LevelSet());
        answerBox(QMessageBox::No);
        Form1->N5Click();
        QCOMPARE(files(), (QStringList{"a.rec", "b.rec"}));
    }

    // Two editors at once: neither is offered the other's record, and each
    // keeps its own.
    void aLivingEditorsRecordIsNeverTaken()
    {
        EditorSession::of(Form1)->beginRecovery();
        edit();
        const QString first = EditorSession::of(Form1)->recovery()->ownFile();
        QVERIFY(QFile::exists(first));
        const QByteArray before = bytesOf(first);

        TForm1 second;

        new EditorSession(&second);
        second.show();
        auto texts = answerQuestions({QMessageBox::Yes});
        EditorSession::of(&second)->beginRecovery();
        QVERIFY(EditorSession::of(&second)->recovery());
        QCOMPARE(texts->size(), 0);
        QVERIFY(second.levels() == LevelSet());
        second.MouseUp(second.cell(2, 2), Qt::LeftButton, {}, 1, 1);
        QVERIFY(EditorSession::of(&second)->recovery()->ownFile() != first);
        QVERIFY(QFile::exists(EditorSession::of(&second)->recovery()->ownFile()));
        QCOMPARE(bytesOf(first), before);
        // A record whose lock a living process holds (this one, here) is
        // not offered either, however old the lock.
        leave(QStringLiteral("held.rec"), recordOf(LevelSet(4), 1700000000));
        QLockFile held(folder() + QStringLiteral("/held.lock"));
        QVERIFY(held.tryLock(0));
        TForm1 third;
        new EditorSession(&third);
        EditorSession::of(&third)->beginRecovery();
        QCOMPARE(texts->size(), 0);
        QVERIFY(files().contains(QStringLiteral("held.rec")));
    }

    // Records that cannot be trusted: one message names them and the folder
    // they are moved into, nothing is restored, and each is there unchanged
    // (a link still a link, a FIFO still a FIFO); the good one stays. The
    // next start names none of them again.
    void untrustedRecordsAreNamedAndSetAside()
    {
        const QString dir = folder();
        const QString aside = dir + QStringLiteral("/damaged");
        QDir().mkpath(dir);
        leave(QStringLiteral("good.rec"), recordOf(LevelSet(2), 1700000000));
        QByteArray cut = bytesOf(dir + QStringLiteral("/good.rec"));
        cut.chop(10);
        QFile f(dir + QStringLiteral("/cut.rec"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(cut) == cut.size());
        f.close();
        QFile big(dir + QStringLiteral("/big.rec"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write(QByteArray(70000, '7')) == 70000);
        big.close();
        QVERIFY(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo.rec")).constData(), 0600) == 0);
        QVERIFY(QFile::link(dir + QStringLiteral("/good.rec"), dir + QStringLiteral("/link.rec")));
        leave(QStringLiteral("theirs.rec"), recordOf(LevelSet(3), 1900000000));
        QVERIFY(::chown(QFile::encodeName(dir + QStringLiteral("/theirs.rec")).constData(), 65534, 65534) == 0);
        // A name already taken in the folder they go to is not replaced.
        QDir().mkpath(aside);
        QFile earlier(aside + QStringLiteral("/cut.rec"));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
        earlier.close();
        auto describe = [](const QString &path) {
            const QFileInfo info(path);
            return QStringLiteral("%1 %2")
                .arg(info.isSymLink() ? QStringLiteral("link") : QString::number(info.size()))
                .arg(info.ownerId());
        };
        QMap<QString, QString> listing;
        for (const char *name : {"cut.rec", "big.rec", "fifo.rec", "link.rec", "theirs.rec"})
            listing[QLatin1String(name)] = describe(dir + QLatin1Char('/') + QLatin1String(name));

        auto texts = answerQuestions({QMessageBox::Ok, QMessageBox::Cancel});
        EditorSession::of(Form1)->beginRecovery();
        stopWatchers();
        QCOMPARE(texts->size(), 2); // the message, then the good one's question
        for (const char *name : {"cut.rec", "big.rec", "fifo.rec", "link.rec", "theirs.rec"})
            QVERIFY2(texts->at(0).contains(QLatin1String(name)), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(0).contains(QStringLiteral("повреждён")), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(0).contains(QStringLiteral("другому пользователю")), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(0).contains(QStringLiteral("«%1»").arg(aside)), qPrintable(texts->at(0)));
        QVERIFY(!texts->at(0).contains(QStringLiteral("good.rec:")));
        QVERIFY(Form1->levels() == LevelSet());
        QCOMPARE(EditorSession::of(Form1)->recovery()->setAsideCount(), 5);
        for (auto it = listing.cbegin(); it != listing.cend(); ++it) {
            QVERIFY2(!QFileInfo(dir + QLatin1Char('/') + it.key()).exists() &&
                         !QFileInfo(dir + QLatin1Char('/') + it.key()).isSymLink(),
                     qPrintable(it.key()));
            const QString moved = aside + QLatin1Char('/') + it.key() +
                                  (it.key() == QLatin1String("cut.rec") ? QStringLiteral(".1") : QString());
            QCOMPARE(describe(moved), it.value());
        }
        QVERIFY(QFileInfo(aside + QStringLiteral("/fifo.rec")).isFile() == false);
        QCOMPARE(bytesOf(aside + QStringLiteral("/cut.rec")), QByteArray("earlier"));
        QCOMPARE(bytesOf(aside + QStringLiteral("/cut.rec.1")), cut);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/good.rec")));

        // The next start: only the good record, which Escape left for it.
        EditorSession::of(Form1)->recovery()->finish();
        TForm1 next;
        new EditorSession(&next);
        auto again = answerQuestions({QMessageBox::No});
        EditorSession::of(&next)->beginRecovery();
        stopWatchers();
        QCOMPARE(again->size(), 1);
        QVERIFY2(again->at(0).contains(QStringLiteral("Восстановить")), qPrintable(again->at(0)));
        EditorSession::of(&next)->recovery()->finish();
    }

    // Lock files that killed editors left without a record (their map was
    // saved) go at the next start; a living editor's stays.
    void locksOfDeadEditorsWithoutRecordsGo()
    {
        QDir().mkpath(folder());
        // A dead editor's lock, as QLockFile writes it: a process id that no
        // process has now.
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        for (const char *name : {"editor-dead-1.lock", "editor-dead-2-7.lock"}) {
            QFile lock(folder() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(deadPid) + "\nvarlush-editor\n" + QSysInfo::machineHostName().toUtf8() +
                       "\n");
        }
        QLockFile living(folder() + QStringLiteral("/editor-living.lock"));
        QVERIFY(living.tryLock(0));
        EditorSession::of(Form1)->beginRecovery();
        QVERIFY(EditorSession::of(Form1)->recovery());
        QCOMPARE(EditorSession::of(Form1)->recovery()->staleLocksRemoved(), 2);
        QStringList locks = QDir(folder()).entryList({QStringLiteral("*.lock")}, QDir::Files);
        locks.removeAll(QFileInfo(EditorSession::of(Form1)->recovery()->ownFile()).completeBaseName() +
                        QStringLiteral(".lock"));
        QCOMPARE(locks, QStringList{QStringLiteral("editor-living.lock")});
    }

    // Open over unsaved edits: a crash now still leaves them, and the next
    // start names the map they belong to.
    void openOverUnsavedEditsIsOfferedAfterACrash()
    {
        EditorSession::of(Form1)->beginRecovery();
        QVERIFY(Form1->SaveMap(path("mine.mp")));
        edit();
        const LevelSet edited = Form1->levels();
        varlush::writeMap(LevelSet(3), path("theirs.mp").toStdString());
        QVERIFY(Form1->OpenMap(path("theirs.mp")));
        QCOMPARE(EditorSession::of(Form1)->recovery()->replacedFiles().size(), 1);
        // What a crash leaves behind, as a next start finds it (this editor's
        // files are locked while it lives).
        QVERIFY(QFile::copy(EditorSession::of(Form1)->recovery()->replacedFiles().front(),
                            folder() + QStringLiteral("/crashed.rec")));

        TForm1 next;

        new EditorSession(&next);
        next.show();
        auto texts = answerQuestions({QMessageBox::Yes});
        EditorSession::of(&next)->beginRecovery();
        stopWatchers();
        QCOMPARE(texts->size(), 1);
        QVERIFY2(texts->at(0).contains(QStringLiteral("«%1»").arg(path("mine.mp"))), qPrintable(texts->at(0)));
        QVERIFY(next.levels() == edited);
        EditorSession::of(&next)->recovery()->finish();
    }

    // A folder full of damaged records (any program can leave them): the
    // editor answers soon, in one box of ordinary size that counts them and
    // names their folder, and sets aside every one it looked at, so that a
    // good record behind them all is offered within a few starts.
    void thousandsOfDamagedRecordsAreBounded()
    {
        QDir().mkpath(folder());
        leave(QStringLiteral("good.rec"), recordOf(LevelSet(4), 1700000000));
        {
            QFile good(folder() + QStringLiteral("/good.rec"));
            QVERIFY(good.open(QIODevice::ReadWrite));
            QVERIFY(good.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        const int count = 10000;
        for (int i = 0; i < count; ++i) {
            QFile f(folder() + QStringLiteral("/junk-%1.rec").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a record\n") > 0);
        }
        auto junkLeft = [&] { return QDir(folder()).entryList({QStringLiteral("junk-*.rec")}, QDir::Files).size(); };
        int starts = 0;
        bool offered = false;
        while (!offered && starts < 50) {
            ++starts;
            const qsizetype before = junkLeft();
            QElapsedTimer clock;
            clock.start();
            qint64 shownAfter = -1;
            int boxHeight = 0;
            QString text;
            bool offeredNow = false;
            TForm1 editor;
            new EditorSession(&editor);
            auto *poll = new QTimer(watchers());
            connect(poll, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || box->property("answered").toBool())
                    return;
                box->setProperty("answered", true);
                if (box->text().contains(QStringLiteral("Восстановить"))) {
                    offered = offeredNow = true;
                    box->button(QMessageBox::No)->click();
                    return;
                }
                shownAfter = clock.elapsed();
                text = box->text();
                boxHeight = box->height();
                box->button(QMessageBox::Ok)->click();
            });
            poll->start(5);
            EditorSession::of(&editor)->beginRecovery();
            stopWatchers();
            const qsizetype after = junkLeft();
            qInfo("start %d: the box showed after %lld ms; %lld damaged records set aside, %lld left", starts,
                  shownAfter, qlonglong(before - after), qlonglong(after));
            if (before > 0) {
                QVERIFY(shownAfter >= 0);
                QVERIFY2(shownAfter < 1000, qPrintable(QString::number(shownAfter)));
                QVERIFY2(boxHeight < 600, qPrintable(QString::number(boxHeight)));
                QVERIFY2(text.count(QLatin1Char('\n')) < 20, qPrintable(text));
                // Each start gets on: what it looked at is not looked at again.
                QVERIFY2(after < before, qPrintable(text));
                QCOMPARE(QDir(folder() + QStringLiteral("/damaged"))
                             .entryList({QStringLiteral("junk-*.rec")}, QDir::Files)
                             .size(),
                         count - after);
                // All counted: those read and found damaged, and those left unread.
                const QRegularExpression number(QStringLiteral("(\\d+)"));
                int counted = 0;
                for (const QString &line : text.split(QLatin1Char('\n')))
                    if (line.contains(QStringLiteral("всего")) || line.contains(QStringLiteral("не просмотрены")))
                        counted += number
                                       .match(line.mid(line.indexOf(QStringLiteral("всего")) >= 0
                                                           ? line.indexOf(QStringLiteral("всего"))
                                                           : 0))
                                       .captured(1)
                                       .toInt();
                // The good record too, when it was not reached.
                if (before > RecoveryKeeper::NamedUnreadable)
                    QCOMPARE(counted, int(before) + (offeredNow ? 0 : 1));
            }
            EditorSession::of(&editor)->recovery()->finish();
        }
        qInfo("the good record was offered at start %d", starts);
        QVERIFY(offered);
        QVERIFY2(starts <= 10, qPrintable(QString::number(starts)));
        QCOMPARE(junkLeft(), 0);
    }

    // Where no record can be kept, the user is told what is not protected
    // and why: at the start, or once when writing fails, and again only after
    // it worked in between.
    void aFolderThatTakesNoRecordIsReported_data()
    {
        QTest::addColumn<QString>("layout"); // what stands in the way, under a folder of the test's
        QTest::addColumn<QString>("named");  // the part of the path the message must name, relative to it
        QTest::newRow("a file where the folder goes") << "file:state"
                                                      << "state";
        QTest::newRow("a file where a parent goes") << "file:a"
                                                    << "a";
        QTest::newRow("an unwritable parent") << "readonly:state"
                                              << "state";
    }

    void aFolderThatTakesNoRecordIsReported()
    {
        QFETCH(QString, layout);
        QFETCH(QString, named);
        const QString kind = layout.section(QLatin1Char(':'), 0, 0), name = layout.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("readonly") && ::geteuid() == 0) {
            // Root writes anywhere: this case runs again as an ordinary account.
            QTemporaryDir place;
            QVERIFY(QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                            QFile::ReadOther | QFile::ExeOther));
            const QString self = place.filePath(QStringLiteral("tst_recovery"));
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
            const QString home = place.filePath(QStringLiteral("home"));
            QVERIFY(QDir().mkpath(home));
            QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("TMPDIR"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(
                QStringLiteral("setpriv"),
                {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"), QStringLiteral("65534"),
                 QStringLiteral("--clear-groups"), self,
                 QStringLiteral("aFolderThatTakesNoRecordIsReported:") + QString::fromUtf8(QTest::currentDataTag())});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            QVERIFY2(output.contains("PASS   : TestRecovery::aFolderThatTakesNoRecordIsReported"), output.constData());
            return;
        }
        QTemporaryDir other;
        const QString inTheWay = other.filePath(name);
        if (kind == QLatin1String("file")) {
            QFile f(inTheWay);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
        } else {
            QVERIFY(QDir().mkpath(inTheWay));
            QVERIFY(QFile::setPermissions(inTheWay, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString stateHome = kind == QLatin1String("file") && name == QLatin1String("a")
                                      ? other.filePath(QStringLiteral("a/b/state"))
                                      : other.filePath(QStringLiteral("state"));
        qputenv("XDG_STATE_HOME", stateHome.toLocal8Bit());
        auto seen = answerBox(QMessageBox::Ok);
        EditorSession::of(Form1)->beginRecovery();
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        QFile::setPermissions(inTheWay, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(seen->seen);
        QVERIFY2(seen->text.contains(QStringLiteral("не защищены")), qPrintable(seen->text));
        // The folder that could not be made, and what stood in the way.
        QVERIFY2(seen->text.contains(QStringLiteral("«%1»").arg(stateHome + QStringLiteral("/Varlush"))),
                 qPrintable(seen->text));
        QVERIFY2(seen->text.contains(QStringLiteral("«%1»").arg(other.filePath(named))), qPrintable(seen->text));
        QVERIFY2(!seen->text.contains(QStringLiteral("I/O error")) &&
                     !seen->text.contains(QStringLiteral("File access")),
                 qPrintable(seen->text));
        QVERIFY(!EditorSession::of(Form1)->recovery());
    }

    void aRecordThatCannotBeWrittenIsReportedOnce()
    {
        EditorSession::of(Form1)->beginRecovery();
        QVERIFY(EditorSession::of(Form1)->recovery());
        auto *poll = new QTimer(watchers());
        auto texts = countBoxes(poll);
        const QString away = folder() + QStringLiteral(".away");
        const auto breakFolder = [&] {
            QVERIFY(QDir().rename(folder(), away));
            QFile blocker(folder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        };
        const auto mendFolder = [&] {
            QVERIFY(QFile::remove(folder()));
            QVERIFY(QDir().rename(away, folder()));
        };
        breakFolder();
        edit();
        QTRY_COMPARE(texts->size(), 1);
        QVERIFY2(texts->at(0).contains(QStringLiteral("не защищены")), qPrintable(texts->at(0)));
        QVERIFY2(texts->at(0).contains(QStringLiteral("файл восстановления")), qPrintable(texts->at(0)));
        edit();
        edit();
        QTest::qWait(50);
        QCOMPARE(texts->size(), 1);
        mendFolder();
        edit();
        QVERIFY(ownRecord() && ownRecord()->map.levels() == Form1->levels());
        breakFolder();
        edit();
        QTRY_COMPARE(texts->size(), 2);
        mendFolder();
        stopWatchers();
    }
};

VARLUSH_GUI_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
