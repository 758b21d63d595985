#include "AccessWord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char group[] = "AccessWord";
const char recordKey[] = "record";
const char function[] = "argon2id";
const char version[] = "v=19";
// The keys of the earlier versions.
const char legacySalt[] = "salt";
const char legacyIterations[] = "iterations";
const char legacyHash[] = "hash";

constexpr int DigestBytes = 32;
constexpr int SaltBytes = crypto_pwhash_argon2id_SALTBYTES;
static_assert(SaltBytes == 16);
constexpr int MinLegacySaltBytes = 16;
constexpr int MaxLegacySaltBytes = 64;
// The file holds the access word alone; anything much larger is not ours,
// and reading it all would only make the dialog wait.
constexpr qint64 MaxFileBytes = 64 * 1024;

// Decodes base64 that is exactly what encoding the result gives back, so
// stray characters, a cut-off tail or a wrong padding all fail.
bool decodeBase64(const QByteArray &text, QByteArray::Base64Options options, QByteArray *out)
{
    const auto result = QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.toBase64(options) != text)
        return false;
    *out = result.decoded;
    return true;
}

// A decimal count without sign, spaces or leading zeros, within bounds.
bool parseCount(const QString &text, int low, int high, int *count)
{
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text.startsWith(QLatin1Char('0'))))
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int value = text.toInt();
    if (value < low || value > high)
        return false;
    *count = value;
    return true;
}

bool sane(const AccessWord::Record &r)
{
    if (r.digest.size() != DigestBytes)
        return false;
    if (r.legacy)
        return r.salt.size() >= MinLegacySaltBytes && r.salt.size() <= MaxLegacySaltBytes &&
               r.iterations >= AccessWord::MinIterations && r.iterations <= AccessWord::MaxIterations;
    return r.salt.size() == SaltBytes && r.memoryKiB >= int(crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024) &&
           r.memoryKiB <= AccessWord::MaxMemoryKiB && r.passes >= int(crypto_pwhash_argon2id_OPSLIMIT_MIN) &&
           r.passes <= AccessWord::MaxPasses && qint64(r.memoryKiB) * r.passes <= AccessWord::MaxCost;
}

enum class Entry { Missing, Present, Damaged };

// Reads the settings file's bytes, or says why not. Only a regular file is
// opened (opening a device may do something), without blocking (a FIFO put
// there meanwhile), and looked at again before anything is read: a device or
// a huge file would be read to its end.
Entry readFile(QByteArray *data)
{
    const QByteArray path = QFile::encodeName(AccessWord::settingsPath());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT ? Entry::Missing : Entry::Damaged;
    if (!S_ISREG(st.st_mode))
        return Entry::Damaged;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Entry::Missing : Entry::Damaged;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxFileBytes;
    if (ok) {
        // A byte more than allowed, so that a file grown meanwhile is caught.
        data->resize(MaxFileBytes + 1);
        qsizetype got = 0;
        while (got < data->size()) {
            const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            got += n;
        }
        data->truncate(got);
        ok = ok && got <= MaxFileBytes;
    }
    ::close(fd);
    return ok ? Entry::Present : Entry::Damaged;
}

// The [AccessWord] group of an INI file as QSettings writes it: key to raw
// value. QSettings itself is not used to read it: it keeps the files it has
// parsed for the life of the process and, when one is unchanged, does not
// parse it again, so an unparsable file reports its format error only to
// the first reader and looks empty (the built-in word) to every later one.
// Only what QSettings writes for this group is taken: plain keys, values
// plain or in double quotes and without escapes. Lines of other groups are
// not looked at.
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

// The stored entry, or Missing when there is none.
Entry load(AccessWord::Record *record)
{
    QByteArray data;
    const Entry file = readFile(&data);
    if (file != Entry::Present)
        return file;
    QHash<QByteArray, QByteArray> values;
    if (!readGroup(data, &values))
        return Entry::Damaged;
    if (values.isEmpty())
        return Entry::Missing;
    if (values.contains(recordKey)) {
        const QByteArray value = values.value(recordKey);
        if (value.startsWith('@') || !AccessWord::parseRecord(QString::fromLatin1(value), record))
            return Entry::Damaged;
        return Entry::Present;
    }
    // The earlier versions' keys: byte arrays of base64, and a count.
    const auto byteArray = [](const QByteArray &value, QByteArray *out) {
        return value.startsWith("@ByteArray(") && value.endsWith(')') &&
               decodeBase64(value.mid(11, value.size() - 12), QByteArray::Base64Encoding, out);
    };
    AccessWord::Record r;
    r.legacy = true;
    if (!byteArray(values.value(legacySalt), &r.salt) || !byteArray(values.value(legacyHash), &r.digest) ||
        !parseCount(QString::fromLatin1(values.value(legacyIterations)), 1, AccessWord::MaxIterations, &r.iterations) ||
        !sane(r))
        return Entry::Damaged;
    *record = r;
    return Entry::Present;
}

// Makes the settings file exist as a regular file that only its owner can
// read, before QSettings writes it, and empties it when `empty`. QSettings
// writes through QSaveFile, which gives a file it replaces the old file's
// permissions, but a new one 0666 less the umask. fchmod does not depend on
// the umask.
bool prepareFile(const QString &path, bool empty, QString *why)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("%1 — не обычный файл; удалите его").arg(path);
        return false;
    }
    // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("не удалось открыть %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok && why)
        *why = QStringLiteral("%1 — не обычный файл; удалите его").arg(path);
    if (ok && empty && ::ftruncate(fd, 0) != 0) {
        ok = false;
        if (why)
            *why = QStringLiteral("не удалось очистить %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (ok && (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        ok = false;
        if (why)
            *why = QStringLiteral("не удалось закрыть %1 от других: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return ok;
}

} // namespace

QByteArray AccessWord::argon2id(const QByteArray &password, const QByteArray &salt, int passes, int memoryKiB,
                                int length)
{
    if (sodium_init() < 0 || salt.size() != SaltBytes || passes < 1 || memoryKiB < 1 || length < 16)
        return {};
    QByteArray key(length, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), size_t(length), password.constData(),
                      size_t(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                      (unsigned long long)passes, size_t(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return key;
}

// PBKDF2-HMAC-SHA256 (RFC 8018, section 5.2), only to check the entries of the
// earlier versions. libsodium has HMAC-SHA256 but no PBKDF2, and a second
// crypto library only for this would be a dependency for a one-time check;
// the known-answer tests hold it to the published vectors.
QByteArray AccessWord::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (sodium_init() < 0 || iterations < 1 || length < 1)
        return {};
    constexpr size_t Block = crypto_auth_hmacsha256_BYTES;
    // HMAC keyed with the password, copied for each step instead of keyed anew.
    crypto_auth_hmacsha256_state keyed, step;
    crypto_auth_hmacsha256_init(&keyed, reinterpret_cast<const unsigned char *>(password.constData()),
                                size_t(password.size()));
    unsigned char u[Block], t[Block];
    QByteArray key;
    for (quint32 block = 1; key.size() < length; ++block) {
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24),
                                        static_cast<unsigned char>(block >> 16), static_cast<unsigned char>(block >> 8),
                                        static_cast<unsigned char>(block)};
        step = keyed;
        crypto_auth_hmacsha256_update(&step, reinterpret_cast<const unsigned char *>(salt.constData()),
                                      size_t(salt.size()));
        crypto_auth_hmacsha256_update(&step, index, sizeof index);
        crypto_auth_hmacsha256_final(&step, u);
        std::memcpy(t, u, Block);
        for (int i = 1; i < iterations; ++i) {
            step = keyed;
            crypto_auth_hmacsha256_update(&step, u, Block);
            crypto_auth_hmacsha256_final(&step, u);
            for (size_t k = 0; k < Block; ++k)
                t[k] ^= u[k];
        }
        key.append(reinterpret_cast<const char *>(t), qsizetype(Block));
    }
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(&step, sizeof step);
    sodium_memzero(u, sizeof u);
    sodium_memzero(t, sizeof t);
    key.truncate(length);
    return key;
}

bool AccessWord::parseRecord(const QString &text, Record *record)
{
    // $argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != QLatin1String(function) ||
        parts[2] != QLatin1String(version))
        return false;
    const QStringList parameters = parts[3].split(QLatin1Char(','));
    if (parameters.size() != 3 || !parameters[0].startsWith(QLatin1String("m=")) ||
        !parameters[1].startsWith(QLatin1String("t=")) || parameters[2] != QLatin1String("p=1"))
        return false; // libsodium computes one lane only
    Record r;
    if (!parseCount(parameters[0].mid(2), 1, MaxMemoryKiB, &r.memoryKiB) ||
        !parseCount(parameters[1].mid(2), 1, MaxPasses, &r.passes) ||
        !decodeBase64(parts[4].toLatin1(), QByteArray::OmitTrailingEquals, &r.salt) ||
        !decodeBase64(parts[5].toLatin1(), QByteArray::OmitTrailingEquals, &r.digest) || !sane(r))
        return false;
    *record = r;
    return true;
}

QString AccessWord::formatRecord(const Record &record)
{
    return QStringLiteral("$%1$%2$m=%3,t=%4,p=1$%5$%6")
        .arg(QLatin1String(function), QLatin1String(version))
        .arg(record.memoryKiB)
        .arg(record.passes)
        .arg(QString::fromLatin1(record.salt.toBase64(QByteArray::OmitTrailingEquals)),
             QString::fromLatin1(record.digest.toBase64(QByteArray::OmitTrailingEquals)));
}

AccessWord::Record AccessWord::builtIn()
{
    // The hash of the word handed to players who finish the game.
    Record r;
    parseRecord(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$XwwqnkHXs2hqHpDE0vegNQ$"
                               "j6uIWknxWJslSOkSNr0Lbhl3j4agVPkl0z/CLlEFwDs"),
                &r);
    return r;
}

QString AccessWord::settingsPath()
{
    // Where QSettings() keeps the program's settings on this system. The file
    // is named directly, so that no other file (the organisation's, the
    // system-wide ones) is read for the access word.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".conf");
}

AccessWord::Check AccessWord::check(const QString &word)
{
    Record record;
    const Entry entry = load(&record);
    if (entry == Entry::Damaged)
        return Check::Damaged;
    if (entry == Entry::Missing)
        record = builtIn();
    const QByteArray utf8 = word.toUtf8();
    const QByteArray derived = record.legacy
                                   ? pbkdf2Sha256(utf8, record.salt, record.iterations, DigestBytes)
                                   : argon2id(utf8, record.salt, record.passes, record.memoryKiB, DigestBytes);
    if (derived.size() != record.digest.size() ||
        sodium_memcmp(derived.constData(), record.digest.constData(), size_t(derived.size())) != 0)
        return Check::Wrong;
    if (entry == Entry::Present && (record.legacy || record.memoryKiB < MemoryKiB || record.passes < Passes))
        store(word);
    return Check::Right;
}

bool AccessWord::store(const QString &word, QString *why)
{
    const QString path = settingsPath();
    if (!prepareFile(path, false, why))
        return false;
    // A file that this program cannot read back (too large, not INI as
    // QSettings or the reader above take it) is not kept: it would leave the
    // new word damaged too.
    QByteArray data;
    QHash<QByteArray, QByteArray> values;
    bool replace = readFile(&data) != Entry::Present || !readGroup(data, &values);
    if (!replace) {
        const QSettings probe(path, QSettings::IniFormat);
        replace = probe.status() != QSettings::NoError;
    }
    if (replace && !prepareFile(path, true, why))
        return false;
    Record record;
    record.salt.resize(SaltBytes);
    randombytes_buf(record.salt.data(), size_t(record.salt.size()));
    record.memoryKiB = MemoryKiB;
    record.passes = Passes;
    record.digest = argon2id(word.toUtf8(), record.salt, record.passes, record.memoryKiB, DigestBytes);
    if (record.digest.size() != DigestBytes) {
        if (why)
            *why = QStringLiteral("не удалось вычислить хеш слова");
        return false;
    }

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(group));
    settings.remove(QString()); // the earlier versions' keys too
    settings.setValue(QLatin1String(recordKey), formatRecord(record));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (why)
            *why = QStringLiteral("не удалось записать настройки в %1").arg(path);
        return false;
    }
    // QSaveFile copied the 0600 of the file it replaced; make sure.
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0 || ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0600) != 0)) {
        if (why)
            *why = QStringLiteral("не удалось закрыть %1 от других").arg(path);
        return false;
    }
    return true;
}

QString AccessWord::refusal(const QByteArray &utf8, QString *word)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return QStringLiteral("оно не в кодировке UTF-8");
    if (text.isEmpty())
        return QStringLiteral("оно пустое");
    if (text.size() > MaxLength)
        return QStringLiteral("оно длиннее %1 знаков, столько окно доступа не примет").arg(MaxLength);
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("в нём управляющий знак U+%1, его в окне доступа не набрать")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    *word = text;
    return {};
}

QString AccessWord::damagedMessage()
{
    return QStringLiteral("Сохранённое слово доступа повреждено, поэтому сейчас не подходит никакое слово.\n\n"
                          "Задайте слово заново командой\n"
                          "varlush-editor --set-access-word\n\n"
                          "Файл настроек: %1")
        .arg(QDir::toNativeSeparators(settingsPath()));
}
