#include "Startup.h"

#include "FormCommon.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Varlush"));
    QCoreApplication::setApplicationName(QStringLiteral("varlush-editor"));
    // The installed menu entry, org.varlush.MapEditor.desktop, for the desktop's window lists.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varlush.MapEditor"));
}

void createWindows()
{
    widenMessageBoxes();
    Form3 = new TForm3;
    Form1 = new TForm1;
    Form2 = new TForm2;
}

void startEditor(QApplication &app)
{
    QApplication::setQuitOnLastWindowClosed(false);

    // The program speaks Russian, Qt's own dialogs included.
    auto *qtTranslator = new QTranslator(&app);
    if (qtTranslator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTranslator);

    // The icon theme's (installed with the menu entry), else the built-in one.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.varlush.MapEditor"),
                                                 QIcon(QStringLiteral(":/icons/varlush-editor.svg"))));

    createWindows();
    QObject::connect(Form3, &TForm3::closed, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, Form1, &TForm1::commitData, Qt::DirectConnection);
    Form3->show();
}

void finishEditor()
{
    delete Form2;
    delete Form1;
    delete Form3;
    Form2 = nullptr;
    Form1 = nullptr;
    Form3 = nullptr;
}
