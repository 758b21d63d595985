// The access dialog: the word, its messages, and the program's lifetime.
#include "GuiTest.h"
#include "test_main.h"

#include "AccessWord.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace guitest;

namespace {

// The keys of the pre-release versions (PBKDF2, 50,000 rounds, for the word
// "Старое слово"): no record, so no word 1.0.0 can check.
QByteArray legacyEntry()
{
    return "[AccessWord]\nhash=\"@ByteArray(Q+zKXyoPrPCwg4RUOxJCgZ8j7+l/vEs54baKq7csXmg=)\"\n"
           "iterations=50000\nsalt=\"@ByteArray(ABEiM0RVZneImaq7zN3u/w==)\"\n";
}

// Today's record for "Старое слово", as the reference implementation of
// Argon2 computes it.
QByteArray todaysRecord()
{
    return "[AccessWord]\nrecord=\"$argon2id$v=19$m=19456,t=2,p=1$MDEyMzQ1Njc4OWFiY2RlZg$"
           "JxisIAe1Hh9Es4HTx2QHiIK3s+KoeVjzVVfaR4+dLeg\"\n";
}

QByteArray settingsName()
{
    return QFile::encodeName(AccessStore::path());
}

// Removes whatever stands at `path`: a file, a FIFO, a link or a folder.
void removeAny(const QString &path)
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

void writeSettings(const QByteArray &text, mode_t mode = 0600)
{
    removeAny(AccessStore::path());
    QDir().mkpath(QFileInfo(AccessStore::path()).absolutePath());
    QFile file(AccessStore::path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(text) == text.size());
    file.close();
    QCOMPARE(::chmod(settingsName().constData(), mode), 0);
}

QByteArray readSettings()
{
    QFile file(AccessStore::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

int fileMode()
{
    struct stat st {};
    return ::stat(settingsName().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Files users keep at the settings file's name that are no settings file:
// each must be kept whole, never written over.
QList<QPair<QByteArray, QByteArray>> foreignFiles()
{
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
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

// Runs `varlush-editor --set-access-word` with `input` on its standard input.
Run runSetAccessWord(const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(VARLUSH_EDITOR_PATH), {QStringLiteral("--set-access-word")});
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
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                   QStringLiteral("65534"), QStringLiteral("--clear-groups"), QStringLiteral(VARLUSH_EDITOR_PATH),
                   QStringLiteral("--set-access-word")});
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

class TestAccess : public QObject {
    Q_OBJECT

    QLineEdit *edit() const { return Form3->findChild<QLineEdit *>(QStringLiteral("Edit1")); }

    // Puts `word` into the dialog, presses Enter and answers every message
    // box that shows; returns their texts.
    QStringList boxesOfOneCheck(const QString &word)
    {
        edit()->setText(word);
        QTimer poll;
        const auto boxes = countBoxes(&poll);
        QTest::keyClick(edit(), Qt::Key_Return);
        QTest::qWait(200);
        poll.stop();
        return *boxes;
    }

private slots:
    void init()
    {
        createWindows();
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
    }

    void cleanup()
    {
        stopWatchers();
        finishEditor();
        // Whatever a test left where the settings live, FIFOs included.
        const QString folder = QFileInfo(AccessStore::path()).absolutePath();
        removeAny(AccessStore::path());
        removeAny(folder + QStringLiteral("/fifo"));
        removeAny(folder + QStringLiteral("/target"));
        removeAny(folder + QStringLiteral(".conf"));
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.unreadable*")}, QDir::Files))
            removeAny(folder + QLatin1Char('/') + name);
    }

    void dialogLayout()
    {
        QCOMPARE(Form3->windowTitle(), QStringLiteral("Разрешение доступа          "));
        QCOMPARE(Form3->size(), QSize(211, 107));
        QVERIFY(!(Form3->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(Form3->windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(edit()->geometry(), QRect(48, 45, 121, 21));
        QCOMPARE(edit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit()), int('*'));
        // The asterisks are written in the forms' font, like every other text.
        QCOMPARE(edit()->font(), Form3->font());
        QCOMPARE(edit()->maxLength(), AccessWord::MaxLength);
        QCOMPARE(QApplication::focusWidget(), edit());
        auto *ok = Form3->findChild<QPushButton *>(QStringLiteral("Button1"));
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        QCOMPARE(ok->geometry(), QRect(68, 80, 75, 25));
        QCOMPARE(edit()->nextInFocusChain(), ok);
    }

    void wrongWordsAreRefused_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("enter");
        QTest::newRow("lower case, Enter") << "depot-yard" << true;
        QTest::newRow("upper case, button") << "DEPOT-YARD" << false;
        QTest::newRow("space before") << " Depot-yard" << true;
        QTest::newRow("space after") << "Depot-yard " << false;
        QTest::newRow("empty") << "" << true;
    }

    void wrongWordsAreRefused()
    {
        QFETCH(QString, word);
        QFETCH(bool, enter);
        QTest::keyClicks(edit(), word);
        QCOMPARE(edit()->text(), word);
        auto seen = answerBox(QMessageBox::Ok);
        if (enter)
            QTest::keyClick(edit(), Qt::Key_Return);
        else
            Form3->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QStringLiteral(" Информация..."));
        QCOMPARE(seen->text, QStringLiteral("А вот и неправильно!!!"));
        QCOMPARE(seen->icon, QMessageBox::NoIcon);
        QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(edit()->text().isEmpty());
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form1->isVisible());
    }

    // The right word opens the editor; hiding the editor closes the dialog.
    void rightWordOpensTheEditorUntilItIsHidden()
    {
        QSignalSpy closed(Form3, &TForm3::closed);
        bool editorSeen = false, dialogHidden = false;
        QTimer::singleShot(50, [&] {
            editorSeen = Form1->isVisible();
            dialogHidden = !Form3->isVisible();
            Form1->hide();
        });
        QTest::keyClicks(edit(), QStringLiteral("Depot-yard"));
        QTest::keyClick(edit(), Qt::Key_Enter); // the keypad's Enter counts as well
        QVERIFY(editorSeen);
        QVERIFY(dialogHidden);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!Form3->isVisible());
    }

    // Enter on the focused "Ok" checks the word, as Space does; Enter in the
    // word box checks it too. Each checks it exactly once.
    void enterChecksTheWordOnce_data()
    {
        QTest::addColumn<bool>("tabToOk");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("word box, Return") << false << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("word box, keypad Enter") << false << int(Qt::Key_Enter) << int(Qt::NoModifier);
        QTest::newRow("word box, Ctrl+M") << false << int(Qt::Key_M) << int(Qt::ControlModifier);
        QTest::newRow("Ok, Return") << true << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Ok, keypad Enter") << true << int(Qt::Key_Enter) << int(Qt::NoModifier);
        QTest::newRow("Ok, Space") << true << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void enterChecksTheWordOnce()
    {
        QFETCH(bool, tabToOk);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto *ok = Form3->findChild<QPushButton *>(QStringLiteral("Button1"));
        QTest::keyClicks(edit(), QStringLiteral("Depot"));
        if (tabToOk) {
            QTest::keyClick(Form3->windowHandle(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), ok);
        }
        // Every message box that shows is counted and answered.
        QTimer poll;
        const auto boxes = countBoxes(&poll);
        QTest::keyClick(Form3->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(300);
        poll.stop();
        QCOMPARE(*boxes, QStringList{QStringLiteral("А вот и неправильно!!!")});
        QVERIFY(edit()->text().isEmpty());
        QVERIFY(Form3->isVisible());
    }

    // The right word and Enter on "Ok" open the editor.
    void enterOnOkOpensTheEditor()
    {
        QTest::keyClicks(edit(), QStringLiteral("Depot-yard"));
        QTest::keyClick(Form3->windowHandle(), Qt::Key_Tab);
        bool editorSeen = false;
        QTimer::singleShot(50, [&] {
            editorSeen = Form1->isVisible();
            Form1->hide();
        });
        QSignalSpy closed(Form3, &TForm3::closed);
        QTest::keyClick(Form3->windowHandle(), Qt::Key_Return);
        QVERIFY(editorSeen);
        QCOMPARE(closed.count(), 1);
    }

    // A second press that was queued while the right word was checked (a
    // double click on "Ok", Enter pressed twice) reaches the dialog once it
    // has made way for the editor. It is no word: no "wrong word" box may
    // cover the editor, and the editor stays.
    void aSecondPressAfterTheRightWordIsNoWord_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("Enter twice") << false;
        QTest::newRow("Ok clicked twice") << true;
    }

    void aSecondPressAfterTheRightWordIsNoWord()
    {
        QFETCH(bool, click);
        auto *ok = Form3->findChild<QPushButton *>(QStringLiteral("Button1"));
        const auto press = [&] {
            if (click)
                ok->click();
            else
                QTest::keyClick(edit(), Qt::Key_Return);
        };
        QTimer poll;
        const auto boxes = countBoxes(&poll);
        bool editorStayed = false;
        QTimer::singleShot(50, [&] {
            press(); // the queued second press
            QTimer::singleShot(300, [&] {
                editorStayed = Form1->isVisible();
                Form1->hide();
            });
        });
        QTest::keyClicks(edit(), QStringLiteral("Depot-yard"));
        press();
        poll.stop();
        QCOMPARE(*boxes, QStringList());
        QVERIFY(editorStayed);
    }

    // The two nested waits, the access dialog's for the editor and the
    // editor's for About, end when their window is hidden, and not when it is
    // minimised (a minimised window gets a Hide event too, but stays visible).
    void minimisingDoesNotEndTheWaits_data()
    {
        QTest::addColumn<bool>("about");
        QTest::newRow("editor, from the access dialog") << false;
        QTest::newRow("About, from the editor") << true;
    }

    void minimisingDoesNotEndTheWaits()
    {
        QFETCH(bool, about);
        QSignalSpy closed(Form3, &TForm3::closed);
        QWidget *window = about ? static_cast<QWidget *>(Form2) : Form1;
        bool checked = false, stillWaiting = false, stillVisible = false;
        QTimer::singleShot(50, [&] {
            window->showMinimized();
            // Looked at once the minimising has been dispatched.
            QTimer::singleShot(200, [&] {
                checked = true;
                stillVisible = window->isVisible();
                stillWaiting = about ? !Form1->isEnabled() : closed.isEmpty();
                window->showNormal();
                window->hide();
            });
        });
        if (about) {
            Form3->hide();
            Form1->show();
            Form1->N7Click();
            QVERIFY(Form1->isEnabled());
        } else {
            QTest::keyClicks(edit(), QStringLiteral("Depot-yard"));
            QTest::keyClick(edit(), Qt::Key_Return);
            QCOMPARE(closed.count(), 1);
        }
        // A wait that ended too early comes back before the look.
        QTRY_VERIFY(checked);
        QVERIFY(stillVisible);
        QVERIFY(stillWaiting);
    }

    void closingTheDialogEndsWithoutTheEditor()
    {
        QSignalSpy closed(Form3, &TForm3::closed);
        Form3->close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!Form1->isVisible());
    }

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

    // A present entry that is not sane refuses every word, the built-in one
    // too, at once: the dialog says that the stored word is damaged.
    void damagedEntriesRefuseEveryWord_data()
    {
        QTest::addColumn<QByteArray>("settings");
        const QByteArray legacy = legacyEntry();
        const auto withCount = [&](const QByteArray &count) {
            return QByteArray(legacy).replace("iterations=50000", "iterations=" + count);
        };
        QTest::newRow("count huge") << withCount("2147483647");
        QTest::newRow("count above bounds") << withCount("200001");
        QTest::newRow("count beyond int") << withCount("99999999999999999999");
        QTest::newRow("count zero") << withCount("0");
        QTest::newRow("count negative") << withCount("-50000");
        QTest::newRow("count text") << withCount("many");
        QTest::newRow("count empty") << withCount("");
        QTest::newRow("count with sign") << withCount("+50000");
        QTest::newRow("hash base64 cut short") << QByteArray(legacy).replace(
            "Q+zKXyoPrPCwg4RUOxJCgZ8j7+l/vEs54baKq7csXmg=", "Q+zKXyoPrPCwg4RUOxJCgZ8j7+l/vEs54baK");
        QTest::newRow("hash base64 bad character") << QByteArray(legacy).replace("Q+zKXyoPrPCw", "Q+zK*yoPrPCw");
        QTest::newRow("hash as text") << QByteArray(legacy).replace("hash=\"@ByteArray(", "hash=\"(");
        QTest::newRow("salt empty") << QByteArray(legacy).replace("@ByteArray(ABEiM0RVZneImaq7zN3u/w==)",
                                                                  "@ByteArray()");
        QTest::newRow("salt too short") << QByteArray(legacy).replace("ABEiM0RVZneImaq7zN3u/w==", "ABEiM0RVZneI");
        QTest::newRow("hash missing") << QByteArray(legacy).replace("hash=", "hush=");
        QTest::newRow("hash twice") << QByteArray(legacy).replace("iterations=",
                                                                  "hash=\"@ByteArray(AAAA)\"\niterations=");
        QTest::newRow("unquoted, with an escape")
            << QByteArray(legacy).replace("iterations=50000", "iterations=5\\0000");
        QTest::newRow("unknown key only") << QByteArray("[AccessWord]\nword=Depot-yard\n");
        QTest::newRow("pre-release PBKDF2 entry") << legacy;
        QTest::newRow("record beside a pre-release key") << QByteArray(todaysRecord()).append("iterations=50000\n");

        const QByteArray record = todaysRecord();
        const auto edited = [&](const char *from, const char *to) { return QByteArray(record).replace(from, to); };
        QTest::newRow("record: Argon2i") << edited("$argon2id$", "$argon2i$");
        QTest::newRow("record: PBKDF2") << QByteArray(
            "[AccessWord]\nrecord=\"$pbkdf2-sha256$i=600000$ABEiM0RVZneImaq7zN3u/w$"
            "O0mDNVaUTqZnC72/k/NggrqAoy+6kdEzw0/a4g8AzY4\"\n");
        QTest::newRow("record: version 16") << edited("v=19", "v=16");
        QTest::newRow("record: memory huge") << edited("m=19456", "m=4294967295");
        QTest::newRow("record: memory above bounds") << edited("m=19456", "m=65537");
        QTest::newRow("record: memory zero") << edited("m=19456", "m=0");
        QTest::newRow("record: memory below the least") << edited("m=19456", "m=7");
        QTest::newRow("record: memory negative") << edited("m=19456", "m=-19456");
        QTest::newRow("record: memory text") << edited("m=19456", "m=lots");
        QTest::newRow("record: memory leading zero") << edited("m=19456", "m=019456");
        QTest::newRow("record: passes huge") << edited("t=2", "t=4294967295");
        QTest::newRow("record: passes zero") << edited("t=2", "t=0");
        QTest::newRow("record: passes negative") << edited("t=2", "t=-2");
        QTest::newRow("record: passes above bounds") << edited("t=2", "t=9");
        QTest::newRow("record: cost above bounds") << edited("m=19456,t=2", "m=65536,t=4");
        QTest::newRow("record: four lanes") << edited("p=1", "p=4");
        QTest::newRow("record: parameters reordered") << edited("m=19456,t=2,p=1", "t=2,m=19456,p=1");
        QTest::newRow("record: parameters missing") << edited("$m=19456,t=2,p=1", "");
        QTest::newRow("record: hash cut short") << edited("4+dLeg\"", "4+d\"");
        QTest::newRow("record: hash too long") << edited("4+dLeg\"", "4+dLegAAAA\"");
        QTest::newRow("record: salt bad base64") << edited("MDEyMzQ1Njc4OWFiY2RlZg", "MDEyMzQ1.jc4OWFiY2RlZg");
        QTest::newRow("record: salt short") << edited("MDEyMzQ1Njc4OWFiY2RlZg", "MDEyMzQ1Njc");
        QTest::newRow("record: padded") << edited("Y2RlZg$", "Y2RlZg==$");
        QTest::newRow("record: extra field") << edited("4+dLeg\"", "4+dLeg$\"");
        QTest::newRow("record: empty") << QByteArray("[AccessWord]\nrecord=\n");
        QTest::newRow("record: a list") << QByteArray("[AccessWord]\nrecord=a, b\n");
        QTest::newRow("record: bytes") << edited("record=\"", "record=\"@ByteArray(").replace("Leg\"", "Leg)\"");
        QTest::newRow("record: open quote") << edited("Leg\"", "Leg");
        QTest::newRow("not an INI file") << QByteArray("[AccessWord\n\x01\xff\xfe garbage\n");
        QTest::newRow("too large") << QByteArray(record).append(QByteArray(70000, '#')).append('\n');
        for (const auto &[name, bytes] : foreignFiles())
            QTest::newRow(name.constData()) << bytes;
        QTest::newRow("record after plain text") << QByteArray("мои заметки\n").append(record);
    }

    void damagedEntriesRefuseEveryWord()
    {
        QFETCH(QByteArray, settings);
        writeSettings(settings);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(AccessWord::check(QStringLiteral("Старое слово")), AccessWord::Check::Damaged);
        QCOMPARE(AccessWord::check(QStringLiteral("Depot-yard")), AccessWord::Check::Damaged);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // In the dialog: one message that says what is wrong, and no editor.
        const QStringList boxes = boxesOfOneCheck(QStringLiteral("Старое слово"));
        QCOMPARE(boxes, QStringList{AccessWord::damagedMessage()});
        QVERIFY(!Form1->isVisible());
        QVERIFY(edit()->text().isEmpty());
        QCOMPARE(readSettings(), settings); // nothing is rewritten
        // Setting the word again, as the message says, mends it.
        const AccessStore::Saved saved = AccessWord::store(QStringLiteral("Новое"));
        QVERIFY2(saved.stored, qPrintable(saved.why));
        QCOMPARE(AccessWord::check(QStringLiteral("Новое")), AccessWord::Check::Right);
        // A file that could not be read back was put aside whole, not overwritten.
        const QString aside = AccessStore::path() + QStringLiteral(".unreadable");
        if (QFileInfo::exists(aside)) {
            QFile file(aside);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), settings);
            QVERIFY2(saved.note.contains(aside), qPrintable(saved.note));
        }
        QCOMPARE(AccessWord::check(QStringLiteral("Старое слово")), AccessWord::Check::Wrong);
    }

    void damagedMessageSaysHowToSetTheWordAgain()
    {
        const QString text = AccessWord::damagedMessage();
        QVERIFY(text.contains(QStringLiteral("повреждено")));
        QVERIFY(text.contains(QStringLiteral("varlush-editor --set-access-word")));
        QVERIFY(text.contains(AccessStore::path()));
    }

    // A settings file that is not a regular file refuses every word without
    // blocking; a FIFO beside it, where QSettings() would look, is never opened.
    void nonRegularSettingsFilesNeverBlock_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("FIFO") << "fifo" << int(AccessWord::Check::Damaged);
        QTest::newRow("folder") << "folder" << int(AccessWord::Check::Damaged);
        QTest::newRow("link to a device") << "device" << int(AccessWord::Check::Damaged);
        QTest::newRow("link to a FIFO") << "fifo link" << int(AccessWord::Check::Damaged);
        QTest::newRow("organisation's file a FIFO") << "org fifo" << int(AccessWord::Check::Right);
    }

    void nonRegularSettingsFilesNeverBlock()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        const QString path = AccessStore::path();
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QString fifo = folder + QStringLiteral("/fifo");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("fifo link")) {
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            QVERIFY(QFile::link(fifo, path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral(".conf")).constData(), 0600), 0);
        }
        // A hang fails the test through QTEST_FUNCTION_TIMEOUT (set by CTest).
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(int(AccessWord::check(QStringLiteral("Depot-yard"))), expected);
        if (expected == int(AccessWord::Check::Damaged)) // nothing derived: no wait at all
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        if (expected == int(AccessWord::Check::Damaged))
            QCOMPARE(boxesOfOneCheck(QStringLiteral("Depot-yard")), QStringList{AccessWord::damagedMessage()});

        // --set-access-word refuses to write through it, and says why, at once.
        if (kind != QLatin1String("org fifo")) {
            const Run run = runSetAccessWord("Новое\n");
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("не обычный файл"), run.err.constData());
            QVERIFY(!QFileInfo(path).isFile());
        }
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

    // --set-access-word stores only words that the dialog's box can hold and
    // that can be typed there; it refuses the others with a message, exit
    // code 1, and the word stored before left as it was.
    void setAccessWordTakesOnlyWordsTheDialogCan_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("stored"); // empty: refused
        const QString longest(AccessWord::MaxLength, QLatin1Char('a'));
        QString astral;
        for (int i = 0; i < AccessWord::MaxLength / 2; ++i)
            astral += QString::fromUcs4(U"\U0001F600");
        QTest::newRow("as long as the box") << longest.toUtf8() + '\n' << longest;
        QTest::newRow("a character too long") << longest.toUtf8() + "a\n" << QString();
        QTest::newRow("astral, one unit too long") << (astral + QString::fromUcs4(U"\U0001F600")).toUtf8() + '\n'
                                                   << QString();
        QTest::newRow("astral, as long as the box") << astral.toUtf8() + '\n' << astral;
        QTest::newRow("a megabyte, no line end") << QByteArray(1 << 20, 'a') << QString();
        QTest::newRow("NUL") << QByteArray("abc\0def\n", 8) << QString();
        QTest::newRow("tab") << QByteArray("abc\tdef\n") << QString();
        QTest::newRow("escape") << QByteArray("abc\x1b[Adef\n") << QString();
        QTest::newRow("DEL") << QByteArray("abc\x7f\n") << QString();
        QTest::newRow("C1 control") << QByteArray("abc\xc2\x85\n") << QString();
        QTest::newRow("CR inside") << QByteArray("abc\rdef\n") << QString();
        QTest::newRow("invalid byte") << QByteArray("abc\xff\n") << QString();
        QTest::newRow("overlong") << QByteArray("\xc0\xaf\n") << QString();
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80\n") << QString();
        QTest::newRow("cut sequence") << QByteArray("abc\xd0\n") << QString();
        QTest::newRow("empty") << QByteArray("\n") << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("CR LF end") << QByteArray("Слово\r\n") << QStringLiteral("Слово");
        QTest::newRow("no line end") << QByteArray("Слово") << QStringLiteral("Слово");
        QTest::newRow("second line ignored") << QByteArray("Слово\nещё\n") << QStringLiteral("Слово");
        // Invisible format characters could never be typed into the dialog.
        QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBFСлово\n") << QString();
        QTest::newRow("zero-width space") << QByteArray("Сло\xE2\x80\x8Bво\n") << QString();
        QTest::newRow("right-to-left override") << QByteArray("\xE2\x80\xAE"
                                                              "abc\n")
                                                << QString();
        QTest::newRow("left-to-right mark last") << QByteArray("abc\xE2\x80\x8E\n") << QString();
        QTest::newRow("language tag (astral)") << QByteArray("abc\xF3\xA0\x80\x81\n") << QString();
    }

    void setAccessWordTakesOnlyWordsTheDialogCan()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, stored);
        QVERIFY(AccessWord::store(QStringLiteral("Прежнее")).stored);
        const QByteArray before = readSettings();
        const Run run = runSetAccessWord(input);
        if (stored.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("слово доступа не сохранено: "), run.err.constData());
            QVERIFY2(run.err.contains("файл настроек не тронут"), run.err.constData());
            QCOMPARE(run.err.count('\n'), 1);
            QCOMPARE(readSettings(), before);
            QCOMPARE(AccessWord::check(QStringLiteral("Прежнее")), AccessWord::Check::Right);
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.contains("слово доступа сохранено"));
        // The dialog's box holds the whole word, and the dialog accepts it.
        edit()->setText(stored);
        QCOMPARE(edit()->text(), stored);
        QCOMPARE(AccessWord::check(edit()->text()), AccessWord::Check::Right);
        QCOMPARE(AccessWord::check(QStringLiteral("Прежнее")), AccessWord::Check::Wrong);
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

VARLUSH_GUI_TEST_MAIN(TestAccess)
#include "tst_access.moc"
