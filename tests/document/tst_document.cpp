// The map being edited, without a window: what each command changes and
// says it changed, the check for another program's write before a save, and
// the recovery records that follow the document, the maps that Open and New
// replaced with unsaved edits among them.
#include "MapDocument.h"
#include "Recovery.h"
#include "mapfile.h"
#include "qtfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using varlush::LevelSet;
using varlush::RecoveryRecord;

namespace {

// Everything the document says, in order.
struct Notices : QObject {
    QStringList log;
    explicit Notices(MapDocument &d)
    {
        connect(&d, &MapDocument::changed, this, [this](const MapChange &change) { log << said(change); });
        connect(&d, &MapDocument::fileNameChanged, this, [this] { log << QStringLiteral("name"); });
        connect(&d, &MapDocument::cleanChanged, this,
                [this](bool clean) { log << (clean ? QStringLiteral("clean") : QStringLiteral("unsaved")); });
        connect(&d, &MapDocument::modified, this, [this] { log << QStringLiteral("modified"); });
    }
    QStringList take() { return std::exchange(log, {}); }

    static QString said(const MapChange &change)
    {
        QString cells;
        for (const CellAt &c : change.cells)
            cells += QStringLiteral(" %1:%2,%3").arg(c.level).arg(c.column).arg(c.row);
        switch (change.kind) {
        case MapChange::Kind::Cells: return QStringLiteral("cells") + cells;
        case MapChange::Kind::LevelShown: return QStringLiteral("shown %1 from %2").arg(change.level).arg(change.from);
        case MapChange::Kind::LevelsInserted: return QStringLiteral("inserted %1").arg(change.level);
        case MapChange::Kind::LevelsRemoved: return QStringLiteral("removed %1").arg(change.level);
        case MapChange::Kind::LevelsMoved: return QStringLiteral("moved to %1").arg(change.level);
        case MapChange::Kind::WholeMap: return QStringLiteral("whole") + cells;
        }
        return QString();
    }
};

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::string local(const QString &name)
{
    return QFile::encodeName(name).toStdString();
}

std::optional<RecoveryRecord> recordIn(const QString &file)
{
    try {
        return varlush::readRecoveryFile(local(file));
    } catch (const varlush::RecoveryError &) {
        return std::nullopt;
    }
}

// A document watched by a recovery keeper of its own, in a state folder of
// its own.
struct Watched {
    QTemporaryDir state;
    MapDocument d;
    RecoveryKeeper keeper;
    Watched()
    {
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        if (keeper.start())
            keeper.watch(d);
    }
    ~Watched() { qunsetenv("XDG_STATE_HOME"); }
};

} // namespace

class TestDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Each command changes the level set through one undo step and says what
    // it changed: the cells that changed, levels put in or taken out, another
    // level on screen; then one notice for the recovery record. Undo goes back
    // to the level of the step. Moves between levels are no steps, but change
    // the record.
    void commandsSayWhatChanged()
    {
        MapDocument d;
        Notices n(d);
        d.advanceCell(2, 3);
        QCOMPARE(n.take(), (QStringList{"cells 1:2,3", "unsaved", "modified"}));
        QCOMPARE(d.levels().Map(2, 3, 1), 1);
        d.addLevel();
        QCOMPARE(n.take(), (QStringList{"inserted 2", "modified"}));
        QCOMPARE(d.levels().LevelCount(), 2);
        QCOMPARE(d.levels().Level(), 2);
        d.advanceCell(7, 6);
        d.advanceCell(1, 1);
        n.take();
        d.previousLevel();
        QCOMPARE(n.take(), (QStringList{"shown 1 from 2", "modified"}));
        QCOMPARE(d.undoStack()->count(), 4);

        d.undo(); // the cell on level 2: shown again first
        QCOMPARE(n.take(), (QStringList{"shown 2 from 1", "cells 2:1,1", "modified"}));
        QCOMPARE(d.levels().Level(), 2);
        QCOMPARE(d.levels().Map(1, 1, 2), 0);
        d.redo(); // on the level on screen: only the cell
        QCOMPARE(n.take(), (QStringList{"cells 2:1,1", "modified"}));
        QCOMPARE(d.levels().Map(1, 1, 2), 1);

        d.clearLevel(); // the cells that held something
        QCOMPARE(n.take(), (QStringList{"cells 2:1,1 2:7,6", "modified"}));
        QCOMPARE(d.levels().Map(7, 6, 2), 0);
        d.undo();
        QCOMPARE(n.take(), (QStringList{"cells 2:1,1 2:7,6", "modified"}));
        QCOMPARE(d.levels().Map(7, 6, 2), 1);
        d.deleteLevel(); // the last level: the one before goes on screen
        QCOMPARE(n.take(), (QStringList{"removed 2", "modified"}));
        QCOMPARE(d.levels().LevelCount(), 1);
        QCOMPARE(d.levels().Level(), 1);
        d.undo();
        QCOMPARE(n.take(), (QStringList{"inserted 2", "modified"}));
        QCOMPARE(d.levels().Map(7, 6, 2), 1);
        while (d.undoStack()->canUndo())
            d.undo();
        QVERIFY(d.levels() == LevelSet());
        QVERIFY(d.isClean());
        QCOMPARE(n.log.count(QStringLiteral("modified")), 4);
        QCOMPARE(n.log.count(QStringLiteral("clean")), 1);
    }

    // Delete of a level in the middle: the level after it goes on screen, and
    // Undo puts the level back where it was, on screen.
    void deleteInTheMiddleShowsTheNext()
    {
        MapDocument d;
        d.addLevel();
        d.advanceCell(3, 3); // level 2
        d.addLevel();
        d.advanceCell(4, 4); // level 3
        d.previousLevel();
        Notices n(d);
        d.deleteLevel();
        QCOMPARE(n.take(), (QStringList{"removed 2", "modified"}));
        QCOMPARE(d.levels().LevelCount(), 2);
        QCOMPARE(d.levels().Level(), 2);
        QCOMPARE(d.levels().Map(4, 4, 2), 1);
        d.undo();
        QCOMPARE(n.take(), (QStringList{"inserted 2", "modified"}));
        QCOMPARE(d.levels().Level(), 2);
        QCOMPARE(d.levels().Map(3, 3, 2), 1);
        QCOMPARE(d.levels().Map(4, 4, 3), 1);
    }

    // Refused commands are no steps and say nothing.
    void refusedCommandsAreSilent()
    {
        MapDocument d;
        Notices n(d);
        d.deleteLevel(); // the only level
        LevelSet full;
        while (full.addLevel()) {}
        QCOMPARE(full.LevelCount(), varlush::MaxLevels);
        full.setMapFileName(local(path("full.mp")));
        d.open(full, {});
        n.take();
        d.addLevel();
        QCOMPARE(n.take(), QStringList());
        QCOMPARE(d.undoStack()->count(), 1); // the Open
        QVERIFY(d.isClean());
    }

    // Open and New: one step each, clean, one notice; the file name follows
    // through undo and redo.
    void openAndNewAreCleanSteps()
    {
        MapDocument d;
        Notices n(d);
        LevelSet read(3);
        read.setMapFileName(local(path("three.mp")));
        d.open(read, {});
        QCOMPARE(n.take(), (QStringList{"whole", "name", "modified"}));
        QVERIFY(d.isClean());
        QCOMPARE(d.levels().LevelCount(), 3);
        d.advanceCell(1, 1);
        d.newMap();
        QVERIFY(d.isClean());
        QVERIFY(d.levels() == LevelSet());
        n.take();
        d.undo();
        QCOMPARE(n.take(), (QStringList{"whole", "name", "unsaved", "modified"}));
        QCOMPARE(d.levels().MapFileName(), local(path("three.mp")));
        QCOMPARE(d.levels().Map(1, 1, 1), 1);
    }

    // A save with the check writes nothing over a file that another program
    // wrote since the document last read or wrote it; without the check it
    // writes. A file never known, or deleted since, is simply written.
    void saveChecksForOthers_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("refused");
        QTest::newRow("never known") << "unknown" << false;
        QTest::newRow("unchanged") << "" << false;
        QTest::newRow("rewritten") << "rewrite" << true;
        QTest::newRow("deleted") << "delete" << false;
    }

    void saveChecksForOthers()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, refused);
        const QString file = path(QStringLiteral("checked-%1.mp").arg(QTest::currentDataTag()));
        MapDocument d;
        if (meanwhile == QLatin1String("unknown")) {
            writeBytes(file, QByteArray(168, '\1'));
        } else {
            QCOMPARE(d.save(local(file), MapDocument::SaveMode::Keep), MapDocument::SaveResult::Saved);
            QCOMPARE(d.knownStamp(local(file)), varlush::stampOf(local(file)));
        }
        if (meanwhile == QLatin1String("rewrite"))
            writeBytes(file, QByteArray(336, '\2'));
        else if (meanwhile == QLatin1String("delete"))
            QVERIFY(QFile::remove(file));
        const QByteArray before = bytesOf(file);
        d.advanceCell(4, 4);
        Notices n(d);
        const auto result = d.save(local(file), MapDocument::SaveMode::Keep);
        if (refused) {
            QCOMPARE(result, MapDocument::SaveResult::ChangedByOthers);
            QCOMPARE(bytesOf(file), before);
            QVERIFY(!d.isClean());
            QCOMPARE(n.take(), QStringList());
            QCOMPARE(d.save(local(file), MapDocument::SaveMode::WriteOver), MapDocument::SaveResult::Saved);
        } else {
            QCOMPARE(result, MapDocument::SaveResult::Saved);
        }
        QVERIFY(d.isClean());
        QCOMPARE(varlush::readMap(local(file)).Map(4, 4, 1), 1);
        QCOMPARE(d.knownStamp(local(file)), varlush::stampOf(local(file)));
        QCOMPARE(d.levels().MapFileName(), local(file));
    }

    // Open reads its file and keeps the stamp it had: a Save after another
    // program wrote the file asks first. A file that cannot be read, or a
    // stream, changes nothing.
    void openReadsAndStampsItsFile()
    {
        const QString file = path(QStringLiteral("read.mp"));
        writeBytes(file, QByteArray(2 * 168, '\0'));
        MapDocument d;
        d.open(local(file));
        QCOMPARE(d.levels().LevelCount(), 2);
        QCOMPARE(d.levels().MapFileName(), local(file));
        QVERIFY(d.isClean());
        QCOMPARE(d.knownStamp(local(file)), varlush::stampOf(local(file)));
        writeBytes(file, QByteArray(3 * 168, '\0'));
        d.advanceCell(1, 1);
        QCOMPARE(d.save(local(file), MapDocument::SaveMode::Keep), MapDocument::SaveResult::ChangedByOthers);
        QCOMPARE(bytesOf(file).size(), 3 * 168);

        const int steps = d.undoStack()->count();
        QVERIFY_THROWS_EXCEPTION(varlush::MapError, d.open(local(path(QStringLiteral("missing.mp")))));
#ifndef Q_OS_WIN
        const QString fifo = path(QStringLiteral("pipe.mp"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(varlush::MapError, d.open(local(fifo)));
#endif
        QCOMPARE(d.undoStack()->count(), steps);
        QCOMPARE(d.levels().MapFileName(), local(file));
        QCOMPARE(d.levels().Map(1, 1, 1), 1);
    }

    // A failed save still names the map after the file chosen (a later Save
    // goes there), and leaves it unsaved.
    void failedSaveKeepsTheNameAndTheEdits()
    {
        MapDocument d;
        d.advanceCell(1, 1);
        const std::string bad = local(path("no-such-folder/x.mp"));
        QVERIFY_THROWS_EXCEPTION(varlush::MapError, d.save(bad, MapDocument::SaveMode::WriteOver));
        QCOMPARE(d.levels().MapFileName(), bad);
        QVERIFY(!d.isClean());
    }

    // The keeper writes the document's record after every change and removes
    // it once the map is saved; Undo past the save brings it back.
    void recoveryFollowsTheDocument()
    {
        Watched w;
        MapDocument &d = w.d;
        RecoveryKeeper &keeper = w.keeper;
        QVERIFY(keeper.started());
        QVERIFY(!recordIn(keeper.ownFile()));
        d.advanceCell(3, 2);
        QVERIFY(recordIn(keeper.ownFile()) && recordIn(keeper.ownFile())->map.levels() == d.levels());
        d.addLevel();
        d.previousLevel();
        QCOMPARE(recordIn(keeper.ownFile())->map.level, 1);
        QVERIFY(recordIn(keeper.ownFile())->map.levels() == d.levels());
        QCOMPARE(d.save(local(path("kept.mp")), MapDocument::SaveMode::Keep), MapDocument::SaveResult::Saved);
        QVERIFY(!QFile::exists(keeper.ownFile()));
        d.undo();
        const auto back = recordIn(keeper.ownFile());
        QVERIFY(back && back->map.levels() == d.levels());
        QCOMPARE(back->stamp, varlush::stampOf(local(path("kept.mp"))));
        keeper.finish();
        QCOMPARE(QDir(RecoveryKeeper::folder()).entryList(QDir::Files), QStringList());
    }

    // Open or New over unsaved edits: the replaced map stays recoverable as
    // long as Undo can bring it back, in a record of its own, and goes when it
    // is back on screen (the editor's own record has it then) or leaves the
    // history.
    void replacedUnsavedWorkStaysRecoverable()
    {
        Watched w;
        MapDocument &d = w.d;
        RecoveryKeeper &keeper = w.keeper;
        QVERIFY(keeper.started());
        QCOMPARE(d.save(local(path("first.mp")), MapDocument::SaveMode::Keep), MapDocument::SaveResult::Saved);
        d.advanceCell(1, 1);
        d.advanceCell(1, 1);
        const LevelSet edited = d.levels();

        LevelSet other(2);
        other.setMapFileName(local(path("other.mp")));
        d.open(other, {});
        QVERIFY(d.isClean());
        QVERIFY(!QFile::exists(keeper.ownFile()));
        QCOMPARE(keeper.replacedFiles().size(), 1);
        const QString replaced = keeper.replacedFiles().front();
        const auto kept = recordIn(replaced);
        QVERIFY(kept);
        QVERIFY(kept->map.levels() == edited);
        QCOMPARE(kept->map.mapFileName, local(path("first.mp")));
        QCOMPARE(kept->stamp, varlush::stampOf(local(path("first.mp"))));

        // Further work, a New over it, and a save of the new map: the first
        // map's edits are still only in the history.
        d.advanceCell(2, 2);
        d.newMap();
        QCOMPARE(keeper.replacedFiles().size(), 2);
        QCOMPARE(d.save(local(path("third.mp")), MapDocument::SaveMode::Keep), MapDocument::SaveResult::Saved);
        QCOMPARE(keeper.replacedFiles().size(), 2);
        QCOMPARE(keeper.replacedFiles().front(), replaced);

        // Back to the first map: its edits are the editor's own record again.
        d.undo();
        d.undo();
        d.undo();
        QVERIFY(d.levels() == edited);
        QCOMPARE(keeper.replacedFiles(), QStringList());
        QVERIFY(!QFile::exists(replaced));
        QVERIFY(recordIn(keeper.ownFile())->map.levels() == edited);
        d.redo();
        QCOMPARE(keeper.replacedFiles().size(), 1);

        // Undone and then replaced by a new step: the Open leaves the history.
        d.undo();
        d.advanceCell(5, 5);
        QCOMPARE(keeper.replacedFiles(), QStringList());
        QCOMPARE(QDir(RecoveryKeeper::folder()).entryList({"*.rec"}, QDir::Files),
                 QStringList{QFileInfo(keeper.ownFile()).fileName()});

        // Over a saved map, nothing is kept besides.
        QCOMPARE(d.save(local(path("first.mp")), MapDocument::SaveMode::Keep), MapDocument::SaveResult::Saved);
        d.open(other, {});
        QCOMPARE(keeper.replacedFiles(), QStringList());
        keeper.finish();
    }
};

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
