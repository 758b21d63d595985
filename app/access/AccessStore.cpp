#include "AccessStore.h"

#include "AccessFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char group[] = "AccessWord";
const char recordKey[] = "record";

// The file holds the access word and a few settings; anything much larger
// is not ours, and reading it all would only make the dialog wait.
constexpr qint64 MaxFileBytes = 64 * 1024;

// The [AccessWord] group of an INI file as QSettings writes it: key to raw
// value; false when the file is not one this program can read back.
//
// Read by hand because QSettings cannot be trusted to say that a file is
// damaged: it keeps the files it has parsed for the life of the process and
// does not parse an unchanged one again, so a file it cannot parse reports
// its format error only to its first reader and looks empty (the built-in
// word) to every later one. Only what QSettings writes for this group is
// taken: plain keys, values plain or in double quotes and without escapes.
// Lines of other groups are not looked at, beyond their group's header.
bool readGroup(QByteArray data, QHash<QByteArray, QByteArray> *values)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    bool inGroup = false;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return false; // which group the next lines belong to is unknown
            inGroup = line == QByteArray("[") + group + ']';
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return false;
        const QByteArray key = line.left(equals).trimmed();
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.startsWith('"')) {
            if (value.size() < 2 || !value.endsWith('"'))
                return false;
            value = value.mid(1, value.size() - 2);
        }
        if (value.contains('"') || value.contains('\\') || values->contains(key))
            return false;
        values->insert(key, value);
    }
    return true;
}

enum class FileState { Missing, Readable, Unreadable, NotRegular, Failed };

// What stands at the settings file's name, and its group when it is readable.
FileState examine(const QString &path, QHash<QByteArray, QByteArray> *values, QString *why = nullptr)
{
    QByteArray data;
    switch (AccessFile::readSmall(path, MaxFileBytes, &data, why)) {
    case AccessFile::Read::Missing: return FileState::Missing;
    case AccessFile::Read::NotRegular: return FileState::NotRegular;
    case AccessFile::Read::TooLarge: return FileState::Unreadable;
    case AccessFile::Read::Failed: return FileState::Failed;
    case AccessFile::Read::Done: break;
    }
    return readGroup(data, values) ? FileState::Readable : FileState::Unreadable;
}

} // namespace

QString AccessStore::path()
{
    // Where QSettings() keeps the program's settings on this system.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".conf");
}

AccessStore::Entry AccessStore::load(AccessRecord *record)
{
    QHash<QByteArray, QByteArray> values;
    switch (examine(path(), &values)) {
    case FileState::Missing: return Entry::Missing;
    case FileState::Readable: break;
    default: return Entry::Damaged;
    }
    if (values.isEmpty())
        return Entry::Missing;
    // Keys of this group other than the record (the pre-release versions'
    // PBKDF2 entry, say) are no word this program can check.
    const QByteArray value = values.value(recordKey);
    if (values.size() != 1 || value.startsWith('@'))
        return Entry::Damaged;
    const auto parsed = AccessRecord::parse(QString::fromLatin1(value));
    if (!parsed)
        return Entry::Damaged;
    *record = *parsed;
    return Entry::Present;
}

AccessStore::Saved AccessStore::save(const AccessRecord &record)
{
    Saved saved;
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());

    QHash<QByteArray, QByteArray> values;
    QString why;
    switch (examine(file, &values, &why)) {
    case FileState::Missing:
    case FileState::Readable: break;
    case FileState::NotRegular: saved.why = QStringLiteral("%1 — не обычный файл; удалите его").arg(file); return saved;
    case FileState::Failed:
        saved.why = QStringLiteral("не удалось прочитать %1: %2; файл оставлен как был").arg(file, why);
        return saved;
    case FileState::Unreadable: {
        // Not the program's to destroy: put aside, whole, under a new name.
        QString aside;
        if (!AccessFile::setAside(file, &aside, &why)) {
            saved.why = QStringLiteral("%1 не читается как файл настроек, а отложить его не удалось (%2); "
                                       "файл оставлен как был")
                            .arg(file, why);
            return saved;
        }
        saved.note = QStringLiteral("прежний файл настроек не читался и сохранён как %1").arg(aside);
        break;
    }
    }
    // What became of the file, for a failure from here on.
    const auto failed = [&](const QString &what) {
        saved.why = saved.note.isEmpty() ? what : what + QStringLiteral("; ") + saved.note;
        saved.note.clear();
        return saved;
    };

    // Owner-only before QSettings writes it: QSettings writes through
    // QSaveFile, which gives a file it replaces the old file's permissions,
    // but a new one 0666 less the umask.
    bool created = false;
    if (!AccessFile::makePrivate(file, &created, &why))
        return failed(why + QStringLiteral("; файл оставлен как был"));
    {
        QSettings settings(file, QSettings::IniFormat);
        // A file put aside was looked at above; one QSettings cannot read now
        // (changed meanwhile) is not overwritten either.
        if (settings.status() != QSettings::NoError) {
            if (created)
                AccessFile::removeCreated(file);
            return failed(QStringLiteral("%1 не читается как файл настроек; файл оставлен как был").arg(file));
        }
        settings.beginGroup(QLatin1String(group));
        settings.remove(QString()); // whatever the group held before
        settings.setValue(QLatin1String(recordKey), record.format());
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            if (created)
                AccessFile::removeCreated(file);
            return failed(QStringLiteral("не удалось записать %1; файл оставлен как был").arg(file));
        }
    }
    // Read back as the dialog will read it.
    AccessRecord stored;
    if (load(&stored) != Entry::Present || stored.format() != record.format())
        return failed(QStringLiteral("%1 записан, но слово в нём не читается").arg(file));
    if (!AccessFile::isPrivate(file))
        return failed(QStringLiteral("%1 записан, но его могут читать другие").arg(file));
    saved.stored = true;
    return saved;
}
