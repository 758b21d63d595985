// A second floor for start-up: the bare window with one line of text in it,
// what any window with text pays over one without (the font configuration is
// read, a font is opened and its glyphs are drawn). Ends once its first frame
// is out.
#include "FirstFrame.h"

#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    FirstFrameApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(211, 107);
    QLabel text(QStringLiteral("Разрешение доступа"), &window);
    text.move(8, 8);
    app.endAfterFirstFrame(&window);
    window.show();
    return QApplication::exec();
}
