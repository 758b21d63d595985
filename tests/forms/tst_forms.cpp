// What the windows share, on their own: the word box tells screen readers
// only what it draws, and About closes on Escape.
#include "FormCommon.h"
#include "PasswordEdit.h"
#include "Unit2.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QtTest>

class TestForms : public QObject {
    Q_OBJECT

    static QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

private slots:
    // A password field's text reaches accessibility only as the characters
    // it draws: '*' as the access dialog draws them, nothing where it draws
    // nothing, the text itself once it is shown.
    void passwordTextIsTheMask()
    {
        PasswordEdit word;
        word.setEchoMode(QLineEdit::Password);
        word.setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        QCOMPARE(maskedText(&word, QStringLiteral("Depot-yard")), QStringLiteral("**********"));
        word.setText(QStringLiteral("Depot"));
        QAccessibleInterface *box = accessible(&word);
        QCOMPARE(box->role(), QAccessible::EditableText);
        QVERIFY(box->state().passwordEdit);
        QAccessibleTextInterface *text = box->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 5);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("*****"));
        QCOMPARE(text->text(1, 3), QStringLiteral("**"));
        QVERIFY(!box->text(QAccessible::Value).contains(QLatin1Char('D')));
        word.setEchoMode(QLineEdit::NoEcho);
        QCOMPARE(maskedText(&word, QStringLiteral("Depot")), QString());
        QCOMPARE(text->text(0, 5), QString());
        word.setEchoMode(QLineEdit::Normal);
        QCOMPARE(maskedText(&word, QStringLiteral("Depot")), QStringLiteral("Depot"));
    }

    // A small form of the program (About) is a dialog to screen readers; a
    // plain window is not.
    void fixedFormsAreDialogs()
    {
        TForm2 about;
        QCOMPARE(accessible(&about)->role(), QAccessible::Dialog);
        QWidget plain;
        QVERIFY(accessible(&plain)->role() != QAccessible::Dialog);
    }

    // Escape closes About, as its close box does.
    void escapeClosesAbout()
    {
        TForm2 about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, Qt::Key_Escape);
        QTRY_VERIFY(!about.isVisible());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestForms test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_forms.moc"
