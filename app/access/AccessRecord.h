// The access word as it is stored: one record that names its function and
// parameters, in the PHC string format,
//     $argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>
// (memory in KiB, passes, lanes; salt and hash in base64 without padding).
// Only the form is here: reading a record within sane bounds and writing
// one. Where it is kept is AccessStore's; what a word is checked against,
// AccessWord's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

struct AccessRecord {
    // Argon2id's cost for words stored now: memory in KiB and passes over it.
    static constexpr int MemoryKiB = 19456;
    static constexpr int Passes = 2;
    // Stored parameters outside these bounds mark a damaged record, for
    // which nothing is derived: no stored figure can stall the access dialog
    // or make it ask for much memory. A check may cost at most four times
    // today's (memory times passes).
    static constexpr int MaxMemoryKiB = 65536;
    static constexpr int MaxPasses = 8;
    static constexpr qint64 MaxCost = 4 * qint64(MemoryKiB) * Passes;
    static constexpr int SaltBytes = 16;
    static constexpr int DigestBytes = 32;

    int memoryKiB = 0;
    int passes = 0;
    QByteArray salt;
    QByteArray digest;

    // The record `text` stands for, when it is one within bounds.
    static std::optional<AccessRecord> parse(QStringView text);
    // The text of the record; parse(format()) gives it back.
    QString format() const;
    // Whether its parameters and sizes are within bounds.
    bool sane() const;
    // Whether it was stored with less cost than words are stored with now.
    bool outdated() const { return memoryKiB < MemoryKiB || passes < Passes; }

    // The record that stands for the built-in word, when none is stored.
    static AccessRecord builtIn();
};
