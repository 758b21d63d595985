// The access word without the dialog: its record (Argon2id through
// libsodium), where it is kept and how the settings file is handled, and
// `varlush-editor --set-access-word` run as a child, on a pipe, on a
// terminal of its own and as an unprivileged user. Qt Core only: the access
// dialog's own cases are in tests/app/tst_access.cpp.
#include "AccessTestFiles.h"
#include "AccessWord.h"
#include "Identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace accesstest;

namespace {

int fileMode()
{
    struct stat st {};
    return ::stat(settingsName().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The user --set-access-word runs as in runAsUser: uid 65534 when the tests
// run as root, else the tests' own user.
uid_t testUser()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// Runs `varlush-editor --set-access-word` as testUser(), who owns the
// settings folder (and may write there only), with `input` on its standard
// input. A null Run when that user cannot be had (root without setpriv).
Run runAsUser(const QByteArray &input)
{
    if (::geteuid() != 0)
        return runSetAccessWord(input);
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return {};
    const QString folder = QFileInfo(AccessStore::path()).absolutePath();
    for (const QString &up : {folder, QFileInfo(folder).absolutePath()})
        if (::chmod(QFile::encodeName(up).constData(), 0755) != 0)
            return {};
    if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
        return {};
    return runWithInput(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                         QStringLiteral("65534"), QStringLiteral("--clear-groups"), QStringLiteral(VARLUSH_EDITOR_PATH),
                         QStringLiteral("--set-access-word")},
                        input);
}

// Writes `bytes` to `path` as a file of `owner`'s with `mode`.
bool makeFile(const QString &path, const QByteArray &bytes, uid_t owner, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The record in the settings file, read from its text (QSettings may answer
// from what it read of the file before).
AccessRecord storedRecord()
{
    const QByteArray text = readSettings();
    const qsizetype from = text.indexOf("record=");
    if (from < 0)
        return {};
    QByteArray value = text.mid(from + 7);
    value = value.left(value.indexOf('\n')).trimmed();
    if (value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return AccessRecord::parse(QString::fromLatin1(value)).value_or(AccessRecord());
}

// A program on a terminal of its own; killed at the end if it still runs.
struct PtyChild {
    PtyChild(pid_t pid, int master) : pid(pid), master(master) {}
    ~PtyChild()
    {
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(master);
    }
    void drain(int ms)
    {
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, ms) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, n);
        }
    }
    bool readUntil(const QByteArray &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(text) && clock.elapsed() < 10000)
            drain(50);
        return output.contains(text);
    }
    bool wait(int *status)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            drain(20);
            if (::waitpid(pid, status, WNOHANG) == pid) {
                reaped = true;
                return true;
            }
        }
        return false;
    }
    pid_t pid;
    int master;
    QByteArray output;
    bool reaped = false;
};

} // namespace

class TestAccessWord : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { removeSettingsLeftovers(); }

    // The built-in word stands only for a missing entry, and is kept as a hash.
    void builtInWordWhenNothingIsStored()
    {
        QVERIFY(!QFileInfo::exists(AccessStore::path()));
        const AccessRecord builtIn = AccessRecord::builtIn();
        QCOMPARE(builtIn.digest.size(), 32);
        QCOMPARE(builtIn.memoryKiB, AccessRecord::MemoryKiB);
        QCOMPARE(builtIn.passes, AccessRecord::Passes);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yar")), AccessWord::Check::Wrong);
        // An empty file, or one with other settings only, stores no word either.
        writeSettings("");
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Right);
        writeSettings("[Other]\nkey=1\n");
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Right);
        QCOMPARE(readSettings(), QByteArray("[Other]\nkey=1\n")); // the built-in word is not written out
    }

    // The file the access word lives in is the one QSettings() names for the program.
    void settingsPathIsTheProgramsSettingsFile() { QCOMPARE(AccessStore::path(), QSettings().fileName()); }

    // Argon2id vectors computed by the reference implementation (the argon2
    // command of the Argon2 authors' code): a wrong binding (another variant,
    // memory in bytes for KiB, passes and lanes mixed up) fails.
    void argon2idKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("memoryKiB");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("today's cost") << QByteArray("password") << QByteArray("somesaltsomesalt") << 2 << 19456
                                      << QByteArray("2b5dc4054886ec957ef59c73b661c54dd6fb274590b278f657c6d96aac8fa6d1");
        QTest::newRow("UTF-8, 3 passes, 4 MiB")
            << QStringLiteral("Варлуш").toUtf8() << QByteArray("0123456789abcdef") << 3 << 4096
            << QByteArray("18334bebf9b1c1d57ad7d6f759174a839254af21b984de4f1f3c1d8849fe927a");
        QTest::newRow("least memory, 16 bytes") << QByteArray("p") << QByteArray("saltsaltsaltsalt") << 1 << 8
                                                << QByteArray("dedd5052f243a29867e5f05383531e3d");
    }

    void argon2idKnownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, passes);
        QFETCH(int, memoryKiB);
        QFETCH(QByteArray, key);
        QCOMPARE(AccessWord::argon2id(password, salt, passes, memoryKiB, int(key.size() / 2)).toHex(), key);
    }

    // A stored word is one record naming its function and parameters.
    void storedRecordNamesItsFunctionAndParameters()
    {
        const QString word = QStringLiteral("Новое слово");
        QVERIFY(AccessWord::store(word).stored);
        const QByteArray text = readSettings();
        QVERIFY(text.contains("[AccessWord]"));
        QVERIFY(text.contains("$argon2id$v=19$m=19456,t=2,p=1$"));
        QVERIFY(!text.contains(word.toUtf8()));
        QSettings settings(AccessStore::path(), QSettings::IniFormat);
        QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("AccessWord/record")});
        const auto parsed = AccessRecord::parse(settings.value(QStringLiteral("AccessWord/record")).toString());
        QVERIFY(parsed);
        const AccessRecord record = *parsed;
        QCOMPARE(record.memoryKiB, 19456);
        QCOMPARE(record.passes, 2);
        QCOMPARE(record.salt.size(), 16);
        QCOMPARE(record.digest, AccessWord::argon2id(word.toUtf8(), record.salt, 2, 19456, 32));
        QCOMPARE(AccessWord::check(word), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Wrong);
        // Each store takes a fresh salt.
        QVERIFY(AccessWord::store(word).stored);
        QSettings reread(AccessStore::path(), QSettings::IniFormat);
        const auto again = AccessRecord::parse(reread.value(QStringLiteral("AccessWord/record")).toString());
        QVERIFY(again);
        QVERIFY(again->salt != record.salt);

        // A record of today's cost is taken as it is, and not stored again.
        writeSettings(todaysRecord());
        QCOMPARE(AccessWord::check(QStringLiteral("Старое слово")), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Wrong);
        QCOMPARE(readSettings(), todaysRecord());
    }

    // Records stored with less cost than today's still work, and a right
    // word is stored again with today's, without a word to the user.
    void olderEntriesAreCheckedAndStoredAgain_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("word");
        QTest::newRow("record, one pass") << QByteArray(todaysRecord())
                                                 .replace("t=2", "t=1")
                                                 .replace("JxisIAe1Hh9Es4HTx2QHiIK3s+KoeVjzVVfaR4+dLeg",
                                                          "ExgyUHg1f+iMZ/+bxjAIrLIWy051UIsp0c9Oh8o+Neg")
                                          << QStringLiteral("Старое слово");
    }

    void olderEntriesAreCheckedAndStoredAgain()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, word);
        writeSettings(entry, 0644);
        const QString other =
            word == QStringLiteral("Depot-yard") ? QStringLiteral("Старое слово") : QStringLiteral("Depot-yard");
        QCOMPARE(AccessWord::check(other), AccessWord::Check::Wrong);
        QCOMPARE(readSettings(), entry); // a wrong word changes nothing
        QCOMPARE(AccessWord::check(word), AccessWord::Check::Right);

        QSettings settings(AccessStore::path(), QSettings::IniFormat);
        QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("AccessWord/record")});
        const auto record = AccessRecord::parse(settings.value(QStringLiteral("AccessWord/record")).toString());
        QVERIFY(record);
        QCOMPARE(record->memoryKiB, AccessRecord::MemoryKiB);
        QCOMPARE(record->passes, AccessRecord::Passes);
        QCOMPARE(fileMode(), 0600);
        const QByteArray restored = readSettings();
        QCOMPARE(AccessWord::check(word), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(other), AccessWord::Check::Wrong);
        QCOMPARE(readSettings(), restored); // stored again once, not at every check
    }

    // A word is one word however its letters are encoded: "й" typed as one
    // character (composed, NFC) or as "и" and a combining breve (decomposed,
    // NFD, as some keyboards and systems give it). Whichever form the word was
    // set in, either is taken, and what is stored is the hash of the composed
    // form.
    void aWordIsTakenInEitherForm_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("throughProgram");
        const QString yodComposed = QStringLiteral("\u0439\u043E\u0434");         // йод
        const QString yodDecomposed = QStringLiteral("\u0438\u0306\u043E\u0434"); // и, U+0306 (breve), од
        const QString yozhComposed = QStringLiteral("\u0401\u0436");              // Ёж
        const QString yozhDecomposed = QStringLiteral("\u0415\u0308\u0436");      // Е, U+0308 (diaeresis), ж
        const QString cafeComposed = QStringLiteral("caf\u00E9");
        const QString cafeDecomposed = QStringLiteral("cafe\u0301");
        const QString mixed = QStringLiteral("\u0401\u0438\u0306"); // Ё composed, й not
        QTest::newRow("й set composed, typed decomposed") << yodComposed << yodDecomposed << true << false;
        QTest::newRow("й set decomposed, typed composed") << yodDecomposed << yodComposed << true << false;
        QTest::newRow("й set decomposed, typed so") << yodDecomposed << yodDecomposed << true << false;
        QTest::newRow("Ё set decomposed, typed composed") << yozhDecomposed << yozhComposed << true << false;
        QTest::newRow("é set composed, typed decomposed") << cafeComposed << cafeDecomposed << true << false;
        QTest::newRow("mixed set, typed composed") << mixed << QStringLiteral("\u0401\u0439") << true << false;
        QTest::newRow("mixed set, typed decomposed")
            << mixed << QStringLiteral("\u0415\u0308\u0438\u0306") << true << false;
        QTest::newRow("и without its breve is another word")
            << yodComposed << QStringLiteral("\u0438\u043E\u0434") << false << false;
        QTest::newRow("Е without its diaeresis is another word")
            << yozhDecomposed << QStringLiteral("\u0415\u0436") << false << false;
        QTest::newRow("program, й set decomposed, typed composed") << yodDecomposed << yodComposed << true << true;
        QTest::newRow("program, й set composed, typed decomposed") << yodComposed << yodDecomposed << true << true;
    }

    void aWordIsTakenInEitherForm()
    {
        QFETCH(QString, set);
        QFETCH(QString, typed);
        QFETCH(bool, right);
        QFETCH(bool, throughProgram);
        if (throughProgram) {
            const Run run = runSetAccessWord(set.toUtf8() + '\n');
            QVERIFY2(run.exitCode == 0, run.err.constData());
        } else {
            QVERIFY(AccessWord::store(set).stored);
        }
        const QByteArray before = readSettings();
        QCOMPARE(AccessWord::check(typed), right ? AccessWord::Check::Right : AccessWord::Check::Wrong);
        QCOMPARE(AccessWord::check(set), AccessWord::Check::Right);
        // Stored as the hash of the composed form, and not stored again at a check.
        const AccessRecord record = storedRecord();
        QCOMPARE(record.digest, AccessWord::argon2id(set.normalized(QString::NormalizationForm_C).toUtf8(), record.salt,
                                                     record.passes, record.memoryKiB, AccessRecord::DigestBytes));
        QCOMPARE(readSettings(), before);
    }

    // Versions before this one stored the hash of the word as it was given,
    // in whatever form. Such a record still takes the word in the form it
    // was set in and in the other; a right word in a form other than the
    // composed one is then stored again as the composed form's hash, once.
    void olderRecordsTakeTheWordInEitherForm_data()
    {
        QTest::addColumn<QString>("stored"); // the word the older version hashed, as given
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("storedAgain");
        const QString composed = QStringLiteral("\u0419\u043E\u0434 \u0401\u0436");               // Йод Ёж
        const QString decomposed = QStringLiteral("\u0418\u0306\u043E\u0434 \u0415\u0308\u0436"); // the same, NFD
        const QString mixed = QStringLiteral("\u0419\u043E\u0434 \u0415\u0308\u0436");
        QTest::newRow("decomposed record, typed decomposed") << decomposed << decomposed << true;
        QTest::newRow("decomposed record, typed composed") << decomposed << composed << true;
        QTest::newRow("composed record, typed composed") << composed << composed << false;
        QTest::newRow("composed record, typed decomposed") << composed << decomposed << false;
        QTest::newRow("mixed record, typed as set") << mixed << mixed << true;
    }

    void olderRecordsTakeTheWordInEitherForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, storedAgain);
        AccessRecord older;
        older.salt = QByteArray("0123456789abcdef");
        older.memoryKiB = AccessRecord::MemoryKiB;
        older.passes = AccessRecord::Passes;
        older.digest =
            AccessWord::argon2id(stored.toUtf8(), older.salt, older.passes, older.memoryKiB, AccessRecord::DigestBytes);
        QCOMPARE(older.digest.size(), AccessRecord::DigestBytes);
        const QByteArray entry = "[AccessWord]\nrecord=\"" + older.format().toLatin1() + "\"\n";
        writeSettings(entry);

        // A wrong word, in any form, changes nothing.
        QCOMPARE(AccessWord::check(QStringLiteral("\u0418\u043E\u0434 \u0415\u0436")), AccessWord::Check::Wrong);
        QCOMPARE(readSettings(), entry);

        QCOMPARE(AccessWord::check(typed), AccessWord::Check::Right);
        if (!storedAgain) {
            QCOMPARE(readSettings(), entry);
            return;
        }
        const AccessRecord again = storedRecord();
        QVERIFY(again.salt != older.salt);
        QCOMPARE(again.digest,
                 AccessWord::argon2id(stored.normalized(QString::NormalizationForm_C).toUtf8(), again.salt,
                                      again.passes, again.memoryKiB, AccessRecord::DigestBytes));
        const QByteArray rewritten = readSettings();
        for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D})
            QCOMPARE(AccessWord::check(stored.normalized(form)), AccessWord::Check::Right);
        QCOMPARE(readSettings(), rewritten); // stored again once, not at every check
    }

    void damagedMessageSaysHowToSetTheWordAgain()
    {
        const QString text = AccessWord::damagedMessage();
        QVERIFY(text.contains(QStringLiteral("повреждено")));
        QVERIFY(text.contains(QStringLiteral("varlush-editor --set-access-word")));
        QVERIFY(text.contains(AccessStore::path()));
    }

    // Stored words are readable by their owner only, whatever the umask, and
    // a file that was readable by others is made private when rewritten.
    void settingsFileIsTheOwnersOnly_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("oldMode"); // -1: no file yet
        QTest::addColumn<bool>("throughProgram");
        QTest::newRow("new, umask 022") << 022 << -1 << false;
        QTest::newRow("new, umask 000") << 0 << -1 << false;
        QTest::newRow("new, umask 277") << 0277 << -1 << false;
        QTest::newRow("0644 rewritten, umask 000") << 0 << 0644 << false;
        QTest::newRow("0666 rewritten, umask 022") << 022 << 0666 << false;
        QTest::newRow("program, new, umask 000") << 0 << -1 << true;
        QTest::newRow("program, 0644 rewritten, umask 022") << 022 << 0644 << true;
    }

    void settingsFileIsTheOwnersOnly()
    {
        QFETCH(int, mask);
        QFETCH(int, oldMode);
        QFETCH(bool, throughProgram);
        if (oldMode >= 0)
            writeSettings("[Other]\nkey=1\n", mode_t(oldMode));
        const mode_t saved = ::umask(mode_t(mask));
        bool stored = false;
        if (throughProgram)
            stored = runSetAccessWord("Новое\n").exitCode == 0;
        else
            stored = AccessWord::store(QStringLiteral("Новое")).stored;
        ::umask(saved);
        QVERIFY(stored);
        QCOMPARE(fileMode(), 0600);
        QCOMPARE(AccessWord::check(QStringLiteral("Новое")), AccessWord::Check::Right);
        if (oldMode >= 0) // the file's other settings are kept
            QCOMPARE(QSettings(AccessStore::path(), QSettings::IniFormat).value(QStringLiteral("Other/key")).toInt(),
                     1);
    }

    // On a terminal the word is read without echo, and the terminal gets its
    // echo back however the command ends.
    void setAccessWordGivesTheTerminalBack_data()
    {
        QTest::addColumn<QByteArray>("typed"); // empty: a signal instead
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode"); // -1: ended by the signal
        QTest::newRow("word and Enter") << QByteArray("Тайное\r") << 0 << 0;
        QTest::newRow("Ctrl-C") << QByteArray("Тай\x03") << 0 << -1;
        QTest::newRow("Ctrl-\\") << QByteArray("Тай\x1c") << 0 << -1;
        QTest::newRow("Ctrl-D") << QByteArray("\x04") << 0 << 1;
        QTest::newRow("refused word") << QByteArray("a\x01\r") << 0 << 1;
        QTest::newRow("SIGTERM") << QByteArray("Тай") << int(SIGTERM) << -1;
        QTest::newRow("SIGHUP") << QByteArray("Тай") << int(SIGHUP) << -1;
    }

    void setAccessWordGivesTheTerminalBack()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        int master = -1;
        const QByteArray program = VARLUSH_EDITOR_PATH;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(pid >= 0);
        if (pid == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore); // Ctrl-\ would leave one
            ::execl(program.constData(), program.constData(), "--set-access-word", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        PtyChild child(pid, master);
        // The terminal's settings are read through its other end, kept open here.
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        const auto echo = [slave] {
            termios t{};
            return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO);
        };
        QVERIFY(echo());
        QVERIFY(child.readUntil("Новое слово доступа"));
        QVERIFY(QTest::qWaitFor([&] { return !echo(); }, 10000));
        QVERIFY(::write(master, typed.constData(), size_t(typed.size())) == typed.size());
        if (signal) {
            QTest::qWait(100);
            ::kill(pid, signal);
        }
        int status = 0;
        QVERIFY(child.wait(&status));
        if (exitCode < 0) {
            QVERIFY(WIFSIGNALED(status));
            const int expected = signal ? signal : (typed.endsWith('\x03') ? SIGINT : SIGQUIT);
            QCOMPARE(WTERMSIG(status), expected);
        } else {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), exitCode);
        }
        QVERIFY(echo());
        QVERIFY2(!child.output.contains("Тай"), child.output.constData()); // never echoed
        ::close(slave);
        QCOMPARE(AccessWord::check(QStringLiteral("Тайное")),
                 exitCode == 0 ? AccessWord::Check::Right : AccessWord::Check::Wrong);
    }

    // The program's one option stores a new word; the word never reaches the file.
    void setAccessWordFromStandardInput()
    {
        const QString program = QStringLiteral(VARLUSH_EDITOR_PATH);
        QProcess bad;
        bad.start(program, {QStringLiteral("--frobnicate")});
        QVERIFY(bad.waitForFinished(20000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardError().contains("--set-access-word"));

        QProcess set;
        set.start(program, {QStringLiteral("--set-access-word")});
        set.write("Новое слово \n");
        set.closeWriteChannel();
        QVERIFY(set.waitForFinished(20000));
        QCOMPARE(set.exitCode(), 0);

        QFile file(AccessStore::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("Новое"));
        QVERIFY(!stored.toLower().contains(QByteArray("Новое слово").toHex()));
        QCOMPARE(AccessWord::check(QStringLiteral("Новое слово ")), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(QStringLiteral("Новое слово")), AccessWord::Check::Wrong);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Wrong);
    }

    // The refusal names the character that could not be typed.
    void refusalNamesTheCharacter_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("named");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "abc")
                                         << "невидимый знак форматирования U+FEFF";
        QTest::newRow("zero-width space") << QByteArray("a\xE2\x80\x8B"
                                                        "b")
                                          << "невидимый знак форматирования U+200B";
        QTest::newRow("pop directional isolate")
            << QByteArray("a\xE2\x81\xA9") << "невидимый знак форматирования U+2069";
        QTest::newRow("astral tag") << QByteArray("a\xF3\xA0\x80\x81") << "невидимый знак форматирования U+E0001";
        QTest::newRow("tab") << QByteArray("a\tb") << "управляющий знак U+0009";
    }

    void refusalNamesTheCharacter()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, named);
        QString word;
        const QString refusal = AccessWord::refusal(utf8, &word);
        QVERIFY2(refusal.contains(named), qPrintable(refusal));
        QVERIFY(word.isEmpty());
        // Visible letters of every script pass, joiners of emoji aside.
        QVERIFY(AccessWord::refusal(QStringLiteral("Слово słowo λέξη 言葉 😀").toUtf8(), &word).isEmpty());
    }

    // The record alone: what it writes it reads back, and nothing else.
    void recordReadsBackWhatItWrites()
    {
        const AccessRecord builtIn = AccessRecord::builtIn();
        QVERIFY(builtIn.sane());
        const auto again = AccessRecord::parse(builtIn.format());
        QVERIFY(again);
        QCOMPARE(again->format(), builtIn.format());
        QCOMPARE(again->salt, builtIn.salt);
        QCOMPARE(again->digest, builtIn.digest);
        QVERIFY(!builtIn.outdated());
        AccessRecord cheap = builtIn;
        cheap.passes = 1;
        QVERIFY(cheap.outdated());
        const QString text = builtIn.format();
        for (const QString &bad : {text + QLatin1Char('$'), QLatin1Char(' ') + text, text.left(text.size() - 1),
                                   QString(text).replace(QStringLiteral("argon2id"), QStringLiteral("argon2i")),
                                   QString(), QStringLiteral("$$$$$")})
            QVERIFY2(!AccessRecord::parse(bad), qPrintable(bad));
    }

    // A settings file that is not INI is not the program's to destroy: it is
    // put aside whole, the word is stored in a new one, and the message and
    // the exit status say so.
    void setAccessWordKeepsAFileItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not INI") << QByteArray("[AccessWord\nsomebody's notes\n\x01\xff\n");
        QTest::newRow("too large") << QByteArray(70000, '#');
    }

    void setAccessWordKeepsAFileItCannotRead()
    {
        QFETCH(QByteArray, text);
        writeSettings(text, 0640);
        const Run run = runSetAccessWord("Новое\n");
        const QString aside = AccessStore::path() + QStringLiteral(".unreadable");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("слово доступа сохранено; прежний файл настроек не читался и сохранён как " +
                                  QFile::encodeName(aside)),
                 run.err.constData());
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), text);
        QCOMPARE(AccessWord::check(QStringLiteral("Новое")), AccessWord::Check::Right);
        QCOMPARE(fileMode(), 0600);
        // A second unreadable file does not take the first one's place.
        writeSettings(text + "more", 0600);
        QVERIFY(AccessWord::store(QStringLiteral("Другое")).stored);
        QFile second(aside + QStringLiteral(".1"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), text + "more");
        kept.seek(0);
        QCOMPARE(kept.readAll(), text);
    }

    // As a user who may not write where the settings live: exit status 1, a
    // message that says the file was left as it was, and so it was.
    void setAccessWordSaysWhatBecameOfTheFile_data()
    {
        QTest::addColumn<bool>("ownedByUser"); // else root's, 0644
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("the user's file in root's folder") << true << QByteArray("[Other]\nkey=1\n");
        QTest::newRow("root's file, readable by all") << false << QByteArray("[Other]\nkey=1\n");
        // Not settings, and it cannot be put aside there: nothing is written.
        QTest::newRow("the user's notes in root's folder") << true << QByteArray("мои заметки\n");
        QTest::newRow("root's notes, readable by all") << false << QByteArray("чужие заметки\n");
    }

    void setAccessWordSaysWhatBecameOfTheFile()
    {
        QFETCH(bool, ownedByUser);
        QFETCH(QByteArray, text);
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root, to run the program as another user");
        writeSettings(text, ownedByUser ? 0600 : 0644);
        const QString folder = QFileInfo(AccessStore::path()).absolutePath();
        // The user may reach the file, but not write in its folder.
        for (const QString &up : {folder, QFileInfo(folder).absolutePath()})
            QCOMPARE(::chmod(QFile::encodeName(up).constData(), 0755), 0);
        if (ownedByUser)
            QCOMPARE(::chown(settingsName().constData(), 65534, 65534), 0);
        QProcess process;
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                       QStringLiteral("65534"), QStringLiteral("--clear-groups"), QStringLiteral(VARLUSH_EDITOR_PATH),
                       QStringLiteral("--set-access-word")});
        QVERIFY(process.waitForStarted(20000));
        process.write("Новое\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.startsWith("varlush-editor: слово доступа не сохранено: "), err.constData());
        QVERIFY2(err.endsWith("; файл оставлен как был\n"), err.constData());
        QCOMPARE(err.count('\n'), 1);
        QCOMPARE(readSettings(), text);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(AccessStore::path()).fileName()});
    }

    // Whatever stands at the settings file's name that is no settings file
    // (text, JSON, a picture, random bytes) is kept whole under a new name
    // with its mode, before anything is written; the word goes to a new
    // file, and the message and status say so. As an ordinary user.
    void setAccessWordKeepsEveryForeignFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        for (const auto &[name, bytes] : foreignFiles())
            QTest::newRow(name.constData()) << bytes;
    }

    void setAccessWordKeepsEveryForeignFile()
    {
        QFETCH(QByteArray, bytes);
        writeSettings(bytes, 0644);
        QCOMPARE(::chown(settingsName().constData(), testUser(), testUser()), 0);
        // The dialog refuses every word, and writes nothing.
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Damaged);
        QCOMPARE(readSettings(), bytes);

        const Run run = runAsUser("Новое\n");
        if (run.exitCode == -1 && run.err.isEmpty())
            QSKIP("no unprivileged user to run the program as (setpriv)");
        const QString aside = AccessStore::path() + QStringLiteral(".unreadable");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, "varlush-editor: слово доступа сохранено; прежний файл настроек не читался и сохранён как " +
                              QFile::encodeName(aside) + '\n');
        QCOMPARE(contents(aside), bytes);
        QCOMPARE(modeOf(aside), 0644);
        QCOMPARE(fileMode(), 0600);
        QCOMPARE(AccessWord::check(QStringLiteral("Новое")), AccessWord::Check::Right);
        const QString folder = QFileInfo(AccessStore::path()).absolutePath();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QFileInfo(AccessStore::path()).fileName(), QFileInfo(aside).fileName()}));
    }

    // The settings file's name as a link: followed only to a regular file of
    // the user's own, which is then written (or, unreadable, kept aside)
    // where it is; any other link is refused in one line, and nothing is
    // written anywhere. Every target is in the test's own folder.
    void setAccessWordFollowsOnlyLinksToTheUsersFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal"); // empty: followed
        QTest::newRow("the user's settings") << "own" << QByteArray("[Other]\nkey=1\n") << QString();
        QTest::newRow("the user's text") << "own" << QByteArray("мои заметки\n") << QString();
        QTest::newRow("another user's settings")
            << "other's" << QByteArray("[Other]\nkey=1\n") << QStringLiteral(", файл другого пользователя");
        QTest::newRow("another user's text")
            << "other's" << QByteArray("чужие заметки\n") << QStringLiteral(", файл другого пользователя");
        QTest::newRow("a FIFO") << "fifo" << QByteArray() << QStringLiteral(", а это не обычный файл");
        QTest::newRow("a folder") << "folder" << QByteArray() << QStringLiteral(", а это не обычный файл");
        QTest::newRow("nothing") << "dangling" << QByteArray() << QStringLiteral(" — ссылка, которая никуда не ведёт");
    }

    void setAccessWordFollowsOnlyLinksToTheUsersFiles()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        const QString path = AccessStore::path();
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // The link's target beside the settings file, in the test's own folder.
        const QString to = folder + QStringLiteral("/target");
        const uid_t other = testUser() == 65534 ? 0 : 65534;
        if (target == QLatin1String("own"))
            QVERIFY(makeFile(to, bytes, testUser(), 0644));
        else if (target == QLatin1String("other's")) {
            if (::geteuid() != 0)
                QSKIP("needs root, to give a file to another user");
            QVERIFY(makeFile(to, bytes, other, 0644));
        } else if (target == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(to).constData(), 0666), 0);
        else if (target == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(to));
        QVERIFY(QFile::link(to, path));
        QCOMPARE(::lchown(settingsName().constData(), testUser(), testUser()), 0);
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);

        // The dialog reads through the link only what the user running it
        // may call the user's own (the tests' process is root, or the user).
        if (!refusal.isEmpty() || bytes.startsWith("мои")) {
            const bool others = target == QLatin1String("other's") && other == ::geteuid();
            if (!others)
                QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Damaged);
        }

        const Run run = runAsUser("Новое\n");
        if (run.exitCode == -1 && run.err.isEmpty())
            QSKIP("no unprivileged user to run the program as (setpriv)");
        if (refusal.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            QVERIFY(QFileInfo(path).isSymLink()); // the link stays, and leads to the word
            QCOMPARE(QFileInfo(path).symLinkTarget(), to);
            QCOMPARE(modeOf(to), 0600);
            // Read back by the tests' process, to which the file must be its own.
            QCOMPARE(::chown(QFile::encodeName(to).constData(), ::geteuid(), ::getegid()), 0);
            QCOMPARE(AccessWord::check(QStringLiteral("Новое")), AccessWord::Check::Right);
            if (bytes.startsWith('[')) {
                QCOMPARE(run.err, QByteArray("varlush-editor: слово доступа сохранено\n"));
                QCOMPARE(QSettings(to, QSettings::IniFormat).value(QStringLiteral("Other/key")).toInt(), 1);
            } else {
                const QString aside = to + QStringLiteral(".unreadable");
                QCOMPARE(run.err, "varlush-editor: слово доступа сохранено; прежний файл настроек не читался и "
                                  "сохранён как " +
                                      QFile::encodeName(aside) + '\n');
                QCOMPARE(contents(aside), bytes);
            }
            return;
        }
        QCOMPARE(run.exitCode, 1);
        const QByteArray line =
            "varlush-editor: слово доступа не сохранено: " + settingsName() +
            (target == QLatin1String("dangling") ? QByteArray() : " — ссылка на " + QFile::encodeName(to)) +
            refusal.toUtf8() + "; файл настроек не тронут\n";
        QCOMPARE(run.err, line);
        // Nothing written: the folder holds what it held, the target what it held.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name), before);
        if (!bytes.isEmpty())
            QCOMPARE(contents(to), bytes);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // With standard input closed there is no word to read: one line says so,
    // and nothing is written (Qt's own descriptors are never read instead).
    void setAccessWordWithStandardInputClosed()
    {
        QVERIFY(AccessWord::store(QStringLiteral("Прежнее")).stored);
        const QByteArray before = readSettings();
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --set-access-word <&-"),
                       QStringLiteral(VARLUSH_EDITOR_PATH)});
        QVERIFY(process.waitForFinished(20000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(err, QByteArray("varlush-editor: слово доступа не сохранено: стандартный ввод закрыт, а слово "
                                 "читается из него; файл настроек не тронут\n"));
        QCOMPARE(readSettings(), before);
        QCOMPARE(AccessWord::check(QStringLiteral("Прежнее")), AccessWord::Check::Right);
    }
};

// The tests' settings and state live in folders of their own, away from the
// user's, under the program's own names.
int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    setSettingsIdentity();
    TestAccessWord test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_access_word.moc"
