// The access word: what the dialog's word is checked against, and how a new
// word is taken and stored. It is kept only as a salted Argon2id hash
// (libsodium), never as the word itself: the record's form is AccessRecord,
// where it is kept AccessStore.
#pragma once

#include "AccessRecord.h"
#include "AccessStore.h"

#include <QByteArray>
#include <QString>

class AccessWord {
public:
    // The longest word, in UTF-16 units, that the access dialog's box takes
    // (its maxLength); longer words could never be typed there.
    static constexpr int MaxLength = 32767;

    enum class Check { Right, Wrong, Damaged };

    // Checks `word` against the stored word, or against the built-in word
    // when none is stored. A word is one word in any Unicode form: it is
    // checked in its composed form (NFC), and, for records of older versions,
    // which hashed the word as it was given, as typed and decomposed (NFD)
    // too. A right word stored with less cost than today's, or by an older
    // version in a form other than the composed one, is stored again with
    // today's cost, composed; whether that succeeds is not the caller's
    // concern.
    static Check check(const QString &word);

    // Stores `word`, composed (NFC), with a fresh salt and today's cost, and
    // says what became of the settings file.
    static AccessStore::Saved store(const QString &word);

    // Decodes a word given as UTF-8 bytes, as --set-access-word reads it.
    // Returns the reason (in Russian) when the dialog could never take it or
    // it could never be typed there: empty, not valid UTF-8, longer than
    // MaxLength, or with a control character or an invisible format
    // character (a byte-order mark, a zero-width space, a direction mark);
    // else an empty string, with the word in `word`.
    static QString refusal(const QByteArray &utf8, QString *word);

    // The refusal of a word longer than MaxLength.
    static QString tooLong();

    // What the access dialog says when the stored word is damaged.
    static QString damagedMessage();

    // Argon2id (libsodium), empty on failure (bad parameters, no memory).
    static QByteArray argon2id(const QByteArray &password, const QByteArray &salt, int passes, int memoryKiB,
                               int length);
};
