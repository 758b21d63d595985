#include "AccessStore.h"

#include "AccessFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

const char group[] = "AccessWord";
const char recordKey[] = "record";

// The file holds the access word and a few settings; anything much larger
// is not ours, and reading it all would only make the dialog wait.
constexpr qint64 MaxFileBytes = 64 * 1024;

// Whether `name` (a key, or a group's name between brackets) is written as
// QSettings writes names: letters, digits, '_', '-', '.', '\\' for '/', and
// '%' before the code of any other character.
bool isWrittenName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == '\\' || c == '%'))
            return false;
    return true;
}

// Whether `data` is text QSettings could have written: UTF-8 without control
// characters but tabs and line ends.
bool isSettingsText(const QByteArray &data)
{
    for (const char c : data)
        if ((uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '\x7f')
            return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    return !utf8.hasError();
}

// The [AccessWord] group of an INI file as QSettings writes it: key to raw
// value; false when the file is not one this program can read back, and so
// is not its settings file: text that is not UTF-8, a line that is neither a
// group's name in brackets nor KEY=VALUE, a name QSettings would not write.
// Such a file is never handed to QSettings to be written: QSettings writes
// back only what it understood, and the rest of the file would be lost.
//
// Read by hand because QSettings cannot be trusted to say that a file is
// damaged: it keeps the files it has parsed for the life of the process and
// does not parse an unchanged one again, so a file it cannot parse reports
// its format error only to its first reader and looks empty (the built-in
// word) to every later one; and it takes a line of plain text for a key.
// In this group only what QSettings writes is taken: values plain or in
// double quotes and without escapes. The values of other groups are not
// looked at, beyond their being text.
bool readGroup(QByteArray data, QHash<QByteArray, QByteArray> *values)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    if (!isSettingsText(data))
        return false;
    bool inGroup = false;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || !isWrittenName(line.mid(1, line.size() - 2)))
                return false; // which group the next lines belong to is unknown
            inGroup = line == QByteArray("[") + group + ']';
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0 || !isWrittenName(line.left(equals).trimmed()))
            return false;
        if (!inGroup)
            continue;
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

enum class FileState { Missing, Readable, Unreadable, NotRegular, Failed, Refused };

// What stands at the settings file's name `path`: the file's own name, links
// followed, in `target` (see AccessFile::follow), its bytes in `data` and its
// group in `values` when it is readable.
FileState examine(const QString &path, QString *target, QByteArray *data, QHash<QByteArray, QByteArray> *values,
                  QString *why)
{
    switch (AccessFile::follow(path, target, why)) {
    case AccessFile::Found::Missing: return FileState::Missing;
    case AccessFile::Found::Refused: return FileState::Refused;
    case AccessFile::Found::File: break;
    }
    switch (AccessFile::readSmall(*target, MaxFileBytes, data, why)) {
    case AccessFile::Read::Missing: return FileState::Missing;
    case AccessFile::Read::NotRegular: return FileState::NotRegular;
    case AccessFile::Read::TooLarge: return FileState::Unreadable;
    case AccessFile::Read::Failed: return FileState::Failed;
    case AccessFile::Read::Done: break;
    }
    return readGroup(*data, values) ? FileState::Readable : FileState::Unreadable;
}

// The bytes at `path` now, or a null array when it cannot be read.
QByteArray bytesNow(const QString &path)
{
    QByteArray data;
    return AccessFile::readSmall(path, MaxFileBytes, &data) == AccessFile::Read::Done ? data : QByteArray();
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
    QString target, why;
    QByteArray data;
    QHash<QByteArray, QByteArray> values;
    switch (examine(path(), &target, &data, &values, &why)) {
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
    const QString named = path();
    QDir().mkpath(QFileInfo(named).absolutePath());

    // Everything from here on is done to the file itself, never through a link.
    QString file;
    QByteArray before;
    QHash<QByteArray, QByteArray> values;
    QString why;
    const FileState state = examine(named, &file, &before, &values, &why);
    switch (state) {
    case FileState::Missing:
    case FileState::Readable: break;
    case FileState::Refused: saved.why = why + QStringLiteral("; файл настроек не тронут"); return saved;
    case FileState::NotRegular: saved.why = QStringLiteral("%1 — не обычный файл; удалите его").arg(file); return saved;
    case FileState::Failed:
        saved.why = QStringLiteral("не удалось прочитать %1: %2; файл оставлен как был").arg(file, why);
        return saved;
    case FileState::Unreadable: {
        // Not the program's to destroy: put aside, whole, under a new name,
        // before anything is written.
        QString aside;
        if (!AccessFile::setAside(file, &aside, &why)) {
            saved.why = QStringLiteral("%1 не читается как файл настроек, а отложить его не удалось (%2); "
                                       "файл оставлен как был")
                            .arg(file, why);
            return saved;
        }
        saved.note = QStringLiteral("прежний файл настроек не читался и сохранён как %1").arg(aside);
        before.clear();
        break;
    }
    }
    const bool existed = state == FileState::Readable;
    // What became of the file, for a failure from here on, told from what
    // stands there now.
    const auto failed = [&](const QString &what) {
        const QByteArray now = bytesNow(file);
        QString fate;
        if (existed)
            fate = now == before ? QStringLiteral("файл оставлен как был") : QStringLiteral("файл изменён");
        else
            fate = QFileInfo::exists(file) ? QStringLiteral("файл остался") : QStringLiteral("файл не создан");
        saved.why = what + QStringLiteral("; ") + fate;
        if (!saved.note.isEmpty())
            saved.why += QStringLiteral("; ") + saved.note;
        saved.note.clear();
        return saved;
    };

    // Owner-only before QSettings writes it: QSettings writes through
    // QSaveFile, which gives a file it replaces the old file's permissions,
    // but a new one 0666 less the umask.
    bool created = false;
    if (!AccessFile::makePrivate(file, &created, &why))
        return failed(why);
    // Looked at again, just before QSettings reads it to write it back: a
    // file changed since it was read above is not written over unread.
    if (existed && bytesNow(file) != before)
        return failed(QStringLiteral("%1 изменился, пока слово записывалось").arg(file));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(QLatin1String(group));
        settings.remove(QString()); // whatever the group held before
        settings.setValue(QLatin1String(recordKey), record.format());
        settings.endGroup();
        // Its status is no answer: QSettings may report a file it read
        // oddly (changed since it was looked at above) and write it all the
        // same. What the file holds afterwards is.
        settings.sync();
    }
    // Read back as the dialog will read it.
    AccessRecord stored;
    if (load(&stored) != Entry::Present || stored.format() != record.format()) {
        if (created && bytesNow(file).isEmpty())
            AccessFile::removeCreated(file);
        return failed(QStringLiteral("не удалось записать слово в %1").arg(file));
    }
    saved.stored = true;
    if (!AccessFile::isPrivate(file)) {
        const QString exposed = QStringLiteral("но файл %1 могут читать другие").arg(file);
        saved.note = saved.note.isEmpty() ? exposed : saved.note + QStringLiteral("; ") + exposed;
    }
    return saved;
}
