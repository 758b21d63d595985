#include "Unit3.h"
#include "ui_Unit3.h"

#include "EditorSession.h"
#include "FormCommon.h"
#include "Unit1.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QShortcut>

#include <utility>

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *parent) : QWidget(parent), ui(new Ui::TForm3)
{
    ui->setupUi(this);
    setUpFixedDialog(this);
    centreOnFirstShow(this);
    // --set-access-word refuses words longer than this, which could never be typed here.
    ui->Edit1->setMaxLength(AccessWord::MaxLength);
    ui->Edit1->setFocus();
    // Ctrl+M types the same character 13 as Enter, and checks the word as
    // Enter does; the line edit reports only the Enter keys as returnPressed.
    auto *ctrlM = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), ui->Edit1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(ctrlM, &QShortcut::activated, this, &TForm3::Edit1KeyPress);
}

void TForm3::showAsterisks()
{
    // Every typed character shows as '*' (character 42), whatever the style
    // would use. Set after the form's font: a widget with a style sheet takes
    // its parent's font when the sheet is set, and no later change of it.
    ui->Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

TForm3::~TForm3()
{
    delete ui;
}

// Enter in the word box, the main one or the keypad's: the line edit reports
// it as returnPressed, and no other key.
void TForm3::Edit1KeyPress()
{
    Password();
}

void TForm3::Button1Click()
{
    Password();
}

void TForm3::Password()
{
    // A second press queued while the right word was being checked (a double
    // click on Ok, Enter pressed twice) comes once the dialog has made way for
    // the editor: the word was taken, and there is none to check.
    if (!isVisible())
        return;
    // The editor is whole before a word is checked. It is normally built
    // right after the dialog first showed; a word entered sooner waits for it.
    if (prepare_)
        prepare_();
    const AccessWord::Check check = AccessWord::check(ui->Edit1->text());
    if (check != AccessWord::Check::Right) {
        ui->Edit1->clear();
        // A damaged stored word refuses every word: say so, not that this one is wrong.
        const bool damaged = check == AccessWord::Check::Damaged;
        QMessageBox box(damaged ? QMessageBox::Warning : QMessageBox::NoIcon, QStringLiteral(" Информация..."),
                        damaged ? AccessWord::damagedMessage() : QStringLiteral("А вот и неправильно!!!"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    ui->Edit1->clear();
    hide();
    EditorSession::of(Form1)->enter(std::exchange(mapOnEntry_, QString()));
    waitWhileVisible(Form1);
    close();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
