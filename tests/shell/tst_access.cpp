// The access dialog: the word typed into it, its messages, and the
// program's lifetime. The word itself (its record, where it is kept,
// --set-access-word) is tested without widgets in tests/access.
#include "GuiTest.h"
#include "test_main.h"

#include "AccessTestFiles.h"
#include "AccessWord.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace guitest;
using namespace accesstest;

namespace {

// The keys of the pre-release versions (PBKDF2, 50,000 rounds, for the word
// "Старое слово"): no record, so no word 1.0.0 can check.
QByteArray legacyEntry()
{
    return "[AccessWord]\nhash=\"@ByteArray(Q+zKXyoPrPCwg4RUOxJCgZ8j7+l/vEs54baKq7csXmg=)\"\n"
           "iterations=50000\nsalt=\"@ByteArray(ABEiM0RVZneImaq7zN3u/w==)\"\n";
}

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
        removeSettingsLeftovers();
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
};

VARLUSH_GUI_TEST_MAIN(TestAccess)
#include "tst_access.moc"
