#include "LocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#ifndef Q_OS_WIN
namespace {

// A POSIX file name is bytes, and not every name is UTF-8: one made on an old
// Windows system in code page 1251 (a Russian "карта.mp"), or any byte a
// program put there. Qt's decoding turns such bytes into U+FFFD and cannot
// give them back, so a map by such a name could not be opened or saved. Here
// each byte that is not part of a valid UTF-8 sequence stands for itself as a
// lone surrogate U+DC80..U+DCFF, which no decoded text holds (Python's
// "surrogateescape" for the same problem), and goes back to that byte.
constexpr char16_t EscapedByte = 0xDC00;

// The length of the valid UTF-8 sequence at `p` (before `end`), or 0.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    int n;
    char32_t c;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07;
    else
        return 0;
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapedByte + 0x80 && c.unicode() <= EscapedByte + 0xFF;
}

// Windows-1251's letters (А..я, Ё, ё), the only bytes of that code page a
// name is shown by: Qt's converters know no code page 1251 without ICU.
std::optional<QChar> cp1251Letter(unsigned char b)
{
    if (b >= 0xC0)
        return QChar(char16_t(0x0410 + (b - 0xC0)));
    if (b == 0xA8)
        return QChar(char16_t(0x0401));
    if (b == 0xB8)
        return QChar(char16_t(0x0451));
    return std::nullopt;
}

} // namespace
#endif

std::string toLocalPath(const QString &fileName)
{
#ifdef Q_OS_WIN
    return fileName.toStdString();
#else
    std::string bytes;
    bytes.reserve(std::size_t(fileName.size()));
    qsizetype from = 0;
    for (qsizetype i = 0; i <= fileName.size(); ++i) {
        if (i < fileName.size() && !isEscapedByte(fileName.at(i)))
            continue;
        bytes += QFile::encodeName(fileName.mid(from, i - from)).toStdString();
        if (i < fileName.size())
            bytes += char(fileName.at(i).unicode() - EscapedByte);
        from = i + 1;
    }
    return bytes;
#endif
}

QString fromLocalPath(const std::string &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(path);
#else
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *end = p + path.size();
    QString name;
    name.reserve(qsizetype(path.size()));
    const unsigned char *run = p;
    while (p < end) {
        const int n = utf8Length(p, end);
        if (n > 0) {
            p += n;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
        name += QChar(char16_t(EscapedByte + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
    return name;
#endif
}

QString shownPath(const QString &fileName)
{
    QString shown = QDir::toNativeSeparators(fileName);
#ifndef Q_OS_WIN
    // Bytes that are no UTF-8: a name of Windows-1251 letters is shown in
    // them, as it was meant to be read; anything else as U+FFFD.
    bool allLetters = true, any = false;
    for (QChar c : std::as_const(shown))
        if (isEscapedByte(c)) {
            any = true;
            allLetters = allLetters && cp1251Letter(uchar(c.unicode() - EscapedByte));
        }
    if (any)
        for (QChar &c : shown)
            if (isEscapedByte(c))
                c = allLetters ? *cp1251Letter(uchar(c.unicode() - EscapedByte)) : QChar(QChar::ReplacementCharacter);
#endif
    return shown;
}

bool localFileExists(const QString &fileName)
{
#ifdef Q_OS_WIN
    return QFileInfo::exists(fileName);
#else
    struct stat st {};
    return ::stat(toLocalPath(fileName).c_str(), &st) == 0;
#endif
}

bool isLocalFolder(const QString &fileName)
{
#ifdef Q_OS_WIN
    return QFileInfo(fileName).isDir();
#else
    struct stat st {};
    return ::stat(toLocalPath(fileName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}
