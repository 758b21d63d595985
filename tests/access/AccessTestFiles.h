// What the access word's tests (tests/access) and the access dialog's
// (tests/app/tst_access) do with the settings file: records to put there,
// files that are no settings file, --set-access-word run as a child. Qt Core
// only, so that the word's tests link no widgets.
#pragma once

#include "AccessStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace accesstest {

// Today's record for "Старое слово", as the reference implementation of
// Argon2 computes it.
inline QByteArray todaysRecord()
{
    return "[AccessWord]\nrecord=\"$argon2id$v=19$m=19456,t=2,p=1$MDEyMzQ1Njc4OWFiY2RlZg$"
           "JxisIAe1Hh9Es4HTx2QHiIK3s+KoeVjzVVfaR4+dLeg\"\n";
}

inline QByteArray settingsName()
{
    return QFile::encodeName(AccessStore::path());
}

// Removes whatever stands at `path`: a file, a FIFO, a link or a folder.
inline void removeAny(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(name.constData());
}

// Whatever a test left where the settings live, FIFOs included.
inline void removeSettingsLeftovers()
{
    const QString folder = QFileInfo(AccessStore::path()).absolutePath();
    removeAny(AccessStore::path());
    removeAny(folder + QStringLiteral("/fifo"));
    removeAny(folder + QStringLiteral("/target"));
    removeAny(folder + QStringLiteral(".conf"));
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.unreadable*")}, QDir::Files))
        removeAny(folder + QLatin1Char('/') + name);
}

inline void writeSettings(const QByteArray &text, mode_t mode = 0600)
{
    removeAny(AccessStore::path());
    QDir().mkpath(QFileInfo(AccessStore::path()).absolutePath());
    QFile file(AccessStore::path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(text) == text.size());
    file.close();
    QCOMPARE(::chmod(settingsName().constData(), mode), 0);
}

inline QByteArray readSettings()
{
    QFile file(AccessStore::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Files users keep at the settings file's name that are no settings file:
// each must be kept whole, never written over.
inline QList<QPair<QByteArray, QByteArray>> foreignFiles()
{
    // An 8×8 dark green picture, as Qt writes it (a real PNG, written here
    // byte for byte so that no test of the word needs Qt Gui).
    const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000000080000000808020000004b6d29dc000000097048597300000f6100000f6101a83f"
        "a7690000001349444154089963646860c00a98b00b0f5609006a080090bba26d280000000049454e44ae426082");
    QByteArray random(4096, '\0');
    QRandomGenerator generator(20261217);
    for (char &c : random)
        c = char(generator.bounded(256));
    return {
        {"plain text", "Купить молоко\nпозвонить маме\n\nпароль от почты = на листке\n"},
        {"JSON", "{\n    \"AccessWord\": {\"record\": \"x\"},\n    \"url\": \"https://example.org/?a=b\"\n}\n"},
        {"PNG", png},
        {"random bytes", random},
        {"text in an INI form", "[Desktop Entry]\nName=Заметки\nComment=что купить\n"},
    };
}

struct Run {
    int exitCode = -1;
    QByteArray err;
};

// Starts `program` with `arguments`, hands it `input` on its standard input
// and waits for its end.
inline Run runWithInput(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(20000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {-2, "(did not end)"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

// Runs `varlush-editor --set-access-word` with `input` on its standard input.
inline Run runSetAccessWord(const QByteArray &input)
{
    return runWithInput(QStringLiteral(VARLUSH_EDITOR_PATH), {QStringLiteral("--set-access-word")}, input);
}

} // namespace accesstest
