#include "Unit3.h"
#include "ui_Unit3.h"

#include "FormCommon.h"
#include "Unit1.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QSettings>

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *parent) : QWidget(parent), ui(new Ui::TForm3)
{
    ui->setupUi(this);
    setUpFixedDialog(this);
    centreOnFirstShow(this);
    // Every typed character shows as '*' (character 42), whatever the style
    // would use. Set after the form's font: a widget with a style sheet takes
    // its parent's font when the sheet is set, and no later change of it.
    ui->Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    ui->Edit1->setFocus();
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
    QSettings settings;
    if (!AccessWord::matches(AccessWord::stored(settings), ui->Edit1->text())) {
        ui->Edit1->clear();
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" Информация..."),
                        QStringLiteral("А вот и неправильно!!!"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    ui->Edit1->clear();
    hide();
    Form1->show();
    waitWhileVisible(Form1);
    close();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
