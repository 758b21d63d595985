// Start-up harness: starts the editor as the program does and exits as soon
// as the event loop is idle with the access dialog on screen.
#include "Startup.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setIdentity();
    startEditor(app);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int result = QApplication::exec();
    finishEditor();
    return result;
}
