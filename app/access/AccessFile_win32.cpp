// The access word's file on Windows, through Qt's file classes. The file
// lives in the user's own profile (AppData), whose access list already
// keeps other users out, so "only its owner" needs nothing more there.
#include "AccessFile.h"

#include <QFile>
#include <QFileInfo>

namespace AccessFile {

Found follow(const QString &path, QString *target, QString *why)
{
    *target = path;
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.exists() ? Found::File : Found::Missing;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty()) {
        *why = QStringLiteral("%1 — ссылка, которая никуда не ведёт").arg(path);
        return Found::Refused;
    }
    if (!QFileInfo(real).isFile()) {
        *why = QStringLiteral("%1 — ссылка на %2, а это не обычный файл").arg(path, real);
        return Found::Refused;
    }
    // Whose the file is is not looked at: only the user or an administrator
    // can make a link in the user's profile, and the access list of the file
    // it leads to decides whether it may be written.
    *target = real;
    return Found::File;
}

Read readSmall(const QString &path, qint64 limit, QByteArray *data, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Read::Missing;
    if (!info.isFile())
        return Read::NotRegular;
    if (info.size() > limit)
        return Read::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return file.exists() ? Read::Failed : Read::Missing;
    }
    *data = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return Read::Failed;
    }
    return data->size() > limit ? Read::TooLarge : Read::Done;
}

bool makePrivate(const QString &path, bool *created, QString *why)
{
    *created = false;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *created = true;
        return true;
    }
    if (!QFileInfo(path).isFile()) {
        *why = QStringLiteral("%1 — не обычный файл; удалите его").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadWrite)) {
        *why = QStringLiteral("не удалось открыть %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void removeCreated(const QString &path)
{
    QFile::remove(path);
}

bool setAside(const QString &path, QString *aside, QString *why)
{
    for (int n = 0; n < 100; ++n) {
        const QString candidate = path + QStringLiteral(".unreadable") + (n ? QStringLiteral(".%1").arg(n) : QString());
        // QFile::rename never overwrites a file that is there.
        if (QFileInfo::exists(candidate))
            continue;
        QFile file(path);
        if (file.rename(candidate)) {
            *aside = candidate;
            return true;
        }
        *why = QStringLiteral("не удалось переименовать %1: %2").arg(path, file.errorString());
        return false;
    }
    *why = QStringLiteral("не удалось переименовать %1: все имена %1.unreadable.N заняты").arg(path);
    return false;
}

bool isPrivate(const QString &)
{
    return true; // the profile's access list (see above)
}

} // namespace AccessFile
