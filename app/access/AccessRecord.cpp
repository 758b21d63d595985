/*
 * Turns the stored text form of an Argon2id password hash into its parameters, salt and digest,
 * and back. Parsing is strict: the layout comes first, then each field through a helper, then the
 * ranges and lengths through sane(), and any mismatch gives no record. Since each value has just
 * one accepted spelling, a text that parses is formatted back to the same text. No hash is
 * computed here.
 */
#include "AccessRecord.h"

#include <QStringList>

#include <sodium.h>

static_assert(AccessRecord::SaltBytes == crypto_pwhash_argon2id_SALTBYTES);

namespace {

const char function[] = "argon2id";
const char version[] = "v=19";

// Decodes base64 without padding that is exactly what encoding the result
// gives back, so stray characters, a cut-off tail or padding all fail.
std::optional<QByteArray> decodeBase64(QStringView text)
{
    const QByteArray latin1 = text.toLatin1();
    constexpr auto options = QByteArray::OmitTrailingEquals;
    const auto result = QByteArray::fromBase64Encoding(latin1, options | QByteArray::AbortOnBase64DecodingErrors);
    // The comparison also rejects leftover bits in the last character: "QR" decodes to the single
    // byte 0x41, which encodes as "QQ".
    if (!result || result.decoded.toBase64(options) != latin1)
        return std::nullopt;
    return result.decoded;
}

// A decimal count without sign, spaces or leading zeros, from 1 to `high`.
std::optional<int> parseCount(QStringView text, int high)
{
    // Nine digits stay below the int limit (999999999 < 2147483647), so toInt() cannot overflow.
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text.startsWith(QLatin1Char('0'))))
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AccessRecord> AccessRecord::parse(QStringView text)
{
    // $argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>
    const QList<QStringView> parts = text.split(QLatin1Char('$'));
    // The leading '$' yields an empty first part, so five fields make six parts.
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != QLatin1String(function) ||
        parts[2] != QLatin1String(version))
        return std::nullopt;
    const QList<QStringView> parameters = parts[3].split(QLatin1Char(','));
    if (parameters.size() != 3 || !parameters[0].startsWith(QLatin1String("m=")) ||
        !parameters[1].startsWith(QLatin1String("t=")) || parameters[2] != QLatin1String("p=1"))
        return std::nullopt; // libsodium computes one lane only
    const auto memory = parseCount(parameters[0].mid(2), MaxMemoryKiB);
    const auto passes = parseCount(parameters[1].mid(2), MaxPasses);
    const auto salt = decodeBase64(parts[4]);
    const auto digest = decodeBase64(parts[5]);
    if (!memory || !passes || !salt || !digest)
        return std::nullopt;
    const AccessRecord record{*memory, *passes, *salt, *digest};
    // The lower limits, the decoded lengths and the combined cost are checked only here.
    if (!record.sane())
        return std::nullopt;
    return record;
}

QString AccessRecord::format() const
{
    // Each arg() call fills the lowest markers left, so the calls must follow the field order.
    return QStringLiteral("$%1$%2$m=%3,t=%4,p=1$%5$%6")
        .arg(QLatin1String(function), QLatin1String(version))
        .arg(memoryKiB)
        .arg(passes)
        .arg(QString::fromLatin1(salt.toBase64(QByteArray::OmitTrailingEquals)),
             QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals)));
}

bool AccessRecord::sane() const
{
    // libsodium's memory minimum is in bytes, hence the division. The product is widened to 64
    // bits before multiplying; 19456 KiB with 2 passes costs 38912.
    return digest.size() == DigestBytes && salt.size() == SaltBytes &&
           memoryKiB >= int(crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024) && memoryKiB <= MaxMemoryKiB &&
           passes >= int(crypto_pwhash_argon2id_OPSLIMIT_MIN) && passes <= MaxPasses &&
           qint64(memoryKiB) * passes <= MaxCost;
}

// The result is dereferenced unchecked, so the literal must satisfy parse().
AccessRecord AccessRecord::builtIn()
{
    // The hash of the word handed to players who finish the game.
    return *parse(u"$argon2id$v=19$m=19456,t=2,p=1$XwwqnkHXs2hqHpDE0vegNQ$"
                  u"j6uIWknxWJslSOkSNr0Lbhl3j4agVPkl0z/CLlEFwDs");
}
