#include "Unit3.h"
#include "ui_Unit3.h"

#include "FormCommon.h"
#include "Unit1.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProxyStyle>
#include <QSettings>

TForm3 *Form3 = nullptr;

namespace {

// Shows typed characters as '*', whatever the style would use.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TForm3::TForm3(QWidget *parent) : QWidget(parent), ui(new Ui::TForm3)
{
    ui->setupUi(this);
    applyFormFont(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(211, 107);
    auto *style = new AsteriskStyle;
    style->setParent(ui->Edit1);
    ui->Edit1->setStyle(style);
    ui->Edit1->installEventFilter(this);
    ui->Edit1->setFocus();
}

TForm3::~TForm3()
{
    delete ui;
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (text.size() == 1) {
            Edit1KeyPress(watched, text.at(0));
            if (text.at(0) == QChar(13))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm3::Edit1KeyPress(QObject *, QChar Key)
{
    if (Key == QChar(13))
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
    QEventLoop wait;
    connect(Form1, &TForm1::hidden, &wait, [&wait] {
        if (!Form1->isVisible())
            wait.quit();
    });
    if (Form1->isVisible())
        wait.exec();
    close();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void TForm3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!placed_) {
        placed_ = true;
        centreOnScreen(this);
    }
}
