#include "AccessFile.h"

#include "descriptor.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AccessFile {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

Found follow(const QString &path, QString *target, QString *why)
{
    *target = path;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        // Anything but nothing there (no way through a folder, say) is for
        // the reading to tell.
        return errno == ENOENT ? Found::Missing : Found::File;
    if (!S_ISLNK(st.st_mode))
        return Found::File;
    char real[PATH_MAX];
    if (::realpath(name.constData(), real) == nullptr) {
        *why = errno == ENOENT ? QStringLiteral("%1 — ссылка, которая никуда не ведёт").arg(path)
                               : QStringLiteral("%1 — ссылка, по которой не пройти: %2").arg(path, systemError(errno));
        return Found::Refused;
    }
    const QString to = QFile::decodeName(real);
    if (::stat(real, &st) != 0) {
        *why = QStringLiteral("%1 — ссылка на %2, которого не прочесть: %3").arg(path, to, systemError(errno));
        return Found::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 — ссылка на %2, а это не обычный файл").arg(path, to);
        return Found::Refused;
    }
    // Another user's file is not this user's settings, whatever it holds;
    // whoever planted the link may want it overwritten.
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 — ссылка на %2, файл другого пользователя").arg(path, to);
        return Found::Refused;
    }
    *target = to;
    return Found::File;
}

Read readSmall(const QString &path, qint64 limit, QByteArray *data, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return Read::Missing;
        if (why)
            *why = systemError(errno);
        return Read::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return Read::NotRegular;
    const varlush::Fd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Read::Missing;
        if (why)
            *why = systemError(errno);
        return Read::Failed;
    }
    // Looked at again once open: the name may have been given to something
    // else meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Read::NotRegular;
    if (st.st_size > limit)
        return Read::TooLarge;
    // A byte more than allowed, so that a file grown meanwhile is caught.
    data->resize(limit + 1);
    const ssize_t got = varlush::readFully(fd.get(), data->data(), std::size_t(data->size()));
    if (got < 0) {
        if (why)
            *why = systemError(errno);
        data->clear();
        return Read::Failed;
    }
    data->truncate(got);
    return got > limit ? Read::TooLarge : Read::Done;
}

bool makePrivate(const QString &path, bool *created, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    *created = false;
    // O_EXCL first, so that a file made here is known to be ours.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        *created = true;
    } else if (errno == EEXIST) {
        // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking.
        fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        *why = QStringLiteral("не удалось открыть %1: %2").arg(path, systemError(errno));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        *why = QStringLiteral("%1 — не обычный файл; удалите его").arg(path);
    // fchmod does not depend on the umask.
    if (ok && (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        ok = false;
        *why = QStringLiteral("не удалось закрыть %1 от других: %2").arg(path, systemError(errno));
    }
    ::close(fd);
    if (!ok && *created)
        removeCreated(path);
    return ok;
}

void removeCreated(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

bool setAside(const QString &path, QString *aside, QString *why)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < 100; ++n) {
        const QString candidate = path + QStringLiteral(".unreadable") + (n ? QStringLiteral(".%1").arg(n) : QString());
        const QByteArray to = QFile::encodeName(candidate);
        // A second name first: link fails on a name that is taken, where
        // rename would overwrite it; then the first name goes.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) != 0) {
                const int err = errno;
                ::unlink(to.constData());
                *why = QStringLiteral("не удалось переименовать %1: %2").arg(path, systemError(err));
                return false;
            }
            *aside = candidate;
            return true;
        }
        if (errno != EEXIST) {
            *why = QStringLiteral("не удалось переименовать %1: %2").arg(path, systemError(errno));
            return false;
        }
    }
    *why = QStringLiteral("не удалось переименовать %1: все имена %1.unreadable.N заняты").arg(path);
    return false;
}

bool isPrivate(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) == 0;
}

} // namespace AccessFile
