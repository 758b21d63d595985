// The access word: kept in the settings only as a salted PBKDF2-SHA256
// hash, never as the word itself.
#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

class AccessWord {
public:
    struct Hash {
        QByteArray salt;
        int iterations = 0;
        QByteArray digest;
    };

    // The hash in the settings, or the built-in default's when none is set.
    static Hash stored(QSettings &settings);
    static Hash defaultHash();
    // Stores the hash of `word` with a fresh salt.
    static void store(QSettings &settings, const QString &word);

    static bool matches(const Hash &hash, const QString &word);
    static Hash make(const QString &word, const QByteArray &salt, int iterations);

    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

    // Cost of one check: chosen for about a tenth of a second here.
    static constexpr int Iterations = 50000;
};
