// Whose recovery record is it: on Windows an editor started after a crash is
// often given the dead editor's process id, and a lock file that names a
// living process of the editor's name must still count as abandoned when
// nobody holds it. A lock that a living program holds is never taken, in this
// process or in another one.
//   tst_recovery_lock [-platform minimal:enable_fonts]   the suite
//   tst_recovery_lock --hold LOCK                          holds LOCK until its input ends
#include "Recovery.h"
#include "RecoveryPrompt.h"
#include "levelset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

using varlush::LevelSet;
using varlush::RecoveryRecord;

// Whose id the lock names, and who holds it.
enum class Names { ThisProcess, Twin };
enum class HeldBy { Nobody, ThisProcess, Twin };
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(HeldBy)

namespace {

QString folder()
{
    return RecoveryKeeper::folder();
}

// The bytes QLockFile writes for a lock that this process takes: its id,
// program name, host and boot, as an editor given this id would have left.
QByteArray lockTextOfThisProcess()
{
    QTemporaryDir dir;
    QLockFile lock(dir.filePath(QStringLiteral("model.lock")));
    if (!lock.tryLock(0))
        return {};
    QFile file(dir.filePath(QStringLiteral("model.lock")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same bytes with another process's id in the first line.
QByteArray withId(QByteArray text, qint64 pid)
{
    const qsizetype end = text.indexOf('\n');
    return text.replace(0, end, QByteArray::number(pid));
}

} // namespace

class TestRecoveryLock : public QObject {
    Q_OBJECT

    // This very program, running beside the suite: a second process of the
    // same name, whose id a lock may name.
    std::unique_ptr<QProcess> startTwin(const QString &hold)
    {
        auto twin = std::make_unique<QProcess>();
        twin->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), hold});
        if (!twin->waitForStarted(30000) || !twin->waitForReadyRead(30000) || !twin->readLine().startsWith("held"))
            return nullptr;
        return twin;
    }

    static void stop(QProcess *twin)
    {
        if (!twin)
            return;
        twin->closeWriteChannel();
        if (!twin->waitForFinished(30000))
            twin->kill();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(!lockTextOfThisProcess().isEmpty());
    }

    void init() { QVERIFY(QDir(folder()).removeRecursively()); }

    void judgedByItsHolderNotItsId_data()
    {
        QTest::addColumn<Names>("names");
        QTest::addColumn<HeldBy>("heldBy");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<bool>("abandoned");
        for (const bool record : {true, false}) {
            const char *what = record ? "record" : "lock alone";
            QTest::addRow("%s naming this process, held by nobody", what)
                << Names::ThisProcess << HeldBy::Nobody << record << true;
            QTest::addRow("%s naming a running twin, held by nobody", what)
                << Names::Twin << HeldBy::Nobody << record << true;
            QTest::addRow("%s held by this process", what)
                << Names::ThisProcess << HeldBy::ThisProcess << record << false;
            QTest::addRow("%s held by a running twin", what) << Names::Twin << HeldBy::Twin << record << false;
        }
    }

    void judgedByItsHolderNotItsId()
    {
        QFETCH(Names, names);
        QFETCH(HeldBy, heldBy);
        QFETCH(bool, withRecord);
        QFETCH(bool, abandoned);
        QVERIFY(QDir().mkpath(folder()));
        const QString base = folder() + QStringLiteral("/editor-1234-0badf00d");
        const QString lockName = base + QStringLiteral(".lock");

        std::unique_ptr<QProcess> twin;
        if (names == Names::Twin || heldBy == HeldBy::Twin) {
            twin = startTwin(heldBy == HeldBy::Twin ? lockName : QString());
            QVERIFY(twin);
        }
        QLockFile here(lockName);
        if (heldBy == HeldBy::ThisProcess) {
            QVERIFY(here.tryLock(0));
        } else if (heldBy == HeldBy::Nobody) {
            QFile lock(lockName);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            const QByteArray own = lockTextOfThisProcess();
            QVERIFY(lock.write(names == Names::Twin ? withId(own, twin->processId()) : own) > 0);
        }
        const QByteArray lockText = [&] {
            QFile lock(lockName);
            return lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray();
        }();
        // The lock names a process that is alive and runs this program.
        QCOMPARE(lockText.left(lockText.indexOf('\n')),
                 QByteArray::number(names == Names::Twin ? twin->processId() : QCoreApplication::applicationPid()));

        RecoveryRecord left;
        left.map = varlush::MapSnapshot::of(LevelSet(3));
        left.changedSeconds = 1700000000;
        if (withRecord)
            varlush::writeRecoveryFile(left, QDir::toNativeSeparators(base + QStringLiteral(".rec")).toStdString());

        QStringList asked;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            asked << box->text();
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->reject();
        });
        answer.start(5);

        RecoveryKeeper keeper;
        QVERIFY(keeper.start());
        const std::optional<RecoveryRecord> restored = offerRecovery(keeper, nullptr);
        answer.stop();
        keeper.finish();
        const bool lockLeft = QFile::exists(lockName); // before the twin ends and lets go of its own
        stop(twin.get());

        if (withRecord) {
            QCOMPARE(asked.size(), abandoned ? 1 : 0);
            QCOMPARE(restored.has_value(), abandoned);
            if (abandoned)
                QVERIFY(*restored == left);
        } else {
            QCOMPARE(keeper.staleLocksRemoved(), abandoned ? 1 : 0);
            QCOMPARE(lockLeft, !abandoned);
        }
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        // The twin: holds the lock it is given, if any, until its input ends.
        QCoreApplication app(argc, argv);
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        if (argv[2][0] && !lock.tryLock(0))
            return 1;
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {}
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestRecoveryLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery_lock.moc"
