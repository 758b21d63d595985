#include "AccessWord.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>

namespace {

const char group[] = "AccessWord";

// Equal length and contents, in time that does not depend on where they differ.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray AccessWord::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray key;
    for (quint32 block = 1; key.size() < length; ++block) {
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        key += t;
    }
    return key.left(length);
}

AccessWord::Hash AccessWord::make(const QString &word, const QByteArray &salt, int iterations)
{
    return {salt, iterations, pbkdf2Sha256(word.toUtf8(), salt, iterations, 32)};
}

AccessWord::Hash AccessWord::defaultHash()
{
    // The hash of the word handed to players who finish the game.
    return {QByteArray::fromHex("5f0c2a9e41d7b3686a1e90c4d2f7a035"), Iterations,
            QByteArray::fromHex("d17841a352f9c4bfe397da4f359c66919f7ba08df49d7f6392fca05dafc431d8")};
}

AccessWord::Hash AccessWord::stored(QSettings &settings)
{
    settings.beginGroup(QLatin1String(group));
    Hash hash{QByteArray::fromBase64(settings.value(QStringLiteral("salt")).toByteArray()),
              settings.value(QStringLiteral("iterations")).toInt(),
              QByteArray::fromBase64(settings.value(QStringLiteral("hash")).toByteArray())};
    settings.endGroup();
    if (hash.salt.isEmpty() || hash.iterations <= 0 || hash.digest.size() != 32)
        return defaultHash();
    return hash;
}

void AccessWord::store(QSettings &settings, const QString &word)
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const Hash hash = make(word, salt, Iterations);
    settings.beginGroup(QLatin1String(group));
    settings.setValue(QStringLiteral("salt"), hash.salt.toBase64());
    settings.setValue(QStringLiteral("iterations"), hash.iterations);
    settings.setValue(QStringLiteral("hash"), hash.digest.toBase64());
    settings.endGroup();
    settings.sync();
}

bool AccessWord::matches(const Hash &hash, const QString &word)
{
    return sameBytes(make(word, hash.salt, hash.iterations).digest, hash.digest);
}
