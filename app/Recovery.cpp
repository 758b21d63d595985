#include "Recovery.h"

#include "FormCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <tuple>

namespace {

// A lock beside a record. A lock whose owner died (kill -9, a crash, a lost
// display) is taken over at once; a living owner's, never, however old it is
// (Qt's default would take a lock older than 30 s).
std::unique_ptr<QLockFile> lockOf(const QString &base)
{
    auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

QString shownName(const std::string &mapFileName)
{
    if (mapFileName.empty())
        return QStringLiteral("без имени");
    return QDir::toNativeSeparators(fromLocalPath(mapFileName));
}

} // namespace

RecoveryKeeper::RecoveryKeeper() = default;

RecoveryKeeper::~RecoveryKeeper() = default;

QString RecoveryKeeper::folder()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Varlush");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset, as freedesktop.org has it.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Varlush");
#endif
}

bool RecoveryKeeper::start()
{
    const QString dir = folder();
    if (!QDir().mkpath(dir))
        return false;
    // Only the user reads what they were editing.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = dir + QStringLiteral("/editor-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    lock_ = lockOf(base);
    if (!lock_)
        return false;
    base_ = base;
    return true;
}

std::optional<varlush::RecoveryRecord> RecoveryKeeper::offer(QWidget *parent)
{
    struct Found {
        Held held;
        varlush::RecoveryRecord record;
    };
    std::vector<Found> found;
    QStringList unreadable;
    const QDir dir(folder());
    for (const QString &name : dir.entryList({QStringLiteral("*.rec")}, QDir::Files | QDir::System | QDir::Hidden)) {
        const QString base = dir.filePath(name.chopped(4));
        if (base == base_)
            continue;
        Held held{base, lockOf(base)};
        if (!held.lock)
            continue; // a living editor's
        try {
            found.push_back({std::move(held), varlush::readRecoveryFile(toLocalPath(base + QStringLiteral(".rec")))});
        } catch (const varlush::RecoveryError &e) {
            unreadable << QStringLiteral("%1: %2.").arg(QDir::toNativeSeparators(base + QStringLiteral(".rec")),
                                                        QString::fromUtf8(e.what()));
        }
    }
    if (!unreadable.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Информация..."),
                        QStringLiteral("Эти файлы восстановления не подошли и оставлены на месте:\n") +
                            unreadable.join(QLatin1Char('\n')),
                        QMessageBox::Ok, parent);
        box.exec();
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return std::tie(a.record.changedSeconds, a.record.changedNanoseconds) >
               std::tie(b.record.changedSeconds, b.record.changedNanoseconds);
    });
    for (Found &f : found) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(f.record.changedSeconds);
        QuestionBox box(parent,
                        QStringLiteral("Редактор карт закрылся, не сохранив карту «%1».\n"
                                       "Последнее изменение: %2.\n\nВосстановить её?")
                            .arg(shownName(f.record.map.mapFileName),
                                 QLocale(QLocale::Russian).toString(when, QStringLiteral("d MMMM yyyy, HH:mm:ss"))),
                        QMessageBox::Yes);
        const int answer = box.exec();
        if (answer == QMessageBox::Yes) {
            restored_ = std::move(f.held);
            return std::move(f.record);
        }
        if (answer != QMessageBox::No)
            return std::nullopt; // asked later: this one and the rest stay for the next start
        setAside_.push_back(std::move(f.held));
    }
    return std::nullopt;
}

void RecoveryKeeper::keep(const varlush::RecoveryRecord *record)
{
    if (!lock_)
        return;
    try {
        if (record) {
            varlush::writeRecoveryFile(*record, toLocalPath(ownFile()));
            written_ = true;
        } else if (written_) {
            QFile::remove(ownFile());
            written_ = false;
        }
    } catch (const varlush::MapError &) {
        // A full disk: the editor goes on as it would without a record; the
        // next command tries again.
        return;
    }
    // The restored map is in this editor's own record now (or saved).
    if (restored_) {
        remove(*restored_);
        restored_.reset();
    }
}

void RecoveryKeeper::remove(Held &held)
{
    QFile::remove(held.base + QStringLiteral(".rec"));
    held.lock.reset(); // unlocking removes the lock file
}

void RecoveryKeeper::finish()
{
    if (!lock_)
        return;
    QFile::remove(ownFile());
    for (Held &held : setAside_)
        remove(held);
    setAside_.clear();
    if (restored_) {
        remove(*restored_);
        restored_.reset();
    }
    lock_.reset();
    written_ = false;
}
