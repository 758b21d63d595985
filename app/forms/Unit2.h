// The About window.
#pragma once

#include <QPointer>
#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class TForm2;
}
QT_END_NAMESPACE

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Shows the window, kept above `owner` (the window it was opened from),
    // and returns once it is hidden again, dispatching events meanwhile.
    void showAbout(QWidget *owner = nullptr);
    // The window that About is centred over the first time it shows.
    void placeFirstOver(QWidget *window) { placeOver_ = window; }

public slots:
    void Button1Click();

private:
    Ui::TForm2 *ui;
    bool placed_ = false;
    QPointer<QWidget> placeOver_;
};

extern TForm2 *Form2;
