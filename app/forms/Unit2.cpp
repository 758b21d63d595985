#include "Unit2.h"
#include "ui_Unit2.h"

#include "FormCommon.h"
#include "varlush_version.h"

#include <QIcon>
#include <QShortcut>
#include <QWindow>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : QWidget(parent), ui(new Ui::TForm2)
{
    ui->setupUi(this);
    // The credits line names the version the program was built as.
    ui->Label1->setText(ui->Label1->text().arg(QStringLiteral(VARLUSH_VERSION)));
    setUpFixedDialog(this);
    ui->Button1->setFocus();
    // Escape closes the window, as its close box and the button do.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TForm2::Button1Click);
}

TForm2::~TForm2()
{
    delete ui;
}

void TForm2::showAbout(QWidget *owner)
{
    if (!placed_) {
        // The first time, centred over where the access dialog last stood.
        placed_ = true;
        ui->Image1->setPixmap(
            QIcon(QStringLiteral(":/icons/about-face.svg")).pixmap(QSize(32, 32), devicePixelRatioF()));
        // Both have the same title bar and borders, so their frames are
        // centred on each other when their client areas are; placed by the
        // client area, which a window manager does not shift by its frame.
        if (placeOver_) {
            QRect client(QPoint(), size());
            client.moveCenter(placeOver_->geometry().center());
            setGeometry(client);
        }
    }
    // The window manager keeps a window above the one it is transient for,
    // also when that one is clicked while disabled.
    if (owner) {
        create();
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    show();
    raise();
    activateWindow();
    waitWhileVisible(this);
}

void TForm2::Button1Click()
{
    hide();
}
