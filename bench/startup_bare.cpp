// The floor for start-up: a bare Qt program that shows one empty window of the
// access dialog's size and ends once its first frame is out.
#include "FirstFrame.h"

#include <QWidget>

int main(int argc, char **argv)
{
    FirstFrameApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(211, 107);
    app.endAfterFirstFrame(&window);
    window.show();
    return QApplication::exec();
}
