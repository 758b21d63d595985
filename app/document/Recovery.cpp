#include "Recovery.h"

#include "LocalPath.h"
#include "MapDocument.h"
#include "lockowner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <set>
#include <tuple>

namespace {

// A lock beside a record. A lock whose owner died (kill -9, a crash, a lost
// display) is taken over at once; a living owner's, never, however old it is
// (Qt's default would take a lock older than 30 s).
std::unique_ptr<QLockFile> lockOf(const QString &base)
{
    auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    // Qt takes a lock that names a living process of the editor's name for
    // alive; on Windows that may be a new editor given the dead one's id.
    if (!lock->tryLock(0) && (!varlush::removeAbandonedLock(toLocalPath(lock->fileName())) || !lock->tryLock(0)))
        return nullptr;
    return lock;
}

// The records in `dir`, newest first, as far as they can be listed within
// the first part of the scan's time; the rest are counted in `unlisted`.
// (QDir's own sort by time takes seconds for ten thousand files: it compares
// local date-times.)
QStringList newestFirst(const QDir &dir, const QElapsedTimer &clock, int *unlisted)
{
    std::vector<std::pair<qint64, QString>> found;
    QDirIterator it(dir.path(), {QStringLiteral("*.rec")}, QDir::Files | QDir::System | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (clock.elapsed() > RecoveryKeeper::ScanTimeMs / 2) {
            ++*unlisted;
            continue;
        }
        const QFileInfo info = it.fileInfo();
        found.emplace_back(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), info.fileName());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto &f : found)
        names << std::move(f.second);
    return names;
}

// Why the folder of the records could not be made, naming the folder, or the
// part of its path that stood in the way.
QString folderError(const QString &dir, int err)
{
    const QString shown = QDir::toNativeSeparators(dir);
    // The nearest part of the path that exists: a file where a folder should
    // be, or a folder that may not be written to.
    QString existing = dir;
    while (!existing.isEmpty() && !QFileInfo(existing).exists()) {
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            break;
        existing = up;
    }
    const QFileInfo in(existing);
    if (in.exists() && !in.isDir())
        return QStringLiteral("нельзя создать папку «%1»: «%2» — не папка, а файл")
            .arg(shown, QDir::toNativeSeparators(existing));
    if (err == EACCES || err == EPERM || err == EROFS)
        return QStringLiteral("нельзя создать папку «%1»: нет права записи в папку «%2»")
            .arg(shown, QDir::toNativeSeparators(existing));
    return QStringLiteral("нельзя создать папку «%1»: %2")
        .arg(shown, QString::fromUtf8(varlush::InOutError::fromErrno(err, toLocalPath(dir)).what()));
}

} // namespace

RecoveryKeeper::RecoveryKeeper() = default;

RecoveryKeeper::~RecoveryKeeper()
{
    QObject::disconnect(watching_);
}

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
    errno = 0;
    if (!QDir().mkpath(dir)) {
        const int err = errno ? errno : EACCES;
        startError_ = folderError(dir, err);
        return false;
    }
    // Only the user reads what they were editing.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = dir + QStringLiteral("/editor-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    lock_ = lockOf(base);
    if (!lock_) {
        startError_ = QStringLiteral("нельзя создать файл в папке «%1»").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    base_ = base;
    return true;
}

RecoveryKeeper::Scan RecoveryKeeper::scan()
{
    struct Found {
        Held held;
        varlush::RecoveryRecord record;
    };
    std::vector<Found> found;
    Scan result;
    const QDir dir(folder());
    result.asideFolder = dir.filePath(QStringLiteral("damaged"));
    bool asideFolderMade = false;
    // Newest first, and only for so long: any program of the user's can fill
    // the folder, and the editor must answer soon after the word all the same.
    QElapsedTimer clock;
    clock.start();
    const QStringList names = newestFirst(dir, clock, &result.unexamined);
    for (const QString &name : names) {
        const QString base = dir.filePath(name.chopped(4));
        if (base == base_)
            continue;
        if (clock.elapsed() > ScanTimeMs) {
            ++result.unexamined;
            continue;
        }
        const QString file = base + QStringLiteral(".rec");
        try {
            varlush::RecoveryRecord record = varlush::readRecoveryFile(toLocalPath(file));
            Held held{base, lockOf(base)};
            if (!held.lock)
                continue; // a living editor's
            found.push_back({std::move(held), std::move(record)});
        } catch (const varlush::RecoveryError &e) {
            // A living editor always holds a lock file beside its record (and
            // writes its record whole): without one, nobody's; with one, the
            // lock says whether its owner lives.
            Held held{base, nullptr};
            if (QFileInfo::exists(base + QStringLiteral(".lock"))) {
                held.lock = lockOf(base);
                if (!held.lock)
                    continue;
            }
            // Reported once, then set aside, never deleted: the next start
            // looks at the files it has not yet seen, and a good record behind
            // any number of bad ones is reached in a few starts.
            if (!asideFolderMade) {
                asideFolderMade = QDir().mkpath(result.asideFolder);
                if (asideFolderMade)
                    QFile::setPermissions(result.asideFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            const bool aside =
                asideFolderMade &&
                !varlush::moveRecoveryFileAside(toLocalPath(file), toLocalPath(result.asideFolder)).empty();
            if (aside)
                ++setAsideCount_;
            if (++result.unreadableCount <= NamedUnreadable)
                result.unreadable << QStringLiteral("%1: %2%3.")
                                         .arg(name, QString::fromUtf8(e.what()),
                                              aside ? QString() : QStringLiteral(" (оставлен на месте)"));
        }
    }
    removeStaleLocks(dir, clock);
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return std::tie(a.record.changedSeconds, a.record.changedNanoseconds) >
               std::tie(b.record.changedSeconds, b.record.changedNanoseconds);
    });
    offered_.clear();
    for (Found &f : found) {
        offered_.push_back(std::move(f.held));
        result.records.push_back(std::move(f.record));
    }
    return result;
}

void RecoveryKeeper::restoreFrom(std::size_t offered)
{
    restored_ = std::move(offered_.at(offered));
    offered_.clear();
}

void RecoveryKeeper::setAside(std::size_t offered)
{
    setAside_.push_back(std::move(offered_.at(offered)));
}

void RecoveryKeeper::leaveTheRest()
{
    // Let go (their locks with them) for the next start.
    offered_.clear();
}

void RecoveryKeeper::removeStaleLocks(const QDir &dir, const QElapsedTimer &clock)
{
    // An editor killed while its map was as its file holds it kept no record,
    // only its lock: taken over (its owner is dead) and let go, it is gone.
    // A living editor's lock is never taken.
    QDirIterator it(dir.path(), {QStringLiteral("*.lock")}, QDir::Files | QDir::System | QDir::Hidden);
    while (it.hasNext() && clock.elapsed() <= ScanTimeMs) {
        const QString base = it.next().chopped(5);
        if (base == base_ || QFileInfo::exists(base + QStringLiteral(".rec")))
            continue;
        if (std::unique_ptr<QLockFile> lock = lockOf(base)) {
            lock->unlock(); // removes the file
            ++staleLocksRemoved_;
        }
    }
}

bool RecoveryKeeper::write(const varlush::RecoveryRecord &record, const QString &file)
{
    try {
        varlush::writeRecoveryFile(record, toLocalPath(file));
    } catch (const varlush::MapError &e) {
        // A full disk, a folder taken away: the editor goes on as it would
        // without a record, and the next command tries again. The user hears
        // of it once, and again only after it worked in between.
        if (!failing_) {
            failing_ = true;
            if (onWriteFailed)
                onWriteFailed(file, QString::fromUtf8(e.what()));
        }
        return false;
    }
    failing_ = false;
    return true;
}

void RecoveryKeeper::keep(const varlush::RecoveryRecord *record)
{
    if (!lock_)
        return;
    if (record) {
        if (!write(*record, ownFile()))
            return;
        written_ = true;
    } else if (written_) {
        QFile::remove(ownFile());
        written_ = false;
    }
    // The restored map is in this editor's own record now (or saved).
    if (restored_) {
        remove(*restored_);
        restored_.reset();
    }
}

void RecoveryKeeper::watch(const MapDocument &document)
{
    QObject::disconnect(watching_);
    watching_ = QObject::connect(&document, &MapDocument::modified, [this, &document] {
        if (document.isClean()) {
            keep(nullptr);
        } else {
            const varlush::RecoveryRecord record = document.record();
            keep(&record);
        }
        keepReplaced(document);
    });
}

void RecoveryKeeper::keepReplaced(const MapDocument &document)
{
    if (!lock_)
        return;
    std::set<quint64> live;
    for (const MapDocument::Replaced &r : document.replacedUnsaved()) {
        live.insert(r.id);
        if (replaced_.count(r.id))
            continue; // written when it was replaced, and unchanged since
        Held held{base_ + QStringLiteral("-%1").arg(r.id), nullptr};
        held.lock = lockOf(held.base);
        if (!held.lock || !write(r.record, held.base + QStringLiteral(".rec")))
            continue; // tried again after the next command
        replaced_.emplace(r.id, std::move(held));
    }
    // Gone from the history, or brought back by Undo (then the editor's own
    // record has it).
    for (auto it = replaced_.begin(); it != replaced_.end();) {
        if (live.count(it->first)) {
            ++it;
        } else {
            remove(it->second);
            it = replaced_.erase(it);
        }
    }
}

QStringList RecoveryKeeper::replacedFiles() const
{
    QStringList files;
    for (const auto &r : replaced_)
        files << r.second.base + QStringLiteral(".rec");
    return files;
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
    for (auto &r : replaced_)
        remove(r.second);
    replaced_.clear();
    lock_.reset();
    written_ = false;
}
