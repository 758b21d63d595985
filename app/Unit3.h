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
    void Button1Click();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Edit1KeyPress(QObject *Sender, QChar Key);

    Ui::TForm3 *ui;
    bool placed_ = false;
};

extern TForm3 *Form3;
