// The access dialog: the program's main window, which lets a player who
// knows the access word into the editor.
#pragma once

#include "AccessWord.h"

#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
namespace Ui {
class TForm3;
}
QT_END_NAMESPACE

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    void Password();
    // Shows every typed character as '*'. Done once the dialog is on the
    // screen (finishStartup), before anything can be typed: the style sheet
    // that does it brings Qt's style sheet machinery, a noticeable share of
    // the time and memory to the dialog's first frame.
    void showAsterisks();
    // The map to open in the editor when the right word lets the user in
    // (named on the command line); none when empty.
    void openOnEntry(const QString &mapFile) { mapOnEntry_ = mapFile; }
    // What must be ready before a word is checked (the editor, made once the
    // dialog first showed): run by each check that finds it was not yet.
    void setPrepare(std::function<void()> prepare) { prepare_ = std::move(prepare); }

public slots:
    void Edit1KeyPress();
    void Button1Click();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::TForm3 *ui;
    QString mapOnEntry_;
    std::function<void()> prepare_;
};

extern TForm3 *Form3;
