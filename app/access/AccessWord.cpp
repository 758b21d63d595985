#include "AccessWord.h"

#include <QDir>
#include <QList>
#include <QStringDecoder>

#include <sodium.h>

QByteArray AccessWord::argon2id(const QByteArray &password, const QByteArray &salt, int passes, int memoryKiB,
                                int length)
{
    if (sodium_init() < 0 || salt.size() != AccessRecord::SaltBytes || passes < 1 || memoryKiB < 1 || length < 16)
        return {};
    QByteArray key(length, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), size_t(length), password.constData(),
                      size_t(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                      (unsigned long long)passes, size_t(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return key;
}

namespace {

// A word as it is hashed: composed (NFC), so that a letter typed as one
// character ("й") or as a letter and a combining mark ("и" and U+0306, as
// some keyboards and systems give it) is the same word.
QString composed(const QString &word)
{
    return word.normalized(QString::NormalizationForm_C);
}

// The forms of `word` a record may hold the hash of, the composed one first.
// Records stored before words were composed hold the hash of the word as it
// was given then: composed, decomposed, or (rarely) a mixture. The word as
// typed now and its decomposed form are tried after the composed one; all are
// canonically equivalent to the word typed, so no other word is ever taken,
// and a wrong word costs at most three hashes.
QList<QString> storedForms(const QString &word)
{
    QList<QString> forms{composed(word)};
    for (const QString &form : {word, word.normalized(QString::NormalizationForm_D)})
        if (!forms.contains(form))
            forms.append(form);
    return forms;
}

} // namespace

AccessWord::Check AccessWord::check(const QString &word)
{
    AccessRecord record;
    const AccessStore::Entry entry = AccessStore::load(&record);
    if (entry == AccessStore::Entry::Damaged)
        return Check::Damaged;
    if (entry == AccessStore::Entry::Missing)
        record = AccessRecord::builtIn();
    const QList<QString> forms = storedForms(word);
    qsizetype matched = -1;
    for (qsizetype i = 0; i < forms.size() && matched < 0; ++i) {
        const QByteArray derived =
            argon2id(forms[i].toUtf8(), record.salt, record.passes, record.memoryKiB, AccessRecord::DigestBytes);
        if (derived.size() == record.digest.size() &&
            sodium_memcmp(derived.constData(), record.digest.constData(), size_t(derived.size())) == 0)
            matched = i;
    }
    if (matched < 0)
        return Check::Wrong;
    // A record of an older version's, of a form other than the composed one,
    // is stored again as the composed form's, which every form then matches.
    if (entry == AccessStore::Entry::Present && (record.outdated() || matched > 0))
        store(word);
    return Check::Right;
}

AccessStore::Saved AccessWord::store(const QString &word)
{
    AccessRecord record;
    record.salt.resize(AccessRecord::SaltBytes);
    if (sodium_init() >= 0)
        randombytes_buf(record.salt.data(), size_t(record.salt.size()));
    record.memoryKiB = AccessRecord::MemoryKiB;
    record.passes = AccessRecord::Passes;
    record.digest =
        argon2id(composed(word).toUtf8(), record.salt, record.passes, record.memoryKiB, AccessRecord::DigestBytes);
    if (record.digest.size() != AccessRecord::DigestBytes) {
        AccessStore::Saved failed;
        failed.why = QStringLiteral("не удалось вычислить хеш слова; файл настроек не тронут");
        return failed;
    }
    return AccessStore::save(record);
}

QString AccessWord::refusal(const QByteArray &utf8, QString *word)
{
    // An initial byte-order mark is kept as U+FEFF, to be refused below with
    // the other invisible characters: the dialog would never get it typed.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return QStringLiteral("оно не в кодировке UTF-8");
    if (text.isEmpty())
        return QStringLiteral("оно пустое");
    if (text.size() > MaxLength)
        return tooLong();
    const auto codePoint = [](char32_t c) {
        return QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    };
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
            return QStringLiteral("в нём управляющий знак U+%1, его в окне доступа не набрать").arg(codePoint(c));
        case QChar::Other_Format:
            return QStringLiteral("в нём невидимый знак форматирования U+%1, его в окне доступа не набрать")
                .arg(codePoint(c));
        default: break;
        }
    }
    *word = text;
    return {};
}

QString AccessWord::tooLong()
{
    return QStringLiteral("оно длиннее %1 знаков, столько окно доступа не примет").arg(MaxLength);
}

QString AccessWord::damagedMessage()
{
    return QStringLiteral("Сохранённое слово доступа повреждено, поэтому сейчас не подходит никакое слово.\n\n"
                          "Задайте слово заново командой\n"
                          "varlush-editor --set-access-word\n\n"
                          "Файл настроек: %1")
        .arg(QDir::toNativeSeparators(AccessStore::path()));
}
