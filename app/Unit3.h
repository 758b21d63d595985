// The access dialog: the program's main window, which lets a player who
// knows the access word into the editor.
#pragma once

#include "AccessWord.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui { class TForm3; }
QT_END_NAMESPACE

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    void Password();

public slots:
    void Edit1KeyPress();
    void Button1Click();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::TForm3 *ui;
};

extern TForm3 *Form3;
