// The access word: kept in the program's settings file only as a salted
// Argon2id hash (libsodium), never as the word itself.
//
// The file's [AccessWord] group holds one record that names its function and
// parameters, in the PHC string format:
//     record=$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>
// (memory in KiB, passes, lanes; salt and hash in base64 without padding).
// Versions before it kept three keys, for PBKDF2-HMAC-SHA256:
//     salt=@ByteArray(...)  iterations=50000  hash=@ByteArray(...)
// Both are read; a right word under older parameters is stored again with
// today's.
//
// Only a missing entry means the built-in word. An entry that is present but
// does not parse within sane bounds, or a settings file that cannot be read
// as one (not a regular file, too large, not an INI file), accepts no word:
// nobody's word should silently turn into the public one.
#pragma once

#include <QByteArray>
#include <QString>

class AccessWord {
public:
    // Argon2id's cost for words stored now: memory in KiB and passes over it.
    static constexpr int MemoryKiB = 19456;
    static constexpr int Passes = 2;
    // Stored parameters outside these bounds mark a damaged entry, for which
    // nothing is derived: no stored figure can stall the access dialog or
    // make it ask for much memory. An Argon2id check may cost at most four
    // times today's (memory times passes).
    static constexpr int MaxMemoryKiB = 65536;
    static constexpr int MaxPasses = 8;
    static constexpr qint64 MaxCost = 4 * qint64(MemoryKiB) * Passes;
    // Iteration counts of the earlier versions' PBKDF2 entries (they wrote 50,000).
    static constexpr int MinIterations = 1000;
    static constexpr int MaxIterations = 200000;
    // The longest word, in UTF-16 units, that the access dialog's box takes
    // (its maxLength); longer words could never be typed there.
    static constexpr int MaxLength = 32767;

    enum class Check { Right, Wrong, Damaged };

    struct Record {
        bool legacy = false; // PBKDF2-HMAC-SHA256 in the earlier versions' three keys
        int memoryKiB = 0;   // Argon2id
        int passes = 0;      // Argon2id
        int iterations = 0;  // PBKDF2
        QByteArray salt;
        QByteArray digest;
    };

    // The program's settings file (what QSettings() of the program names).
    static QString settingsPath();

    // Checks `word` against the stored word, or against the built-in word
    // when none is stored. A right word stored under older parameters is
    // stored again with today's; whether that succeeds is not the caller's
    // concern.
    static Check check(const QString &word);

    // Stores `word` with a fresh salt and today's parameters. On failure
    // returns false and says why (in Russian) in `why`.
    static bool store(const QString &word, QString *why = nullptr);

    // Decodes a word given as UTF-8 bytes, as --set-access-word reads it.
    // Returns the reason (in Russian) when the dialog could never take it:
    // empty, not valid UTF-8, longer than MaxLength, or with a control
    // character; else an empty string, with the word in `word`.
    static QString refusal(const QByteArray &utf8, QString *word);

    // What the access dialog says when the stored word is damaged.
    static QString damagedMessage();

    // The parts of a record, when `text` is one within bounds.
    static bool parseRecord(const QString &text, Record *record);
    static QString formatRecord(const Record &record);
    // The record that stands for the built-in word.
    static Record builtIn();

    // The derivations, empty on failure (bad parameters, no memory).
    static QByteArray argon2id(const QByteArray &password, const QByteArray &salt, int passes, int memoryKiB,
                               int length);
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
};
