// The access dialog: the word, its messages, and the program's lifetime.
#include "GuiTest.h"
#include "test_main.h"

#include "AccessWord.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

using namespace guitest;

class TestAccess : public QObject {
    Q_OBJECT

    QLineEdit *edit() const { return Form3->findChild<QLineEdit *>(QStringLiteral("Edit1")); }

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
        QSettings().clear();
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
        QTest::newRow("word box, Return") << false << int(Qt::Key_Return);
        QTest::newRow("word box, keypad Enter") << false << int(Qt::Key_Enter);
        QTest::newRow("Ok, Return") << true << int(Qt::Key_Return);
        QTest::newRow("Ok, keypad Enter") << true << int(Qt::Key_Enter);
        QTest::newRow("Ok, Space") << true << int(Qt::Key_Space);
    }

    void enterChecksTheWordOnce()
    {
        QFETCH(bool, tabToOk);
        QFETCH(int, key);
        auto *ok = Form3->findChild<QPushButton *>(QStringLiteral("Button1"));
        QTest::keyClicks(edit(), QStringLiteral("Depot"));
        if (tabToOk) {
            QTest::keyClick(Form3->windowHandle(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), ok);
        }
        // Every message box that shows is counted and answered.
        QStringList boxes;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                if (box->isVisible() && !box->property("counted").toBool()) {
                    box->setProperty("counted", true);
                    boxes << box->text();
                    QMetaObject::invokeMethod(box->button(QMessageBox::Ok), "click", Qt::QueuedConnection);
                }
            }
        });
        poll.start(5);
        QTest::keyClick(Form3->windowHandle(), Qt::Key(key));
        QTest::qWait(300);
        poll.stop();
        QCOMPARE(boxes, QStringList{QStringLiteral("А вот и неправильно!!!")});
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

    void defaultWordIsKeptOnlyAsAHash()
    {
        QSettings settings;
        const AccessWord::Hash hash = AccessWord::stored(settings);
        QCOMPARE(hash.digest.size(), 32);
        QVERIFY(AccessWord::matches(hash, QStringLiteral("Depot-yard")));
        QVERIFY(!AccessWord::matches(hash, QStringLiteral("Depot-yar")));
    }

    // Known answer of PBKDF2-HMAC-SHA256 (RFC 7914, section 11).
    void pbkdf2KnownAnswer()
    {
        QCOMPARE(AccessWord::pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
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

        QSettings settings;
        settings.sync();
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("Новое"));
        QVERIFY(!stored.toLower().contains(QByteArray("Новое слово").toHex()));
        const AccessWord::Hash hash = AccessWord::stored(settings);
        QVERIFY(AccessWord::matches(hash, QStringLiteral("Новое слово ")));
        QVERIFY(!AccessWord::matches(hash, QStringLiteral("Новое слово")));
        QVERIFY(!AccessWord::matches(hash, QStringLiteral("Depot-yard")));
    }
};

VARLUSH_GUI_TEST_MAIN(TestAccess)
#include "tst_access.moc"
